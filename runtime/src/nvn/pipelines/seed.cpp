// Seeding: workers take the seed stages one by one, translate each with
// assumed answers for what only the running game could tell, create its
// pipeline library part (or compute pipeline) through the pipeline cache
// object, throw the object away, and put the translation into the shader
// store under the key the live stage build will look for.
#include "nvn/pipelines/seed.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "env.h"
#include "platform/posix.h"
#include "nvn/pipelines/compute_pipeline.h"
#include "nvn/pipelines/pipeline_cache_file.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/objects/program.h"
#include "nvn/objects/render.h"
#include "nvn/pipelines/seed_text.h"
#include "nvn/services.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/object_pool.h"

namespace rt::nvn {

namespace seed {

// Turns the words of a constant buffer into one-bit markers, so a texture handle met during
// translation tells which words it was read from. Start fills one shared Seed, checks the marker
// and launches the workers, which take stage numbers from an atomic counter. For each stage
// SeedStage clears the thread's word list, then SeedCompute or SeedGraphics translates with hooks
// that call SeedCbuf and PlainType. The recorded type reads are turned back into buffer offsets
// before they reach the store. The last worker to end runs Complete, which flushes the store and
// hands over the marker.
constexpr uint32_t kSeedBuffer = 2;
// One word per bit of a 32-bit handle. A larger limit would make the shifts by word number
// undefined.
constexpr size_t kSeedWordsMax = 32;
constexpr uint32_t kVertex = 0, kFragment = 1, kCompute = 5;
constexpr size_t kSeedPoolChunk = 8192;
// Added to program_offset in 64 bits, so an offset of 0xFFFFFFF0 gives 0x100000040 and fails the
// size test instead of wrapping to 0x40.
constexpr uint64_t kProgramHeaderBytes = 80;
constexpr uint64_t kProgressEvery = 2000;
constexpr uint64_t kFailuresLogged = 5;

// Shared by all workers without a lock. Start fills the plain fields before the first thread
// exists and the workers only read them; what changes afterwards is atomic.
struct Seed {
    std::filesystem::path folder;
    std::vector<std::string> names;
    bool negative_one_to_one = false;
    // `next` is the index of the next name to hand out. A stage ends in one of `built`,
    // `left_to_play` or `failed`, while `finished` counts workers that have run out of stages, not
    // stages.
    std::atomic<uint64_t> next{0}, built{0}, left_to_play{0}, failed{0}, finished{0};
    std::atomic<uint64_t> types_found{0}, types_by_rule{0}, already_cached{0}, stored{0}, not_stored{0};
    std::atomic<uint64_t> work_ns{0}, library_ns{0};
    std::filesystem::path marker_file;
    std::string marker_text;
    int64_t start = 0;
    uint32_t threads = 0;
};

// The words of constant buffer 2 the current stage of this thread read.
struct SeedWords {
    // The position of an offset is the bit SeedCbuf answers for it, so entries must not be
    // reordered or removed while a stage is in work.
    std::vector<uint32_t> offsets;
    bool overflow = false;
};
// Thread-local because a worker has one stage in hand at a time, and the bits have a meaning only
// within that stage.
thread_local SeedWords t_seed_words;

// The steady clock keeps durations right when the system time is set during a run.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double SecondsSince(int64_t start) { return static_cast<double>(NowNs() - start) / 1e9; }

// What the assembly text says of one stage's textures.
struct StageText {
    SeedTypeMap types;
    Shader::TextureType fallback;
};

// Finds the words behind a handle from its bits and looks the type up under the OR of their
// offsets. With offsets {0x20, 0x24}, handle 3 gives key 0x24 and handle 1 gives key 0x20. A key
// the text does not know gets the stage's fallback type.
Shader::TextureType PlainType(Seed& seed, const StageText& text, uint32_t handle) {
    const std::vector<uint32_t>& offsets = t_seed_words.offsets;
    uint32_t key = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if ((handle >> i & 1) != 0) key |= offsets[i];
    }
    if (const auto found = text.types.find(key); found != text.types.end()) {
        seed.types_found += 1;
        return found->second;
    }
    seed.types_by_rule += 1;
    return text.fallback;
}

std::function<Shader::TextureType(uint32_t)> RecordingType(Seed& seed, const StageText& text, uint32_t stage,
                                                           std::vector<GraphicsPipeline::TypeRead>& reads) {
    // The hook holds references to `seed`, `text` and `reads`, so all three must outlive the
    // translation that calls it.
    return [&seed, &text, stage, &reads](uint32_t handle) {
        const Shader::TextureType type = PlainType(seed, text, handle);
        // The handle is kept as raw bits here. RewriteRead fills in the kind and the word
        // positions later, once the stage is known to be storable.
        reads.push_back({stage, handle, static_cast<uint32_t>(type), 0, 0, 0, 0, 0, 1});
        return type;
    };
}

// A stage is kept out of the store when its texture handles cannot be told
// by one or two whole words of buffer 2 on replay.
bool Storable(const Shader::Info& info) {
    // After an overflow some word was answered with 0, so the handles no longer name all their
    // words.
    if (t_seed_words.overflow) return false;
    auto plain = [](const auto& list) {
        return std::all_of(list.begin(), list.end(), [](const auto& d) {
            return d.cbuf_shift == 0 && d.second_cbuf_shift == 0 && d.count == 1;
        });
    };
    // Image descriptors are tested for arrays only; the shift tests apply to the two texture
    // lists.
    auto single = [](const auto& list) {
        return std::all_of(list.begin(), list.end(), [](const auto& d) { return d.count == 1; });
    };
    return plain(info.texture_descriptors) && plain(info.texture_buffer_descriptors) &&
           single(info.image_descriptors) && single(info.image_buffer_descriptors);
}

// The read's words from the bits of its handle; false when they are none,
// more than two, or a bit names no word.
bool RewriteRead(GraphicsPipeline::TypeRead& read) {
    // Takes the words in bit order, which is the order the stage first read them. With offsets
    // {0x10, 0x14, 0x18}, handle 5 becomes kind 2 with words 0x10 and 0x18.
    const std::vector<uint32_t>& offsets = t_seed_words.offsets;
    std::vector<uint32_t> words;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((read.handle >> bit & 1) == 0) continue;
        // A bit beyond the list was not handed out by SeedCbuf, so the handle holds something
        // other than word markers.
        if (bit >= offsets.size()) return false;
        words.push_back(offsets[bit]);
    }
    // No words means the handle did not come from buffer 2; a read has room for two at most.
    if (words.empty() || words.size() > 2) return false;
    read.kind = static_cast<uint32_t>(words.size());
    read.index1 = kSeedBuffer;
    read.offset1 = words[0];
    if (words.size() == 2) {
        read.index2 = kSeedBuffer;
        read.offset2 = words[1];
    }
    return true;
}

