/*
 * Turns a translated shader stage into a flat byte string and back, and compares a stored stage
 * with a fresh translation. One field list, InfoFields, is run by three encoders: Out appends
 * bytes, MarkedOut also notes where each field ends, and In reads the bytes back, so the written
 * and the read layout cannot drift apart. Decoding checks the checksum first, then parses with
 * bounds checks, and last tests the values for use by the rest of the layer. Any failure gives an
 * empty result instead of a partial stage. The comparison counters are atomics shared by all
 * callers.
 */
#include "nvn/pipelines/stored_stage.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "rt.h"

namespace rt::nvn {

namespace stored_stage {

// Appends each field's bytes.
struct Out {
    // Refers to the caller's vector, which has to outlive the encoder.
    std::vector<uint8_t>& bytes;

    void Put(const void* data, size_t size) {
        const auto* at = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), at, at + size);
    }
    template <typename T>
    void Raw(const T& value) {
        // Values are copied byte for byte, so a type with pointers or its own copy logic must not
        // get here. The bytes are in the host's order, and In::Raw reads them the same way.
        static_assert(std::is_trivially_copyable_v<T>);
        Put(&value, sizeof value);
    }
    // Written as exactly 0 or 1, the two values In::Bool accepts.
    void Bool(const bool& value) { bytes.push_back(value ? 1 : 0); }
    void Pad(size_t count) { bytes.insert(bytes.end(), count, 0); }
    template <size_t N>
    void Bits(const std::bitset<N>& bits) {
        // Packs eight bits to a byte, lowest bit first: with bits 0 and 9 set, the first two bytes
        // are 0x01 and 0x02. N has to be a multiple of 8 for every bit to be covered.
        for (size_t byte = 0; byte < N / 8; ++byte) {
            uint8_t value = 0;
            for (size_t bit = 0; bit < 8; ++bit) value |= static_cast<uint8_t>(bits[byte * 8 + bit] << bit);
            bytes.push_back(value);
        }
    }
    template <typename Map>
    void Pairs(const Map& map) {
        // The count goes first so that the reader knows how many pairs follow. Pairs are written
        // in the map's iteration order.
        Raw(static_cast<uint32_t>(map.size()));
        for (const auto& [key, value] : map) Raw(key), Raw(value);
    }
    // The two unnamed sizes are limits that only In::Items needs; they are accepted here so that
    // InfoFields can make one call for all encoders.
    template <typename List, typename Each>
    void Items(const List& list, size_t, size_t, Each each) {
        Raw(static_cast<uint32_t>(list.size()));
        for (const auto& item : list) each(item);
    }
    void End() {}
};

// Out, recording where each field ends.
struct MarkedOut : Out {
    std::vector<uint64_t> ends;
    // Hides Out::End rather than overriding it. It is reached because InfoFields is a template on
    // the encoder's own type; through an Out reference the empty End would run instead.
    void End() { ends.push_back(bytes.size()); }
};

// Reads fields back while enough bytes remain; a short read clears `ok`
// and leaves the field (and every later one) at its initial value.
struct In {
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;

    size_t Left() const { return static_cast<size_t>(end - at); }
    bool Take(void* data, size_t size) {
        // Once `ok` is false it stays false, so callers can read a run of fields and test it once
        // at the end. A read that does not fit moves nothing: with 3 bytes left, a 4-byte read
        // fails and `at` stays put.
        if (!ok || Left() < size) return ok = false;
        if (size != 0) std::memcpy(data, at, size);
        at += size;
        return true;
    }
    template <typename T>
    void Raw(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        Take(&value, sizeof value);
    }
    // A flag byte: 0 or 1; anything else is damage.
    void Bool(bool& value) {
        uint8_t byte = 0;
        if (!Take(&byte, 1)) return;
        if (byte > 1) ok = false;
        value = byte == 1;
    }
    void Pad(size_t count) {
        // Skips the bytes without looking at their values, but still needs them to be there.
        if (!ok || Left() < count) {
            ok = false;
            return;
        }
        at += count;
    }
    template <size_t N>
    void Bits(std::bitset<N>& bits) {
        // Read into a local array first, so a short read leaves the bitset untouched. Bit order
        // mirrors Out::Bits.
        uint8_t bytes[N / 8];
        if (!Take(bytes, sizeof bytes)) return;
        for (size_t bit = 0; bit < N; ++bit) bits[bit] = (bytes[bit / 8] >> (bit % 8)) & 1;
    }
    // A count of `each`-byte items that fits in the bytes left and in `max`.
    bool Count(uint32_t& count, size_t max, size_t each) {
        Raw(count);
        // Rejects a damaged count before anything is allocated for it: 100 items of 40 bytes need
        // 4000 bytes, so with 500 left the read fails here. The product is taken in 64 bits so
        // that a large 32-bit count does not wrap to a small one.
        if (ok && (count > max || static_cast<uint64_t>(count) * each > Left())) ok = false;
        return ok;
    }
    template <typename Map>
    void Pairs(Map& map) {
        map.clear();
        uint32_t count = 0;
        // 16 is the number of bytes each pair must have left in the input; the map has no other
        // limit.
        if (!Count(count, SIZE_MAX, 16)) return;
        for (uint32_t i = 0; i < count && ok; ++i) {
            typename Map::key_type key{};
            typename Map::mapped_type value{};
            Raw(key), Raw(value);
            // A pair cut short is not inserted. For a repeated key, emplace keeps the first value.
            if (ok) map.emplace(key, value);
        }
    }
    template <typename List, typename Each>
    void Items(List& list, size_t max, size_t each_size, Each each) {
        list.clear();
        uint32_t count = 0;
        if (!Count(count, max, each_size)) return;
        // Each item is created in the list and then filled through the reference, so after a
        // failed read the list may hold a partly read last item; callers must test `ok` before
        // using it.
        for (uint32_t i = 0; i < count && ok; ++i) each(list.emplace_back());
    }
    void End() {}
};

