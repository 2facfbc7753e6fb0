// The pipeline cache of draws: keys, variants, synchronous and queued
// builds, and the wait for a build within the frame's budget.
#include "nvn/pipelines/pipeline_lookup.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nvn/pipelines/cbuf_words.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/pipelines/pipeline_build.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_threads.h"
#include "nvn/pipelines/seed.h"
#include "nvn/pipelines/stage_build.h"
#include "rt.h"

namespace rt::nvn {

namespace {

constexpr uint64_t kKeyHashSeed = 0x14650fb0739d0383ull;
constexpr uint64_t kKeyHashPrime = 0x100000001b3ull;
constexpr uint32_t kStaleLogged = 10;

int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string CodeText(const GraphicsPipeline& pipeline) {
    // A build that failed before it had any stages has no code to name.
    if (pipeline.stages.empty()) return "?";
    std::string text;
    for (const auto& stage : pipeline.stages) {
        if (!text.empty()) text += "/";
        text += Hex16(StageHash(stage.program));
    }
    return text;
}

// Adds up array lengths, not entries: two descriptors with counts 1 and 4 give 5.
template <typename List>
uint32_t CountOf(const List& list) {
    uint32_t count = 0;
    for (const auto& descriptor : list) count += descriptor.count;
    return count;
}

uint32_t DescriptorTotal(const GraphicsPipeline& pipeline) {
    uint32_t total = 0;
    for (const auto& stage : pipeline.stages) {
        const Shader::Info& info = stage.info;
        total += CountOf(info.cbuf_descriptors) + CountOf(info.storage_descriptors) +
                 CountOf(info.texture_buffer_descriptors) + CountOf(info.image_buffer_descriptors) +
                 CountOf(info.texture_descriptors) + CountOf(info.image_descriptors);
    }
    return total;
}

// Must run on the thread that built the pipeline, because the notes it reads are kept per thread.
void ReportNewPipeline(const GraphicsPipeline& pipeline, uint64_t ns) {
    const BuildNotes& notes = ThisThreadsBuildNotes();
    std::string extras;
    if (pipeline.push == 0) extras += "; " + std::to_string(DescriptorTotal(pipeline)) + " descriptors, a set per draw";
    if (!notes.stages.empty()) extras += "; stages " + notes.stages;
    if (!notes.libraries.empty()) extras += "; libraries " + notes.libraries;
    Totals& totals = TheTotals();
    totals.CountBuild(true, ns);
    const int32_t hit = t_cache_hit;
    // The driver time in the log is the remainder: 12.0 ms in all with 9.0 ms of translation is
    // shown as 3.0 ms, and includes any other work of the build.
    const double ms = double(ns) / 1e6, translate_ms = double(notes.translate_ns) / 1e6;
    Log("nvn: new %s pipeline #%llu (t=%.2f s): %.1f ms (translation %.1f ms, driver %.1f ms, cache %s)%s; code %s",
        "graphics", static_cast<unsigned long long>(totals.graphics.load()), Uptime().second, ms, translate_ms,
        ms - translate_ms, hit == 1 ? "hit" : hit == 0 ? "miss" : "?", extras.c_str(), CodeText(pipeline).c_str());
}

void FailVariant(GraphicsPipeline& pipeline, const std::exception& error) {
    for (const auto& stage : pipeline.stages) SaveFailedCode(StageHash(stage.program), ReadCode(stage.program));
    // The message is what marks a variant as failed. Later lookups that match it throw this text
    // instead of building again.
    pipeline.message = std::string("malvor's translator: ") + error.what();
    Log("nvn: %s pipeline failed to translate (t=%.2f s): %s; code %s (saved to failed_shaders/); its %s skipped",
        "graphics", Uptime().second, error.what(), CodeText(pipeline).c_str(), "draws are");
}

std::string TypeList(const GraphicsPipeline& pipeline) {
    if (pipeline.type_reads.empty()) return " none";
    std::string text;
    char item[32];
    for (const auto& read : pipeline.type_reads) {
        std::snprintf(item, sizeof item, " %x:%u", read.handle, read.type);
        text += item;
    }
    return text;
}

// The list must hold at least one variant, the newest at its back.
void ReportVariantCount(const std::list<std::unique_ptr<GraphicsPipeline>>& list) {
    const size_t n = list.size();
    const GraphicsPipeline& newest = *list.back();
    if (n >= 2 && n <= 8) {
        Log("nvn %s: variant %zu of one program: texture types (handle:type) read%s; the first variant's%s",
            "graphics", n, TypeList(newest).c_str(), TypeList(*list.front()).c_str());
    }
    // A count with a single bit set is a power of two: 8 & 7 is 0, while 6 & 5 is 4. So this logs
    // at 4, 8, 16 and so on, and stays rare however many variants a program gathers.
    if (n >= 4 && (n & (n - 1)) == 0) {
        std::string reads;
        char item[64];
        for (const auto& read : newest.cbuf_reads) {
            std::snprintf(item, sizeof item, " c%u[0x%x]=0x%x (stage %u)", read.index, read.offset, read.value,
                          read.stage);
            reads += item;
        }
        Log("nvn %s: %zu pipeline variants of one program; the newest read%s%s", "graphics", n,
            reads.empty() ? " nothing" : ":", reads.c_str());
    }
}

// The fingerprints of the present stages in pipeline order.
std::vector<std::array<uint64_t, 4>> SlotFingerprints(const RenderState& state) {
    std::vector<std::array<uint64_t, 4>> prints;
    // VariantFits compares fingerprint i with the stage at index i of the built variant, so this
    // order must stay the same as the order in which a build lists its stages.
    for (const uint32_t stage : {0u, 3u, 4u, 2u, 1u}) {
        const StageSlot& slot = state.graphics_stages[stage];
        if (slot.present) prints.push_back(Fingerprint(slot.stage));
    }
    return prints;
}

// kNo holds for the present state only, and the variant may fit a later draw. kStale is final,
// because the variant is marked and skipped from then on.
enum class Fit { kNo, kYes, kStale };

// A build bakes in the constant words and texture types it read. The variant can serve a draw only
// if each of them still has the same value, and only then is the code itself compared.
Fit VariantFits(GraphicsPipeline& variant, const RenderState& state) {
    for (const auto& read : variant.cbuf_reads) {
        if (CbufWord(state, read.stage, read.index, read.offset) != read.value) return Fit::kNo;
    }
    for (const auto& read : variant.type_reads) {
        if (!TypeHolds(read, state)) return Fit::kNo;
    }
    // A failed build may have fewer stages than the fingerprints noted when it was queued, so only
    // the pairs present on both sides are compared.
    const size_t count = std::min(variant.stages.size(), variant.fingerprints.size());
    for (size_t i = 0; i < count; ++i) {
        const StageSlot& slot = state.graphics_stages[variant.stages[i].stage];
        if (Fingerprint(slot.stage) == variant.fingerprints[i]) continue;
        // The key holds code addresses, not contents, so new code at an old address finds this
        // variant again. It is marked, not erased, and the caller goes on to build another.
        variant.stale = 1;
        static std::atomic<uint32_t> logged{0};
        if (logged.fetch_add(1) < kStaleLogged) {
            Log("nvn: other code at a pipeline's stage %u address 0x%llx: built anew", variant.stages[i].stage,
                static_cast<unsigned long long>(slot.stage.code));
        }
        return Fit::kStale;
    }
    return Fit::kYes;
}

// Builds on the calling thread with the cache's mutex held throughout. The variant enters the list
// first, so a failed one stays there with its message and the next matching draw does not repeat
// the attempt.
GraphicsPipeline& BuildHere(std::list<std::unique_ptr<GraphicsPipeline>>& list, const RenderState& state,
                            uint32_t primitive, const TargetSet& targets, const ClipModes& clip) {
    list.push_back(std::make_unique<GraphicsPipeline>());
    GraphicsPipeline& pipeline = *list.back();
    if (!BuildVariant(pipeline, state, primitive, targets, clip)) throw NotYet(pipeline.message);
    ReportVariantCount(list);
    return pipeline;
}

// Charges the wait of a call that waited to the frame's budget, also when
// the call throws.
struct WaitCharge {
    int64_t start;
    bool waited = false;
    ~WaitCharge() {
        // Takes the time since the lookup off the budget shared by the frame's draws. A call that
        // found a finished variant at once costs nothing.
        if (waited) g_wait_left_ns -= SteadyNowNs() - start;
    }
};

} // namespace

void PipelineKey::Append(const void* data, size_t count) {
    // Checked before the copy, so an oversized key ends the program instead of running past the
    // array.
    if (size + count > kPipelineKeyMax) Fatal("nvn: a pipeline key longer than %zu bytes", kPipelineKeyMax);
    std::memcpy(bytes.data() + size, data, count);
    size += count;
}

// The key is the plain bytes of whatever separates one pipeline from another, always in this
// order. State that a build starts to depend on must be added here, or draws that differ in it
// would share a pipeline.
void MakePipelineKey(PipelineKey& key, const RenderState& state, uint32_t primitive, const TargetSet& targets,
                     const ClipModes& clip) {
    // Lets the same key object be filled again.
    key.size = 0;
    key.Append(&clip, sizeof clip);
    key.Append(&primitive, sizeof primitive);
    for (uint32_t stage = 0; stage < 5; ++stage) {
        const StageSlot& slot = state.graphics_stages[stage];
        if (!slot.present) {
            const uint64_t absent = 0;
            key.Append(&absent, sizeof absent);
            continue;
        }
        const ProgramStage& p = slot.stage;
        const uint32_t ranges[4] = {p.program_offset, p.program_size, p.constant_offset, p.constant_size};
        key.Append(&p.code, sizeof p.code);
        key.Append(ranges, sizeof ranges);
        key.Append(&p.tag_value, sizeof p.tag_value);
    }
    // The full count goes into the key, but no more entries are copied than the array has slots.
    const uint32_t attribs = std::min<uint32_t>(state.vertex_attrib_count, kVertexSlots);
    key.Append(&state.vertex_attrib_count, 4);
    key.Append(state.vertex_attribs.data(), 4 * attribs);
    const uint32_t streams = std::min<uint32_t>(state.vertex_stream_count, kVertexSlots);
    key.Append(&state.vertex_stream_count, 4);
    key.Append(state.vertex_streams.data(), 8 * streams);
    key.Append(&state.polygon, 4);
    key.Append(state.polygon_offset.data(), 12);
    key.Append(&state.colour, 4);
    key.Append(&state.channel_mask, 4);
    // Blend state of targets that are not bound is left out, so leftovers there do not split one
    // pipeline into several.
    key.Append(state.blend.data(), 8 * std::min<uint32_t>(targets.count, kBlendTargets));
    // Without a bound multisample state, 24 zero bytes stand in its place, so stale values do not
    // matter and the field keeps its width.
    const std::array<uint8_t, 24> none{};
    key.Append(state.multisample_bound ? state.multisample.data() : none.data(), 24);
    // With no depth target the depth and stencil state has no effect, so draws that differ only in
    // it share a key, which is then 9 bytes shorter.
    if (targets.depth != VK_FORMAT_UNDEFINED) {
        const uint8_t bounds = state.depth_bounds_enabled ? 1 : 0;
        key.Append(&state.depth_stencil, 8);
        key.Append(&bounds, 1);
    }
    const uint64_t pass = reinterpret_cast<uint64_t>(targets.pass);
    key.Append(&pass, 8);
}

uint64_t PipelineKeyHash(std::string_view key) {
    // The length is mixed in first. Whole 8-byte words follow, then the rest byte by byte: a
    // 21-byte key takes two words and five single bytes.
    uint64_t h = key.size() ^ kKeyHashSeed;
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, key.data() + i, 8);
        h = (h ^ word) * kKeyHashPrime;
        // Multiplication carries changes only towards the high bits; the shift brings them back
        // down to the low ones.
        h ^= h >> 29;
    }
    for (; i < key.size(); ++i) h = (h ^ static_cast<uint8_t>(key[i])) * kKeyHashPrime;
    return h;
}

