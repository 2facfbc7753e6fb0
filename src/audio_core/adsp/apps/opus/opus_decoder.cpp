/*
 * Serves Opus requests on a worker thread. Arguments are placed in shared memory and a request
 * code is sent through the mailbox; Main passes the code to Handle, which runs the decode object
 * and writes the results back before the reply goes out. A separate init thread takes the start
 * message and launches that worker. The shared block has room for one request's arguments and
 * results, so a client must have read the results of one request before it writes the next.
 */
#include "audio_core/adsp/apps/opus/opus_decoder.h"

#include <opus.h>

#include "audio_core/adsp/apps/opus/opus_decode_object.h"
#include "common/assert.h"
#include "common/logging/log.h"
#include "common/thread.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace AudioCore::ADSP::OpusDecoder {
namespace {

u32 Low32(u64 word) {
    return static_cast<u32>(word);
}

// Statuses travel sign-extended.
u64 StatusWord(s32 status) {
    // OPUS_INVALID_PACKET is -4 and travels as 0xFFFFFFFFFFFFFFFC, so a signed read of either the
    // low 32 bits or the whole word gives -4.
    return static_cast<u64>(static_cast<s64>(status));
}

} // namespace

OpusDecoder::OpusDecoder(Core::System& system_) : system{system_} {
    // The thread blocks until StartRequest arrives, so the constructor returns at once and the
    // owner still has time to prepare the app.
    init_thread = std::jthread([this](std::stop_token stop_token) { Init(stop_token); });
}

OpusDecoder::~OpusDecoder() {
    // False when the start handshake never took place; no worker would then answer a shutdown
    // request, and waiting for the reply would hang.
    if (running) {
        mailbox.Send(Direction::Dsp, ShutdownRequest);
        const u32 reply = mailbox.Receive(Direction::Host);
        ASSERT_MSG(reply == ShutdownOK, "Expected Opus shutdown code {}, got {}", static_cast<u32>(ShutdownOK),
                   reply);
        main_thread.request_stop();
        main_thread.join();
        running = false;
    }
    // After a normal shutdown only the init thread is left to join. If the app was never started,
    // that thread is still waiting for StartRequest, and the stop request wakes it because its
    // Receive was given the stop token.
    for (std::jthread* thread : {&main_thread, &init_thread}) {
        if (thread->joinable()) {
            thread->request_stop();
            thread->join();
        }
    }
}

void OpusDecoder::Init(std::stop_token stop_token) {
    Common::SetCurrentThreadName("DSP_OpusDecoder_Init");
    if (mailbox.Receive(Direction::Dsp, stop_token) != StartRequest) {
        LOG_ERROR(Service_Audio, "DSP OpusDecoder failed to receive Start message. Opus initialization failed.");
        return;
    }
    // The worker is launched and running is set before StartOK goes out, so once the host has the
    // reply it can send requests, or destroy the app, and find both in place.
    main_thread = std::jthread([this](std::stop_token main_stop) { Main(main_stop); });
    running = true;
    mailbox.Send(Direction::Host, StartOK);
}

void OpusDecoder::Main(std::stop_token stop_token) {
    Common::SetCurrentThreadName("DSP_OpusDecoder_Main");
    while (!stop_token.stop_requested()) {
        const u32 message = mailbox.Receive(Direction::Dsp, stop_token);
        if (message == Invalid) {
            continue; // woken by the stop request
        }
        // Called on the worker thread before the request is handled, and for shutdown requests as
        // well.
        if (request_observer) {
            request_observer(message);
        }
        if (message == ShutdownRequest) {
            mailbox.Send(Direction::Host, ShutdownOK);
            return;
        }
        // An unknown code is logged and gets no reply, so a client must not wait for one.
        if (!Handle(message)) {
            LOG_ERROR(Service_Audio, "Invalid OpusDecoder command {}", message);
            continue;
        }
        // The reply is the request's code plus 20, so a new request needs its reply value at that
        // distance. Sending it last ensures the results are already in shared memory.
        mailbox.Send(Direction::Host, message + 20);
    }
}

