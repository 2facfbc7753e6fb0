/*
 * Measures how often a draw repeats the inputs of the draw before it, and how much translation
 * time such repeats take. NoteReuse has Take hash each group of inputs, compares the hashes and
 * the leading bytes of c0 with those kept in the translator's census, and charges each kind with
 * the time its phase gained since the draw began. It then stores the new values for the next draw.
 * ProbeRead works on its own: it counts pending write-backs per memory block and uses those counts
 * to tell whether a range read again was written in between.
 */
#include "nvn/commands/reuse_census.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "nvn/commands/buffer_cache.h"
#include "nvn/pipelines/cbuf_words.h"
#include "nvn/commands/draws.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/objects/render.h"
#include "nvn/commands/translator.h"

namespace rt::nvn {

namespace {

constexpr uint64_t kFnvStart = 0x14650fb0739d0383ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint32_t kMaxCbuf = 65536;
// Upper limit, in bytes, on how much of c0 is compared between draws.
constexpr uint32_t kC0Compared = 0x7000;
// Bytes 1600 to 1607 of c0, which CompareC0 leaves out when it looks for draws that differ only
// there.
constexpr uint32_t kDrawWordsStart = 1600;
constexpr uint32_t kDrawWordsEnd = 1608;

// The phase whose time each kind is charged with (kind 10 is not counted).
constexpr std::array<uint32_t, kReuseKinds> kChargedPhase = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 2, 2, 2, 2};

// A running hash that depends on the order of what is added, so both draws must add the same
// fields in the same order. Equal hashes are taken as equal inputs.
struct Fingerprint {
    uint64_t h = kFnvStart;

    void Bytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * kFnvPrime;
    }
    // Hashes the bytes of the value itself, so a handle or address counts by its number and not by
    // what it refers to.
    template <typename T>
    void Add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        Bytes(&value, sizeof value);
    }
    // c2 goes in whole words.
    void Words(const uint8_t* data, size_t size) {
        // One multiplication per 8 bytes instead of one per byte. A tail shorter than 8 bytes is
        // not hashed.
        for (size_t i = 0; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            h = (h ^ word) * kFnvPrime;
        }
    }
};

// Rounds the size up to a multiple of 16, so 20 becomes 32. A size that is zero or not listed
// counts as the full 64 KiB.
uint32_t UsedCbufSize(const Shader::Info& info, uint32_t index) {
    const uint32_t used = index < info.cbuf_used_sizes.size() ? info.cbuf_used_sizes[index] : 0;
    return used == 0 ? kMaxCbuf : std::min((used + 15) & ~15u, kMaxCbuf);
}

struct Prints {
    std::array<Fingerprint, kReuseKinds> kinds{};
    uint32_t c0_length = 0;
};

// Adds the stage's constant buffers to kind 2, and parts of them to the narrower kinds. Only c2 is
// hashed by content. c1 and the uniform buffers count by address and size, so new data at the same
// address does not show here, and c0 gives only a length that CompareC0 uses later.
void ConstantBuffers(const RenderState& state, const GraphicsPipeline::Stage& stage, Prints& p) {
    const Shader::Info& info = stage.info;
    for (uint32_t index = 0; index < 32; ++index) {
        if ((info.cbuf_mask >> index & 1) == 0) continue;
        const uint32_t size = UsedCbufSize(info, index);
        p.kinds[2].Add(index);
        p.kinds[2].Add(size);
        if (index == 0) {
            // c0 is shared by the stages, so the longest use among them decides how much is
            // compared.
            p.c0_length = std::max(p.c0_length, std::min(size, kC0Compared));
        } else if (index == 1) {
            const uint64_t address = stage.program.code + stage.program.constant_offset;
            const uint64_t size1 = stage.program.constant_size;
            for (const uint32_t k : {2u, uint32_t{kReuseUniforms}}) {
                p.kinds[k].Add(address);
                p.kinds[k].Add(size1);
            }
        } else if (index == 2) {
            const auto& c2 = state.c2[PipelineOrder(std::min(stage.stage, 5u))];
            p.kinds[2].Words(c2.data(), c2.size());
            p.kinds[kReuseC2].Add(stage.stage);
            p.kinds[kReuseC2].Words(c2.data(), c2.size());
        } else if (index - 3 < kUniformBufferSlots) {
            // Indices 0 to 2 are handled above, so the subtraction cannot wrap; index 3 is uniform
            // buffer 0.
            const BufferBinding& bound = state.bindings[std::min(stage.stage, kStageCount - 1)].uniform_buffers[index - 3];
            for (const uint32_t k : {2u, uint32_t{kReuseUniforms}}) {
                p.kinds[k].Add(bound.address);
                p.kinds[k].Add(bound.size);
            }
        }
    }
}

