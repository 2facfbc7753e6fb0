// WaitSynchronization and CancelSynchronization: the wait for any of up to
// 64 events or threads, and the cancellation of a thread's wait.
#include <memory>
#include <string>
#include <vector>

#include "kernel/arbiter.h"
#include "memory/memory.h"
#include "rt.h"
#include "kernel/svc.h"
#include "diag/wait_trace.h"

namespace rt {
namespace {

using ull = unsigned long long;

// The console's bound on the handles of one wait.
constexpr uint64_t kMaxWaitHandles = 64;

// The longest sleep between two looks at the objects: a safety net only,
// since every signal notifies the kernel condition.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// One object of the wait: an event or a thread; other kinds never signal.
struct WaitObject {
    std::shared_ptr<KObject> object;
    KEvent* event = nullptr;
    KThread* thread = nullptr;

    bool Signalled() const {
        return (event != nullptr && event->signalled.load()) || (thread != nullptr && thread->state == 2);
    }
};

// The index of the first signalled object, or -1.
int64_t FirstSignalled(const std::vector<WaitObject>& objects) {
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].Signalled()) return static_cast<int64_t>(i);
    }
    return -1;
}

// Events are the flags host threads set without the global lock.
bool AnyEventSignalled(const std::vector<WaitObject>& objects) {
    for (const WaitObject& object : objects) {
        if (object.event != nullptr && object.event->signalled.load()) return true;
    }
    return false;
}

// The handles' text for a trace line, joined by ", ": built only when the
// line is logged.
std::string HandleList(const std::vector<uint32_t>& handles, size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) list += ", ";
        list += g_handles.Describe(handles[i]);
    }
    return list;
}

void Finish(GuestContext* c, const std::vector<uint32_t>& handles, int64_t index) {
    SVC_TRACE("svc WaitSynchronization([%s]) -> index %lld", HandleList(handles, handles.size()).c_str(),
              static_cast<long long>(index));
    c->x[0] = result::kSuccess;
    c->x[1] = static_cast<uint64_t>(index);
}

void Cancelled(GuestContext* c, const std::vector<uint32_t>& handles) {
    SVC_TRACE("svc WaitSynchronization([%s]) -> cancelled", HandleList(handles, handles.size()).c_str());
    c->x[0] = result::kCancelled;
}

// Reads and resolves the guest's handle array; false (with the result set)
// when one of them designates nothing.
bool ResolveHandles(GuestContext* c, std::vector<uint32_t>* handles, std::vector<WaitObject>* objects) {
    handles->resize(c->x[2]);
    if (!handles->empty()) g_mem.Read(c->x[1], handles->data(), handles->size() * sizeof(uint32_t));
    for (size_t i = 0; i < handles->size(); ++i) {
        const uint32_t handle = (*handles)[i];
        WaitObject entry;
        entry.object = handle == kCurrentThreadHandle ? ThreadFor(handle) : g_handles.Get(handle);
        if (!entry.object) {
            SVC_TRACE("svc WaitSynchronization([%s]) -> invalid handle", HandleList(*handles, i + 1).c_str());
            c->x[0] = result::kInvalidHandle;
            return false;
        }
        entry.event = dynamic_cast<KEvent*>(entry.object.get());
        entry.thread = dynamic_cast<KThread*>(entry.object.get());
        objects->push_back(std::move(entry));
    }
    return true;
}

} // namespace

void WaitSynchronization(GuestContext* c) {
    KThread* self = CurrentThread();
    if (self == nullptr) Fatal("svc WaitSynchronization called outside a guest thread");
    if (c->x[2] > kMaxWaitHandles) {
        SVC_TRACE("svc WaitSynchronization(%llu handles) -> out of range", static_cast<ull>(c->x[2]));
        c->x[0] = result::kOutOfRange;
        return;
    }
    std::vector<uint32_t> handles;
    std::vector<WaitObject> objects;
    if (!ResolveHandles(c, &handles, &objects)) return;
    if (self->cancel.exchange(0) != 0) return Cancelled(c, handles);
    if (const int64_t index = FirstSignalled(objects); index >= 0) return Finish(c, handles, index);
    const int64_t timeout = static_cast<int64_t>(c->x[3]);
    if (timeout != 0) {
        SVC_TRACE("svc WaitSynchronization([%s], %lld ns) waits", HandleList(handles, handles.size()).c_str(),
                  static_cast<long long>(timeout));
        self->waiting = 1;
        const auto start = std::chrono::steady_clock::now();
        // Counted in the wait statistics however the wait ends.
        const auto note = [&] {
            if (timeout > 0) NoteTimedWait(static_cast<uint64_t>(timeout), ElapsedNs(start));
        };
        const auto deadline = timeout < 0 ? std::chrono::steady_clock::time_point::max() : DeadlineAfter(timeout);
        while (self->cancel.load() == 0) {
            if (const int64_t index = FirstSignalled(objects); index >= 0) {
                self->waiting = 0;
                note();
                return Finish(c, handles, index);
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            const auto until = deadline - now < kPollInterval ? deadline : now + kPollInterval;
            WaitForKernelNotice(until, [&] { return self->cancel.load() != 0 || AnyEventSignalled(objects); });
        }
        note();
    }
    self->waiting = 0;
    if (self->cancel.exchange(0) != 0) return Cancelled(c, handles);
    SVC_TRACE("svc WaitSynchronization([%s]) -> timed out", HandleList(handles, handles.size()).c_str());
    c->x[0] = result::kTimedOut;
}

void CancelSynchronization(GuestContext* c) {
    SVC_TRACE("svc CancelSynchronization(%s)", g_handles.Describe(c->x[0]).c_str());
    const std::shared_ptr<KThread> thread = ThreadFor(static_cast<uint32_t>(c->x[0]));
    if (!thread) {
        c->x[0] = result::kInvalidHandle;
        return;
    }
    thread->cancel.exchange(1);
    { std::lock_guard handshake(thread->wait_mutex); }
    thread->wait_condition.notify_one();
    WakeWaiters();
    c->x[0] = result::kSuccess;
}

} // namespace rt
