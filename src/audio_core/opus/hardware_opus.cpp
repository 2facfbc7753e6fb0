/*
 * Turns each decoder operation into one message to the DSP's Opus app. A method takes the mutex,
 * writes its arguments into numbered slots of the shared record, sends the request and waits for
 * the reply, then reads the results from the same record. The reply number only tells that the
 * request was handled; how libopus fared is a separate status in the first return slot, translated
 * to a result code. All decoders using this client share the one record, so the lock has to span
 * the whole sequence.
 */
#include "audio_core/opus/hardware_opus.h"

#include <algorithm>
#include <cstring>

#include <opus.h>

#include "audio_core/adsp/adsp.h"
#include "audio_core/adsp/apps/opus/opus_decoder.h"
#include "audio_core/audio_core.h"
#include "audio_core/errors.h"
#include "common/assert.h"
#include "common/logging/log.h"
#include "core/core.h"

namespace AudioCore::OpusDecoder {
namespace {

using namespace ::AudioCore::ADSP::OpusDecoder;
using ::AudioCore::ADSP::Direction;

constexpr u32 MaxChannels = 6;

u64 Address(const void* pointer) {
    return reinterpret_cast<u64>(pointer);
}

} // namespace

// libopus reports success as 0 and errors as negative numbers, so a positive value, such as a
// sample count, must not be passed in.
u32 ResultCodeFromLibOpusErrorCode(s32 error) {
    ASSERT_MSG(error <= OPUS_OK, "error <= OPUS_OK");
    switch (error) {
    case OPUS_OK:
        return 0;
    case OPUS_BAD_ARG:
        return ResultLibOpusBadArg;
    case OPUS_BUFFER_TOO_SMALL:
        return ResultBufferTooSmall;
    case OPUS_INTERNAL_ERROR:
        return ResultLibOpusInternalError;
    case OPUS_INVALID_PACKET:
        return ResultInvalidPacket;
    case OPUS_UNIMPLEMENTED:
        return ResultLibOpusUnimplemented;
    case OPUS_INVALID_STATE:
        return ResultLibOpusInvalidState;
    case OPUS_ALLOC_FAIL:
        return ResultLibOpusAllocFail;
    default:
        UNREACHABLE_MSG("libopus status {}", error);
    }
}

HardwareOpus::HardwareOpus(Core::System& system_)
    : HardwareOpus(system_, system_.AudioCore().ADSP().OpusDecoder()) {}

HardwareOpus::HardwareOpus(Core::System& system_, ADSP::OpusDecoder::OpusDecoder& app)
    : system{system_}, opus_decoder{app} {
    // A message carries just its number, with the arguments in the record, so the app has to be
    // given the record before the first request.
    opus_decoder.SetSharedMemory(shared_memory);
}

// The caller must already hold the mutex, which is not recursive, and have filled the argument
// slots. The matching reply to a request is its own number plus 20.
bool HardwareOpus::Exchange(Message request) {
    const u32 expected = request + 20;
    // An app that is not running would never answer: the request is
    // refused as if the app had answered nothing.
    const u32 reply = opus_decoder.IsRunning() ? SendAndReceive(request) : 0;
    if (reply == expected) {
        return true;
    }
    LOG_ERROR(Service_Audio, "OpusDecoder returned invalid message. Expected {} got {}", expected, reply);
    return false;
}

u32 HardwareOpus::SendAndReceive(Message request) {
    opus_decoder.Send(Direction::Dsp, request);
    return opus_decoder.Receive(Direction::Host);
}

u32 HardwareOpus::GetWorkBufferSize(u32 channel_count) {
    // Checking this first returns 0 without the error line that Exchange would log for an app that
    // is not running.
    if (!opus_decoder.IsRunning()) {
        return 0;
    }
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = channel_count;
    if (!Exchange(GetWorkBufferSizeRequest)) {
        return 0;
    }
    // The first return slot holds a byte count for the size queries, not a libopus status, so it
    // is not passed through the status translation. Callers see 0 when the exchange failed.
    return static_cast<u32>(shared_memory.dsp_return_data[0]);
}

u32 HardwareOpus::GetWorkBufferSizeForMultiStream(u32 total_stream_count, u32 stereo_stream_count) {
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = total_stream_count;
    shared_memory.host_send_data[1] = stereo_stream_count;
    if (!Exchange(GetWorkBufferSizeForMultiStreamRequest)) {
        return 0;
    }
    return static_cast<u32>(shared_memory.dsp_return_data[0]);
}

// The app receives the host address of the buffer itself. Two failures stay distinct: a wrong or
// absent reply gives ResultDspMessageMismatch, while a libopus error in a proper reply is
// translated from the status.
u32 HardwareOpus::InitializeDecodeObject(u32 sample_rate, u32 channel_count, void* buffer, u64 buffer_size) {
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = Address(buffer);
    shared_memory.host_send_data[1] = buffer_size;
    shared_memory.host_send_data[2] = sample_rate;
    shared_memory.host_send_data[3] = channel_count;
    if (!Exchange(InitializeDecodeObjectRequest)) {
        return ResultDspMessageMismatch;
    }
    return ResultCodeFromLibOpusErrorCode(Status());
}

// Of the mapping, just channel_count bytes are copied, one per channel. The bytes behind them in
// the record keep whatever an earlier call left.
u32 HardwareOpus::InitializeMultiStreamDecodeObject(u32 sample_rate, u32 channel_count, u32 total_stream_count,
                                                    u32 stereo_stream_count, const void* mapping, void* buffer,
                                                    u64 buffer_size) {
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = Address(buffer);
    shared_memory.host_send_data[1] = buffer_size;
    shared_memory.host_send_data[2] = sample_rate;
    shared_memory.host_send_data[3] = channel_count;
    shared_memory.host_send_data[4] = total_stream_count;
    shared_memory.host_send_data[5] = stereo_stream_count;
    ASSERT_MSG(channel_count <= MaxChannels, "channel_count <= MaxChannels");
    // The mapping record holds 256 bytes; the caller refuses larger counts.
    std::memcpy(shared_memory.channel_mapping.data(), mapping,
                std::min<size_t>(channel_count, shared_memory.channel_mapping.size()));
    if (!Exchange(InitializeMultiStreamDecodeObjectRequest)) {
        return ResultDspMessageMismatch;
    }
    return ResultCodeFromLibOpusErrorCode(Status());
}

// Shutdown compares the reply itself instead of using Exchange: a mismatch trips the assertion
// here, where the other operations log it and return a failure. An app that is not running counts
// as reply 0 and so trips it too.
u32 HardwareOpus::Shutdown(Message request, void* buffer, u64 buffer_size) {
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = Address(buffer);
    shared_memory.host_send_data[1] = buffer_size;
    const u32 expected = request + 20;
    [[maybe_unused]] const u32 reply = opus_decoder.IsRunning() ? SendAndReceive(request) : 0;
    ASSERT_MSG(reply == expected, "Expected Opus shutdown code {}, got {}", expected, reply);
    return ResultCodeFromLibOpusErrorCode(Status());
}

u32 HardwareOpus::ShutdownDecodeObject(void* buffer, u64 buffer_size) {
    return Shutdown(ShutdownDecodeObjectRequest, buffer, buffer_size);
}

u32 HardwareOpus::ShutdownMultiStreamDecodeObject(void* buffer, u64 buffer_size) {
    return Shutdown(ShutdownMultiStreamDecodeObjectRequest, buffer, buffer_size);
}

// Shared by both kinds, which differ only in the message sent. The sample count and time are
// written only on success, so callers must check the result before using them.
u32 HardwareOpus::Decode(Message request, u32& out_sample_count, void* output, u64 output_size, u32 channel_count,
                         void* input, u64 input_size, void* buffer, u64& out_time_taken, bool reset) {
    std::scoped_lock lock{mutex};
    // libopus' limit counts samples per channel: the area holds this many
    // interleaved 16-bit frames, no more.
    const u64 frames_that_fit = channel_count == 0 ? 0 : output_size / (2 * u64{channel_count});
    shared_memory.host_send_data[0] = Address(buffer);
    shared_memory.host_send_data[1] = Address(input);
    shared_memory.host_send_data[2] = input_size;
    shared_memory.host_send_data[3] = Address(output);
    shared_memory.host_send_data[4] = frames_that_fit;
    // The slots keep their values between requests, and a multistream initialization leaves its
    // stereo stream count in this one, so it is cleared explicitly.
    shared_memory.host_send_data[5] = 0;
    shared_memory.host_send_data[6] = reset;
    if (!Exchange(request)) {
        return ResultDspMessageMismatch;
    }
    const u32 result = ResultCodeFromLibOpusErrorCode(Status());
    if (result == 0) {
        out_sample_count = static_cast<u32>(shared_memory.dsp_return_data[1]);
        // The app's time is in microseconds and is passed on in nanoseconds: 250 becomes 250000,
        // which OpusDecoder::Decode divides back to 250 for the guest.
        out_time_taken = shared_memory.dsp_return_data[2] * 1000;
    }
    return result;
}

u32 HardwareOpus::DecodeInterleaved(u32& out_sample_count, void* output, u64 output_size, u32 channel_count,
                                    void* input, u64 input_size, void* buffer, u64& out_time_taken, bool reset) {
    return Decode(DecodeInterleavedRequest, out_sample_count, output, output_size, channel_count, input,
                  input_size, buffer, out_time_taken, reset);
}

u32 HardwareOpus::DecodeInterleavedForMultiStream(u32& out_sample_count, void* output, u64 output_size,
                                                  u32 channel_count, void* input, u64 input_size, void* buffer,
                                                  u64& out_time_taken, bool reset) {
    return Decode(DecodeInterleavedForMultiStreamRequest, out_sample_count, output, output_size, channel_count,
                  input, input_size, buffer, out_time_taken, reset);
}

// Mapping has no libopus status to read, so the reply alone decides the result. The same holds for
// UnmapMemory.
u32 HardwareOpus::MapMemory(void* buffer, u64 buffer_size) {
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = Address(buffer);
    shared_memory.host_send_data[1] = buffer_size;
    return Exchange(MapMemoryRequest) ? 0 : ResultDspMessageMismatch;
}

u32 HardwareOpus::UnmapMemory(void* buffer, u64 buffer_size) {
    std::scoped_lock lock{mutex};
    shared_memory.host_send_data[0] = Address(buffer);
    shared_memory.host_send_data[1] = buffer_size;
    return Exchange(UnmapMemoryRequest) ? 0 : ResultDspMessageMismatch;
}

} // namespace AudioCore::OpusDecoder
