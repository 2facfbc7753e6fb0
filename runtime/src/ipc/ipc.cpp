// SendSyncRequest: reads the request from the thread's local region, parses
// it, answers session control requests and domain closes itself, hands the
// rest to the service and writes the reply.
#include "ipc/ipc.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "kernel/kernel.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"
#include "ipc/service.h"
#include "kernel/svc.h"

namespace rt {

bool g_trace_ipc = true;

namespace {

using ull = unsigned long long;

// The message counted in 32-bit words: 256 bytes make 64.
constexpr uint32_t kWords = kIpcMessageSize / 4;
constexpr double kSlowCloseMs = 50.0;
constexpr int kCallerFrames = 8;

// IPC lines need both flags; g_trace_ipc starts true, so g_trace_svc decides until the former is
// cleared.
bool Tracing() { return g_trace_svc && g_trace_ipc; }

// The request's 64 words, with the positions the header fixes.
class Request {
public:
    // Copies the whole message at once. The reply goes to the same guest address, so parsing and
    // handlers work from this copy and not from guest memory.
    explicit Request(uint64_t address) { g_mem.Read(address, bytes_.data(), bytes_.size()); }

    uint32_t Word(uint32_t index) const { return U32(index * 4); }
    // memcpy allows any byte offset, aligned or not. There is no bounds check: callers keep offset
    // + 4 within the message.
    uint32_t U32(uint32_t offset) const {
        uint32_t value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    uint8_t Byte(uint32_t offset) const { return bytes_[offset]; }
    std::vector<uint8_t> Bytes(uint32_t begin, uint32_t end) const {
        // An inverted range is an empty payload, which is what a request without arguments comes
        // to.
        if (begin >= end) return {};
        return {bytes_.begin() + begin, bytes_.begin() + end};
    }

    uint32_t type = 0;
    uint32_t raw_start = 0; // N: the word after the last W descriptor
    uint32_t raw_end = 0;   // P: byte offset of the raw data's end, at most 256

private:
    std::array<uint8_t, kIpcMessageSize> bytes_{};
};

[[noreturn]] void PastTheEnd(const std::string& service, const char* what) {
    Fatal("IPC request to %s is malformed: its %s pass byte 256 of the message", service.c_str(), what);
}

// The address is scattered: b holds bits 0 to 31, a's bits 12 to 15 hold 32 to 35 and its bits 6
// to 11 hold 36 to 41. With a = 0x00401000 and b = 0x2000 the result is address 0x100002000, size
// 0x40.
IpcBuffer PointerDescriptor(uint32_t a, uint32_t b) {
    const uint64_t address = b | uint64_t{(a >> 12) & 0xF} << 32 | uint64_t{(a >> 6) & 0x3F} << 36;
    return {address, a >> 16};
}

// Both low halves are whole words, and c carries the upper bits: 28 to 31 and 2 to 23 for the
// address, 24 to 27 for the size. With b = 0x2000 and c = 0x10000004 the address is 0x1100002000.
IpcBuffer BufferDescriptor(uint32_t a, uint32_t b, uint32_t c) {
    const uint64_t address = b | uint64_t{(c >> 28) & 0xF} << 32 | uint64_t{(c >> 2) & 0x3FFFFF} << 36;
    return {address, a | uint64_t{(c >> 24) & 0xF} << 32};
}

// The low half of b extends the address and the high half is the size: a = 0x2000 and b =
// 0x00800001 give address 0x100002000, size 0x80.
IpcBuffer ReceiveDescriptor(uint32_t a, uint32_t b) { return {a | uint64_t{b & 0xFFFF} << 32, b >> 16}; }

// Header, special header, handles and descriptors into the context; the
// raw data's bounds into the request.
void ParseHeader(Request& request, IpcContext& context, const std::string& service) {
    const uint32_t w0 = request.Word(0);
    const uint32_t w1 = request.Word(1);
    request.type = w0 & 0xFFFF;
    uint32_t at = 2;
    // Hands out the next words and returns the index of the first. Each variable part of the
    // header is claimed here in message order, so reordering the steps below would misread all
    // that follows; a claim past word 64 is fatal.
    auto take = [&](uint32_t words, const char* what) {
        if (at + words > kWords) PastTheEnd(service, what);
        const uint32_t first = at;
        at += words;
        return first;
    };
    // The top bit of the second word announces the special header. Without it the descriptors
    // begin at word 2.
    if ((w1 & 0x80000000u) != 0) {
        const uint32_t special = request.Word(take(1, "special header words"));
        context.has_pid = (special & 1) != 0;
        if (context.has_pid) {
            const uint32_t pid = take(2, "process id words");
            context.pid = request.Word(pid) | uint64_t{request.Word(pid + 1)} << 32;
        }
        // The copy handles' count is in bits 1 to 4 of the special word, the move handles' in bits
        // 5 to 8; each handle takes one word.
        for (uint32_t i = 0, n = (special >> 1) & 0xF; i < n; ++i) {
            context.copy_handles.push_back(request.Word(take(1, "handles")));
        }
        for (uint32_t i = 0, n = (special >> 5) & 0xF; i < n; ++i) {
            context.move_handles.push_back(request.Word(take(1, "handles")));
        }
    }
    for (uint32_t i = 0, n = (w0 >> 16) & 0xF; i < n; ++i) {
        const uint32_t d = take(2, "descriptors");
        context.x.push_back(PointerDescriptor(request.Word(d), request.Word(d + 1)));
    }
    // The order matches the count fields of the first word: A in bits 20 to 23, B in 24 to 27, W
    // in 28 to 31.
    std::vector<IpcBuffer>* lists[] = {&context.a, &context.b, &context.w};
    for (uint32_t kind = 0; kind < 3; ++kind) {
        for (uint32_t i = 0, n = (w0 >> (20 + 4 * kind)) & 0xF; i < n; ++i) {
            const uint32_t d = take(3, "descriptors");
            lists[kind]->push_back(BufferDescriptor(request.Word(d), request.Word(d + 1), request.Word(d + 2)));
        }
    }
    request.raw_start = at;
    const uint32_t raw_words = w1 & 0x3FF;
    // Clamped, as the word count can reach 1023. With raw_start 2 and 10 raw words the end is byte
    // 48.
    request.raw_end = std::min<uint32_t>((at + raw_words) * 4, kIpcMessageSize);
    const uint32_t mode = (w1 >> 10) & 0xF;
    // Mode 2 means one receive descriptor and higher modes mean mode - 2, so mode 5 gives three;
    // modes 0 and 1 give none.
    const uint32_t receive_count = mode == 2 ? 1 : mode >= 3 ? mode - 2 : 0;
    // The receive list follows the raw data. It does not go through take: entries that would pass
    // word 64 are left out and the request goes on.
    for (uint32_t i = 0, d = at + raw_words; i < receive_count && d + 2 <= kWords; ++i, d += 2) {
        context.c.push_back(ReceiveDescriptor(request.Word(d), request.Word(d + 1)));
    }
}

// The failure line for a handle that is not a session, with the caller's
// frame chain.
void LogNotASession(const GuestContext* guest, uint32_t handle) {
    Log("ipc  SendSyncRequest on %s from %s", g_handles.Describe(handle).c_str(), Describe(guest->x[30]).c_str());
    // x29 points at the guest's frame record, a pair of the caller's frame pointer and the return
    // address.
    uint64_t fp = guest->x[29];
    for (int frame = 0; frame < kCallerFrames; ++frame) {
        // The frame pointer is guest data and may be anything, so the 16 bytes of the record must
        // lie in a readable region before they are read.
        const std::optional<Region> region = g_mem.Find(fp);
        if (!region || (region->permissions & kRead) == 0 || region->end() - fp < 16) return;
        uint64_t link[2];
        g_mem.Read(fp, link, sizeof link);
        Log("ipc    #%d %s", frame, Describe(link[1]).c_str());
        // Callers' frames lie at higher addresses. A link that does not rise ends the walk, which
        // also stops a chain that loops.
        if (link[0] <= fp) return;
        fp = link[0];
    }
}

const char* ControlName(uint32_t command) {
    static const char* const names[] = {"ConvertCurrentObjectToDomain", "CopyFromCurrentDomain", "CloneCurrentObject",
                                        "QueryPointerBufferSize", "CloneCurrentObjectEx"};
    return command < std::size(names) ? names[command] : "?";
}

// Answers requests aimed at the session itself, not at its service. Results go into the context,
// and SendSyncRequest writes the reply. Commands without a case are fatal.
void Control(KSession& session, IpcContext& context) {
    switch (context.command) {
    case 0:
        if (session.domain) {
            context.Push<uint32_t>(1);
        } else {
            // The session's service becomes the domain's first object, so the client can go on
            // calling it by the returned id.
            session.domain = std::make_shared<KDomain>();
            const uint32_t id = session.domain->next_id++;
            session.domain->objects[id] = session.service;
            context.Push<uint32_t>(id);
        }
        break;
    case 2:
    case 4: {
        auto clone = std::make_shared<KSession>();
        clone->service = session.service;
        // The domain is shared, not copied: object ids work through both sessions, and an object
        // closed through one is gone for the other.
        clone->domain = session.domain;
        context.out_move_handles.push_back(g_handles.Add(std::move(clone)));
        break;
    }
    case 3: context.Push<uint16_t>(kPointerBufferSize); break;
    default: Fatal("unimplemented CMIF control command %u on %s", context.command, session.service->name.c_str());
    }
    if (Tracing()) Log("ipc  %s control.%s", session.service->name.c_str(), ControlName(context.command));
}

// Domain command 2: the client drops one object.
void CloseDomainObject(uint64_t message, KSession& session, uint32_t id) {
    // The caller has already looked the id up, so the find succeeds here.
    auto& objects = session.domain->objects;
    const auto found = objects.find(id);
    // Copied because the erase may destroy the service, while the slow-close line still needs its
    // name.
    const std::string name = found->second->name;
    if (Tracing()) Log("ipc  %s (domain object %u) closed", name.c_str(), id);
    const auto start = std::chrono::steady_clock::now();
    // Dropping the last reference runs the service's destructor, so this is the step being timed.
    objects.erase(found);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > kSlowCloseMs) Log("ipc: slow close of %s: %.1f ms (t=%.1f s)", name.c_str(), ms, Uptime().second);
    IpcContext empty;
    WriteResponse(message, session, empty, true);
}

// A domain request: its header at *start names the object that handles it;
// the CMIF header follows and the input object ids follow the payload.
// False when the request closed the object (its reply is written).
bool RouteToDomainObject(const Request& request, uint64_t message, KSession& session, IpcContext& context,
                         uint32_t* start, uint32_t* end, std::shared_ptr<Service>* target) {
    const std::string& session_name = session.service->name;
    // Checked before the header is read, as the request's accessors do not check offsets.
    if (*start + 16 > kIpcMessageSize) PastTheEnd(session_name, "domain header words");
    const uint8_t domain_command = request.Byte(*start);
    const uint32_t id_count = request.Byte(*start + 1);
    // A 16-bit field at byte 2, read as a 32-bit word and masked. It counts from the end of the
    // domain header, so it includes the CMIF header: with the domain header at 16 and a payload of
    // 0x18, the payload runs from 32 to 56 and the object ids start at 56.
    const uint32_t payload_size = request.U32(*start + 2) & 0xFFFF;
    const uint32_t object_id = request.U32(*start + 4);
    const auto found = session.domain->objects.find(object_id);
    if (found == session.domain->objects.end()) {
        Fatal("domain request to unknown object %u on %s", object_id, session_name.c_str());
    }
    if (domain_command == 2) {
        CloseDomainObject(message, session, object_id);
        return false;
    }
    *target = found->second;
    *start += 16;
    *end = *start + payload_size;
    // Only the ids are checked here, since they are read at once; a payload end past the message
    // is clamped by SendSyncRequest.
    if (id_count != 0 && *end + id_count * 4 > kIpcMessageSize) PastTheEnd(session_name, "domain object ids");
    for (uint32_t i = 0; i < id_count; ++i) context.in_objects.push_back(request.U32(*end + 4 * i));
    return true;
}

} // namespace

uint32_t SendSyncRequest(GuestContext* guest, uint32_t handle) {
    // Held for the whole request: a handler that waits lets other threads
    // close the handle meanwhile.
    const auto session = std::dynamic_pointer_cast<KSession>(g_handles.Get(handle));
    // Covers a handle that finds nothing, one of another kind of object (the cast gives null) and
    // a session without a service.
    if (!session || !session->service) {
        LogNotASession(guest, handle);
        return result::kInvalidHandle;
    }
    const uint64_t message = guest->tpidrro_el0;
    const std::string& session_name = session->service->name;
    Request request(message);
    IpcContext context;
    ParseHeader(request, context, session_name);

    // A close gets no reply message, only the result code.
    if (request.type == 2 || request.type == 15) {
        if (Tracing()) Log("ipc  %s closed by client", session_name.c_str());
        return result::kSuccess;
    }
    if (request.type >= 16) {
        // The direct form: command type - 16, the whole raw data as payload.
        context.direct = true;
        context.command = request.type - 16;
        context.in = request.Bytes(request.raw_start * 4, request.raw_end);
        session->service->Handle(context);
        WriteResponse(message, *session, context, false);
        return result::kSuccess;
    }
    if (request.type < 4 || request.type > 7) {
        Fatal("unsupported IPC message type %u on %s", request.type, session_name.c_str());
    }
    // Types 5 and 7 are control requests, 4 and 6 ordinary ones.
    const bool control = request.type == 5 || request.type == 7;
    // Control requests carry no domain header even on a domain session, so they are parsed, and
    // answered, in the plain form.
    const bool domain = session->domain && !control;
    // The CMIF part starts at the next multiple of 16 bytes from the message's start: raw_start 9
    // is byte 36 and rounds up to 48, while 8 is byte 32 and stays.
    uint32_t start = (request.raw_start * 4 + 15) & ~15u;
    uint32_t end = request.raw_end;
    std::shared_ptr<Service> target = session->service;
    // For a domain request this moves start past the domain header, sets end from its payload size
    // and replaces the target. False means the object was closed and answered, so a second reply
    // must not be written.
    if (domain && !RouteToDomainObject(request, message, *session, context, &start, &end, &target)) {
        return result::kSuccess;
    }
    // Tested again after routing, as the domain header has pushed start 16 bytes further.
    if (start + 16 > kIpcMessageSize) PastTheEnd(session_name, "CMIF header words");
    const uint32_t magic = request.U32(start);
    if (magic != kCmifRequestMagic) Fatal("CMIF request to %s has magic 0x%08x", target->name.c_str(), magic);
    context.command = request.U32(start + 8);
    // The payload begins after the 16-byte CMIF header. If end falls before that point, Bytes
    // returns an empty payload.
    context.in = request.Bytes(start + 16, std::min<uint32_t>(end, kIpcMessageSize));
    if (control) {
        Control(*session, context);
    } else {
        target->Handle(context);
    }
    WriteResponse(message, *session, context, domain);
    return result::kSuccess;
}

} // namespace rt