void SeedStore(Seed& seed, const std::string& key, std::vector<uint32_t> spirv, const Shader::Info& info,
               std::vector<GraphicsPipeline::TypeRead> reads) {
    if (!ShaderStoreOn()) return;
    bool storable = Storable(info);
    // The first read that cannot be rewritten ends the rewriting. The reads left half done do no
    // harm, since the whole stage is then dropped from the store.
    for (auto& read : reads) storable = storable && RewriteRead(read);
    if (!storable) {
        seed.not_stored += 1;
        return;
    }
    // The SPIR-V and the reads are moved, so the caller's copies are spent after this call.
    StorePut(key, StoredStage{std::move(spirv), info, {}, std::move(reads)});
    seed.stored += 1;
}

// Whether the compute stage's control flow depends on constant-buffer words.
bool ComputePinned(const std::vector<uint8_t>& code, const ProgramStage& stage, const StageText& text, Seed& seed) {
    // Builds only the control flow graph and watches whether that asks for a constant. The graph
    // is thrown away; the answer is the flag.
    bool pinned = false;
    ShaderHooks hooks;
    // Answers 0 without going through SeedCbuf, so this trial leaves the thread's word list empty
    // for the real translation.
    hooks.cbuf = [&pinned](uint32_t, uint32_t) {
        pinned = true;
        return 0u;
    };
    hooks.texture_type = [&seed, &text](uint32_t handle) { return PlainType(seed, text, handle); };
    // Held until the function returns, so it covers the environment and the whole graph building.
    const std::lock_guard lock(TranslatorLock());
    NvnEnvironment env(code, stage, std::move(hooks));
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks(kSeedPoolChunk);
    const uint32_t start = env.StartAddress();
    if (start % 8 != 0) throw Shader::InvalidArgument("initial_offset={} is not a multiple of 8", start);
    // Maxwell code comes in 32-byte bundles that open with an 8-byte scheduling word. A start of
    // 0x40 is such a word and moves to 0x48; a start of 0x48 is already an instruction.
    Shader::Maxwell::Flow::CFG cfg(env, flow_blocks, Shader::Maxwell::Location{start % 32 == 0 ? start + 8 : start},
                                   false);
    return pinned;
}

