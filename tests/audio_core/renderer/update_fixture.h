// A whole renderer's objects for the update parser, and a builder of the
// game's update input, section by section.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "audio_core/renderer/behavior/info_updater.h"
#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "mix_fixture.h"
#include "renderer_records.h"
#include "voice_fixture.h"

namespace UpdateFixture {

using namespace AudioCore::Renderer;

// Feeds a complete game update through InfoUpdater without a System. Renderer owns the contexts,
// sized by the counts and set to one revision. Input reads the same counts and feature checks to
// prepare matching zeroed records. A test changes those records or adds header patches, calls
// Build for the bytes, and gives them to Renderer::Update with an output of OutputSize bytes. The
// revision passed to both has to agree, because it decides which sections are laid and which are
// read.
struct Counts {
    u32 voices = 2;
    u32 pools = 1;
    u32 effects = 1;
    s32 mixes = 2;
    u32 sinks = 1;
    u32 mix_buffers = 8;
};

struct Renderer {
    Renderer(Counts counts_, u32 revision)
        : counts(counts_), voices(counts.voices, revision), mixes(counts.mixes, revision),
          effect_slots(std::make_unique<EffectInfoBase[]>(counts.effects)), results_cpu(counts.effects),
          results_dsp(counts.effects), sink_slots(std::make_unique<SinkInfoBase[]>(counts.sinks)),
          pools(counts.pools) {
        // The feature checks in Update, OutputSize and the Input constructor ask this object, so
        // the revision must be set before an Input is made.
        behavior.SetUserLibRevision(revision);
        // The context gets a span over slots that this struct owns. They are declared before it
        // and so are destroyed after it.
        effects.Initialize({effect_slots.get(), counts.effects}, counts.effects, results_cpu, results_dsp,
                           counts.effects);
        sinks.Initialize({sink_slots.get(), counts.sinks}, counts.sinks);
    }

    // Every step in the renderer's order; the first failure.
    u32 Update(std::span<const u8> input, std::span<u8> output) {
        InfoUpdater updater(input, output, nullptr, behavior);
        // The order follows the sections as Build lays them, so moving a step would make it read
        // another section's bytes. Steps for features the revision lacks give 0 and read nothing,
        // and the size check comes last, when the sections have been read.
        const std::function<u32()> steps[] = {
            [&] { return updater.UpdateBehaviorInfo(behavior); },
            [&] { return updater.UpdateMemoryPools(pools.data(), counts.pools); },
            [&] { return updater.UpdateVoiceChannelResources(voices.context); },
            [&] { return updater.UpdateVoices(voices.context, pools.data(), counts.pools); },
            [&] { return updater.UpdateEffects(effects, false, pools.data(), counts.pools); },
            [&] { return behavior.IsSplitterSupported() ? updater.UpdateSplitterInfo(mixes.splitters) : 0u; },
            [&] { return updater.UpdateMixes(mixes.context, counts.mix_buffers, effects, mixes.splitters); },
            [&] { return updater.UpdateSinks(sinks, pools.data(), counts.pools); },
            [&] { return updater.UpdatePerformanceBuffer({}, nullptr); },
            [&] { return updater.UpdateErrorInfo(behavior); },
            [&] { return behavior.IsElapsedFrameCountSupported() ? updater.UpdateRendererInfo(elapsed) : 0u; },
            [&] { return updater.CheckConsumedSize(); },
        };
        for (const auto& step : steps) {
            // Stops at the first failure, so later sections are not parsed and their part of the
            // output is not filled in.
            if (const u32 result = step(); result != 0) {
                return result;
            }
        }
        return 0;
    }

    // The output size a full update of these counts produces.
    u64 OutputSize() const {
        const bool effects2 = behavior.IsEffectInfoVersion2Supported();
        // With the default counts and neither feature this is 64 + 16 + 32 + 16 + 32 + 16 + 176 =
        // 352 bytes; the elapsed frame count makes it 368.
        return 64 + 16 * counts.pools + 16 * counts.voices + (effects2 ? 144 : 16) * counts.effects +
               32 * counts.sinks + 16 + 176 + (behavior.IsElapsedFrameCountSupported() ? 16 : 0);
    }