// Hashes the handle as read from the constant buffer, not the texture behind it. Take adds the
// pools that give the handle its meaning.
template <typename Descriptor>
void HandleWords(const RenderState& state, uint32_t stage, const Descriptor& d, Fingerprint& print) {
    print.Add(CbufWord(state, stage, d.cbuf_index, d.cbuf_offset));
    // Descriptor types without a second word drop this branch at compile time.
    if constexpr (requires { d.has_second_word; }) {
        if (d.has_second_word) print.Add(CbufWord(state, stage, d.second_cbuf_index, d.second_cbuf_offset));
    }
}

void Resources(const RenderState& state, const GraphicsPipeline::Stage& stage, Prints& p) {
    const Shader::Info& info = stage.info;
    const uint32_t s = stage.stage;
    for (const Shader::StorageDescriptor& d : info.storage_descriptors) {
        for (uint32_t element = 0; element < d.count; ++element) {
            // Elements lie 16 bytes apart and three words of each are hashed: from offset 0x100,
            // element 2 gives 0x120, 0x124 and 0x128.
            const uint32_t at = d.cbuf_offset + 16 * element;
            for (const uint32_t word : {at, at + 4, at + 8}) p.kinds[3].Add(CbufWord(state, s, d.cbuf_index, word));
            p.kinds[3].Add(d.is_written);
        }
    }
    for (const auto& d : info.texture_buffer_descriptors) HandleWords(state, s, d, p.kinds[4]);
    for (const auto& d : info.image_buffer_descriptors) HandleWords(state, s, d, p.kinds[4]);
    for (const auto& d : info.texture_descriptors) HandleWords(state, s, d, p.kinds[5]);
    for (const auto& d : info.image_descriptors) HandleWords(state, s, d, p.kinds[6]);
}

// Used for both the target kind and the fixed-function kind. FramebufferFor returns the same
// handle for the same live views, so unchanged targets hash alike.
void AddTargets(const TargetSet& targets, Fingerprint& print) {
    print.Add(targets.pass);
    print.Add(targets.framebuffer);
    print.Add(targets.width);
    print.Add(targets.height);
    print.Add(targets.count);
    print.Add(targets.formats);
    print.Add(targets.depth);
    print.Add(targets.scale);
}

Prints Take(const Translator& t, const DrawRecord& record, const GraphicsPipeline& pipeline, const TargetSet& targets) {
    const RenderState& state = t.state;
    Prints p;
    const uint64_t identity = reinterpret_cast<uintptr_t>(&pipeline);
    AddTargets(targets, p.kinds[0]);
    p.kinds[1].Add(identity);
    for (const GraphicsPipeline::Stage& stage : pipeline.stages) {
        // The pipeline's address goes into kinds 2 to 6, so a change of pipeline makes all of them
        // count as changed even if their data is equal.
        for (uint32_t k = 2; k <= 6; ++k) {
            p.kinds[k].Add(stage.stage);
            p.kinds[k].Add(identity);
        }
        ConstantBuffers(state, stage, p);
        Resources(state, stage, p);
    }
    p.kinds[5].Add(state.texture_pool);
    p.kinds[5].Add(state.sampler_pool);
    p.kinds[6].Add(state.texture_pool);
    const uint32_t last_storage =
        pipeline.stages.empty() ? 0 : static_cast<uint32_t>(pipeline.stages.back().info.storage_descriptors.size());
    p.kinds[6].Add(last_storage);
    p.kinds[8].Add(record.index_address);
    p.kinds[8].Add(record.count);
    p.kinds[8].Add(record.index_type);
    p.kinds[7].Add(pipeline.stream_mask);
    p.kinds[7].Add(state.vertex_buffers);
    p.kinds[7].Add(state.vertex_streams);
    p.kinds[7].Add(state.vertex_attribs);
    for (const int32_t value : {record.first, record.count, record.base_instance, record.instance_count}) {
        p.kinds[7].Add(value);
    }
    // Kind 8 must be complete by now, because its hash becomes part of kind 7: a draw with other
    // indices also counts as having other vertex input. Kind 9 takes in kind 1 in the same way.
    p.kinds[7].Add(p.kinds[8].h);
    p.kinds[9].Add(p.kinds[1].h);
    p.kinds[9].Add(state.viewports[0]);
    p.kinds[9].Add(state.depth_ranges[0]);
    p.kinds[9].Add(state.scissors[0]);
    p.kinds[9].Add(state.scissor_set[0]);
    p.kinds[9].Add(state.stencil_reference);
    p.kinds[9].Add(state.stencil_value_mask);
    p.kinds[9].Add(state.stencil_write_mask);
    p.kinds[9].Add(state.depth_bounds_enabled);
    p.kinds[9].Add(state.depth_bounds);
    AddTargets(targets, p.kinds[9]);
    // Copied after the loop over the stages, when kind 2 is complete. The two kinds part only in
    // NoteReuse, by which c0 result they require.
    p.kinds[kReuseCbufsButDrawWords] = p.kinds[2];
    p.kinds[kReuseC0].Bytes(state.graphics_c0.data(), p.c0_length);
    const uint64_t writes = t.write_backs != nullptr ? t.write_backs->size() : 0;
    // The hash changes when the number of write-backs does, so this kind is the same if none was
    // added since the previous draw.
    p.kinds[kReuseNoGpuWrite].Add(writes);
    return p;
}

