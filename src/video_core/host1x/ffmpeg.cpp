/*
 * Drives libavcodec in layers: DecodeApi owns the codec, its context and an optional GPU device,
 * and is the entry point for callers. Initialize must succeed first; then each SendPacket is
 * followed by ReceiveFrame calls until one comes back empty. Output offsets wait in a queue
 * between the two. If no GPU device works, the same context decodes on the CPU.
 */
#include "video_core/host1x/ffmpeg.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/logging/log.h"
#include "common/settings.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace FFmpeg {
namespace {

constexpr AVPixelFormat kCpuFormat = AV_PIX_FMT_YUV420P;
constexpr int kHwDeviceContextMethod = AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX;
// The order is the priority: InitializeForDecoder stops at the first type that works.
constexpr std::array kPreferredGpuDecoders{
    AV_HWDEVICE_TYPE_CUDA,
    AV_HWDEVICE_TYPE_VAAPI,
    AV_HWDEVICE_TYPE_VDPAU,
    AV_HWDEVICE_TYPE_VULKAN,
};

// An unlisted codec maps to AV_CODEC_ID_NONE, for which the library finds no decoder, so
// DecodeApi::Initialize fails.
AVCodecID CodecIdOf(Tegra::Host1x::NvdecCommon::VideoCodec codec) {
    using Tegra::Host1x::NvdecCommon::VideoCodec;
    switch (codec) {
    case VideoCodec::H264:
        return AV_CODEC_ID_H264;
    case VideoCodec::VP8:
        return AV_CODEC_ID_VP8;
    case VideoCodec::VP9:
        return AV_CODEC_ID_VP9;
    default:
        return AV_CODEC_ID_NONE;
    }
}

bool IsPreferredGpuDecoder(AVHWDeviceType type) {
    return std::find(kPreferredGpuDecoders.begin(), kPreferredGpuDecoders.end(), type) !=
           kPreferredGpuDecoders.end();
}

const char* TypeName(AVHWDeviceType type) {
    const char* const name = av_hwdevice_get_type_name(type);
    return name != nullptr ? name : "unknown";
}

// The library calls this through get_format with the formats it can output, a list ended by
// AV_PIX_FMT_NONE. The answer is the context's hardware format if it is offered, otherwise the CPU
// format.
AVPixelFormat GetGpuFormat(AVCodecContext* codec_context, const AVPixelFormat* pix_fmts) {
    const AVPixFmtDescriptor* const desc = av_pix_fmt_desc_get(codec_context->pix_fmt);
    // If the context holds a software format at this point, the hardware format is looked up again
    // from the codec's configurations.
    if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0) {
        for (int i = 0;; ++i) {
            const AVCodecHWConfig* const config = avcodec_get_hw_config(codec_context->codec, i);
            if (config == nullptr) {
                break;
            }
            if ((config->methods & kHwDeviceContextMethod) != 0 && IsPreferredGpuDecoder(config->device_type)) {
                codec_context->pix_fmt = config->pix_fmt;
            }
        }
    }
    for (const AVPixelFormat* p = pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == codec_context->pix_fmt) {
            return codec_context->pix_fmt;
        }
    }
    LOG_INFO(HW_GPU, "Could not find supported GPU pixel format, falling back to CPU decoder");
    // Dropping the device is part of the fallback: DecoderContext::ReceiveFrame tests this pointer
    // to decide whether a picture must be copied out of GPU memory.
    av_buffer_unref(&codec_context->hw_device_ctx);
    codec_context->pix_fmt = kCpuFormat;
    return kCpuFormat;
}

} // namespace

std::string AVError(int errnum) {
    char text[64] = {};
    av_strerror(errnum, text, sizeof(text) - 1);
    return text;
}

Frame::Frame() : frame{av_frame_alloc()} {}
Frame::~Frame() { av_frame_free(&frame); }

// The packet gets no reference-counted buffer, so freeing it leaves the caller's bytes alone; they
// must outlive it. The const_cast is there because AVPacket declares its data pointer as
// non-const.
Packet::Packet(std::span<const u8> data) : packet{av_packet_alloc()} {
    // The library copies a packet without a buffer of its own into a
    // padded one before reading it.
    packet->data = const_cast<u8*>(data.data());
    // A frame at the decoder's limit of 64 MiB, 67,108,864 bytes, still fits an int.
    packet->size = static_cast<int>(data.size());
}
Packet::~Packet() { av_packet_free(&packet); }

Decoder::Decoder(Tegra::Host1x::NvdecCommon::VideoCodec codec_) : codec{avcodec_find_decoder(CodecIdOf(codec_))} {
    if (codec == nullptr) {
        LOG_ERROR(HW_GPU, "No decoder for codec {}", static_cast<u64>(codec_));
    }
}

