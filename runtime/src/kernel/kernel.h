// Kernel objects the guest reaches through 32-bit handles, and the one
// handle table of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rt {

class KObject {
public:
    explicit KObject(std::string name = {}) : name(std::move(name)) {}
    virtual ~KObject() = default;
    KObject(const KObject&) = delete;
    KObject& operator=(const KObject&) = delete;
    // Short text naming the kind ("thread", "event", ...).
    virtual const char* Kind() const = 0;

    std::string name;
};

class KEvent : public KObject {
public:
    using KObject::KObject;
    const char* Kind() const override { return "event"; }

    std::atomic<bool> signalled{false};
};

// Memory the guest lent to a service: where and how much.
class KTransferMemory : public KObject {
public:
    using KObject::KObject;
    const char* Kind() const override { return "tmem"; }

    uint64_t address = 0;
    uint64_t size = 0;
};

// Memory a service shares with the guest: the host copy of its contents
// and the guest addresses where the guest mapped it.
class KSharedMemory : public KObject {
public:
    using KObject::KObject;
    const char* Kind() const override { return "shmem"; }

    // Copies bytes into the backing at the offset and into every mapping.
    // Safe against a concurrent Map or Unmap from a guest thread.
    void Write(uint64_t offset, const void* data, uint64_t length);

    std::vector<uint8_t> backing;
    std::vector<uint64_t> mappings;
    // Held by Write and by the map and unmap calls: a host thread writes
    // every frame while a guest thread may map or unmap, and no write may
    // land in a range that is being unmapped or miss one being mapped.
    std::mutex mapping_lock;
};

class Service;

// The objects of an IPC domain: several service objects reached through one
// session by their object ids. Shared by a session and its clones.
struct KDomain {
    std::map<uint32_t, std::shared_ptr<Service>> objects;
    uint32_t next_id = 1;
};

// One IPC session: the service object it talks to and, once the client has
// made it a domain, that domain.
class KSession : public KObject {
public:
    using KObject::KObject;
    const char* Kind() const override { return "session"; }

    std::shared_ptr<Service> service;
    std::shared_ptr<KDomain> domain;
};

inline constexpr uint32_t kMainThreadHandle = 0x20001;
inline constexpr uint32_t kCurrentThreadHandle = 0xFFFF8000;
inline constexpr uint32_t kCurrentProcessHandle = 0xFFFF8001;

// Handles 0x30001, 0x40001, ... up to 0x3FFF0001, then wrapping to 0x30001
// and skipping values still open. Guarded by the global lock.
class HandleTable {
public:
    static constexpr uint32_t kFirst = 0x30001;
    static constexpr uint32_t kStep = 0x10000;
    static constexpr uint32_t kLimit = 0x40000000;
    static constexpr uint32_t kCapacity = 16382; // failed tries in a row that mean "full"

    uint32_t Add(std::shared_ptr<KObject> object);
    // Stores under a fixed value (the main thread), replacing what was there.
    void Put(uint32_t handle, std::shared_ptr<KObject> object);
    std::shared_ptr<KObject> Get(uint32_t handle) const;
    bool Close(uint32_t handle);
    // "thread:main", "event:user", "CurrentThread", "0x5(invalid)", ...
    std::string Describe(uint64_t handle) const;
    size_t Size() const { return handles_.size(); }

private:
    std::map<uint32_t, std::shared_ptr<KObject>> handles_;
    uint32_t next_ = kFirst;
};

extern HandleTable g_handles;

// A new session on the service, stored in g_handles; returns its handle.
uint32_t OpenSession(std::shared_ptr<Service> service);

} // namespace rt