bool SeedCompute(Seed& seed, const std::vector<uint8_t>& code, const ProgramStage& stage, const StageText& text) {
    // Tested before any pipeline work: a flow that hangs on real constants cannot be settled with
    // assumed ones, so such a stage is left to play.
    if (ComputePinned(code, stage, text, seed)) return false;
    const int64_t start = NowNs();
    ComputePipeline pipeline;
    pipeline.stage = stage;
    std::vector<GraphicsPipeline::TypeRead> reads;
    ShaderHooks hooks{[](uint32_t buffer, uint32_t offset) { return SeedCbuf(buffer, offset); },
                      RecordingType(seed, text, kCompute, reads)};
    std::vector<uint32_t> spirv;
    // Reset first, so that a hit left over from this thread's previous stage is not counted again.
    t_cache_hit = -1;
    MakeCompute(pipeline, code, std::move(hooks), std::make_shared<bool>(true), DiskCache(), &spirv);
    if (t_cache_hit == 1) seed.already_cached += 1;
    // Must follow MakeCompute, which fills the SPIR-V, `pipeline.info` and the reads that are
    // stored here.
    SeedStore(seed, StoreKey(code, stage, kCompute, ""), std::move(spirv), pipeline.info, std::move(reads));
    seed.library_ns += static_cast<uint64_t>(NowNs() - start);
    return true;
}

