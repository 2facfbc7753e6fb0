/*
 * Gives out the 32-bit handle values through which the guest reaches kernel objects, and finds the
 * objects again. The table holds a shared reference for each open handle, so closing one drops
 * that reference and the object lives on while other code still holds it. OpenSession wraps a
 * service in a fresh session and passes it to Add.
 */
#include "kernel/kernel.h"

#include <cstdio>

#include "rt.h"
#include "ipc/service.h"

namespace rt {

HandleTable g_handles;

uint32_t HandleTable::Add(std::shared_ptr<KObject> object) {
    for (uint32_t failed = 0;; ++failed) {
        const uint32_t candidate = next_;
        // The cursor moves on even when earlier values have been closed, so a closed value is not
        // handed out again until the cycle comes round to it.
        next_ = candidate + kStep >= kLimit ? kFirst : candidate + kStep;
        if (!handles_.contains(candidate)) {
            handles_[candidate] = std::move(object);
            return candidate;
        }
        // The cycle has 16381 values (upper half 0x3 to 0x3FFF), so this many failures in a row
        // prove that each of them is open.
        if (failed + 1 >= kCapacity) {
            Fatal("handle table full (%u handles open)", static_cast<unsigned>(handles_.size()));
        }
    }
}

void HandleTable::Put(uint32_t handle, std::shared_ptr<KObject> object) { handles_[handle] = std::move(object); }

std::shared_ptr<KObject> HandleTable::Get(uint32_t handle) const {
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : found->second;
}

bool HandleTable::Close(uint32_t handle) { return handles_.erase(handle) != 0; }

std::string HandleTable::Describe(uint64_t handle) const {
    if (handle == kCurrentThreadHandle) return "CurrentThread";
    if (handle == kCurrentProcessHandle) return "CurrentProcess";
    if (handle == kMainThreadHandle) return "thread:main";
    // The register is looked up at its full width: 0x100030001 is shown as invalid instead of
    // being cut down to the handle 0x30001.
    const auto found = handle > 0xffffffffu ? handles_.end() : handles_.find(static_cast<uint32_t>(handle));
    if (found == handles_.end()) {
        char text[40];
        std::snprintf(text, sizeof text, "0x%llx(invalid)", static_cast<unsigned long long>(handle));
        return text;
    }
    if (const auto* session = dynamic_cast<const KSession*>(found->second.get()); session && session->service) {
        return "session:" + session->service->name + (session->domain ? "(domain)" : "");
    }
    return std::string(found->second->Kind()) + ":" + found->second->name;
}

uint32_t OpenSession(std::shared_ptr<Service> service) {
    auto session = std::make_shared<KSession>();
    session->service = std::move(service);
    return g_handles.Add(std::move(session));
}

} // namespace rt
