// The DSP Opus app's one client: each operation is one request-and-reply
// exchange over the app's mailbox and the shared record, under one mutex;
// libopus statuses come back as result codes.
#pragma once

#include <mutex>

#include "audio_core/adsp/apps/opus/shared_memory.h"
#include "common/common_types.h"

namespace Core {
class System;
}
namespace AudioCore::ADSP::OpusDecoder {
class OpusDecoder;
}

namespace AudioCore::OpusDecoder {

// The result code of a libopus status; an unknown status ends the process.
u32 ResultCodeFromLibOpusErrorCode(s32 error);

class HardwareOpus {
public:
    // The client of the audio core's Opus app.
    explicit HardwareOpus(Core::System& system);
    // The client of the given app.
    HardwareOpus(Core::System& system, ADSP::OpusDecoder::OpusDecoder& app);
    HardwareOpus(const HardwareOpus&) = delete;
    HardwareOpus& operator=(const HardwareOpus&) = delete;

    u32 GetWorkBufferSize(u32 channel_count);
    u32 GetWorkBufferSizeForMultiStream(u32 total_stream_count, u32 stereo_stream_count);
    u32 InitializeDecodeObject(u32 sample_rate, u32 channel_count, void* buffer, u64 buffer_size);
    u32 InitializeMultiStreamDecodeObject(u32 sample_rate, u32 channel_count, u32 total_stream_count,
                                          u32 stereo_stream_count, const void* mapping, void* buffer,
                                          u64 buffer_size);
    u32 ShutdownDecodeObject(void* buffer, u64 buffer_size);
    u32 ShutdownMultiStreamDecodeObject(void* buffer, u64 buffer_size);
    // output_size is the output area's bytes: libopus is given the samples
    // per channel that fit it. out_time_taken in nanoseconds.
    u32 DecodeInterleaved(u32& out_sample_count, void* output, u64 output_size, u32 channel_count, void* input,
                          u64 input_size, void* buffer, u64& out_time_taken, bool reset);
    u32 DecodeInterleavedForMultiStream(u32& out_sample_count, void* output, u64 output_size, u32 channel_count,
                                        void* input, u64 input_size, void* buffer, u64& out_time_taken,
                                        bool reset);
    u32 MapMemory(void* buffer, u64 buffer_size);
    u32 UnmapMemory(void* buffer, u64 buffer_size);

private:
    u32 SendAndReceive(::AudioCore::ADSP::OpusDecoder::Message request);
    // Sends the request and waits for its reply; false (after the log
    // line) for another reply or an app that is not running.
    bool Exchange(::AudioCore::ADSP::OpusDecoder::Message request);
    u32 Decode(::AudioCore::ADSP::OpusDecoder::Message request, u32& out_sample_count, void* output, u64 output_size,
               u32 channel_count, void* input, u64 input_size, void* buffer, u64& out_time_taken, bool reset);
    u32 Shutdown(::AudioCore::ADSP::OpusDecoder::Message request, void* buffer, u64 buffer_size);
    s32 Status() const { return static_cast<s32>(shared_memory.dsp_return_data[0]); }

    [[maybe_unused]] Core::System& system;
    std::mutex mutex;
    ADSP::OpusDecoder::OpusDecoder& opus_decoder;
    ADSP::OpusDecoder::SharedMemory shared_memory{};
};

} // namespace AudioCore::OpusDecoder
