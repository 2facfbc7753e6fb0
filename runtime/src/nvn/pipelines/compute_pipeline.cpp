// Compute pipelines: one cache of variants per compute stage, under one
// lock, translated and built on the dispatching thread.
#include "nvn/pipelines/compute_pipeline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "nvn/pipelines/cbuf_words.h"
#include "nvn/pipelines/compute_translate.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/runtime_info.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"

namespace rt::nvn {

namespace {

constexpr uint32_t kComputeStage = 5;
constexpr size_t kComputePoolChunk = 8192;

// Keyed by the bytes of ComputeKey. The variants sit behind unique_ptr in lists that only grow
// here, so a reference handed out stays good after the lock is released and while other variants
// are added.
struct ComputeCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::list<std::unique_ptr<ComputePipeline>>, PipelineKeyHasher> variants;
};

ComputeCache& ComputePipelines() {
    static ComputeCache cache;
    return cache;
}

// A variant fits when each constant-buffer word and texture type its translation read still has
// the recorded value in this state. One that read nothing fits every state with the same key. The
// first mismatch ends the check.
bool ComputeFits(const ComputePipeline& variant, const RenderState& state) {
    for (const auto& read : variant.cbuf_reads) {
        if (CbufWord(state, read.stage, read.index, read.offset) != read.value) return false;
    }
    for (const auto& read : variant.type_reads) {
        if (!TypeHolds(read, state)) return false;
    }
    return true;
}

std::string ComputeHex(uint64_t value) {
    // Sixteen digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Two forms of one list. The plain one gives handle and type, such as " 1c:1". The explained one
// adds "?" when nothing was present, then where the handle came from: a read of kind 2 passes both
// tests below and prints two places, as in " 1c:1@2:40|2:44", with handles and offsets in hex and
// buffer numbers in decimal.
std::string ComputeTypes(const ComputePipeline& pipeline, bool explained) {
    if (pipeline.type_reads.empty()) return explained ? "" : " none";
    std::string text = explained ? "; types" : "";
    char item[64];
    for (const auto& read : pipeline.type_reads) {
        std::snprintf(item, sizeof item, " %x:%u", read.handle, read.type);
        text += item;
        if (!explained) continue;
        if (read.present == 0) text += "?";
        if (read.kind >= 1) {
            std::snprintf(item, sizeof item, "@%u:%x", read.index1, read.offset1);
            text += item;
        }
        if (read.kind == 2) {
            std::snprintf(item, sizeof item, "|%u:%x", read.index2, read.offset2);
            text += item;
        }
    }
    return text;
}

// Adds up the descriptor counts rather than the list entries, so an array of 8 textures counts as
// 8.
uint32_t ComputeDescriptors(const Shader::Info& info) {
    uint32_t total = 0;
    auto add = [&total](const auto& list) {
        for (const auto& descriptor : list) total += descriptor.count;
    };
    add(info.cbuf_descriptors);
    add(info.storage_descriptors);
    add(info.texture_buffer_descriptors);
    add(info.image_buffer_descriptors);
    add(info.texture_descriptors);
    add(info.image_descriptors);
    return total;
}

// Called once the build has succeeded, with the time of the whole build. The driver's share is
// subtracted from it and everything left, reading the code and asking the store included, is shown
// as translation: 30 ms with 12 ms in the driver prints 18 ms.
void ReportCompute(const ComputePipeline& pipeline, uint64_t ns, const std::string& source) {
    const BuildNotes& notes = ThisThreadsBuildNotes();
    std::string detail = "; stages " + source;
    if (!notes.libraries.empty()) detail += "; libraries " + notes.libraries;
    std::string code = ComputeHex(StageHash(pipeline.stage)) + ComputeTypes(pipeline, true);
    if (!pipeline.push) {
        code += "; " + std::to_string(ComputeDescriptors(pipeline.info)) + " descriptors, a set per draw";
    }
    Totals& totals = TheTotals();
    totals.CountBuild(false, ns);
    const int32_t hit = t_cache_hit;
    const double ms = double(ns) / 1e6, driver_ms = double(t_driver_ns) / 1e6;
    Log("nvn: new %s pipeline #%llu (t=%.2f s): %.1f ms (translation %.1f ms, driver %.1f ms, cache %s)%s; code %s",
        "compute", static_cast<unsigned long long>(totals.compute.load()), Uptime().second, ms, ms - driver_ms,
        driver_ms, hit == 1 ? "hit" : hit == 0 ? "miss" : "?", detail.c_str(), code.c_str());
}

// Expects the variant just built at the back of the list. Counts 2 to 8 log the types read by the
// newest and the first, to show what made them differ.
void ReportComputeVariants(const std::list<std::unique_ptr<ComputePipeline>>& list) {
    const size_t n = list.size();
    const ComputePipeline& newest = *list.back();
    if (n >= 2 && n <= 8) {
        Log("nvn %s: variant %zu of one program: texture types (handle:type) read%s; the first variant's%s",
            "compute", n, ComputeTypes(newest, false).c_str(), ComputeTypes(*list.front(), false).c_str());
    }
    // True for powers of two only: 4, 8, 16, 32. A program that keeps gaining variants is reported
    // ever more rarely instead of at each build. At 4 and 8 both messages appear.
    if (n >= 4 && (n & (n - 1)) == 0) {
        std::string reads;
        char item[64];
        for (const auto& read : newest.cbuf_reads) {
            std::snprintf(item, sizeof item, " c%u[0x%x]=0x%x (stage %u)", read.index, read.offset, read.value,
                          read.stage);
            reads += item;
        }
        Log("nvn %s: %zu pipeline variants of one program; the newest read%s%s", "compute", n,
            reads.empty() ? " nothing" : ":", reads.c_str());
    }
}

// Translates and builds a new variant; a failure is kept in it.
// The pipeline from a store entry; false (the entry dropped, the pipeline
// as before) when the driver refuses what the entry holds.
bool FromStore(ComputePipeline& pipeline, const StoredStage& entry, const std::string& store_key) {
    // Everything FinishCompute and later ComputeFits calls need comes from the entry: the info
    // shapes the descriptor layout, the reads decide which states the variant serves.
    try {
        pipeline.info = entry.info;
        pipeline.cbuf_reads = entry.cbuf_reads;
        pipeline.type_reads = entry.type_reads;
        FinishCompute(pipeline, entry.code, DiskCache());
        return true;
    } catch (const NotYet&) {
        // NotYet says nothing against the entry, so the entry stays in the store and
        // BuildComputeVariant keeps the reason as the variant's failure.
        throw;
    } catch (const std::exception& error) {
        Log("nvn: the driver refused a compute stage from the shader store (%s): dropped, translated instead",
            error.what());
        // Dropped so that the next lookup of this key does not run into the same refusal.
        StoreDrop(store_key);
        // The translation that follows records its own info and reads. Reads left over from the
        // entry would tie the variant to values its code does not depend on.
        pipeline.info = {};
        pipeline.cbuf_reads.clear();
        pipeline.type_reads.clear();
        return false;
    }
}

// Tries the store first and translates otherwise. What is thrown inside the try block ends up in
// pipeline.failure, which the caller turns into NotYet. The stage must already be set in the
// pipeline, as the code, both hashes and the store key are taken from it.
void BuildComputeVariant(ComputePipeline& pipeline, const RenderState& state) {
    ThisThreadsBuildNotes() = BuildNotes{};
    const auto start = std::chrono::steady_clock::now();
    // Given to the hooks and to MakeCompute alike. MakeCompute clears it once the control flow
    // graph is built, so reads made while following branches are told apart from those of the
    // translation proper.
    auto record = std::make_shared<bool>(true);
    auto recorder = std::make_shared<TypeRecorder>();
    ShaderHooks hooks = ReadHooks(pipeline.cbuf_reads, pipeline.type_reads, state, kComputeStage, record, recorder);
    std::vector<uint8_t> code = ReadCode(pipeline.stage);
    pipeline.code_hash = CodeHash(code, pipeline.stage);
    std::string source = "compute translated (store off)";
    std::optional<StoredStage> entry;
    try {
        std::string store_key;
        if (ShaderStoreOn()) {
            store_key = StoreKey(code, pipeline.stage, kComputeStage, "");
            entry = StoreGet(store_key);
            // Names the outcome ahead of the check below. If the entry does hold for this state,
            // one of the later branches replaces the text.
            source = entry ? "compute translated (its store entry's reads differ)"
                           : "compute translated (not in the store)";
            // A stored stage was specialised on words and types too; it is usable only if this
            // state still gives the same ones.
            if (entry && !StoredHolds(*entry, state)) entry.reset();
        }
        // In check mode the entry is not built from. It is kept for the comparison after a full
        // translation.
        if (entry && !ShaderStoreCheck() && !FromStore(pipeline, *entry, store_key)) {
            entry.reset();
            source = "compute translated (its store entry was refused)";
        }
        // Reaching this with an entry and no check mode means FromStore has already built the
        // pipeline.
        if (entry && !ShaderStoreCheck()) {
            TheTotals().from_store += 1;
            source = "compute from the store";
        } else {
            std::vector<uint32_t> spirv;
            // The code is passed as a copy because the handler below may still have to save it.
            // SPIR-V is asked for only in check mode, the one case in which an entry is left here.
            MakeCompute(pipeline, code, std::move(hooks), record, DiskCache(), entry ? &spirv : nullptr);
            if (entry) {
                CheckStored("compute", pipeline.code_hash, *entry, spirv, pipeline.info);
                source = "compute translated (checking its store entry)";
            }
        }
    } catch (const NotYet& reason) {
        // Kept without a log line or a saved copy of the code. The reads recorded so far stay too,
        // so only states that give the same values meet this failure again; others get a fresh
        // attempt.
        pipeline.failure = reason.what();
        return;
    } catch (const std::exception& error) {
        // The code is written out under the stage's hash so that the failure can be looked into
        // after the run.
        const std::string hash = SaveFailedCode(StageHash(pipeline.stage), code);
        pipeline.failure = std::string("malvor's translator: ") + error.what();
        Log("nvn: %s pipeline failed to translate (t=%.2f s): %s; code %s (saved to failed_shaders/); its %s skipped",
            "compute", Uptime().second, error.what(), hash.c_str(), "dispatches are");
        return;
    }
    // Marks a variant that is tied to constant-buffer values and so may get siblings.
    if (!pipeline.cbuf_reads.empty()) source += " pinned";
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    ReportCompute(pipeline, static_cast<uint64_t>(ns.count()), source);
}

} // namespace

// Copied field by field so that padding inside ProgramStage cannot make equal stages differ. The
// parts come to 8 + 9 * 4 + 8 = 52 bytes. The copying has no bounds check of its own: a new field
// needs a larger array here and in the header.
std::array<uint8_t, 52> ComputeKey(const ProgramStage& stage) {
    std::array<uint8_t, 52> key{};
    uint8_t* at = key.data();
    auto put = [&at](const void* data, size_t size) {
        std::memcpy(at, data, size);
        at += size;
    };
    const uint32_t words[10] = {stage.program_offset,    stage.program_size,      stage.constant_offset,
                                stage.constant_size,     stage.workgroup_size[0], stage.workgroup_size[1],
                                stage.workgroup_size[2], stage.shared_memory_size, stage.local_memory_size, 0};
    put(&stage.code, 8);
    put(words, 9 * 4);
    put(&stage.tag_value, 8);
    return key;
}

// Takes the first variant that fits the bound state, or builds one. The lock is held through the
// build, so two threads wanting the same program do not translate it twice, but dispatches of
// other programs wait as well.
ComputePipeline& ComputePipelineFor(const RenderState& state) {
    if (!state.compute_stage.present) Unsupported("a dispatch without a compute program");
    const auto key_bytes = ComputeKey(state.compute_stage.stage);
    // Built with an explicit length, since the key's bytes may hold zeros.
    const std::string key(reinterpret_cast<const char*>(key_bytes.data()), key_bytes.size());
    ComputeCache& cache = ComputePipelines();
    const std::lock_guard lock(cache.mutex);
    auto& list = cache.variants[key];
    for (auto& variant : list) {
        // Fit is tested before failure: a failed variant must not block a state with other values,
        // for which translation may succeed.
        if (!ComputeFits(*variant, state)) continue;
        if (!variant->failure.empty()) throw NotYet(variant->failure);
        return *variant;
    }
    // Listed before it is built, so a failure is remembered and later dispatches throw at once
    // instead of translating again.
    list.push_back(std::make_unique<ComputePipeline>());
    ComputePipeline& pipeline = *list.back();
    pipeline.stage = state.compute_stage.stage;
    BuildComputeVariant(pipeline, state);
    if (!pipeline.failure.empty()) throw NotYet(pipeline.failure);
    ReportComputeVariants(list);
    return pipeline;
}

// Turns the code into SPIR-V and passes it on to FinishCompute. The hooks answer the translator's
// reads of bound state and are used up by the call.
void MakeCompute(ComputePipeline& pipeline, std::vector<uint8_t> code, ShaderHooks hooks,
                 const std::shared_ptr<bool>& record, VkPipelineCache cache, std::vector<uint32_t>* spirv_out) {
    // Taken before the code is moved into the environment, which leaves the vector without its
    // contents.
    const uint64_t hash = CodeHash(code, pipeline.stage);
    // Held until the function returns, so the driver's build in FinishCompute runs under it too.
    const std::lock_guard lock(TranslatorLock());
    NvnEnvironment env(std::move(code), pipeline.stage, std::move(hooks));
    // The graph and the program point into these pools. Declared ahead of both, they are destroyed
    // after them.
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks(kComputePoolChunk);
    Shader::ObjectPool<Shader::IR::Inst> insts(kComputePoolChunk);
    Shader::ObjectPool<Shader::IR::Block> blocks(kComputePoolChunk);
    const uint32_t start = env.StartAddress();
    // Maxwell instructions are 8 bytes long, so any other start cannot be one.
    if (start % 8 != 0) throw Shader::InvalidArgument("initial_offset={} is not a multiple of 8", start);
    // Each group of 32 bytes opens with a control word that is not an instruction. A start of 0x60
    // therefore becomes 0x68, while 0x50 lies inside a group and stays.
    Shader::Maxwell::Flow::CFG cfg(env, flow_blocks, Shader::Maxwell::Location{start % 32 == 0 ? start + 8 : start},
                                   false);
    *record = false;
    Shader::IR::Program ir = TranslateComputeProgram(insts, blocks, env, cfg, ShaderHostInfo());
    RescalingPass(ir);
    DumpStage(pipeline.stage, ir);
    Shader::Backend::Bindings bindings{};
    std::vector<uint32_t> spirv = Shader::Backend::SPIRV::EmitSPIRV(ShaderProfile(), Shader::RuntimeInfo{}, ir, bindings);
    // When the variable names a folder, each translated stage is written there under its code
    // hash. An error creating the folder or writing the file does not stop the build.
    if (const char* folder = std::getenv("RT_NVN_DUMP_SPIRV")) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        char name[32];
        std::snprintf(name, sizeof name, "%016llx_5.spv", static_cast<unsigned long long>(hash));
        std::ofstream(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(spirv.data()), static_cast<std::streamsize>(spirv.size() * 4));
    }
    // FinishCompute lays out the descriptors from this info, so it has to be in place first.
    pipeline.info = ir.info;
    FinishCompute(pipeline, spirv, cache);
    // Moved out only now, as FinishCompute still needed the words.
    if (spirv_out != nullptr) *spirv_out = std::move(spirv);
}