// Walks the codec's hardware configurations until the library returns null past the last one. The
// output format is written only on success, and the codec must not be null, which
// DecodeApi::Initialize checks beforehand.
bool Decoder::SupportsDecodingOnDevice(AVPixelFormat* out_pix_fmt, AVHWDeviceType type) const {
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* const config = avcodec_get_hw_config(codec, i);
        if (config == nullptr) {
            break;
        }
        if ((config->methods & kHwDeviceContextMethod) != 0 && config->device_type == type) {
            LOG_INFO(HW_GPU, "Using {} GPU decoder", TypeName(type));
            *out_pix_fmt = config->pix_fmt;
            return true;
        }
    }
    LOG_DEBUG(HW_GPU, "{} decoder does not support device type {}", codec->name, TypeName(type));
    return false;
}

HardwareContext::~HardwareContext() { av_buffer_unref(&gpu_decoder); }

std::vector<AVHWDeviceType> HardwareContext::GetSupportedDeviceTypes() {
    std::vector<AVHWDeviceType> types;
    // AV_HWDEVICE_TYPE_NONE both starts the iteration and marks its end.
    for (AVHWDeviceType type = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); type != AV_HWDEVICE_TYPE_NONE;
         type = av_hwdevice_iterate_types(type)) {
        types.push_back(type);
    }
    return types;
}

// A type is chosen only if the library was built with it, its device can be created and the codec
// can decode on it. On false the decoder context has not been touched, so it stays a CPU decoder.
// A device created for a type the codec then rejects is released by the next attempt or by the
// destructor.
bool HardwareContext::InitializeForDecoder(DecoderContext& decoder_context, const Decoder& decoder) {
    const std::vector<AVHWDeviceType> supported = GetSupportedDeviceTypes();
    for (const AVHWDeviceType type : kPreferredGpuDecoders) {
        if (std::find(supported.begin(), supported.end(), type) == supported.end()) {
            LOG_DEBUG(HW_GPU, "{} explicitly unsupported", TypeName(type));
            continue;
        }
        AVPixelFormat hw_pix_fmt = AV_PIX_FMT_NONE;
        if (InitializeWithType(type) && decoder.SupportsDecodingOnDevice(&hw_pix_fmt, type)) {
            decoder_context.InitializeHardwareDecoder(*this, hw_pix_fmt);
            return true;
        }
    }
    return false;
}

bool HardwareContext::InitializeWithType(AVHWDeviceType type) {
    // Releases the device of a previous attempt, whose reference would be lost when the pointer is
    // overwritten.
    av_buffer_unref(&gpu_decoder);
    if (const int ret = av_hwdevice_ctx_create(&gpu_decoder, type, nullptr, nullptr, 0); ret < 0) {
        LOG_DEBUG(HW_GPU, "av_hwdevice_ctx_create({}) failed: {}", TypeName(type), AVError(ret));
        return false;
    }
    return true;
}

DecoderContext::DecoderContext(const Decoder& decoder_) : decoder{decoder_} {
    codec_context = avcodec_alloc_context3(decoder.GetCodec());
    if (codec_context->priv_data != nullptr) {
        av_opt_set(codec_context->priv_data, "tune", "zerolatency", 0);
    }
    // Frame threading delays output by a frame for each extra thread, so only slice threading is
    // left on. A thread count of 0 lets the library choose.
    codec_context->thread_type &= ~FF_THREAD_FRAME;
    codec_context->thread_count = 0;
}

DecoderContext::~DecoderContext() {
    av_buffer_unref(&codec_context->hw_device_ctx);
    avcodec_free_context(&codec_context);
}

// Must run before OpenContext. The context takes its own reference to the device, so
// DecodeApi::Reset can destroy the HardwareContext first.
void DecoderContext::InitializeHardwareDecoder(const HardwareContext& context, AVPixelFormat hw_pix_fmt) {
    codec_context->hw_device_ctx = av_buffer_ref(context.GetBufferRef());
    codec_context->get_format = GetGpuFormat;
    codec_context->pix_fmt = hw_pix_fmt;
}

bool DecoderContext::OpenContext(const Decoder& decoder_, std::span<const u8> extradata) {
    if (!extradata.empty()) {
        av_freep(&codec_context->extradata);
        codec_context->extradata_size = 0;
        // The library may read past the end of extradata, so it requires zeroed padding after it.
        // The context owns this block from here on and frees it with itself, which is why it comes
        // from the library's allocator.
        auto* const bytes = static_cast<u8*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (bytes == nullptr) {
            LOG_ERROR(HW_GPU, "Failed to allocate extradata");
            return false;
        }
        std::memcpy(bytes, extradata.data(), extradata.size());
        codec_context->extradata = bytes;
        codec_context->extradata_size = static_cast<int>(extradata.size());
    }
    if (const int ret = avcodec_open2(codec_context, decoder_.GetCodec(), nullptr); ret < 0) {
        LOG_ERROR(HW_GPU, "avcodec_open2 error: {}", AVError(ret));
        return false;
    }
    LOG_INFO(HW_GPU, "Using decoder {}", decoder_.GetCodec()->name);
    return true;
}

