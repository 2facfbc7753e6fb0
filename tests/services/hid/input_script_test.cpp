// Input scripts: which frames each press holds its buttons on, the log
// lines of starts, ends and events, seconds triggers on an injected clock,
// and the stops on malformed scripts.
#include <gtest/gtest.h>

#include "services/hid/hid.h"
#include "frontend/input.h"

namespace {

using namespace rt::hid;

// Clock values are in nanoseconds; tests build them from this so that whole seconds come out
// exact.
constexpr int64_t kSecond = 1'000'000'000;

// The label keeps a missing first argument apart from an empty one, because they mean different
// things: null adds no press, while an empty string is a malformed one. Building a std::string
// from null would be undefined.
std::string Script(const char* plus_at, const char* input) {
    return std::string(plus_at ? plus_at : "-") + " / " + input;
}

// The frames 1..last on which the presses hold any button; the clock
// reads frame / 60 seconds unless a clock is given.
std::vector<uint64_t> HeldFrames(std::vector<Press>& presses, uint64_t last, EventMap events = {},
                                 int64_t (*clock)(uint64_t) = nullptr) {
    std::vector<uint64_t> held;
    // The presses are changed as they run, since they remember that they have started or ended.
    // Frames must be fed in rising order, and a list that has been run cannot be used for a second
    // run from frame 1.
    for (uint64_t frame = 1; frame <= last; ++frame) {
        // The division drops the remainder, but whole seconds are exact: frame 60 reads
        // 1,000,000,000, while frame 59 reads 983,333,333 and is still short of one second.
        const int64_t now = clock ? clock(frame) : static_cast<int64_t>(frame) * kSecond / 60;
        if (EvaluatePresses(presses, frame, events, now, 0) != 0) held.push_back(frame);
    }
    return held;
}

// Both ends are included, so Range(600, 609) is the ten frames of a default hold.
std::vector<uint64_t> Range(uint64_t first, uint64_t last, uint64_t step = 1) {
    std::vector<uint64_t> frames;
    for (uint64_t frame = first; frame <= last; frame += step) frames.push_back(frame);
    return frames;
}

TEST(InputScript, FramesHeldByEachForm) {
    struct Case {
        const char* plus_at;
        const char* input;
        uint64_t last;
        std::vector<uint64_t> held;
    };
    // Without a hold a press lasts 10 frames, and a press from the first argument lasts 2. With
    // hold/period it repeats, and the end frame is excluded: 600~700 with 2/30 holds 690 and 691,
    // and the cycle due at 720 never comes. A start equal to its end holds nothing. Numbers are
    // read up to the first other character, so 12x is frame 12, and one trailing comma is ignored.
    const Case cases[] = {
        {nullptr, "600:A", 700, Range(600, 609)},
        {nullptr, "600:A:1", 700, {600}},
        {nullptr, "600:A:0", 700, {}},
        {nullptr, "600:A:1/30", 760, {600, 630, 660, 690, 720, 750}},
        {nullptr, "600~700:A:1/30", 760, {600, 630, 660, 690}},
        {nullptr, "600~700:A:2/30", 760, {600, 601, 630, 631, 660, 661, 690, 691}},
        {"300", "", 400, {300, 301}},
        {nullptr, "10:A,", 30, Range(10, 19)},
        {nullptr, "12x:B:1", 30, {12}},
        {nullptr, "5~5:A", 30, {}},
        {nullptr, "1s:A:1", 120, {60}},   // the clock reads frame / 60 s
        {nullptr, "1.5s:A:1", 120, {60}}, // digits only: one second
        {"100", "10:A:1", 200, {10, 100, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Script(c.plus_at, c.input));
        const std::string plus_at = c.plus_at ? c.plus_at : "";
        // The pointer is null when no first argument is given, so the parser can tell this from an
        // empty text. The list is parsed afresh for each case because running it uses it up.
        std::vector<Press> presses = ParseScript(c.plus_at ? &plus_at : nullptr, c.input);
        EXPECT_EQ(HeldFrames(presses, c.last), c.held);
    }
}

TEST(InputScript, ButtonsAndCountsAsWritten) {
    const std::vector<Press> presses = ParseScript(nullptr, "30s~+5s:ZL+ZR:3,@intro~900:Up+Down:4/8,7:StickL");
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].start.kind, Trigger::kSeconds);
    EXPECT_EQ(presses[0].start.value, 30u);
    // The plus sign makes the end relative to the moment the press starts, so the stored 5 is a
    // duration and not a point on the clock.
    EXPECT_EQ(presses[0].end.kind, Trigger::kAfterStart);
    EXPECT_EQ(presses[0].end.value, 5u);
    EXPECT_EQ(presses[0].buttons, uint64_t{rt::input::kZL | rt::input::kZR});
    EXPECT_EQ(presses[0].hold, 3u);
    EXPECT_EQ(presses[1].start.kind, Trigger::kEvent);
    // The leading @ marks an event trigger and is not kept in the text to be matched.
    EXPECT_EQ(presses[1].start.text, "intro");
    EXPECT_EQ(presses[1].end.kind, Trigger::kFrame);
    EXPECT_EQ(presses[1].end.value, 900u);
    EXPECT_EQ(presses[1].period, 8u);
    EXPECT_EQ(presses[2].end.kind, Trigger::kNone);
    EXPECT_EQ(presses[2].hold, 10u);
    // The entry's own text is kept as written, since the log lines quote it.
    EXPECT_EQ(presses[2].text, "7:StickL");
    // A wholly empty script is valid and yields no presses, whereas an empty entry before or
    // between others stops the program.
    EXPECT_TRUE(ParseScript(nullptr, "").empty());
}

