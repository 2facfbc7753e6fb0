// The three frame-rate fixes on the fixture game: the fake engine's
// functions run as the game's would, the fixes' overrides in their place.
#include <bit>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

#include "hook_game.h"
#include "hle/hle.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace {

using rt::hle::CallGuest;
using rt::hle::CallGuestFp;
using rt::sequencer_fix::Bound;
using ui_test::Guest;

// Each fix is installed once per process, by the first test that needs it.
class Fixes : public ui_test::HookGame {
protected:
    // The base SetUp has to come first: it loads the fixture game and the code table that the
    // three Install calls check before they replace anything.
    void SetUp() override {
        HookGame::SetUp();
        // The static initialiser runs once per process, so guest memory and the fixes' state carry
        // over from one test to the next. That is why most tests read a record slot first and
        // compare against that value plus what they add.
        static const bool installed = [] {
            ::testing::internal::CaptureStderr();
            rt::sequencer_fix::Install();
            rt::bt_pacing::Install();
            rt::bramock_fix::Install();
            // Only the first test in the process sees what Install prints, so the text is kept for
            // whichever test checks the lines later.
            installed_log_ = new std::string(::testing::internal::GetCapturedStderr());
            return true;
        }();
        ASSERT_TRUE(installed);
    }
    static std::string* installed_log_;
};

std::string* Fixes::installed_log_ = nullptr;

// The 36-byte range record the update gets in x4: lower bound at +0, upper bound at +12, direction
// byte at +32.
constexpr uint64_t kRange = FE_HEAP + 0x5000;

// Lays a bound out as the guest has it: type at +0, frame at +4, sub-frame at +8. The three bytes
// between type and frame get a visible filler, so a test can tell a bound that was rewritten from
// one left alone.
void WriteBound(uint64_t at, const Bound& bound) {
    uint8_t bytes[12] = {bound.type, 0xAA, 0xBB, 0xCC};
    std::memcpy(bytes + 4, &bound.frame, 4);
    std::memcpy(bytes + 8, &bound.sub_frame, 4);
    std::memcpy(&Guest<uint8_t>(at), bytes, sizeof bytes);
}

// Checks the decision by itself, without guest memory. Type 0 leaves the end point out, 1 includes
// it and 2 is open. The answer is the lower bound's frame when the range lies after that frame and
// does not reach the next one, otherwise empty.
TEST(SequencerFix, OnlyAForwardRangeInsideOneTickIsWidened) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Bound lower;
        Bound upper;
        uint8_t direction;
        std::optional<int32_t> tick;
    };
    // The pairs differ in one detail each. From 10+0.5 up to 11+0.0, an included end reaches frame
    // 11 and gives nothing, while an excluded end gives 10. Likewise a lower bound of exactly 10
    // needs widening only when it is excluded, since an included one already covers the tick.
    const Case cases[] = {
        {{0, 10, 0.2f}, {1, 10, 0.7f}, 0, 10},   // (10.2, 10.7]
        {{0, 10, 0.2f}, {0, 10, 0.7f}, 0, 10},   // (10.2, 10.7)
        {{0, 10, 0.5f}, {1, 11, 0.0f}, 0, {}},   // reaches frame 11
        {{0, 10, 0.5f}, {0, 11, 0.0f}, 0, 10},   // (10.5, 11) stops short of it
        {{1, 10, 0.0f}, {1, 10, 0.5f}, 0, {}},   // starts on a whole frame
        {{0, 10, 0.0f}, {1, 10, 0.5f}, 0, 10},   // (10, 10.5]
        {{0, 10, 0.2f}, {1, 10, 0.7f}, 1, {}},   // backwards
        {{2, 10, 0.2f}, {1, 10, 0.7f}, 0, {}},   // open bounds
        {{0, 10, 0.2f}, {2, 10, 0.7f}, 0, {}},
        {{0, 10, 0.7f}, {1, 10, 0.2f}, 0, {}},   // upper not later
        {{0, -3, 0.25f}, {1, -3, 0.5f}, 0, -3},
        {{0, 10, nan}, {1, 10, nan}, 0, {}},     // not later: NaN compares false
        {{0, 10, 0.2f}, {0, 10, nan}, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::sequencer_fix::TickWithin(c.lower, c.upper, c.direction), c.tick)
            << int(c.lower.type) << " " << c.lower.frame << "+" << c.lower.sub_frame << " .. " << int(c.upper.type)
            << " " << c.upper.frame << "+" << c.upper.sub_frame << " dir " << int(c.direction);
    }
    // The next frame after the largest int32 does not exist, so a check that computed frame + 1 in
    // 32 bits would overflow here. The expected tick is still the frame itself.
    const int32_t max = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(rt::sequencer_fix::TickWithin({0, max, 0.2f}, {1, max, 0.7f}, 0), max); // no overflow
}

