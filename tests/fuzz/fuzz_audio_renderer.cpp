// The renderer's splitter, mix and sink updates over arbitrary bytes. The
// first eight bytes choose the revision, the counts and the switches; then
// come a splitter section (its length in two bytes), one 16-byte compact
// record per mix and the sinks' records (the rest of the input, 320 bytes
// each, zero-padded). Every splitter list must end within the destination
// count, and every sorted order must hold every mix once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/mix/mix_context.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "audio_core/renderer/splitter/splitter_context.h"
#include "audio_core/renderer/upsampler/upsampler_manager.h"

namespace {

using namespace AudioCore::Renderer;

// Feeds one input through a splitter context, a mix context and a row of sinks that live for one
// to three rounds, so a later round works on the state an earlier one left. Input hands out the
// bytes in order, and every section depends on where the previous read stopped. Within a round the
// splitters are updated first, because the mix updates and the sort take the splitter context; the
// sinks come last. Check traps as soon as a splitter list or a sorted order breaks its rule.
class Input {
public:
    Input(const uint8_t* data_, size_t size_) : data(data_), size(size_) {}
    // The next n bytes, zero-padded past the end.
    void Take(void* out, size_t n) {
        std::memset(out, 0, n);
        // The comparison comes first because offset may already lie past size, where the unsigned
        // size - offset would wrap to a huge count.
        const size_t have = offset < size ? std::min(n, size - offset) : 0;
        if (have) std::memcpy(out, data + offset, have);
        offset += n;
    }
    uint8_t Byte() {
        uint8_t b;
        Take(&b, 1);
        return b;
    }
    // Unlike Take, this never pads and moves on only by what it returns: 100 bytes asked with 30
    // left give 30.
    std::vector<u8> Bytes(size_t n) {
        std::vector<u8> out(offset < size ? std::min(n, size - offset) : 0);
        if (!out.empty()) std::memcpy(out.data(), data + offset, out.size());
        offset += out.size();
        return out;
    }
    bool Empty() const { return offset >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckListsEnd(SplitterContext& splitters) {
    for (s32 i = 0; i < splitters.GetInfoCount(); ++i) {
        // A looped list would never reach null, so the steps are counted: with 3 destinations, a
        // fourth step traps.
        s32 steps = 0;
        for (auto* d = splitters.GetInfo(i).GetDestinations(); d != nullptr; d = d->GetNext()) {
            Check(++steps <= splitters.GetDataCount());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    BehaviorInfo behavior;
    // The order of these eight reads is the input format; swapping two changes what a saved input
    // means. A byte of 255 gives 3 splitters, no destinations, 16 mixes or 4 sinks, depending on
    // its place.
    behavior.SetUserLibRevision(in.Byte() % 16);
    const s32 splitter_count = in.Byte() % 9;
    const s32 destination_count = in.Byte() % 17;
    const s32 mix_count = 1 + in.Byte() % 24;
    const u32 sink_count = 1 + in.Byte() % 4;
    behavior.UpdateFlags(in.Byte() & 1);
    const bool bug_fixed = in.Byte() & 1;
    const u8 rounds = 1 + in.Byte() % 3;

    std::vector<SplitterInfo> infos;
    for (s32 i = 0; i < splitter_count; ++i) infos.emplace_back(i);
    std::vector<SplitterDestinationData> datas;
    for (s32 i = 0; i < destination_count; ++i) datas.emplace_back(i);
    SplitterContext splitters;
    splitters.Setup(infos, splitter_count, datas, destination_count, bug_fixed, behavior);

    std::vector<s32> order(static_cast<size_t>(mix_count) * 2, -1);
    std::vector<MixInfo> mixes;
    // Each mix owns two entries of order: mix 3 gets entries 6 and 7. Neither vector may grow once
    // these spans and the mix context refer to them.
    for (s32 i = 0; i < mix_count; ++i) mixes.emplace_back(std::span(order).subspan(size_t(i) * 2, 2), 2, behavior);
    std::vector<MixInfo*> sorted(static_cast<size_t>(mix_count));
    std::vector<u8> nodes(NodeStates::GetWorkBufferSize(static_cast<u32>(mix_count)));
    std::vector<u8> edges(EdgeMatrix::GetWorkBufferSize(static_cast<u32>(mix_count)));
    MixContext mix_context;
    mix_context.Initialize(sorted, mixes, mix_count, order, 2, nodes, nodes.size(), edges, edges.size());
    EffectContext effects;

    std::array<MemoryPoolInfo, 1> pools;
    pools[0].SetCpuAddress(0x100000, 0x10000);
    pools[0].SetDspAddress(0x100000);
    const PoolMapper mapper(nullptr, pools.data(), pools.size(), behavior.IsMemoryForceMappingEnabled());
    // Fewer upsamplers than the four sinks possible, so device sinks can ask for more than there
    // are.
    std::array<UpsamplerInfo, 2> upsampler_infos{};
    UpsamplerManager upsamplers(upsampler_infos);
    const auto sink_slots = std::make_unique<SinkInfoBase[]>(sink_count);
    SinkContext sinks;
    sinks.Initialize({sink_slots.get(), sink_count}, sink_count);

    for (u8 round = 0; round < rounds; ++round) {
        u16 section_size;
        in.Take(&section_size, sizeof(section_size));
        const std::vector<u8> section = in.Bytes(section_size);
        // The section is consumed even when the revision has no splitters, so the records after it
        // start at the same place.
        if (behavior.IsSplitterSupported()) (void)splitters.Update(section);
        CheckListsEnd(splitters);

        bool changed = false;
        for (s32 i = 0; i < mix_count; ++i) {
            struct {
                s32 mix_id, dest_mix_id, dest_splitter_id;
                u16 buffer_count;
                u8 in_use, unused;
            } compact;
            in.Take(&compact, sizeof(compact));
            ZuntMixInParameter p{};
            // The remainder keeps its sign: -33 gives -1, so ids run from -31 to 31 and negative
            // ones are tried too.
            p.mix_id = compact.mix_id % 32;
            p.dest_mix_id = compact.dest_mix_id;
            p.dest_splitter_id = compact.dest_splitter_id % 16;
            p.buffer_count = compact.buffer_count;
            p.in_use = compact.in_use;
            // The |= still calls Update once changed is true; a short-circuiting || would skip the
            // remaining mixes.
            changed |= mix_context.GetInfo(i).Update(mix_context.GetEdgeMatrix(), p, effects, splitters, behavior);
        }
        if (changed) {
            if (behavior.IsSplitterSupported() && splitters.UsingSplitter()) {
                (void)mix_context.TSortInfo(splitters);
            } else {
                mix_context.SortInfo();
            }
        }
        std::vector<bool> seen(static_cast<size_t>(mix_count));
        for (s32 i = 0; i < mix_count; ++i) {
            // Distinct indices below mix_count at all mix_count positions mean that no mix is
            // missing.
            const auto index = static_cast<size_t>(mix_context.GetSortedInfo(i) - mixes.data());
            Check(index < seen.size() && !seen[index]);
            seen[index] = true;
        }

        for (u32 i = 0; i < sink_count && !in.Empty(); ++i) {
            ZuntSinkInParameter record;
            in.Take(&record, sizeof(record));
            SinkInfoBase* sink = &sinks.GetInfo(i);
            // The rebuilt sink replaces the pointer, so the calls below go to the object of the
            // record's type.
            if (record.type != static_cast<u8>(sink->GetType())) sink = &RebuildSink(sink, record.type);
            BehaviorInfo::ErrorInfo error{};
            ZuntSinkOutStatus out{};
            sink->Update(error, out, record, mapper);
            // Asked only while the state holds no upsampler, so a sink that got one in an earlier
            // round keeps it.
            if (sink->GetType() == SinkInfoBase::Type::DeviceSink && sink->IsUsed() &&
                sink->ReadState<SinkInfoBase::DeviceState>().upsampler_info == nullptr) {
                sink->WriteState(SinkInfoBase::DeviceState{upsamplers.Allocate()});
            }
            if (!sink->ShouldSkip()) {
                sink->UpdateForCommandGeneration();
                if (sink->GetType() == SinkInfoBase::Type::CircularBufferSink) {
                    const auto ring = sink->ReadState<SinkInfoBase::CircularBufferState>();
                    const auto p = sink->ReadParameter<ZuntCircularBufferSinkParameter>();
                    // Size 0 is exempt because no position is below it; with size 0x100 the last
                    // valid position is 0xff.
                    Check(!sink->IsUsed() || p.size == 0 || ring.current_pos < p.size);
                    Check(p.input_count <= SinkInfoBase::MaxInputs);
                }
            }
        }
    }
    for (u32 i = 0; i < sink_count; ++i) sinks.GetInfo(i).CleanUp();
    for (s32 i = 0; i < splitter_count; ++i) splitters.GetInfo(i).UpdateInternalState();
    return 0;
}