TEST(InputScript, SecondsTriggersCountFromTheInjectedStart) {
    // 30 s after start, three frames, then ends 5 s after it began; the
    // clock runs 0.1 s per frame from 29 s.
    std::vector<Press> presses = ParseScript(nullptr, "30s~+5s:ZL+ZR:3/10");
    const auto clock = [](uint64_t frame) { return 29 * kSecond + static_cast<int64_t>(frame) * kSecond / 10; };
    testing::internal::CaptureStderr();
    // The repeat counts frames and the limits count time. From frame 10 each cycle holds three
    // frames of ten, and the cycle that would begin at frame 60 is cut because the clock then
    // reads exactly 35 s.
    const std::vector<uint64_t> held = HeldFrames(presses, 100, {}, clock);
    const std::string log = testing::internal::GetCapturedStderr();
    // Starts at frame 10 (30.0 s), cycles of 10, ends at frame 60 (35.0 s).
    EXPECT_EQ(held, (std::vector<uint64_t>{10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52}));
    EXPECT_NE(log.find("hid: input script 30s~+5s:ZL+ZR:3/10 starts at frame 10 (t="), std::string::npos) << log;
    EXPECT_NE(log.find("hid: input script 30s~+5s:ZL+ZR:3/10 ends at frame 60 (t="), std::string::npos) << log;
}

TEST(InputScript, EndsAndStartsAreLoggedOnce) {
    std::vector<Press> presses = ParseScript(nullptr, "600~700:A:1/30,5~5:B");
    testing::internal::CaptureStderr();
    // Running 100 frames past the end gives a repeated log line the chance to appear and upset the
    // count below.
    HeldFrames(presses, 800);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("hid: input script 600~700:A:1/30 starts at frame 600 (t="), std::string::npos) << log;
    EXPECT_NE(log.find("hid: input script 600~700:A:1/30 ends at frame 700 (t="), std::string::npos) << log;
    EXPECT_NE(log.find("hid: input script 5~5:B starts at frame 5 (t="), std::string::npos) << log;
    // This press holds no frame at all, yet it still logs a start and an end on the same frame.
    EXPECT_NE(log.find("hid: input script 5~5:B ends at frame 5 (t="), std::string::npos) << log;
    size_t lines = 0;
    // Each search resumes one character after the last match, so every line is counted once: two
    // presses with a start and an end each make 4.
    for (size_t at = log.find("hid: input script"); at != std::string::npos; at = log.find("hid: input script", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 4u);
}

TEST(InputScript, PressPlusAtIsLoggedWithItsText) {
    const std::string at = "300";
    // The bare frame number is expanded to a normal entry, 300:Plus:2, and that expanded text is
    // what the log shows.
    std::vector<Press> presses = ParseScript(&at, "");
    testing::internal::CaptureStderr();
    HeldFrames(presses, 310);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("hid: input script 300:Plus:2 starts at frame 300"), std::string::npos) << log;
}

