// The IPC message layer: the 256-byte request a guest thread writes into
// its thread-local region for SendSyncRequest, the request object services
// receive (IpcContext) and the reply written back over the same bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "guest_abi.h"

namespace rt {

class Service;
class KSession;

inline constexpr uint64_t kIpcMessageSize = 0x100;
inline constexpr uint32_t kCmifRequestMagic = 0x49434653; // "SFCI"
inline constexpr uint32_t kCmifReplyMagic = 0x4F434653;   // "SFCO"
// The pointer-buffer size QueryPointerBufferSize reports.
inline constexpr uint16_t kPointerBufferSize = 0x8000;
// The largest buffer a request may name; descriptor sizes reach 2^36 bytes
// and the handlers copy whole buffers into host memory.
inline constexpr uint64_t kMaxIpcBufferSize = 0x40000000;

// IPC tracing of the services' own lines (set at start-up, never cleared);
// the IPC layer traces when it and g_trace_svc are both on.
extern bool g_trace_ipc;

// Guest address and length of one buffer descriptor.
struct IpcBuffer {
    uint64_t address = 0;
    uint64_t size = 0;

    bool operator==(const IpcBuffer&) const = default;
};

// One request, built per call on the requesting thread.
struct IpcContext {
    uint32_t command = 0;
    bool direct = false; // the request came in the direct (type 16 and up) form
    bool has_pid = false;
    uint64_t pid = 0;
    std::vector<uint32_t> copy_handles;
    std::vector<uint32_t> move_handles;
    std::vector<uint32_t> in_objects;
    std::vector<IpcBuffer> x, a, b, w, c;
    std::vector<uint8_t> in;
    uint32_t result = 0;
    std::vector<uint8_t> out;
    std::vector<uint32_t> out_copy_handles;
    std::vector<uint32_t> out_move_handles;
    std::vector<std::shared_ptr<Service>> out_objects;
    uint64_t in_pos = 0;

    // Input buffer i: the send buffer when it has a size, else the pointer
    // buffer, else the empty send buffer; {0, 0} when there is none.
    IpcBuffer In(uint64_t i) const;
    // Output buffer i: the same rule over the receive buffers and the
    // receive list.
    IpcBuffer Out(uint64_t i) const;
    // The bytes of In(i) from guest memory (empty without a buffer).
    std::vector<uint8_t> ReadIn(uint64_t i) const;
    // ReadIn(i) up to its first NUL byte.
    std::string ReadInString(uint64_t i) const;
    // Copies length bytes into Out(i); a buffer too small is a fatal stop.
    void WriteOut(uint64_t i, const void* data, uint64_t length) const;

    // The next value of the input payload at the value's alignment; zero
    // when the payload ends first. The cursor advances either way.
    template <typename T>
    T Pop() {
        static_assert(std::is_trivially_copyable_v<T>);
        in_pos = (in_pos + alignof(T) - 1) / alignof(T) * alignof(T);
        T value{};
        if (in_pos <= in.size() && in.size() - in_pos >= sizeof(T)) std::memcpy(&value, in.data() + in_pos, sizeof(T));
        in_pos += sizeof(T);
        return value;
    }

    // Appends a value to the output payload at the value's alignment.
    template <typename T>
    void Push(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.resize((out.size() + alignof(T) - 1) / alignof(T) * alignof(T), 0);
        PushBytes(&value, sizeof(T));
    }

    // Appends bytes at the current end, without alignment.
    void PushBytes(const void* data, size_t length);
};

// The send-request supervisor call on a session handle: 0, or 0xE401 when
// the handle is not a session.
uint32_t SendSyncRequest(GuestContext* context, uint32_t handle);

// Builds the reply of a handled request into the 256 bytes at the message
// address: new objects become sessions (or domain objects for a domain
// reply), then the header, handles, payload and object ids.
void WriteResponse(uint64_t message, KSession& session, IpcContext& context, bool domain_reply);

} // namespace rt