// The one field list the three encoders share; `info` is const for the
// writers and not for the reader. Each End() closes one numbered field.
template <typename Encoder, typename InfoT>
void InfoFields(Encoder& e, InfoT& info) {
    // The order and width of the calls in this function are the stored format. Adding, removing or
    // moving one needs a new kStoreVersion, or older entries would be read with the wrong layout.
    // The field numbers in the trailing comments are the ones InfoDifference prints, so they have
    // to move along with the calls.
    for (auto* flag : {&info.uses_workgroup_id, &info.uses_local_invocation_id, &info.uses_invocation_id,
                       &info.uses_invocation_info, &info.uses_sample_id, &info.uses_is_helper_invocation,
                       &info.uses_lane_id, &info.uses_shuffles}) {
        e.Bool(*flag), e.End(); // 0-7
    }
    for (auto& flag : info.used_generic_patches) e.Bool(flag);
    e.End(); // 8
    e.Raw(info.interpolation), e.End(); // 9
    e.Bits(info.attribute_loads.mask), e.End();
    e.Bits(info.attribute_stores.mask), e.End();
    e.Bits(info.attribute_passthrough.mask), e.End(); // 12
    e.Pairs(info.legacy_output_map), e.End();
    e.Bool(info.reads_indexed_attributes), e.End(); // 14
    for (auto& flag : info.writes_frag_color) e.Bool(flag);
    e.End(); // 15
    for (auto* flag :
         {&info.writes_sample_mask, &info.writes_frag_depth, &info.writes_tess_level_outer,
          &info.writes_tess_level_inner, &info.writes_indexed_attributes, &info.writes_global_memory,
          &info.uses_local_memory, &info.uses_fp16, &info.uses_fp64, &info.uses_fp16_denorm_flush,
          &info.uses_fp16_denorm_preserve, &info.uses_fp32_denorm_flush, &info.uses_fp32_denorm_preserve,
          &info.uses_int8, &info.uses_int16, &info.uses_int64, &info.uses_storage_image_1d,
          &info.uses_sampled_image_1d, &info.uses_sparse_residency, &info.uses_demote_to_helper,
          &info.uses_subgroup_vote, &info.uses_subgroup_mask, &info.uses_fswizzle_add, &info.uses_derivatives,
          &info.uses_typeless_image_reads, &info.uses_typeless_image_writes, &info.uses_image_buffers,
          &info.uses_shared_increment, &info.uses_shared_decrement, &info.uses_global_increment,
          &info.uses_global_decrement, &info.uses_atomic_f32_add, &info.uses_atomic_f16x2_add,
          &info.uses_atomic_f16x2_min, &info.uses_atomic_f16x2_max, &info.uses_atomic_f32x2_add,
          &info.uses_atomic_f32x2_min, &info.uses_atomic_f32x2_max, &info.uses_atomic_s32_min,
          &info.uses_atomic_s32_max, &info.uses_int64_atomics, &info.uses_global_memory, &info.uses_image_atomics,
          &info.uses_depth_image_lod, &info.uses_rescaling_input, &info.uses_cbuf_indexing,
          &info.uses_render_area}) {
        e.Bool(*flag), e.End(); // 16-62
    }
    e.Raw(info.cbuf_access_types), e.End();
    e.Raw(info.storage_access_types), e.End();
    e.Raw(info.indirect_cbuf_access_types), e.End();
    e.Raw(info.cbuf_mask), e.End(); // 66
    e.Raw(info.cbuf_used_sizes), e.End();
    e.Raw(info.nvn_storage_base), e.End(); // 68
    e.Bits(info.nvn_storage_used), e.End();
    e.Bool(info.needs_layer_emulation), e.End(); // 70
    e.Raw(info.emulated_layer_attribute), e.End();
    e.Raw(info.clip_distance_count), e.End(); // 72
    // The size given to Items is what the lambda encodes per item, here 4 bytes each for index and
    // count. In checks the count against it, so both must change together.
    e.Items(info.cbuf_descriptors, Shader::Info::MAX_CBUFS, 8, [&](auto& d) { e.Raw(d.index), e.Raw(d.count); });
    e.End();
    e.Items(info.storage_descriptors, Shader::Info::MAX_SSBOS, 16, [&](auto& d) {
        // Three 4-byte words and one flag byte make 13 bytes; the padding brings the item to the
        // stated 16.
        e.Raw(d.cbuf_index), e.Raw(d.cbuf_offset), e.Raw(d.count), e.Bool(d.is_written), e.Pad(3);
    });
    e.End(); // 74
    // 4 bytes of flag and padding plus eight 4-byte words give 36. SIZE_MAX means that only the
    // bytes left limit the count.
    e.Items(info.texture_buffer_descriptors, SIZE_MAX, 36, [&](auto& d) {
        e.Bool(d.has_second_word), e.Pad(3);
        e.Raw(d.cbuf_index), e.Raw(d.cbuf_offset), e.Raw(d.cbuf_shift), e.Raw(d.second_cbuf_index);
        e.Raw(d.second_cbuf_offset), e.Raw(d.second_cbuf_shift), e.Raw(d.count), e.Raw(d.size_shift);
    });
    e.End();
    e.Items(info.image_buffer_descriptors, SIZE_MAX, 24, [&](auto& d) {
        e.Raw(d.format), e.Bool(d.is_written), e.Bool(d.is_read), e.Bool(d.is_integer), e.Pad(1);
        e.Raw(d.cbuf_index), e.Raw(d.cbuf_offset), e.Raw(d.count), e.Raw(d.size_shift);
    });
    e.End(); // 76
    e.Items(info.texture_descriptors, SIZE_MAX, 40, [&](auto& d) {
        // 4 bytes of type, four flag bytes and eight 4-byte words give 40.
        e.Raw(d.type), e.Bool(d.is_depth), e.Bool(d.is_multisample), e.Bool(d.is_integer), e.Bool(d.has_second_word);
        e.Raw(d.cbuf_index), e.Raw(d.cbuf_offset), e.Raw(d.cbuf_shift), e.Raw(d.second_cbuf_index);
        e.Raw(d.second_cbuf_offset), e.Raw(d.second_cbuf_shift), e.Raw(d.count), e.Raw(d.size_shift);
    });
    e.End();
    e.Items(info.image_descriptors, SIZE_MAX, 28, [&](auto& d) {
        e.Raw(d.type), e.Raw(d.format), e.Bool(d.is_written), e.Bool(d.is_read), e.Bool(d.is_integer), e.Pad(1);
        e.Raw(d.cbuf_index), e.Raw(d.cbuf_offset), e.Raw(d.count), e.Raw(d.size_shift);
    });
    e.End(); // 78
}