TEST(InputScript, EventTriggersWaitForAMatchingEvent) {
    HidState state(ParseScript(nullptr, "@intro:Plus:1,@:A:1"), 0);
    // The block has to be requested before the first frame, because a state without one ignores
    // its frames.
    const auto shared = state.SharedMemory();
    const auto buttons = [&] {
        uint64_t value;
        // The button word is 0x10 bytes into an entry, and the entries follow the ring's 0x20-byte
        // header. The index is read anew on each call as it moves with every frame.
        std::memcpy(&value, shared->backing.data() + kHandheldRing + 0x20 + state.RingIndex() * kHandheldEntry + 0x10,
                    sizeof value);
        return value;
    };
    testing::internal::CaptureStderr();
    state.OnFrame(1, {}, 0);
    EXPECT_EQ(buttons(), 0u);
    state.RaiseEvent("/Movies/intro.bk2");
    // A repeated event changes nothing: it is logged once, and the one-frame holds do not start
    // again on frame 3.
    state.RaiseEvent("/Movies/intro.bk2");
    state.OnFrame(2, {}, 0);
    // An event raised between frames takes effect on the next one. "intro" matches as part of the
    // path, and a bare @ matches whichever event comes.
    EXPECT_EQ(buttons(), uint64_t{rt::input::kPlus | rt::input::kA});
    state.OnFrame(3, {}, 0);
    EXPECT_EQ(buttons(), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    // The logged frame is the last one run when the event arrived, 1, although the presses start
    // on frame 2.
    const std::string line = "hid: event /Movies/intro.bk2 at frame 1 (t=";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

TEST(InputScript, EventsBeforeTheFirstFrameStillCount) {
    std::vector<Press> presses = ParseScript(nullptr, "@intro:Plus:2");
    // The event is already in the map when frame 1 is evaluated, so the press starts there and
    // holds frames 1 and 2.
    EXPECT_EQ(HeldFrames(presses, 5, {{"/intro.usm", 0}}), (std::vector<uint64_t>{1, 2}));
    std::vector<Press> waiting = ParseScript(nullptr, "@intro:Plus:2");
    EXPECT_TRUE(HeldFrames(waiting, 5, {{"/title.usm", 0}}).empty());
}

TEST(InputScript, EventsWithoutAScriptAreRecordedSilently) {
    HidState state({}, 0);
    testing::internal::CaptureStderr();
    state.RaiseEvent("/a");
    // With no script there is nothing for an event to trigger, so no line is printed; the same
    // call with a script logs one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(InputScript, MalformedScriptsStop) {
    struct Case {
        const char* plus_at;
        const char* input;
        const char* message;
    };
    // Button names are case-sensitive, and every plus sign must be followed by one, so "A+" ends
    // in an empty name. A relative end needs both digits and the s. The twenty nines exceed
    // 18446744073709551615, the largest 64-bit value. The last two rows show that the first
    // argument passes the same checks once it has been expanded.
    const Case cases[] = {
        {nullptr, "100:a", "RT_INPUT: unknown button \"a\" in \"100:a\""},
        {nullptr, "100:A+", "RT_INPUT: unknown button \"\" in \"100:A\\+\""},
        {nullptr, "100:A++B", "RT_INPUT: unknown button \"\" in \"100:A\\+\\+B\""},
        {nullptr, "100", "RT_INPUT: \"100\" is not <start>\\[~<end>\\]:<buttons>\\[:<hold>\\[/<period>\\]\\]"},
        {nullptr, ",10:A", "RT_INPUT: \"\" is not <start>"},
        {nullptr, "10:A,,20:B", "RT_INPUT: \"\" is not <start>"},
        {nullptr, "+5s:A", "RT_INPUT: \"\\+5s:A\" starts relative to itself"},
        {nullptr, "100~:A", "RT_INPUT: empty start or end in \"100~:A\""},
        {nullptr, "~100:A", "RT_INPUT: empty start or end in \"~100:A\""},
        {nullptr, "100~+5:A", "RT_INPUT: a relative end is \\+<n>s, not \"\\+5\" in \"100~\\+5:A\""},
        {nullptr, "100~+s:A", "RT_INPUT: a relative end is \\+<n>s, not \"\\+s\" in \"100~\\+s:A\""},
        {nullptr, "x:A", "RT_INPUT: \"x\" in \"x:A\" does not begin with a decimal number"},
        {nullptr, "10:A:x", "RT_INPUT: \"x\" in \"10:A:x\" does not begin with a decimal number"},
        {nullptr, "10:A:1/", "RT_INPUT: \"\" in \"10:A:1/\" does not begin with a decimal number"},
        {nullptr, "99999999999999999999:A", "does not fit in 64 bits"},
        {"+5s", "", "RT_INPUT: \"\\+5s:Plus:2\" starts relative to itself"},
        {"", "", "RT_INPUT: empty start or end in \":Plus:2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Script(c.plus_at, c.input));
        const std::string plus_at = c.plus_at ? c.plus_at : "";
        // Each script is parsed in a child process, so one stop does not end the loop; a script
        // that parsed without exiting would fail its case. The messages are regular expressions,
        // hence the escaped plus signs and brackets.
        EXPECT_EXIT(ParseScript(c.plus_at ? &plus_at : nullptr, c.input), ::testing::ExitedWithCode(70), c.message);
    }
}

} // namespace
