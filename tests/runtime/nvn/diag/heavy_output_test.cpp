// The heavy-submission output: profiles the test fills itself handed to
// HeavyRetired (rows, stretches, dispatches, per-second sums), the part
// timers, and a queue on lavapipe whose driver calls the test slows down,
// each in a child whose working folder holds the three CSV files, which
// the parent reads back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../bench.h"
#include "../child_checks.h"
#include "../gpu.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/heavy_profile.h"
#include "nvn/object.h"
#include "nvn/commands/queue.h"
#include "nvn/services.h"
#include "nvn/vk_core.h"
#include "../recording.h"
#include "../slow_barriers.h"
#include "rt.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

namespace heavy_output_test {

using nvn_test::InChild;
using Csv = std::vector<std::vector<std::string>>;

// A CSV file as rows of fields (no quoting: the files have none).
Csv ReadCsv(const std::string& path) {
    Csv rows;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// The rows of one label, without the label.
Csv RowsOf(const Csv& rows, const std::string& label) {
    Csv found;
    for (const auto& row : rows) {
        if (!row.empty() && row[0] == label) found.emplace_back(row.begin() + 1, row.end());
    }
    return found;
}

// heavy_subs.csv rows as "kind,name,ms,count" (t_ms left out).
std::vector<std::string> SubRows(const Csv& rows, const std::string& label) {
    std::vector<std::string> texts;
    for (const auto& row : RowsOf(rows, label)) {
        if (row.size() == 5) texts.push_back(row[1] + "," + row[2] + "," + row[3] + "," + row[4]);
    }
    return texts;
}

std::string Folder(const char* name) {
    const std::string folder = ::testing::TempDir() + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void Enter(const std::string& folder) {
    if (chdir(folder.c_str()) != 0) std::fprintf(stderr, "CHECK FAILED: cannot enter %s\n", folder.c_str());
}

double UptimeS() { return rt::Uptime().second; }

// Sleeps until the next whole second of uptime (and 20 ms into it).
void NextSecond() {
    const double now = UptimeS();
    std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(static_cast<int64_t>(now)) + 1.02 - now));
}

VKAPI_ATTR void VKAPI_CALL NoDraw(VkCommandBuffer, uint32_t, uint32_t, uint32_t, uint32_t) {}

// A part of four records (one draw, three others), 1 ms of translation,
// 2 ms on the GPU, one timed vkCmdDraw of 1 us.
rt::nvn::HeavyProfile LightPart() {
    rt::nvn::HeavyProfile light;
    light.Reset(true, 4);
    light.translate_ns = 1'000'000;
    light.record_cpu_ns = {100'000, 200'000, 300'000, 400'000};
    light.phases[0][2][0] = 300'000;
    light.driver.ns[0] = 1000;
    light.driver.calls[0] = 1;
    light.driver.total_ns = 1000;
    light.driver.total_calls = 1;
    return light;
}

void RetireLight(uint64_t submission) {
    rt::nvn::HeavyRetired(1, submission, 0, 2.0, LightPart(), {}, 32, {}, {0, 2, 2, 2}, {});
}

// Seventy records from record 100: ten draws, two dispatches, the rest
// other; 20 ms of translation (heavy at 10 ms); render passes open after
// record 31 and over the whole second stretch; GPU times for two of the
// three stretches and one dispatch.
void RetireHeavy() {
    rt::nvn::HeavyProfile heavy;
    heavy.Reset(true, 70);
    heavy.translate_ns = 20'000'000;
    std::vector<uint8_t> kinds(70, 2);
    for (int r = 0; r < 10; ++r) kinds[r] = 0;
    kinds[10] = kinds[11] = 1;
    for (size_t r = 0; r < 70; ++r) heavy.record_cpu_ns[r] = 10'000;
    heavy.record_pass_open[31] = 1;
    for (size_t r = 32; r < 64; ++r) heavy.record_pass_open[r] = 1;
    heavy.record_driver_ns[10] = 2500;
    heavy.record_driver_calls[10] = 3;
    heavy.phases[0][rt::nvn::kPhasePipeline][0] = 2'000'000;
    heavy.phases[0][rt::nvn::kPhasePipeline][1 + 6] = 500'000;     // lookup
    heavy.phases[2][rt::nvn::kPhaseRecord][1 + 10] = 1000;         // key, with no phase total
    heavy.reuse.all_count[2] = 4;
    heavy.reuse.same_count[2] = 1;
    heavy.reuse.all_ns[2] = 4000;
    heavy.reuse.same_ns[2] = 1000;
    heavy.reuse.all_count[15] = 2;
    heavy.reuse.reads[0][0] = {3, 2'500'000};
    heavy.reuse.reads[0][1] = {1, 500'000};
    heavy.reuse.reads[0][3] = {2, 1'000'000};
    heavy.reuse.reads[1][1] = {5, 5}; // no "all" reads: no rows
    heavy.driver.ns[0] = 3'000'000;
    heavy.driver.calls[0] = 7;
    heavy.driver.total_ns = 3'000'000;
    heavy.driver.total_calls = 7;
    rt::nvn::HeavyDispatch timed;
    timed.record = 10;
    timed.hash = 0xabc;
    timed.gpu_part = 0;
    timed.write_first = 0;
    timed.write_end = 2;
    timed.writes = 1;
    timed.write_fills = 4096;
    timed.read_fills = 2048;
    timed.gpu_parts = 1024;
    timed.to_device = 512;
    timed.from_device = 256;
    rt::nvn::HeavyDispatch past_writes; // its range runs past the write list
    past_writes.record = 11;
    past_writes.write_first = 2;
    past_writes.write_end = 9;
    rt::nvn::HeavyDispatch none; // no write-back, a GPU part past the list
    none.record = 12;
    none.write_first = none.write_end = 3;
    none.gpu_part = 1;
    heavy.dispatches = {timed, past_writes, none};
    const std::vector<rt::nvn::HeavyWrite> writes = {{100, 3, 5, 9}, {50, 0, 0, 0}, {8, 8, 0, 7}};
    rt::nvn::HeavyRetired(2, 7, 100, 4.0, heavy, {1.5, 2.25}, 32, {0.75}, kinds, writes);
}

// Light parts in one second around a heavy one, then a light part in the
// next second: the heavy part's rows, and one summary of the two light
// parts of the first second; a profile that is off writes nothing.
TEST(HeavyOutput, RetiredPartsGiveRowsStretchesDispatchesAndSecondSums) {
    const std::string folder = Folder("heavy_output_rows");
    const auto run = InChild([&] {
        setenv("RT_PROFILE_HEAVY", "10", 1);
        Enter(folder);
        Vulkan::vk::DeviceDispatch dispatch{};
        dispatch.vkCmdDraw = &NoDraw; // timer id 0
        rt::nvn::InstallDriverTimers(dispatch);
        rt::nvn::HeavyProfile off;
        off.Reset(false, 5);
        rt::nvn::HeavyRetired(1, 1, 0, 50.0, off, {}, 32, {}, {}, {});
        NVN_CHILD_CHECK(!std::filesystem::exists("heavy_subs.csv"));
        if (UptimeS() - static_cast<double>(static_cast<int64_t>(UptimeS())) > 0.5) NextSecond();
        const auto second = static_cast<unsigned long long>(UptimeS());
        RetireLight(1);
        NVN_CHILD_CHECK(ReadCsv("heavy_subs.csv").size() == 1); // the header only
        RetireHeavy();
        RetireLight(3);
        NVN_CHILD_CHECK(static_cast<unsigned long long>(UptimeS()) == second);
        std::fprintf(stderr, "summed second %llu\n", second);
        NextSecond();
        RetireLight(4);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    unsigned long long second = 0;
    for (const std::string& line : run.lines) std::sscanf(line.c_str(), "summed second %llu", &second);

    const Csv subs = ReadCsv(folder + "/heavy_subs.csv");
    ASSERT_FALSE(subs.empty());
    EXPECT_EQ(subs[0], (std::vector<std::string>{"sub", "t_ms", "kind", "name", "ms", "count"}));
    const std::vector<std::string> heavy_rows = {
        "sub,translate,20.0000,70",
        "sub,first_record,0.0000,100",
        "sub,gpu,4.0000,0",
        "gpu,dispatch_shaders,0.7500,1",
        "gpu,rest,3.2500,0",
        "records,draw,0.1000,10",
        "phase.draw,pipeline,2.0000,0",
        "part.draw,pipeline/lookup,0.5000,0",
        "records,dispatch,0.0200,2",
        "records,other,0.5800,58",
        "part.other,record/key,0.0010,0",
        "reuse.all,cbufs,0.0040,4",
        "reuse.same,cbufs,0.0010,1",
        "reuse.all,no GPU write since,0.0000,2",
        "reuse.same,no GPU write since,0.0000,0",
        "reads,uniform/all,2.5000,3",
        "reads,uniform/repeat clean,0.5000,1",
        "reads,uniform/repeat written,0.0000,0",
        "reads,uniform/window clean,1.0000,2",
        "sub,driver_total,3.0000,7",
    };
    std::vector<std::string> got = SubRows(subs, "q2:7");
    ASSERT_EQ(got.size(), heavy_rows.size() + 2) << ::testing::PrintToString(got);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 2), heavy_rows);
    EXPECT_TRUE(got[got.size() - 2].starts_with("sub,timer_overhead_est,")) << got[got.size() - 2];
    EXPECT_TRUE(got[got.size() - 2].ends_with(",7")) << got[got.size() - 2];
    EXPECT_EQ(got.back(), "driver,vkCmdDraw,3.0000,7");

    // The two light parts of the first second; the heavy one is in no sum,
    // the last second is never written.
    const std::string label = "s" + std::to_string(second);
    got = SubRows(subs, label);
    const std::vector<std::string> summary = {
        "sub,submissions,0.0000,2", "sub,translate,2.0000,8", "sub,gpu,4.0000,0",    "records,draw,0.2000,2",
        "phase.draw,cbufs,0.6000,0", "records,other,1.8000,6", "sub,driver_total,0.0020,2",
    };
    ASSERT_EQ(got.size(), summary.size() + 2) << ::testing::PrintToString(got);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 2), summary);
    EXPECT_EQ(got.back(), "driver,vkCmdDraw,0.0020,2");
    char t_ms[32];
    std::snprintf(t_ms, sizeof t_ms, "%.3f", static_cast<double>(second) * 1000.0);
    for (const auto& row : RowsOf(subs, label)) EXPECT_EQ(row[0], t_ms);
    size_t labels = 0;
    for (const auto& row : subs) labels += row[0] != "sub" && row[0] != "q2:7" && row[0] != label;
    EXPECT_EQ(labels, 0u) << "rows of another part or second";

