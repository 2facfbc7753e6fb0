/*
 * Runs one guest decoder over a single host buffer that the DSP app works in directly. Initialize
 * checks the parameters, sizes the buffer, places the input and output areas at its end and asks
 * the app to build the decode object at its start. Decode then strips the packet header, copies
 * the payload into the input area, lets the app decode it and copies the samples out to the guest.
 * The single-stream and multistream entry points share this path, and the multistream flag keeps a
 * request of one kind off an object of the other. Decoding needs an Initialize that succeeded.
 */
#include "audio_core/opus/decoder.h"

#include <cstring>

#include "audio_core/errors.h"
#include "audio_core/opus/decoder_manager.h"
#include "common/assert.h"

namespace AudioCore::OpusDecoder {
namespace {

constexpr u64 kPacketHeaderBytes = 8;

u32 ReadBigEndian32(const u8* bytes) {
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | u32{bytes[3]};
}

} // namespace

OpusDecoder::OpusDecoder(Core::System& system_, HardwareOpus& hardware_opus_)
    : system{system_}, hardware_opus{hardware_opus_} {}

// A decoder that was never initialized successfully has no decode object, so no request is sent
// for it. The HardwareOpus reference is used here, so that client must outlive the decoder.
OpusDecoder::~OpusDecoder() {
    if (decode_object_initialized) {
        // The single-stream shutdown wipes the header both kinds share.
        hardware_opus.ShutdownDecodeObject(shared_buffer.data(), shared_buffer.size());
    }
}

// Callers have checked that both areas fit; otherwise the subtraction for the input offset would
// wrap. The spans are taken after the resize because resizing may move the storage. With 10000
// bytes, 1536 of input and 3840 of output, the output area starts at 6160 and the input area at
// 4624, leaving 0 to 4623 for the decode object. The mapped flag is set before the initialize
// request goes out, and FinishInitialize takes it back if that request fails.
void OpusDecoder::PlaceAreas(u64 transfer_memory_size, u64 input_bytes, u64 output_bytes) {
    shared_buffer.resize(transfer_memory_size);
    shared_memory_mapped = true;
    out_data = std::span(shared_buffer).last(output_bytes);
    in_data = std::span(shared_buffer).subspan(shared_buffer.size() - output_bytes - input_bytes, input_bytes);
}

// On failure the buffer is unmapped and the initialize error is returned, not the unmap result.
// The parameters are stored and the decoder opened to Decode only on success.
u32 OpusDecoder::FinishInitialize(u32 result, const OpusParametersEx& params) {
    if (result != 0) {
        shared_memory_mapped = false;
        [[maybe_unused]] const u32 unmapped = hardware_opus.UnmapMemory(shared_buffer.data(), shared_buffer.size());
        ASSERT_MSG(unmapped == 0, "R_SUCCEEDED(hardware_opus.UnmapMemory(shared_buffer.data(), shared_buffer.size()))");
        return result;
    }
    sample_rate = params.sample_rate;
    channel_count = params.channel_count;
    use_large_frame_size = params.use_large_frame_size;
    decode_object_initialized = true;
    return 0;
}

u32 OpusDecoder::Initialize(const OpusParametersEx& params, Kernel::KTransferMemory*, u64 transfer_memory_size) {
    // The area sizes divide by the rate and the state follows the channel
    // count: both are checked before anything is sized from them.
    if (const u32 result = CheckParameters(params); result != 0) {
        return result;
    }
    const u64 output_bytes =
        AlignUp(OutputAreaBytes(params.channel_count, params.sample_rate, params.use_large_frame_size), 16);
    const u64 object_bytes = hardware_opus.GetWorkBufferSize(params.channel_count);
    // A size of 0 means the app gave no usable answer, and it is refused with the same code as a
    // buffer that is too small. The sum is made in 64 bits, so it cannot wrap.
    if (object_bytes == 0 || transfer_memory_size < object_bytes + kInputAreaBytes + output_bytes) {
        return ResultBufferTooSmall;
    }
    PlaceAreas(transfer_memory_size, kInputAreaBytes, output_bytes);
    multistream = false;
    const u32 result = hardware_opus.InitializeDecodeObject(params.sample_rate, params.channel_count,
                                                            shared_buffer.data(), shared_buffer.size());
    return FinishInitialize(result, params);
}

u32 OpusDecoder::Initialize(const OpusMultiStreamParametersEx& params, Kernel::KTransferMemory*,
                            u64 transfer_memory_size) {
    if (const u32 result = CheckParameters(params); result != 0) {
        return result;
    }
    const u64 output_bytes =
        AlignUp(OutputAreaBytes(params.channel_count, params.sample_rate, params.use_large_frame_size), 16);
    // The input area grows with the streams: 2 streams need 3000 bytes, rounded up to 3008.
    const u64 input_bytes = AlignUp(kMultiStreamInputBytesPerStream * params.total_stream_count, 64);
    const u64 object_bytes =
        hardware_opus.GetWorkBufferSizeForMultiStream(params.total_stream_count, params.stereo_stream_count);
    if (object_bytes == 0 || transfer_memory_size < object_bytes + input_bytes + output_bytes) {
        return ResultBufferTooSmall;
    }
    PlaceAreas(transfer_memory_size, input_bytes, output_bytes);
    multistream = true;
    const u32 result = hardware_opus.InitializeMultiStreamDecodeObject(
        params.sample_rate, params.channel_count, params.total_stream_count, params.stereo_stream_count,
        params.mappings.data(), shared_buffer.data(), shared_buffer.size());
    if (result == 0) {
        total_stream_count = params.total_stream_count;
        stereo_stream_count = params.stereo_stream_count;
    }
    // FinishInitialize reads just these three fields, so the multistream record is reduced to the
    // single-stream one to share it.
    OpusParametersEx common{};
    common.sample_rate = params.sample_rate;
    common.channel_count = params.channel_count;
    common.use_large_frame_size = params.use_large_frame_size;
    return FinishInitialize(result, common);
}

u32 OpusDecoder::Decode(bool multistream_request, u32* out_data_size, u64* out_time_taken, u32* out_sample_count,
                        std::span<const u8> input, std::span<u8> output, bool reset) {
    // The other kind's libopus decoder would run on this state.
    if (!decode_object_initialized || multistream_request != multistream) {
        return ResultLibOpusInvalidState;
    }
    // A packet with a header and no payload byte is refused too, hence the comparison with
    // equality.
    if (input.size() <= kPacketHeaderBytes) {
        return ResultInputDataTooSmall;
    }
    // The first four header bytes hold the payload size, big-endian: 00 00 01 2C is 300. The other
    // four are skipped unread. The size is held in 64 bits so that adding the header below cannot
    // wrap, even for FF FF FF FF.
    const u64 payload_size = ReadBigEndian32(input.data());
    if (payload_size > in_data.size() || payload_size + kPacketHeaderBytes > input.size()) {
        return ResultBufferTooSmall;
    }
    // If mapping fails the flag stays clear, so the next call tries again.
    if (!shared_memory_mapped) {
        if (const u32 result = hardware_opus.MapMemory(shared_buffer.data(), shared_buffer.size()); result != 0) {
            return result;
        }
        shared_memory_mapped = true;
    }
    std::memcpy(in_data.data(), input.data() + kPacketHeaderBytes, payload_size);
    u32 samples = 0;
    u64 time_taken = 0;
    const u32 result =
        multistream ? hardware_opus.DecodeInterleavedForMultiStream(samples, out_data.data(), out_data.size(),
                                                                    channel_count, in_data.data(), payload_size,
                                                                    shared_buffer.data(), time_taken, reset)
                    : hardware_opus.DecodeInterleaved(samples, out_data.data(), out_data.size(), channel_count,
                                                      in_data.data(), payload_size, shared_buffer.data(),
                                                      time_taken, reset);
    if (result != 0) {
        return result;
    }
    const u64 bytes = u64{samples} * channel_count * sizeof(s16);
    // The app was told the size of the output area but not of the guest's buffer, so that is
    // compared here, after decoding. 960 samples of stereo make 960 * 2 * 2 = 3840 bytes. The out
    // parameters are written only once this check has passed.
    if (bytes > out_data.size() || bytes > output.size()) {
        return ResultBufferTooSmall;
    }
    std::memcpy(output.data(), out_data.data(), bytes);
    *out_data_size = static_cast<u32>(payload_size + kPacketHeaderBytes);
    *out_sample_count = samples;
    if (out_time_taken != nullptr) {
        *out_time_taken = time_taken / 1000;
    }
    return 0;
}

u32 OpusDecoder::DecodeInterleaved(u32* out_data_size, u64* out_time_taken, u32* out_sample_count,
                                   std::span<const u8> input, std::span<u8> output, bool reset) {
    return Decode(false, out_data_size, out_time_taken, out_sample_count, input, output, reset);
}

u32 OpusDecoder::DecodeInterleavedForMultiStream(u32* out_data_size, u64* out_time_taken, u32* out_sample_count,
                                                 std::span<const u8> input, std::span<u8> output, bool reset) {
    return Decode(true, out_data_size, out_time_taken, out_sample_count, input, output, reset);
}

// The context bytes are not read. A map request goes out if the buffer is marked unmapped;
// otherwise the call just returns 0.
u32 OpusDecoder::SetContext(std::span<const u8>) {
    if (!shared_memory_mapped) {
        shared_memory_mapped = true;
        return hardware_opus.MapMemory(shared_buffer.data(), shared_buffer.size());
    }
    return 0;
}

} // namespace AudioCore::OpusDecoder