bool DecoderContext::SendPacket(const Packet& packet) {
    const int ret = avcodec_send_packet(codec_context, packet.GetPacket());
    // EOF and EAGAIN are states of the send and receive protocol, not decoding errors, so the
    // caller still goes on to collect pictures.
    if (ret >= 0 || ret == AVERROR_EOF || ret == AVERROR(EAGAIN)) {
        return true;
    }
    LOG_ERROR(HW_GPU, "avcodec_send_packet error: {}", AVError(ret));
    return false;
}

// An empty result means either that no picture is ready or that an error was logged; both end the
// caller's loop.
std::shared_ptr<Frame> DecoderContext::ReceiveFrame() {
    auto received = std::make_shared<Frame>();
    if (const int ret = avcodec_receive_frame(codec_context, received->GetFrame()); ret < 0) {
        if (ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
            LOG_ERROR(HW_GPU, "avcodec_receive_frame error: {}", AVError(ret));
        }
        return {};
    }
    temp_frame = std::make_shared<Frame>();
    // Hardware pictures live in GPU memory and are copied to system memory, with the format set
    // beforehand to request NV12. CPU pictures are passed on as they are.
    if (codec_context->hw_device_ctx != nullptr) {
        temp_frame->SetFormat(AV_PIX_FMT_NV12);
        if (const int ret = av_hwframe_transfer_data(temp_frame->GetFrame(), received->GetFrame(), 0); ret < 0) {
            LOG_ERROR(HW_GPU, "av_hwframe_transfer_data error: {}", AVError(ret));
            return {};
        }
    } else {
        temp_frame = std::move(received);
    }
    // The move is explicit because temp_frame is a member: a plain return would copy the pointer
    // and keep the picture alive here.
    return std::move(temp_frame);
}

DecodeApi::~DecodeApi() { Reset(); }

bool DecodeApi::Initialize(Tegra::Host1x::NvdecCommon::VideoCodec codec) {
    Reset();
    decoder.emplace(codec);
    if (decoder->GetCodec() == nullptr) {
        Reset();
        return false;
    }
    decoder_context.emplace(*decoder);
    if (Settings::values.nvdec_emulation.GetValue() == Settings::NvdecEmulation::Gpu) {
        hardware_context.emplace();
        // The result can be ignored, since a context without a device decodes on the CPU. This has
        // to come before OpenContext, which opens the codec with whatever device and callback are
        // set.
        hardware_context->InitializeForDecoder(*decoder_context, *decoder);
    }
    if (!decoder_context->OpenContext(*decoder)) {
        Reset();
        return false;
    }
    context_open = true;
    return true;
}

// The context keeps a reference to the decoder, so it is destroyed before it. Queued offsets
// belong to packets of the old context and must not be paired with pictures of the next one.
void DecodeApi::Reset() {
    hardware_context.reset();
    decoder_context.reset();
    decoder.reset();
    context_open = false;
    packet_counter = 0;
    offsets.clear();
}

bool DecodeApi::SendPacket(std::span<const u8> packet_data, const FrameOffsets& frame_offsets) {
    if (!decoder_context) {
        return false;
    }
    if (!context_open) {
        if (!decoder_context->OpenContext(*decoder)) {
            Reset();
            return false;
        }
        context_open = true;
    }
    // Hidden frames produce no picture, so they queue no offsets.
    if (!frame_offsets.hidden) {
        offsets.push_back(frame_offsets);
    }
    Packet packet{packet_data};
    // The packet number serves as both timestamps: 0, 1, 2 and so on, starting again at 0 after a
    // Reset.
    packet.GetPacket()->pts = static_cast<s64>(packet_counter);
    packet.GetPacket()->dts = static_cast<s64>(packet_counter);
    ++packet_counter;
    return decoder_context->SendPacket(packet);
}

std::optional<std::pair<std::shared_ptr<Frame>, FrameOffsets>> DecodeApi::ReceiveFrame() {
    if (!decoder_context) {
        return std::nullopt;
    }
    std::shared_ptr<Frame> frame = decoder_context->ReceiveFrame();
    if (!frame) {
        return std::nullopt;
    }
    // Offsets are handed out in the order their packets were sent. With none queued, the picture
    // gets the defaults: progressive, at address 0.
    FrameOffsets frame_offsets{};
    if (!offsets.empty()) {
        frame_offsets = offsets.front();
        offsets.pop_front();
    }
    return std::make_pair(std::move(frame), frame_offsets);
}

} // namespace FFmpeg
