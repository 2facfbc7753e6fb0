// A GPU memory manager for tests: GPU ranges mapped to host runs, each run
// one contiguous allocation. A range inside one run has a direct span; a
// range over several runs (a split mapping) or over unmapped pages has
// none. Unmapped bytes read as zeros and writes to them are dropped.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/common_types.h"

namespace TextureCacheTest {

class FakeGpuMemory {
public:
    // Maps [gpu_addr, gpu_addr + size) as runs of at most piece bytes, each
    // its own allocation (piece 0: one run), filled with fill.
    void Map(u64 gpu_addr, u64 size, u64 piece = 0, u8 fill = 0) {
        const u64 step = piece == 0 ? size : piece;
        for (u64 offset = 0; offset < size; offset += step) {
            runs[gpu_addr + offset] = std::vector<u8>(static_cast<size_t>(std::min(step, size - offset)), fill);
        }
    }

    u8* GetSpan(u64 addr, size_t size) {
        ++span_requests;
        auto* run = RunAt(addr);
        if (run == nullptr || addr - run->first + size > run->second.size()) {
            return nullptr;
        }
        return run->second.data() + (addr - run->first);
    }

    void ReadBlockUnsafe(u64 addr, void* out, size_t size) const {
        ++reads;
        Copy(addr, out, size);
    }

    void Copy(u64 addr, void* out, size_t size) const {
        auto* bytes = static_cast<u8*>(out);
        Walk(addr, size, [&](u8* mapped, size_t offset, size_t count) {
            if (mapped != nullptr) {
                std::memcpy(bytes + offset, mapped, count);
            } else {
                std::memset(bytes + offset, 0, count);
            }
        });
    }

    void WriteBlockUnsafe(u64 addr, const void* in, size_t size) {
        ++writes;
        const auto* bytes = static_cast<const u8*>(in);
        Walk(addr, size, [&](u8* mapped, size_t offset, size_t count) {
            if (mapped != nullptr) {
                std::memcpy(mapped, bytes + offset, count);
            }
        });
    }

    std::optional<u64> GpuToCpuAddress(u64 addr) const {
        return RunAt(addr) != nullptr ? std::optional<u64>{addr} : std::nullopt;
    }

    // Some byte of the range is mapped.
    std::optional<u64> GpuToCpuAddress(u64 addr, size_t size) const {
        for (const auto& [start, run] : runs) {
            if (start < addr + size && addr < start + run.size()) {
                return std::max(start, addr);
            }
        }
        return std::nullopt;
    }

    // The bytes of [addr, addr + size) as read.
    std::vector<u8> Bytes(u64 addr, size_t size) const {
        std::vector<u8> bytes(size);
        Copy(addr, bytes.data(), size);
        return bytes;
    }

    mutable int reads = 0;
    int writes = 0;
    int span_requests = 0;

private:
    using Run = std::pair<const u64, std::vector<u8>>;

    Run* RunAt(u64 addr) const {
        auto it = runs.upper_bound(addr);
        if (it == runs.begin()) {
            return nullptr;
        }
        --it;
        if (addr - it->first >= it->second.size()) {
            return nullptr;
        }
        return const_cast<Run*>(&*it);
    }

    // Visits [addr, addr + size) in pieces: a mapped piece with its bytes,
    // an unmapped byte with null.
    template <typename Visit>
    void Walk(u64 addr, size_t size, Visit&& visit) const {
        size_t offset = 0;
        while (offset < size) {
            Run* run = RunAt(addr + offset);
            if (run == nullptr) {
                visit(nullptr, offset, 1);
                ++offset;
                continue;
            }
            const u64 in_run = addr + offset - run->first;
            const size_t count = static_cast<size_t>(std::min<u64>(size - offset, run->second.size() - in_run));
            visit(run->second.data() + in_run, offset, count);
            offset += count;
        }
    }

    mutable std::map<u64, std::vector<u8>> runs;
};

} // namespace TextureCacheTest