struct C0Sameness {
    bool whole = false;
    bool but_draw_words = false;
};

// Compares c0's first `length` bytes with the previous draw's copy, which
// then becomes this draw's.
C0Sameness CompareC0(ReuseCensus& census, const uint8_t* c0, uint32_t length) {
    C0Sameness same;
    // The first draw, or one that uses another length of c0, matches in neither sense.
    if (census.has_previous && census.c0_copy.size() == length) {
        if (length == 0 || std::memcmp(c0, census.c0_copy.data(), length) == 0) {
            same = {true, true};
        } else {
            // Both bounds are cut to the length, so short buffers stay in range: length 1604
            // compares bytes 0 to 1599 and an empty tail, length 512 compares all 512 bytes.
            const uint32_t head = std::min(length, kDrawWordsStart);
            const uint32_t tail = std::min(length, kDrawWordsEnd);
            same.but_draw_words = std::memcmp(c0, census.c0_copy.data(), head) == 0 &&
                                  std::memcmp(c0 + tail, census.c0_copy.data() + tail, length - tail) == 0;
        }
    }
    census.c0_copy.assign(c0, c0 + length);
    return same;
}

ReuseCensus& CensusOf(Translator& t) {
    // Created on first use, so a translator that is not profiled carries no census.
    if (!t.census) t.census = std::make_shared<ReuseCensus>();
    return *t.census;
}

constexpr uint64_t kBlockShift = 16;
constexpr uint64_t kBigWrite = 16ull << 20;
constexpr uint64_t kWindow = 128 * 1024;

// Continues where the last call stopped, so each write-back is counted once. This needs the list
// to grow only at its end.
void CountWrites(const Translator& t, ReadProbe& probe) {
    if (t.write_backs == nullptr) return;
    for (; probe.scanned < t.write_backs->size(); ++probe.scanned) {
        const WriteBack& write = (*t.write_backs)[probe.scanned];
        // Large writes go into one counter that affects every signature, which spares walking
        // hundreds of blocks. Size 0 goes there too, since the last-block sum below needs at least
        // one byte.
        if (write.size == 0 || write.size >= kBigWrite) {
            ++probe.big;
            continue;
        }
        const uint64_t last = (write.address + write.size - 1) >> kBlockShift;
        for (uint64_t block = write.address >> kBlockShift; block <= last; ++block) ++probe.block_counts[block];
    }
}

void AddRead(HeavyReuse& counts, uint32_t kind, ReadStat stat, uint64_t size) {
    ++counts.reads[kind][stat][0];
    counts.reads[kind][stat][1] += size;
}

} // namespace

