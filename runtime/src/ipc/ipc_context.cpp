// The request object's buffer and payload helpers.
#include <algorithm>

#include "ipc/ipc.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt {
namespace {

// Buffer i of the first list when it has a size, else of the second list,
// else the empty one of the first list.
IpcBuffer Choose(const std::vector<IpcBuffer>& sized, const std::vector<IpcBuffer>& pointer, uint64_t i) {
    // A zero-sized entry does not end the search: with a[0] of size 0 and x[0] of size 0x40, In(0)
    // gives x[0].
    if (i < sized.size() && sized[i].size != 0) return sized[i];
    // Taken whatever its size, so the empty entry of the first list is used only when the second
    // list has no entry i.
    if (i < pointer.size()) return pointer[i];
    if (i < sized.size()) return sized[i];
    return {};
}

} // namespace

IpcBuffer IpcContext::In(uint64_t i) const { return Choose(a, x, i); }

IpcBuffer IpcContext::Out(uint64_t i) const { return Choose(b, c, i); }

std::vector<uint8_t> IpcContext::ReadIn(uint64_t i) const {
    const IpcBuffer buffer = In(i);
    // The size comes from the guest's descriptor, so it is bounded before the vector below
    // allocates that much host memory.
    if (buffer.size > kMaxIpcBufferSize) {
        Fatal("IPC in buffer %llu holds 0x%llx bytes, more than 0x%llx", static_cast<unsigned long long>(i),
              static_cast<unsigned long long>(buffer.size), static_cast<unsigned long long>(kMaxIpcBufferSize));
    }
    std::vector<uint8_t> bytes(buffer.size);
    // An empty buffer never reaches guest memory, so its address may be anything, including 0.
    if (!bytes.empty()) g_mem.Read(buffer.address, bytes.data(), bytes.size());
    return bytes;
}

std::string IpcContext::ReadInString(uint64_t i) const {
    const std::vector<uint8_t> bytes = ReadIn(i);
    // Without a NUL, find returns end() and the whole buffer becomes the string.
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
}

void IpcContext::WriteOut(uint64_t i, const void* data, uint64_t length) const {
    const IpcBuffer buffer = Out(i);
    if (buffer.size < length) {
        Fatal("IPC out buffer %zu holds 0x%llx bytes, 0x%zx needed", static_cast<size_t>(i),
              static_cast<unsigned long long>(buffer.size), static_cast<size_t>(length));
    }
    // A zero length passes the check above even for the {0, 0} of a buffer that does not exist,
    // and writes nothing.
    if (length != 0) g_mem.Write(buffer.address, data, length);
}

void IpcContext::PushBytes(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The range must not lie inside out itself, since vector::insert does not allow a source
    // within its own vector.
    out.insert(out.end(), bytes, bytes + length);
}

} // namespace rt