// The stage's pipeline library part, created through the cache object and
// destroyed at once: only the driver's cache keeps what it compiled.
void CreateLibrary(Seed& seed, const StageBuild& build, uint32_t number, VkRenderPass pass) {
    const bool vertex = number == kVertex;
    // A stage without a set layout of its own passes a null handle in its place.
    const VkDescriptorSetLayout own = build.set_layout ? *build.set_layout : VK_NULL_HANDLE;
    // The vertex stage's descriptors sit in set 1 and the fragment stage's in set 0, so the vertex
    // layout needs an empty first entry.
    const std::array<VkDescriptorSetLayout, 2> vertex_sets{VK_NULL_HANDLE, own};
    const Vulkan::vk::PipelineLayout layout =
        vertex ? PipelineLayout(vertex_sets) : PipelineLayout(std::span(&own, 1));
    const VkPipelineShaderStageCreateInfo shader{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
        .pNext = nullptr,
        .flags = 0,
        .stage = vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT,
        .module = *build.module,
        .pName = "main",
        .pSpecializationInfo = nullptr,
    };
    const VkPipelineViewportDepthClipControlCreateInfoEXT clip_control{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_DEPTH_CLIP_CONTROL_CREATE_INFO_EXT,
        .pNext = nullptr,
        .negativeOneToOne = VK_TRUE,
    };
    // Null viewport and scissor pointers are valid in Vulkan only while both are dynamic state, so
    // kPreRasterDynamic must go on covering them.
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .pNext = seed.negative_one_to_one && ShaderProfile().has_native_ndc ? &clip_control : nullptr,
        .flags = 0,
        .viewportCount = 1,
        .pViewports = nullptr,
        .scissorCount = 1,
        .pScissors = nullptr,
    };
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

    // Owns the feedback structure the driver writes into, so it has to live until the flags are
    // read at the end.
    PipelineTimer timer;
    const VkGraphicsPipelineLibraryCreateInfoEXT library{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
        .pNext = nullptr,
        .flags = vertex ? VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT
                        : VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT,
    };
    // With feedback on, the feedback goes in front of the library information.
    const VkPipelineCreationFeedbackCreateInfo feedback{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pNext = &library,
        .pPipelineCreationFeedback = &timer.feedback,
        .pipelineStageCreationFeedbackCount = 0,
        .pPipelineStageCreationFeedbacks = nullptr,
    };
    VkGraphicsPipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    create.pNext = FeedbackOn() ? static_cast<const void*>(&feedback) : &library;
    // The library bit makes this a part to be linked later, and the retain bit keeps what a link
    // with link-time optimization needs.
    create.flags = VK_PIPELINE_CREATE_LIBRARY_BIT_KHR | VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT;
    create.stageCount = 1;
    create.pStages = &shader;
    // Each library part takes only its own state: viewport and rasterization before the
    // rasterizer, multisample and depth-stencil with the fragment shader. Vertex input and color
    // blending belong to parts not created here, so their pointers stay null.
    if (vertex) {
        create.pViewportState = &viewport;
        create.pRasterizationState = &raster;
        create.pDynamicState = &kPreRasterDynamic;
    } else {
        create.pMultisampleState = &multisample;
        create.pDepthStencilState = &depth;
        create.pDynamicState = &kFragmentDynamic;
    }
    create.layout = *layout;
    create.renderPass = pass;
    create.subpass = 0;
    create.basePipelineIndex = -1;
    t_cache_hit = -1;
    const int64_t start = NowNs();
    {
        // The inner scope destroys the pipeline before the clock is read, so the time covers
        // creation and destruction.
        const Vulkan::vk::Pipeline pipeline = Vk().device->GetLogical().CreateGraphicsPipeline(create, DiskCache());
    }
    seed.library_ns += static_cast<uint64_t>(NowNs() - start);
    // The hit bit means something only when the valid bit is set too, hence the test for both.
    constexpr VkPipelineCreationFeedbackFlags kHit =
        VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT | VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT;
    if ((timer.feedback.flags & kHit) == kHit) seed.already_cached += 1;
}

