// The DSP's audio renderer app: each render request runs every session's
// command list on the app's thread into that session's sink stream, then
// answers. The renderer system hands the lists over between passes.
#pragma once

#include <array>
#include <atomic>
#include <thread>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/adsp/mailbox.h"

namespace AudioCore::Sink {
class Sink;
}

namespace AudioCore::ADSP::AudioRenderer {

enum Message : u32 {
    Invalid = 0,
    InitializeHandshake = 22,
    RenderResponse = 32,
    RenderRequest = 42,
    ShutdownHandshake = 52,
};

constexpr u32 kMaxSessions = 2;
constexpr u32 kStreamRingSize = 4;

struct SessionCommandBuffer {
    u64 buffer{};
    u64 size{};
    u64 time_limit{};
    u64 applet_resource_user_id{};
    Kernel::KProcess* process{};
    bool reset_buffers{};
    u32 remaining_command_count{};
    u64 render_time_taken_us{};
};

// Nanoseconds at which a session's rendering began, as the renderer
// reports it: the signal's time plus the session's time in the pass.
constexpr u64 RenderingStartTick(u64 signalled_tick, u64 render_time_taken_us) {
    return render_time_taken_us * 1000 + signalled_tick;
}

class AudioRenderer {
public:
    AudioRenderer(Core::System& system, Sink::Sink& sink);
    ~AudioRenderer();
    AudioRenderer(const AudioRenderer&) = delete;
    AudioRenderer& operator=(const AudioRenderer&) = delete;

    void Start();
    void Stop();
    void Signal();
    void Wait();
    void SetCommandBuffer(s32 session_id, u64 buffer, u64 size, u64 time_limit, u64 applet_resource_user_id,
                          Kernel::KProcess* process, bool reset_buffers);
    u32 GetRemainCommandCount(s32 session_id) const;
    void ClearRemainCommandCount(s32 session_id);
    u64 GetRenderingStartTick(s32 session_id) const;
    void PostDSPClearCommandBuffer();
    bool IsRunning() const { return running.load(); }

    void Send(Direction direction, u32 message) { mailbox.Send(direction, message); }
    u32 Receive(Direction direction) { return mailbox.Receive(direction); }

private:
    void CreateSinkStreams();
    void Main(std::stop_token stop_token);
    void RenderPass(std::stop_token stop_token);

    Core::System& system;
    Sink::Sink& sink;
    Mailbox mailbox;
    std::jthread main_thread;
    std::atomic<bool> running{false};
    std::array<SessionCommandBuffer, kMaxSessions> command_buffers{};
    std::array<CommandListProcessor, kMaxSessions> processors{};
    std::array<Sink::SinkStream*, kMaxSessions> streams{};
    u64 signalled_tick{};
};

} // namespace AudioCore::ADSP::AudioRenderer
