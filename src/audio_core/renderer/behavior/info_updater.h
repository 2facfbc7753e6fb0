// Walks one renderer update: the game's input buffer section by section,
// each section's records applied to the renderer's objects and answered in
// the output buffer. Lives for one request and owns nothing. Every section
// first checks that its records fit what is left of both buffers, so a
// short buffer is never read or written past its end.
#pragma once

#include <span>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/game_records.h"
#include "common/common_types.h"

namespace Kernel {
class KProcess;
}

namespace AudioCore::Renderer {

class EffectContext;
class MemoryPoolInfo;
class MixContext;
class PerformanceManager;
class SinkContext;
class SplitterContext;
class VoiceContext;

class InfoUpdater {
public:
    static constexpr u32 HeaderSize = 64;

    InfoUpdater(std::span<const u8> input, std::span<u8> output, Kernel::KProcess* process, BehaviorInfo& behavior);

    u32 UpdateBehaviorInfo(BehaviorInfo& behavior);
    u32 UpdateMemoryPools(MemoryPoolInfo* pools, u32 pool_count);
    u32 UpdateVoiceChannelResources(VoiceContext& voices);
    u32 UpdateVoices(VoiceContext& voices, MemoryPoolInfo* pools, u32 pool_count);
    u32 UpdateEffects(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools, u32 pool_count);
    u32 UpdateEffectsVersion1(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools, u32 pool_count);
    u32 UpdateEffectsVersion2(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools, u32 pool_count);
    u32 UpdateSplitterInfo(SplitterContext& splitters);
    u32 UpdateMixes(MixContext& mixes, u32 mix_buffer_count, EffectContext& effects, SplitterContext& splitters);
    u32 UpdateSinks(SinkContext& sinks, MemoryPoolInfo* pools, u32 pool_count);
    u32 UpdatePerformanceBuffer(std::span<u8> performance_output, PerformanceManager* manager);
    u32 UpdateErrorInfo(const BehaviorInfo& behavior);
    u32 UpdateRendererInfo(u64 elapsed_frame_count);
    u32 CheckConsumedSize() const;

private:
    // Whether in_bytes more input and out_bytes more output are there.
    bool Fits(u64 in_bytes, u64 out_bytes) const;
    template <typename T>
    T ReadInput(u64 offset) const;
    template <typename T>
    void WriteOutput(u64 offset, const T& value);
    // Adds a written section to the output header and moves past it.
    void FinishOutputSection(u32 ZuntUpdateOutputHeader::*field, u32 size);
    void WriteOutputHeader();
    u32 UpdateEffectsImpl(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools, u32 pool_count,
                          bool version2);
    bool ValidateMixes(const MixContext& mixes, u32 mix_buffer_count, u64 first, u32 count, bool dirty) const;

    std::span<const u8> input;
    std::span<u8> output;
    u64 input_pos{HeaderSize};
    u64 output_pos{HeaderSize};
    ZuntUpdateInputHeader in_header{};
    ZuntUpdateOutputHeader out_header{};
    Kernel::KProcess* process;
    BehaviorInfo& behavior;
};

} // namespace AudioCore::Renderer
