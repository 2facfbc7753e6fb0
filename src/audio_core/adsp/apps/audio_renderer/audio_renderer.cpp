/*
 * Runs render passes on a worker thread that the host side drives through a two-way mailbox. Start
 * opens the sink streams and exchanges an initialize handshake. After that the host fills the
 * session records with SetCommandBuffer, calls Signal and then Wait, and the worker runs
 * RenderPass in between. The records carry no lock and rely on the request and response messages
 * for ordering, so the host must touch them only while no pass is pending. Stop ends the worker
 * with a shutdown handshake before it closes the streams.
 */
#include "audio_core/adsp/apps/audio_renderer/audio_renderer.h"

#include <fmt/format.h>

#include "audio_core/sink/sink.h"
#include "common/logging/log.h"
#include "common/thread.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace AudioCore::ADSP::AudioRenderer {

AudioRenderer::AudioRenderer(Core::System& system_, Sink::Sink& sink_) : system{system_}, sink{sink_} {}

AudioRenderer::~AudioRenderer() {
    Stop();
}

void AudioRenderer::CreateSinkStreams() {
    for (u32 session = 0; session < kMaxSessions; ++session) {
        const std::string name = fmt::format("ADSP_RenderStream-{}", session);
        streams[session] = sink.AcquireSinkStream(system, sink.device_channels, name, Sink::StreamType::Render);
        streams[session]->SetRingSize(kStreamRingSize);
    }
}

void AudioRenderer::Start() {
    CreateSinkStreams();
    mailbox.Reset();
    if (main_thread.joinable()) {
        main_thread.request_stop();
        main_thread.join();
    }
    main_thread = std::jthread([this](std::stop_token stop_token) { Main(stop_token); });
    mailbox.Send(Direction::Dsp, InitializeHandshake);
    const u32 reply = mailbox.Receive(Direction::Host);
    if (reply != InitializeHandshake) {
        LOG_ERROR(Service_Audio,
                  "Host Audio Renderer -- Failed to receive initialize message response from ADSP! Expected {}, "
                  "got {}",
                  static_cast<u32>(InitializeHandshake), reply);
        return;
    }
    // Set only after the worker has answered, because Stop takes this flag to mean that a worker
    // is there to answer the shutdown handshake.
    running = true;
}

void AudioRenderer::Stop() {
    // The destructor calls Stop too, so a second call, or one without a successful Start, must
    // return here instead of waiting for a reply.
    if (!running) {
        return;
    }
    // The worker waits in a Receive that is given no stop token, so this message, not the stop
    // request below, is what takes it out of its loop.
    mailbox.Send(Direction::Dsp, ShutdownHandshake);
    if (mailbox.Receive(Direction::Host) != ShutdownHandshake) {
        LOG_ERROR(Service_Audio, "Host Audio Renderer -- Failed to receive shutdown message response from ADSP!");
    }
    main_thread.request_stop();
    main_thread.join();
    // Closed only after the join, since a render pass may use the streams until the worker has
    // ended.
    for (auto& stream : streams) {
        if (stream != nullptr) {
            stream->Stop();
            sink.CloseStream(stream);
            stream = nullptr;
        }
    }
    running = false;
}

void AudioRenderer::Signal() {
    signalled_tick = system.CoreTiming().GetGlobalTimeNs();
    mailbox.Send(Direction::Dsp, RenderRequest);
}

void AudioRenderer::Wait() {
    const u32 reply = mailbox.Receive(Direction::Host);
    if (reply != RenderResponse) {
        LOG_ERROR(Service_Audio,
                  "Did not receive the expected render response from the AudioRenderer! Expected {}, got {}",
                  static_cast<u32>(RenderResponse), reply);
    }
    // Done even after an unexpected reply, so old buffers are not rendered again by the next pass.
    PostDSPClearCommandBuffer();
}

void AudioRenderer::SetCommandBuffer(s32 session_id, u64 buffer, u64 size, u64 time_limit,
                                     u64 applet_resource_user_id, Kernel::KProcess* process, bool reset_buffers) {
    // session_id must be 0 or 1. The remaining count and the time taken are left alone, because
    // they are results of the last pass and decide whether the next one resumes.
    auto& record = command_buffers[session_id];
    record.buffer = buffer;
    record.size = size;
    record.time_limit = time_limit;
    record.applet_resource_user_id = applet_resource_user_id;
    record.process = process;
    record.reset_buffers = reset_buffers;
}

u32 AudioRenderer::GetRemainCommandCount(s32 session_id) const {
    return command_buffers[session_id].remaining_command_count;
}

void AudioRenderer::ClearRemainCommandCount(s32 session_id) {
    // With a zero count the next pass initializes the processor from the submitted buffer instead
    // of resuming the old list.
    command_buffers[session_id].remaining_command_count = 0;
}

u64 AudioRenderer::GetRenderingStartTick(s32 session_id) const {
    // A signal at 5,000,000 ns and 300 us in the pass give 300 * 1000 + 5,000,000 = 5,300,000.
    return RenderingStartTick(signalled_tick, command_buffers[session_id].render_time_taken_us);
}

void AudioRenderer::PostDSPClearCommandBuffer() {
    for (auto& record : command_buffers) {
        record.reset_buffers = false;
        record.buffer = 0;
        record.size = 0;
    }
}

void AudioRenderer::Main(std::stop_token stop_token) {
    Common::SetCurrentThreadName("DSP_AudioRenderer_Main");
    Common::SetCurrentThreadPriority(Common::ThreadPriority::High);
    if (mailbox.Receive(Direction::Dsp) != InitializeHandshake) {
        LOG_ERROR(Service_Audio, "ADSP Audio Renderer -- Failed to receive initialize message from host!");
        return;
    }
    mailbox.Send(Direction::Host, InitializeHandshake);
    while (!stop_token.stop_requested()) {
        const u32 message = mailbox.Receive(Direction::Dsp);
        switch (message) {
        case RenderRequest:
            RenderPass(stop_token);
            mailbox.Send(Direction::Host, RenderResponse);
            break;
        case ShutdownHandshake:
            mailbox.Send(Direction::Host, ShutdownHandshake);
            return;
        default:
            LOG_WARNING(Service_Audio, "ADSP AudioRenderer received an invalid message, msg={:02X}!", message);
            break;
        }
    }
}

void AudioRenderer::RenderPass(std::stop_token stop_token) {
    const u64 start = system.CoreTiming().GetGlobalTimeUs();
    for (u32 session = 0; session < kMaxSessions; ++session) {
        auto& record = command_buffers[session];
        auto& processor = processors[session];
        if (record.buffer == 0) {
            continue;
        }
        // A nonzero count means the processor stopped partway, so it keeps its own position and
        // the record's address and size are not read again.
        if (record.remaining_command_count == 0) {
            processor.Initialize(system, *record.process, record.buffer, record.size, streams[session]);
        }
        if (record.reset_buffers) {
            streams[session]->ClearQueue();
        }
        if (session == 0) {
            // Paces rendering to the host device.
            streams[session]->WaitFreeSpace(stop_token);
        }
        processor.Process(session);
        record.remaining_command_count = processor.GetRemainingCommandCount();
        // Counted from the start of the pass, not of the session: if session 0 takes 300 us and
        // session 1 another 200, session 1 records 500.
        record.render_time_taken_us = system.CoreTiming().GetGlobalTimeUs() - start;
    }
}

} // namespace AudioCore::ADSP::AudioRenderer
