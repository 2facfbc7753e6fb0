// The reply writer: header words, returned handles, the CMIF or direct
// reply with its payload and, for a domain reply, the new object ids.
#include <array>
#include <cstring>

#include "ipc/ipc.h"
#include "kernel/kernel.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt {
namespace {

// The largest handle count a reply's special header can carry per kind.
constexpr size_t kMaxHandlesPerKind = 15;

// Appends to the 256-byte message; anything that would pass its end is a
// fatal stop.
class ReplyBuffer {
public:
    void Bytes(const void* data, size_t length) {
        if (length > bytes_.size() - end_) Fatal("IPC response does not fit the 0x100-byte message buffer");
        if (length != 0) std::memcpy(bytes_.data() + end_, data, length);
        end_ += length;
    }
    void U32(uint32_t value) { Bytes(&value, sizeof value); }
    void U64(uint64_t value) { Bytes(&value, sizeof value); }
    void U32s(const std::vector<uint32_t>& values) { Bytes(values.data(), values.size() * sizeof(uint32_t)); }
    void AlignTo16() {
        const size_t aligned = (end_ + 15) & ~size_t{15};
        if (aligned > bytes_.size()) Fatal("IPC response does not fit the 0x100-byte message buffer");
        end_ = aligned;
    }
    void SetU32(size_t offset, uint32_t value) { std::memcpy(bytes_.data() + offset, &value, sizeof value); }
    size_t End() const { return end_; }
    const uint8_t* Data() const { return bytes_.data(); }

private:
    std::array<uint8_t, kIpcMessageSize> bytes_{};
    size_t end_ = 0;
};

// New objects of the reply: domain objects (their ids are returned) or
// new sessions (their handles go first among the moved handles).
std::vector<uint32_t> PlaceObjects(KSession& session, IpcContext& context, bool domain_reply,
                                   std::vector<uint32_t>* moves) {
    std::vector<uint32_t> ids;
    for (const std::shared_ptr<Service>& object : context.out_objects) {
        if (domain_reply) {
            KDomain& domain = *session.domain;
            const uint32_t id = domain.next_id++;
            domain.objects[id] = object;
            ids.push_back(id);
        } else {
            moves->push_back(OpenSession(object));
        }
    }
    moves->insert(moves->end(), context.out_move_handles.begin(), context.out_move_handles.end());
    return ids;
}

void CheckHandleCount(size_t count, const char* kind) {
    if (count > kMaxHandlesPerKind) {
        Fatal("IPC response returns %zu %s handles, more than the %zu a message can carry", count, kind,
              kMaxHandlesPerKind);
    }
}

} // namespace

void WriteResponse(uint64_t message, KSession& session, IpcContext& context, bool domain_reply) {
    std::vector<uint32_t> moves;
    const std::vector<uint32_t> object_ids = PlaceObjects(session, context, domain_reply, &moves);
    const std::vector<uint32_t>& copies = context.out_copy_handles;
    CheckHandleCount(copies.size(), "copy");
    CheckHandleCount(moves.size(), "move");
    const bool handles = !copies.empty() || !moves.empty();

    ReplyBuffer reply;
    reply.U32(0);
    reply.U32(0); // w1, filled in below
    if (handles) {
        reply.U32(static_cast<uint32_t>(copies.size() << 1 | moves.size() << 5));
        reply.U32s(copies);
        reply.U32s(moves);
    }
    const size_t raw_start = reply.End();
    const bool success = context.result == 0;
    if (context.direct) {
        reply.U32(context.result);
        if (success) reply.Bytes(context.out.data(), context.out.size());
    } else {
        reply.AlignTo16();
        if (domain_reply) {
            reply.U32(static_cast<uint32_t>(object_ids.size()));
            reply.U32(0);
            reply.U64(0);
        }
        reply.U32(kCmifReplyMagic);
        reply.U32(0);
        reply.U32(context.result);
        reply.U32(0);
        if (success) {
            reply.Bytes(context.out.data(), context.out.size());
            if (domain_reply) reply.U32s(object_ids);
        }
    }
    const auto raw_words = static_cast<uint32_t>((reply.End() - raw_start + 3) / 4);
    reply.SetU32(4, raw_words | (handles ? 1u << 31 : 0));
    g_mem.Write(message, reply.Data(), kIpcMessageSize);
}

} // namespace rt