TEST_F(Fixes, InstalledWithTheirOnLines) {
    EXPECT_NE(installed_log_->find("[rt] sequencer fix: on (repeater events every frame above 30 fps)\n"),
              std::string::npos) << *installed_log_;
    EXPECT_NE(installed_log_->find("[rt] bt pacing: on (behaviour-tree steps at most every 1/30 s above 30 fps; "
                                   "RT_BT_PACING=0: off)\n"), std::string::npos);
    EXPECT_NE(installed_log_->find("[rt] bramock fix: on (Mega Bramock stays home after its rush attack; "
                                   "RT_BRAMOCK_FIX=0: off)\n"), std::string::npos);
    // The update, its two triggers, the behaviour-tree tick and the set-location function are all
    // replaced.
    for (const uint64_t a : {0x9E4F7E0, 0x9F7A3B4, 0x9F7A728, 0xB173DF0, 0xAEE565C}) {
        EXPECT_TRUE(rt::hle::IsOverridden(a)) << std::hex << a;
    }
    // This function is called when a step is held, as the pacing test counts, but it is not
    // replaced.
    EXPECT_FALSE(rt::hle::IsOverridden(0xA5AF880));
}

// Follows one widened update from end to end: what the game's function sees, what the triggers do
// meanwhile and what the caller finds in its record afterwards.
TEST_F(Fixes, AWidenedUpdateStartsAtItsTickWithTheTriggersSilent) {
    GuestContext c = Context();
    WriteBound(kRange, {0, 10, 0.2f});
    WriteBound(kRange + 12, {1, 10, 0.7f});
    Guest<uint8_t>(kRange + 32) = 0;
    uint8_t before[36];
    // Taken before the call, because the same bytes serve twice: for the part the game must see
    // unchanged and for the restored record.
    std::memcpy(before, &Guest<uint8_t>(kRange), sizeof before);
    const uint64_t imports = Record(FE_IMPORT_CALLS);
    const uint64_t exports = Record(FE_EXPORT_CALLS);
    ::testing::internal::CaptureStderr();
    // The four zeros fill x0 to x3, so the range address lands in x4, where the fake update reads
    // it.
    CallGuest(&c, FE_SEQUENCER_UPDATE, {0, 0, 0, 0, kRange});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[rt] sequencer fix: update #1 swept (10+0.2, 10+0.7] within tick 10: from the tick\n");
    // The game saw [10 + 0, 10 + 0.7] and the rest of the record unchanged.
    uint8_t seen[36];
    std::memcpy(seen, &Guest<uint8_t>(FE_RECORD + FE_RANGE_SEEN), sizeof seen);
    // The rewritten lower bound in little-endian bytes: type 1 (included), frame 10, sub-frame
    // 0.0. The filler has become zero, which shows that all 12 bytes were replaced.
    const uint8_t from_tick[12] = {1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(seen, from_tick, 12), 0);
    // The remaining 24 bytes are the upper bound, filler included, and the tail with the direction
    // byte.
    EXPECT_EQ(std::memcmp(seen + 12, before + 12, 24), 0);
    // The fake update calls both triggers every time, so counters that stand still mean the
    // overrides swallowed the calls while the widened update ran.
    EXPECT_EQ(Record(FE_IMPORT_CALLS), imports);
    EXPECT_EQ(Record(FE_EXPORT_CALLS), exports);
    // The widening is visible only during the call. A caller that reads its record afterwards must
    // find the range it wrote.
    EXPECT_EQ(std::memcmp(&Guest<uint8_t>(kRange), before, sizeof before), 0); // 10 + 0.2 again

    // A range that reaches a whole frame passes unchanged, triggers and all.
    WriteBound(kRange, {0, 10, 0.5f});
    // The included end at 11+0.0 makes this a range that TickWithin answers with nothing, so the
    // update takes the plain path.
    WriteBound(kRange + 12, {1, 11, 0.0f});
    std::memcpy(before, &Guest<uint8_t>(kRange), sizeof before);
    CallGuest(&c, FE_SEQUENCER_UPDATE, {0, 0, 0, 0, kRange});
    EXPECT_EQ(std::memcmp(&Guest<uint8_t>(FE_RECORD + FE_RANGE_SEEN), before, sizeof before), 0);
    EXPECT_EQ(Record(FE_IMPORT_CALLS), imports + 1);
    EXPECT_EQ(Record(FE_EXPORT_CALLS), exports + 1);
    // Outside an update the triggers run.
    CallGuest(&c, FE_TRIGGER_EXPORT, {});
    EXPECT_EQ(Record(FE_EXPORT_CALLS), exports + 2);
}

