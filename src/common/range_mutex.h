// Locks on address ranges: a ScopedRangeLock waits while any held lock
// overlaps its range, so work on disjoint ranges proceeds in parallel.
#pragma once

#include <condition_variable>
#include <mutex>

#include "common/common_types.h"
#include "common/intrusive_list.h"

namespace Common {

class ScopedRangeLock;

// Keeps a list of the range locks now held. m_mutex guards that list only and is not kept while a
// holder works in its range. It must outlive its locks, which refer back to it.
class RangeMutex {
public:
    explicit RangeMutex() = default;
    ~RangeMutex() = default;
    RangeMutex(const RangeMutex&) = delete;
    RangeMutex& operator=(const RangeMutex&) = delete;

private:
    friend class ScopedRangeLock;

    void Lock(ScopedRangeLock& l);
    void Unlock(ScopedRangeLock& l);
    bool HasIntersectionLocked(u64 base, u64 size);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    IntrusiveList<ScopedRangeLock> m_list;
};

class ScopedRangeLock : public IntrusiveListNode {
public:
    explicit ScopedRangeLock(RangeMutex& mutex, u64 address, u64 size)
        : m_mutex(mutex), m_address(address), m_size(size) {
        // An empty range neither waits nor enters the list, and the destructor repeats the test so
        // that it erases only what was added. A size of 0 would also wrap the inclusive end
        // computed for the overlap check.
        if (m_size > 0) {
            m_mutex.Lock(*this);
        }
    }
    ~ScopedRangeLock() {
        if (m_size > 0) {
            m_mutex.Unlock(*this);
        }
    }
    ScopedRangeLock(const ScopedRangeLock&) = delete;
    ScopedRangeLock& operator=(const ScopedRangeLock&) = delete;

    [[nodiscard]] u64 GetSize() const {
        return m_size;
    }
    [[nodiscard]] u64 GetAddress() const {
        return m_address;
    }

private:
    RangeMutex& m_mutex;
    const u64 m_address;
    const u64 m_size;
};

inline void RangeMutex::Lock(ScopedRangeLock& l) {
    std::unique_lock lock{m_mutex};
    // The overlap check and the insertion happen under one hold of m_mutex, so two overlapping
    // ranges cannot both get through. A thread must not ask for a range that overlaps one it
    // already holds, as it would wait for itself.
    m_cv.wait(lock, [&] { return !HasIntersectionLocked(l.GetAddress(), l.GetSize()); });
    m_list.push_back(l);
}

inline void RangeMutex::Unlock(ScopedRangeLock& l) {
    {
        std::scoped_lock lock{m_mutex};
        m_list.erase(l);
    }
    // Waiters want different ranges, so waking just one could pick a thread that is still blocked
    // and leave a runnable one asleep.
    m_cv.notify_all();
}

// Inclusive bounds, so a range reaching the top of the space does not wrap.
inline bool RangeMutex::HasIntersectionLocked(u64 base, u64 size) {
    const u64 cur_begin = base;
    // Base 0x1000 with size 0x1000 ends at 0x1FFF, so a lock starting at 0x2000 does not conflict.
    const u64 cur_last = base + size - 1;
    for (const ScopedRangeLock& other : m_list) {
        const u64 other_begin = other.GetAddress();
        const u64 other_last = other_begin + other.GetSize() - 1;
        if (cur_begin <= other_last && other_begin <= cur_last) {
            return true;
        }
    }
    return false;
}

} // namespace Common
