// Pipeline creation timing and totals, and the stage diagnostics.
#include "nvn/pipelines/pipeline_stats.h"

#include "nvn/pipelines/pipeline_libraries.h"
#include "nvn/pipelines/pipeline_threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "nvn/pipelines/cbuf_words.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/object_pool.h"

namespace rt::nvn {

// Measures driver creations and adds them up for a summary line, and retranslates stages to
// diagnose them. A PipelineTimer leaves its time, and the driver's cache verdict when there is
// one, in these two thread-local variables; CountBuild then reads the verdict, so it must run on
// the same thread after the timer is gone. The totals are atomics that threads update without a
// lock. The diagnostics share EmitWith, which translates a stage from guest code under chosen
// assumptions so that the resulting SPIR-V can be compared.
thread_local uint64_t t_driver_ns = 0;
thread_local int32_t t_cache_hit = -1;

namespace {

// 20 ms; a build counts as slow only when it takes longer than this, not at exactly this time.
constexpr uint64_t kSlowNs = 20'000'000;
constexpr size_t kStatsPoolChunk = 8192;
constexpr uint32_t kStatsHeaderBytes = 80;

// The steady clock does not jump when the system time is changed, so differences between two
// readings are true durations.
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Library and optimiser figures.
struct LibraryFigures {
    uint64_t made = 0, reused = 0, links = 0;
    size_t several_passes = 0, entries = 0;
    uint64_t optimised = 0, optimised_ns = 0;
};
LibraryFigures TheLibraryFigures() {
    Libraries& store = TheLibraries();
    LibraryFigures figures{store.made.load(), store.reused.load(), store.links.load(), 0, 0,
                           TheOptimiser().links.load(), TheOptimiser().ns.load()};
    // Only the map of passes needs the lock; the atomics above are read before it, so the figures
    // may come from slightly different moments.
    const std::lock_guard lock(store.mutex);
    figures.entries = store.passes.size();
    for (const auto& [build, passes] : store.passes) figures.several_passes += passes.size() > 1 ? 1 : 0;
    return figures;
}

} // namespace

PipelineTimer::PipelineTimer() : start(SteadyNs()) {}

// The results are published at the end of the scope, so the driver's creation call must have
// filled the feedback by then, and code that wants the time must sit outside the timer's scope.
PipelineTimer::~PipelineTimer() {
    const int64_t now = SteadyNs();
    const uint64_t elapsed = static_cast<uint64_t>(now - start);
    t_driver_ns = elapsed;
    if ((feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) != 0) {
        t_cache_hit = (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT) != 0;
    }
    Disk& disk = TheDisk();
    disk.made_ns += elapsed;
    disk.made += 1;
    disk.newest = SteadyNs();
}

// Vulkan packs the minor version from bit 12 up, so 0x402FFF is the highest 1.2 value and 1.3.0,
// 0x403000, is the first to pass.
bool FeedbackOnFor(uint32_t api_version) { return api_version > 0x402FFF; }

// The device is asked on the first call only, so it must exist by then.
bool FeedbackOn() {
    static const bool on = FeedbackOnFor(Vk().device->GetPhysical().GetProperties().apiVersion);
    return on;
}

// A verdict of -1 adds to neither cache counter, so hits and misses together can be fewer than the
// builds.
void Totals::CountBuild(bool graphics_pipeline, uint64_t ns) {
    (graphics_pipeline ? graphics : compute) += 1;
    if (t_cache_hit == 1) cache_hits += 1;
    if (t_cache_hit == 0) cache_misses += 1;
    if (ns > kSlowNs) slow += 1;
    total_ns += ns;
    uint64_t worst = worst_ns.load();
    // A failed exchange reloads the current maximum into worst, so the loop retries only while
    // this build is still the slowest. With 5 ms stored and 8 ms here, another thread storing 9 ms
    // first ends the loop and its 9 ms stays.
    while (ns > worst && !worst_ns.compare_exchange_weak(worst, ns)) {
    }
}

Totals& TheTotals() {
    static Totals totals;
    return totals;
}

Disk& TheDisk() {
    static Disk disk;
    return disk;
}

// Each counter is loaded on its own while builds may be running, so the numbers need not add up
// exactly. Times are kept in nanoseconds and divided by 1e6 for milliseconds.
std::string PipelineTotals() {
    using ull = unsigned long long;
    const Totals& t = TheTotals();
    char first[400];
    std::snprintf(first, sizeof first,
                  "%llu pipelines built (%llu graphics, %llu compute): %llu driver cache hits, %llu misses; "
                  "%.0f ms in all, worst %.1f ms, %llu over %.0f ms; %llu stages translated alone, %llu reused, "
                  "%llu for their previous stage, %llu from the shader store",
                  ull(t.graphics + t.compute), ull(t.graphics.load()), ull(t.compute.load()),
                  ull(t.cache_hits.load()), ull(t.cache_misses.load()), double(t.total_ns.load()) / 1e6,
                  double(t.worst_ns.load()) / 1e6, ull(t.slow.load()), double(kSlowNs) / 1e6, ull(t.alone.load()),
                  ull(t.reused.load()), ull(t.for_previous.load()), ull(t.from_store.load()));
    // Stays empty when whole pipelines are built, so the library figures then drop out of the
    // line.
    char second[224] = "";
    if (GplOn()) {
        const LibraryFigures l = TheLibraryFigures();
        std::snprintf(second, sizeof second,
                      "; %llu libraries (%llu reused), %llu links; stage builds with libraries for several render "
                      "passes: %zu of %zu; %llu optimised links (%.0f ms)",
                      ull(l.made), ull(l.reused), ull(l.links), l.several_passes, l.entries, ull(l.optimised),
                      double(l.optimised_ns) / 1e6);
    }
    return std::string(first) + second + "; " + std::to_string(t.skipped.load()) +
           " draws skipped while their pipeline was built";
}

void DumpStage(const ProgramStage& stage, const Shader::IR::Program& program) {
    const char* folder = std::getenv("RT_NVN_DUMP_SHADERS");
    if (folder == nullptr) return;
    // Sixteen hex digits and the terminator.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(StageHash(stage)));
    const std::filesystem::path dir(folder);
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> code = ReadCode(stage);
    // Both ends are clamped to the code that could be read, so begin never passes end and a range
    // outside it writes an empty file. The constants are part of the hash in the name but not of
    // the dumped bytes.
    const size_t begin = std::min<size_t>(stage.program_offset, code.size());
    const size_t end = std::min<size_t>(uint64_t{stage.program_offset} + stage.program_size, code.size());
    if (std::ofstream out(dir / (std::string(name) + ".code"), std::ios::binary | std::ios::trunc); out) {
        out.write(reinterpret_cast<const char*>(code.data() + begin), static_cast<std::streamsize>(end - begin));
    }
    if (std::ofstream out(dir / (std::string(name) + ".ir.txt"), std::ios::trunc); out) {
        out << Shader::IR::DumpProgram(program);
    }
}

// Runs a whole translation with its own environment and pools, reusing nothing from earlier
// builds. The hooks hold the state by reference, which is sound because they live no longer than
// this call.
std::vector<uint32_t> EmitWith(const ProgramStage& stage, const RenderState& state, uint32_t number,
                               const Shader::RuntimeInfo& info, bool textures) {
    ShaderHooks hooks;
    hooks.cbuf = [&state, number](uint32_t buffer, uint32_t offset) {
        return CbufWord(state, number, buffer, offset);
    };
    hooks.texture_type = [&state, textures](uint32_t handle) {
        return textures ? TextureTypeOf(state, handle, nullptr) : Shader::TextureType::Tex2D;
    };
    NvnEnvironment env(ReadCode(stage), stage, std::move(hooks));
    // The pools own the blocks and instructions that the program refers to, so they must outlive
    // it.
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks(kStatsPoolChunk);
    Shader::ObjectPool<Shader::IR::Inst> insts(kStatsPoolChunk);
    Shader::ObjectPool<Shader::IR::Block> blocks(kStatsPoolChunk);
    // Decoding starts behind the 80 header bytes, which are not instructions.
    Shader::Maxwell::Flow::CFG cfg(env, flow_blocks, Shader::Maxwell::Location{env.StartAddress() + kStatsHeaderBytes},
                                   false);
    Shader::IR::Program program = Shader::Maxwell::TranslateProgram(insts, blocks, env, cfg, ShaderHostInfo());
    RescalingPass(program);
    const Shader::RuntimeInfo copy = info;
    Shader::Maxwell::ConvertLegacyToGeneric(program, copy);
    Shader::Backend::Bindings bindings{};
    SetRescaleBase(bindings, program.stage);
    return Shader::Backend::SPIRV::EmitSPIRV(ShaderProfile(), copy, program, bindings);
}

bool StageDepsOn() {
    static const bool on = std::getenv("RT_NVN_STAGE_DEPS") != nullptr;
    return on;
}

namespace {

// The assumptions of a stage that knows nothing of its neighbours: every upstream output counts as
// written, and input types keep their defaults. Depth remapping and geometry input stay real, so
// the probe does not report a dependence on them.
Shader::RuntimeInfo NeutralOf(const Shader::RuntimeInfo& info) {
    Shader::RuntimeInfo neutral{};
    neutral.upstream_outputs.mask.set();
    neutral.remap_depth = info.remap_depth;
    neutral.geometry_input = info.geometry_input;
    return neutral;
}

// Which single aspect of the state gives the full translation.
const char* ProbeAspect(const ProgramStage& stage, const RenderState& state, uint32_t number,
                        const Shader::RuntimeInfo& info, const std::vector<uint32_t>& full) {
    // Each probe puts one aspect back into the neutral assumptions, and the first whose SPIR-V
    // equals the full one word for word names the dependence.
    Shader::RuntimeInfo types = NeutralOf(info);
    types.generic_in_types = info.generic_in_types;
    if (EmitWith(stage, state, number, types, false) == full) return "types";
    Shader::RuntimeInfo inputs = NeutralOf(info);
    inputs.upstream_outputs = info.upstream_outputs;
    inputs.previous_stage_legacy_stores_mapping = info.previous_stage_legacy_stores_mapping;
    if (EmitWith(stage, state, number, inputs, false) == full) return "inputs";
    if (EmitWith(stage, state, number, NeutralOf(info), true) == full) return "textures";
    // Also the answer when the difference comes from a field no probe restores, such as the
    // fragment output types.
    return "several";
}

} // namespace

void LogStageDeps(const GraphicsPipeline& pipeline, const ProgramStage& stage, uint32_t number,
                  const RenderState& state, const Shader::RuntimeInfo& info) {
    // Costly: two translations when the stage is independent, up to five when the probes run.
    const std::vector<uint32_t> full = EmitWith(stage, state, number, info, true);
    const bool same = EmitWith(stage, state, number, NeutralOf(info), false) == full;
    const char* verdict = same ? "" : ProbeAspect(stage, state, number, info, full);
    unsigned attributes = 0, colours = 0, pins = 0, textures = 0;
    std::string list;
    for (uint32_t i = 0; i < info.generic_in_types.size(); ++i) {
        const auto type = static_cast<uint32_t>(info.generic_in_types[i]);
        // Value 0 is neither counted nor listed; the log calls the remaining ones non-float.
        if (type == 0) continue;
        ++attributes;
        list += " a" + std::to_string(i) + ":" + std::to_string(type);
    }
    for (const auto type : info.frag_output_types) colours += type != Shader::AttributeType::Float;
    for (const auto& read : pipeline.cbuf_reads) pins += read.stage == number;
    char entry[32];
    for (const auto& read : pipeline.type_reads) {
        if (read.stage != number) continue;
        // Type 2 is the two-dimensional one: it is still listed, but not counted. A read of handle
        // 0x1a with type 3 adds one and appears as t1a:3.
        textures += read.type != 2;
        std::snprintf(entry, sizeof entry, " t%x:%u", read.handle, read.type);
        list += entry;
    }
    Log("nvn stagedeps: %016llx stage %u %s%s%s; non-float attributes %u, non-float colours %u, pins %u, "
        "non-2D textures %u;%s",
        static_cast<unsigned long long>(StageHash(stage)), number, same ? "same" : "differs", same ? "" : " by ",
        verdict, attributes, colours, pins, textures, list.c_str());
}

} // namespace rt::nvn
