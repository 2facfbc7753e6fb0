// One audio-renderer session: sizes and lays out its work buffer, applies
// the game's update blocks, builds one command list per audio frame (with
// low-priority voices dropped to fit the time budget) and hands it to the
// DSP's renderer app. The game's thread updates, starts and stops it; the
// system manager thread sends its lists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/command/command_processing_time_estimator.h"
#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "audio_core/renderer/mix/mix_context.h"
#include "audio_core/renderer/performance/performance_manager.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "audio_core/renderer/splitter/splitter_context.h"
#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "audio_core/renderer/voice/voice_context.h"
#include "common/common_types.h"
#include "core/hle/kernel/k_event.h"

namespace Core {
class System;
}
namespace Kernel {
class KProcess;
}
namespace AudioCore::ADSP::AudioRenderer {
class AudioRenderer;
}

namespace AudioCore::Renderer {

class CommandBuffer;
class UpsamplerManager;

class System {
public:
    enum class State : u32 {
        Started = 0,
        Stopped = 2,
    };

    System(Core::System& core, Kernel::KEvent system_event);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // The work-buffer size the game must provide for these parameters.
    static u64 GetWorkBufferSize(const AudioRendererParameterInternal& params);
    // The host work buffer's size for the game's size: as much more as the
    // command list of these counts can need beyond the game's share for it.
    static u64 GetHostWorkBufferSize(const AudioRendererParameterInternal& params, u64 transfer_memory_size);

    u32 Initialize(const AudioRendererParameterInternal& params, u64 transfer_memory, u64 transfer_memory_size,
                   Kernel::KProcess* process, u64 applet_resource_user_id, s32 session_id);
    void Finalize();
    void Start();
    void Stop();
    // One update block of the game.
    u32 Update(std::span<const u8> input, std::span<u8> performance, std::span<u8> output);
    // Builds one command list at the start of the span; its size in bytes.
    u64 GenerateCommand(std::span<u8> command_buffer, u64 command_buffer_size);
    // Called by the system manager thread once per DSP frame.
    void SendCommandToDsp();
    // Disables voices' commands, lowest priority first, until the estimate
    // fits the limit; the number of voices dropped.
    u32 DropVoices(CommandBuffer& command_buffer, u32 estimated_process_time, u32 time_limit);

    u32 GetRenderingTimeLimit() const { return render_time_limit_percent.load(); }
    void SetRenderingTimeLimit(u32 limit) { render_time_limit_percent.store(limit); }
    f32 GetVoiceDropParameter() const { return voice_drop_parameter.load(); }
    void SetVoiceDropParameter(f32 parameter) { voice_drop_parameter.store(parameter); }
    s32 GetSessionId() const { return session_id; }
    u32 GetSampleRate() const { return sample_rate; }
    u32 GetSampleCount() const { return sample_count; }
    u32 GetMixBufferCount() const { return static_cast<u32>(mix_buffer_count); }
    u32 GetExecutionMode() const { return execution_mode; }
    u32 GetRenderingDevice() const { return render_device; }
    bool IsActive() const { return active; }
    bool IsInitialized() const { return initialized; }
    u64 GetFramesElapsed() const { return frames_elapsed.load(); }
    u32 GetVoicesDropped() const { return voices_dropped; }
    VoiceContext& GetVoiceContext() { return voice_context; }
    // The host work buffer holding the session's state (the DSP commands'
    // voice states, mix and depop buffers, upsamplers).
    std::span<u8> GetWorkBuffer() { return {workbuffer.get(), workbuffer_size}; }
    // The room the command list is built in.
    u64 GetCommandBufferSize() const { return command_buffer_size; }

private:
    // Steps 4 to 5 of Initialize: the work buffer's layout.
    u32 AllocateWorkBuffer(const AudioRendererParameterInternal& params);
    // The base of the time budget in estimator units, by revision.
    u32 TimeBudgetBase() const;

    Core::System& core;
    ADSP::AudioRenderer::AudioRenderer& adsp;
    bool initialized{};
    bool active{};
    State state{State::Stopped};
    u32 sample_rate{};
    u32 sample_count{};
    s16 mix_buffer_count{};
    std::span<s32> samples_workbuffer;
    std::span<s32> depop_buffer;
    u32 memory_pool_count{};
    std::span<MemoryPoolInfo> memory_pool_workbuffer;
    MemoryPoolInfo memory_pool_info{MemoryPoolInfo::Location::DSP};
    std::span<u8> command_workbuffer;
    u64 command_buffer_size{};
    u64 last_command_buffer_size{};
    UpsamplerManager* upsampler_manager{};
    std::span<UpsamplerInfo> upsampler_infos;
    u32 upsampler_count{};
    VoiceContext voice_context;
    MixContext mix_context;
    EffectContext effect_context;
    SinkContext sink_context;
    SplitterContext splitter_context;
    std::unique_ptr<ICommandProcessingTimeEstimator> command_processing_time_estimator;
    s32 session_id{};
    u32 voice_channels{};
    Kernel::KEvent system_event;
    bool terminate_event{};
    std::condition_variable terminate_cv;
    std::mutex terminate_lock;
    std::mutex lock;
    Kernel::KProcess* process{};
    u64 applet_resource_user_id{};
    PerformanceManager performance_manager;
    std::span<u8> performance_workbuffer;
    std::unique_ptr<u8[]> workbuffer;
    u64 workbuffer_size{};
    std::atomic<u32> render_time_limit_percent{};
    bool drop_voice{};
    bool reset_command_buffers{};
    u8 execution_mode{};
    u32 render_device{};
    BehaviorInfo behavior;
    u64 total_command_generation_time{};
    u64 total_update_time{};
    u64 command_generation_count{};
    u64 update_count{};
    std::atomic<u64> frames_elapsed{};
    bool adsp_behind{};
    u32 voices_dropped{};
    u64 render_start_tick{};
    std::atomic<f32> voice_drop_parameter{1.0f};
};

} // namespace AudioCore::Renderer
