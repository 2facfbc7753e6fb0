/*
 * Runs one GPU channel: it owns a syncpoint, takes GPFIFO entries from the game and pushes them to
 * the emulated GPU. Entries arrive behind the record, in the inline input or at a guest address,
 * and each way gathers them into host memory before calling Submit. Submit pushes up to three
 * lists in order: a wait for the caller's fence, the entries, and the syncpoint increments. The
 * fence it returns is the value the syncpoint will have reached after them. A channel needs an
 * address space before it can be initialized, which happens in AllocGpfifo or, failing that, at
 * the first Submit.
 */
#include "services/nvdrv/nvhost_gpu.h"

#include <optional>
#include <vector>

#include "core/core.h"
#include "core_shims/gpu_bridge.h"
#include "memory/memory.h"
#include "rt.h"
#include "services/nvdrv/syncpoints.h"
#include "video_core/control/channel_state.h"
#include "video_core/gpu.h"
#include "video_core/memory_manager.h"

namespace rt::nvdrv {
namespace {

// Fence words, all on subchannel 0 with one argument each.
constexpr uint32_t kSyncpointPayload = 0x2001001C;
// The argument holds the syncpoint id from bit 8 up and the operation in the low bits. For
// syncpoint 5, 0x500 waits for the payload value and 0x501 increments.
constexpr uint32_t kSyncpointAction = 0x2001001D;
constexpr uint32_t kWaitForIdle = 0x2001001E;
constexpr uint32_t kIncrementAction = 1;

constexpr uint32_t kFlagWait = 1u << 0;
constexpr uint32_t kFlagIncrement = 1u << 1;
constexpr uint32_t kFlagNoWaitForIdle = 1u << 4;
constexpr uint32_t kFlagAddValue = 1u << 8;
constexpr size_t kRecordSize = sizeof(NvHostGpu::SubmitGpfifo);

// A class's position here is also its index in classes_, so the two arrays must keep the same
// length.
constexpr uint32_t kClasses[] = {0x902D, 0xB197, 0xB1C0, 0xA140, 0xB0B5, 0xB06F};

GpuPush g_push_for_test = nullptr;

// The single way out to the GPU, so a replacement set by SetGpuPushForTest sees fence words and
// entries alike, in the order they were pushed.
void Push(int32_t bind_id, Tegra::CommandList&& list) {
    if (g_push_for_test != nullptr) {
        g_push_for_test(bind_id, std::move(list));
        return;
    }
    Core::System::GetInstance().GPU().PushGPUEntries(bind_id, std::move(list));
}

// Sends command words directly in the list, where Submit's main list holds GPFIFO entries that
// point to commands.
void PushWords(int32_t bind_id, std::initializer_list<uint32_t> words) {
    boost::container::small_vector<uint32_t, 512> list(words.begin(), words.end());
    Push(bind_id, Tegra::CommandList(std::move(list)));
}

struct AllocGpfifoArgs {
    uint32_t entry_count;
    uint32_t unused;
    uint32_t flags;
    uint32_t fence_id;
    uint32_t fence_value;
    uint8_t reserved[12];
};
static_assert(sizeof(AllocGpfifoArgs) == 32);

struct AllocObjCtxArgs {
    uint32_t class_number;
    uint32_t flags;
    uint64_t object_id;
};
static_assert(sizeof(AllocObjCtxArgs) == 16);

// The u64 values after the record in an input.
std::vector<uint64_t> EntriesAfterRecord(const std::vector<uint8_t>& input) {
    // A input shorter than the record leaves no entries instead of wrapping the subtraction. Bytes
    // that do not fill a whole entry are dropped: 44 bytes of input leave 20 after the record,
    // which is 2 entries.
    const size_t start = std::min(kRecordSize, input.size());
    std::vector<uint64_t> entries((input.size() - start) / sizeof(uint64_t));
    if (!entries.empty()) std::memcpy(entries.data(), input.data() + start, entries.size() * sizeof(uint64_t));
    return entries;
}

// The record, then as far as the output reaches the values that followed it.
void WriteRecordAndTail(IoctlBufs& bufs, const NvHostGpu::SubmitGpfifo& record) {
    WriteBack(bufs.output, &record, kRecordSize);
    if (bufs.output.size() > kRecordSize && bufs.input.size() > kRecordSize) {
        // Bounded by the shorter buffer: with 40 bytes of output and 32 of input, 8 bytes follow
        // the record. The test above keeps the subtraction from wrapping.
        const size_t tail = std::min(bufs.output.size(), bufs.input.size()) - kRecordSize;
        std::memcpy(bufs.output.data() + kRecordSize, bufs.input.data() + kRecordSize, tail);
    }
}

// The guest's count sizes the host copy of its entries: the whole range must
// lie in one mapped region before anything is allocated for it.
void CheckGuestEntries(const NvHostGpu::SubmitGpfifo& record) {
    if (record.entry_count == 0) return;
    // Widened before multiplying, as 0x20000000 entries would already give 0 in 32 bits. The
    // comparison below subtracts from the region's end so that no sum of address and length can
    // overflow.
    const uint64_t bytes = uint64_t{record.entry_count} * sizeof(uint64_t);
    const std::optional<Region> region = g_mem.Find(record.address);
    if (!region.has_value() || bytes > region->end() - record.address) {
        Fatal("nvdrv: SubmitGpfifo of %u entries at 0x%llx runs past mapped guest memory", record.entry_count,
              static_cast<unsigned long long>(record.address));
    }
}

} // namespace

void SetGpuPushForTest(GpuPush push) { g_push_for_test = push; }

NvHostGpu::NvHostGpu(std::string path) : Device(std::move(path)) {
    // The emulated GPU has to exist before a channel can be allocated from it.
    gpu::Init();
    channel_ = Core::System::GetInstance().GPU().AllocateChannel();
    syncpoint_ = Syncpoints().AllocateForChannel();
    events_ = {NewEvent("gpu SM exception breakpoint int"), NewEvent("gpu SM exception breakpoint pause"),
               NewEvent("gpu error notifier")};
}

// Gives the syncpoint back for another channel to reserve; its counters are not touched here.
NvHostGpu::~NvHostGpu() { Syncpoints().entries[syncpoint_].reserved = false; }

void NvHostGpu::BindAddressSpace(std::shared_ptr<Tegra::MemoryManager> address_space) {
    // The channel keeps only a raw pointer, so this shared pointer is what holds the address space
    // alive while the channel uses it.
    address_space_ = std::move(address_space);
    channel_->memory_manager = address_space_.get();
}

// Callers check first that the channel has a memory manager.
void NvHostGpu::InitChannel() { Core::System::GetInstance().GPU().InitChannel(*channel_, gpu::ProgramId()); }

// Uses the record both ways: the fence to wait for comes in, and the fence of this submission
// replaces it. On kBadParameter nothing has been pushed and the record is unchanged.
NvResult NvHostGpu::Submit(SubmitGpfifo& record, const uint64_t* entries, size_t count) {
    gpu::Init();
    if (!channel_->initialized.load(std::memory_order_acquire)) {
        if (channel_->memory_manager == nullptr) Fatal("nvdrv: SubmitGpfifo on a channel without an address space");
        InitChannel();
    }
    const int32_t bind_id = channel_->bind_id;
    if ((record.flags & kFlagWait) != 0) {
        // Both flags give a meaning to fence_value, a threshold to wait for or an amount to add,
        // so they cannot be combined.
        if ((record.flags & kFlagAddValue) != 0) return kBadParameter;
        // The table holds 192 entries; a fence beyond it names nothing.
        if (record.fence_id >= kSyncpointCount) return kBadParameter;
        // A fence already reached needs no wait words. This must come before the record's fence
        // fields are overwritten below.
        if (!Syncpoints().Reached(record.fence_id, record.fence_value)) {
            PushWords(bind_id, {kSyncpointPayload, record.fence_value, kSyncpointAction, record.fence_id << 8});
        }
    }
    // The 2 matches the two increment actions pushed after the entries, and must change with them.
    // With max at 10, the increment flag alone returns fence value 12; adding a fence_value of 3
    // as well returns 15.
    uint32_t increment = (record.flags & kFlagIncrement) != 0 ? 2 : 0;
    if ((record.flags & kFlagAddValue) != 0) increment += record.fence_value;
    SyncpointInfo& info = Syncpoints().entries[syncpoint_];
    info.max += increment;
    record.fence_id = syncpoint_;
    record.fence_value = info.max;

    Tegra::CommandList list(count);
    for (size_t i = 0; i < count; ++i) list.command_lists[i].raw = entries[i];
    if (++submissions_ <= 3) {
        Log("nv   gpu SubmitGpfifo #%llu: %zu entries, flags 0x%x -> fence %d/%u",
            static_cast<unsigned long long>(submissions_), count, record.flags, static_cast<int>(record.fence_id),
            record.fence_value);
    }
    Push(bind_id, std::move(list));

    if ((record.flags & kFlagIncrement) != 0) {
        const uint32_t action = (syncpoint_ << 8) | kIncrementAction;
        // The action word appears twice, once for each increment counted in max. Without the flag,
        // a wait for idle goes first, so the fence is signalled only after the GPU has finished
        // the work before it.
        if ((record.flags & kFlagNoWaitForIdle) != 0) {
            PushWords(bind_id, {kSyncpointPayload, 0, kSyncpointAction, action, kSyncpointAction, action});
        } else {
            PushWords(bind_id,
                      {kWaitForIdle, 0, kSyncpointPayload, 0, kSyncpointAction, action, kSyncpointAction, action});
        }
    }
    record.flags = 0;
    return kSuccess;
}

NvResult NvHostGpu::SubmitInline(IoctlBufs& bufs) {
    SubmitGpfifo record = ReadRecord<SubmitGpfifo>(bufs.input);
    const std::vector<uint64_t> entries = EntriesAfterRecord(bufs.input);
    NvResult result = kBadParameter;
    // The count is the caller's claim, so it is checked against the entries that really came with
    // the record. A smaller count is fine and submits just the first ones.
    if (record.entry_count <= entries.size()) result = Submit(record, entries.data(), record.entry_count);
    WriteRecordAndTail(bufs, record);
    return result;
}

NvResult NvHostGpu::SubmitFromGuest(IoctlBufs& bufs) {
    SubmitGpfifo record = ReadRecord<SubmitGpfifo>(bufs.input);
    CheckGuestEntries(record);
    std::vector<uint64_t> entries(record.entry_count);
    if (!entries.empty()) g_mem.Read(record.address, entries.data(), entries.size() * sizeof(uint64_t));
    const NvResult result = Submit(record, entries.data(), entries.size());
    WriteRecordAndTail(bufs, record);
    return result;
}

NvResult NvHostGpu::AllocGpfifo(IoctlBufs& bufs) {
    return Fixed<AllocGpfifoArgs>(bufs, [&](AllocGpfifoArgs& args) {
        // Refuses only once the channel is initialized. Without an address space the call still
        // succeeds and reports the syncpoint, leaving initialization to the first Submit.
        if (channel_->initialized.load(std::memory_order_acquire)) return kAlreadyDone;
        if (channel_->memory_manager != nullptr) {
            gpu::Init();
            InitChannel();
        }
        args.fence_id = syncpoint_;
        args.fence_value = Syncpoints().entries[syncpoint_].max;
        Log("nv   gpu AllocGpfifo %u entries, flags 0x%x -> syncpoint %u", args.entry_count, args.flags, syncpoint_);
        return kSuccess;
    });
}

NvResult NvHostGpu::AllocObjCtx(IoctlBufs& bufs) {
    return Fixed<AllocObjCtxArgs>(bufs, [&](AllocObjCtxArgs& args) {
        for (size_t index = 0; index < std::size(kClasses); ++index) {
            if (kClasses[index] != args.class_number) continue;
            // Each class can be set up once per channel; a repeat gives kAlreadyDone, and a number
            // outside kClasses gives kBadParameter.
            if (classes_[index]) return kAlreadyDone;
            classes_[index] = true;
            args.flags = 0;
            Log("nv   gpu AllocObjCtx class 0x%x", args.class_number);
            return kSuccess;
        }
        return kBadParameter;
    });
}

NvResult NvHostGpu::Ioctl1(uint32_t command, IoctlBufs& bufs) {
    switch (command) {
    case 0x0003: {
        // The first word is echoed and the second is always answered as 0.
        std::array<uint32_t, 2> words = ReadRecord<std::array<uint32_t, 2>>(bufs.input);
        words[1] = 0;
        WriteBack(bufs.output, words.data(), sizeof words);
        return kSuccess;
    }
    // This command stores a 64-bit value for the game and the next one returns it; it is 0 until
    // set.
    case 0x4714: return Fixed<uint64_t>(bufs, [&](uint64_t& value) { user_value_ = value; return kSuccess; });
    case 0x4715: return Fixed<uint64_t>(bufs, [&](uint64_t& value) { value = user_value_; return kSuccess; });
    case 0x4801: return Fixed<int32_t>(bufs, [&](int32_t& value) { user_data_ = value; return kSuccess; });
    case 0x4803: return Fixed<uint32_t>(bufs, [](uint32_t&) { return kSuccess; });
    case 0x4808: return SubmitInline(bufs);
    case 0x4809: return AllocObjCtx(bufs);
    case 0x480B: return Fixed<std::array<uint8_t, 16>>(bufs, [](auto&) { return kSuccess; });
    case 0x480C: return Fixed<std::array<uint8_t, 24>>(bufs, [](auto&) { return kSuccess; });
    case 0x480D:
        return Fixed<uint32_t>(bufs, [&](uint32_t& level) {
            switch (level) {
            case 50: slice_ = 1300; return kSuccess;
            case 100: slice_ = 2600; return kSuccess;
            case 150: slice_ = 5200; return kSuccess;
            default: return kBadParameter;
            }
        });
    case 0x4818:
    case 0x481A: return AllocGpfifo(bufs);
    case 0x481B: return SubmitFromGuest(bufs);
    case 0x481D:
        return Fixed<uint32_t>(bufs, [&](uint32_t& slice) {
            // Both ends are allowed. The limits apply to values given directly, not to the three
            // fixed levels of 0x480D.
            if (slice < 1000 || slice > 5000) return kBadParameter;
            slice_ = slice;
            return kSuccess;
        });
    default: Unknown(1, command);
    }
}

NvResult NvHostGpu::Ioctl2(uint32_t command, IoctlBufs& bufs) {
    if (command != 0x481B) Unknown(2, command);
    SubmitGpfifo record = ReadRecord<SubmitGpfifo>(bufs.input);
    const size_t given = bufs.inline_input.size() / sizeof(uint64_t);
    NvResult result = kBadParameter;
    // Checked before the count sizes the vector, so a huge count fails without allocating
    // anything.
    if (record.entry_count <= given) {
        std::vector<uint64_t> entries(record.entry_count);
        if (!entries.empty()) std::memcpy(entries.data(), bufs.inline_input.data(), entries.size() * sizeof(uint64_t));
        result = Submit(record, entries.data(), entries.size());
    }
    WriteBack(bufs.output, &record, kRecordSize);
    return result;
}

std::shared_ptr<KEvent> NvHostGpu::QueryEvent(uint32_t event_id) {
    // Ids start at 1 and the array at 0: id 3 is events_[2].
    if (event_id >= 1 && event_id <= 3) return events_[event_id - 1];
    return Device::QueryEvent(event_id);
}

} // namespace rt::nvdrv