// The part shared by fresh translations and store entries; pipeline.info must match the SPIR-V.
// Each object needs the ones before it: the set layout goes into the pipeline layout, the template
// takes both, and the pipeline takes the module and the layout.
void FinishCompute(ComputePipeline& pipeline, const std::vector<uint32_t>& spirv, VkPipelineCache cache) {
    const Vulkan::Device& device = *Vk().device;
    const auto& logical = device.GetLogical();
    pipeline.module = logical.CreateShaderModule({
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .codeSize = spirv.size() * sizeof(uint32_t),
        .pCode = spirv.data(),
    });
    Vulkan::DescriptorLayoutBuilder builder(device);
    builder.Add(pipeline.info, VK_SHADER_STAGE_COMPUTE_BIT);
    // Decided once for the set layout and the template, which must agree on whether descriptors
    // are pushed or written to a set.
    pipeline.push = UsePush(builder);
    pipeline.set_layout = builder.Bindings().empty() ? Vulkan::vk::DescriptorSetLayout{}
                                                     : builder.CreateDescriptorSetLayout(pipeline.push);
    // A stage without descriptors gets no set layout, and the pipeline layout below then counts
    // zero sets.
    const VkDescriptorSetLayout set = pipeline.set_layout ? *pipeline.set_layout : VK_NULL_HANDLE;
    // Declared for every compute pipeline, whether its shader reads the constants or not, so all
    // of them share the same range: 44 bytes from offset 0.
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, kComputePushBytes};
    pipeline.layout = logical.CreatePipelineLayout({
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .setLayoutCount = set != VK_NULL_HANDLE ? 1u : 0u,
        .pSetLayouts = set != VK_NULL_HANDLE ? &set : nullptr,
        .pushConstantRangeCount = 1,
        .pPushConstantRanges = &range,
    });
    // An update template needs at least one entry, so a stage without descriptors goes without.
    if (!builder.Entries().empty()) {
        pipeline.update_template = builder.CreateTemplate(set, *pipeline.layout, pipeline.push);
    }
    // The driver writes its feedback into this object, so it has to live until the pipeline has
    // been created.
    PipelineTimer timer;
    VkPipelineCreationFeedbackCreateInfo feedback{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pNext = nullptr,
        .pPipelineCreationFeedback = &timer.feedback,
        .pipelineStageCreationFeedbackCount = 0,
        .pPipelineStageCreationFeedbacks = nullptr,
    };
    pipeline.pipeline = logical.CreateComputePipeline(
        {
            .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
            .pNext = FeedbackOn() ? &feedback : nullptr,
            .flags = 0,
            .stage =
                {
                    .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    .pNext = nullptr,
                    .flags = 0,
                    .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                    .module = *pipeline.module,
                    .pName = "main",
                    .pSpecializationInfo = nullptr,
                },
            .layout = *pipeline.layout,
            .basePipelineHandle = VK_NULL_HANDLE,
            .basePipelineIndex = -1,
        },
        cache);
}

} // namespace rt::nvn
