// The draw log's line against a pattern built from its format, the lines
// of the three frames after an F9 press in frames that draw, and the draw
// profile's report: kilobyte figures, parts under 0.05 us left out, the
// buffer-cache line, at the 50000th draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "../bench.h"
#include "../child_checks.h"
#include "frontend/capture.h"
#include "frontend/input.h"
#include "frontend/sdl_layer.h"
#include "../gpu.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_log.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/draw_record.h"
#include "nvn/commands/draws.h"
#include "nvn/object.h"
#include "nvn/commands/queue.h"
#include "nvn/objects/render_state.h"
#include "nvn/present/window.h"
#include "../pipeline_programs.h"
#include "../recording.h"
#include "../window_ring.h"

namespace draw_log_test {

using nvn_test::InChild;

// The line's format with every conversion turned into what it matches.
const std::regex& LinePattern() {
    // Adjacent raw strings join with nothing between them, so each piece must end with its own
    // space or semicolon. The tests use regex_match, which must consume the whole line: a field
    // that is added, dropped or reordered fails even where the looser find checks still pass. The
    // list of reads is matched loosely, up to an optional skip reason at the end.
    static const std::regex pattern(
        R"(nvn drawlog f\d+ #\d+:( indirect)?( \(GPU parameters\))? mode \d+ (indexed|arrays) -?\d+ x-?\d+ )"
        R"(\(first -?\d+, base instance -?\d+\); stages( \d:[0-9a-f]{16})*; )"
        R"(targets( c\d=0x[0-9a-f]+/0x[0-9a-f]+/\d+x\d+)*( z=0x[0-9a-f]+/0x[0-9a-f]+)?; )"
        R"(vertex( a\d+=0x[0-9a-f]+@\d+\+\d+)*( s\d+=0x[0-9a-f]+\+0x[0-9a-f]+/\d+,\d+)*; )"
        R"(depth test \d+ write \d+ func \d+ range -?[0-9.]+--?[0-9.]+; )"
        R"(stencil \d+ funcs 0x[0-9a-f]{2} ops 0x[0-9a-f]{4}/0x[0-9a-f]{4} ref \d+/\d+ )"
        R"(masks 0x[0-9a-f]+/0x[0-9a-f]+ 0x[0-9a-f]+/0x[0-9a-f]+; )"
        R"(cull \d+ front \d+ offset 0x[0-9a-f]+ \([-0-9.e+]+, [-0-9.e+]+, [-0-9.e+]+\); channels 0x[0-9a-f]{8}; )"
        R"(blend( off|( \d+:\d+/\d+,\d+/\d+,eq[0-9a-f]{2})+); reads.*?(; SKIPPED: .+)?)");
    return pattern;
}

TEST(DrawLog, ALineFollowsItsFormatAndListsAttributesWithAFormat) {
    auto state = std::make_unique<rt::nvn::RenderState>();
    state->vertex_attrib_count = 4;
    // Each value packs the format in its low bits, the stream from bit 8 and the offset from bit
    // 13, so the first prints as a0=0x2a@1+16. The third has a stream but format 0, which leaves
    // a2 out of the line.
    state->vertex_attribs = {0x2a | 1u << 8 | 16u << 13, 0x2b, 0x0 | 2u << 8, 0x31 | 3u << 8 | 4u << 13};
    // One stream is counted, so s0 alone is listed, although the attributes name streams 1 and 3
    // as well. Its stride 16 sits in the low word and the 1 at bit 32 prints after it, as 16,1.
    state->vertex_stream_count = 1;
    state->vertex_buffers[0] = {0x80001000, 0x300};
    state->vertex_streams[0] = 16 | uint64_t{1} << 32;
    // The low 0x3 gives test 1 and write 1, the 4 at bit 8 gives func 4. The part from bit 32 is
    // held to the pattern's shape, not to a number.
    state->depth_stencil = 0x3 | 0x4u << 8 | uint64_t{0x1234} << 32;
    state->depth_ranges[0] = {0.0f, 1.0f};
    state->colour_target_count = 2;
    // Bit 1 turns blending on for target 1 while target 0 stays off, so of the two targets the
    // blend section names just 1.
    state->colour = 0x2;
    // One byte per field from bit 8 up: 6, 7, 1, 2 and 0x11 come out as 1:6/7,1/2,eq11.
    state->blend[1] = uint64_t{0x06} << 8 | uint64_t{0x07} << 16 | uint64_t{0x01} << 24 | uint64_t{0x02} << 32 |
                      uint64_t{0x11} << 40;
    state->channel_mask = 0xF;
    const rt::nvn::DrawRecord record{4, 2, 0, 6, 0x80002000, 0, 1};
    const std::string line = rt::nvn::DrawLogLine(*state, 101, 7, false, false, record, "", " 0x80001000+0x300#1234abcd");
    EXPECT_TRUE(std::regex_match(line, LinePattern())) << line;
    // The semicolons at both ends pin the whole vertex section: a stray a2 or s1 entry would break
    // the match.
    EXPECT_NE(line.find("; vertex a0=0x2a@1+16 a1=0x2b@0+0 a3=0x31@3+4 s0=0x80001000+0x300/16,1;"), std::string::npos)
        << line;
    EXPECT_NE(line.find("nvn drawlog f101 #7: mode 4 indexed 6 x1 (first 0, base instance 0)"), std::string::npos);
    EXPECT_NE(line.find("depth test 1 write 1 func 4 range 0.000-1.000"), std::string::npos) << line;
    EXPECT_NE(line.find("; blend 1:6/7,1/2,eq11; reads 0x80001000+0x300#1234abcd"), std::string::npos) << line;
    // The same state with both flags set, a reason and no reads. The reason adds the SKIPPED tail,
    // which the empty reason above left out, and "reads" then stands with nothing after it.
    const std::string skipped =
        rt::nvn::DrawLogLine(*state, 0, 8, true, true, record, "an unbound vertex buffer", "");
    EXPECT_TRUE(std::regex_match(skipped, LinePattern())) << skipped;
    EXPECT_TRUE(skipped.starts_with("nvn drawlog f0 #8: indirect (GPU parameters) mode")) << skipped;
    EXPECT_TRUE(skipped.ends_with("; reads; SKIPPED: an unbound vertex buffer")) << skipped;
}

class DrawLogFrames : public nvn_test::LayerOnLavapipe {};

// Presents that never wait: the pacing's clock only moves when it sleeps.
void PaceWithoutWaiting() {
    // Static, because the clock's functions outlive this call and use the variable without
    // capturing it. The max keeps time from running backwards when a sleep's target has already
    // passed.
    static int64_t now = 5'000'000'000;
    rt::nvn::SetPacingClock({[] { return now; }, [](int64_t until) { now = std::max(now, until); }});
}

// One triangle over a 64 x 64 ring texture through the ring's queue.
void DrawInto(const nvn_test::Ring& ring, int32_t index) {
    const nvn_test::Recorder recorder = nvn_test::MakeRecorder(); // memory of its own for each frame
    const uint64_t targets = nvn_test::Alloc(8);
    // The call takes the address of an array of texture handles, so even a single target goes
    // through memory; the command list's handle is passed to the submit in the same way.
    nvn_test::Write<uint64_t>(targets, ring.textures[static_cast<size_t>(index)]);
    nvn_test::Call("nvnCommandBufferBeginRecording", {recorder.cb});
    nvn_test::Call("nvnCommandBufferSetRenderTargets", {recorder.cb, 1, targets, 0, 0, 0});
    nvn_test::Call("nvnCommandBufferDrawArrays", {recorder.cb, pipeline_programs::kTriangles, 0, 3});
    const uint64_t list = nvn_test::Alloc(8);
    nvn_test::Write<uint64_t>(list, nvn_test::Call("nvnCommandBufferEndRecording", {recorder.cb}));
    nvn_test::Call("nvnQueueSubmitCommands", {ring.queue, 1, list});
}

// F9 pressed before present 100: the draws of frames 101 to 103 are
// logged, one line each with its frame, and no draw before or after; all
// 104 frames draw.
TEST_F(DrawLogFrames, AnF9PressAtPresent100LogsTheDrawsOfTheNextThreeFrames) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a string literal.
    char scratch[] = "/tmp/draw_log_f9_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string folder = scratch;
    const auto run = InChild([&] {
        setenv("RT_DEBUG", "on", 1);
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        setenv("RT_NVN_SYNC_PIPELINES", "", 1);
        nvn_test::ValidatedCore();
        // Set before the first present, so that none of the 104 frames spends real time on pacing.
        PaceWithoutWaiting();
        const nvn_test::Ring ring = nvn_test::MakeRing(2);
        const nvn_test::PoolMade stream = nvn_test::MakePool(0x1000);
        // Three vertices of four floats, 16 bytes apart. The triangle reaches to 3 on both axes,
        // so its long edge passes through the corner (1, 1) and the whole target is covered.
        const std::array<float, 12> cover = {-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1};
        std::vector<uint8_t> bytes(sizeof cover);
        std::memcpy(bytes.data(), cover.data(), bytes.size());
        nvn_test::PutBytes(stream.storage, bytes);
        // Written straight into the queue's state, once: the command lists of DrawInto set just
        // the target and draw, and rely on this state staying in place from frame to frame.
        pipeline_programs::BindColourPair(rt::nvn::As<rt::nvn::Queue>(ring.queue, rt::nvn::Type::queue)->render_state,
                                          {stream.storage, 0x1000}, 64);
        // 100 frames up to the press, three that are logged and one more to show that logging ends
        // by itself.
        constexpr uint64_t kFrames = 104;
        for (uint64_t n = 1; n <= kFrames; ++n) {
            const int32_t index = nvn_test::Acquire(ring);
            DrawInto(ring, index);
            // The press arrives after frame 100's draw is submitted and before its present, so the
            // first logged frame is 101.
            if (n == 100) {
                rt::sdl::Event press;
                press.type = rt::sdl::EventType::KeyDown;
                press.key = rt::sdl::Key::F9;
                rt::input::OnEvent(press);
            }
            if (n == kFrames) {
                // The captures' downloads are done before the last present polls them.
                nvn_test::Call("nvnQueueFinish", {ring.queue});
                // Vulkan wants no other thread using the device's queues during vkDeviceWaitIdle,
                // hence the lock. It is released at the end of this block, before Present is
                // called.
                std::lock_guard lock(rt::nvn::QueueLock());
                rt::nvn::Vk().device->GetDispatchLoader().vkDeviceWaitIdle(*rt::nvn::Vk().device->GetLogical());
            }
            nvn_test::Present(ring, index);
        }
        rt::FinishCaptures();
        NVN_CHILD_CHECK(rt::nvn::g_drawn.load() == kFrames && rt::nvn::g_skipped.load() == 0);
        // Frame 0 means the log is off, so it has switched itself off by the last present.
        NVN_CHILD_CHECK(rt::nvn::DrawLogFrame() == 0);
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: F9 (t="), 1u) << run.Text();
    std::vector<std::string> logged;
    for (const std::string& line : run.lines) {
        // Drops the five characters of "[rt] ", since the pattern begins at "nvn drawlog".
        if (line.starts_with("[rt] nvn drawlog ")) logged.push_back(line.substr(5));
    }
    ASSERT_EQ(logged.size(), 3u) << run.Text();
    for (size_t i = 0; i < logged.size(); ++i) {
        // The draw number runs on across frames while the frame number moves: f101 #0, f102 #1,
        // f103 #2.
        const std::string frame = "nvn drawlog f" + std::to_string(101 + i) + " #" + std::to_string(i) + ": mode 4 arrays 3 x1";
        EXPECT_TRUE(logged[i].starts_with(frame)) << logged[i];
        EXPECT_TRUE(std::regex_match(logged[i], LinePattern())) << logged[i];
        EXPECT_EQ(logged[i].find("SKIPPED"), std::string::npos) << logged[i];
    }
    std::filesystem::remove_all(folder);
}

TEST(DrawProfile, KilobytesAreRoundedThenCutToFiveCharacters) {
    struct Case {
        double kb;
        const char* text;
    };
    // Rounding to a tenth comes first, the cut second: 123.46 becomes 123.5, and 1234.56 becomes
    // 1234.6, whose first five characters are "1234." with the point left at the end. 0.05 rounds
    // up to 0.1, 0.04 down to zero.
    const Case cases[] = {{2.0, "2.000"}, {123.46, "123.5"}, {0.05, "0.100"}, {0.04, "0.000"}, {1234.56, "1234."}};
    for (const Case& c : cases) EXPECT_EQ(rt::nvn::ProfileKb(c.kb), c.text) << c.kb;
}

TEST(DrawProfile, TheReportAtThe50000thDraw) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        rt::nvn::DrawProfile& g = rt::nvn::g_profile;
        constexpr uint64_t kDraws = 50000;
        // Times and bytes are totals that the report divides by the draws, so each is written as a
        // per-draw figure times kDraws: 3000 ns gives 3.0 us, and 2048 bytes give 2.000 KB at 1024
        // bytes to the KB.
        g.phase_ns[rt::nvn::kPhaseCbufs] = 3000 * kDraws;
        g.phase_bytes[rt::nvn::kPhaseCbufs] = 2048 * kDraws;
        g.part_ns[rt::nvn::kPhaseCbufs][12] = 1000 * kDraws; // c0 1.0 us
        g.part_ns[rt::nvn::kPhaseCbufs][13] = 10 * kDraws;   // c2 0.01 us: left out
        g.part_ns[rt::nvn::kPhaseStorage][6] = 40 * kDraws;  // lookup 0.04 us: no entry
        g.phase_ns[rt::nvn::kPhaseStorage] = 500 * kDraws;
        g.phase_ns[rt::nvn::kPhaseVertex] = 2000 * kDraws;
        // 50000 / 25 adds 2000 bytes in all, 0.04 per draw; 126423.04 / 1024 is 123.46, which
        // prints as 123.5.
        g.phase_bytes[rt::nvn::kPhaseVertex] = 126423 * kDraws + kDraws / 25; // 123.46 KB per draw
        g.stream_bytes = 1024 * kDraws;
        // The stream and cache counts are reported as plain totals, not per draw, so they are not
        // multiplied.
        g.streams = 3;
        g.streams_partial = 1;
        g.cache_served = 10;
        g.cache_pages_reused = 30;
        g.cache_evicted = 2;
        // One draw short of the report; the marker printed next lets the parent see that nothing
        // was reported earlier.
        for (uint64_t i = 0; i < kDraws - 1; ++i) rt::nvn::ProfileDrawDone();
        std::fprintf(stderr, "before the last\n");
        rt::nvn::ProfileDrawDone();
        // The report clears the counters, so the next 50000 draws start from zero.
        NVN_CHILD_CHECK(g.phase_ns[rt::nvn::kPhaseCbufs].load() == 0 && g.cache_served.load() == 0);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    const std::string text = run.Text();
    const size_t before = text.find("before the last");
    const size_t report = text.find("nvn draw profile (t=");
    ASSERT_NE(report, std::string::npos) << text;
    // text.find gives the first report, so one that came too early fails here. A missing marker
    // fails too, as npos is the largest value.
    EXPECT_GT(report, before);
    // The total is the sum of the phases, 3.0 + 0.5 + 2.0 us. Phases without time still print as
    // 0.0, unlike parts. The match starts after the time stamp, which differs from run to run.
    EXPECT_NE(text.find(" s, per draw, 50000 draws): 5.5 us; targets 0.0 us; pipeline 0.0 us; cbufs 3.0 us 2.000 KB; "
                        "storage 0.5 us; "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("; vertex 2.0 us 123.5 KB (of 1.0 KB bound; 1 of 3 streams copied in part); index 0.0 us;"),
              std::string::npos)
        << text;
    // What the listed parts do not cover goes to "rest": 3.0 less c0's 1.0. The newline right
    // after it shows that storage, whose one part is too small, gets no entry.
    EXPECT_NE(text.find("nvn draw profile parts (us per draw): cbufs: c0 1.0, rest 2.0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("nvn draw profile buffer cache: 10 reads served (pages 30 reused, 0 copied: 0.0 KB per draw); "
                        "not served: 0 written in this or an earlier submission in flight, 0 no room, 0 placed too "
                        "early; 0 entries made, 2 evicted; check: 0 compared, 0 differ (0 pages MISSED)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("nvn draw profile page copies"), std::string::npos) << text;
}

} // namespace draw_log_test
