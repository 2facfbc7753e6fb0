// The stage cache and the translation of one graphics stage.
#include "nvn/pipelines/stage_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include "nvn/objects/render.h" // NotYet
#include "nvn/pipelines/cbuf_words.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/pipelines/rescaling_pass.h"
#include "nvn/services.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/object_pool.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"

namespace rt::nvn {

namespace {

// Hands out one shared build of a graphics stage for as long as the state its translation read
// still matches. StageFor makes a key, searches the in-process cache under it, then the shader
// store, and last calls TranslateStageInto; both ways of making a build end in FinishStage, which
// creates the Vulkan objects. The hooks from ReadHooks note what a translation reads of the bound
// state, and ReadsHold compares those notes with a later state. ForgetStoredStages takes
// store-made builds out of circulation again when a pipeline using them is refused.
constexpr size_t kStagePoolChunk = 8192;
constexpr uint32_t kStageHeaderBytes = 80;
constexpr uint32_t kStageFragment = 1;
constexpr uint32_t kStageVertex = 0;

// The mutex guards both containers. One key can list several builds: they share code and
// assumptions but were translated under different constant-buffer words or texture types, so a key
// match alone does not make a build usable.
struct StageCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<std::shared_ptr<StageBuild>>> builds;
    // Builds taken out of use, kept alive: pipeline libraries are keyed by a
    // build's address, which a new build must not take over.
    std::vector<std::shared_ptr<StageBuild>> retired;
};

StageCache& Stages() {
    // Never destroyed: a builder thread may use it while the process exits.
    static StageCache& cache = *new StageCache;
    return cache;
}

// Copies the value's memory as it lies, so a uint32_t of 1 adds the bytes 01 00 00 00 on a
// little-endian host. A type with padding would make equal values give unequal keys.
template <typename T>
void Append(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The code's bytes go in whole rather than as a hash, so two different programs cannot meet under
// one key through a hash collision. The string holds raw binary, zero bytes included, and must not
// be treated as C text.
std::string StageKeyOf(const std::vector<uint8_t>& code, const ProgramStage& program, uint32_t stage,
                  const std::string& assumptions) {
    std::string key(code.begin(), code.end());
    Append(key, stage);
    Append(key, program.program_offset);
    Append(key, program.program_size);
    Append(key, program.constant_offset);
    Append(key, program.constant_size);
    return key + assumptions;
}

// Reads every recorded word again from the given state and stops at the first difference. A build
// without recorded reads holds for any state.
bool ReadsHold(const StageBuild& build, const RenderState& state) {
    for (const auto& read : build.cbuf_reads) {
        if (CbufWord(state, read.stage, read.index, read.offset) != read.value) return false;
    }
    for (const auto& read : build.type_reads) {
        if (!TypeHolds(read, state)) return false;
    }
    return true;
}

// Adds to this thread's notes, separated by commas, so a pipeline of two stages may read "<vertex>
// reused, <fragment> from the store" with the names StageName gives.
void Report(uint32_t stage, bool for_previous, const char* status) {
    std::string& notes = ThisThreadsBuildNotes().stages;
    if (!notes.empty()) notes += ", ";
    notes += stage <= 4 ? StageName(stage) : "?";
    notes += for_previous ? " (for its previous stage) " : " ";
    notes += status;
}

void DumpSpirv(const std::vector<uint8_t>& code, const ProgramStage& program, uint32_t stage,
               const std::vector<uint32_t>& spirv) {
    const char* folder = std::getenv("RT_NVN_DUMP_SPIRV");
    if (folder == nullptr) return;
    try {
        std::filesystem::create_directories(folder);
        // The longest name is 16 hash digits, an underscore, 10 digits of stage and ".spv", 31
        // characters and the terminator, so 40 bytes are enough.
        char name[40];
        std::snprintf(name, sizeof name, "%016llx_%u.spv",
                      static_cast<unsigned long long>(CodeHash(code, program)), stage);
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(spirv.data()), static_cast<std::streamsize>(spirv.size() * 4));
    } catch (const std::exception&) {
        // A dump is a diagnostic: the stage is built either way.
    }
}

// A stage taken from the store: its recorded info and reads, the Vulkan
// objects made from its SPIR-V.
std::shared_ptr<StageBuild> StageFromStore(const StoredStage& entry, uint32_t stage) {
    auto build = std::make_shared<StageBuild>();
    build->stage = stage;
    // The info has to be in place before FinishStage, which derives the descriptor bindings from
    // it and not from the SPIR-V.
    build->info = entry.info;
    build->cbuf_reads = entry.cbuf_reads;
    build->type_reads = entry.type_reads;
    FinishStage(*build, stage, entry.code);
    return build;
}

} // namespace