bool SeedGraphics(Seed& seed, const std::vector<uint8_t>& code, const ProgramStage& stage, const StageText& text,
                  const std::string& assembly, VkRenderPass pass) {
    const uint32_t number = stage.stage;
    Shader::RuntimeInfo info{};
    // Assumes the stage before wrote all outputs, as no neighbour stage is known here.
    info.upstream_outputs.mask.set();
    if (number == kVertex) {
        // The depth mode enters twice, here in the translation and again in CreateLibrary's
        // viewport state.
        info.remap_depth = seed.negative_one_to_one;
        // Bit n set means generic attribute n is read as an integer: a value of 0x5 marks
        // attributes 0 and 2 as unsigned.
        const uint64_t integers = IntegerAttributes(assembly);
        for (uint32_t n = 0; n < 32; ++n) {
            if ((integers >> n & 1) != 0) info.generic_in_types[n] = Shader::AttributeType::UnsignedInt;
        }
    }
    // Shared with TranslateStageInto. While it is true, any constant read counts as pinned control
    // flow; reads made after it turns false are ordinary ones.
    auto scanning = std::make_shared<bool>(true);
    bool pinned = false;
    std::vector<GraphicsPipeline::TypeRead> reads;
    ShaderHooks hooks;
    hooks.cbuf = [scanning, &pinned](uint32_t buffer, uint32_t offset) {
        if (*scanning) pinned = true;
        return SeedCbuf(buffer, offset);
    };
    hooks.texture_type = RecordingType(seed, text, number, reads);
    StageBuild build;
    build.stage = number;
    std::vector<uint32_t> spirv;
    TranslateStageInto(build, code, stage, number, info, std::move(hooks), scanning, &spirv);
    // Known only after the translation, and checked before the store and the library, so a pinned
    // stage leaves nothing in either.
    if (pinned) return false;
    // The assumptions about the stage are part of the key, so a live build finds this entry only
    // if its own assumptions give the same text.
    const std::string key = StoreKey(code, stage, number, StageAssumptions(number, info, ""));
    SeedStore(seed, key, std::move(spirv), build.info, std::move(reads));
    CreateLibrary(seed, build, number, pass);
    return true;
}

// One stage: true when built, false when it is left to play; throws when
// its translation or creation fails.
bool SeedStage(Seed& seed, const std::string& name, VkRenderPass pass) {
    // ReadAll gives an empty result for a missing file. Without a full control section the stage
    // is left to play, while a graphics stage without code throws below. Without assembly text the
    // type lookups have only what an empty text yields.
    const std::vector<uint8_t> control = ReadAll(seed.folder / (name + ".ctrl"));
    const std::vector<uint8_t> code = ReadAll(seed.folder / (name + ".code"));
    const std::vector<uint8_t> text_bytes = ReadAll(seed.folder / (name + ".asm"));
    if (control.size() < kControlSectionSize) return false;
    std::string error;
    const std::optional<ProgramStage> stage = ParseControlBytes(control.data(), 0, error);
    if (!stage) return false;
    // Must come before any translation, or the bits would still stand for the previous stage's
    // words.
    ClearSeedWords();
    const std::string assembly(text_bytes.begin(), text_bytes.end());
    const StageText text{TextureTargets(assembly), DefaultTextureType(assembly)};
    // Compute goes first because the program header size check further down is meant for graphics
    // stages.
    if (stage->stage == kCompute) return SeedCompute(seed, code, *stage, text);
    if (stage->stage != kVertex && stage->stage != kFragment) return false;
    // A cut seed file fails this stage instead of stopping the run.
    if (uint64_t{stage->program_offset} + kProgramHeaderBytes > code.size()) {
        throw std::runtime_error("its code (" + std::to_string(code.size()) +
                                 " bytes) is too small for its program header");
    }
    return SeedGraphics(seed, code, *stage, text, assembly, pass);
}

// Runs once, on the last worker to finish, when the counters no longer change.
void Complete(Seed& seed) {
    const uint64_t built = seed.built;
    // Average in milliseconds: 6,000,000,000 ns over 3000 stages gives 2.00. With nothing built it
    // is 0 instead of a division by zero.
    const double per_stage = built == 0 ? 0.0 : static_cast<double>(seed.library_ns) / 1e6 / static_cast<double>(built);
    Log("nvn seed: done in %.0f s: %zu stages built into our pipeline cache, %zu left to play (geometry, pinned "
        "control flow), %zu failed; %.0f s of work on %u threads, the driver's library creations %.2f ms per stage "
        "built; texture types asked %zu times, %zu found in the text (the rest: the stage's rule); %zu already in our "
        "pipeline cache; the marker is written with the cache's next write",
        SecondsSince(seed.start), static_cast<size_t>(built), static_cast<size_t>(seed.left_to_play.load()),
        static_cast<size_t>(seed.failed.load()), static_cast<double>(seed.work_ns) / 1e9, seed.threads, per_stage,
        static_cast<size_t>(seed.types_found + seed.types_by_rule), static_cast<size_t>(seed.types_found.load()),
        static_cast<size_t>(seed.already_cached.load()));
    Log("nvn seed: %zu stages into the shader store, %zu not (a texture handle of shifted, arrayed or more than two "
        "words)",
        static_cast<size_t>(seed.stored.load()), static_cast<size_t>(seed.not_stored.load()));
    // The flush comes first because the marker records the number of entries it returns, which
    // DoneBefore compares on a later start.
    const size_t entries = StoreFlush();
    SetSeedMarker(seed.marker_file, seed.marker_text + SeedMarkerStore(entries));
}