    // Must stay the first member: members are initialized in declaration order, and the ones below
    // read their sizes from it.
    Counts counts;
    BehaviorInfo behavior;
    VoiceFixture::Voices voices;
    MixFixture::Mixes mixes;
    std::unique_ptr<EffectInfoBase[]> effect_slots;
    std::vector<EffectResultState> results_cpu;
    std::vector<EffectResultState> results_dsp;
    EffectContext effects;
    std::unique_ptr<SinkInfoBase[]> sink_slots;
    SinkContext sinks;
    std::vector<MemoryPoolInfo> pools;
    u64 elapsed = 0;
};

// The game's input: every section's records, the header's sizes as laid.
struct Input {
    Input(const Renderer& r, u32 revision_magic) : magic(revision_magic) {
        const bool voice2 = r.behavior.IsVoiceInParameterV2Supported();
        pools.assign(r.counts.pools, ZuntMemoryPoolInParameter{});
        resources.assign(r.counts.voices, ZuntVoiceChannelResourceInParameter{});
        voices.assign(r.counts.voices, ZuntVoiceInParameter{});
        // Left empty when the revision uses the older voice record; Build picks the layout by
        // that.
        voices2.assign(voice2 ? r.counts.voices : 0, ZuntVoiceInParameterVersion2{});
        effects.assign(r.counts.effects, ZuntEffectInParameter{});
        dirty = r.behavior.IsMixInParameterDirtyOnlyUpdateSupported();
        splitter = r.behavior.IsSplitterSupported();
        for (s32 i = 0; i < r.counts.mixes; ++i) {
            mixes.push_back(r.mixes.Param(i, i == 0 ? 0x7FFFFFFF : 0, 1));
            // Mixes start out unused, so a test has to switch on those it wants.
            mixes.back().in_use = 0;
        }
        sinks.assign(r.counts.sinks, ZuntSinkInParameter{});
    }

    // Lays the body first, because the section sizes in the header are known only afterwards, then
    // puts the header in front. It changes nothing in the Input, so it can be called again after
    // an edit.
    std::vector<u8> Build() const {
        RendererRecords::Bytes body;
        ZuntUpdateInputHeader header{};
        header.revision = magic;
        header.behaviour_size = 16;
        body.Put(ZuntBehaviorInParameter{magic, {}, flags});
        header.memory_pools_size = Add(body, pools);
        header.voice_resources_size = Add(body, resources);
        header.voices_size = voices2.empty() ? Add(body, voices) : Add(body, voices2);
        header.effects_size = Add(body, effects);
        if (splitter) {
            const size_t before = body.Size();
            RendererRecords::SplitterHeader(body, 0, 0);
            header.splitter_size = static_cast<u32>(body.Size() - before);
        }
        const size_t before = body.Size();
        if (dirty) {
            body.Put(ZuntDirtyMixHeader{0x4D495844, static_cast<u32>(mixes.size()), {}});
        }
        Add(body, mixes);
        // Measured from the body instead of taken from Add, since the dirty header, when present,
        // belongs to this section too.
        header.mixes_size = static_cast<u32>(body.Size() - before);
        header.sinks_size = Add(body, sinks);
        header.performance_size = 16;
        body.Put(ZuntPerformanceInParameter{});
        // Patches run after the sizes are filled in and touch just the header, so a test can
        // announce a wrong size over an intact body.
        for (const auto& patch : header_patches) {
            patch(header);
        }
        RendererRecords::Bytes all;
        all.Put(header);
        all.data.insert(all.data.end(), body.data.begin(), body.data.end());
        return all.data;
    }

    template <typename T>
    static u32 Add(RendererRecords::Bytes& out, const std::vector<T>& records) {
        for (const auto& r : records) {
            out.Put(r);
        }
        // The bytes added, ready for the header: two 16-byte records give 32, and an empty vector
        // gives 0.
        return static_cast<u32>(records.size() * sizeof(T));
    }

    u32 magic;
    u64 flags = 0;
    bool dirty = false;
    bool splitter = false;
    std::vector<ZuntMemoryPoolInParameter> pools;
    std::vector<ZuntVoiceChannelResourceInParameter> resources;
    std::vector<ZuntVoiceInParameter> voices;
    std::vector<ZuntVoiceInParameterVersion2> voices2;
    std::vector<ZuntEffectInParameter> effects;
    std::vector<ZuntMixInParameter> mixes;
    std::vector<ZuntSinkInParameter> sinks;
    std::vector<std::function<void(ZuntUpdateInputHeader&)>> header_patches;
};

constexpr u32 RevisionMagic(u32 revision) {
    // The digit sits in the top byte: revision 8 gives 0x38564552, which reads "REV8" in
    // little-endian memory.
    return 0x30564552u + (revision << 24);
}

} // namespace UpdateFixture