// Fills the handle's provenance: one word holding it, else one pair whose
// OR makes it; anything ambiguous keeps the handle as recorded.
void HandleProvenance(const TypeRecorder& words, GraphicsPipeline::TypeRead& read) {
    size_t singles = 0;
    for (const auto& word : words) {
        if (word.value != read.handle) continue;
        if (singles++ == 0) {
            read.index1 = word.index;
            read.offset1 = word.offset;
        }
    }
    // Two words with the handle's value leave its origin open, so kind becomes 0 even though
    // index1 and offset1 keep the first match. Readers must look at kind before the positions.
    if (singles != 0) {
        read.kind = singles == 1 ? 1 : 0;
        return;
    }
    // Reached only when no single word equals the handle. With handle 0x00500012, the words
    // 0x00500000 and 0x00000012 form a pair and give kind 2; a second matching pair would turn
    // that into 0.
    size_t pairs = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = i + 1; j < words.size(); ++j) {
            if (words[i].value == 0 || words[j].value == 0) continue;
            if ((words[i].value | words[j].value) != read.handle) continue;
            if (pairs++ == 0) {
                read.index1 = words[i].index, read.offset1 = words[i].offset;
                read.index2 = words[j].index, read.offset2 = words[j].offset;
            }
        }
    }
    read.kind = pairs == 1 ? 2 : 0;
}

// StageFor arrives here with the stage cache's mutex already held. Code that holds this lock must
// therefore not call StageFor, or two threads could each wait for the other's lock.
std::mutex& TranslatorLock() {
    static std::mutex lock;
    return lock;
}

// Leaves out upstream_outputs and the legacy mapping of the previous stage. A caller that sets
// those for a particular previous stage has to describe them in `extra`, otherwise a build fitted
// to one previous stage would be found for another.
std::string StageAssumptions(uint32_t stage, const Shader::RuntimeInfo& info, const std::string& extra) {
    std::string bytes;
    if (stage == kStageVertex) {
        for (const auto type : info.generic_in_types) Append(bytes, type);
    } else if (stage == kStageFragment) {
        for (const auto type : info.frag_output_types) Append(bytes, type);
    }
    Append(bytes, static_cast<uint8_t>(info.remap_depth));
    Append(bytes, static_cast<uint32_t>(info.geometry_input));
    return bytes + extra;
}

// The returned build is shared with other pipelines and stays in the cache, so callers must treat
// it as read-only. An exception from the translation passes through before anything is added to
// the cache.
std::shared_ptr<StageBuild> StageFor(const ProgramStage& program, uint32_t stage, const RenderState& state,
                                     const Shader::RuntimeInfo& info, const std::string& extra) {
    std::vector<uint8_t> code = ReadCode(program);
    const std::string assumptions = StageAssumptions(stage, info, extra);
    const std::string key = StageKeyOf(code, program, stage, assumptions);
    StageCache& cache = Stages();
    // Held to the end, through translation and driver calls: a second thread asking for the same
    // stage waits and then finds the finished build instead of translating it again.
    const std::lock_guard lock(cache.mutex);
    const bool for_previous = !extra.empty();
    if (const auto listed = cache.builds.find(key); listed != cache.builds.end()) {
        for (const auto& build : listed->second) {
            if (!ReadsHold(*build, state)) continue;
            TheTotals().reused += 1;
            Report(stage, for_previous, "reused");
            return build;
        }
    }
    std::optional<StoredStage> entry;
    std::string status = "translated (store off)";
    if (ShaderStoreOn()) {
        const std::string store_key = StoreKey(code, program, stage, assumptions);
        entry = StoreGet(store_key);
        status = entry ? "translated (its store entry's reads differ)" : "translated (not in the store)";
        // An entry recorded under other constant-buffer words or texture types is set aside but
        // stays in the store, as it may fit a later state.
        if (entry && !StoredHolds(*entry, state)) entry.reset();
        // In check mode a fitting entry is not used; it is kept so that the fresh translation
        // below can be compared with it.
        if (entry && !ShaderStoreCheck()) {
            try {
                auto build = StageFromStore(*entry, stage);
                // These two keys let ForgetStoredStages find the store entry and the cache list
                // later. Translated builds leave them empty, and an empty store_key is how that
                // function tells them apart.
                build->store_key = store_key;
                build->cache_key = key;
                TheTotals().from_store += 1;
                Report(stage, for_previous, "from the store");
                cache.builds[key].push_back(build);
                return build;
            } catch (const NotYet&) {
                // Comes before the general handler so that NotYet reaches the caller and does not
                // count as a refusal, which would drop the store entry.
                throw;
            } catch (const std::exception& error) {
                // The driver refused what the entry holds: translated instead.
                Log("nvn: the driver refused a %s stage from the shader store (%s): dropped, translated instead",
                    stage <= 4 ? StageName(stage) : "?", error.what());
                StoreDrop(store_key);
                // Without this reset the refused entry would look like one kept for checking, and
                // the translation would be compared with it.
                entry.reset();
                status = "translated (its store entry was refused)";
            }
        }
        if (entry) status = "translated (checking its store entry)";
    }
    // Taken now because the code is moved away into TranslateStageInto, while the check after it
    // still needs the hash.
    const uint64_t code_hash = CodeHash(code, program);
    auto build = std::make_shared<StageBuild>();
    build->stage = stage;
    // Starts true so that words read while the control flow is built are pinned in cbuf_reads;
    // TranslateStageInto switches it off through the same shared flag.
    auto record = std::make_shared<bool>(true);
    auto recorder = std::make_shared<TypeRecorder>();
    std::vector<uint32_t> spirv;
    TranslateStageInto(*build, std::move(code), program, stage, info,
                       ReadHooks(build->cbuf_reads, build->type_reads, state, stage, record, recorder), record,
                       entry ? &spirv : nullptr);
    if (entry) CheckStored("graphics", code_hash, *entry, spirv, build->info);
    TheTotals().alone += 1;
    // Pinned means the control flow depended on constant-buffer words, so this build is reused
    // only while those words keep their values.
    if (!build->cbuf_reads.empty()) status += " pinned";
    Report(stage, for_previous, status.c_str());
    cache.builds[key].push_back(build);
    return build;
}

