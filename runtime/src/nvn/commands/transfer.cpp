// The transfer and uniform-update commands: ClearBuffer, CopyBufferToBuffer
// and UpdateUniformBuffer check their guest arguments and append one
// record each; the submit path translates the records.
#include <cstring>
#include <vector>

#include "memory/memory.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/commands/transfer.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// Whether [address, address + size) lies in one memory pool; the size is
// compared with the room left, so that huge sizes cannot wrap past it.
bool InOnePool(uint64_t address, uint64_t size) {
    // With a pool of 0x1000 bytes and an address at offset 0xF00, the room left is 0x100: a size
    // of 0x100 passes and 0x101 does not.
    const PoolSpan span = FindPool(address);
    return span.pool != 0 && size <= span.size - span.offset;
}

void nvnCommandBufferClearBuffer(GuestContext* context, uint64_t cmdbuf, uint64_t address, uint64_t size,
                                 uint32_t value) {
    // An empty clear returns before the checks, so even an unaligned address is accepted with size
    // 0.
    if (size == 0) return;
    // The clear value is a 32-bit word, so a range of 6 bytes, say, could not be filled evenly.
    if (address % 4 != 0 || size % 4 != 0) {
        Fatal("nvn: ClearBuffer of 0x%llx bytes at 0x%llx (not whole words)", static_cast<ull>(size),
              static_cast<ull>(address));
    }
    if (!InOnePool(address, size)) {
        Fatal("nvn: ClearBuffer of 0x%llx bytes at 0x%llx: not in one memory pool", static_cast<ull>(size),
              static_cast<ull>(address));
    }
    const ClearBufferRecord record{address, size, value, 0};
    Record(context, cmdbuf, Op::ClearBuffer, &record, sizeof record);
}

void nvnCommandBufferCopyBufferToBuffer(GuestContext* context, uint64_t cmdbuf, uint64_t source,
                                        uint64_t destination, uint64_t size, uint32_t) {
    if (size == 0) return;
    // Each range must lie within one pool, but source and destination may be in different pools.
    if (!InOnePool(source, size) || !InOnePool(destination, size)) {
        Fatal("nvn: CopyBufferToBuffer of 0x%llx bytes 0x%llx -> 0x%llx: not in one memory pool",
              static_cast<ull>(size), static_cast<ull>(source), static_cast<ull>(destination));
    }
    const CopyBufferRecord record{source, destination, size};
    Record(context, cmdbuf, Op::CopyBufferToBuffer, &record, sizeof record);
}

void nvnCommandBufferUpdateUniformBuffer(GuestContext* context, uint64_t cmdbuf, uint64_t buffer,
                                         uint64_t buffer_size, int64_t offset, uint64_t size, uint64_t data) {
    const auto at = static_cast<uint64_t>(offset);
    // The order matters: a negative offset is refused before its huge unsigned form counts, and
    // `at` is held to the buffer size before the subtraction. In a 0x100-byte buffer at offset
    // 0xF0, 0x10 bytes pass and 0x11 stop the run.
    if (offset < 0 || size > kMaxUpdateBytes || at > buffer_size || size > buffer_size - at) {
        Fatal("nvn: UpdateUniformBuffer of 0x%llx bytes at +0x%llx (buffer 0x%llx bytes)", static_cast<ull>(size),
              static_cast<ull>(offset), static_cast<ull>(buffer_size));
    }
    // Five bytes become 8, and the address word below stores the padding of 3, so the reader can
    // recover the length 5.
    const uint64_t padded = (size + 3) & ~uint64_t{3};
    std::vector<uint8_t> payload(8 + padded, 0);
    const uint64_t word = UpdateAddressWord(buffer + at, size);
    std::memcpy(payload.data(), &word, sizeof word);
    // A size of 0 skips the guest read but still records the 8-byte address word alone.
    if (size > 0) g_mem.Read(data, payload.data() + 8, size);
    // The cast loses nothing, since the payload is at most 0xF008 bytes.
    Record(context, cmdbuf, Op::UpdateBuffer, payload.data(), static_cast<uint32_t>(payload.size()));
}

// Runs during static initialisation, like the registrations of the other command files.
const bool kTransferEntriesRegistered = [] {
    NVN_ENTRY(nvnCommandBufferClearBuffer);
    NVN_ENTRY(nvnCommandBufferCopyBufferToBuffer);
    NVN_ENTRY(nvnCommandBufferUpdateUniformBuffer);
    return true;
}();

} // namespace

} // namespace rt::nvn
