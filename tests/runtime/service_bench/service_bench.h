// The service bench: runs services in-process, the way a guest reaches
// them, for unit tests. Requests are either an IpcContext built from a raw
// payload and handed to Service::Handle, or 256-byte messages built with
// Request and sent through rt::SendSyncRequest from a bench thread context
// whose local region is mapped guest memory; replies are read back with
// Reply. Guest buffers live in a bench region of rt::g_mem.
//
// Link rt_service_bench alone (it brings all of ovit_core, so the
// factories of every service are registered).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "guest_abi.h"
#include "ipc/ipc.h"
#include "ipc/service.h"

namespace rt::bench {

using Message = std::array<uint8_t, kIpcMessageSize>;

// Builds a request message: header, special header, descriptors, the raw
// data with its CMIF (and domain) header and payload, the receive list.
class Request {
public:
    // Type 4 is a CMIF request, 5 a control request, 16 + n a direct one.
    explicit Request(uint32_t type = 4, uint32_t command = 0) : type_(type), command_(command) {}

    // Appends a value to the payload at its alignment.
    template <typename T>
    Request& Arg(const T& value) {
        payload_.resize((payload_.size() + alignof(T) - 1) / alignof(T) * alignof(T), 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        payload_.insert(payload_.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    Request& Payload(std::vector<uint8_t> bytes);
    Request& Pid(uint64_t pid);
    Request& CopyHandle(uint32_t handle);
    Request& MoveHandle(uint32_t handle);
    Request& X(uint64_t address, uint64_t size);
    Request& A(uint64_t address, uint64_t size);
    Request& B(uint64_t address, uint64_t size);
    Request& W(uint64_t address, uint64_t size);
    // A receive-list entry (C descriptor); the mode follows the count.
    Request& C(uint64_t address, uint64_t size);
    // Sends the request to a domain object (domain command 1, or 2 to close).
    Request& Domain(uint32_t object_id, uint8_t domain_command = 1, std::vector<uint32_t> in_objects = {});
    // Replaces the CMIF magic (to build malformed requests).
    Request& Magic(uint32_t magic);

    Message Build() const;

private:
    uint32_t type_;
    uint32_t command_;
    uint32_t magic_ = kCmifRequestMagic;
    std::vector<uint8_t> payload_;
    bool has_pid_ = false;
    uint64_t pid_ = 0;
    std::vector<uint32_t> copies_, moves_;
    std::vector<IpcBuffer> x_, a_, b_, w_, c_;
    bool domain_ = false;
    uint8_t domain_command_ = 1;
    uint32_t object_id_ = 0;
    std::vector<uint32_t> in_objects_;
};

// A reply message read back: handles, the result and payload, and for a
// domain reply the new object ids.
struct Reply {
    // domain: the reply carries a domain header; direct: the direct form.
    static Reply Parse(const Message& bytes, bool domain = false, bool direct = false);

    uint32_t Word(size_t index) const {
        uint32_t value;
        std::memcpy(&value, bytes.data() + index * 4, sizeof value);
        return value;
    }
    template <typename T>
    T At(size_t offset) const {
        T value{};
        if (offset + sizeof(T) <= payload.size()) std::memcpy(&value, payload.data() + offset, sizeof(T));
        return value;
    }

    Message bytes{};
    uint32_t raw_words = 0;
    std::vector<uint32_t> copy_handles, move_handles;
    uint32_t magic = 0; // 0 for a direct reply
    uint32_t result = 0;
    std::vector<uint8_t> payload;
    std::vector<uint32_t> object_ids;
};

// An IpcContext with a command and a raw input payload, for Service::Handle.
IpcContext MakeContext(uint32_t command, std::vector<uint8_t> payload = {});

// Guest memory for requests: the message page and a buffer arena. One per
// test; the guest window is reserved once per process.
class Bench {
public:
    static constexpr uint64_t kMessageAddress = 0xa0000000;
    static constexpr uint64_t kArenaAddress = 0x30000000;
    static constexpr uint64_t kArenaSize = 0x100000;

    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Copies bytes into the arena; returns their guest address.
    uint64_t Put(std::span<const uint8_t> bytes);
    uint64_t Put(const std::string& text) {
        return Put(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Zeroed arena space.
    uint64_t Reserve(uint64_t size);
    std::vector<uint8_t> Read(uint64_t address, uint64_t size) const;

    // A new session on the service (its handle).
    uint32_t Connect(std::shared_ptr<Service> service);
    // Writes the message, runs SendSyncRequest on the handle and reads the
    // 256 bytes back; the supervisor-call result goes to *status.
    Message Send(uint32_t handle, const Message& message, uint32_t* status = nullptr);

    GuestContext& Guest() { return guest_; }

private:
    GuestContext guest_{};
    uint64_t arena_used_ = 0;
};

} // namespace rt::bench