bool OpusDecoder::Handle(u32 message) {
    // Taken for each message, even one without arguments, so shared_memory must be set before the
    // first request other than shutdown.
    const auto& in = shared_memory->host_send_data;
    auto& out = shared_memory->dsp_return_data;
    switch (message) {
    case GetWorkBufferSizeRequest: {
        [[maybe_unused]] const u32 channel_count = Low32(in[0]);
        ASSERT_MSG(IsValidChannelCount(channel_count), "IsValidChannelCount(channel_count)");
        out[0] = OpusDecodeObject::GetWorkBufferSize(channel_count);
        return true;
    }
    case InitializeDecodeObjectRequest: {
        const u64 buffer = in[0];
        [[maybe_unused]] const u64 buffer_size = in[1];
        const u32 sample_rate = Low32(in[2]);
        const u32 channel_count = Low32(in[3]);
        ASSERT_MSG(static_cast<s32>(sample_rate) >= 0, "sample_rate >= 0");
        ASSERT_MSG(IsValidChannelCount(channel_count), "IsValidChannelCount(channel_count)");
        ASSERT_MSG(buffer_size >= OpusDecodeObject::GetWorkBufferSize(channel_count),
                   "buffer_size >= OpusDecodeObject::GetWorkBufferSize(channel_count)");
        // The same address goes in twice, so the header's stamp is compared with the place where
        // the buffer lies now.
        auto& object = OpusDecodeObject::Initialize(buffer, buffer);
        out[0] = StatusWord(object.InitializeDecoder(sample_rate, channel_count));
        return true;
    }
    case ShutdownDecodeObjectRequest:
        out[0] = StatusWord(OpusDecodeObject::Initialize(in[0], in[0]).Shutdown());
        return true;
    case DecodeInterleavedRequest:
        DecodeInterleaved(false);
        return true;
    // Nothing needs mapping, because the addresses in the other requests are used directly as host
    // pointers; the client only needs its reply.
    case MapMemoryRequest:
    case UnmapMemoryRequest:
        return true;
    case GetWorkBufferSizeForMultiStreamRequest: {
        const u32 total_stream_count = Low32(in[0]);
        const u32 stereo_stream_count = Low32(in[1]);
        ASSERT_MSG(IsValidMultiStreamStreamCounts(total_stream_count, stereo_stream_count),
                   "IsValidMultiStreamStreamCounts(total_stream_count, stereo_stream_count)");
        out[0] = OpusMultiStreamDecodeObject::GetWorkBufferSize(total_stream_count, stereo_stream_count);
        return true;
    }
    case InitializeMultiStreamDecodeObjectRequest: {
        const u64 buffer = in[0];
        [[maybe_unused]] const u64 buffer_size = in[1];
        const u32 sample_rate = Low32(in[2]);
        const u32 channel_count = Low32(in[3]);
        const u32 total_stream_count = Low32(in[4]);
        const u32 stereo_stream_count = Low32(in[5]);
        ASSERT_MSG(IsValidMultiStreamStreamCounts(total_stream_count, stereo_stream_count),
                   "IsValidMultiStreamStreamCounts(total_stream_count, stereo_stream_count)");
        ASSERT_MSG(static_cast<s32>(sample_rate) >= 0, "sample_rate >= 0");
        ASSERT_MSG(buffer_size >= OpusMultiStreamDecodeObject::GetWorkBufferSize(total_stream_count,
                                                                                  stereo_stream_count),
                   "buffer_size >= OpusMultiStreamDecodeObject::GetWorkBufferSize( total_stream_count, "
                   "stereo_stream_count)");
        auto& object = OpusMultiStreamDecodeObject::Initialize(buffer, buffer);
        // The request words carry the channel count before the stream counts, while this call
        // takes the total stream count first, so the two orders must not be mixed up. The mapping
        // is a table and has its own field in shared memory.
        out[0] = StatusWord(object.InitializeDecoder(sample_rate, total_stream_count, channel_count,
                                                     stereo_stream_count, shared_memory->channel_mapping.data()));
        return true;
    }
    case ShutdownMultiStreamDecodeObjectRequest:
        out[0] = StatusWord(OpusMultiStreamDecodeObject::Initialize(in[0], in[0]).Shutdown());
        return true;
    case DecodeInterleavedForMultiStreamRequest:
        DecodeInterleaved(true);
        return true;
    default:
        return false;
    }
}

// Takes the object, input and output from the request words and returns the status in out[0], the
// sample count in out[1] and the microseconds spent in out[2].
void OpusDecoder::DecodeInterleaved(bool multistream) {
    const auto& in = shared_memory->host_send_data;
    auto& out = shared_memory->dsp_return_data;
    const u64 start = system.CoreTiming().GetGlobalTimeUs();
    const u64 buffer = in[0];
    const u64 input = in[1];
    const u64 input_size = in[2];
    const u64 output = in[3];
    const u64 output_size = in[4];
    const u32 expected_final_range = Low32(in[5]);
    const bool reset = in[6] != 0;

    // A generic lambda, because the two object classes have no common base but offer the same
    // methods.
    auto run = [&](auto& object) {
        s32 status = OPUS_OK;
        u32 samples = 0;
        // Discards the decoder's history before this packet. If the reset fails, decoding is
        // skipped and the sample count stays 0.
        if (reset) {
            status = object.ResetDecoder();
        }
        if (status == OPUS_OK) {
            status = object.Decode(samples, output, output_size, input, input_size);
        }
        // Zero means that no check was asked for. An expected 0x1234 against a decoded 0x1230
        // turns a successful decode into OPUS_INVALID_PACKET, though out[1] still carries the
        // number of samples decoded.
        if (status == OPUS_OK && expected_final_range != 0 && expected_final_range != object.GetFinalRange()) {
            status = OPUS_INVALID_PACKET;
        }
        out[0] = StatusWord(status);
        out[1] = samples;
    };
    if (multistream) {
        run(OpusMultiStreamDecodeObject::Initialize(buffer, buffer));
    } else {
        run(OpusDecodeObject::Initialize(buffer, buffer));
    }
    // Covers the header check, the reset and the decode, and is written on failure too.
    out[2] = system.CoreTiming().GetGlobalTimeUs() - start;
}

} // namespace AudioCore::ADSP::OpusDecoder