bool ForgetStoredStages(const GraphicsPipeline& pipeline) {
    bool any = false;
    StageCache& cache = Stages();
    for (const auto& stage : pipeline.stages) {
        const std::shared_ptr<StageBuild>& build = stage.build;
        if (build == nullptr || build->store_key.empty()) continue;
        StoreDrop(build->store_key);
        const std::lock_guard lock(cache.mutex);
        auto& list = cache.builds[build->cache_key];
        // Only this build leaves the list; others under the same key stay usable. Pipelines that
        // already hold it keep their own reference.
        list.erase(std::remove(list.begin(), list.end(), build), list.end());
        cache.retired.push_back(build);
        any = true;
    }
    return any;
}

// The hooks keep references to both vectors and to the state, so these must outlive the
// translation. The flag and the recorder are shared pointers, which lets both hooks and the caller
// see the same ones.
ShaderHooks ReadHooks(std::vector<GraphicsPipeline::CbufRead>& cbuf_reads,
                      std::vector<GraphicsPipeline::TypeRead>& type_reads, const RenderState& state, uint32_t stage,
                      std::shared_ptr<bool> record, std::shared_ptr<TypeRecorder> recorder) {
    ShaderHooks hooks;
    hooks.cbuf = [&cbuf_reads, &state, stage, record, recorder](uint32_t index, uint32_t offset) {
        const uint32_t value = CbufWord(state, stage, index, offset);
        if (*record) {
            cbuf_reads.push_back({stage, index, offset, value});
        } else {
            // Each position is recorded once. A word read twice would otherwise count as two
            // holders of a handle, and HandleProvenance would call its origin ambiguous.
            const bool known = std::any_of(recorder->begin(), recorder->end(), [&](const RecordedWord& word) {
                return word.index == index && word.offset == offset;
            });
            if (!known) recorder->push_back({index, offset, value});
        }
        return value;
    };
    hooks.texture_type = [&type_reads, &state, stage, recorder](uint32_t handle) {
        bool present = false;
        const Shader::TextureType type = TextureTypeOf(state, handle, &present);
        GraphicsPipeline::TypeRead read{stage, handle, static_cast<uint32_t>(type), 0, 0, 0, 0, 0,
                                        static_cast<uint8_t>(present)};
        // Only words recorded up to this moment can explain the handle; a word read later does not
        // change this entry.
        HandleProvenance(*recorder, read);
        type_reads.push_back(read);
        return type;
    };
    return hooks;
}

