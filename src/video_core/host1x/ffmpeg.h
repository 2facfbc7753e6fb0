// The program's wrapper over the codec library (libavcodec, libavutil):
// decoders by codec, a codec context with its optional hardware device, and
// the send-packet / receive-frame loop that pairs each picture with the
// output offsets of the packet that produced it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/common_types.h"
#include "video_core/host1x/nvdec_common.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

namespace FFmpeg {

// Where a packet's picture goes: the luma address of the frame, or of its
// top and bottom fields.
struct FrameOffsets {
    bool interlaced = false;
    bool hidden = false;
    u64 top = 0;
    u64 bottom = 0;
};

class Frame {
public:
    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    int GetWidth() const { return frame->width; }
    int GetHeight() const { return frame->height; }
    AVPixelFormat GetPixelFormat() const { return static_cast<AVPixelFormat>(frame->format); }
    int GetStride(int plane) const { return frame->linesize[plane]; }
    const u8* GetData(int plane) const { return frame->data[plane]; }
    void SetFormat(AVPixelFormat format) { frame->format = format; }
    AVFrame* GetFrame() const { return frame; }

private:
    AVFrame* frame;
};

// A packet over a caller's bytes, which it does not own.
class Packet {
public:
    explicit Packet(std::span<const u8> data);
    ~Packet();
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    AVPacket* GetPacket() const { return packet; }

private:
    AVPacket* packet;
};

class Decoder {
public:
    explicit Decoder(Tegra::Host1x::NvdecCommon::VideoCodec codec);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool SupportsDecodingOnDevice(AVPixelFormat* out_pix_fmt, AVHWDeviceType type) const;
    const AVCodec* GetCodec() const { return codec; }

private:
    const AVCodec* codec = nullptr;
};

class DecoderContext;

class HardwareContext {
public:
    HardwareContext() = default;
    ~HardwareContext();
    HardwareContext(const HardwareContext&) = delete;
    HardwareContext& operator=(const HardwareContext&) = delete;

    static std::vector<AVHWDeviceType> GetSupportedDeviceTypes();
    bool InitializeForDecoder(DecoderContext& decoder_context, const Decoder& decoder);
    AVBufferRef* GetBufferRef() const { return gpu_decoder; }

private:
    bool InitializeWithType(AVHWDeviceType type);

    AVBufferRef* gpu_decoder = nullptr;
};

class DecoderContext {
public:
    explicit DecoderContext(const Decoder& decoder);
    ~DecoderContext();
    DecoderContext(const DecoderContext&) = delete;
    DecoderContext& operator=(const DecoderContext&) = delete;

    void InitializeHardwareDecoder(const HardwareContext& context, AVPixelFormat hw_pix_fmt);
    bool OpenContext(const Decoder& decoder, std::span<const u8> extradata = {});
    bool SendPacket(const Packet& packet);
    std::shared_ptr<Frame> ReceiveFrame();

    AVCodecContext* GetCodecContext() const { return codec_context; }

private:
    const Decoder& decoder;
    AVCodecContext* codec_context = nullptr;
    std::shared_ptr<Frame> temp_frame;
};

class DecodeApi {
public:
    DecodeApi() = default;
    ~DecodeApi();
    DecodeApi(const DecodeApi&) = delete;
    DecodeApi& operator=(const DecodeApi&) = delete;

    bool Initialize(Tegra::Host1x::NvdecCommon::VideoCodec codec);
    void Reset();
    bool SendPacket(std::span<const u8> packet_data, const FrameOffsets& offsets);
    std::optional<std::pair<std::shared_ptr<Frame>, FrameOffsets>> ReceiveFrame();

    std::size_t QueuedOffsets() const { return offsets.size(); }

private:
    std::optional<Decoder> decoder;
    std::optional<DecoderContext> decoder_context;
    std::optional<HardwareContext> hardware_context;
    bool context_open = false;
    u64 packet_counter = 0;
    std::deque<FrameOffsets> offsets;
};

// The library's text for an error code.
std::string AVError(int errnum);

} // namespace FFmpeg
