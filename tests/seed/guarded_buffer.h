// Buffers that end exactly at an inaccessible page (and start after one),
// so that any read or write past the allowed bytes faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace oodle_test {

class GuardedBuffer {
public:
    // size usable bytes, zero-filled, followed by a PROT_NONE page.
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page - 1) / page * page;
        total_ = body + 2 * page;
        void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(p);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + page + body, page, PROT_NONE);
        data_ = base_ + page + body - size;
    }
    ~GuardedBuffer() {
        munmap(base_, total_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() {
        return data_;
    }
    size_t size() const {
        return size_;
    }

private:
    size_t size_;
    size_t total_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// The callers' contract: the input followed by exactly 64 zero bytes, the
// output by exactly 64 writable bytes, each against an inaccessible page.
template <typename Decode>
bool DecodeGuarded(const std::vector<uint8_t>& stream, size_t out_size, std::vector<uint8_t>* out, Decode decode) {
    GuardedBuffer in(stream.size() + 64);
    if (!stream.empty()) std::memcpy(in.data(), stream.data(), stream.size());
    GuardedBuffer dst(out_size + 64);
    const bool ok = decode(in.data(), stream.size(), dst.data(), out_size);
    if (out) out->assign(dst.data(), dst.data() + out_size);
    return ok;
}

} // namespace oodle_test
