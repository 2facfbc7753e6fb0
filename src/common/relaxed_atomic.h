// A value shared between threads without a lock, where each access on its
// own must be whole but no order between accesses is needed (a flag or a
// snapshot that readers may see a little late). Reads and writes look like
// those of a plain member.
#pragma once

#include <atomic>

namespace Common {

template <typename T>
class RelaxedAtomic {
public:
    constexpr RelaxedAtomic() = default;
    constexpr RelaxedAtomic(T initial) : value{initial} {}
    RelaxedAtomic(const RelaxedAtomic& other) : value{other.load()} {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T new_value) {
        store(new_value);
        return *this;
    }

    [[nodiscard]] T load() const {
        return value.load(std::memory_order_relaxed);
    }
    void store(T new_value) {
        value.store(new_value, std::memory_order_relaxed);
    }
    operator T() const {
        return load();
    }

private:
    std::atomic<T> value{};
};

} // namespace Common
