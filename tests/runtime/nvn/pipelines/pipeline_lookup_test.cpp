// Graphics pipelines: the key and its hash (against a Python reference),
// the wait policy, and on lavapipe under the validation layer the build's
// rejections, its whole and linked paths with shared library parts, and
// the lookup with synchronous and queued builds.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "lavapipe_checks.h"
#include "nvn/pipelines/compute_pipeline.h"
#include "nvn/pipelines/pipeline_build.h"
#include "nvn/pipelines/pipeline_libraries.h"
#include "nvn/pipelines/pipeline_lookup.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_threads.h"
#include "nvn/objects/render.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/shaders.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/pipelines/stages_alone.h"
#include "nvn/vk_core.h"
#include "../child_checks.h"
#include "../pipeline_programs.h"
#include "../recording.h"
#include "../refusing_driver.h"

// Named, not anonymous: the sanitizer build may compile the test files as one
// translation unit.
namespace pipeline_lookup_test {

using nvn_test::InChild;
using rt::nvn::ProgramStage;
using namespace pipeline_programs;

// The program text goes to the shell inside double quotes, so it must not hold double quotes,
// dollar signs or backticks. One output line comes back, at most 127 characters and with its
// newline kept, which is why the caller adds a newline to its own side. A pipe that cannot be
// opened, or a program that prints nothing, gives an empty string.
std::string PythonOutput(const std::string& program) {
    const std::string command = "python3 -c \"" + program + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[128] = {};
    if (std::fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
    pclose(pipe);
    return line;
}

// Pads to sixteen lower-case digits, leading zeros included, so the text can be compared with
// Python's %016x and used to find the files under failed_shaders. Seventeen characters leave room
// for the terminator.
std::string Hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// ---- Keys ----

TEST(PipelineKeys, HashIsTheWordwiseFormula) {
    // The lengths cover both loops of the formula: 52 bytes are six whole words and a tail of
    // four, 0 bytes skip both loops, and 61 bytes are seven words and a tail of five.
    for (const size_t length : {size_t{52}, size_t{0}, size_t{61}}) {
        std::string key(length, '\0');
        // The 52-byte key stays all zero, so there the length and the loop steps alone shape the
        // hash. The others get bytes that wrap at 256: index 4 gives 159, above 127, and index 7
        // gives 270, kept as 14. High bytes would show a hash that reads the key as signed
        // characters.
        for (size_t i = 0; i < length && length != 52; ++i) key[i] = static_cast<char>(i * 37 + 11);
        std::string bytes;
        // Without the unsigned cast a byte of 159 would be written as -97 where char is signed,
        // and Python's bytes() refuses negative numbers.
        for (const char c : key) bytes += std::to_string(static_cast<uint8_t>(c)) + ",";
        // The reference mixes the length into the start value, takes eight little-endian bytes at
        // a time with a shift-xor after the multiplication, then takes the tail byte by byte
        // without that shift. Python's integers do not overflow, so the mask after the
        // multiplication stands in for 64-bit wrapping.
        const std::string program =
            "d=bytes([" + bytes + "]); M=(1<<64)-1; h=len(d)^0x14650fb0739d0383; n=len(d)//8*8\n"
            "for i in range(0,n,8):\n h=((h^int.from_bytes(d[i:i+8],'little'))*0x100000001b3)&M; h^=h>>29\n"
            "for b in d[n:]:\n h=((h^b)*0x100000001b3)&M\nprint('%016x'%h)";
        EXPECT_EQ(Hex16(rt::nvn::PipelineKeyHash(key)) + "\n", PythonOutput(program)) << length;
    }
}

// Takes a key, changes state that should not matter and expects the same bytes, then changes state
// that should matter and expects other bytes or a known growth in size. The changes pile up on one
// state, so the order of the steps counts.
TEST(PipelineKeys, OnlyBoundTargetsAndTheDepthTargetReachTheKey) {
    auto state = std::make_unique<rt::nvn::RenderState>();
    rt::nvn::TargetSet targets;
    targets.count = 2;
    const rt::nvn::ClipModes clip{0, 0};
    // Captures by reference, so a call sees the state and targets as they are at that moment. The
    // bytes are copied into a string because the key itself ends with the call.
    auto key_of = [&] {
        rt::nvn::PipelineKey key;
        rt::nvn::MakePipelineKey(key, *state, 4, targets, clip);
        return std::string(key.View());
    };
    // The sizes expected below add up to 132 bytes here, then 141 with a depth target, then 165
    // with one stage present.
    const std::string first = key_of();
    // No stages, no attributes or streams, 2 blend states, no depth part.
    EXPECT_EQ(first.size(), 8u + 4 + 5 * 8 + 4 + 4 + 4 + 12 + 4 + 4 + 2 * 8 + 24 + 8);
    // Two targets are bound, so blend slots 0 and 1 count and slot 2 does not. The depth-stencil
    // word and the depth-bounds flag have no effect while no depth target is set.
    state->blend[2] ^= 0xFF00;
    state->depth_stencil ^= 1;
    state->depth_bounds_enabled = true;
    EXPECT_EQ(key_of(), first);
    // Slot 1 is the last bound one, which checks the upper edge of the range that enters the key.
    state->blend[1] ^= 0xFF00;
    EXPECT_NE(key_of(), first);
    // From here the depth state is part of the key and adds nine bytes. The depth-bounds flag was
    // switched on earlier without effect; switching it off again must now give another key.
    targets.depth = VK_FORMAT_D32_SFLOAT;
    const std::string with_depth = key_of();
    EXPECT_EQ(with_depth.size(), first.size() + 9);
    state->depth_bounds_enabled = false;
    EXPECT_NE(key_of(), with_depth);
    // A present stage gives its 32 bytes.
    state->graphics_stages[2].present = true;
    // An absent stage already takes 8 bytes, the 5 * 8 in the first sum, so a present one adds 32
    // - 8 = 24.
    EXPECT_EQ(key_of().size(), with_depth.size() + 24);
}

// Both sides of the limit run in child processes, because going over it ends the process with code
// 70. Exactly 2048 bytes must pass.
TEST(PipelineKeys, LongerThan2048BytesStopsTheRun) {
    const auto inside = InChild([] {
        rt::nvn::PipelineKey key;
        std::array<uint8_t, 2048> bytes{};
        key.Append(bytes.data(), bytes.size());
        std::fprintf(stderr, "child done\n");
    });
    EXPECT_EQ(inside.code, 0) << inside.Text();
    const auto outside = InChild([] {
        rt::nvn::PipelineKey key;
        std::array<uint8_t, 2048> bytes{};
        // The second append is small in itself: 2047 + 2 = 2049. The limit therefore has to hold
        // for the running total and not just for the size of one append.
        key.Append(bytes.data(), 2047);
        key.Append(bytes.data(), 2);
    });
    EXPECT_EQ(outside.code, 70);
    EXPECT_TRUE(outside.Has("[rt] FATAL: nvn: a pipeline key longer than 2048 bytes")) << outside.Text();
}

// ---- Wait policy ----

TEST(PipelineThreadsPolicy, WorkerCountsWaitsAndLines) {
    // One row of inputs and results. A null sync, threads or wait stands for a variable that is
    // not set, and a null line means that the row leaves the log text unchecked.
    struct Case {
        uint32_t hw;
        const char* sync;
        const char* threads;
        const char* wait;
        uint32_t workers;
        int32_t wait_ms;
        const char* line;
    };
    const char* kDrawThread = "nvn: graphics pipelines built on the draw's thread";
    // The default rows follow a quarter of the hardware threads, at most four: 12 gives 3, 19
    // gives 4, and 20 gives 4 although its quarter is 5. An asked-for count is held to the quarter
    // instead: 3 on 4 threads becomes 1, and 16 on 32 becomes 8. Zero workers means that the
    // draw's thread builds, and a wait of -1 means no time limit.
    const Case cases[] = {
        {4, nullptr, nullptr, nullptr, 1, -1, "nvn: graphics pipelines built on 1 worker threads; a draw waits until it is built for its pipeline"},
        {4, nullptr, "3", nullptr, 1, -1, nullptr},
        {32, nullptr, nullptr, nullptr, 4, -1, nullptr},
        {32, nullptr, "16", nullptr, 8, -1, nullptr},
        {32, nullptr, "0", nullptr, 0, -1, kDrawThread},
        {8, nullptr, nullptr, nullptr, 2, -1, "nvn: graphics pipelines built on 2 worker threads; a draw waits until it is built for its pipeline"},
        {8, "0", nullptr, nullptr, 2, -1, nullptr},
        {8, "", nullptr, nullptr, 0, -1, kDrawThread},
        {8, "1", nullptr, nullptr, 0, -1, kDrawThread},
        {8, nullptr, nullptr, "20", 2, 20, "nvn: graphics pipelines built on 2 worker threads; a draw waits 20 ms at most, then is skipped for its pipeline"},
        {8, nullptr, nullptr, "-1", 2, -1, nullptr},
        {20, nullptr, nullptr, nullptr, 4, -1, nullptr},
        {19, nullptr, nullptr, nullptr, 4, -1, nullptr},
        {12, nullptr, nullptr, nullptr, 3, -1, nullptr},
    };
    for (const Case& c : cases) {
        std::string line;
        // Works on plain arguments and hands the log text back through the last one, so the table
        // can run in this process without touching the environment.
        const auto policy = rt::nvn::WaitPolicyFor(c.hw, c.sync, c.threads, c.wait, line);
        // Null inputs are shown as a dash in the failure text, since a std::string must not be
        // made from a null pointer.
        const std::string name = std::to_string(c.hw) + " " + (c.sync ? c.sync : "-") + " " +
                                 (c.threads ? c.threads : "-") + " " + (c.wait ? c.wait : "-");
        EXPECT_EQ(policy.workers, c.workers) << name;
        EXPECT_EQ(policy.wait_ms, c.wait_ms) << name;
        if (c.line != nullptr) {
            EXPECT_EQ(line, c.line) << name;
        }
    }
}

TEST(PipelineThreadsPolicy, EachFrameRestoresTheBudget) {
    const auto run = InChild([] {
        setenv("RT_NVN_PIPELINE_WAIT", "20", 1);
        // The other two settings are cleared so that the environment the tests were started from
        // cannot change the policy under test.
        unsetenv("RT_NVN_SYNC_PIPELINES");
        unsetenv("RT_NVN_PIPELINE_THREADS");
        // Starts from an overspent budget. Expecting exactly 20 ms, 20000000 ns, shows that the
        // frame start sets the budget afresh and does not add to what was left, which would give
        // 19999995.
        rt::nvn::g_wait_left_ns = -5;
        rt::nvn::PipelineFrameStart();
        NVN_CHILD_CHECK(rt::nvn::g_wait_left_ns.load() == 20000000);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

// ---- Programs and state on lavapipe ----

struct Draw {
    // Owned through a pointer, so a Draw can be moved but not copied. Tests that need several
    // draws make an array of them, each with its own state.
    std::unique_ptr<rt::nvn::RenderState> state = std::make_unique<rt::nvn::RenderState>();
    rt::nvn::TargetSet targets;
    rt::nvn::ClipModes clip{0, 0};

    // The baseline that must build: a vertex and a fragment program, one vertex stream, one colour
    // target and a depth-stencil target. Tests change one thing at a time from here, so a change
    // to this state reaches nearly every pipeline test below.
    Draw() {
        state->graphics_stages[0] = {VertexStage(), true};
        state->graphics_stages[1] = {FragmentStage(), true};
        state->vertex_attrib_count = 4;
        // The format sits in the low bits, the stream index from bit 8 and the offset from bit 13.
        // Attributes 0 to 2 stay zero although the count is 4, which lets a test see that slot 3
        // keeps its own location.
        state->vertex_attribs[3] = kRgba32Float | 0u << 8 | 0u << 13;
        state->vertex_stream_count = 1;
        // The upper 32 bits of a stream word hold the divisor, zero here; the rejection table sets
        // 2 there.
        state->vertex_streams[0] = 16;
        targets.count = 1;
        targets.formats[0] = VK_FORMAT_R8G8B8A8_UNORM;
        targets.depth = VK_FORMAT_D24_UNORM_S8_UINT;
        // The pass is made from the formats as they are now. Code that changes a format later has
        // to make the pass again, or the two no longer agree.
        targets.pass = rt::nvn::TargetsPass(targets.formats, 1, targets.depth);
    }
};

// Run first in a child body, after the test's own settings: the environment has to be complete
// before Vk() is called, and the dispatch hooks below need the device that it gives. Clearing the
// captured lines keeps earlier messages out of ReportValidation.
void StartValidated() {
    setenv("RT_VK_VALIDATION", "1", 1);
    unsetenv("RT_VK_DEVICE");
    VkBench::ClearCapturedLines();
    (void)rt::nvn::Vk();
}

// Prints warnings and errors in the same CHECK FAILED form as the other checks made inside a
// child, since a gtest expectation there would not reach the parent. It sees what was captured so
// far, so it belongs at the end of the body.
void ReportValidation() {
    for (const auto& line : VkBench::CapturedLines()) {
        if (line.level >= Common::Log::Level::Warning) {
            std::fprintf(stderr, "CHECK FAILED validation: %s\n", line.message.c_str());
        }
    }
}

// The text of NotYet the build throws; empty when it builds.
std::string RejectionOf(Draw& draw) {
    // The pipeline is destroyed on return, so this suits tests that need the outcome or the
    // captured create infos and not the pipeline itself. Exceptions other than NotYet pass through
    // to the caller.
    rt::nvn::GraphicsPipeline pipeline;
    try {
        rt::nvn::Build(pipeline, *draw.state, kTriangles, draw.targets, draw.clip);
    } catch (const rt::nvn::NotYet& reason) {
        return reason.what();
    }
    return {};
}

// Graphics pipeline create infos the driver was given.
struct Created {
    uint32_t library_flags; // 0 for a pipeline that is no part
    uint32_t stages;
    uint32_t dynamic_count;
    // True when something is chained to the viewport state; the type of the chained structure is
    // not looked at. It stays false when the create info has no viewport state at all.
    bool clip_control;
    VkPipelineCreateFlags flags;
    // A copy of the descriptions, because the arrays in a create info belong to the caller and
    // need not outlive the call.
    std::vector<VkVertexInputAttributeDescription> attributes;
};
// Filled before the driver answers, so a refused creation is recorded too. One build gives one
// record when it is made whole, and several when it is linked from parts.
std::vector<Created> g_created;
// Two build threads may create pipelines at once: their records go in one
// at a time. The checks read them after the threads are joined.
std::mutex g_created_mutex;
// Shared by CaptureCreate and FailingCreate, so a process may install one of them, once. A second
// install would save a hook as the real function, and that hook would then call itself without
// end.
PFN_vkCreateGraphicsPipelines g_real_create = nullptr;

// Stands in for vkCreateGraphicsPipelines: notes what the tests ask about in each create info,
// then passes the call on with its arguments unchanged.
VKAPI_ATTR VkResult VKAPI_CALL CaptureCreate(VkDevice device, VkPipelineCache cache, uint32_t count,
                                             const VkGraphicsPipelineCreateInfo* infos,
                                             const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    for (uint32_t i = 0; i < count; ++i) {
        Created created{0, infos[i].stageCount, 0, false, infos[i].flags, {}};
        // Vulkan's chained structures all begin with sType and pNext, so the chain can be walked
        // through the base type, and a member is cast once its sType is known.
        for (auto* next = static_cast<const VkBaseInStructure*>(infos[i].pNext); next != nullptr; next = next->pNext) {
            if (next->sType == VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT) {
                created.library_flags = reinterpret_cast<const VkGraphicsPipelineLibraryCreateInfoEXT*>(next)->flags;
            }
        }
        if (infos[i].pDynamicState != nullptr) created.dynamic_count = infos[i].pDynamicState->dynamicStateCount;
        if (infos[i].pViewportState != nullptr) created.clip_control = infos[i].pViewportState->pNext != nullptr;
        // Parts that do not hold the vertex input may leave this pointer null, and their attribute
        // list then stays empty.
        if (infos[i].pVertexInputState != nullptr) {
            const auto& input = *infos[i].pVertexInputState;
            created.attributes.assign(input.pVertexAttributeDescriptions,
                                      input.pVertexAttributeDescriptions + input.vertexAttributeDescriptionCount);
        }
        // Held for the push alone. The driver call comes after this block, so two threads can
        // still create pipelines at the same time, which the shared-parts test relies on.
        const std::lock_guard lock(g_created_mutex);
        g_created.push_back(created);
    }
    return g_real_create(device, cache, count, infos, allocator, pipelines);
}

// Needs a device, so it comes after StartValidated, and must run before any build thread starts:
// the table entry is swapped without a lock. The dispatch table is handed out as const, hence the
// cast.
void CaptureCreates() {
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    g_real_create = dispatch.vkCreateGraphicsPipelines;
    dispatch.vkCreateGraphicsPipelines = &CaptureCreate;
}

class PipelineBuild : public ::testing::Test {
protected:
    // The three switches are cleared in the parent, so children begin with the defaults and a body
    // sets just the ones its test is about. Without this a setting from the caller's shell could
    // turn linked builds into whole ones and upset the counts.
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        SKIP_WITHOUT_LAVAPIPE();
        nvn_test::InstallLayer();
        unsetenv("RT_NVN_GPL");
        unsetenv("RT_NVN_STAGE_ALONE");
        unsetenv("RT_NVN_GPL_OPTIMISE");
    }
};

// Applies one change to a fresh baseline draw for each row and compares the reason of the
// rejection word for word. A row with an empty text must build.
TEST_F(PipelineBuild, EachRejectionNamesWhatIsNotTranslated) {
    struct Case {
        const char* text;
        std::function<void(Draw&)> change;
    };
    // The rows with empty text guard against rejecting state that has no effect: a sample count
    // while no multisample state is bound, a bad compare function without a depth target, and an
    // advanced blend mode while bit 0 of colour, the blend switch of target 0, is off. Each sits
    // next to a row where the same value does matter.
    const Case cases[] = {
        {"", [](Draw&) {}},
        {"logic op 0", [](Draw& d) { d.state->colour &= ~0xFF00u; }},
        {"attribute 3 reads stream 3 of 1", [](Draw& d) { d.state->vertex_attribs[3] |= 3u << 8; }},
        {"vertex format 0x31", [](Draw& d) { d.state->vertex_attribs[3] = 0x31; }},
        {"vertex stream divisor 2", [](Draw& d) { d.state->vertex_streams[0] |= uint64_t{2} << 32; }},
        {"polygon state", [](Draw& d) { d.state->polygon = (d.state->polygon & ~0xFFu) | 4; }},
        {"polygon state", [](Draw& d) { d.state->polygon = (d.state->polygon & ~0xFF0000u) | 3u << 16; }},
        {"multisampling (4 samples)", [](Draw& d) { d.state->multisample_bound = true; d.state->multisample[1] = 4; }},
        {"", [](Draw& d) { d.state->multisample[1] = 4; }},
        {"compare function 9", [](Draw& d) { d.state->depth_stencil = (d.state->depth_stencil & ~0xFF00ull) | 9u << 8; }},
        {"", [](Draw& d) {
             // Puts 9 into bits 8 to 15, the same value as in the row before, but takes the depth
             // target away, so the compare function is not used.
             d.state->depth_stencil = (d.state->depth_stencil & ~0xFF00ull) | 9u << 8;
             d.targets.depth = VK_FORMAT_UNDEFINED;
             // The pass still describes the old depth format at this point and has to match the
             // changed targets.
             d.targets.pass = rt::nvn::TargetsPass(d.targets.formats, 1, VK_FORMAT_UNDEFINED);
         }},
        {"stencil operation 0", [](Draw& d) { d.state->depth_stencil &= ~(0xFull << 32); }},
        {"advanced blend mode 1", [](Draw& d) { d.state->colour |= 1; d.state->blend[0] |= uint64_t{1} << 48; }},
        {"", [](Draw& d) { d.state->blend[0] |= uint64_t{1} << 48; }},
        {"blend equation 6", [](Draw& d) { d.state->colour |= 1; d.state->blend[0] = (d.state->blend[0] & ~(0xFull << 40)) | uint64_t{6} << 40; }},
        {"alpha test 3", [](Draw& d) { d.state->colour = (d.state->colour & ~0xFF0000u) | 3u << 16; }},
        {"a draw without a vertex program", [](Draw& d) { d.state->graphics_stages[0].present = false; }},
        {"tessellation", [](Draw& d) { d.state->graphics_stages[3] = {VertexStage(), true}; }},
    };
    const auto run = InChild([&] {
        setenv("RT_NVN_GPL", "0", 1);
        StartValidated();
        for (const Case& c : cases) {
            Draw draw;
            c.change(draw);
            const std::string text = RejectionOf(draw);
            // Prints the wanted and the found text and goes on with the next row, so one run shows
            // all the mismatches.
            if (text != c.text) std::fprintf(stderr, "CHECK FAILED want \"%s\" got \"%s\"\n", c.text, text.c_str());
        }
        // A primitive mode without a topology.
        Draw draw;
        // Built by hand because RejectionOf always draws triangles, and the rejected value here is
        // the primitive mode argument and not part of the state.
        rt::nvn::GraphicsPipeline pipeline;
        try {
            rt::nvn::Build(pipeline, *draw.state, 7, draw.targets, draw.clip);
            std::fprintf(stderr, "CHECK FAILED primitive mode 7 built\n");
        } catch (const rt::nvn::NotYet& reason) {
            NVN_CHILD_CHECK(std::string(reason.what()) == "primitive mode 7 (line loops, quads, polygons, patches)");
        }
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

TEST_F(PipelineBuild, WholePipelinesAndTheirDynamicStates) {
    const auto run = InChild([] {
        // Turns the linked path off, so one build makes one create call and the records can be
        // matched to builds by index.
        setenv("RT_NVN_GPL", "0", 1);
        StartValidated();
        CaptureCreates();
        Draw draw;
        NVN_CHILD_CHECK(RejectionOf(draw).empty());
        // Two changes for the second build. The depth bounds and the other depth mode are told
        // apart below by the dynamic state count, 6 against 7, and by the chained viewport
        // structure.
        draw.state->depth_bounds_enabled = true;
        draw.clip.depth_mode = 1;
        NVN_CHILD_CHECK(RejectionOf(draw).empty());
        // Also shows that the second call really reached the driver, which the indexing below
        // depends on.
        NVN_CHILD_CHECK(g_created.size() == 2);
        NVN_CHILD_CHECK(g_created[0].dynamic_count == 6 && g_created[1].dynamic_count == 7);
        NVN_CHILD_CHECK(g_created[0].library_flags == 0 && g_created[0].stages == 2);
        // Depth-clip control only for depth mode 0 (when the device has it).
        NVN_CHILD_CHECK(g_created[0].clip_control == rt::nvn::ShaderProfile().has_native_ndc);
        NVN_CHILD_CHECK(!g_created[1].clip_control);
        // Four attribute slots are counted but one is described to the driver, and it keeps slot
        // number 3 as its location instead of being moved down to 0.
        NVN_CHILD_CHECK(g_created[0].attributes.size() == 1 && g_created[0].attributes[0].location == 3);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

// Covers the library path: parts are shared between pipelines, also when two threads ask for them
// at the same moment, and a missing fragment stage still gets a part of its own.
TEST_F(PipelineBuild, LinkedPartsAreMadeOnceAndShared) {
    const auto run = InChild([] {
        StartValidated();
        CaptureCreates();
        auto& libraries = rt::nvn::TheLibraries();
        // Two threads asking for one new part at once: made once.
        std::vector<std::string> notes(2);
        std::vector<std::thread> threads;
        // A draw for each thread, so the threads share no state of their own and meet in the
        // library cache alone.
        std::array<Draw, 2> draws;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&notes, &draws, i] {
                Draw& draw = draws[i];
                // The notes belong to the thread. They are cleared before the build and copied out
                // after it, because they could not be read from the main thread once the thread
                // has ended.
                rt::nvn::ThisThreadsBuildNotes() = {};
                rt::nvn::GraphicsPipeline pipeline;
                rt::nvn::Build(pipeline, *draw.state, kTriangles, draw.targets, draw.clip);
                notes[i] = rt::nvn::ThisThreadsBuildNotes().libraries;
            });
        }
        for (auto& thread : threads) thread.join();
        // The two draws bind the same code: one of each part, all four
        // reused by the second thread.
        NVN_CHILD_CHECK(libraries.made.load() == 4);
        NVN_CHILD_CHECK(libraries.reused.load() == 4);
        NVN_CHILD_CHECK(libraries.links.load() == 2);
        // Each part is reused once, by whichever thread came second to it.
        const std::string both = notes[0] + ", " + notes[1];
        for (const char* part : {"input reused", "pre-raster reused", "fragment reused", "output reused"}) {
            NVN_CHILD_CHECK(both.find(part) != std::string::npos);
        }
        size_t reused = 0;
        // Counts the word over both notes, going on one character after the last hit. Together
        // with the loop above, a total of four means that no part was noted as reused twice.
        for (size_t at = both.find(" reused"); at != std::string::npos; at = both.find(" reused", at + 1)) ++reused;
        NVN_CHILD_CHECK(reused == 4);
        // A pipeline without a fragment stage: its fragment part has no stage.
        Draw draw;
        draw.state->graphics_stages[1].present = false;
        // Leaves just the creations of the third build to look at. No lock is needed, as both
        // threads have been joined.
        g_created.clear();
        rt::nvn::GraphicsPipeline pipeline;
        rt::nvn::Build(pipeline, *draw.state, kTriangles, draw.targets, draw.clip);
        bool fragment_part_seen = false;
        for (const auto& created : g_created) {
            // The flags must equal the fragment flag exactly, which leaves out the other parts and
            // the final link, whose flags are 0.
            if (created.library_flags != rt::nvn::kLibraryFragment) continue;
            fragment_part_seen = true;
            NVN_CHILD_CHECK(created.stages == 0);
        }
        NVN_CHILD_CHECK(fragment_part_seen);
        // Still four libraries: the part without a stage is linked like the others.
        NVN_CHILD_CHECK(pipeline.linked == 1 && pipeline.libraries.size() == 4);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

// ---- Lookup ----

VkResult g_create_result = VK_SUCCESS;
// With an error set it returns at once, without calling the driver or writing to pipelines, so the
// validation layer sees nothing of the refused call. The tests change g_create_result between
// builds and not while one is running, as it has no lock.
VKAPI_ATTR VkResult VKAPI_CALL FailingCreate(VkDevice device, VkPipelineCache cache, uint32_t count,
                                             const VkGraphicsPipelineCreateInfo* infos,
                                             const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    if (g_create_result != VK_SUCCESS) return g_create_result;
    return g_real_create(device, cache, count, infos, allocator, pipelines);
}

// Can be installed before the first build, since the hook passes calls on for as long as
// g_create_result is VK_SUCCESS.
void InjectCreateFailures() {
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
    g_real_create = dispatch.vkCreateGraphicsPipelines;
    dispatch.vkCreateGraphicsPipelines = &FailingCreate;
}

// Gives the text of the NotYet that the body throws, or an empty string when it returns normally.
// NotReady arrives here as well: the queued-build test reads its text through this function.
std::string ReasonOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const rt::nvn::NotYet& reason) {
        return reason.what();
    }
    return {};
}

// Gives 0 unless the cache holds exactly one key, so an unexpected second key fails the caller's
// check instead of being overlooked. For the same reason it must be asked before a test moves on
// to another key. The lock is needed because workers may be building.
size_t VariantsOfTheOneKey() {
    auto& cache = rt::nvn::Pipelines();
    const std::lock_guard lock(cache.mutex);
    return cache.variants.size() == 1 ? cache.variants.begin()->second.size() : 0;
}

// Called in the parent, so the name holds the parent's process number and both processes know the
// path. Test runs at the same time stay apart, and what an earlier run with the same number left
// behind is removed first.
std::string ChildFolder(const char* name) {
    const std::string folder = testing::TempDir() + name + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Follows one draw through the lookup with the builds on the calling thread: a hit, a retired
// variant after its code changed, and a driver failure that is remembered. The log lines are
// counted in the parent afterwards.
TEST_F(PipelineBuild, DrawThreadLookupReusesRetiresAndRemembersFailures) {
    const std::string folder = ChildFolder("nvn_lookup_");
    const auto run = InChild([&] {
        setenv("RT_NVN_GPL", "0", 1);
        setenv("RT_NVN_SYNC_PIPELINES", "", 1);
        // Failed shaders are saved under a relative path, so the child moves into its own folder
        // first.
        NVN_CHILD_CHECK(chdir(folder.c_str()) == 0);
        StartValidated();
        InjectCreateFailures();
        Draw draw;
        draw.state->device = NewDevice();
        auto& first = rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets);
        // Comparing addresses shows that the second lookup found the variant and built nothing.
        // The reference is read again after another variant has been added, so the cache has to
        // keep its variants in place.
        NVN_CHILD_CHECK(&rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets) == &first);
        // One fingerprint for each of the two stages, by which a later lookup can notice that the
        // code has changed.
        NVN_CHILD_CHECK(first.to_bind.load() == *first.pipeline && first.fingerprints.size() == 2);
        // Other code behind the same address and ranges: the variant retires.
        const auto& vertex = draw.state->graphics_stages[0].stage;
        // Changes a word inside the program while the address and the ranges stay as they were.
        // The key is therefore the same and the fingerprint alone can tell the difference.
        nvn_test::Write<uint32_t>(vertex.code + vertex.program_offset + 80, 0x12345678);
        auto& second = rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets);
        // The retired variant is marked and stays in the list beside its successor, so two
        // variants are found under the one key.
        NVN_CHILD_CHECK(&second != &first && first.stale == 1 && VariantsOfTheOneKey() == 2);
        // A failing driver: the code is saved once and the reason kept.
        draw.state->polygon ^= 1u; // another key
        // Set once the key is new; with the old key the lookup would find a finished variant and
        // never reach the driver.
        g_create_result = VK_ERROR_OUT_OF_HOST_MEMORY;
        const std::string reason = ReasonOf([&] { (void)rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets); });
        // A search from the end limited to position 0 is a test for a prefix. The rest of the
        // message is left open.
        NVN_CHILD_CHECK(reason.rfind("malvor's translator: ", 0) == 0);
        // The name comes from the vertex stage as it is now, after the word above was overwritten.
        const std::string saved = "failed_shaders/" + Hex16(rt::nvn::StageHash(vertex)) + ".code";
        NVN_CHILD_CHECK(std::filesystem::exists(saved));
        const auto code = rt::nvn::ReadCode(vertex);
        // The saved file has to hold the program's code in full, byte for byte in length.
        NVN_CHILD_CHECK(std::filesystem::file_size(saved) == code.size());
        // With the folder gone and the driver working again, the same reason can come from nothing
        // but the remembered failure, and a second save would show as a new folder.
        std::filesystem::remove_all("failed_shaders");
        g_create_result = VK_SUCCESS;
        NVN_CHILD_CHECK(ReasonOf([&] { (void)rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets); }) == reason);
        NVN_CHILD_CHECK(!std::filesystem::exists("failed_shaders"));
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: graphics pipelines built on the draw's thread"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: other code at a pipeline's stage 0 address 0x"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: graphics pipeline failed to translate (t="), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: new graphics pipeline #1 (t="), 1u) << run.Text();
    std::filesystem::remove_all(folder);
}

// Runs one worker with a wait budget of 0 ms. Results depend on how fast the worker is, so the
// first checks accept both outcomes and the later ones poll until the build has ended.
TEST_F(PipelineBuild, QueuedBuildsWaitWithinTheBudget) {
    const std::string folder = ChildFolder("nvn_queued_");
    const auto run = InChild([&] {
        setenv("RT_NVN_GPL", "0", 1);
        unsetenv("RT_NVN_SYNC_PIPELINES");
        setenv("RT_NVN_PIPELINE_THREADS", "1", 1);
        setenv("RT_NVN_PIPELINE_WAIT", "0", 1);
        NVN_CHILD_CHECK(chdir(folder.c_str()) == 0);
        StartValidated();
        InjectCreateFailures();
        // Puts the budget from the environment into effect. It belongs before the first lookup,
        // which spends from it.
        rt::nvn::PipelineFrameStart();
        Draw draw;
        draw.state->device = NewDevice();
        // No budget: NotReady at once, and the next draw queues no second build.
        const std::string first = ReasonOf([&] { (void)rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets); });
        const std::string again = ReasonOf([&] { (void)rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets); });
        // An empty reason means the worker finished before the lookup looked, which is allowed.
        // Other texts are not.
        NVN_CHILD_CHECK(first.empty() || first == "its pipeline being built");
        NVN_CHILD_CHECK(again.empty() || again == "its pipeline being built");
        // Two lookups but one variant: the second found the queued build and did not add its own.
        NVN_CHILD_CHECK(VariantsOfTheOneKey() == 1);
        // Once built, the draw gets it.
        rt::nvn::GraphicsPipeline* built = nullptr;
        // Polls for up to 2000 * 5 ms = 10 s. NotReady means try again, while a real failure is
        // not caught here and ends the body.
        for (int i = 0; i < 2000 && built == nullptr; ++i) {
            try {
                built = &rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets);
            } catch (const rt::nvn::NotReady&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        NVN_CHILD_CHECK(built != nullptr && built->pipeline);
        // A build failing on the worker: the draw that waits gets NotYet.
        g_create_result = VK_ERROR_OUT_OF_HOST_MEMORY;
        // A new key, so the failure set above meets a build that has not been made yet. No build
        // is left in the queue at this point, since the first one has been handed out.
        draw.state->polygon ^= 1u;
        // Starts with the waiting text so that the loop runs. It ends on any other text, also on
        // the empty one of a build that succeeded, and the check after it then fails.
        std::string reason = "its pipeline being built";
        for (int i = 0; i < 2000 && reason == "its pipeline being built"; ++i) {
            reason = ReasonOf([&] { (void)rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets); });
            if (reason == "its pipeline being built") std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        NVN_CHILD_CHECK(reason.rfind("malvor's translator: ", 0) == 0);
        // How many draws were skipped depends on timing, so there is a lower bound and no exact
        // count.
        NVN_CHILD_CHECK(rt::nvn::TheTotals().skipped.load() >= 1);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: graphics pipelines built on 1 worker threads; a draw waits 0 ms at most, "
                                    "then is skipped for its pipeline"),
              1u)
        << run.Text();
    std::filesystem::remove_all(folder);
}

// Eight draw threads asking for two keys a thousand times each while the
// first builds run on two workers: one build per key, and every lookup
// gets its key's one variant.
TEST_F(PipelineBuild, EightThreadsShareTwoKeysVariants) {
    const auto run = InChild([] {
        setenv("RT_NVN_GPL", "0", 1);
        unsetenv("RT_NVN_SYNC_PIPELINES");
        // Without this setting a draw waits until its pipeline is built, so PipelineFor gives a
        // finished pipeline in every thread and the loops need no retry.
        unsetenv("RT_NVN_PIPELINE_WAIT");
        setenv("RT_NVN_PIPELINE_THREADS", "2", 1);
        StartValidated();
        std::array<Draw, 2> draws;
        for (uint32_t i = 0; i < draws.size(); ++i) {
            draws[i].state->device = NewDevice();
            // For i = 0 nothing changes and for i = 1 the lowest bit flips, which gives the two
            // keys.
            draws[i].state->polygon ^= i; // two keys
        }
        // One list for each thread, all made before the threads start, so a thread writes to its
        // own list and needs no lock.
        std::array<std::vector<const rt::nvn::GraphicsPipeline*>, 8> seen;
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < seen.size(); ++t) {
            threads.emplace_back([&draws, &seen, t] {
                for (uint32_t i = 0; i < 1000; ++i) {
                    // Even threads begin with key 0 and odd ones with key 1, then they alternate.
                    // Both keys are thus asked for from the start, by four threads each.
                    Draw& draw = draws[(t + i) % 2];
                    seen[t].push_back(&rt::nvn::PipelineFor(*draw.state, kTriangles, draw.targets));
                }
            });
        }
        for (auto& thread : threads) thread.join();
        // Thread 0 asked for key 0 at i = 0 and for key 1 at i = 1, so its first two results serve
        // as the reference for the other lookups.
        std::array<const rt::nvn::GraphicsPipeline*, 2> first{seen[0][0], seen[0][1]};
        NVN_CHILD_CHECK(first[0] != first[1] && first[0]->pipeline && first[1]->pipeline);
        size_t wrong = 0;
        // Repeats the choice (t + i) % 2 from the threads to know which key a lookup had. The 8000
        // comparisons go into one count, so a fault gives one failed check and not thousands.
        for (uint32_t t = 0; t < seen.size(); ++t) {
            for (uint32_t i = 0; i < seen[t].size(); ++i) wrong += seen[t][i] != first[(t + i) % 2];
        }
        NVN_CHILD_CHECK(wrong == 0);
        {
            auto& cache = rt::nvn::Pipelines();
            const std::lock_guard lock(cache.mutex);
            NVN_CHILD_CHECK(cache.variants.size() == 2);
            for (const auto& [key, list] : cache.variants) NVN_CHILD_CHECK(list.size() == 1);
        }
        // No wait limit is set, so no draw may have been skipped.
        NVN_CHILD_CHECK(rt::nvn::TheTotals().skipped.load() == 0);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: new graphics pipeline #"), 2u) << run.Text();
}

// Build returns with the quickly linked pipeline, and another thread links it again with
// optimisation. The test waits for that second link and checks that binding has moved to it.
TEST_F(PipelineBuild, OptimisedLinksReplaceTheFastLink) {
    const auto run = InChild([] {
        setenv("RT_NVN_GPL_OPTIMISE", "1", 1);
        StartValidated();
        Draw draw;
        rt::nvn::GraphicsPipeline pipeline;
        rt::nvn::Build(pipeline, *draw.state, kTriangles, draw.targets, draw.clip);
        // Waits up to 10 s for the count to leave zero. The pipeline has to stay alive over this
        // wait, as the optimiser writes its result into it.
        for (int i = 0; i < 2000 && rt::nvn::TheOptimiser().links.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        NVN_CHILD_CHECK(rt::nvn::TheOptimiser().links.load() == 1);
        NVN_CHILD_CHECK(pipeline.optimised && pipeline.to_bind.load() == *pipeline.optimised);
        // The first link is kept beside the optimised one, so both handles can be compared.
        NVN_CHILD_CHECK(pipeline.to_bind.load() != *pipeline.pipeline);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: RT_NVN_GPL_OPTIMISE: linked pipelines re-linked with link-time "
                                    "optimisation"),
              1u)
        << run.Text();
}

TEST_F(PipelineBuild, NoOptimiserForWholePipelines) {
    const auto run = InChild([] {
        setenv("RT_NVN_GPL", "0", 1);
        setenv("RT_NVN_GPL_OPTIMISE", "1", 1);
        StartValidated();
        Draw draw;
        rt::nvn::GraphicsPipeline pipeline;
        rt::nvn::Build(pipeline, *draw.state, kTriangles, draw.targets, draw.clip);
        // That nothing happens cannot be polled for, so a fixed pause gives an optimiser started
        // by mistake the time to show itself. Whole pipelines have no link to repeat.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        NVN_CHILD_CHECK(rt::nvn::TheOptimiser().links.load() == 0 && !pipeline.optimised);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: RT_NVN_GPL_OPTIMISE"), 0u) << run.Text();
}

// ---- Compute ----

PFN_vkCreateComputePipelines g_real_compute = nullptr;
// The error the compute hook returns in place of calling the driver; VK_SUCCESS lets calls
// through. It is separate from the graphics one, so either kind can be made to fail alone.
VkResult g_compute_result = VK_SUCCESS;
VKAPI_ATTR VkResult VKAPI_CALL FailingCompute(VkDevice device, VkPipelineCache cache, uint32_t count,
                                              const VkComputePipelineCreateInfo* infos,
                                              const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    if (g_compute_result != VK_SUCCESS) return g_compute_result;
    return g_real_compute(device, cache, count, infos, allocator, pipelines);
}

// Changes one field at a time and sets the tag back to 0 before the memory size is changed, so
// each difference from the base key has a single cause.
TEST(ComputeKeys, TheTagAndEveryRangeAreInTheKey) {
    ProgramStage stage{};
    stage.code = 0x1234;
    const auto base = rt::nvn::ComputeKey(stage);
    stage.stage = 3; // the stage number is not
    EXPECT_EQ(rt::nvn::ComputeKey(stage), base);
    stage.tag_value = 1;
    EXPECT_NE(rt::nvn::ComputeKey(stage), base);
    stage.tag_value = 0;
    stage.local_memory_size = 16;
    EXPECT_NE(rt::nvn::ComputeKey(stage), base);
}

// Walks the compute lookup through a missing program, a plain one, one whose jump table splits it
// into eight variants, and a failing build. The log is then checked for how many lines the
// variants gave.
TEST_F(PipelineBuild, ComputeVariantsFailuresAndPins) {
    const std::string folder = ChildFolder("nvn_compute_");
    const auto run = InChild([&] {
        NVN_CHILD_CHECK(chdir(folder.c_str()) == 0);
        StartValidated();
        auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
        g_real_compute = dispatch.vkCreateComputePipelines;
        dispatch.vkCreateComputePipelines = &FailingCompute;
        auto state = std::make_unique<rt::nvn::RenderState>();
        // Has to come first, while the new state has no compute stage set.
        NVN_CHILD_CHECK(ReasonOf([&] { (void)rt::nvn::ComputePipelineFor(*state); }) ==
                     "a dispatch without a compute program");
        // No descriptors: no set layout, no template; the same state reuses.
        state->compute_stage = {PlaceCompute(Instructions({Exit()})), true};
        auto& plain = rt::nvn::ComputePipelineFor(*state);
        // An empty program must still give a pipeline, with the layout and template handles left
        // null.
        NVN_CHILD_CHECK(!plain.set_layout && !plain.update_template && plain.pipeline);
        NVN_CHILD_CHECK(&rt::nvn::ComputePipelineFor(*state) == &plain);
        // A jump table in c3 pins the variant on its words.
        const nvn_test::PoolMade table = nvn_test::MakePool(0x1000);
        // Binding set 5 is the compute stage's, the same number that the store tests pass for it.
        // The program reads this first buffer as c3, and the table starts at byte 0x40 in it, as
        // the log line c3[0x40] shows.
        state->bindings[5].uniform_buffers[0] = {table.storage, 0x100};
        // Eight distinct tables of three entries, each entry one of the two
        // exits: eight variants.
        state->compute_stage = {PlaceCompute(ComputeJumpThroughC3(3)), true};
        // Bit n of the argument picks entry n, either 0 or 8. For example 5, binary 101, writes 8,
        // 0, 8.
        auto write_table = [&](uint32_t bits) {
            for (uint32_t entry = 0; entry < 3; ++entry) {
                nvn_test::Write<uint32_t>(table.storage + 0x40 + 4 * entry, (bits >> entry & 1) * 8);
            }
        };
        std::vector<rt::nvn::ComputePipeline*> variants;
        // The program and the buffer address stay the same and just the table words change between
        // lookups, so a new variant can come from the pinned words alone.
        for (uint32_t bits = 0; bits < 8; ++bits) {
            write_table(bits);
            variants.push_back(&rt::nvn::ComputePipelineFor(*state));
        }
        NVN_CHILD_CHECK(!variants[0]->cbuf_reads.empty());
        // A set drops repeated pointers, so a size of 8 means that no two tables were given the
        // same pipeline.
        NVN_CHILD_CHECK(std::set<rt::nvn::ComputePipeline*>(variants.begin(), variants.end()).size() == 8);
        write_table(0);
        // With the first table back in place the first variant is found again. Unlike changed
        // code, changed table words do not retire a variant.
        NVN_CHILD_CHECK(&rt::nvn::ComputePipelineFor(*state) == variants[0]);
        // A failing build: saved once, the reason kept.
        state->compute_stage = {PlaceCompute(Instructions({Exit(), Exit()})), true};
        // The program set just before has two exits and has not been looked up yet, so this lookup
        // has to build and meets the error.
        g_compute_result = VK_ERROR_OUT_OF_HOST_MEMORY;
        const std::string reason = ReasonOf([&] { (void)rt::nvn::ComputePipelineFor(*state); });
        NVN_CHILD_CHECK(reason.rfind("malvor's translator: ", 0) == 0);
        const auto& stage = state->compute_stage.stage;
        const std::string saved = "failed_shaders/" + Hex16(rt::nvn::StageHash(stage)) + ".code";
        NVN_CHILD_CHECK(std::filesystem::exists(saved) &&
                     std::filesystem::file_size(saved) == rt::nvn::ReadCode(stage).size());
        std::filesystem::remove_all("failed_shaders");
        // As in the graphics test, the driver works again here, so an unchanged reason must come
        // from the stored failure.
        g_compute_result = VK_SUCCESS;
        NVN_CHILD_CHECK(ReasonOf([&] { (void)rt::nvn::ComputePipelineFor(*state); }) == reason);
        NVN_CHILD_CHECK(!std::filesystem::exists("failed_shaders"));
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    // One plain program and eight table variants make nine. The failed build is not announced as a
    // new pipeline.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: new compute pipeline #"), 9u) << run.Text();
    size_t pinned = 0;
    // The plain program reads no table, so the pinned text appears for the eight variants and not
    // for the ninth pipeline.
    for (const auto& line : run.lines) pinned += line.find("compute translated (not in the store) pinned") != std::string::npos;
    EXPECT_EQ(pinned, 8u) << run.Text();
    // The first variant has nothing to be compared with, so these lines begin at 2.
    for (const char* n : {"2", "3", "4", "5", "6", "7", "8"}) {
        EXPECT_EQ(run.CountStartingWith(std::string("[rt] nvn compute: variant ") + n +
                                        " of one program: texture types (handle:type) read none; the first "
                                        "variant's none"),
                  1u)
            << run.Text();
    }
    // The count line at 4 and 8 variants, not at 5.
    for (const char* n : {"4", "8"}) {
        EXPECT_EQ(run.CountStartingWith(std::string("[rt] nvn compute: ") + n +
                                        " pipeline variants of one program; the newest read: c3[0x40]"),
                  1u)
            << run.Text();
    }
    EXPECT_EQ(run.CountStartingWith("[rt] nvn compute: 5 pipeline variants"), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn compute: variant 9 "), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: compute pipeline failed to translate (t="), 1u) << run.Text();
    std::filesystem::remove_all(folder);
}

// A compute pipeline the driver refuses when built from a store entry is
// made from a fresh translation instead, and the entry leaves the store.
TEST_F(PipelineBuild, AComputeStageTheDriverRefusesFromTheStoreIsTranslated) {
    const std::string folder = ChildFolder("nvn_compute_refused_");
    // The runs are separate processes that share the store folder and nothing else. What a later
    // run finds was therefore read from disk and not left over in memory.
    auto store_run = [&](const std::function<void(rt::nvn::RenderState&)>& body) {
        return InChild([&] {
            setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
            StartValidated();
            auto state = std::make_unique<rt::nvn::RenderState>();
            state->compute_stage = {PlaceCompute(Instructions({Exit()})), true};
            body(*state);
            ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
    };
    // The first run puts the entry into the store by hand: it translates the stage, keeps the
    // SPIR-V, and stores it with the reads noted during translation. For that reason StorePut
    // comes after MakeCompute.
    auto run = store_run([](rt::nvn::RenderState& state) {
        rt::nvn::ComputePipeline variant;
        variant.stage = state.compute_stage.stage;
        auto record = std::make_shared<bool>(true);
        std::vector<uint32_t> spirv;
        const std::vector<uint8_t> code = rt::nvn::ReadCode(variant.stage);
        rt::nvn::MakeCompute(variant, code,
                             rt::nvn::ReadHooks(variant.cbuf_reads, variant.type_reads, state, 5, record,
                                                std::make_shared<rt::nvn::TypeRecorder>()),
                             record, VK_NULL_HANDLE, &spirv);
        // The code, the stage, its number and the assumptions text together have to give the key
        // that ComputePipelineFor looks up, or the second run would not find the entry.
        rt::nvn::StorePut(rt::nvn::StoreKey(code, variant.stage, 5, ""),
                          {spirv, variant.info, variant.cbuf_reads, variant.type_reads});
        // Writes the entry out before the process ends, since the next run depends on it.
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    run = store_run([](rt::nvn::RenderState& state) {
        // Refuses a single creation. The first try, from the store entry, meets it, and the second
        // try with fresh code reaches the driver.
        nvn_test::RefuseNext(&Vulkan::vk::DeviceDispatch::vkCreateComputePipelines, 1);
        const auto& pipeline = rt::nvn::ComputePipelineFor(state);
        NVN_CHILD_CHECK(pipeline.pipeline && pipeline.failure.empty());
        // A stage whose stored version was refused does not count as taken from the store.
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 0);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: the driver refused a compute stage from the shader store ("), 1u)
        << run.Text();
    size_t translated = 0;
    for (const auto& line : run.lines) {
        translated += line.find("; stages compute translated (its store entry was refused); code ") != std::string::npos;
    }
    EXPECT_EQ(translated, 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: compute pipeline failed"), 0u) << run.Text();
    // A third run shows that the removal lasted: the store loads with 0 stages and the stage is
    // translated.
    run = store_run([](rt::nvn::RenderState& state) {
        NVN_CHILD_CHECK(rt::nvn::ComputePipelineFor(state).pipeline);
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 0);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store " + folder + "/0000000000000000.nvn.stages: loaded (0 "
                                    "stages; "),
              1u)
        << run.Text();
    std::filesystem::remove_all(folder);
}

// A graphics pipeline the driver refuses while its vertex stage came from
// the store is built again from fresh translations, never a failed
// variant; the entry leaves the store for the runs after.
TEST_F(PipelineBuild, AGraphicsPipelineTheDriverRefusesIsBuiltAgainTranslated) {
    const std::string folder = ChildFolder("nvn_graphics_refused_");
    // The graphics form of the same scheme: a new process for each run, with a baseline draw and
    // the store folder in common.
    auto store_run = [&](const std::function<void(Draw&)>& body) {
        return InChild([&] {
            setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
            StartValidated();
            Draw draw;
            body(draw);
            ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
    };
    auto run = store_run([](Draw& draw) {
        const ProgramStage& program = draw.state->graphics_stages[0].stage;
        // The runtime information has to match what the build works out for this draw, because the
        // assumptions taken from it are part of the store key below.
        const Shader::RuntimeInfo info = rt::nvn::StageRuntimeInfo(0, *draw.state, kTriangles, draw.targets, true);
        rt::nvn::StageBuild build;
        auto record = std::make_shared<bool>(true);
        std::vector<uint32_t> spirv;
        const std::vector<uint8_t> code = rt::nvn::ReadCode(program);
        rt::nvn::TranslateStageInto(build, code, program, 0, info,
                                    rt::nvn::ReadHooks(build.cbuf_reads, build.type_reads, *draw.state, 0, record,
                                                       std::make_shared<rt::nvn::TypeRecorder>()),
                                    record, &spirv);
        // Just the vertex stage, number 0, is stored. The fragment stage is left out so that the
        // second run mixes a stored stage with a translated one.
        rt::nvn::StorePut(rt::nvn::StoreKey(code, program, 0, rt::nvn::StageAssumptions(0, info, "")),
                          {spirv, build.info, build.cbuf_reads, build.type_reads});
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    run = store_run([](Draw& draw) {
        // One refusal is enough to fail the first try; the creations of the rebuild pass.
        nvn_test::RefuseNext(&Vulkan::vk::DeviceDispatch::vkCreateGraphicsPipelines, 1);
        rt::nvn::GraphicsPipeline pipeline;
        // Returns true although the driver refused once, since the rebuild happens inside the call
        // and the caller does not have to try again.
        NVN_CHILD_CHECK(rt::nvn::BuildVariant(pipeline, *draw.state, kTriangles, draw.targets, draw.clip));
        NVN_CHILD_CHECK(pipeline.pipeline && pipeline.message.empty() && pipeline.stages.size() == 2);
        // The fragment stage, translated by the first try, is shared again.
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages ==
                        "vertex translated (not in the store), fragment reused");
        // The first try did take the vertex stage from the store and was counted, and the rebuild
        // does not take that back. The compute test expects 0 at this point.
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 1);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: the driver refused a graphics pipeline of stages from the shader "
                                    "store ("),
              1u)
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: graphics pipeline failed"), 0u) << run.Text();
    run = store_run([](Draw& draw) {
        rt::nvn::GraphicsPipeline pipeline;
        NVN_CHILD_CHECK(rt::nvn::BuildVariant(pipeline, *draw.state, kTriangles, draw.targets, draw.clip));
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 0);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store " + folder + "/0000000000000000.nvn.stages: loaded (0 "
                                    "stages; "),
              1u)
        << run.Text();
    std::filesystem::remove_all(folder);
}

// The stored structures still hold the caller's pointers, which may be dead once the call is over.
// Read the flags and counts from them and nothing behind a pointer.
std::vector<VkPipelineLayoutCreateInfo> g_layout_infos;
std::vector<VkPushConstantRange> g_layout_ranges;
PFN_vkCreatePipelineLayout g_real_layout_create = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL CaptureLayoutCreate(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkPipelineLayout* layout) {
    g_layout_infos.push_back(*info);
    // Copied on its own for that reason. The hook expects a layout with at least one push constant
    // range, and it takes no lock, so it suits a test that builds on one thread.
    g_layout_ranges.push_back(info->pPushConstantRanges[0]);
    return g_real_layout_create(device, info, allocator, layout);
}

// A compute stage put into the store (its SPIR-V generator word changed,
// which only the check sees) is built from it by the next run, and checked
// against a fresh translation when RT_SHADER_STORE_CHECK is set.
TEST_F(PipelineBuild, ComputeStagesComeFromTheStore) {
    const std::string folder = ChildFolder("nvn_compute_store_");
    // Counts lines that hold the text anywhere, for messages whose beginning varies with hashes or
    // times.
    auto containing = [](const nvn_test::ChildRun& run, const std::string& text) {
        size_t count = 0;
        for (const auto& line : run.lines) count += line.find(text) != std::string::npos;
        return count;
    };
    // A null check leaves RT_SHADER_STORE_CHECK as it is, so the same body serves runs with and
    // without the comparison.
    auto store_run = [&](const char* check, const std::function<void(rt::nvn::RenderState&)>& body) {
        return InChild([&] {
            setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
            if (check != nullptr) setenv("RT_SHADER_STORE_CHECK", check, 1);
            StartValidated();
            auto state = std::make_unique<rt::nvn::RenderState>();
            state->compute_stage = {PlaceCompute(Instructions({Exit()})), true};
            body(*state);
            const auto& stage = state->compute_stage.stage;
            // Hands the code's hash to the parent, which needs it for the message it expects from
            // the last run.
            std::fprintf(stderr, "code %s\n", Hex16(rt::nvn::CodeHash(rt::nvn::ReadCode(stage), stage)).c_str());
            ReportValidation();
            std::fprintf(stderr, "child done\n");
        });
    };
    // The lookup comes before the put, so this run still reports the stage as not in the store.
    // The altered entry is written afterwards for the runs to come.
    auto run = store_run(nullptr, [](rt::nvn::RenderState& state) {
        (void)rt::nvn::ComputePipelineFor(state);
        rt::nvn::ComputePipeline variant;
        variant.stage = state.compute_stage.stage;
        auto record = std::make_shared<bool>(true);
        std::vector<uint32_t> spirv;
        const std::vector<uint8_t> code = rt::nvn::ReadCode(variant.stage);
        rt::nvn::MakeCompute(variant, code,
                             rt::nvn::ReadHooks(variant.cbuf_reads, variant.type_reads, state, 5, record,
                                                std::make_shared<rt::nvn::TypeRecorder>()),
                             record, VK_NULL_HANDLE, &spirv);
        // Word 2 of a SPIR-V header names the generator and has no effect on what the module does.
        // The driver accepts the module, yet it is no longer equal to a fresh translation.
        spirv[2] ^= 1;
        rt::nvn::StorePut(rt::nvn::StoreKey(code, variant.stage, 5, ""),
                          {spirv, variant.info, variant.cbuf_reads, variant.type_reads});
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: new compute pipeline #1 "), 1u) << run.Text();
    EXPECT_EQ(containing(run, "; stages compute translated (not in the store); code "), 1u) << run.Text();

    // Without the check the altered entry is used as it is, and the stage counts as coming from
    // the store.
    run = store_run(nullptr, [](rt::nvn::RenderState& state) {
        const auto& pipeline = rt::nvn::ComputePipelineFor(state);
        NVN_CHILD_CHECK(pipeline.pipeline && pipeline.failure.empty());
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 1);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(containing(run, "; stages compute from the store; code "), 1u) << run.Text();

    // With the check on, the stage is translated even though an entry exists, and the entry serves
    // for comparison, so the from_store count stays 0.
    run = store_run("1", [](rt::nvn::RenderState& state) {
        NVN_CHILD_CHECK(rt::nvn::ComputePipelineFor(state).pipeline);
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 0);
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(containing(run, "; stages compute translated (checking its store entry); code "), 1u) << run.Text();
    std::string code;
    for (const auto& line : run.lines) {
        // Five characters are the length of the prefix, which leaves the sixteen digits of the
        // hash.
        if (line.rfind("code ", 0) == 0) code = line.substr(5);
    }
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SHADER STORE CHECK: the stored compute stage " + code +
                                    " differs from a fresh translation: SPIR-V  (stored "),
              1u)
        << run.Text();
    std::filesystem::remove_all(folder);
}

// With RT_NVN_STAGE_ALONE at 0 both stages are translated for this one pipeline. They then share
// descriptor set 0 and one layout, and the pipeline is created whole although RT_NVN_GPL is not
// set.
TEST_F(PipelineBuild, StagesTranslatedPerPipelineShareOneSet) {
    const auto run = InChild([] {
        setenv("RT_NVN_STAGE_ALONE", "0", 1);
        StartValidated();
        CaptureCreates();
        auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(rt::nvn::Vk().device->GetDispatchLoader());
        g_real_layout_create = dispatch.vkCreatePipelineLayout;
        dispatch.vkCreatePipelineLayout = &CaptureLayoutCreate;
        Draw draw;
        rt::nvn::GraphicsPipeline pipeline;
        rt::nvn::Build(pipeline, *draw.state, kTriangles, draw.targets, draw.clip);
        NVN_CHILD_CHECK(pipeline.modules.size() == 2 && pipeline.stages.size() == 2);
        // The stages are numbered into the same set, and no shared stage build hangs on them,
        // unlike stages that are translated alone.
        NVN_CHILD_CHECK(pipeline.stages[0].set == 0 && pipeline.stages[1].set == 0 && !pipeline.stages[0].build);
        NVN_CHILD_CHECK(g_layout_infos.size() == 1);
        NVN_CHILD_CHECK(g_layout_infos[0].flags == 0 && g_layout_infos[0].setLayoutCount <= 1);
        // One push constant range of 48 bytes, visible to all graphics stages, and not a range for
        // each stage.
        NVN_CHILD_CHECK(g_layout_ranges[0].size == 48 && g_layout_ranges[0].stageFlags == VK_SHADER_STAGE_ALL_GRAPHICS);
        NVN_CHILD_CHECK(g_created.size() == 1 && g_created[0].library_flags == 0 && g_created[0].stages == 2);
        // This path has to reject a missing vertex program with the same words as the one in the
        // rejection table.
        Draw no_vertex;
        no_vertex.state->graphics_stages[0].present = false;
        NVN_CHILD_CHECK(RejectionOf(no_vertex) == "a draw without a vertex program");
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

PFN_vkGetPhysicalDeviceFormatProperties g_real_format_properties = nullptr;
// Asks the real driver first and then clears the vertex buffer bit for this one format, so other
// formats keep their true answers.
VKAPI_ATTR void VKAPI_CALL NoRgb8Fetch(VkPhysicalDevice physical, VkFormat format, VkFormatProperties* properties) {
    g_real_format_properties(physical, format, properties);
    if (format == VK_FORMAT_R8G8B8_UNORM) properties->bufferFeatures &= ~VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
}

TEST_F(PipelineBuild, UnfetchableThreeComponentFormatsReadFourComponents) {
    const auto run = InChild([] {
        setenv("RT_NVN_GPL", "0", 1);
        StartValidated();
        CaptureCreates();
        auto& instance = const_cast<Vulkan::vk::InstanceDispatch&>(rt::nvn::Vk().dld);
        // The query belongs to the instance table and not to the device's. It is replaced before
        // the first build, so the format check cannot have seen the real answer through an earlier
        // one.
        g_real_format_properties = instance.vkGetPhysicalDeviceFormatProperties;
        instance.vkGetPhysicalDeviceFormatProperties = &NoRgb8Fetch;
        Draw draw;
        constexpr uint32_t kRgb8Unorm = 25;
        // Format 25 in stream 0 at offset 4: 4 << 13 puts the offset into its field.
        draw.state->vertex_attribs[3] = kRgb8Unorm | 0u << 8 | 4u << 13;
        NVN_CHILD_CHECK(RejectionOf(draw).empty());
        NVN_CHILD_CHECK(g_created.size() == 1 && g_created[0].attributes.size() == 1);
        NVN_CHILD_CHECK(g_created[0].attributes[0].format == VK_FORMAT_R8G8B8A8_UNORM);
        // The format is widened to four components while the offset stays at 4, so the attribute
        // still starts at the same byte.
        NVN_CHILD_CHECK(g_created[0].attributes[0].offset == 4);
        ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

// Ends the process while a worker may still be building, to check that static objects destroyed by
// exit are not used by that worker. The other child tests return from their bodies instead.
TEST_F(PipelineBuild, ARunEndingWithBuildsQueuedExitsWithItsOwnCode) {
    const auto run = InChild([] {
        setenv("RT_NVN_GPL", "0", 1);
        unsetenv("RT_NVN_SYNC_PIPELINES");
        setenv("RT_NVN_PIPELINE_THREADS", "1", 1);
        setenv("RT_NVN_PIPELINE_WAIT", "0", 1);
        StartValidated();
        rt::nvn::PipelineFrameStart();
        std::array<Draw, 3> draws;
        for (uint32_t i = 0; i < draws.size(); ++i) {
            draws[i].state->device = NewDevice();
            // Flipping by 0, 1 and 2 gives three different values. With one worker and no wait,
            // builds are likely still queued when the process ends.
            draws[i].state->polygon ^= i; // three keys, three queued builds
            (void)ReasonOf([&] { (void)rt::nvn::PipelineFor(*draws[i].state, kTriangles, draws[i].targets); });
        }
        std::fflush(stderr);
        // A code of its own, so the parent can tell this ending from a crash or from a check that
        // failed. No closing line is printed, and the parent looks at the code instead.
        std::exit(3);
    });
    // No worker touches what exit destroyed. The leak checker (sanitizer
    // builds) reports the driver's objects that live to the end and then
    // replaces the exit code; otherwise the run's own code stands.
    const std::string text = run.Text();
    EXPECT_EQ(text.find("heap-use-after-free"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << text;
    // The exit code is compared just when the leak checker has stayed silent; the text checks
    // above hold in both cases.
    if (text.find("LeakSanitizer") == std::string::npos) {
        EXPECT_EQ(run.code, 3) << text;
    }
}

} // namespace pipeline_lookup_test