void Worker(Seed& seed) {
    // One render pass with a single color target and depth-stencil serves all graphics stages of
    // this worker.
    std::array<VkFormat, 8> formats{};
    formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
    const VkRenderPass pass = TargetsPass(formats, 1, VK_FORMAT_D32_SFLOAT_S8_UINT);
    for (;;) {
        // The atomic increment gives each index to exactly one worker. Counting past the end is
        // harmless and simply ends the loop.
        const uint64_t i = seed.next++;
        if (i >= seed.names.size()) break;
        const int64_t start = NowNs();
        try {
            if (SeedStage(seed, seed.names[i], pass)) {
                seed.built += 1;
            } else {
                seed.left_to_play += 1;
            }
        } catch (const std::exception& error) {
            // The increment sits inside the test, so all failures are counted while only the first
            // five are logged. The worker then goes on with its next stage.
            if (seed.failed++ < kFailuresLogged) Log("nvn seed: %s: %s", seed.names[i].c_str(), error.what());
        }
        seed.work_ns += static_cast<uint64_t>(NowNs() - start);
        // Other workers raise these counters at the same time, so the sum only paces the progress
        // lines.
        const uint64_t done = seed.built + seed.left_to_play + seed.failed;
        if (done % kProgressEvery == 0) {
            Log("nvn seed: %zu of %zu stages (%.0f s)", static_cast<size_t>(done), seed.names.size(),
                SecondsSince(seed.start));
        }
    }
    // Only one worker can see its increment reach the thread count, and by then the others have
    // finished their stages.
    if (++seed.finished == seed.threads) Complete(seed);
}

std::string ReadText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    return {bytes.begin(), bytes.end()};
}

// The marker stands only while the files it speaks for still hold what it
// says: the cache file a cache of this device, the store at least the
// entries it had, each readable. Otherwise the seeding runs again.
bool DoneBefore(const Seed& seed) {
    std::error_code error;
    // The error_code form reports a file system problem as "not there" instead of throwing.
    if (!std::filesystem::exists(seed.marker_file, error)) return false;
    const std::optional<size_t> entries = SeedMarkerEntries(ReadText(seed.marker_file), seed.marker_text);
    // A marker written for another device, driver, stage list, depth mode or store does not match
    // and leads to seeding without a message.
    if (!entries) return false;
    const std::filesystem::path cache = PipelineCacheFilePath();
    if (cache.empty() || !std::filesystem::exists(cache, error)) return false;
    std::string damage;
    if (!PipelineCacheFileFits()) damage = "the pipeline cache is not one of this device";
    if (damage.empty() && ShaderStoreOn()) {
        const size_t readable = StoreReadable();
        // More entries than recorded are fine. With 3000 in the marker, 3100 readable stages pass
        // and 2990 start the seeding again.
        if (readable < *entries) {
            damage = "the shader store holds " + std::to_string(readable) + " readable stages of " +
                     std::to_string(*entries);
        }
    }
    // Undamaged files are not enough by themselves: a false from StoreFilled also starts the
    // seeding again.
    if (damage.empty()) return StoreFilled();
    Log("nvn seed: the marker %s stands for files that changed (%s): seeding again", seed.marker_file.c_str(),
        damage.c_str());
    return false;
}