// Whether the layer can replay a stored read: CbufWord serves buffers 0
// and 2 to 20 of stages 0 to 5, TypeHolds handle sources 0 to 2.
bool ReplayableBuffer(uint32_t index) { return index != 1 && index <= 20; }

// DecodeStoredStage drops the whole entry when one read fails this test, since a stage whose reads
// cannot be repeated cannot be matched against the current state.
bool Replayable(const GraphicsPipeline::CbufRead& read) {
    return read.stage <= 5 && ReplayableBuffer(read.index);
}

bool Replayable(const GraphicsPipeline::TypeRead& read) {
    // The kind decides which buffer indices matter: kind 0 tests neither, kind 1 tests index1, and
    // kind 2 tests index1 and index2. An index that the kind does not use may hold any value.
    if (read.stage > 5 || read.kind > 2) return false;
    if (read.kind >= 1 && !ReplayableBuffer(read.index1)) return false;
    return read.kind != 2 || ReplayableBuffer(read.index2);
}

// Enumerations the back end indexes tables with stay in their range.
bool InfoInRange(const Shader::Info& info) {
    // The limits are the last enumerator of each type, so an enumerator added after one of them
    // must be named here or stages using it are rejected. Comparing as unsigned also catches
    // values that would be negative.
    constexpr uint32_t kLastType = static_cast<uint32_t>(Shader::TextureType::Tex2DRect);
    constexpr uint32_t kLastFormat = static_cast<uint32_t>(Shader::ImageFormat::R32G32B32A32_UINT);
    constexpr uint32_t kLastMode = static_cast<uint32_t>(Shader::InterpolationMode::NoPerspective);
    for (const auto mode : info.interpolation) {
        if (static_cast<uint32_t>(mode) > kLastMode) return false;
    }
    for (const auto& d : info.texture_descriptors) {
        if (static_cast<uint32_t>(d.type) > kLastType) return false;
    }
    for (const auto& d : info.image_descriptors) {
        if (static_cast<uint32_t>(d.type) > kLastType || static_cast<uint32_t>(d.format) > kLastFormat) return false;
    }
    for (const auto& d : info.image_buffer_descriptors) {
        if (static_cast<uint32_t>(d.format) > kLastFormat) return false;
    }
    return true;
}