// The two components lie 0x400 bytes apart, which keeps their fields at +627 and +644 from
// overlapping, and each starts with its own pacing history.
constexpr uint64_t kComponent = FE_HEAP + 0x6000;
constexpr uint64_t kQuietComponent = FE_HEAP + 0x6400;
constexpr uint64_t kTable = FE_HEAP + 0x6800;

// Bit 3 of the byte at +627 is the step flag. It is only ever set here; the game's tick clears it
// when it steps, so a false argument does not withdraw a step that is already due. The delta
// travels as raw float bits in the first floating-point register.
void Tick(GuestContext& c, uint64_t component, float delta, bool due) {
    if (due) Guest<uint8_t>(component + 627) |= 8;
    CallGuestFp(&c, FE_TICK, {component}, {std::bit_cast<uint32_t>(delta)}, nullptr);
}

// Two ticks of 0.016667 s make 0.033334 s, just over the 1/30 s between steps. With a step due
// every time, the second tick comes too early and is held, the third is late enough to run, and
// the pattern repeats.
TEST_F(Fixes, At60FpsADueStepRunsThenIsHeldAFrame) {
    GuestContext c = Context();
    for (const uint64_t component : {kComponent, kQuietComponent}) Guest<uint64_t>(component) = kTable;
    // The fix finds these two functions through the table that the component's first word points
    // to.
    Guest<uint64_t>(kTable + 888) = FE_QUERY;
    Guest<uint64_t>(kTable + 872) = FE_RESET;
    // Filled with ones so that the zero expected below can only come from the fix writing it.
    Guest<uint32_t>(kComponent + 644) = 0xFFFFFFFF;
    // The fake tick logs each flag at the index of its call count, so the count before the first
    // tick tells where this test's entries begin.
    const uint64_t first = Record(FE_TICK_CALLS);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) Tick(c, kComponent, 0.016667f, true);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Run, held, run, held: the game's tick saw the step flag, then not.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Guest<uint8_t>(FE_RECORD + FE_TICK_FLAGS + first + i), i % 2 == 0 ? 8 : 0) << i;
    }
    // The game's tick saw a clear flag and stored it back clear, so the bit must have been set
    // again after that tick returned.
    EXPECT_EQ(Guest<uint8_t>(kComponent + 627) & 8, 8); // the held step stays due
    EXPECT_EQ(Guest<uint32_t>(kComponent + 644), 0u);
    // Four ticks, two of them held, give two queries. The fake query answers 2, binary 10, so bit
    // 0 is clear and the reset follows with 1 in x1.
    EXPECT_EQ(Record(FE_QUERY_CALLS), 2u);
    EXPECT_EQ(Record(FE_RESET_CALLS), 2u); // the query's bit 0 was clear
    EXPECT_EQ(Record(FE_RESET_X1), 1u);
    EXPECT_EQ(Record(FE_AFTER_HELD_CALLS), 2u);
    // Zero bits in s0: the call after a held step is given no elapsed time.
    EXPECT_EQ(Record(FE_AFTER_HELD_S0), 0u);
    EXPECT_EQ(log, "[rt] bt pacing: step #1 of a behaviour tree held one frame (1 steps taken so far)\n"
                   "[rt] bt pacing: step #2 of a behaviour tree held one frame (2 steps taken so far)\n");

    // Time without a due step adds up without limit; the first due step runs.
    const uint64_t quiet = Record(FE_TICK_CALLS);
    // The eleven ticks add up to only 0.011 s, yet the due step at the end runs, because this
    // component has not stepped before. Its flag is entry 10 counted from the first quiet tick.
    for (int i = 0; i < 10; ++i) Tick(c, kQuietComponent, 0.001f, false);
    Tick(c, kQuietComponent, 0.001f, true);
    EXPECT_EQ(Guest<uint8_t>(FE_RECORD + FE_TICK_FLAGS + quiet + 10), 8);
    EXPECT_EQ(Record(FE_AFTER_HELD_CALLS), 2u);
}

