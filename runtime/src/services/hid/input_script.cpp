// Input scripts: RT_INPUT's timed presses and the RT_PRESS_PLUS_AT
// shorthand, read once, then evaluated frame by frame.
#include <chrono>

#include "services/hid/hid.h"
#include "rt.h"

namespace rt::hid {
namespace {

using ull = unsigned long long;

constexpr int64_t kNanosPerSecond = 1'000'000'000;

struct ButtonName {
    const char* name;
    uint64_t bit;
};

// Names match exactly, case included, so "plus" is refused. No entry may have a zero bit, since
// ReadButtons takes zero to mean an unknown name.
constexpr ButtonName kButtons[] = {
    {"A", input::kA},           {"B", input::kB},         {"X", input::kX},         {"Y", input::kY},
    {"StickL", input::kStickL}, {"StickR", input::kStickR}, {"L", input::kL},        {"R", input::kR},
    {"ZL", input::kZL},         {"ZR", input::kZR},       {"Plus", input::kPlus},   {"Minus", input::kMinus},
    {"Left", input::kLeft},     {"Up", input::kUp},       {"Right", input::kRight}, {"Down", input::kDown},
};

// The unsigned decimal number at the start of the text (after blanks);
// what follows the digits is ignored. No digit, or more than 64 bits, is
// a fatal stop.
uint64_t ReadNumber(const std::string& text, const std::string& piece) {
    size_t at = text.find_first_not_of(" \t");
    // The npos test comes first because it guards the indexing. Signs are refused too: "-5" stops
    // the run.
    if (at == std::string::npos || text[at] < '0' || text[at] > '9') {
        Fatal("RT_INPUT: \"%s\" in \"%s\" does not begin with a decimal number", text.c_str(), piece.c_str());
    }
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<uint64_t>(text[at] - '0');
        // Tested before multiplying, as the product itself could wrap. With value
        // 1844674407370955161, a digit 5 passes and gives exactly UINT64_MAX, while a digit 6
        // lowers the limit to 1844674407370955160 and stops.
        if (value > (UINT64_MAX - digit) / 10) {
            Fatal("RT_INPUT: \"%s\" in \"%s\" does not fit in 64 bits", text.c_str(), piece.c_str());
        }
        value = value * 10 + digit;
    }
    return value;
}

// Splits at each '+' and merges the bits, so "A+Plus" gives both and a repeated name changes
// nothing. An empty name, as in "A+" or an empty list, matches no button and stops the run.
uint64_t ReadButtons(const std::string& names, const std::string& piece) {
    uint64_t bits = 0;
    size_t begin = 0;
    while (true) {
        const size_t plus = names.find('+', begin);
        const std::string name = names.substr(begin, plus == std::string::npos ? std::string::npos : plus - begin);
        uint64_t bit = 0;
        for (const ButtonName& button : kButtons) {
            if (name == button.name) bit = button.bit;
        }
        if (bit == 0) Fatal("RT_INPUT: unknown button \"%s\" in \"%s\"", name.c_str(), piece.c_str());
        bits |= bit;
        if (plus == std::string::npos) return bits;
        begin = plus + 1;
    }
}

// Splits one press at its first two colons. "600~+5s:A+B:2/30" starts at frame 600, ends 5 seconds
// after that start, and presses A and B for 2 frames out of every 30.
Press ParsePiece(const std::string& piece) {
    const size_t colon = piece.find(':');
    if (piece.empty() || colon == std::string::npos) {
        Fatal("RT_INPUT: \"%s\" is not <start>[~<end>]:<buttons>[:<hold>[/<period>]]", piece.c_str());
    }
    const std::string condition = piece.substr(0, colon);
    const size_t second = piece.find(':', colon + 1);
    const std::string buttons =
        piece.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);

    Press press;
    press.text = piece;
    const size_t tilde = condition.find('~');
    // Without a tilde, substr takes the whole condition and the end stays kNone, which never
    // fires: the press then stops when its hold runs out, or repeats for the rest of the run if it
    // has a period.
    press.start = ParseTrigger(condition.substr(0, tilde), piece);
    if (tilde != std::string::npos) press.end = ParseTrigger(condition.substr(tilde + 1), piece);
    if (press.start.kind == Trigger::kAfterStart) {
        Fatal("RT_INPUT: \"%s\" starts relative to itself", piece.c_str());
    }
    press.buttons = ReadButtons(buttons, piece);
    // Without a second colon the defaults of Press stand: a hold of 10 frames and a single cycle.
    // With one, a number must follow it. A period written as 0 also means a single cycle.
    if (second != std::string::npos) {
        const std::string count = piece.substr(second + 1);
        const size_t slash = count.find('/');
        press.hold = ReadNumber(count.substr(0, slash), piece);
        if (slash != std::string::npos) press.period = ReadNumber(count.substr(slash + 1), piece);
    }
    return press;
}

// Matches any part of a name, so "@menu" fires on an event named "main_menu_open". A bare "@" has
// empty text and fires once any event has been raised.
bool AnyEventContains(const EventMap& events, const std::string& text) {
    for (const auto& [name, frame] : events) {
        if (name.find(text) != std::string::npos) return true;
    }
    return false;
}

double UptimeSeconds() { return Uptime().second; }

} // namespace

int64_t SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The value is fixed by the first call, which is why hid_service.cpp calls this during static
// initialisation: seconds triggers would otherwise count from the first use of the scripts.
int64_t StartTime() {
    static const int64_t start = SteadyNow();
    return start;
}

