// A host1x block over fake device memory with a command processor that
// records its device methods, and the words of host1x command lists.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "core/core.h"
#include "fake_guest.h"
#include "fake_system.h"
#include "video_core/cdma_pusher.h"
#include "video_core/host1x/host1x.h"

namespace CdmaFixture {

constexpr u32 Header(u32 mode, u32 offset, u32 value) { return mode << 28 | offset << 16 | value; }
constexpr u32 SetClass(u32 class_id, u32 offset, u32 mask) { return Header(0, offset, class_id << 6 | mask); }
constexpr u32 Incrementing(u32 offset, u32 count) { return Header(1, offset, count); }
constexpr u32 NonIncrementing(u32 offset, u32 count) { return Header(2, offset, count); }
constexpr u32 Immediate(u32 offset, u32 value) { return Header(4, offset, value); }

// A device class that is not the control class.
constexpr u32 kDeviceClass = 0xF0;
// The device method number tests end their lists with.
constexpr u32 kMarker = 0xFACE;

class RecordingDevice final : public Tegra::CDmaPusher {
public:
    RecordingDevice(Tegra::Host1x::Host1x& host1x, s32 id) : CDmaPusher{host1x, id} {}
    ~RecordingDevice() override { StopThread(); }

    void Push(std::vector<u32> words) {
        Tegra::ChCommandHeaderList list;
        for (const u32 word : words) {
            list.push_back({word});
        }
        PushEntries(std::move(list));
    }
    // Waits until the marker method has arrived `count` times in all.
    bool WaitForMarkers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock{mutex};
        return cv.wait_for(lock, timeout, [&] { return markers >= count; });
    }
    std::vector<std::pair<u32, u32>> Methods() {
        std::scoped_lock lock{mutex};
        return methods;
    }

private:
    void ProcessMethod(u32 method, u32 argument) override {
        std::scoped_lock lock{mutex};
        if (method == kMarker) {
            ++markers;
            cv.notify_all();
        } else {
            methods.emplace_back(method, argument);
        }
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::size_t markers = 0;
    std::vector<std::pair<u32, u32>> methods;
};

// The words that end a list with the marker method (device class).
inline std::vector<u32> MarkerWords() {
    return {SetClass(kDeviceClass, 0, 0), Incrementing(Tegra::CDmaPusher::kDeviceMethodRegister, 2), kMarker, 0};
}

struct World {
    World() {
        FakeGuest::Reset();
        FakeSystem::SetHost1x(&host1x);
    }
    ~World() { FakeSystem::SetHost1x(nullptr); }

    Core::System system;
    Tegra::Host1x::Host1x host1x{system, FakeGuest::Device()};
};

} // namespace CdmaFixture
