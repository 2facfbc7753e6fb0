// The script-call tracer against a world of engine objects made by
// make_script_world.py, which also says what the tracer must log.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "hle/hle.h"
#include "hook_game.h"
#include "ui/ui.h"

namespace {

// One guest call to make; the test passes object and frame, in that order, as the handler's two
// arguments.
struct Call {
    uint64_t handler;
    uint64_t object;
    uint64_t frame;
};

// Everything one child process needs: the pages to unmap and the variables to set before the
// tracer is installed, then the calls and the exact log lines they must give.
struct Scenario {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<uint64_t> unmap;
    std::vector<Call> calls;
    std::vector<std::string> expected;
};

// A text without hex digits makes std::stoull throw, so a malformed world file stops the test
// instead of reading as 0.
uint64_t ParseHex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// Maps and fills the world; returns its scenarios.
std::vector<Scenario> LoadWorld() {
    std::ifstream file(SCRIPT_WORLD);
    std::vector<Scenario> scenarios;
    // The first word picks the action, and a line of an unknown kind is skipped. The env, unmap,
    // call and expect lines add to the latest scenario, so a scenario line must come before them;
    // likewise a map line must precede the bytes it holds.
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "map") {
            std::string base, size;
            words >> base >> size;
            rt::g_mem.Map(ParseHex(base), ParseHex(size), rt::kRead | rt::kWrite, rt::kind::kNormal, "script world");
        } else if (kind == "bytes") {
            std::string address, hex;
            words >> address >> hex;
            // Two digits make one byte: "0aff" at 0x1000 writes 0x0a there and 0xff at 0x1001.
            for (size_t i = 0; i < hex.size() / 2; ++i) {
                ui_test::Guest<uint8_t>(ParseHex(address) + i) = static_cast<uint8_t>(ParseHex(hex.substr(2 * i, 2)));
            }
        } else if (kind == "scenario") {
            scenarios.push_back({line.substr(9), {}, {}, {}, {}});
        } else if (kind == "env") {
            std::string name;
            words >> name;
            // The value is the rest of the line, spaces included: for "env RT_X a b" it starts at
            // 4 + 4 + 1 = 9 and is "a b". An empty value still needs the space after the name, or
            // substr throws.
            scenarios.back().env.emplace_back(name, line.substr(4 + name.size() + 1));
        } else if (kind == "unmap") {
            std::string base;
            words >> base;
            scenarios.back().unmap.push_back(ParseHex(base));
        } else if (kind == "call") {
            std::string handler, object, frame;
            words >> handler >> object >> frame;
            scenarios.back().calls.push_back({ParseHex(handler), ParseHex(object), ParseHex(frame)});
        } else if (kind == "expect") {
            scenarios.back().expected.push_back(line.substr(7));
        }
    }
    return scenarios;
}

// Drops the lines of the call bridge, which the world file does not list, so that only the other
// lines are compared, in order.
std::vector<std::string> LinesWithoutBridge(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);) {
        if (!line.starts_with("[rt] hle:")) lines.push_back(line);
    }
    return lines;
}

class BpTrace : public ui_test::HookGame {
protected:
    // The function's static loads the file at the first call, so its map lines run once per
    // process.
    static const std::vector<Scenario>& World() {
        static const std::vector<Scenario> scenarios = LoadWorld();
        return scenarios;
    }
};

TEST_F(BpTrace, TracedCallsMatchTheWorldsModel) {
    // A world file that does not open gives an empty list, and the loop below would then pass
    // without checking anything.
    ASSERT_GE(World().size(), 5u);
    for (const Scenario& scenario : World()) {
        SCOPED_TRACE(scenario.name);
        EXPECT_IN_CHILD({
            for (const uint64_t base : scenario.unmap) rt::g_mem.Unmap(base);
            unsetenv("RT_BP_WATCH");
            for (const auto& [name, value] : scenario.env) setenv(name.c_str(), value.c_str(), 1);
            const uint64_t handled = Record(FE_HANDLER_CALLS);
            const std::string log = ui_test::LoggedBy([&] {
                // Installed inside the capture and after the environment is set, so lines logged
                // by the installation itself count against the expected ones too.
                rt::bp_trace::Install();
                for (const Call& call : scenario.calls) {
                    // A fresh context for each call keeps the registers left by one handler from
                    // reaching the next.
                    GuestContext c = Context();
                    rt::hle::CallGuest(&c, call.handler, {call.object, call.frame});
                }
            });
            const std::vector<std::string> lines = LinesWithoutBridge(log);
            EXPECT_EQ(lines, scenario.expected);
            // The child's failures go unseen: the differing lines go to the
            // death test's message.
            for (size_t i = 0; i < std::max(lines.size(), scenario.expected.size()); ++i) {
                // The loop runs to the longer list: with two lines logged and three expected,
                // index 2 prints "(none)" against the third.
                const std::string got = i < lines.size() ? lines[i] : "(none)";
                const std::string want = i < scenario.expected.size() ? scenario.expected[i] : "(none)";
                if (got != want) std::fprintf(stderr, "logged:   %s\nexpected: %s\n", got.c_str(), want.c_str());
            }
            EXPECT_EQ(Record(FE_HANDLER_CALLS), handled + scenario.calls.size()); // the game's handlers ran
        });
    }
}

// The watch variable alone must log nothing. Then one flipped bit in the row for 0x8D92260, the
// other rows being XORed with 0, must keep the tracer off although RT_BP_TRACE is set.
TEST_F(BpTrace, UnsetTraceOrADifferingRowInstallsNothing) {
    EXPECT_IN_CHILD({
        unsetenv("RT_BP_TRACE");
        setenv("RT_BP_WATCH", "Health", 1);
        EXPECT_EQ(ui_test::LoggedBy(rt::bp_trace::Install), "");
        std::vector<rt::code_check::Row> table = ui_test::PassingTable();
        for (rt::code_check::Row& row : table) row.code[9] ^= row.address == 0x8D92260 ? 2 : 0;
        rt::code_check::UseTable(table);
        setenv("RT_BP_TRACE", "all", 1);
        EXPECT_EQ(ui_test::LoggedBy(rt::bp_trace::Install),
                  "[rt] bp trace: off (the game's code at 0x8d92260 is not 1.0.1's)\n");
        EXPECT_FALSE(rt::hle::IsOverridden(0x8D921F8));
    });
}

} // namespace