// Each 5 s window of uptime gets one summary line when something was
// stepped or held in it, none otherwise. Slow: three windows.
TEST_F(Fixes, PacingSummaryOncePerFiveSecondWindowWithSomethingInIt) {
    // The child keeps its sleeps and ticks out of the parent's counts. Each 5.1 s sleep is longer
    // than a window, so the next tick falls in a later one and triggers the summary. The second
    // tick is held after the summary was printed, so it counts for the following window: 0 steps,
    // 1 held. The step count of the first summary is only a lower bound.
    EXPECT_IN_CHILD({
        constexpr uint64_t kWindowed = FE_HEAP + 0x6C00;
        constexpr uint64_t kNeverDue = FE_HEAP + 0x6F00; // its step flag is never set
        GuestContext c = Context();
        Guest<uint64_t>(kWindowed) = kTable;
        Guest<uint64_t>(kTable + 888) = FE_QUERY;
        Guest<uint64_t>(kTable + 872) = FE_RESET;
        const auto after_a_window = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5100)); };
        ui_test::LoggedBy([&] { Tick(c, kWindowed, 0.016667f, true); }); // a step in the current window
        after_a_window();
        const std::string first = ui_test::LoggedBy([&] { Tick(c, kWindowed, 0.016667f, true); });
        // The summary comes first; the held line of this tick may follow.
        const std::string summary = first.substr(0, first.find('\n') + 1);
        int from = 0, to = 0, end = 0;
        unsigned long long steps = 0, held = 0;
        std::sscanf(summary.c_str(), "[rt] bt pacing: %d-%d s: %llu steps taken, %llu held a frame\n%n", &from, &to,
                    &steps, &held, &end);
        EXPECT_EQ(static_cast<size_t>(end), summary.size()) << first;
        EXPECT_GE(steps, 1u) << first;
        EXPECT_GE(to - from, 5) << first;
        after_a_window(); // holds the held step of the tick above
        const std::string third = ui_test::LoggedBy([&] { Tick(c, kNeverDue, 0.001f, false); });
        EXPECT_NE(third.find("s: 0 steps taken, 1 held a frame\n"), std::string::npos) << third;
        after_a_window(); // nothing stepped or held
        const std::string fourth = ui_test::LoggedBy([&] { Tick(c, kNeverDue, 0.001f, false); });
        EXPECT_EQ(fourth, "");
    });
}

