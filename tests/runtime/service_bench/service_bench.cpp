/*
 * Encodes IPC requests into fixed-size messages, sends them through guest memory and decodes the
 * replies. A Request gathers its parts through chained calls and Build lays them out; Bench::Send
 * puts the message where the kernel call looks for it and reads the answer from the same place,
 * and Reply::Parse takes that apart. Buffer contents go into the arena before the request is
 * built, because the request carries their addresses. The handle table and guest memory are
 * globals that each Bench resets, so two must not be alive together.
 */
#include "service_bench.h"

#include <algorithm>

#include "kernel/kernel.h"
#include "memory/memory.h"

namespace rt::bench {
namespace {

void PutWord(Message& message, uint32_t index, uint32_t value) {
    std::memcpy(message.data() + index * 4, &value, sizeof value);
}

// Packs the size into bits 16 to 31, address bits 32 to 35 into bits 12 to 15 and the address bits
// from 36 up into bits 6 to 11. Address 0x1234567890 with size 0x20 gives 0x202040. The size must
// stay below 0x10000, as higher bits are cut off.
uint32_t PointerWordA(const IpcBuffer& buffer) {
    return static_cast<uint32_t>(buffer.size << 16 | ((buffer.address >> 32) & 0xF) << 12 |
                                 ((buffer.address >> 36) & 0x3F) << 6);
}

// Holds the upper bits that the two 32-bit words before it cannot: address bits 32 to 35 at the
// top, then size bits 32 to 35, then the address from bit 36 up. Address 0x1234567890 with size
// 0x20 gives 0x20000004. The lowest two bits stay zero.
uint32_t BufferWordC(const IpcBuffer& buffer) {
    return static_cast<uint32_t>(((buffer.address >> 32) & 0xF) << 28 | ((buffer.size >> 32) & 0xF) << 24 |
                                 ((buffer.address >> 36) & 0x3FFFFF) << 2);
}

} // namespace

Request& Request::Payload(std::vector<uint8_t> bytes) {
    payload_ = std::move(bytes);
    return *this;
}
Request& Request::Pid(uint64_t pid) {
    has_pid_ = true;
    pid_ = pid;
    return *this;
}
Request& Request::CopyHandle(uint32_t handle) {
    copies_.push_back(handle);
    return *this;
}
Request& Request::MoveHandle(uint32_t handle) {
    moves_.push_back(handle);
    return *this;
}
Request& Request::X(uint64_t address, uint64_t size) {
    x_.push_back({address, size});
    return *this;
}
Request& Request::A(uint64_t address, uint64_t size) {
    a_.push_back({address, size});
    return *this;
}
Request& Request::B(uint64_t address, uint64_t size) {
    b_.push_back({address, size});
    return *this;
}
Request& Request::W(uint64_t address, uint64_t size) {
    w_.push_back({address, size});
    return *this;
}
Request& Request::C(uint64_t address, uint64_t size) {
    c_.push_back({address, size});
    return *this;
}
Request& Request::Domain(uint32_t object_id, uint8_t domain_command, std::vector<uint32_t> in_objects) {
    domain_ = true;
    object_id_ = object_id;
    domain_command_ = domain_command;
    in_objects_ = std::move(in_objects);
    return *this;
}
Request& Request::Magic(uint32_t magic) {
    magic_ = magic;
    return *this;
}

// The parts go out in a fixed order: two header words, the special words, the X, A, B and W
// descriptors, the raw data and last the C descriptors. The header is written late because it
// needs the raw size.
Message Request::Build() const {
    Message message{};
    std::vector<uint32_t> words;
    const bool special = has_pid_ || !copies_.empty() || !moves_.empty();
    if (special) {
        // Bit 0 tells of a pid, bits 1 to 4 count the copied handles and the bits from 5 up the
        // moved ones. A pid, one copy and two moves give 0x43.
        words.push_back((has_pid_ ? 1u : 0u) | static_cast<uint32_t>(copies_.size()) << 1 |
                        static_cast<uint32_t>(moves_.size()) << 5);
        if (has_pid_) {
            words.push_back(static_cast<uint32_t>(pid_));
            words.push_back(static_cast<uint32_t>(pid_ >> 32));
        }
        words.insert(words.end(), copies_.begin(), copies_.end());
        words.insert(words.end(), moves_.begin(), moves_.end());
    }
    for (const IpcBuffer& x : x_) {
        words.push_back(PointerWordA(x));
        words.push_back(static_cast<uint32_t>(x.address));
    }
    for (const auto* list : {&a_, &b_, &w_}) {
        for (const IpcBuffer& buffer : *list) {
            words.push_back(static_cast<uint32_t>(buffer.size));
            words.push_back(static_cast<uint32_t>(buffer.address));
            words.push_back(BufferWordC(buffer));
        }
    }
    // Counted in words from the start of the message, so it includes the two header words.
    const auto raw_start = static_cast<uint32_t>(2 + words.size());
    std::vector<uint8_t> raw;
    if (type_ >= 16) {
        raw = payload_;
    } else {
        // Pads so that the next header starts on a 16-byte boundary of the message: with no
        // descriptors the raw data starts at byte 8 and gets 8 bytes of padding.
        raw.resize(((raw_start * 4 + 15) & ~15u) - raw_start * 4, 0);
        auto append32 = [&raw](uint32_t value) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
            raw.insert(raw.end(), bytes, bytes + 4);
        };
        if (domain_) {
            // The command is in the low byte, the object count in the next and the size of the
            // 16-byte header plus payload in the upper half. Command 1 with two objects and 4
            // payload bytes gives 0x00140201.
            append32(domain_command_ | static_cast<uint32_t>(in_objects_.size()) << 8 |
                     static_cast<uint32_t>(16 + payload_.size()) << 16);
            append32(object_id_);
            append32(0);
            append32(0);
        }
        append32(magic_);
        append32(0);
        append32(command_);
        append32(0);
        raw.insert(raw.end(), payload_.begin(), payload_.end());
        for (const uint32_t id : in_objects_) append32(id);
    }
    const auto raw_words = static_cast<uint32_t>((raw.size() + 3) / 4);
    // 0 means no C descriptor and 2 exactly one; larger counts are stored plus 2, so three become
    // 5.
    const uint32_t mode = c_.empty() ? 0 : c_.size() == 1 ? 2 : static_cast<uint32_t>(c_.size()) + 2;
    PutWord(message, 0,
            type_ | static_cast<uint32_t>(x_.size()) << 16 | static_cast<uint32_t>(a_.size()) << 20 |
                static_cast<uint32_t>(b_.size()) << 24 | static_cast<uint32_t>(w_.size()) << 28);
    PutWord(message, 1, raw_words | mode << 10 | (special ? 1u << 31 : 0));
    for (size_t i = 0; i < words.size(); ++i) PutWord(message, static_cast<uint32_t>(2 + i), words[i]);
    std::memcpy(message.data() + raw_start * 4, raw.data(), std::min<size_t>(raw.size(), 256 - raw_start * 4));
    uint32_t at = raw_start + raw_words;
    for (const IpcBuffer& c : c_) {
        PutWord(message, at++, static_cast<uint32_t>(c.address));
        PutWord(message, at++, static_cast<uint32_t>(((c.address >> 32) & 0xFFFF) | c.size << 16));
    }
    return message;
}