void TranslateStageInto(StageBuild& build, std::vector<uint8_t> code, const ProgramStage& program, uint32_t stage,
                        const Shader::RuntimeInfo& info, ShaderHooks hooks, const std::shared_ptr<bool>& record,
                        std::vector<uint32_t>* spirv_out) {
    const std::lock_guard lock(TranslatorLock());
    // The environment gets a copy of the code, since DumpSpirv still hashes it further down.
    NvnEnvironment env(code, program, std::move(hooks));
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks(kStagePoolChunk);
    Shader::ObjectPool<Shader::IR::Inst> insts(kStagePoolChunk);
    Shader::ObjectPool<Shader::IR::Block> blocks(kStagePoolChunk);
    // Instructions start after the stage header: with a start address of 0x100 the control flow
    // begins at 0x150. Building the graph is the phase whose constant-buffer reads are pinned.
    Shader::Maxwell::Flow::CFG cfg(env, flow_blocks, Shader::Maxwell::Location{env.StartAddress() + kStageHeaderBytes},
                                   false);
    *record = false;
    Shader::IR::Program ir = Shader::Maxwell::TranslateProgram(insts, blocks, env, cfg, ShaderHostInfo());
    RescalingPass(ir);
    const Shader::RuntimeInfo runtime = info;
    Shader::Maxwell::ConvertLegacyToGeneric(ir, runtime);
    DumpStage(program, ir);
    Shader::Backend::Bindings bindings{};
    SetRescaleBase(bindings, ir.stage);
    std::vector<uint32_t> spirv = Shader::Backend::SPIRV::EmitSPIRV(ShaderProfile(), runtime, ir, bindings);
    // The fragment stage stays in set 0. The other stages are moved to the set StageSet gives
    // them, so that their bindings do not collide with it in the pipeline layout.
    if (stage != kStageFragment) {
        MoveDescriptorSet(spirv, StageSet(stage));
        MakePositionInvariant(spirv);
    }
    DumpSpirv(code, program, stage, spirv);
    build.info = ir.info;
    FinishStage(build, stage, spirv);
    if (spirv_out != nullptr) *spirv_out = std::move(spirv);
}

// Needs build.info filled in beforehand. Stages without bindings get a null set layout and no
// template.
void FinishStage(StageBuild& build, uint32_t stage, const std::vector<uint32_t>& spirv) {
    const Vulkan::Device& device = *Vk().device;
    build.module = device.GetLogical().CreateShaderModule({
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .codeSize = spirv.size() * sizeof(uint32_t),
        .pCode = spirv.data(),
    });
    Vulkan::DescriptorLayoutBuilder builder(device);
    builder.Add(build.info, StageBit(stage));
    // Only the fragment stage's set may be pushed: it is set 0 of every
    // pipeline layout, so a template made against its own layout fits all.
    build.push = stage == kStageFragment && UsePush(builder);
    build.set_layout = builder.Bindings().empty() ? Vulkan::vk::DescriptorSetLayout{}
                                                  : builder.CreateDescriptorSetLayout(build.push);
    const bool entries = !builder.Entries().empty();
    // A push template is tied to a pipeline layout, so one is made from this set alone. The
    // ordinary template writes to a descriptor set and needs none, hence the null handle.
    if (build.push) {
        const VkDescriptorSetLayout set = *build.set_layout;
        build.push_layout = PipelineLayout(std::span(&set, set == VK_NULL_HANDLE ? 0 : 1));
        if (entries) build.push_template = builder.CreateTemplate(*build.set_layout, *build.push_layout, true);
    } else if (entries) {
        build.set_template = builder.CreateTemplate(*build.set_layout, VK_NULL_HANDLE, false);
    }
}

// Without Invariant, two shaders computing the same position may differ in the last bits, which
// breaks passes that test for equal depth.
void MakePositionInvariant(std::vector<uint32_t>& words) {
    static const bool on = [] {
        const char* value = std::getenv("RT_NVN_INVARIANT");
        return value == nullptr || std::strcmp(value, "0") != 0;
    }();
    constexpr size_t kHeaderWords = 5;
    constexpr uint32_t kOpDecorate = 71, kOpVariable = 59;
    constexpr uint32_t kBuiltIn = 11, kPosition = 0, kOutput = 3, kInvariant = 18;
    if (!on || words.size() < kHeaderWords + 1) return;
    std::map<uint32_t, size_t> positions; // id -> the word just after its decoration
    std::vector<uint32_t> outputs;
    for (size_t at = kHeaderWords; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        // A zero count would loop forever and an overlong one would read past the end. Nothing has
        // been changed yet, so the module is left as it was.
        if (count == 0 || at + count > words.size()) return;
        const uint32_t opcode = words[at] & 0xFFFF;
        // A SPIR-V instruction's first word holds its length above its opcode: 0x00040047 is a
        // four-word OpDecorate, followed by the target id, the decoration and its operand.
        if (opcode == kOpDecorate && count >= 4 && words[at + 2] == kBuiltIn && words[at + 3] == kPosition) {
            positions[words[at + 1]] = at + count;
        }
        if (opcode == kOpVariable && count >= 4 && words[at + 3] == kOutput) outputs.push_back(words[at + 2]);
        at += count;
    }
    for (const auto& [id, after] : positions) {
        // Skips a Position that is an input, such as the one a geometry stage reads.
        if (std::find(outputs.begin(), outputs.end(), id) == outputs.end()) continue;
        const uint32_t decoration[3] = {3u << 16 | kOpDecorate, id, kInvariant};
        // Inserting right behind the BuiltIn decoration keeps the new one within the module's
        // annotation section. It shifts all later words, so the other saved offsets are stale and
        // the function returns.
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(after), std::begin(decoration), std::end(decoration));
        return;
    }
}

} // namespace rt::nvn
