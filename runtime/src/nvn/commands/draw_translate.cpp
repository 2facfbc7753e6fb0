// The translation of the draw and dispatch records of a submission:
// indirect parameters read as the GPU will see them, direct draws when
// they are known at translation and GPU-side copies when not, and the
// accounting of draws skipped, dropped while their pipeline is built, and
// of the distinct kinds of draw met.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nvn/objects/cmdbuf.h"
#include "nvn/commands/draw_log.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/draw_record.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draws.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/commands/translator.h"
#include "rt.h"

namespace rt::nvn {

// Counters of the draw translation (never reset).
std::atomic<uint64_t> g_drawn{0};
std::atomic<uint64_t> g_skipped{0};
// Draws dropped because their pipeline was not ready. They are in neither g_drawn nor g_skipped,
// so the totals that time the periodic log lines leave them out.
std::atomic<uint64_t> g_waiting{0};
std::atomic<uint64_t> g_dispatched{0};
std::atomic<uint64_t> g_dispatch_skipped{0};

namespace {

using ull = unsigned long long;

// Limits in bytes, 64 KiB and 16 MiB, for the doubled index span in IndicesToCopy; the end of the
// pool may still cut the span below the lower one.
constexpr uint64_t kIndexSpanMin = 65536;
constexpr uint64_t kIndexSpanMax = 16777216;
constexpr size_t kCensusKeys = 200;

// The fields follow the five words of the indexed form. The plain form has four, with the first
// instance last, so ReadIndirectDraw sets vertex_offset to 0 and takes first_instance from the
// fourth word.
struct IndirectDraw {
    uint32_t count;
    uint32_t instance_count;
    uint32_t first;       // first vertex, or first index when indexed
    int32_t vertex_offset; // indexed only
    uint32_t first_instance;
};

// Tests only whether the variable is set, so even RT_NVN_SKIP_DRAWS=0 turns skipping on. The
// answer is kept for the life of the process.
bool SkipOn() {
    static const bool on = std::getenv("RT_NVN_SKIP_DRAWS") != nullptr;
    return on;
}

// When on, DispatchRecord sends the group counts of a direct dispatch through the indirect path,
// as if they came from a buffer.
bool IndirectDispatchTest() {
    static const bool on = std::getenv("RT_NVN_INDIRECT_DISPATCH_TEST") != nullptr;
    return on;
}

// True at each thousand up to 10000, then at each multiple of step_after: with 100000, a total of
// 20000 is not logged and 200000 is. Zero gives false.
bool LogPeriodic(uint64_t total, uint64_t step_after) {
    return total != 0 && ((total <= 10000 && total % 1000 == 0) || (total > 10000 && total % step_after == 0));
}

// mu_0 guards reasons_0 and seen, which belong to draws; mu guards reasons, which belongs to
// dispatches. Neither is held while commands are recorded.
std::mutex mu_0;
std::map<std::string, uint64_t> reasons_0;
std::set<std::vector<uint64_t>> seen;
std::mutex mu;
std::set<std::string> reasons;

IndirectDraw ReadIndirectDraw(const uint8_t* bytes, bool indexed) {
    uint32_t words[5] = {};
    std::memcpy(words, bytes, indexed ? 20 : 16);
    if (indexed) return {words[0], words[1], words[2], static_cast<int32_t>(words[3]), words[4]};
    return {words[0], words[1], words[2], 0, words[3]};
}

// The indices copied for an indexed draw whose parameters the GPU writes:
// twice the span visible now, clamped, cut at the end of its pool.
uint64_t IndicesToCopy(const DrawIndirectRecord& record, const IndirectDraw& now) {
    const uint32_t shift = record.index_type - 1;
    // Added in 64 bits, as count plus first may exceed 32. With 16-bit indices, count 30000 and
    // first 6000 make 72000 bytes, doubled to 144000, so 72000 indices are copied. A count of 0
    // still asks for 65536 bytes, or 32768 indices, since the GPU may yet write a larger one.
    uint64_t span = (uint64_t{now.count} + now.first) << shift;
    span = std::clamp<uint64_t>(span * 2, kIndexSpanMin, kIndexSpanMax);
    const PoolSpan pool = FindPool(record.index_address);
    if (pool.size != 0) span = std::min(span, pool.start + pool.size - record.index_address);
    return std::max<uint64_t>(span >> shift, 1);
}

// Op 27: drawn directly when the parameters are known now; else from a
// GPU-side copy of them. Returns whether the draw is made from GPU values.
bool DrawIndirect(Translator& t, const DrawIndirectRecord& record) {
    const bool indexed = record.index_type != 0;
    if (indexed && (record.index_type < 1 || record.index_type > 3)) throw NotYet("index type");
    const uint64_t size = indexed ? 20 : 16;
    uint8_t bytes[20] = {};
    std::vector<GpuPart> parts;
    ReadAsGpuSees(t, record.indirect_address, size, bytes, &parts);
    const IndirectDraw now = ReadIndirectDraw(bytes, indexed);
    DrawRecord draw{};
    draw.mode = record.mode;
    draw.index_type = record.index_type;
    // No parts means the parameters do not depend on GPU writes, so the bytes just read are final
    // and a direct draw will do.
    if (parts.empty()) {
        draw.first = indexed ? now.vertex_offset : static_cast<int32_t>(now.first);
        draw.count = static_cast<int32_t>(now.count);
        // The first index is folded into the address, because first holds the vertex offset here:
        // first index 6 with 32-bit indices moves the address by 24 bytes.
        draw.index_address = indexed ? record.index_address + (uint64_t{now.first} << (record.index_type - 1)) : 0;
        draw.base_instance = static_cast<int32_t>(now.first_instance);
        draw.instance_count = static_cast<int32_t>(now.instance_count);
        if (draw.count > 0 && draw.instance_count > 0) Draw(t, draw, nullptr);
        return false;
    }
    const UploadRing::Slice slice = Snapshot(t, record.indirect_address, size, 4, 0, 0);
    const uint64_t copied = indexed ? IndicesToCopy(record, now) : 1;
    if (indexed && t.indirect_checks != nullptr) t.indirect_checks->push_back({record.indirect_address, copied});
    static std::atomic<uint64_t> drawn{0};
    const uint64_t n = ++drawn;
    if (n < 5 || n % 10000 == 0) {
        Log("nvn draw: %llu indirect draws from GPU-written parameters (this one at 0x%llx, %s, %llu indices copied)",
            static_cast<ull>(n), static_cast<ull>(record.indirect_address), indexed ? "indexed" : "arrays",
            static_cast<ull>(copied));
    }
    draw.first = indexed ? now.vertex_offset : static_cast<int32_t>(now.first);
    // For an indexed draw, count only sizes the index copy; the number drawn comes from the slice.
    // index_address is not moved by the first index, because the GPU applies its own to the copied
    // buffer. The first and base_instance seen now are replaced in c0 from the slice.
    draw.count = static_cast<int32_t>(std::min<uint64_t>(copied, INT32_MAX));
    draw.index_address = record.index_address;
    draw.base_instance = static_cast<int32_t>(now.first_instance);
    draw.instance_count = 1;
    Draw(t, draw, &slice);
    return true;
}

std::string TargetsText(const RenderState& state, std::vector<uint64_t>& key) {
    std::string text;
    char item[48];
    for (uint32_t i = 0; i < 8; ++i) {
        const RenderTarget& target = state.colour_targets[i];
        const uint32_t format = i < state.colour_target_count && target.Bound() ? StateOf(target).builder.format : 0;
        // One entry for each of the eight slots, 0 for an unbound one, with depth after them, so a
        // format keeps its place in the key whatever else is bound.
        key.push_back(format);
        if (format != 0) {
            std::snprintf(item, sizeof item, " 0x%x", format);
            text += item;
        }
    }
    const uint32_t depth =
        state.depth_target_bound && state.depth_target.Bound() ? StateOf(state.depth_target).builder.format : 0;
    key.push_back(depth);
    if (depth != 0) {
        std::snprintf(item, sizeof item, " z:0x%x", depth);
        text += item;
    }
    return text;
}

// Logs a draw kind the first time it is met (the first 200 kinds). Under mu_0.
void Census(const RenderState& state, const DrawRecord& record, bool skipped) {
    std::vector<uint64_t> key;
    std::string stages;
    char item[48];
    for (uint32_t slot = 0; slot < kStageCount; ++slot) {
        const StageSlot& stage = state.graphics_stages[slot];
        key.push_back(stage.present ? stage.stage.code : 0);
        if (stage.present) {
            std::snprintf(item, sizeof item, " %u@0x%llx", slot, static_cast<ull>(stage.stage.code));
            stages += item;
        }
    }
    key.push_back(record.mode);
    key.push_back(record.index_type);
    const std::string targets = TargetsText(state, key);
    // A new kind goes into seen even past the limit, but only the first 200 are logged. The vertex
    // count is not part of the key, so the line shows that of the first draw met.
    if (!seen.insert(key).second || seen.size() > kCensusKeys) return;
    Log("nvn draw: #%zu stages%s; mode %u, %s %d, %u attribs, %u streams; targets%s: %s", seen.size(), stages.c_str(),
        record.mode, record.index_type != 0 ? "indexed" : "arrays", record.count, state.vertex_attrib_count,
        state.vertex_stream_count, targets.c_str(), skipped ? "skipped" : "drawn");
}

void Bookkeeping(const RenderState& state, const DrawRecord& record, std::string reason, bool indirect) {
    const std::lock_guard lock(mu_0);
    if (!reason.empty()) {
        // The suffix gives indirect draws a count of their own for the same reason, and so a first
        // log line of their own.
        if (indirect) reason += " [indirect]";
        if (reasons_0[reason]++ == 0) Log("nvn draw: skipping draws with %s", reason.c_str());
    }
    const uint64_t total = g_skipped + g_drawn;
    if (total % 100000 == 0 && !reasons_0.empty()) {
        std::string list;
        for (const auto& [text, count] : reasons_0) list += "; " + std::to_string(count) + " " + text;
        Log("nvn draw: skips by reason%s", list.c_str());
    }
    Census(state, record, !reason.empty());
    if (LogPeriodic(total, 1000000)) {
        Log("nvn draw: %llu drawn, %llu skipped, %llu waited for their pipeline", static_cast<ull>(g_drawn.load()),
            static_cast<ull>(g_skipped.load()), static_cast<ull>(g_waiting.load()));
    }
}

// While the draw log is on, the reads of the draw are noted for its line;
// with a dump prefix (a dumped dispatch) their bytes also go to files
// named by it, beside the files of its writes.
class ReadsCollected {
public:
    explicit ReadsCollected(bool on, const std::string& dump_prefix = {}) : on_(on) {
        if (!on_) return;
        ReadNotes& notes = ThreadReadNotes();
        notes.collecting = true;
        // Also resets a string that an earlier Take left moved from, whose content is unspecified.
        notes.text.clear();
        notes.dump_prefix = dump_prefix;
        notes.read_number = 0;
    }
    ~ReadsCollected() {
        if (!on_) return;
        ReadNotes& notes = ThreadReadNotes();
        notes.collecting = false;
        notes.dump_prefix.clear();
    }
    ReadsCollected(const ReadsCollected&) = delete;
    ReadsCollected& operator=(const ReadsCollected&) = delete;

