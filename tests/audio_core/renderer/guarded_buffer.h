// A buffer whose last byte sits right before an inaccessible page, so any
// read or write past its end faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <vector>

#include "common/common_types.h"

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size_) : size(size_) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_size = (size + page - 1) / page * page + page;
        base = static_cast<u8*>(mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + mapped_size - page, page, PROT_NONE);
        data = base + mapped_size - page - size;
    }
    explicit GuardedBuffer(const std::vector<u8>& bytes) : GuardedBuffer(bytes.size()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { munmap(base, mapped_size); }

    std::span<u8> Span() { return {data, size}; }
    std::vector<u8> Bytes() const { return {data, data + size}; }

private:
    size_t size;
    size_t mapped_size{};
    u8* base{};
    u8* data{};
};