bool ProfileReadsOn() {
    // The environment is read once, at the first call; later changes have no effect.
    static const bool on = [] {
        const char* value = std::getenv("RT_PROFILE_READS");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    return on;
}

uint64_t BlocksSig(const ReadProbe& probe, uint64_t address, uint64_t size) {
    // The number of big writes seeds the signature, so one more of them makes every range look
    // changed. Callers must pass a size above 0, since the last block is found from address + size
    // - 1.
    uint64_t s = 1 + probe.big * 0x9e3779b97f4a7c15ull;
    const uint64_t last = (address + size - 1) >> kBlockShift;
    for (uint64_t block = address >> kBlockShift; block <= last; ++block) {
        const auto found = probe.block_counts.find(block);
        s = s * kFnvPrime + (found == probe.block_counts.end() ? 0 : found->second);
    }
    return s;
}

void ProbeRead(Translator& t, uint32_t kind, uint64_t address, uint64_t size) {
    HeavyReuse* counts = t_heavy_reuse;
    if (counts == nullptr || size == 0 || kind >= kReadKinds || !ProfileReadsOn()) return;
    if (address > UINT64_MAX - size) return; // a range the pool checks have refused already
    ReadProbe& probe = CensusOf(t).probe;
    // New writes must be counted before the signature is taken, or a write since the last read
    // would be missed.
    CountWrites(t, probe);
    AddRead(*counts, kind, kReadsAll, size);
    const uint64_t signature = BlocksSig(probe, address, size);
    // Ranges match only if both address and size are equal. A first read has nothing to compare
    // with and counts only under kReadsAll.
    const auto [entry, first] = probe.reads.try_emplace({address, size}, signature);
    if (!first) {
        AddRead(*counts, kind, entry->second == signature ? kReadsUnchanged : kReadsChanged, size);
        entry->second = signature;
        return;
    }
    if (kind != 0 || size > (uint64_t{1} << kBlockShift)) return;
    // The window starts at the 64 KiB block of the address and is 128 KiB long, so a read of up to
    // 64 KiB fits at any offset: 0x1FFF0 with size 0x10000 ends at 0x2FFF0, inside 0x10000 to
    // 0x30000. An unchanged window means a new range lay in memory already seen.
    const uint64_t window = address & ~((uint64_t{1} << kBlockShift) - 1);
    const uint64_t window_signature = BlocksSig(probe, window, kWindow);
    const auto [seen, new_window] = probe.windows.try_emplace(window, window_signature);
    if (!new_window && seen->second == window_signature) AddRead(*counts, kind, kReadsWindowUnchanged, size);
    seen->second = window_signature;
}

std::array<uint64_t, kProfilePhases> ReusePhaseTotals() {
    std::array<uint64_t, kProfilePhases> totals{};
    if (t_heavy_phases == nullptr) return totals;
    for (uint32_t p = 0; p < kProfilePhases; ++p) totals[p] = (*t_heavy_phases)[p][0];
    return totals;
}

void NoteReuse(Translator& t, const DrawRecord& record, const GraphicsPipeline& pipeline, const TargetSet& targets,
               const std::array<uint64_t, kProfilePhases>& phase_start) {
    HeavyReuse* counts = t_heavy_reuse;
    if (counts == nullptr || t_heavy_phases == nullptr) return;
    ReuseCensus& census = CensusOf(t);
    const Prints prints = Take(t, record, pipeline, targets);
    const C0Sameness c0 = CompareC0(census, t.state.graphics_c0.data(), prints.c0_length);
    const std::array<uint64_t, kProfilePhases> now = ReusePhaseTotals();
    for (uint32_t k = 0; k < kReuseKinds; ++k) {
        if (k == kPhaseBookkeeping) continue;
        const uint64_t print = prints.kinds[k].h;
        bool same = census.has_previous && print == census.previous[k];
        // The hash of these kinds leaves out the content of c0, so the byte comparison has to
        // agree as well. For kReuseC0 that comparison alone decides.
        if (k == 2) same = same && c0.whole;
        if (k == kReuseCbufsButDrawWords) same = same && c0.but_draw_words;
        if (k == kReuseC0) same = census.has_previous && c0.whole;
        const uint32_t phase = kChargedPhase[k];
        // The phase totals keep running, so the draw's share is the difference from its start.
        // Kinds 11 to 15 are all charged with phase 2, so their times overlap and must not be
        // added up.
        const uint64_t ns = now[phase] - phase_start[phase];
        ++counts->all_count[k];
        counts->all_ns[k] += ns;
        if (same) {
            ++counts->same_count[k];
            counts->same_ns[k] += ns;
        }
        census.previous[k] = print;
    }
    census.has_previous = true;
}

} // namespace rt::nvn
