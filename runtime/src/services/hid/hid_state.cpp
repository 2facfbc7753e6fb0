// The input state: the HID block and its rings, one sample set per frame,
// and the input events the scripts wait for.
#include <cstring>

#include "env.h"
#include "services/hid/hid.h"
#include "frontend/input_events.h"
#include "rt.h"

namespace rt::hid {
namespace {

using ull = unsigned long long;

// The 32-byte pad state of a handheld ring entry.
struct PadState {
    uint64_t buttons;
    int32_t lx, ly, rx, ry;
    uint32_t attributes;
    uint32_t reserved;
};
static_assert(sizeof(PadState) == 32);

constexpr uint32_t kConnected = 1;

std::vector<Press> ScriptFromEnvironment() {
    const auto plus_at = env::Get("RT_PRESS_PLUS_AT");
    return ParseScript(plus_at ? &*plus_at : nullptr, env::Text("RT_INPUT"));
}

} // namespace

uint64_t StickBits(const input::Pad& pad) {
    uint64_t bits = 0;
    const auto axis = [&bits](int32_t x, int32_t y, unsigned first_bit) {
        if (x < -kStickThreshold) bits |= 1ull << first_bit;
        if (y > kStickThreshold) bits |= 1ull << (first_bit + 1);
        if (x > kStickThreshold) bits |= 1ull << (first_bit + 2);
        if (y < -kStickThreshold) bits |= 1ull << (first_bit + 3);
    };
    axis(pad.lx, pad.ly, 16);
    axis(pad.rx, pad.ry, 20);
    return bits;
}

HidState::HidState(std::vector<Press> presses, int64_t start_time)
    : presses_(std::move(presses)), start_time_(start_time) {}

std::shared_ptr<KSharedMemory> HidState::SharedMemory() {
    std::lock_guard guard(lock_);
    if (!shared_) {
        shared_ = std::make_shared<KSharedMemory>("hid");
        shared_->backing.assign(kBlockSize, 0);
        WriteHandheld(0, input::Pad{});
    }
    return shared_;
}

void HidState::OnFrame(uint64_t frame, const input::Pad& host, int64_t now) {
    std::lock_guard guard(lock_);
    frame_ = frame;
    const uint64_t scripted = EvaluatePresses(presses_, frame, events_, now, start_time_);
    // Scripted presses add buttons only; the sticks stay the host's.
    WriteHandheld(host.buttons | StickBits(host) | scripted, host);
}

void HidState::RaiseEvent(const std::string& name) {
    std::lock_guard guard(lock_);
    if (!events_.emplace(name, frame_).second || presses_.empty()) return;
    Log("hid: event %s at frame %llu (t=%.1f s)", name.c_str(), static_cast<ull>(frame_), Uptime().second);
}

uint64_t HidState::SamplingNumber() {
    std::lock_guard guard(lock_);
    return sampling_number_;
}

uint64_t HidState::RingIndex() {
    std::lock_guard guard(lock_);
    return ring_index_;
}

void HidState::WriteHandheld(uint64_t buttons, const input::Pad& pad) {
    if (!shared_) return;
    const uint32_t style = kStyleHandheld;
    shared_->Write(kHandheldStyle, &style, sizeof style);
    ++sampling_number_;
    ring_index_ = (ring_index_ + 1) % kRingEntries;
    const PadState state{buttons, pad.lx, pad.ly, pad.rx, pad.ry, kConnected, 0};
    PushSample(kHandheldRing, kHandheldEntry, &state, sizeof state);
    PushSample(kTouchRing, kTouchEntry, nullptr, 0);
    PushSample(kMouseRing, kMouseEntry, nullptr, 0);
    PushSample(kKeyboardRing, kKeyboardEntry, nullptr, 0);
}

void HidState::PushSample(uint64_t ring, uint64_t entry_size, const void* state, uint64_t length) {
    std::vector<uint8_t> entry(entry_size, 0);
    std::memcpy(entry.data(), &sampling_number_, 8);
    std::memcpy(entry.data() + 8, &sampling_number_, 8);
    if (length != 0) std::memcpy(entry.data() + 16, state, length);
    shared_->Write(ring + 0x20 + ring_index_ * entry_size, entry.data(), entry.size());
    // The header after the entry, so a reader never finds the newest index
    // pointing at an entry not yet written.
    const uint64_t header[3] = {kRingEntries, ring_index_, 1};
    shared_->Write(ring + 8, header, sizeof header);
}

HidState& State() {
    // Reading the scripts here stops the run on a bad one at first use.
    static HidState state(ScriptFromEnvironment(), StartTime());
    return state;
}

} // namespace rt::hid

namespace rt {

void HidOnFrame(uint64_t frame) { hid::State().OnFrame(frame, input::Current(), hid::SteadyNow()); }

namespace {
// The NVN window's presents reach the update through the frontend.
const bool kFrameUpdateSet = (input::SetFrameUpdate(&HidOnFrame), true);
} // namespace

void InputEvent(const std::string& name) { hid::State().RaiseEvent(name); }

} // namespace rt
