// The draw translation's diagnostics that need no GPU: the reuse census
// over hand-made pipelines and render states, the range statistics over
// guest memory across the frames of a cycle (also through their switch
// and the presents' frame counter), and the list of toggled compute
// programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../bench.h"
#include "../child_checks.h"
#include "frontend/perf.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_log.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/heavy_profile.h"
#include "nvn/commands/draws.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/commands/range_stats.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "nvn/commands/read_reuse.h"
#include "nvn/commands/reuse_census.h"
#include "nvn/commands/translator.h"
#include "nvn/commands/write_back.h"

namespace draw_diagnostics_test {

using nvn_test::InChild;
using rt::nvn::HeavyReuse;

constexpr uint32_t kKinds = rt::nvn::kReuseKinds;

std::pair<uint64_t, uint64_t> Pair(uint64_t count, uint64_t bytes) { return {count, bytes}; }

// A translator over a render state, with the census pointed at records of
// the test's own.
struct CensusBench {
    CensusBench() : state(std::make_unique<rt::nvn::RenderState>()), t{*state} {
        rt::nvn::GraphicsPipeline::Stage stage;
        stage.stage = 1; // fragment
        stage.info.cbuf_mask = 1u << 0 | 1u << 3;
        stage.info.cbuf_used_sizes[0] = 0x1000;
        stage.info.cbuf_used_sizes[3] = 0x40;
        pipeline.stages.push_back(stage);
        state->bindings[1].uniform_buffers[0] = {0x80000000, 0x40};
        rt::nvn::t_heavy_reuse = &counts;
        rt::nvn::t_heavy_phases = &phases;
    }
    ~CensusBench() {
        rt::nvn::t_heavy_reuse = nullptr;
        rt::nvn::t_heavy_phases = nullptr;
    }
    CensusBench(const CensusBench&) = delete;
    CensusBench& operator=(const CensusBench&) = delete;

    // One draw; `cbufs_ns` is the time the draw spends in the cbufs phase.
    void Draw(uint64_t cbufs_ns = 0) {
        const auto start = rt::nvn::ReusePhaseTotals();
        phases[rt::nvn::kPhaseCbufs][0] += cbufs_ns;
        rt::nvn::NoteReuse(t, record, pipeline, targets, start);
    }
    // The kinds whose same count grew since `before`.
    std::vector<uint32_t> SameSince(const HeavyReuse& before) const {
        std::vector<uint32_t> same;
        for (uint32_t k = 0; k < kKinds; ++k) {
            if (counts.same_count[k] != before.same_count[k]) same.push_back(k);
        }
        return same;
    }

