/*
 * Turns queued command lists into register writes on a thread owned by the pusher. PushEntries
 * appends a list under command_mutex and wakes the thread; ProcessEntries takes the lists in order
 * of arrival, and Parse treats a word as a header only when the preceding header awaits no more
 * data. Parsed writes end in ExecuteCommand, where the current class decides between the control
 * processor and the device's own registers.
 */
#include "video_core/cdma_pusher.h"

#include <bit>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/thread.h"
#include "video_core/host1x/host1x.h"

namespace Tegra {

// The thread starts before the derived device is constructed. It calls nothing virtual until a
// list arrives, so no list may be pushed before the device is complete.
CDmaPusher::CDmaPusher(Host1x::Host1x& host1x_, s32 id)
    : host1x{host1x_}, current_class{id},
      thread{[this](std::stop_token stop_token) { ProcessEntries(stop_token); }} {}

CDmaPusher::~CDmaPusher() { StopThread(); }

// Can be called twice: after the first join the thread is no longer joinable. A list being parsed
// runs to its end, while lists still queued are dropped.
void CDmaPusher::StopThread() {
    thread.request_stop();
    command_cv.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void CDmaPusher::PushEntries(ChCommandHeaderList&& entries) {
    {
        std::scoped_lock lock{command_mutex};
        command_lists.push_back(std::move(entries));
    }
    command_cv.notify_one();
}

void CDmaPusher::ProcessEntries(std::stop_token stop_token) {
    Common::SetCurrentThreadPriority(Common::ThreadPriority::High);
    current_stop = stop_token;
    ParseState state;
    while (!stop_token.stop_requested()) {
        ChCommandHeaderList entries;
        {
            std::unique_lock lock{command_mutex};
            command_cv.wait(lock, stop_token, [this] { return !command_lists.empty(); });
            // A stop request also ends the wait, possibly with an empty queue, so this check must
            // come before front().
            if (stop_token.stop_requested()) {
                return;
            }
            entries = std::move(command_lists.front());
            command_lists.pop_front();
        }
        Parse(entries, state);
    }
}

void CDmaPusher::Parse(const ChCommandHeaderList& entries, ParseState& state) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const u32 word = entries[index].raw;
        if (state.mask != 0) {
            const u32 bit = static_cast<u32>(std::countr_zero(state.mask));
            // Clears the lowest set bit, so each data word uses up one bit, lowest first: offset 8
            // with mask 0x5 sends the next two words to methods 8 and 10.
            state.mask &= state.mask - 1;
            ExecuteCommand(state.method_offset + bit, word);
        } else if (state.count != 0) {
            --state.count;
            ExecuteCommand(state.method_offset, word);
            // An incrementing header with offset 16 and count 2 writes register 16, then 17; a
            // non-incrementing one sends all its words to the same method.
            if (state.incrementing) {
                ++state.method_offset;
            }
        } else {
            ApplyHeader(entries[index], index, entries.size(), state);
        }
    }
}

// Parse calls this only when mask and count are both zero, so a mode need not clear what it does
// not set. A header with a zero count or mask announces no data, and the next word is again a
// header.
void CDmaPusher::ApplyHeader(ChCommandHeader header, std::size_t index, std::size_t size, ParseState& state) {
    switch (static_cast<ChSubmissionMode>(header.Mode())) {
    case ChSubmissionMode::SetClass:
        current_class = static_cast<s32>(header.ClassId());
        state.method_offset = header.MethodOffset();
        state.mask = header.SetClassMask();
        state.count = 0;
        return;
    case ChSubmissionMode::Incrementing:
    case ChSubmissionMode::NonIncrementing:
        state.method_offset = header.MethodOffset();
        state.count = header.Value();
        state.incrementing = header.Mode() == static_cast<u32>(ChSubmissionMode::Incrementing);
        state.mask = 0;
        return;
    case ChSubmissionMode::Mask:
        state.method_offset = header.MethodOffset();
        state.mask = header.Value();
        return;
    case ChSubmissionMode::Immediate:
        state.method_offset = header.MethodOffset();
        // Carries its data in the low 12 bits and takes no further word: 0x40100005 writes 5 to
        // method 16.
        ExecuteCommand(state.method_offset, header.Value() & 0xFFF);
        return;
    }
    LOG_ERROR(HW_GPU, "Bad command at index {} (bytes {:#X}), buffer size {}", index, index * 4, size);
    ASSERT_MSG(false, "ChSubmission mode {} is not implemented!", header.Mode());
    state.mask = 0;
}

void CDmaPusher::ExecuteCommand(u32 method, u32 argument) {
    if (current_class == Host1x::Control::kClassId) {
        host_processor.ProcessMethod(host1x, static_cast<Host1x::Control::Method>(method), argument,
                                     current_stop);
        return;
    }
    // A 12-bit offset plus a mask bit or increment can go far beyond the 32 registers, so the
    // index is checked before the array is written.
    if (method >= kNumRegisters) {
        LOG_ERROR(HW_GPU, "Write of {:#x} to method register {:#x} ignored: the device has {}", argument,
                  method, kNumRegisters);
        return;
    }
    method_registers[method] = argument;
    if (method == kSyncpointIncrementRegister) {
        IncrementSyncpoint(argument);
    } else if (method == kDeviceDataRegister) {
        // Register 16 only latches the method number; the write to 17 triggers the call. Repeated
        // writes to 17 therefore reach the same device method until 16 changes.
        ProcessMethod(method_registers[kDeviceMethodRegister], argument);
    }
}

void CDmaPusher::IncrementSyncpoint(u32 argument) {
    // Bits 8-15 hold the condition, which is not used.
    const u32 syncpoint_id = argument & 0xFF;
    if (syncpoint_id >= Host1x::SyncpointManager::num_syncpoints) {
        LOG_ERROR(HW_GPU, "Increment of syncpoint {} ignored: there are {}", syncpoint_id,
                  Host1x::SyncpointManager::num_syncpoints);
        return;
    }
    auto& syncpoints = host1x.GetSyncpointManager();
    syncpoints.IncrementGuest(syncpoint_id);
    syncpoints.IncrementHost(syncpoint_id);
}

} // namespace Tegra