// Never destroyed: builder threads may still clear a building byte while
// the process exits.
Cache& Pipelines() {
    static Cache& cache = *new Cache;
    return cache;
}

std::string SaveFailedCode(uint64_t hash, const std::vector<uint8_t>& code) {
    const std::string name = Hex16(hash);
    // Errors are dropped here and the stream is not checked: the dump is an aid to diagnosis and
    // must not disturb the draw. The name is returned either way.
    std::error_code ignored;
    std::filesystem::create_directories("failed_shaders", ignored);
    std::ofstream("failed_shaders/" + name + ".code", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    return name;
}

// Everything a build made, so that the variant can be built anew.
void ClearBuilt(GraphicsPipeline& pipeline) {
    // The object is emptied in place because the cache's list, and perhaps a waiting draw, already
    // refer to it. `building` is not touched, so waiters keep waiting through the second attempt.
    pipeline.stages.clear();
    pipeline.modules.clear();
    pipeline.set_layout = {};
    pipeline.layout = {};
    pipeline.update_template = {};
    pipeline.pipeline = {};
    pipeline.libraries.clear();
    pipeline.draw_time = {};
    pipeline.linked = 0;
    pipeline.push = 1;
    pipeline.render_area = 0;
    pipeline.stream_mask = 0;
    pipeline.cbuf_reads.clear();
    pipeline.type_reads.clear();
    pipeline.fingerprints.clear();
}

// Returns false with the reason in `message`; of the build's own errors, those derived from
// std::exception do not get out. It takes no lock, so whoever calls it must keep other threads off
// the variant, by the mutex or by `building`.
bool BuildVariant(GraphicsPipeline& pipeline, const RenderState& state, uint32_t primitive,
                  const TargetSet& targets, const ClipModes& clip) {
    ThisThreadsBuildNotes() = BuildNotes{};
    const int64_t start = SteadyNowNs();
    // At most two rounds: `again` is false in the first, and the retry below needs it false.
    for (bool again = false;; again = true) {
        try {
            Build(pipeline, state, primitive, targets, clip);
            break;
        } catch (const NotYet& reason) {
            // A known gap in the translation is not a failure of the code, so the shaders are not
            // saved, unlike in FailVariant.
            pipeline.message = reason.what();
            return false;
        } catch (const std::exception& error) {
            // Stages from the shader store the driver refused are translated
            // once more rather than ending the variant.
            if (!again && ForgetStoredStages(pipeline)) {
                Log("nvn: the driver refused a graphics pipeline of stages from the shader store (%s): they are "
                    "dropped and translated again",
                    error.what());
                ClearBuilt(pipeline);
                ThisThreadsBuildNotes() = BuildNotes{};
                continue;
            }
            FailVariant(pipeline, error);
            return false;
        }
    }
    // Queued variants bring fingerprints noted at the time of the draw, and those are kept. The
    // list is empty for a build on the calling thread or after ClearBuilt, and is then taken from
    // the stages just built.
    if (pipeline.fingerprints.empty()) {
        for (const auto& stage : pipeline.stages) pipeline.fingerprints.push_back(Fingerprint(stage.program));
    }
    ReportNewPipeline(pipeline, static_cast<uint64_t>(SteadyNowNs() - start));
    return true;
}

// Finds a variant that fits the bound state, or has one built. Throws NotYet when the fitting
// variant failed, and NotReady when its build outlasts the budget; the caller must be ready to go
// without the draw in both cases.
GraphicsPipeline& PipelineFor(const RenderState& state, uint32_t primitive, const TargetSet& targets) {
    const ClipModes clip = DeviceClipModes(state.device);
    // Seeding beside play starts before the first lookup (once; later calls return at once).
    StartSeed(clip.depth_mode == 0, false);
    PipelineKey key;
    {
        const PartTimer part(kPartKey);
        MakePipelineKey(key, state, primitive, targets, clip);
    }
    Cache& cache = Pipelines();
    PartTimer lookup(kPartLookup);
    // Held to the end of the call, apart from the waits on `built`, which release it so that
    // others can look up and finish builds.
    std::unique_lock lock(cache.mutex);
    auto& list = cache.variants[std::string(key.View())];
    lookup.End();
    const WaitPolicy& policy = Async();
    WaitCharge charge{SteadyNowNs()};
    // A budget already overdrawn counts as zero, so a draw that needs a build then gives up at
    // once instead of waiting.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(std::max<int64_t>(g_wait_left_ns.load(), 0));
    // Starts over after each wait. What a build read is known only when it is done, so the
    // finished variant may turn out not to fit this draw, and the next round then queues another.
    for (;;) {
        GraphicsPipeline* candidate = nullptr;
        PartTimer checks(kPartChecks);
        for (auto& variant : list) {
            if (variant->stale) continue;
            // Its reads are not complete yet, so it cannot be judged. It is remembered as
            // something to wait for while the search goes on for a finished one that fits.
            if (variant->building) {
                candidate = variant.get();
                continue;
            }
            if (VariantFits(*variant, state) != Fit::kYes) continue;
            // Fitting comes first: a failure applies only to draws with the same constant words
            // and texture types, and others still get a build of their own.
            if (!variant->message.empty()) throw NotYet(variant->message);
            return *variant;
        }
        checks.End();
        // With no workers nothing would ever take a job from the queue, so the build happens here.
        if (policy.workers == 0) return BuildHere(list, state, primitive, targets, clip);
        if (candidate == nullptr) {
            list.push_back(std::make_unique<GraphicsPipeline>());
            candidate = list.back().get();
            // Set before the job is queued and under the mutex, so no other draw can take the
            // unfinished variant for a usable one.
            candidate->building = 1;
            candidate->fingerprints = SlotFingerprints(state);
            // The worker gets its own copy of the state, since the caller's may change before the
            // job runs. The raw pointer stays good as the list grows, because the list holds each
            // variant through a unique_ptr.
            TheBuilder().Add({candidate, std::make_unique<RenderState>(state), primitive, targets, clip});
        }
        // A negative wait means no limit, and the frame's budget is not consulted.
        if (policy.wait_ms < 0) {
            cache.built.wait(lock, [candidate] { return candidate->building == 0; });
        } else {
            while (candidate->building != 0) {
                // The flag is tested again after a timeout, so a build that finished right at the
                // deadline is still used.
                if (cache.built.wait_until(lock, deadline) == std::cv_status::timeout && candidate->building != 0) {
                    TheTotals().skipped += 1;
                    // Only this draw is given up. The variant stays in the list, and a later draw
                    // with the same key finds it, finished or still building.
                    throw NotReady();
                }
            }
        }
        charge.waited = true;
    }
}

} // namespace rt::nvn