// The first word of a SPIR-V module. Comparing it as a host word also rejects code stored in the
// other byte order.
constexpr uint32_t kSpirvMagic = 0x07230203;

template <typename Encoder, typename Read>
void CbufReadFields(Encoder& e, Read& r) {
    // Four 4-byte values, which is the 16 passed to Items for these reads.
    e.Raw(r.stage), e.Raw(r.index), e.Raw(r.offset), e.Raw(r.value);
}

template <typename Encoder, typename Read>
void TypeReadFields(Encoder& e, Read& r) {
    e.Raw(r.stage), e.Raw(r.handle), e.Raw(r.type), e.Raw(r.kind);
    e.Raw(r.index1), e.Raw(r.offset1), e.Raw(r.index2), e.Raw(r.offset2);
    // One byte and its padding complete the 36 bytes per read: eight 4-byte values, then 1 + 3.
    e.Raw(r.present), e.Pad(3);
}

// Totals for the whole run, updated by CheckStored without a lock.
std::atomic<uint64_t> g_check_compared{0};
std::atomic<uint64_t> g_check_differ{0};

} // namespace stored_stage

using namespace stored_stage;

std::vector<uint8_t> InfoBytes(const Shader::Info& info) {
    std::vector<uint8_t> bytes;
    Out out{bytes};
    InfoFields(out, info);
    return bytes;
}

std::optional<Shader::Info> InfoFromBytes(const std::vector<uint8_t>& bytes) {
    Shader::Info info{};
    In in{bytes.data(), bytes.data() + bytes.size()};
    InfoFields(in, info);
    // Leftover bytes are refused as well as missing ones, since either means that the layout does
    // not match.
    if (!in.ok || in.Left() != 0) return std::nullopt;
    return info;
}

// Encodes both sides with MarkedOut and walks the fields in step, each as the byte range between
// two recorded ends. Variable-length fields are why each side keeps its own offsets.
std::string InfoDifference(const Shader::Info& a, const Shader::Info& b) {
    std::vector<uint8_t> bytes_a, bytes_b;
    MarkedOut out_a{{bytes_a}, {}}, out_b{{bytes_b}, {}};
    InfoFields(out_a, a);
    InfoFields(out_b, b);
    for (size_t k = 0; k < out_a.ends.size() && k < out_b.ends.size(); ++k) {
        const uint64_t start_a = k == 0 ? 0 : out_a.ends[k - 1];
        const uint64_t start_b = k == 0 ? 0 : out_b.ends[k - 1];
        const size_t length_a = static_cast<size_t>(out_a.ends[k] - start_a);
        const size_t length_b = static_cast<size_t>(out_b.ends[k] - start_b);
        const size_t common = std::min(length_a, length_b);
        size_t first = 0;
        while (first < common && bytes_a[start_a + first] == bytes_b[start_b + first]) ++first;
        // Equal length and no differing byte means the field matches. When one side is a prefix of
        // the other, `first` equals the shorter length and the field is still reported.
        if (length_a == length_b && first == common) continue;
        char text[128];
        std::snprintf(text, sizeof text, "field %zu of InfoFields (byte %zu of it; %zu vs %zu bytes)", k,
                      first, length_a, length_b);
        return text;
    }
    return "none";
}