    // Moves the text out, so call it once per draw or dispatch, before another collection on this
    // thread clears the notes.
    std::string Take() { return on_ ? std::move(ThreadReadNotes().text) : std::string(); }

private:
    bool on_;
};

// Skipped draws logged while the draw log is off.
constexpr uint64_t kSkipsLogged = 50;
std::atomic<uint64_t> g_skips_logged{0};

bool TranslateDraw(Translator& t, Op op, const uint8_t* payload, uint32_t length) {
    const bool indirect = op == Op::DrawIndirect;
    if (length < (indirect ? sizeof(DrawIndirectRecord) : sizeof(DrawRecord))) {
        Fatal("nvn: a %s record is too short", OpName(op));
    }
    DrawRecord record{};
    DrawIndirectRecord indirect_record{};
    if (indirect) {
        std::memcpy(&indirect_record, payload, sizeof indirect_record);
        // Count and instance_count stay 0 in this copy for an indirect draw. It serves the log and
        // the census, while DrawIndirect works from indirect_record.
        record.mode = indirect_record.mode;
        record.index_type = indirect_record.index_type;
        record.index_address = indirect_record.index_address;
    } else {
        std::memcpy(&record, payload, sizeof record);
    }
    std::string reason;
    bool gpu_parameters = false;
    const uint64_t frame = DrawLogFrame();
    ReadsCollected reads(frame != 0);
    try {
        if (indirect) {
            gpu_parameters = DrawIndirect(t, indirect_record);
        } else if (record.count > 0 && record.instance_count > 0) {
            Draw(t, record, nullptr);
        }
        // Also counts a draw with no vertices or instances, for which nothing was recorded.
        ++g_drawn;
        ProfileDrawDone();
    } catch (const NotReady&) {
        ++g_waiting;
    } catch (const NotYet& e) {
        reason = e.what();
        if (!SkipOn()) {
            Fatal("nvn: draw: %s is not implemented yet (RT_NVN_SKIP_DRAWS=1 skips such draws)", reason.c_str());
        }
        ++g_skipped;
    }
    const DrawPhases bookkeeping(kPhaseBookkeeping);
    // g_skips_logged rises only for a skipped draw while the draw log is off, since || and && stop
    // early; draws logged by the draw log do not use up its limit.
    if (frame != 0 || (!reason.empty() && g_skips_logged++ < kSkipsLogged)) {
        LogDraw(t.state, frame, indirect, gpu_parameters, record, reason, reads.Take());
    }
    Bookkeeping(t.state, record, reason, indirect);
    // True says that the op was handled here, even when the draw was skipped or dropped.
    return true;
}

void DispatchRecord(Translator& t, Op op, const uint8_t* payload, uint32_t length) {
    // One 64-bit word serves both ops: the address of the counts for an indirect dispatch, the
    // packed counts themselves for a direct one.
    uint64_t word = 0;
    if (length < sizeof word) Fatal("nvn: a %s record is too short", OpName(op));
    std::memcpy(&word, payload, sizeof word);
    if (op == Op::DispatchIndirect) {
        uint32_t groups[3] = {};
        std::vector<GpuPart> parts;
        ReadAsGpuSees(t, word, sizeof groups, reinterpret_cast<uint8_t*>(groups), &parts);
        static std::atomic<uint64_t> n{0};
        const uint64_t count = ++n;
        if (count < 5 || count % 10000 == 0) {
            Log("nvn dispatch: %llu indirect dispatches (this one at 0x%llx, %s)", static_cast<ull>(count),
                static_cast<ull>(word), parts.empty() ? "counts known at translation" : "GPU-written counts");
        }
        if (parts.empty()) return Dispatch(t, groups[0], groups[1], groups[2], nullptr);
        const UploadRing::Slice slice = Snapshot(t, word, sizeof groups, 4, 0, 0);
        return Dispatch(t, 0, 0, 0, &slice);
    }
    // x takes the low 32 bits, y and z 16 bits each: 0x0001000800000010 is 16 x 8 x 1 groups.
    const auto x = static_cast<uint32_t>(word);
    const auto y = static_cast<uint32_t>(word >> 32 & 0xFFFF);
    const auto z = static_cast<uint32_t>(word >> 48);
    if (!IndirectDispatchTest()) return Dispatch(t, x, y, z, nullptr);
    const UploadRing::Slice slice = t.upload->Allocate(12, 4, 0);
    if (slice.pointer == nullptr) Fatal("nvn: dispatch: the upload ring is not mapped");
    const uint32_t groups[3] = {x, y, z};
    std::memcpy(slice.pointer, groups, sizeof groups);
    Dispatch(t, 0, 0, 0, &slice);
}

bool DumpF9On() {
    static const bool on = std::getenv("RT_NVN_DUMP_F9") != nullptr;
    return on;
}

// "f9/f<frame>_d<n>_": the start of the dump names of a logged dispatch's
// writes, numbered within its frame; the folder is made when missing.
std::string DumpPrefix(uint64_t frame) {
    static std::mutex prefix_mu;
    static uint64_t last_frame = 0;
    static uint64_t number = 0;
    const std::lock_guard lock(prefix_mu);
    // Numbers restart at 0 when the frame changes: frame 42 gives f9/f42_d0_, then f9/f42_d1_.
    // last_frame starts at 0 and a prefix is asked for only with a nonzero frame, so the first
    // call makes the folder.
    if (frame != last_frame) {
        last_frame = frame;
        number = 0;
        std::filesystem::create_directories("f9");
    }
    return "f9/f" + std::to_string(frame) + "_d" + std::to_string(number++) + "_";
}

// The draw-log line of a dispatch: its program, groups, reads and the
// writes it added (named for dumping when a prefix is given).
void LogDispatch(Translator& t, uint64_t frame, size_t writes_before, const std::string& prefix,
                 const std::string& reads) {
    std::string writes;
    if (t.write_backs != nullptr) {
        // Entries from writes_before on were added by this dispatch. The first of them, at address
        // 0x1000 with prefix f9/f42_d0_, gets the file name f9/f42_d0_w0_1000.bin.
        for (size_t k = 0; writes_before + k < t.write_backs->size(); ++k) {
            WriteBack& write = (*t.write_backs)[writes_before + k];
            if (!prefix.empty()) {
                char name[64];
                std::snprintf(name, sizeof name, "w%zu_%llx.bin", k, static_cast<ull>(write.address));
                write.file = prefix + name;
            }
            char item[160];
            std::snprintf(item, sizeof item, " 0x%llx+0x%llx(%s)", static_cast<ull>(write.address),
                          static_cast<ull>(write.size), WriteOrigin(write));
            writes += item;
        }
    }
    const uint64_t program = t.state.compute_stage.present ? StageContentHash(t.state.compute_stage.stage) : 0;
    // These are zeros when the counts came from a slice, as Dispatch was then passed 0 for each.
    const auto& groups = t.state.dispatch_groups;
    Log("nvn drawlog f%llu dispatch: program %016llx, %u x %u x %u groups; reads%s; writes%s", static_cast<ull>(frame),
        static_cast<ull>(program), groups[0], groups[1], groups[2], reads.c_str(), writes.c_str());
}

bool TranslateDispatch(Translator& t, Op op, const uint8_t* payload, uint32_t length) {
    if (ToggledProgramDropped(t.state)) return true; // F10: neither recorded, counted nor logged
    const uint64_t frame = DrawLogFrame();
    const std::string prefix = frame != 0 && DumpF9On() ? DumpPrefix(frame) : std::string();
    ReadsCollected reads(frame != 0, prefix);
    // Taken before the dispatch is recorded, so that LogDispatch can tell its writes from those
    // already in the list.
    const size_t writes_before = t.write_backs != nullptr ? t.write_backs->size() : 0;
    try {
        DispatchRecord(t, op, payload, length);
        ++g_dispatched;
        if (frame != 0) LogDispatch(t, frame, writes_before, prefix, reads.Take());
    } catch (const NotYet& e) {
        if (!SkipOn()) {
            Fatal("nvn: dispatch: %s is not implemented yet (RT_NVN_SKIP_DRAWS=1 skips such dispatches)", e.what());
        }
        ++g_dispatch_skipped;
        bool first = false;
        {
            // The lock covers the set alone; the message is written after it is released, once per
            // reason.
            const std::lock_guard lock(mu);
            first = reasons.insert(e.what()).second;
        }
        if (first) {
            Log("nvn dispatch: skipping dispatches with %s (program 0x%llx)", e.what(),
                static_cast<ull>(t.state.compute_program));
        }
    }
    const uint64_t total = g_dispatched + g_dispatch_skipped;
    if (LogPeriodic(total, 100000)) {
        Log("nvn dispatch: %llu dispatched, %llu skipped; reads copied on the GPU: %llu (%llu of an earlier "
            "submission's writes)",
            static_cast<ull>(g_dispatched.load()), static_cast<ull>(g_dispatch_skipped.load()),
            static_cast<ull>(g_gpu_reads.load()), static_cast<ull>(g_earlier_reads.load()));
    }
    return true;
}

} // namespace

bool TranslateDrawRecord(Translator& t, Op op, const uint8_t* payload, uint32_t length) {
    // The result is dropped: the call makes the first record, whatever its op, read the variable
    // and fix the answer for later ones.
    SkipOn();
    switch (op) {
    case Op::Draw:
    case Op::DrawIndirect: return TranslateDraw(t, op, payload, length);
    case Op::Dispatch:
    case Op::DispatchIndirect: return TranslateDispatch(t, op, payload, length);
    default: return false;
    }
}

} // namespace rt::nvn
