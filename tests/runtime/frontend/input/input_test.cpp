// The pad's sticks (keys, gamepad dead zone, which source wins) and the
// input module's handling of events that need no window: the one-shot
// debug keys with key repeats, and the confirm button without a gamepad.
#include <cstdlib>

#include <gtest/gtest.h>

#include "frontend/input.h"
#include "frontend/input_sticks.h"
#include "frontend/sdl_layer.h"

namespace rt::input {
namespace {

struct PadCase {
    int axis_x, axis_y;
    Stick expected;
};

TEST(Sticks, GamepadDeadZoneAndStretch) {
    const PadCase cases[] = {
        {18022, 0, {16384, 0}},          // 55 % to the right
        {1638, 0, {0, 0}},               // 5 %: inside the dead zone
        {0, -3276, {0, 0}},              // the dead zone's edge up gives nothing yet
        {32767, -32767, {23170, 23170}}, // full diagonal up-right: length 32767
        {-32768, 0, {-32767, 0}},        // SDL's extra negative step is clamped
        {0, 32767, {0, -32767}},         // SDL's y grows downward
        {0, 0, {0, 0}},
    };
    for (const PadCase& c : cases) {
        EXPECT_EQ(PadStick(c.axis_x, c.axis_y), c.expected) << c.axis_x << "," << c.axis_y;
    }
}

struct KeyCase {
    bool up, down, left, right;
    Stick expected;
};

TEST(Sticks, KeysGiveFullAxesOrTheDiagonal) {
    const KeyCase cases[] = {
        {true, false, false, true, {23170, 23170}},  // W + D
        {true, true, false, false, {0, 0}},          // W + S cancel
        {true, true, false, true, {32767, 0}},       // W + S + D: only x is held
        {false, true, true, false, {-23170, -23170}},
        {false, false, true, false, {-32767, 0}},
        {false, false, false, false, {0, 0}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(KeyStick(c.up, c.down, c.left, c.right), c.expected)
            << c.up << c.down << c.left << c.right;
    }
}

TEST(Sticks, OnlyAStrictlyLongerStickReplaces) {
    EXPECT_FALSE(Longer({32767, 0}, {0, 32767}));     // a tie keeps the current value
    EXPECT_FALSE(Longer({16384, 0}, {32767, 0}));     // half-way loses to full deflection
    EXPECT_TRUE(Longer({0, -32767}, {23170, 0}));
    EXPECT_FALSE(Longer({0, 0}, {0, 0}));
}

sdl::Event Key(sdl::EventType type, sdl::Key key, bool repeat) {
    sdl::Event event;
    event.type = type;
    event.key = key;
    event.repeat = repeat;
    return event;
}

class DebugKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // A test run: no settings file is read.
        setenv("RT_HEADLESS", "1", 1);
        setenv("RT_DEBUG", "on", 1);
        Drain();
    }
    void TearDown() override { unsetenv("RT_DEBUG"); }
    static void Drain() {
        TakeCaptureKey();
        TakeToggleKey();
        TakeFpsKey();
        TakeFlagKey();
    }
};

TEST_F(DebugKeys, AHeldKeySetsItsFlagOnce) {
    OnEvent(Key(sdl::EventType::KeyDown, sdl::Key::F9, false));
    for (int i = 0; i < 5; ++i) {
        OnEvent(Key(sdl::EventType::KeyDown, sdl::Key::F9, true));
    }
    EXPECT_TRUE(TakeCaptureKey());
    // Repeats after the take do not set it again; a new press does.
    OnEvent(Key(sdl::EventType::KeyDown, sdl::Key::F9, true));
    EXPECT_FALSE(TakeCaptureKey());
    OnEvent(Key(sdl::EventType::KeyUp, sdl::Key::F9, false));
    OnEvent(Key(sdl::EventType::KeyDown, sdl::Key::F9, false));
    EXPECT_TRUE(TakeCaptureKey());
}

TEST_F(DebugKeys, EachKeyItsOwnFlag) {
    struct Case {
        sdl::Key key;
        bool (*take)();
    };
    const Case cases[] = {{sdl::Key::F9, TakeCaptureKey},
                          {sdl::Key::F10, TakeToggleKey},
                          {sdl::Key::F8, TakeFpsKey},
                          {sdl::Key::F7, TakeFlagKey}};
    for (const Case& c : cases) {
        OnEvent(Key(sdl::EventType::KeyDown, c.key, false));
        for (const Case& other : cases) {
            EXPECT_EQ(other.take(), other.key == c.key) << static_cast<int>(c.key);
        }
    }
}

TEST_F(DebugKeys, TheGamepadsExtraButtonFlags) {
    sdl::Event event;
    event.type = sdl::EventType::PadButtonDown;
    event.pad = 7;
    event.button = sdl::PadButton::Misc1;
    OnEvent(event);
    EXPECT_TRUE(TakeFlagKey());
    event.button = sdl::PadButton::South;
    OnEvent(event);
    EXPECT_FALSE(TakeFlagKey());
}

TEST_F(DebugKeys, OutsideDebugModeNothingIsSet) {
    setenv("RT_DEBUG", "off", 1);
    OnEvent(Key(sdl::EventType::KeyDown, sdl::Key::F9, false));
    OnEvent(Key(sdl::EventType::KeyDown, sdl::Key::F7, false));
    EXPECT_FALSE(TakeCaptureKey());
    EXPECT_FALSE(TakeFlagKey());
}

TEST(Pads, UnknownPadsChangeNothing) {
    setenv("RT_HEADLESS", "1", 1);
    sdl::Event removed;
    removed.type = sdl::EventType::PadRemoved;
    removed.pad = 42; // never opened
    OnEvent(removed);
    const Pad pad = Current();
    EXPECT_EQ(pad.buttons, 0u);
    EXPECT_EQ(pad.lx, 0);
}

TEST(Pads, BottomConfirmsWithLabelsAndNoPad) {
    setenv("RT_HEADLESS", "1", 1);
    setenv("RT_BUTTONS", "labels", 1);
    EXPECT_TRUE(BottomConfirms());
    setenv("RT_BUTTONS", "positions", 1);
    EXPECT_FALSE(BottomConfirms());
    unsetenv("RT_BUTTONS");
    EXPECT_FALSE(BottomConfirms());
}

} // namespace
} // namespace rt::input