void Start(bool negative_one_to_one, bool wait) {
    const std::string folder = env::Text("RT_NVN_SEED");
    if (folder.empty()) return;
    if (!GplOn()) {
        Log("nvn seed: needs pipelines linked from libraries (RT_NVN_GPL): not seeding");
        return;
    }
    // Never freed: detached workers may use it until the process ends.
    Seed& seed = *new Seed;
    seed.folder = folder;
    seed.negative_one_to_one = negative_one_to_one;
    // The names must be read before the marker text is made, which holds their count and hash.
    seed.names = SeedNames(seed.folder);
    const VkPhysicalDeviceProperties& device = Vk().device->Properties().properties;
    seed.marker_text = SeedMarkerText(device.deviceName, device.driverVersion, seed.names, negative_one_to_one,
                                      ShaderStoreOn() ? StoreTag() : "no store");
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.nvn.seed", static_cast<unsigned long long>(CacheProgramId()));
    seed.marker_file = std::filesystem::path(StoreFolder()) / name;
    std::error_code ignored;
    std::filesystem::create_directories(seed.marker_file.parent_path(), ignored);
    (void)DiskCache();
    if (DoneBefore(seed)) {
        Log("nvn seed: done before for this driver (%s)", seed.marker_file.c_str());
        return;
    }
    if (seed.names.empty()) {
        Log("nvn seed: no <hash>.ctrl stages in %s", folder.c_str());
        return;
    }
    // Honoured only in a run that waits, and only after DoneBefore said no, so a marker that still
    // holds wins over this switch.
    if (wait && env::On("RT_NVN_SEED_FRESH")) {
        const std::filesystem::path cache = StartFromEmptyPipelineCache();
        Log("nvn seed: into an empty pipeline cache (%s is replaced when the seed is written)", cache.c_str());
    }
    seed.threads = SeedWorkers(static_cast<unsigned>(platform::UsableCores()), env::Get("RT_NVN_SEED_THREADS"));
    seed.start = NowNs();
    Log("nvn seed: %zu stages from %s on %u threads%s", seed.names.size(), folder.c_str(), seed.threads,
        wait ? "" : ", in the background");
    // With no workers nobody would call Complete, so no marker is set and the next start tries
    // again.
    if (seed.threads == 0) return;
    std::vector<std::thread> workers;
    for (uint32_t i = 0; i < seed.threads; ++i) workers.emplace_back([&seed] { Worker(seed); });
    // A std::thread destroyed while still joinable ends the process, so each one is joined or
    // detached before the vector goes.
    for (auto& worker : workers) {
        if (wait) {
            worker.join();
        } else {
            worker.detach();
        }
    }
}

} // namespace seed

std::vector<std::string> SeedNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // Errors end the loop instead of throwing: a missing folder gives an empty list, a failure
    // midway the names found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        // The size test drops a file called just ".ctrl". "ab12.ctrl" yields "ab12".
        if (file.size() > 5 && file.ends_with(".ctrl")) names.push_back(file.substr(0, file.size() - 5));
    }
    // Directory order is unspecified and the hash depends on order, so without sorting the same
    // folder could fail to match its marker.
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t SeedNamesHash(const std::vector<std::string>& names) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string& name : names) {
        // The cast keeps bytes above 0x7F from being sign-extended into the upper bits. No
        // separator is mixed in, so {"ab"} and {"a", "b"} hash alike; the stage count in the
        // marker tells them apart.
        for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    }
    return hash;
}

std::string SeedMarkerText(const char* device_name, uint32_t driver_version, const std::vector<std::string>& names,
                           bool negative_one_to_one, const std::string& store) {
    char head[256];
    // Changing any of this text, the leading "seed 6" included, makes existing markers stop
    // matching and the stages be seeded again. The depth mode prints 0 for the -1 to 1 range, the
    // same value RunSeedOnly reads from its variable.
    std::snprintf(head, sizeof head, "seed 6; %s; driver 0x%x; %zu stages (%016llx); depth mode %d; ", device_name,
                  driver_version, names.size(), static_cast<unsigned long long>(SeedNamesHash(names)),
                  negative_one_to_one ? 0 : 1);
    return head + store + "\n";
}

