// The size of a renderer's work buffer: every array Initialize carves out,
// with its alignment slack, plus the command buffer.
#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/command/command_buffer.h"
#include "audio_core/renderer/splitter/splitter_context.h"
#include "audio_core/renderer/system/system.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

constexpr u64 AlignUp(u64 value, u64 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Element sizes the layout is planned with.
constexpr u64 VoiceInfoSize = 560;
constexpr u64 VoiceChannelResourceSize = 200;
constexpr u64 VoiceStateSize = 296;
constexpr u64 MixInfoSize = 2368;
constexpr u64 MemoryPoolInfoSize = 32;
constexpr u64 EffectResultStateSize = 128;
constexpr u64 UpsamplerInfoSize = 616;
constexpr u64 EffectInfoSize = 1592;
constexpr u64 SinkInfoSize = 352;
constexpr u64 UpsamplerManagerSize = 80;

// Node states and the edge matrix of the mix graph (32-bit products, as
// the renderer computes them).
u64 MixGraphSize(u32 mixes) {
    const u32 node_states = 2 * (static_cast<u32>(AlignUp(mixes, 64)) / 8) + 48 * mixes + 4 * mixes * mixes;
    const u32 edges = static_cast<u32>(AlignUp(mixes * mixes, 64)) / 8;
    return AlignUp(node_states + edges, 16);
}

u64 PerformanceFrameSize(const AudioRendererParameterInternal& params, const BehaviorInfo& behavior) {
    const u64 entries = u64{params.sinks} + params.voices + params.sub_mixes + 1 + params.effects;
    switch (behavior.GetPerformanceMetricsDataFormat()) {
    case 2:
        return 24 * entries + 2448;
    case 1:
        break;
    default:
        LOG_WARNING(Service_Audio, "Invalid PerformanceMetrics version, assuming version 1");
        break;
    }
    return 16 * entries + 1624;
}

u64 CommandBufferSize(const AudioRendererParameterInternal& params, const BehaviorInfo& behavior) {
    if (!behavior.IsVariadicCommandBufferSizeSupported()) {
        return 98430;
    }
    const u64 v = params.voices;
    const u64 per_voice = 96 * u64{params.splitter_infos} + (behavior.IsWaveBufferVer2Supported() ? 824 : 816);
    // A negative destination count is the game's; its bytes count as none.
    const u64 destinations = params.splitter_destinations < 0 ? 0 : static_cast<u64>(params.splitter_destinations);
    return v * per_voice + 64 * (v + params.sinks + params.effects + params.sub_mixes + 1 + 100) +
           320 * u64{params.sinks} + EffectInfoSize * params.effects + 1152 * destinations + 24222;
}

} // namespace

u64 System::GetHostWorkBufferSize(const AudioRendererParameterInternal& params, u64 transfer_memory_size) {
    BehaviorInfo behavior;
    behavior.SetUserLibRevision(params.revision);
    // The game's size leaves at least the command room of the formula
    // above for the list; this system's records can need more.
    const u64 room = CommandBufferSize(params, behavior);
    const u64 needed = CommandBuffer::CapacityFor(params);
    return transfer_memory_size + (needed > room ? needed - room : 0);
}

u64 System::GetWorkBufferSize(const AudioRendererParameterInternal& params) {
    BehaviorInfo behavior;
    behavior.SetUserLibRevision(params.revision);

    const u64 m = params.mixes;
    const u64 s = params.sub_mixes;
    const u64 n = s + 1;
    const u64 v = params.voices;
    const u64 k = params.sinks;
    const u64 e = params.effects;
    const u64 c = params.sample_count;

    u64 size = AlignUp(4 * m, 64) + 1024 * s + MixInfoSize * n + (VoiceInfoSize + VoiceChannelResourceSize + VoiceStateSize) * v +
               AlignUp(8 * n, 16) + AlignUp(8 * v, 16) + AlignUp(4 * ((s + k) * 240 + c) * (m + 6), 64);
    if (behavior.IsSplitterSupported()) {
        size += MixGraphSize(static_cast<u32>(n));
    }
    size += SplitterContext::CalcWorkBufferSize(behavior, params);
    size += MemoryPoolInfoSize * (e + 4 * v);
    const bool effect_results = behavior.IsEffectInfoVersion2Supported();
    if (effect_results) {
        size += EffectResultStateSize * e;
    }

    u64 layout = AlignUp(size + UpsamplerManagerSize, 64) + UpsamplerInfoSize * (s + k) + SinkInfoSize * k +
                 EffectInfoSize * e + AlignUp(VoiceStateSize * v, 64);
    if (effect_results) {
        layout += EffectResultStateSize * e;
    }
    if (params.perf_frames > 0) {
        layout += AlignUp(PerformanceFrameSize(params, behavior) * (params.perf_frames + 1) + 192, 256);
    }
    layout += CommandBufferSize(params, behavior);
    return AlignUp(layout, 4096);
}

} // namespace AudioCore::Renderer