Reply Reply::Parse(const Message& bytes, bool domain, bool direct) {
    Reply reply;
    reply.bytes = bytes;
    const uint32_t w1 = reply.Word(1);
    reply.raw_words = w1 & 0x3FF;
    size_t at = 2;
    if ((w1 & 0x80000000u) != 0) {
        const uint32_t special = reply.Word(at++);
        for (uint32_t i = 0; i < ((special >> 1) & 0xF); ++i) reply.copy_handles.push_back(reply.Word(at++));
        for (uint32_t i = 0; i < ((special >> 5) & 0xF); ++i) reply.move_handles.push_back(reply.Word(at++));
    }
    const size_t raw_start = at * 4;
    // The length comes from the reply itself, so it is clamped to the end of the message.
    const size_t raw_end = std::min<size_t>(raw_start + reply.raw_words * 4, kIpcMessageSize);
    size_t header = raw_start;
    uint32_t object_count = 0;
    if (direct) {
        reply.result = reply.Word(raw_start / 4);
        header += 4;
    } else {
        header = (raw_start + 15) & ~size_t{15};
        if (domain) {
            object_count = reply.Word(header / 4);
            header += 16;
        }
        reply.magic = reply.Word(header / 4);
        reply.result = reply.Word(header / 4 + 2);
        header += 16;
    }
    // Object ids fill the end of the raw data, and the payload is what lies between the header and
    // them. With raw data from byte 8 to 64, a domain header and two ids, the payload is bytes 48
    // to 55. If the ids do not fit, the payload stays empty.
    const size_t ids_start = raw_end >= header + object_count * 4 ? raw_end - object_count * 4 : header;
    if (header < ids_start) reply.payload.assign(bytes.begin() + header, bytes.begin() + ids_start);
    for (size_t i = 0; i < object_count && reply.result == 0; ++i) reply.object_ids.push_back(reply.Word(ids_start / 4 + i));
    return reply;
}

