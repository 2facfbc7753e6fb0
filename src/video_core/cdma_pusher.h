// The command processor of one host1x multimedia device. A thread takes
// queued command lists, splits their 32-bit words into method writes,
// performs the host1x control-class methods (syncpoint payload and waits)
// itself, increments syncpoints on request and hands the device's own
// methods to the device's ProcessMethod. The parse state (mask, count,
// offset) outlives a list, so data words a header announces may continue
// in the next list.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "common/common_types.h"
#include "video_core/host1x/control.h"

namespace Tegra {

namespace Host1x {
class Host1x;
}

enum class ChSubmissionMode : u32 {
    SetClass = 0,
    Incrementing = 1,
    NonIncrementing = 2,
    Mask = 3,
    Immediate = 4,
};

// One host1x command word read as a header.
struct ChCommandHeader {
    u32 raw;

    // Data word count, register mask or immediate data, by mode.
    u32 Value() const { return raw & 0xFFFF; }
    u32 MethodOffset() const { return (raw >> 16) & 0xFFF; }
    u32 Mode() const { return raw >> 28; }
    // SetClass only.
    u32 ClassId() const { return (raw >> 6) & 0x3FF; }
    u32 SetClassMask() const { return raw & 0x3F; }
};
static_assert(sizeof(ChCommandHeader) == sizeof(u32));

using ChCommandHeaderList = std::vector<ChCommandHeader>;

class CDmaPusher {
public:
    static constexpr u32 kNumRegisters = 32;
    static constexpr u32 kSyncpointIncrementRegister = 0;
    static constexpr u32 kDeviceMethodRegister = 16;
    static constexpr u32 kDeviceDataRegister = 17;

    CDmaPusher(Host1x::Host1x& host1x, s32 id);
    virtual ~CDmaPusher();
    CDmaPusher(const CDmaPusher&) = delete;
    CDmaPusher& operator=(const CDmaPusher&) = delete;

    // Queues one command list for the device's thread.
    void PushEntries(ChCommandHeaderList&& entries);
    // Queues `word_count` command words copied from the application's
    // memory at `address`; false, with a log line, when that range is not
    // mapped guest memory.
    bool PushGuestEntries(u64 address, u32 word_count);

    // One method write, as the parse loop performs it.
    void ExecuteCommand(u32 method, u32 argument);

    u32 MethodRegister(u32 index) const { return method_registers[index]; }

protected:
    // Stops and joins the thread; a device calls it first in its destructor
    // so that no method reaches a half-destroyed device.
    void StopThread();

    // The device's handler for every write of the device data register.
    virtual void ProcessMethod(u32 method, u32 argument) = 0;

    Host1x::Host1x& host1x;

private:
    struct ParseState {
        u32 mask = 0;
        u32 count = 0;
        u32 method_offset = 0;
        bool incrementing = false;
    };

    void ProcessEntries(std::stop_token stop_token);
    void Parse(const ChCommandHeaderList& entries, ParseState& state);
    void ApplyHeader(ChCommandHeader header, std::size_t index, std::size_t size, ParseState& state);
    void IncrementSyncpoint(u32 argument);

    std::array<u32, kNumRegisters> method_registers{};
    std::deque<ChCommandHeaderList> command_lists;
    std::mutex command_mutex;
    std::condition_variable_any command_cv;
    Host1x::Control host_processor;
    s32 current_class;
    std::stop_token current_stop;
    std::jthread thread;
};

} // namespace Tegra
