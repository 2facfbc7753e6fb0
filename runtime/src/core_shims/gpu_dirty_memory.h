// The record of CPU writes to memory the emulated GPU caches, kept until
// the GPU asks for it: written 64-byte lines of 2 KiB device pages, the
// page in progress in one atomic word, finished pages in a list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Core {

class GPUDirtyMemoryManager {
public:
    // Low 32 bits: the 2 KiB page (device address >> 11); high 32 bits: the
    // written 64-byte lines of that page (bit i = bytes 64 i to 64 i + 63).
    using TransformAddress = uint64_t;
    static constexpr TransformAddress kEmpty = 0xFFFFFFFFull;

    GPUDirtyMemoryManager();

    // Records the device range [address, address + size); a range that
    // leaves its 2 KiB page is recorded page by page.
    void Collect(uint64_t address, uint64_t size);
    // Reports each run of written lines as (device address, bytes), then
    // forgets them.
    void Gather(const std::function<void(uint64_t, std::size_t)>& callback);

private:
    void CollectInPage(uint32_t page, uint32_t mask);

    std::atomic<TransformAddress> current_{kEmpty};
    std::mutex collect_mutex_; // serialises the collectors; taken before guard_
    std::mutex guard_;         // over the two lists
    std::vector<TransformAddress> back_;
    std::vector<TransformAddress> front_;
};

} // namespace Core