IpcContext MakeContext(uint32_t command, std::vector<uint8_t> payload) {
    IpcContext context;
    context.command = command;
    context.in = std::move(payload);
    return context;
}

Bench::Bench() {
    // The static makes the memory set-up run once per process, however many benches are made.
    static const bool reserved = (g_mem.Init(), true);
    (void)reserved;
    g_handles = HandleTable{};
    // Clears whatever is still mapped at these addresses, so that each bench starts on fresh
    // mappings.
    g_mem.UnmapRange(kMessageAddress, kPageSize);
    g_mem.UnmapRange(kArenaAddress, kArenaSize);
    g_mem.Map(kMessageAddress, kPageSize, kRead | kWrite, kind::kThreadLocal, "bench message");
    g_mem.Map(kArenaAddress, kArenaSize, kRead | kWrite, kind::kNormal, "bench arena");
    // The kernel call is given only this context and a handle, so this register is how it finds
    // the message.
    guest_.tpidrro_el0 = kMessageAddress;
}

Bench::~Bench() {
    g_handles = HandleTable{};
    g_mem.UnmapRange(kMessageAddress, kPageSize);
    g_mem.UnmapRange(kArenaAddress, kArenaSize);
}

// Hands out addresses in order, rounded up to 16 bytes: a size of 20 uses 32. Nothing is given
// back before the bench ends, and a size of 0 does not advance the address.
uint64_t Bench::Reserve(uint64_t size) {
    const uint64_t address = kArenaAddress + arena_used_;
    arena_used_ += (size + 15) & ~uint64_t{15};
    if (arena_used_ > kArenaSize) throw std::length_error("service bench arena is full");
    return address;
}

uint64_t Bench::Put(std::span<const uint8_t> bytes) {
    const uint64_t address = Reserve(bytes.size());
    if (!bytes.empty()) g_mem.Write(address, bytes.data(), bytes.size());
    return address;
}

std::vector<uint8_t> Bench::Read(uint64_t address, uint64_t size) const {
    std::vector<uint8_t> bytes(size);
    if (size != 0) g_mem.Read(address, bytes.data(), size);
    return bytes;
}

uint32_t Bench::Connect(std::shared_ptr<Service> service) { return OpenSession(std::move(service)); }

// The reply overwrites the request in place. The status is the kernel call's own result, apart
// from the service's result inside the reply.
Message Bench::Send(uint32_t handle, const Message& message, uint32_t* status) {
    g_mem.Write(kMessageAddress, message.data(), message.size());
    const uint32_t result = SendSyncRequest(&guest_, handle);
    if (status != nullptr) *status = result;
    Message reply{};
    g_mem.Read(kMessageAddress, reply.data(), reply.size());
    return reply;
}

} // namespace rt::bench