    const Csv stretches = ReadCsv(folder + "/heavy_stretches.csv");
    ASSERT_FALSE(stretches.empty());
    EXPECT_EQ(stretches[0], (std::vector<std::string>{"sub", "stretch", "first", "last", "cpu_end_ms", "gpu_ms",
                                                      "pass_open_end", "last_safe", "draws", "dispatches", "other"}));
    const Csv expected_stretches = {
        {"q2:7", "0", "100", "131", "0.3200", "1.5000", "1", "130", "10", "2", "20"},
        {"q2:7", "1", "132", "163", "0.6400", "2.2500", "1", "-1", "0", "0", "32"},
        {"q2:7", "2", "164", "169", "0.7000", "-1.0000", "0", "169", "0", "0", "6"},
    };
    EXPECT_EQ(Csv(stretches.begin() + 1, stretches.end()), expected_stretches);

    const Csv dispatches = ReadCsv(folder + "/heavy_dispatches.csv");
    ASSERT_FALSE(dispatches.empty());
    EXPECT_EQ(dispatches[0],
              (std::vector<std::string>{"sub", "record", "hash", "cpu_us", "driver_us", "driver_calls", "gpu_us",
                                        "writes", "write_fills", "read_fills", "gpu_parts", "to_device", "from_device",
                                        "wb_bytes", "wb_changed", "wb_span"}));
    const Csv expected_dispatches = {
        {"q2:7", "110", "0000000000000abc", "10.00", "2.50", "3", "750.00", "1", "4096", "2048", "1024", "512", "256",
         "150", "3", "5"},
        {"q2:7", "111", "0000000000000000", "10.00", "0.00", "0", "-1.00", "0", "0", "0", "0", "0", "0", "8", "8",
         "8"},
        {"q2:7", "112", "0000000000000000", "10.00", "0.00", "0", "-1.00", "0", "0", "0", "0", "0", "0", "0", "0",
         "0"},
    };
    EXPECT_EQ(Csv(dispatches.begin() + 1, dispatches.end()), expected_dispatches);
}

