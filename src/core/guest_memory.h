// Views of a range of GPU-visible memory as one contiguous span of T. A
// contiguous range is seen in place; a scattered one through a copy in the
// caller's scratch buffer, which a scoped writable view puts back on
// destruction while keeping the GPU caches coherent. Every choice between
// the flag variants is made at compile time.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <vector>

#include "common/assert.h"
#include "common/common_types.h"

namespace VideoCommon {
// Which caches a flush or invalidation reaches; defined by the GPU caches.
enum class CacheType : u32;
} // namespace VideoCommon

namespace Core::Memory {

enum class GuestMemoryFlags : u32 {
    Read = 1 << 0,
    Write = 1 << 1,
    Safe = 1 << 2,
    Cached = 1 << 3,

    SafeRead = Read | Safe,
    SafeWrite = Write | Safe,
    SafeReadWrite = SafeRead | SafeWrite,
    SafeReadCachedWrite = SafeReadWrite | Cached,

    UnsafeRead = Read,
    UnsafeReadWrite = Read | Write,
    UnsafeReadCachedWrite = UnsafeReadWrite | Cached,
};

constexpr bool HasFlag(GuestMemoryFlags flags, GuestMemoryFlags flag) {
    return (static_cast<u32>(flags) & static_cast<u32>(flag)) != 0;
}

// Every flush, cache-aware copy and invalidation of a view reaches all caches.
inline constexpr auto AllCaches = static_cast<VideoCommon::CacheType>(15);

// What a view needs of any memory object: a direct span when the range is
// contiguous in host memory (else null), and copies that bypass the caches.
template <typename M>
concept GuestMemoryBackend = requires(M& m, u64 address, void* out, const void* in,
                                      std::size_t size) {
    { m.GetSpan(address, size) } -> std::convertible_to<u8*>;
    m.ReadBlockUnsafe(address, out, size);
    m.WriteBlockUnsafe(address, in, size);
};

// What the Safe and Cached views also need: flushes, invalidations and
// cache-aware copies, and the deferred write that invalidates later.
template <typename M>
concept CacheAwareGuestMemoryBackend =
    GuestMemoryBackend<M> && requires(M& m, u64 address, void* out, const void* in,
                                      std::size_t size, VideoCommon::CacheType which) {
        m.FlushRegion(address, size, which);
        m.InvalidateRegion(address, size, which);
        m.ReadBlock(address, out, size, which);
        m.WriteBlock(address, in, size, which);
        m.WriteBlockCached(address, in, size);
    };

template <typename M, typename T, GuestMemoryFlags FLAGS>
    requires GuestMemoryBackend<M>
class GuestMemory {
protected:
    static constexpr bool kRead = HasFlag(FLAGS, GuestMemoryFlags::Read);
    static constexpr bool kWrite = HasFlag(FLAGS, GuestMemoryFlags::Write);
    static constexpr bool kSafe = HasFlag(FLAGS, GuestMemoryFlags::Safe);
    static constexpr bool kCached = HasFlag(FLAGS, GuestMemoryFlags::Cached);
    static_assert(!(kSafe || kCached) || CacheAwareGuestMemoryBackend<M>,
                  "Safe and Cached views need a cache-aware memory object");

public:
    GuestMemory() = delete;
    // `scratch` is the caller's reusable buffer, used only when the range
    // needs a copy; without one the view copies into a buffer of its own.
    explicit GuestMemory(M& memory, u64 address, std::size_t count,
                         std::vector<T>* scratch = nullptr)
        : m_memory{memory}, m_addr{address}, m_size{count} {
        if (m_size == 0) {
            m_is_data_copy = true;
            return;
        }
        if (u8* const direct = m_memory.GetSpan(m_addr, SizeBytes())) {
            if constexpr (kRead && kSafe) {
                m_memory.FlushRegion(m_addr, SizeBytes(), AllCaches);
            }
            m_data_span = std::span<T>(reinterpret_cast<T*>(direct), m_size);
            m_span_valid = true;
            return;
        }
        std::vector<T>& buffer = scratch != nullptr ? *scratch : m_data_copy;
        buffer.resize(m_size);
        m_data_span = std::span<T>(buffer.data(), m_size);
        m_span_valid = true;
        m_is_data_copy = true;
        if constexpr (kRead) {
            if constexpr (kSafe) {
                m_memory.ReadBlock(m_addr, buffer.data(), SizeBytes(), AllCaches);
            } else {
                m_memory.ReadBlockUnsafe(m_addr, buffer.data(), SizeBytes());
            }
        }
    }
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;
    ~GuestMemory() = default;

    [[nodiscard]] T* data() noexcept {
        return m_data_span.data();
    }
    [[nodiscard]] const T* data() const noexcept {
        return m_data_span.data();
    }
    [[nodiscard]] std::size_t size() const noexcept {
        return m_size;
    }
    [[nodiscard]] std::size_t size_bytes() const noexcept {
        return SizeBytes();
    }
    [[nodiscard]] T* begin() noexcept {
        return m_data_span.data();
    }
    [[nodiscard]] T* end() noexcept {
        return m_data_span.data() + m_data_span.size();
    }
    [[nodiscard]] T& operator[](std::size_t index) noexcept {
        return m_data_span[index];
    }
    [[nodiscard]] u64 address() const noexcept {
        return m_addr;
    }
    [[nodiscard]] bool IsDataCopy() const noexcept {
        return m_is_data_copy;
    }
    [[nodiscard]] bool AddressChanged() const noexcept {
        return m_addr_changed;
    }

protected:
    std::size_t SizeBytes() const noexcept {
        return m_size * sizeof(T);
    }

    M& m_memory;
    u64 m_addr{};
    std::size_t m_size{};
    std::span<T> m_data_span{};
    std::vector<T> m_data_copy;
    bool m_span_valid{false};
    bool m_is_data_copy{false};
    bool m_addr_changed{false};
};

// A view that, with Write, puts its data back on destruction: a copy is
// written to memory, data changed in place has the caches invalidated.
template <typename M, typename T, GuestMemoryFlags FLAGS>
    requires GuestMemoryBackend<M>
class GuestMemoryScoped : public GuestMemory<M, T, FLAGS> {
    using Base = GuestMemory<M, T, FLAGS>;

public:
    using Base::Base;
    GuestMemoryScoped(const GuestMemoryScoped&) = delete;
    GuestMemoryScoped& operator=(const GuestMemoryScoped&) = delete;

    ~GuestMemoryScoped() {
        if constexpr (Base::kWrite) {
            WriteBack();
        }
    }

private:
    void WriteBack() {
        if (this->m_size == 0) {
            return;
        }
        if (this->m_is_data_copy || this->m_addr_changed) {
            ASSERT(this->m_span_valid);
            const T* const source = this->m_data_span.data();
            if constexpr (Base::kCached) {
                this->m_memory.WriteBlockCached(this->m_addr, source, this->SizeBytes());
            } else if constexpr (Base::kSafe) {
                this->m_memory.WriteBlock(this->m_addr, source, this->SizeBytes(), AllCaches);
            } else {
                this->m_memory.WriteBlockUnsafe(this->m_addr, source, this->SizeBytes());
            }
        } else if constexpr (Base::kSafe || Base::kCached) {
            this->m_memory.InvalidateRegion(this->m_addr, this->SizeBytes(), AllCaches);
        }
    }
};

} // namespace Core::Memory
