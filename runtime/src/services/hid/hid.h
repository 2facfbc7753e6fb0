// The input service "hid": one handheld pad written once per presented
// frame into the HID shared-memory block the game maps, from the host pad
// and the scripted presses of RT_INPUT and RT_PRESS_PLUS_AT.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/input.h"
#include "kernel/kernel.h"
#include "ipc/service.h"

namespace rt {

// The per-frame update: samples the host pad and the scripted presses
// into the HID block. Called once per presented frame, frames counting
// from 1, from the presenting thread.
void HidOnFrame(uint64_t frame);

} // namespace rt

namespace rt::hid {

// The HID block, as the game reads it.
inline constexpr uint64_t kBlockSize = 0x40000;
inline constexpr uint64_t kTouchRing = 0x400;
inline constexpr uint64_t kTouchEntry = 664;
inline constexpr uint64_t kMouseRing = 0x3400;
inline constexpr uint64_t kMouseEntry = 48;
inline constexpr uint64_t kKeyboardRing = 0x3800;
inline constexpr uint64_t kKeyboardEntry = 56;
inline constexpr uint64_t kHandheldStyle = 0x31A00;
inline constexpr uint64_t kHandheldRing = 0x31D78;
inline constexpr uint64_t kHandheldEntry = 48;
inline constexpr uint64_t kRingEntries = 17;
inline constexpr uint32_t kStyleHandheld = 2;
// A stick axis beyond this (strictly) sets its direction bit.
inline constexpr int32_t kStickThreshold = 0x4000;

// One start or end condition of a scripted press.
struct Trigger {
    enum Kind : int32_t { kNone = 0, kFrame = 1, kSeconds = 2, kEvent = 3, kAfterStart = 4 };

    int32_t kind = kNone;
    uint64_t value = 0;
    std::string text;
    int64_t fired = -1;
};

struct Press {
    Trigger start;
    Trigger end;
    uint64_t hold = 10;
    uint64_t period = 0; // 0: one cycle only
    uint64_t buttons = 0;
    std::string text;   // the press as written, for the log lines
    int64_t start_time = 0; // steady-clock nanoseconds when the start fired
};

using EventMap = std::map<std::string, uint64_t>;

// The steady-clock nanoseconds of program start; seconds triggers count
// from it.
int64_t StartTime();
int64_t SteadyNow();

// Reads one condition; a malformed one is a fatal stop quoting the piece.
Trigger ParseTrigger(const std::string& text, const std::string& piece);
// Reads the presses of RT_PRESS_PLUS_AT (when given) and RT_INPUT.
std::vector<Press> ParseScript(const std::string* press_plus_at, const std::string& input);
// Whether an unfired trigger fires at frame F; records F when it does.
bool Check(Trigger& trigger, uint64_t frame, const EventMap& events, int64_t now, int64_t start_time);
// The scripted button bits of frame F, logging starts and ends.
uint64_t EvaluatePresses(std::vector<Press>& presses, uint64_t frame, const EventMap& events, int64_t now,
                         int64_t start_time);
// The direction bits 16 to 23 of the pad's sticks.
uint64_t StickBits(const input::Pad& pad);

// The process's input state: the block, its ring counters, the scripted
// presses and the events raised so far. One lock serialises the
// presenting thread's frames against the guest threads' requests.
class HidState {
public:
    HidState(std::vector<Press> presses, int64_t start_time);

    // The block, made with a first sample on the first call.
    std::shared_ptr<KSharedMemory> SharedMemory();
    // One frame: the scripts of frame F merged with the host pad.
    void OnFrame(uint64_t frame, const input::Pad& host, int64_t now);
    // Records an event (first frame only), logged when a script exists.
    void RaiseEvent(const std::string& name);

    uint64_t SamplingNumber();
    uint64_t RingIndex();

private:
    void WriteHandheld(uint64_t buttons, const input::Pad& pad);
    void PushSample(uint64_t ring, uint64_t entry_size, const void* state, uint64_t length);

    std::mutex lock_;
    std::shared_ptr<KSharedMemory> shared_;
    uint64_t sampling_number_ = 0;
    uint64_t ring_index_ = 0;
    uint64_t frame_ = 0;
    std::vector<Press> presses_;
    EventMap events_;
    int64_t start_time_;
};

// The one state of the process, made (and its scripts read) on first use.
HidState& State();

class Hid : public Service {
public:
    Hid();
};

class AppletResource : public Service {
public:
    AppletResource();
};

class ActiveVibrationDeviceList : public Service {
public:
    ActiveVibrationDeviceList();
};

} // namespace rt::hid