// A folder where a file cannot be made stops the run at the first
// retirement of a profiled part.
TEST(HeavyOutput, AnUnwritableFileStops) {
    const std::string folder = Folder("heavy_output_unwritable");
    std::filesystem::create_directories(folder + "/heavy_stretches.csv"); // a folder in the file's place
    const auto run = InChild([&] {
        setenv("RT_PROFILE_HEAVY", "10", 1);
        Enter(folder);
        RetireLight(1);
        std::fprintf(stderr, "not stopped\n");
    });
    EXPECT_EQ(run.code, rt::kFatalExitCode) << run.Text();
    EXPECT_TRUE(run.Has("[rt] FATAL: nvn: cannot write heavy_*.csv (RT_PROFILE_HEAVY)")) << run.Text();
}

// The part timers run with RT_PROFILE_DRAWS present (any value) or the
// threshold above 0, add to the draw profile and the thread's heavy phase
// table, and ignore a part past the table and a start of 0; names past
// their tables are "?"; a profile is off without a threshold.
TEST(HeavyOutput, PartTimersAndNames) {
    const auto on = InChild([] {
        setenv("RT_PROFILE_DRAWS", "0", 1);
        unsetenv("RT_PROFILE_HEAVY");
        rt::nvn::HeavyPhaseTable table{};
        rt::nvn::t_heavy_phases = &table;
        rt::nvn::t_phase = rt::nvn::kPhasePipeline;
        const uint64_t start = rt::nvn::HeavyPartStart();
        NVN_CHILD_CHECK(start != 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rt::nvn::HeavyPartEnd(6, start);
        rt::nvn::HeavyPartEnd(17, start);
        const rt::nvn::HeavyPhaseTable before = table;
        const uint64_t drawn = rt::nvn::g_profile.part_ns[rt::nvn::kPhasePipeline][6].load();
        rt::nvn::HeavyPartEnd(18, start);
        rt::nvn::HeavyPartEnd(6, 0);
        NVN_CHILD_CHECK(table == before);
        NVN_CHILD_CHECK(table[rt::nvn::kPhasePipeline][1 + 6] >= 1'000'000);
        NVN_CHILD_CHECK(table[rt::nvn::kPhasePipeline][1 + 17] >= 1'000'000);
        NVN_CHILD_CHECK(table[rt::nvn::kPhasePipeline][0] == 0);
        NVN_CHILD_CHECK(drawn == table[rt::nvn::kPhasePipeline][1 + 6]);
        rt::nvn::HeavyProfile profile;
        profile.Reset(true, 5);
        NVN_CHILD_CHECK(!profile.on && profile.record_cpu_ns.empty());
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(on);
    const auto off = InChild([] {
        unsetenv("RT_PROFILE_DRAWS");
        unsetenv("RT_PROFILE_HEAVY");
        NVN_CHILD_CHECK(rt::nvn::HeavyPartStart() == 0);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(off);

    struct Name {
        const char* (*lookup)(unsigned);
        unsigned last;
        const char* text;
    };
    const Name names[] = {
        {rt::nvn::HeavyKindName, 2, "other"},          {rt::nvn::HeavyPhaseName, 10, "bookkeeping"},
        {rt::nvn::HeavyPartName, 17, "uniform small"}, {rt::nvn::HeavyReuseName, 15, "no GPU write since"},
        {rt::nvn::HeavyReadKindName, 4, "storage"},    {rt::nvn::HeavyReadStatName, 7, "window clean"},
    };
    for (const Name& name : names) {
        EXPECT_STREQ(name.lookup(name.last), name.text);
        EXPECT_STREQ(name.lookup(name.last + 1), "?");
    }
    EXPECT_STREQ(rt::nvn::HeavyReadStatName(2), "repeat clean");
}

class HeavyQueue : public nvn_test::LayerOnLavapipe {
protected:
    static uint64_t NewQueue() {
        using nvn_test::Alloc;
        using nvn_test::Call;
        const uint64_t device_builder = Alloc(64);
        const uint64_t device = Alloc(256);
        Call("nvnDeviceBuilderSetDefaults", {device_builder});
        Call("nvnDeviceInitialize", {device, device_builder});
        const uint64_t builder = Alloc(64);
        const uint64_t queue = Alloc(0x2000);
        Call("nvnQueueBuilderSetDevice", {builder, device});
        Call("nvnQueueBuilderSetDefaults", {builder});
        if (Call("nvnQueueInitialize", {queue, builder}) != 1) std::fprintf(stderr, "CHECK FAILED: no queue\n");
        return queue;
    }

    // Submits a list of `count` Barrier records and waits for it.
    static void SubmitBarriers(uint64_t queue, uint32_t count) {
        auto rec = nvn_test::MakeRecorder(0x4000, 0x400);
        nvn_test::Call("nvnCommandBufferBeginRecording", {rec.cb});
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bits = 0;
            rt::nvn::Record(nvn_test::Context(), rec.cb, rt::nvn::Op::Barrier, &bits, sizeof bits);
        }
        const uint64_t handle = nvn_test::Call("nvnCommandBufferEndRecording", {rec.cb});
        const uint64_t list = nvn_test::Alloc(8);
        nvn_test::Write<uint64_t>(list, handle);
        nvn_test::Call("nvnQueueSubmitCommands", {queue, 1, list});
        nvn_test::Call("nvnQueueFinish", {queue});
    }
};

// A traced part of 70 slowed Barrier records reaches a 50 ms threshold: its
// rows carry the translation time, the timed barrier calls and three
// stretches with GPU times; two light parts in later seconds give one
// summary of one submission. The threshold leaves the light parts, about
// 1 ms each, room for a loaded machine's delays.
TEST_F(HeavyQueue, ASlowPartIsWrittenAndLightOnesSummed) {
    const std::string folder = Folder("heavy_output_queue");
    const auto run = InChild([&] {
        setenv("RT_PROFILE_HEAVY", "50", 1);
        setenv("RT_TRACE_WAITS", "1", 1);
        setenv("RT_OUTPUT_DIR", folder.c_str(), 1);
        setenv("RT_NVN_CUT_MS", "0", 1);
        setenv("RT_NVN_BUFFER_CACHE", "0", 1); // no 512 MB allocation in the part
        Enter(folder);
        const uint64_t queue = NewQueue();
        nvn_test::SlowDownBarriers(); // 1 ms a record, in front of the timer
        SubmitBarriers(queue, 70);
        NextSecond();
        SubmitBarriers(queue, 1);
        NextSecond();
        SubmitBarriers(queue, 1);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: heavy submissions (translation or GPU 50.0 ms or more) profiled"), 1u)
        << run.Text();

    const Csv subs = ReadCsv(folder + "/heavy_subs.csv");
    const Csv heavy = RowsOf(subs, "q1:1");
    std::map<std::string, std::pair<double, unsigned long long>> values; // "kind,name" -> (ms, count)
    std::vector<std::string> driver_names;
    for (const auto& row : heavy) {
        ASSERT_EQ(row.size(), 5u);
        values[row[1] + "," + row[2]] = {std::stod(row[3]), std::stoull(row[4])};
        if (row[1] == "driver") driver_names.push_back(row[2]);
    }
    EXPECT_GE(values["sub,translate"].first, 70.0);
    EXPECT_EQ(values["sub,translate"].second, 70u);
    EXPECT_EQ(values["sub,first_record"].second, 0u);
    EXPECT_GE(values["records,other"].first, 70.0);
    EXPECT_EQ(values["records,other"].second, 70u);
    EXPECT_EQ(values.count("records,draw"), 0u);
    // Every barrier reached the driver through its timer; the test's 1 ms
    // lies in front of the timer, so it is translation, not driver time.
    const auto barrier = values.count("driver,vkCmdPipelineBarrier2") != 0 ? values["driver,vkCmdPipelineBarrier2"]
                                                                           : values["driver,vkCmdPipelineBarrier"];
    EXPECT_GE(barrier.second, 70u) << ::testing::PrintToString(driver_names);
    EXPECT_GE(values["sub,translate"].first - values["sub,driver_total"].first, 70.0);
    EXPECT_GE(values["sub,driver_total"].first, barrier.first);
    EXPECT_GE(values["sub,driver_total"].second, barrier.second);
    EXPECT_EQ(RowsOf(subs, "q1:2").size(), 0u);
    EXPECT_EQ(RowsOf(subs, "q1:3").size(), 0u);

    const Csv stretches = RowsOf(ReadCsv(folder + "/heavy_stretches.csv"), "q1:1");
    ASSERT_EQ(stretches.size(), 3u);
    const char* const ranges[3][3] = {{"0", "0", "31"}, {"1", "32", "63"}, {"2", "64", "69"}};
    const double least_ms[3] = {32, 64, 70};
    for (size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const auto& row = stretches[j];
        ASSERT_EQ(row.size(), 10u);
        EXPECT_EQ(row[0], ranges[j][0]);
        EXPECT_EQ(row[1], ranges[j][1]);
        EXPECT_EQ(row[2], ranges[j][2]);
        EXPECT_GE(std::stod(row[3]), least_ms[j]);
        EXPECT_GE(std::stod(row[4]), 0.0); // measured on the GPU
        EXPECT_EQ(row[5], "0");            // no pass open
        EXPECT_EQ(row[6], ranges[j][2]);
        EXPECT_EQ(row[7] + row[8], "00");
        EXPECT_EQ(std::stoul(row[9]), j < 2 ? 32u : 6u);
    }
    EXPECT_EQ(ReadCsv(folder + "/heavy_dispatches.csv").size(), 1u);

    std::vector<std::string> seconds;
    for (const auto& row : subs) {
        if (row[0].starts_with("s") && row[0] != "sub" && row[2] == "sub" && row[3] == "submissions") {
            seconds.push_back(row[0] + ":" + row[5]);
        }
    }
    ASSERT_EQ(seconds.size(), 1u) << ::testing::PrintToString(seconds);
    EXPECT_TRUE(seconds[0].ends_with(":1")) << seconds[0];
}

} // namespace heavy_output_test
