/*
 * Carries one renderer session from set-up to teardown. Initialize checks the parameters and cuts
 * a host work buffer into the arrays the contexts use, leaving the tail for the command list.
 * Update then applies the game's blocks to those contexts, and SendCommandToDsp has a list built
 * from them and submits it to the DSP. The two share that state under lock, while terminate_lock
 * guards the stop handshake. An event, signalled after a fresh list and cleared by a successful
 * Update, paces the game against the DSP.
 */
#include "audio_core/renderer/system/system.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "audio_core/adsp/apps/audio_renderer/audio_renderer.h"
#include "audio_core/audio_core.h"
#include "audio_core/common/workbuffer_allocator.h"
#include "audio_core/errors.h"
#include "audio_core/renderer/behavior/feature_support.h"
#include "audio_core/renderer/behavior/info_updater.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "audio_core/renderer/upsampler/upsampler_manager.h"
#include "common/logging/log.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/memory.h"

namespace AudioCore::Renderer {

namespace {

// count objects of T built in place, or an empty span when they do not fit.
template <typename T, typename... Args>
std::span<T> Construct(WorkbufferAllocator& allocator, u64 count, u64 alignment, Args&&... args) {
    auto span = allocator.Allocate<T>(count, alignment);
    for (auto& element : span) {
        // The same arguments build every element, so they are passed as plain lvalues; forwarding
        // them could move from them on the first pass and leave later elements with emptied
        // values.
        new (&element) T(args...);
    }
    return span;
}

// With no arguments the placement new becomes T(), which value-initialises: integers and pointers
// come out as zero.
template <typename T>
std::span<T> Zeroed(WorkbufferAllocator& allocator, u64 count, u64 alignment) {
    return Construct<T>(allocator, count, alignment);
}

} // namespace

System::System(Core::System& core_, Kernel::KEvent system_event_)
    : core(core_), adsp(core_.AudioCore().ADSP().AudioRenderer()), system_event(std::move(system_event_)) {}

System::~System() {
    // Does nothing if the session was already finalised or its set-up did not complete, because
    // initialized is false then.
    Finalize();
}

u32 System::Initialize(const AudioRendererParameterInternal& params, u64 transfer_memory,
                       u64 transfer_memory_size, Kernel::KProcess* process_, u64 applet_resource_user_id_,
                       s32 session_id_) {
    // A session of the automatic mode is registered with the manager first:
    // its thread may already look at the system.
    std::scoped_lock guard{lock};
    // These refusals come before a member is written, so initialized stays false and
    // SendCommandToDsp keeps skipping the system.
    if (RevisionNumber(params.revision) > CurrentRevision) {
        return ResultInvalidRevision;
    }
    // The game is held to the size the query gave it, not to the host buffer's size worked out
    // below.
    if (transfer_memory_size < GetWorkBufferSize(params)) {
        return ResultInsufficientBuffer;
    }
    if (process_ == nullptr) {
        return ResultNotSupported;
    }

    behavior.SetUserLibRevision(params.revision);
    process = process_;
    applet_resource_user_id = applet_resource_user_id_;
    session_id = session_id_;
    sample_rate = params.sample_rate;
    sample_count = params.sample_count;
    mix_buffer_count = static_cast<s16>(params.mixes);
    voice_channels = 6;
    upsampler_count = params.sub_mixes + params.sinks;
    // One pool for each effect and four for each voice: 24 voices and 2 effects give 98.
    memory_pool_count = params.effects + 4 * params.voices;
    render_device = params.rendering_device;
    execution_mode = params.execution_mode;

    // The game's range is cleared; the session's state lives in host memory.
    auto& memory = core.ApplicationMemory();
    if (memory.IsMapped(transfer_memory, transfer_memory_size)) {
        memory.ZeroBlock(transfer_memory, transfer_memory_size);
    } else {
        LOG_ERROR(Service_Audio, "Renderer work buffer {:X}, size {:X}, is not guest memory; not cleared",
                  transfer_memory, transfer_memory_size);
    }
    workbuffer_size = GetHostWorkBufferSize(params, transfer_memory_size);
    // make_unique value-initialises the array, so the buffer starts out zeroed.
    workbuffer = std::make_unique<u8[]>(workbuffer_size);

    const u32 result = AllocateWorkBuffer(params);
    if (result != ResultSuccess) {
        return result;
    }

    render_time_limit_percent = 100;
    drop_voice = params.voice_drop_enabled != 0 && params.execution_mode == 0;
    voice_drop_parameter = 1.0f;
    voices_dropped = 0;
    command_processing_time_estimator =
        CreateCommandProcessingTimeEstimator(behavior, sample_count, static_cast<u32>(mix_buffer_count));
    // Set last: until then SendCommandToDsp returns at once, and if the layout failed Finalize
    // finds the flag false and returns too.
    initialized = true;
    return ResultSuccess;
}

// Carves the buffer front to back, so the order and alignment of these allocations are the layout.
// A required span that comes back empty ends it with ResultInsufficientBuffer. Voice, effect and
// pool counts may be zero, which also gives an empty span, so their checks test the count first.
u32 System::AllocateWorkBuffer(const AudioRendererParameterInternal& params) {
    const u64 m = params.mixes;
    const u64 n = u64{params.sub_mixes} + 1;
    const u64 v = params.voices;
    const u64 e = params.effects;
    const u64 k = params.sinks;

    // Registers the whole host buffer as the system pool, which lets SendCommandToDsp translate
    // the command list's host address into a DSP one.
    PoolMapper(process, false).InitializeSystemPool(memory_pool_info, workbuffer.get(), workbuffer_size);
    WorkbufferAllocator allocator({workbuffer.get(), workbuffer_size});

    samples_workbuffer = Zeroed<s32>(allocator, (m + 6) * sample_count, 16);
    auto upsampler_workbuffer = Zeroed<s32>(allocator, (m + 6) * upsampler_count * 240, 16);
    // The count is rounded up to a multiple of 64 entries: 24 mix buffers take 64, and 65 take
    // 128.
    depop_buffer = Zeroed<s32>(allocator, (m + 63) / 64 * 64, 64);
    auto voice_infos = Construct<VoiceInfo>(allocator, v, 16);
    auto sorted_voice_infos = Zeroed<VoiceInfo*>(allocator, v, 16);
    auto channel_resources = allocator.Allocate<VoiceChannelResource>(v, 16);
    // Built here and not through Construct because the constructor takes the element's own index.
    for (u32 i = 0; i < channel_resources.size(); ++i) {
        new (&channel_resources[i]) VoiceChannelResource(i);
    }
    auto voice_states = Zeroed<VoiceState>(allocator, v, 16);
    if (samples_workbuffer.empty() || upsampler_workbuffer.empty() || depop_buffer.empty() ||
        (v != 0 && (voice_infos.empty() || voice_states.empty()))) {
        return ResultInsufficientBuffer;
    }

    // Raw room for now: a MixInfo needs its slice of effect_process_order, which is allocated
    // next.
    auto mix_infos = allocator.Allocate<MixInfo>(n, 16);
    if (mix_infos.empty()) {
        return ResultInsufficientBuffer;
    }
    std::span<s32> effect_process_order;
    if (e > 0) {
        effect_process_order = Zeroed<s32>(allocator, e * n, 16);
        if (effect_process_order.empty()) {
            return ResultInsufficientBuffer;
        }
    }
    for (u64 i = 0; i < n; ++i) {
        // Mix i owns e consecutive entries starting at i * e. With 3 effects, mix 2 gets entries 6
        // to 8; without effects the slice is empty.
        new (&mix_infos[i]) MixInfo(e > 0 ? effect_process_order.subspan(i * e, e) : std::span<s32>{},
                                    static_cast<s32>(e), behavior);
    }
    auto sorted_mix_infos = Zeroed<MixInfo*>(allocator, n, 16);
    if (sorted_mix_infos.empty()) {
        return ResultInsufficientBuffer;
    }
    std::span<u8> node_states;
    std::span<u8> edge_matrix;
    if (behavior.IsSplitterSupported()) {
        // Bit counts are rounded up to 64-bit words before becoming bytes. For n = 3 the node
        // states take 2 * 8 + 144 + 36 = 196 bytes and the edge matrix, with 9 bits, takes 8.
        const u64 node_size = 2 * ((n + 63) / 64 * 64 / 8) + 48 * n + 4 * n * n;
        const u64 edge_size = (n * n + 63) / 64 * 64 / 8;
        // The bit sets are read in 64-bit words: 8-byte aligned (the few
        // bytes of padding come out of the command buffer's room).
        node_states = Zeroed<u8>(allocator, node_size, 8);
        edge_matrix = Zeroed<u8>(allocator, edge_size, 8);
        if (node_states.empty() || edge_matrix.empty()) {
            return ResultInsufficientBuffer;
        }
    }
    mix_context.Initialize(sorted_mix_infos, mix_infos, static_cast<s32>(n), effect_process_order,
                           static_cast<s32>(e), node_states, node_states.size(), edge_matrix, edge_matrix.size());

    // Reserves the manager's place in the layout; the object is built further down, once the
    // upsampler infos it is given exist.
    auto manager_room = allocator.Allocate<UpsamplerManager>(1, 16);
    if (manager_room.empty()) {
        return ResultInsufficientBuffer;
    }
    memory_pool_workbuffer = Construct<MemoryPoolInfo>(allocator, memory_pool_count, 16, MemoryPoolInfo::Location::DSP);
    if (memory_pool_count != 0 && memory_pool_workbuffer.empty()) {
        return ResultInsufficientBuffer;
    }
    if (!splitter_context.Initialize(behavior, params, allocator)) {
        return ResultInsufficientBuffer;
    }

    // Effect results are kept twice, one array for the CPU side and one for the DSP side. Both
    // stay empty when the revision lacks them or there are no effects.
    const bool effect_results = behavior.IsEffectInfoVersion2Supported() && e > 0;
    std::span<EffectResultState> results_cpu;
    if (effect_results) {
        results_cpu = Zeroed<EffectResultState>(allocator, e, 16);
        if (results_cpu.empty()) {
            return ResultInsufficientBuffer;
        }
    }
    allocator.Align(64);

    upsampler_infos = Zeroed<UpsamplerInfo>(allocator, upsampler_count, 64);
    if (upsampler_infos.empty()) {
        return ResultInsufficientBuffer;
    }
    upsampler_manager = new (manager_room.data()) UpsamplerManager(upsampler_count, upsampler_infos,
                                                                   upsampler_workbuffer);

    auto effect_infos = Construct<EffectInfoBase>(allocator, e, 64);
    if (e != 0 && effect_infos.empty()) {
        return ResultInsufficientBuffer;
    }
    std::span<EffectResultState> results_dsp;
    if (effect_results) {
        results_dsp = Zeroed<EffectResultState>(allocator, e, 64);
        if (results_dsp.empty()) {
            return ResultInsufficientBuffer;
        }
    }
    effect_context.Initialize(effect_infos, static_cast<u32>(e), results_cpu, results_dsp, results_dsp.size());

    auto sink_infos = Construct<SinkInfoBase>(allocator, k, 16);
    // Unlike voices and effects, sinks are not optional: a count of zero leaves the span empty and
    // ends the layout here.
    if (sink_infos.empty()) {
        return ResultInsufficientBuffer;
    }
    sink_context.Initialize(sink_infos, static_cast<u32>(k));

    auto dsp_voice_states = Zeroed<VoiceState>(allocator, v, 64);
    if (v != 0 && dsp_voice_states.empty()) {
        return ResultInsufficientBuffer;
    }
    voice_context.Initialize(sorted_voice_infos, voice_infos, channel_resources, voice_states, dsp_voice_states,
                             static_cast<u32>(v));

    if (params.perf_frames > 0) {
        // Room for one frame more than the game asked for, plus 12 bytes: perf_frames of 2 gives
        // three frames and the 12. The 64-bit operand keeps the product from wrapping at 32 bits.
        const u64 size = PerformanceManager::FrameSize(params, behavior.GetPerformanceMetricsDataFormat()) *
                             (u64{params.perf_frames} + 1) +
                         12;
        performance_workbuffer = Zeroed<u8>(allocator, size, 64);
        if (performance_workbuffer.empty()) {
            return ResultInsufficientBuffer;
        }
        performance_manager.Initialize(performance_workbuffer, size, params, behavior, memory_pool_info);
    }

    allocator.Align(64);
    // The command list takes whatever is left, so this has to remain the last allocation; anything
    // placed before it shrinks the list's room.
    command_buffer_size = allocator.GetRemainingSize();
    command_workbuffer = Zeroed<u8>(allocator, command_buffer_size, 64);
    if (command_workbuffer.empty()) {
        return ResultInsufficientBuffer;
    }
    last_command_buffer_size = 0;
    // Makes the first SetCommandBuffer call of the session ask for a reset; SendCommandToDsp
    // clears it afterwards.
    reset_command_buffers = true;
    return ResultSuccess;
}

void System::Finalize() {
    if (!initialized) {
        return;
    }
    // Stop is called without holding lock: it takes that non-recursive mutex itself, then may wait
    // for a thread that needs it to answer.
    if (active) {
        Stop();
    }
    {
        // The manager thread sends this system's lists under the lock until
        // it sees the system finalised; nothing below may run under it.
        std::scoped_lock guard{lock};
        initialized = false;
    }
    applet_resource_user_id = 0;
    for (u32 i = 0; i < effect_context.GetCount(); ++i) {
        RetireEffectLines(effect_context.GetInfo(i));
    }
    const PoolMapper mapper(process, false);
    mapper.Unmap(memory_pool_info);
    if (process != nullptr) {
        PoolMapper::ClearUseState(memory_pool_workbuffer.data(), memory_pool_count);
        for (auto& pool : memory_pool_workbuffer) {
            // Pools the game left mapped are unmapped here, and the rest are skipped.
            if (pool.IsMapped()) {
                mapper.Unmap(pool);
            }
        }
    }
}

void System::Start() {
    std::scoped_lock guard{lock};
    // Update reports this count to the game where the revision supports it, so a restarted session
    // begins from zero again.
    frames_elapsed = 0;
    state = State::Started;
    active = true;
}

void System::Stop() {
    {
        // The scope ends before the wait below. SendCommandToDsp needs this mutex to see active go
        // false and answer, so holding it any longer would leave both threads stuck.
        std::scoped_lock guard{lock};
        state = State::Stopped;
        active = false;
    }
    if (execution_mode == 0) {
        // The manager thread answers from its next SendCommandToDsp, after
        // the DSP has finished the pass that may run this session's last
        // list: that list and the state it points at live in the work
        // buffer, which Finalize's caller frees. So the wait lasts as long
        // as the DSP takes, and ends without an answer only when the DSP
        // app is not running (a manager already stopped, at exit), when no
        // list can be in flight either.
        std::unique_lock guard{terminate_lock};
        // The predicate is tested before sleeping, so an answer given before this point is not
        // missed. The 50 ms is the interval for rechecking the DSP app, not a limit on the wait.
        while (!terminate_cv.wait_for(guard, std::chrono::milliseconds(50), [this] { return terminate_event; })) {
            if (!adsp.IsRunning()) {
                break;
            }
        }
        // Uses up the answer, so that a later Stop waits for one of its own.
        terminate_event = false;
    }
}

u32 System::Update(std::span<const u8> input, std::span<u8> performance, std::span<u8> output) {
    // Keeps SendCommandToDsp from building a list out of half-applied blocks.
    std::scoped_lock guard{lock};
    const u64 start = core.CoreTiming().GetGlobalTimeNs();
    // Clearing first means that sections left unwritten, after an early failure for example, read
    // as zero and not as old data.
    std::fill(output.begin(), output.end(), u8{0});
    InfoUpdater updater(input, output, process, behavior);
    MemoryPoolInfo* pools = memory_pool_workbuffer.data();

    // Logs and reports a failure. The caller then returns that block's code at once, so changes
    // from earlier blocks stay applied, while the event and the update counters are left
    // untouched.
    const auto failed = [](u32 result, const char* message) {
        if (result != ResultSuccess) {
            LOG_ERROR(Service_Audio, "{}", message);
        }
        return result != ResultSuccess;
    };
    // Behaviour goes first because the support checks further down read it. Pools come before the
    // voices, effects and sinks that are handed them, and splitters before the mixes.
    u32 result = updater.UpdateBehaviorInfo(behavior);
    if (failed(result, "Failed to update BehaviorInfo!")) return result;
    result = updater.UpdateMemoryPools(pools, memory_pool_count);
    if (failed(result, "Failed to update MemoryPools!")) return result;
    result = updater.UpdateVoiceChannelResources(voice_context);
    if (failed(result, "Failed to update VoiceChannelResources!")) return result;
    result = updater.UpdateVoices(voice_context, pools, memory_pool_count);
    if (failed(result, "Failed to update Voices!")) return result;
    result = updater.UpdateEffects(effect_context, active, pools, memory_pool_count);
    if (failed(result, "Failed to update Effects!")) return result;
    if (behavior.IsSplitterSupported()) {
        result = updater.UpdateSplitterInfo(splitter_context);
        if (failed(result, "Failed to update SplitterInfo!")) return result;
    }
    result = updater.UpdateMixes(mix_context, static_cast<u32>(mix_buffer_count), effect_context, splitter_context);
    if (failed(result, "Failed to update Mixes!")) return result;
    result = updater.UpdateSinks(sink_context, pools, memory_pool_count);
    if (failed(result, "Failed to update Sinks!")) return result;
    result = updater.UpdatePerformanceBuffer(performance,
                                             performance_manager.IsInitialized() ? &performance_manager : nullptr);
    if (failed(result, "Failed to update PerformanceBuffer!")) return result;
    result = updater.UpdateErrorInfo(behavior);
    if (failed(result, "Failed to update ErrorInfo!")) return result;
    if (behavior.IsElapsedFrameCountSupported()) {
        result = updater.UpdateRendererInfo(frames_elapsed.load());
        if (failed(result, "Failed to update RendererInfo!")) return result;
    }
    result = updater.CheckConsumedSize();
    if (failed(result, "Invalid consume size!")) return result;

    // Cleared once the whole block is accepted; the next signal then stands for a list generated
    // after this update.
    system_event.Clear();
    ++update_count;
    total_update_time += core.CoreTiming().GetGlobalTimeNs() - start;
    return ResultSuccess;
}

void System::SendCommandToDsp() {
    // Held for the whole call, so Finalize cannot clear initialized between the check below and
    // the submission.
    std::scoped_lock guard{lock};
    if (!initialized) {
        return;
    }
    if (!active) {
        adsp.ClearRemainCommandCount(session_id);
        // Taken while lock is held. Stop releases lock before it takes this one, so the two
        // threads cannot block each other.
        std::scoped_lock terminate_guard{terminate_lock};
        if (!terminate_event) {
            terminate_event = true;
        }
        terminate_cv.notify_one();
        return;
    }
    {
        std::scoped_lock terminate_guard{terminate_lock};
        // Drops an answer left from an earlier inactive pass; otherwise the next Stop would return
        // while this list may still be running.
        terminate_event = false;
    }

    u64 size = last_command_buffer_size;
    // The room may be rebuilt only when the DSP has no commands left from it. Otherwise the same
    // list is submitted again with its previous size, and adsp_behind records the delay.
    const bool generated = adsp.GetRemainCommandCount(session_id) == 0;
    if (!generated) {
        adsp_behind = true;
    } else {
        size = GenerateCommand(command_workbuffer, command_buffer_size);
    }
    // The DSP is given an address in its own view, found through the system pool that covers the
    // work buffer.
    const u64 dsp_address = memory_pool_info.Translate(reinterpret_cast<u64>(command_workbuffer.data()), size);

    f64 base = 2015999.9656677246;
    // The 80 percent check comes first, so it wins when a revision supports both.
    if (behavior.IsAudioRendererProcessingTimeLimit80PercentSupported()) {
        base = 2304000.0343322754;
    } else if (behavior.IsAudioRendererProcessingTimeLimit75PercentSupported()) {
        base = 2160000.0;
    }
    const f32 limit = static_cast<f32>(render_time_limit_percent.load()) / 100.0f;
    // The limit is a percentage of the base, with the fraction cut off: 50 percent of 2160000
    // gives 1080000, and 100 percent of the default base gives 2015999.
    const u64 time_limit = static_cast<u64>(static_cast<f64>(limit) * base);

    adsp.SetCommandBuffer(session_id, dsp_address, size, time_limit, applet_resource_user_id, process,
                          reset_command_buffers);
    reset_command_buffers = false;
    last_command_buffer_size = size;
    // A resent list does not wake the game, as its latest update has not been turned into commands
    // yet.
    if (generated) {
        system_event.Signal();
    }
}

} // namespace AudioCore::Renderer
