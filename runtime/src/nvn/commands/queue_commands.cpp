// nvnQueueSubmitCommands: the records of the game's command lists read from
// guest memory and cut into parts, each of which SubmitPart translates and
// submits under the queue's mutex.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/layer.h"
#include "nvn/commands/queue.h"
#include "rt.h"

namespace rt::nvn {

namespace {

uint64_t SplitMinTail() {
    static const uint64_t n = [] {
        const char* value = std::getenv("RT_NVN_SPLIT");
        return value == nullptr || *value == '\0' ? uint64_t{256} : std::strtoull(value, nullptr, 10);
    }();
    return n;
}

// The bytes of one segment. Its size comes from the game's control memory:
// the guest range is checked before the host copy is allocated, so no size
// allocates more than the guest memory there holds.
std::vector<uint8_t> SegmentBytes(const Segment& segment) {
    if (segment.size == 0) return {};
    const uint8_t* guest = g_mem.Access(segment.address, segment.size, kRead);
    return std::vector<uint8_t>(guest, guest + segment.size);
}

// The records of every handle, in order; a malformed record stops the run.
std::vector<Rec> Gather(uint64_t handles, int32_t count) {
    std::vector<Rec> records;
    for (int32_t h = 0; h < count; ++h) {
        uint64_t handle = 0;
        g_mem.Read(handles + 8 * static_cast<uint64_t>(h), &handle, sizeof handle);
        for (const Segment& segment : Segments(handle)) {
            const std::vector<uint8_t> bytes = SegmentBytes(segment);
            for (uint64_t at = 0; at < bytes.size();) {
                uint32_t header = 0;
                const uint64_t left = bytes.size() - at;
                std::memcpy(&header, bytes.data() + at, std::min<uint64_t>(sizeof header, left));
                const uint32_t size = header >> 16;
                if (left < 4 || size < 4 || size % 4 != 0 || size > left) {
                    Fatal("nvn: command list 0x%llx: bad record (op %u, size %u) at 0x%llx",
                          static_cast<unsigned long long>(handle), header & 0xffff, size,
                          static_cast<unsigned long long>(segment.address + at));
                }
                records.push_back({static_cast<Op>(header & 0xffff),
                                   std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(at + 4),
                                                        bytes.begin() + static_cast<ptrdiff_t>(at + size))});
                at += size;
            }
        }
    }
    return records;
}

// The split: after the last ReportCounter that leaves at least the split
// tail behind it; the record count when there is none.
uint64_t SplitPoint(const std::vector<Rec>& records) {
    const uint64_t n = SplitMinTail();
    const uint64_t count = records.size();
    if (n == 0 || count <= n) return count;
    for (uint64_t k = count - n; k >= 1; --k) {
        if (records[k - 1].op == Op::ReportCounter) return k;
    }
    return count;
}

// The queue is shared for the call, and so are the queues it waits on
// (`waits`): a finalize on another thread frees none of them meanwhile.
void nvnQueueSubmitCommands(GuestContext*, uint64_t address, int32_t count, uint64_t handles) {
    const std::shared_ptr<Queue> queue = SharedQueue(address);
    std::vector<Rec> records;
    if (count >= 1) records = Gather(handles, count);
    const uint64_t t0 = NowNs();
    const uint64_t split = SplitPoint(records);
    std::lock_guard lock(queue->mutex);
    if (queue->stop) {
        Fatal("nvn: nvnQueueSubmitCommands on queue 0x%llx, which another thread is finalizing",
              static_cast<unsigned long long>(address));
    }
    const uint64_t t1 = NowNs();
    QueueWaits waits = std::move(queue->waits);
    queue->waits.clear();
    if (records.empty()) {
        SubmitPart(*queue, records, 0, 0, waits, t0, t1);
        return;
    }
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, split}, {split, records.size()}};
    for (const auto& [a, b] : ranges) {
        for (uint64_t position = a; position < b;) {
            const uint64_t now = NowNs();
            position = position == 0 ? SubmitPart(*queue, records, position, b, waits, t0, t1)
                                     : SubmitPart(*queue, records, position, b, waits, now, now);
        }
    }
}

const bool kSubmitEntryRegistered = [] {
    NVN_ENTRY(nvnQueueSubmitCommands);
    return true;
}();

} // namespace

} // namespace rt::nvn