// The order of the tests matters. "+5s" and "@pass" both end in 's', so the prefixes must be
// checked before the seconds suffix. Text with neither a prefix nor that suffix is a frame number.
Trigger ParseTrigger(const std::string& text, const std::string& piece) {
    if (text.empty()) Fatal("RT_INPUT: empty start or end in \"%s\"", piece.c_str());
    Trigger trigger;
    if (text[0] == '+') {
        // Three characters is the shortest valid form, as in "+5s"; the number lies between the
        // sign and the 's'.
        if (text.size() < 3 || text.back() != 's') {
            Fatal("RT_INPUT: a relative end is +<n>s, not \"%s\" in \"%s\"", text.c_str(), piece.c_str());
        }
        trigger.kind = Trigger::kAfterStart;
        trigger.value = ReadNumber(text.substr(1, text.size() - 2), piece);
    } else if (text[0] == '@') {
        trigger.kind = Trigger::kEvent;
        trigger.text = text.substr(1);
    } else if (text.back() == 's') {
        trigger.kind = Trigger::kSeconds;
        trigger.value = ReadNumber(text.substr(0, text.size() - 1), piece);
    } else {
        trigger.kind = Trigger::kFrame;
        trigger.value = ReadNumber(text, piece);
    }
    return trigger;
}

std::vector<Press> ParseScript(const std::string* press_plus_at, const std::string& input) {
    std::vector<Press> presses;
    // Null means the variable is unset. A set but empty one reaches ParseTrigger and stops the
    // run.
    if (press_plus_at != nullptr) {
        Press plus;
        plus.text = *press_plus_at + ":Plus:2";
        plus.start = ParseTrigger(*press_plus_at, plus.text);
        // A relative start would never fire: refused as RT_INPUT refuses it.
        if (plus.start.kind == Trigger::kAfterStart) {
            Fatal("RT_INPUT: \"%s\" starts relative to itself", plus.text.c_str());
        }
        plus.hold = 2;
        plus.buttons = input::kPlus;
        presses.push_back(std::move(plus));
    }
    size_t at = 0;
    // Empty input gives no presses and a trailing comma is accepted, but an empty piece between
    // two commas stops the run in ParsePiece.
    while (at < input.size()) {
        const size_t comma = input.find(',', at);
        const size_t end = comma == std::string::npos ? input.size() : comma;
        presses.push_back(ParsePiece(input.substr(at, end - at)));
        at = comma == std::string::npos ? input.size() : comma + 1;
    }
    return presses;
}

// Call it only while the trigger is unfired, since firing again would overwrite the recorded
// frame. That frame is the one where the condition was seen to hold: a trigger for frame 600 first
// checked at frame 605 records 605.
bool Check(Trigger& trigger, uint64_t frame, const EventMap& events, int64_t now, int64_t start_time) {
    bool fires = false;
    switch (trigger.kind) {
    case Trigger::kFrame: fires = trigger.value <= frame; break;
    case Trigger::kSeconds:
        // floor(elapsed / 1e9) >= value exactly when elapsed >= value * 1e9,
        // without the product overflowing.
        fires = now >= start_time && static_cast<uint64_t>((now - start_time) / kNanosPerSecond) >= trigger.value;
        break;
    case Trigger::kEvent: fires = AnyEventContains(events, trigger.text); break;
    // kNone and kAfterStart end up here and do not fire. A relative end needs the press's own
    // start time, so EvaluatePresses handles it.
    default: break;
    }
    if (fires) trigger.fired = static_cast<int64_t>(frame);
    return fires;
}

// Moves each press from waiting to started to ended, keeping that progress in the fired fields
// between frames. Presses active together have their buttons merged.
uint64_t EvaluatePresses(std::vector<Press>& presses, uint64_t frame, const EventMap& events, int64_t now,
                         int64_t start_time) {
    uint64_t bits = 0;
    for (Press& press : presses) {
        // Read before the end can fire below, so the end is logged only on the frame where it
        // happens.
        const bool ended_before = press.end.fired >= 0;
        if (press.start.fired < 0) {
            // The end is not looked at until the start has fired. In "600~500:A" both fire at
            // frame 600, so the press is logged as started and ended without pressing anything.
            if (!Check(press.start, frame, events, now, start_time)) continue;
            Log("hid: input script %s starts at frame %llu (t=%.1f s)", press.text.c_str(), static_cast<ull>(frame),
                UptimeSeconds());
            press.start_time = now;
        }
        // Whole seconds are compared: with "+5s", 4.9 seconds counts as 4 and goes on, and 5.0
        // ends the press.
        if (press.end.kind == Trigger::kAfterStart && press.end.fired < 0 && now >= press.start_time &&
            static_cast<uint64_t>((now - press.start_time) / kNanosPerSecond) >= press.end.value) {
            press.end.fired = static_cast<int64_t>(frame);
        }
        // The short circuit keeps Check away from an end that has already fired, preserving its
        // frame.
        const bool ended = press.end.fired >= 0 || Check(press.end, frame, events, now, start_time);
        if (ended) {
            if (!ended_before) {
                Log("hid: input script %s ends at frame %llu (t=%.1f s)", press.text.c_str(), static_cast<ull>(frame),
                    UptimeSeconds());
            }
            continue;
        }
        // Zero on the starting frame, so that frame counts towards the hold. The unsigned
        // subtraction relies on frame numbers not going backwards.
        const uint64_t since = frame - static_cast<uint64_t>(press.start.fired);
        // Testing for period 0 first also avoids a modulo by zero. Started at frame 600 with hold
        // 2 and period 30, the buttons are down at 600, 601, 630, 631 and so on. A hold at least
        // as long as the period never releases them between cycles.
        const bool held = press.period == 0 ? since < press.hold : since % press.period < press.hold;
        if (held) bits |= press.buttons;
    }
    return bits;
}

} // namespace rt::hid