    std::unique_ptr<rt::nvn::RenderState> state;
    rt::nvn::Translator t;
    rt::nvn::GraphicsPipeline pipeline;
    rt::nvn::TargetSet targets{};
    rt::nvn::DrawRecord record{4, 0, 0, 3, 0, 0, 1};
    HeavyReuse counts;
    rt::nvn::HeavyPhaseTable phases{};
};

std::vector<uint32_t> AllKindsBut(std::vector<uint32_t> left_out) {
    left_out.push_back(rt::nvn::kPhaseBookkeeping); // never counted
    std::vector<uint32_t> kinds;
    for (uint32_t k = 0; k < kKinds; ++k) {
        if (std::find(left_out.begin(), left_out.end(), k) == left_out.end()) kinds.push_back(k);
    }
    return kinds;
}

TEST(ReuseCensus, TheFirstDrawHasNoKindTheSameAndTheNextOnlyThoseWhoseInputsStayed) {
    CensusBench bench;
    bench.Draw();
    EXPECT_EQ(bench.SameSince({}), std::vector<uint32_t>{});
    for (uint32_t k = 0; k < kKinds; ++k) EXPECT_EQ(bench.counts.all_count[k], k == 10 ? 0u : 1u) << k;

    struct Case {
        const char* change;
        void (*apply)(CensusBench&);
        std::vector<uint32_t> differing;
    };
    const Case cases[] = {
        {"nothing", [](CensusBench&) {}, {}},
        // Bytes 1600 to 1607 of c0 are the draw's own parameters.
        {"c0 bytes 1600-1607", [](CensusBench& b) { b.state->graphics_c0[1604] ^= 1; }, {2, 12}},
        {"c0 byte 1608", [](CensusBench& b) { b.state->graphics_c0[1608] ^= 1; }, {2, 11, 12}},
        {"c0 byte 1599", [](CensusBench& b) { b.state->graphics_c0[1599] ^= 1; }, {2, 11, 12}},
        // Past the 0x1000 bytes the stage reads: not an input.
        {"c0 byte 0x1000", [](CensusBench& b) { b.state->graphics_c0[0x1000] ^= 1; }, {}},
        {"uniform buffer c3", [](CensusBench& b) { b.state->bindings[1].uniform_buffers[0].size = 0x30; }, {2, 11, 14}},
        {"vertex count", [](CensusBench& b) { b.record.count = 6; }, {7, 8}},
        {"first vertex", [](CensusBench& b) { b.record.first = 3; }, {7}},
        {"index buffer", [](CensusBench& b) { b.record.index_address = 0x1000; }, {7, 8}},
        {"viewport", [](CensusBench& b) { b.state->viewports[0].width = 8; }, {9}},
        {"targets", [](CensusBench& b) { b.targets.width = 64; }, {0, 9}},
        {"texture pool", [](CensusBench& b) { b.state->texture_pool = 0x9000; }, {5, 6}},
    };
    for (const Case& c : cases) {
        const HeavyReuse before = bench.counts;
        c.apply(bench);
        bench.Draw();
        EXPECT_EQ(bench.SameSince(before), AllKindsBut(c.differing)) << c.change;
    }
}

TEST(ReuseCensus, TimesGoToTheKindsOfTheirPhaseAndNothingIsCountedWithoutARecord) {
    CensusBench bench;
    bench.Draw(100);
    bench.Draw(250);
    for (const uint32_t k : {2u, 11u, 12u, 13u, 14u, 15u}) {
        EXPECT_EQ(bench.counts.all_ns[k], 350u) << k;
        EXPECT_EQ(bench.counts.same_ns[k], 250u) << k;
    }
    EXPECT_EQ(bench.counts.all_ns[1], 0u);
    rt::nvn::t_heavy_reuse = nullptr;
    const HeavyReuse before = bench.counts;
    bench.Draw(100);
    EXPECT_EQ(bench.counts.all_count, before.all_count);
}

// The range statistics of one cycle: frames 60 to 64 are kept (64 is the
// sampled frame) and compared at frame 120.
TEST(RangeStats, ASampledFrameIsComparedWithTheThreeFramesBeforeIt) {
    const auto run = InChild([] {
        nvn_test::InstallLayer();
        const uint64_t a = nvn_test::Alloc(0x8000, 0x1000);
        const uint64_t b = a + 0x3000, c = a + 0x5000, gpu = a + 0x7000;
        nvn_test::PutBytes(a, std::vector<uint8_t>(0x2000, 0x11));
        nvn_test::PutBytes(c, std::vector<uint8_t>(0x2000, 0x11)); // a's bytes elsewhere
        nvn_test::PutBytes(b, std::vector<uint8_t>(0x100, 0x22));
        for (uint64_t frame = 60; frame <= 64; ++frame) {
            if (frame == 64) nvn_test::PutBytes(b, std::vector<uint8_t>(0x100, 0x33));
            {
                const rt::nvn::PhaseScope vertex(rt::nvn::kPhaseVertex);
                rt::nvn::RangeStatsNoteAt(frame, a, 0x2000, false);
            }
            rt::nvn::RangeStatsNoteAt(frame, b, 0x100, false);
            if (frame == 64) {
                rt::nvn::RangeStatsNoteAt(frame, c, 0x2000, false);
                rt::nvn::RangeStatsNoteAt(frame, gpu, 0x1000, true);
                const rt::nvn::PhaseScope vertex(rt::nvn::kPhaseVertex);
                rt::nvn::RangeStatsNoteAt(frame, a, 0x2000, false); // copied again: one range, two copies
            }
        }
        rt::nvn::RangeStatsNoteAt(65, a, 0x2000, false); // not kept
        std::fprintf(stderr, "before frame 120\n");
        rt::nvn::RangeStatsNoteAt(120, a, 0x2000, false);
        // Frames 182 to 184 only: fewer than five kept frames, nothing at 240.
        for (const uint64_t frame : {182, 183, 184, 240}) rt::nvn::RangeStatsNoteAt(frame, a, 0x2000, false);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::vector<std::string> lines;
    bool after = false;
    for (const std::string& line : run.lines) {
        after = after || line == "before frame 120";
        if (line.starts_with("[rt] nvn ranges: ")) {
            EXPECT_TRUE(after) << line;
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 2u) << run.Text();
    // Pages: a's 2, b's 1, c's 2; a's and b's were copied the frame before; a's unchanged.
    EXPECT_EQ(lines[0], "[rt] nvn ranges: pages: 5 guest pages (0.0 MB) under the sampled frame's non-GPU copies; "
                        "covered in the 3 frames before: 3 (0.0 MB); unchanged since then: 2 (0.0 MB); by phase: "
                        "vertex 0.0 MB (0.0 unchanged), bookkeeping 0.0 MB (0.0 unchanged)");
    const std::string& ranges = lines[1];
    EXPECT_NE(ranges.find(", a sampled frame: 5 copies 0.0 MB; 4 distinct ranges 0.0 MB; copied 1/2/3 frames before "
                          "(nearest): 2/0/0 ranges, 0.0/0.0/0.0 MB; of those byte-identical: 0.0/0.0/0.0 MB; the same "
                          "bytes at any address in those frames: 2 ranges 0.0 MB; with GPU parts 1 (0.0 MB); by "
                          "phase: ; hashing "),
              std::string::npos)
        << ranges;
    EXPECT_TRUE(ranges.ends_with(" ms a sampled frame")) << ranges;
}

// RT_NVN_RANGE_STATS through the readers' entry and the presents' frame
// counter: one read in each of frames 0 to 120, compared at frames 60 and
// 120 with the four frames before its sampled frame; nothing when off.
TEST(RangeStats, TheSwitchAndThePresentsChooseTheFramesCompared) {
    char scratch[] = "/tmp/range_stats_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    for (const bool on : {true, false}) {
        const auto run = InChild([&] {
            setenv("RT_NVN_RANGE_STATS", on ? "1" : "0", 1);
            setenv("RT_OUTPUT_DIR", scratch, 1); // fps.csv of the presents
            nvn_test::InstallLayer();
            const uint64_t a = nvn_test::Alloc(0x2000, 0x1000);
            nvn_test::PutBytes(a, std::vector<uint8_t>(0x2000, 0x11));
            for (uint64_t frame = 0; frame <= 120; ++frame) {
                NVN_CHILD_CHECK(rt::perf::Frames() == frame);
                if (frame % 60 == 0) std::fprintf(stderr, "frame %llu\n", static_cast<unsigned long long>(frame));
                {
                    const rt::nvn::PhaseScope vertex(rt::nvn::kPhaseVertex);
                    rt::nvn::RangeStatsNote(a, 0x2000, false);
                }
                rt::perf::OnPresent();
            }
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        // The lines that follow each "frame N" mark.
        std::vector<std::string> seen;
        for (const std::string& line : run.lines) {
            if (line.starts_with("frame ")) seen.push_back(line);
            if (line.starts_with("[rt] nvn ranges: pages: ")) seen.push_back("pages: " + line.substr(24));
            if (line.starts_with("[rt] nvn ranges: t=")) seen.push_back("t=");
        }
        const std::string pages = "pages: 2 guest pages (0.0 MB) under the sampled frame's non-GPU copies; covered in "
                                  "the 3 frames before: 2 (0.0 MB); unchanged since then: 2 (0.0 MB); by phase: "
                                  "vertex 0.0 MB (0.0 unchanged)";
        const std::vector<std::string> want =
            on ? std::vector<std::string>{"frame 0", "frame 60", pages, "t=", "frame 120", pages, "t="}
               : std::vector<std::string>{"frame 0", "frame 60", "frame 120"};
        EXPECT_EQ(seen, want) << run.Text();
        if (on) {
            EXPECT_EQ(run.CountStartingWith("[rt] nvn ranges: t="), 2u) << run.Text();
            for (const std::string& line : run.lines) {
                if (!line.starts_with("[rt] nvn ranges: t=")) continue;
                EXPECT_NE(line.find(" s, a sampled frame: 1 copies 0.0 MB; 1 distinct ranges 0.0 MB; copied 1/2/3 "
                                    "frames before (nearest): 1/0/0 ranges"),
                          std::string::npos)
                    << line;
            }
        }
    }
    std::filesystem::remove_all(scratch);
}

TEST(ToggledPrograms, TheListIsHexadecimalHashesBetweenCommas) {
    std::vector<uint64_t> programs;
    const std::vector<std::string> lines =
        nvn_test::LogOf([&] { programs = rt::nvn::ToggledProgramList("1a2b,,xyz,FF,12g,"); });
    EXPECT_EQ(programs, (std::vector<uint64_t>{0x1a2b, 0xff}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[rt] nvn: RT_NVN_TOGGLE_PROGRAMS: \"xyz\" is not a hexadecimal program hash; left out",
                         "[rt] nvn: RT_NVN_TOGGLE_PROGRAMS: \"12g\" is not a hexadecimal program hash; left out"}));
    EXPECT_TRUE(rt::nvn::ToggledProgramList(nullptr).empty());
}

// The read probe: a range read again is unchanged until a write lands on
// one of its 64 KiB blocks (or a write too big to place); a new uniform
// range is counted when its 128 KiB window is as it was at its last read.
TEST(ReadProbe, ReadsAreUnchangedUntilAWriteLandsOnTheirBlocks) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_READS", "1", 1);
        CensusBench bench;
        std::vector<rt::nvn::WriteBack> writes;
        bench.t.write_backs = &writes;
        const auto write = [&](uint64_t address, uint64_t size) {
            rt::nvn::WriteBack w;
            w.address = address;
            w.size = size;
            writes.push_back(w);
        };
        const auto& reads = bench.counts.reads;
        const auto stat = [&](uint32_t kind, rt::nvn::ReadStat s) {
            return std::pair{reads[kind][s][0], reads[kind][s][1]};
        };
        constexpr uint64_t kA = 0x10000;
        rt::nvn::ProbeRead(bench.t, 0, kA, 0x1000);
        rt::nvn::ProbeRead(bench.t, 0, kA, 0x1000);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsAll) == Pair(2, 0x2000));
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsUnchanged) == Pair(1, 0x1000));
        write(kA + 0x800, 4);
        rt::nvn::ProbeRead(bench.t, 0, kA, 0x1000);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsChanged) == Pair(1, 0x1000));
        write(0x50000, 4); // another block
        rt::nvn::ProbeRead(bench.t, 0, kA, 0x1000);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsUnchanged).first == 2);
        // New ranges in A's window: the first finds the window changed
        // since A's first read, the second finds it as the first left it.
        rt::nvn::ProbeRead(bench.t, 0, kA + 0x100, 0x100);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsWindowUnchanged).first == 0);
        rt::nvn::ProbeRead(bench.t, 0, kA + 0x200, 0x100);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsWindowUnchanged) == Pair(1, 0x100));
        write(0x90000000, 0); // size 0: all of memory
        rt::nvn::ProbeRead(bench.t, 0, kA, 0x1000);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsChanged).first == 2);
        // Kinds apart; empty reads and unknown kinds are not counted.
        rt::nvn::ProbeRead(bench.t, 1, 0x20000, 0x40);
        rt::nvn::ProbeRead(bench.t, 1, 0x20000, 0x40);
        NVN_CHILD_CHECK(stat(1, rt::nvn::kReadsUnchanged) == Pair(1, 0x40));
        rt::nvn::ProbeRead(bench.t, 2, 0x20000, 0);
        rt::nvn::ProbeRead(bench.t, 5, 0x20000, 0x40);
        NVN_CHILD_CHECK(stat(2, rt::nvn::kReadsAll).first == 0);
        rt::nvn::t_heavy_reuse = nullptr;
        rt::nvn::ProbeRead(bench.t, 0, kA, 0x1000);
        NVN_CHILD_CHECK(stat(0, rt::nvn::kReadsAll).first == 7);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

TEST(ReadProbe, TheBlockSignatureCountsTheWritesOverEachBlock) {
    rt::nvn::ReadProbe probe;
    const uint64_t empty = rt::nvn::BlocksSig(probe, 0x10000, 0x20000);
    probe.block_counts[2] = 1;
    EXPECT_NE(rt::nvn::BlocksSig(probe, 0x10000, 0x20000), empty);
    EXPECT_EQ(rt::nvn::BlocksSig(probe, 0x10000, 0x10000), rt::nvn::BlocksSig(rt::nvn::ReadProbe{}, 0x10000, 0x10000));
    // 1 + 0 x golden, then one multiply-add per block: (1 x p + 0) x p + 1.
    constexpr uint64_t p = 0x100000001b3ull;
    EXPECT_EQ(rt::nvn::BlocksSig(probe, 0x1ffff, 2), p * p + 1);
}

} // namespace draw_diagnostics_test