constexpr uint64_t kFrame = FE_HEAP + 0x7000;
constexpr uint64_t kFunction = FE_HEAP + 0x7100;
constexpr uint64_t kScript = FE_HEAP + 0x10000;
constexpr uint64_t kOtherScript = FE_HEAP + 0x20000;
constexpr uint64_t kThirdScript = FE_HEAP + 0x30000;
// The eight bytes that follow the second place's head. The patch copies them to the first place,
// so they differ from the 1 to 8 standing there before.
constexpr uint8_t kProperty[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The boss's script as the supported version has it, at its three places.
void WriteBossScript(uint64_t script) {
    // The filler covers the whole 8760-byte script, so just the three places written below carry
    // meaning. In hexadecimal they are 0x17C9, 0x20BB and 0x1894, as the log prints them.
    std::memset(&Guest<uint8_t>(script), 0x0B, 8760);
    const uint8_t first[14] = {0x07, 0x95, 0x18, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t second[14] = {0x07, 0xCA, 0x20, 0x00, 0x00, 0x01};
    std::memcpy(second + 6, kProperty, 8);
    std::memcpy(&Guest<uint8_t>(script + 6089), first, 14);
    std::memcpy(&Guest<uint8_t>(script + 8379), second, 14);
    Guest<uint8_t>(script + 6292) = 0x4D;
}

// The frame runs the script whose array is the second candidate of the
// function object (the first is empty).
std::string SetWorldLocation(GuestContext& c, uint64_t script, int32_t count = 8760) {
    // Clearing the object empties the first candidate, and the second is then written at +48 with
    // its count at +56. The frame points to the object at +16 and to the running code at +32, here
    // 6000 bytes into the script.
    std::memset(&Guest<uint8_t>(kFunction), 0, 256);
    Guest<uint64_t>(kFunction + 48) = script;
    Guest<int32_t>(kFunction + 56) = count;
    Guest<int32_t>(kFunction + 60) = 9000;
    Guest<uint64_t>(kFrame + 16) = kFunction;
    Guest<uint64_t>(kFrame + 32) = script + 6000;
    ::testing::internal::CaptureStderr();
    CallGuest(&c, FE_SET_LOCATION, {FE_HEAP, kFrame});
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(Fixes, TheBossScriptIsPatchedOnceAndDifferingScriptsAreReported) {
    GuestContext c = Context();
    const uint64_t calls = Record(FE_SET_LOCATION_CALLS);
    WriteBossScript(kScript);
    EXPECT_EQ(SetWorldLocation(c, kScript), "[rt] bramock fix: Mega Bramock's UnHideBone patched (script at "
                                            "0x30010000): no teleport after the attack has ended\n");
    // Against the original bytes, the little-endian number goes from 0x1895 to 0x1894, the offset
    // of the third place (6292), the byte after it goes from 0 to 1, and the last eight are the
    // second place's.
    const uint8_t patched[14] = {0x07, 0x94, 0x18, 0x00, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(&Guest<uint8_t>(kScript + 6089), patched, 14), 0);
    EXPECT_EQ(SetWorldLocation(c, kScript), ""); // patched already

    // The third place reads 4c instead of 4d. One differing byte is enough to leave the whole
    // script alone.
    const std::string differs = "[rt] bramock fix: a script of the boss's size whose bytes differ, not patched "
                                "(0x17c9: 07 00001895 00; 0x20bb: 07 000020ca 01; 0x1894: 4c)\n";
    WriteBossScript(kOtherScript);
    Guest<uint8_t>(kOtherScript + 6292) = 0x4C;
    WriteBossScript(kThirdScript);
    Guest<uint8_t>(kThirdScript + 6292) = 0x4C;
    // Only the script reported last is remembered: the same one again is silent, but going to the
    // third script and back reports each time.
    EXPECT_EQ(SetWorldLocation(c, kOtherScript), differs);
    EXPECT_EQ(SetWorldLocation(c, kOtherScript), "");
    EXPECT_EQ(SetWorldLocation(c, kThirdScript), differs);
    EXPECT_EQ(SetWorldLocation(c, kOtherScript), differs);
    EXPECT_EQ(Guest<uint8_t>(kOtherScript + 6089 + 5), 0x00); // not patched

    // Another size, or the code pointer outside the array: nothing.
    WriteBossScript(kThirdScript);
    EXPECT_EQ(SetWorldLocation(c, kThirdScript, 8759), "");
    // With a count of 6000 the code pointer, also at 6000, stands one past the last byte and so
    // outside the array.
    EXPECT_EQ(SetWorldLocation(c, kThirdScript, 6000), "");
    EXPECT_EQ(Guest<uint8_t>(kThirdScript + 6089 + 1), 0x95);
    // Two calls for the patched script, four for the differing ones and two for the wrong counts:
    // each of the eight still reached the game's function.
    EXPECT_EQ(Record(FE_SET_LOCATION_CALLS), calls + 8);
}

TEST_F(Fixes, TheBossFixReadsNothingOutsideTheMappedRegions) {
    GuestContext c = Context();
    const uint64_t calls = Record(FE_SET_LOCATION_CALLS);
    ::testing::internal::CaptureStderr();
    CallGuest(&c, FE_SET_LOCATION, {0, 0x1000});         // an unmapped frame
    // The object starts 48 bytes before the end of the heap, so its candidate at +48 would begin
    // exactly where the mapping stops.
    Guest<uint64_t>(kFrame + 16) = FE_HEAP + FE_HEAP_SIZE - 48; // candidates run off the heap
    Guest<uint64_t>(kFrame + 32) = kScript;
    CallGuest(&c, FE_SET_LOCATION, {0, kFrame});
    Guest<uint64_t>(kFrame + 16) = 0;                     // no function
    CallGuest(&c, FE_SET_LOCATION, {0, kFrame});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Giving up on the script must not drop the call: all three still arrive at the game's
    // function.
    EXPECT_EQ(Record(FE_SET_LOCATION_CALLS), calls + 3);
}


using FixesOff = ui_test::HookGame;

// For each fix, one checked row is spoilt and Install must then print its off line and replace
// nothing.
TEST_F(FixesOff, ADifferingRowInstallsNothingAndNamesItsAddress) {
    struct Off {
        void (*install)();
        uint64_t row;
        const char* line;
    };
    // The sequencer's spoilt row is its import trigger, not the update itself, and the pacing row
    // at 0xB173FA0 is checked though it is not among the replaced functions.
    const Off cases[] = {
        {rt::sequencer_fix::Install, 0x9F7A3B4, "[rt] sequencer fix: off (the game's code at 0x9f7a3b4 is not 1.0.1's)\n"},
        {rt::bt_pacing::Install, 0xB173FA0, "[rt] bt pacing: off (the game's code at 0xb173fa0 is not 1.0.1's)\n"},
        {rt::bramock_fix::Install, 0xAEE565C, "[rt] bramock fix: off (the game's code at 0xaee565c is not 1.0.1's)\n"},
    };
    for (const Off& off : cases) {
        // Flipping one bit of the eighth code byte makes exactly that row differ. The unchanged
        // override count shows that no part of the fix went in. The altered table stays in the
        // child.
        EXPECT_IN_CHILD({
            std::vector<rt::code_check::Row> table = ui_test::PassingTable();
            for (rt::code_check::Row& row : table) row.code[7] ^= row.address == off.row ? 0x40 : 0;
            rt::code_check::UseTable(table);
            const uint32_t before = rt::hle::g_override_count.load();
            EXPECT_EQ(ui_test::LoggedBy(off.install), off.line);
            EXPECT_EQ(rt::hle::g_override_count.load(), before);
        });
    }
}

} // namespace