std::string SeedMarkerStore(size_t entries) { return "store entries " + std::to_string(entries) + "\n"; }

std::optional<size_t> SeedMarkerEntries(const std::string& file_text, const std::string& marker_text) {
    if (!file_text.starts_with(marker_text)) return std::nullopt;
    const std::string rest = file_text.substr(marker_text.size());
    const std::string head = "store entries ";
    if (!rest.starts_with(head) || !rest.ends_with("\n")) return std::nullopt;
    // The length cannot underflow: `head` ends in a space and the text in a newline, so the text
    // is at least one character longer.
    const std::string digits = rest.substr(head.size(), rest.size() - head.size() - 1);
    // Eighteen digits always fit in 64 bits, so stoull cannot throw. "store entries 3000" with its
    // newline gives 3000; an empty, signed or longer number is refused.
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const size_t entries = std::stoull(digits);
    if (SeedMarkerStore(entries) != rest) return std::nullopt; // no leading zeros
    return entries;
}

uint32_t SeedWorkers(uint32_t hardware, const std::optional<std::string>& wanted) {
    const auto asked = [&wanted](uint32_t unset) {
        return wanted ? static_cast<uint32_t>(std::strtoul(wanted->c_str(), nullptr, 10)) : unset;
    };
    // Four is the default, not a cap on what is asked. On 32 threads an unset value gives 4, "6"
    // gives 6 and "20" gives 8; on 12 threads the default is 3. Below 8 threads the result is 0 or
    // 1. Text that is not a number parses as 0, which means no workers.
    return hardware > 7 ? std::min(asked(4), hardware / 4) : std::min(asked(1), 1u);
}

uint32_t SeedCbuf(uint32_t buffer, uint32_t offset) {
    if (buffer != seed::kSeedBuffer) return 0;
    std::vector<uint32_t>& offsets = seed::t_seed_words.offsets;
    const auto found = std::find(offsets.begin(), offsets.end(), offset);
    // The same word gets the same bit again: reading 0x20, 0x24 and 0x20 answers 1, 2 and 1.
    if (found != offsets.end()) return 1u << (found - offsets.begin());
    if (offsets.size() == seed::kSeedWordsMax) {
        // The 33rd distinct word has no bit left. It reads as 0, and the flag makes Storable keep
        // the stage out of the store.
        seed::t_seed_words.overflow = true;
        return 0;
    }
    offsets.push_back(offset);
    return 1u << (offsets.size() - 1);
}

void ClearSeedWords() {
    // Swapping with an empty vector also gives up the memory, which clear() would keep.
    std::vector<uint32_t>().swap(seed::t_seed_words.offsets);
    seed::t_seed_words.overflow = false;
}

bool SeedWordsOverflowed() { return seed::t_seed_words.overflow; }

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file and an empty one look the same to callers, who have to check the size.
    if (!in.is_open()) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void StartSeed(bool negative_one_to_one, bool wait) {
    static std::atomic<bool> started{false};
    // The exchange lets only the first caller through, from whichever thread. Later calls return
    // at once, even with other arguments or while the first is still seeding.
    if (started.exchange(true)) return;
    seed::Start(negative_one_to_one, wait);
}

void RunSeedOnly() {
    const auto mode = env::Get("RT_NVN_SEED_DEPTH_MODE");
    // An unset variable counts as the 0 to 1 range. Waiting matters here, since Exit follows
    // directly and would cut off workers still running.
    StartSeed(mode.has_value() && *mode == "0", true);
    Exit(0);
}

} // namespace rt::nvn