namespace stored_stage {

uint64_t Checksum(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // Each step is reversible, a XOR followed by a multiplication by an odd number modulo 2^64, so
    // two inputs of equal length that differ in one byte never share a result. The empty input
    // gives the starting value.
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

} // namespace stored_stage

// Writes version, word count, SPIR-V words, Info, constant-buffer reads, type reads and checksum,
// in the order DecodeStoredStage reads them.
std::vector<uint8_t> EncodeStoredStage(const StoredStage& stage) {
    std::vector<uint8_t> bytes;
    Out out{bytes};
    out.Raw(kStoreVersion);
    out.Raw(static_cast<uint32_t>(stage.code.size()));
    out.Put(stage.code.data(), stage.code.size() * 4);
    InfoFields(out, stage.info);
    out.Items(stage.cbuf_reads, 0, 16, [&](const auto& read) { CbufReadFields(out, read); });
    out.Items(stage.type_reads, 0, 36, [&](const auto& read) { TypeReadFields(out, read); });
    // The argument is computed before Raw appends it, so the checksum covers everything but
    // itself.
    out.Raw(stored_stage::Checksum(bytes.data(), bytes.size()));
    return bytes;
}

std::optional<StoredStage> DecodeStoredStage(const uint8_t* bytes, size_t size) {
    // Must precede the subtraction, which would otherwise wrap for a value shorter than its
    // checksum.
    if (size < kStoredChecksumBytes) return std::nullopt;
    size -= kStoredChecksumBytes;
    uint64_t checksum = 0;
    std::memcpy(&checksum, bytes + size, sizeof checksum);
    if (checksum != stored_stage::Checksum(bytes, size)) return std::nullopt;
    In in{bytes, bytes + size};
    uint32_t version = 0;
    // Read here but judged only after the parse. Another version's bytes may decode to nonsense in
    // between, which the bounds checks of In contain and the test below discards.
    in.Raw(version);
    StoredStage stage;
    uint32_t words = 0;
    // Count has confirmed that 4 bytes per word are present, so the resize cannot exceed what the
    // input holds.
    if (in.Count(words, SIZE_MAX, 4)) {
        stage.code.resize(words);
        in.Take(stage.code.data(), static_cast<size_t>(words) * 4);
    }
    InfoFields(in, stage.info);
    in.Items(stage.cbuf_reads, SIZE_MAX, 16, [&](auto& read) { CbufReadFields(in, read); });
    in.Items(stage.type_reads, SIZE_MAX, 36, [&](auto& read) { TypeReadFields(in, read); });
    // The emptiness test has to come before code[0] is read on the next line.
    if (!in.ok || version != kStoreVersion || in.Left() != 0 || stage.code.empty()) return std::nullopt;
    if (stage.code[0] != kSpirvMagic || !InfoInRange(stage.info)) return std::nullopt;
    for (const auto& read : stage.cbuf_reads) {
        if (!Replayable(read)) return std::nullopt;
    }
    for (const auto& read : stage.type_reads) {
        if (!Replayable(read)) return std::nullopt;
    }
    return stage;
}

void CheckStored(const char* kind, uint64_t hash, const StoredStage& stored, const std::vector<uint32_t>& words,
                 const Shader::Info& info) {
    const bool same_code = stored.code == words;
    // Compared through the encoding, so every field listed in InfoFields counts and padding
    // between the struct's members does not.
    const bool same_info = InfoBytes(stored.info) == InfoBytes(info);
    if (!same_code || !same_info) {
        // fetch_add returns the value before the addition, so 0 to 39 pass the test below and
        // later differences are only counted.
        const uint64_t before = g_check_differ.fetch_add(1);
        if (before < 40) {
            Log("nvn: SHADER STORE CHECK: the stored %s stage %016llx differs from a fresh translation: %s%s "
                "(stored %zu words, fresh %zu)%s%s",
                kind, static_cast<unsigned long long>(hash), same_code ? "" : "SPIR-V ", same_info ? "" : "Info",
                stored.code.size(), words.size(), same_info ? "" : "; Info: ",
                same_info ? "" : InfoDifference(stored.info, info).c_str());
        }
    }
    const uint64_t compared = g_check_compared.fetch_add(1) + 1;
    // Reports after stage 1, 10, 100, 200 and so on, which keeps the log short during long runs.
    if (compared == 1 || compared == 10 || compared % 100 == 0) {
        Log("nvn: shader store check: %llu stored stages compared with a fresh translation, %llu differ",
            static_cast<unsigned long long>(compared), static_cast<unsigned long long>(g_check_differ.load()));
    }
}

} // namespace rt::nvn
