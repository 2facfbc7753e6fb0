// A buffer-cache runtime whose "GPU buffers" are host byte arrays: copies,
// fills and downloads move real bytes at once (the fake GPU is always done,
// so Finish and fences need no waiting), and staging memory sits at a
// non-zero offset in its array so that offset arithmetic shows. Calls are
// counted for the tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "common/slot_vector.h"
#include "video_core/buffer_cache/buffer_base.h"
#include "video_core/surface.h"

namespace FakeBufferCache {

using Bytes = std::vector<u8>;
using BufferHandle = Bytes*;

// Distance from the start of a staging array to its usable bytes. Code that forgets to add the
// offset reads filler instead of its data.
constexpr u64 kStagingOffset = 192;

// A view that owns nothing: the span starts at byte offset of the buffer and dies with the array,
// which the runtime holds.
struct StagingRef {
    BufferHandle buffer = nullptr;
    u64 offset = 0;
    std::span<u8> mapped_span;
};

class Runtime;

class Buffer : public VideoCommon::BufferBase {
public:
    // Number of buffers that hold bytes, shared by all runtimes in the process.
    static inline int live = 0;

    // A null buffer has no bytes, so its handle is null, and copies and clears that involve it do
    // nothing.
    Buffer(Runtime&, VideoCommon::NullBufferParams) : BufferBase{VideoCommon::NullBufferParams{}} {}
    Buffer(Runtime& runtime, u64 address, u64 size);
    Buffer(Buffer&& other) noexcept = default;
    Buffer& operator=(Buffer&& other) noexcept = default;
    ~Buffer() {
        // Null and moved-from buffers have no bytes and must not lower the count, because just the
        // sized constructor raised it.
        if (bytes) {
            --live;
        }
    }

    BufferHandle Handle() const {
        return bytes.get();
    }
    // Checks the range against the buffer's size; a range that ends exactly at the last byte
    // passes. The mark is counted even when the check fails.
    void MarkUsage(u64 offset, u64 size) {
        EXPECT_LE(offset + size, SizeBytes()) << "usage past the end of the buffer";
        ++usage_marks;
    }

    std::unique_ptr<Bytes> bytes;
    int usage_marks = 0;
};

class Runtime {
public:
    static constexpr u32 TOPOLOGY_QUADS = 7;
    static constexpr u32 TOPOLOGY_QUAD_STRIP = 8;

    bool CanReportMemoryUsage() const {
        return report_usage;
    }
    u64 GetDeviceLocalMemory() const {
        return device_local_memory;
    }
    u64 GetDeviceMemoryUsage() const {
        return device_memory_usage;
    }
    u64 CurrentTick() const {
        return current_tick;
    }
    u64 KnownGpuTick() const {
        return known_tick;
    }
    // Waiting makes the tick known at once. Taking the maximum keeps the known tick from going
    // back: with 5 known, a wait for 3 leaves 5.
    void Wait(u64 tick) {
        waits.push_back(tick);
        known_tick = std::max(known_tick, tick);
    }
    // Counts the call and leaves the known tick as it is; Wait is what raises it.
    void Finish() {
        ++finishes;
    }

    StagingRef UploadStagingBuffer(size_t size) {
        // Frees the previous transient array first, so a reference from an earlier upload or
        // immediate download is dead after this call.
        transient.clear();
        return NewStaging(transient.emplace_back(), size);
    }
    StagingRef DownloadStagingBuffer(size_t size, bool deferred = false) {
        // An immediate download shares the transient slot with uploads, so it ends any earlier
        // transient reference. A deferred one survives later requests until it is freed
        // explicitly.
        if (!deferred) {
            transient.clear();
            return NewStaging(transient.emplace_back(), size);
        }
        auto holder = std::make_unique<Bytes>();
        // The raw pointer has to be taken before the move empties the holder. It serves as map key
        // and as handle, and stays the same while the map owns the array.
        Bytes* const raw = holder.get();
        deferred_stagings.emplace(raw, std::move(holder));
        return MakeRef(*raw, size);
    }
    void FreeDeferredStagingBuffer(StagingRef& staging) {
        // The buffer pointer is the key, so a second release, or one of a transient buffer, erases
        // nothing and fails the expectation. The span in the reference dangles afterwards.
        EXPECT_EQ(deferred_stagings.erase(staging.buffer), 1u) << "freed a staging buffer twice";
    }

    void CopyBuffer(BufferHandle dst, BufferHandle src, std::span<const VideoCommon::BufferCopy> copies, bool,
                    bool) {
        // Counted before the null check, so calls with a null buffer are included here, while
        // copied_bytes grows just by what was really moved.
        ++copy_calls;
        if (dst == nullptr || src == nullptr) {
            return;
        }
        for (const VideoCommon::BufferCopy& copy : copies) {
            // A copy out of range fails the test but is skipped, so host memory stays intact and
            // the remaining copies still run.
            if (copy.src_offset + copy.size > src->size() || copy.dst_offset + copy.size > dst->size()) {
                ADD_FAILURE() << "copy of " << copy.size << " bytes from " << copy.src_offset << " to "
                              << copy.dst_offset << " outside its buffers";
                continue;
            }
            // Source and destination may be the same array with overlapping ranges, which memcpy
            // would not allow. Copies run in order, so a later one sees the bytes of an earlier
            // one.
            std::memmove(dst->data() + copy.dst_offset, src->data() + copy.src_offset, copy.size);
            copied_bytes += copy.size;
        }
    }
    void ClearBuffer(BufferHandle buffer, u64 offset, u64 size, u32 value) {
        if (buffer == nullptr) {
            return;
        }
        if (offset + size > buffer->size()) {
            ADD_FAILURE() << "clear outside its buffer";
            return;
        }
        // Repeats the value with its lowest byte first, counted from the start of the range:
        // 0x11223344 over six bytes gives 44 33 22 11 44 33.
        for (u64 i = 0; i < size; ++i) {
            (*buffer)[offset + i] = static_cast<u8>(value >> (8 * (i % 4)));
        }
    }
    template <typename BufferType>
    bool CanReorderUpload(const BufferType&, std::span<const VideoCommon::BufferCopy>) {
        return false;
    }
    void PreCopyBarrier() {
        // Shares one counter with the barrier after the copy, so a complete pair adds 2.
        ++barriers;
    }
    void PostCopyBarrier() {
        ++barriers;
    }
    void TickFrame(Common::SlotVector<Buffer>&) {
        ++frames;
    }

    // Host binding, recorded as text in call order.
    bool HasStorageBufferLimit() const {
        // A limit of 0 stands for no limit, in which case StorageBufferLimit reports the largest
        // 32-bit value.
        return storage_limit != 0;
    }
    u32 StorageBufferLimit() const {
        return storage_limit != 0 ? storage_limit : ~0u;
    }
    u32 GetUniformBufferAlignment() const {
        return uniform_alignment;
    }
    u32 GetStorageBufferAlignment() const {
        return storage_alignment;
    }
    void BindIndexBuffer(u32 topology, u32 format, u32 first, u32 count, BufferHandle buffer, u32 offset, u32 size) {
        // Count has to run on every bind because it also raises bind_calls. Formatting is skipped
        // when recording is off.
        if (Count()) binds.push_back(fmt::format("index {} {} {} {} {} {} {}", topology, format, first, count, Name(buffer),
                                    offset, size));
    }
    void BindQuadIndexBuffer(u32 topology, u32 first, u32 count) {
        if (Count()) binds.push_back(fmt::format("quads {} {} {}", topology, first, count));
    }
    void BindVertexBuffers(VideoCommon::HostBindings<Buffer>& bindings) {
        if (Count()) binds.push_back(fmt::format("vertex {} {}", bindings.min_index, bindings.max_index));
    }
    void BindTransformFeedbackBuffers(VideoCommon::HostBindings<Buffer>& bindings) {
        if (!Count()) {
            return;
        }
        std::string text = "feedback";
        for (size_t i = 0; i < bindings.buffers.size(); ++i) {
            // Each entry is dereferenced before Name can map a null handle, so an unbound slot
            // must point to a null buffer rather than be a null pointer.
            text += fmt::format(" {}+{}", Name(bindings.buffers[i]->Handle()), bindings.offsets[i]);
        }
        binds.push_back(text);
    }
    template <typename BufferType>
    void BindUniformBuffer(const BufferType& buffer, u32 offset, u32 size) {
        if (Count()) binds.push_back(fmt::format("uniform {}+{} {}", Name(buffer.Handle()), offset, size));
    }
    template <typename BufferType>
    void BindStorageBuffer(const BufferType& buffer, u32 offset, u32 size, bool is_written) {
        if (Count()) binds.push_back(fmt::format("storage {}+{} {}{}", Name(buffer.Handle()), offset, size,
                                    is_written ? " written" : ""));
    }
    template <typename BufferType>
    void BindTextureBuffer(BufferType& buffer, u32 offset, u32 size, ZirerOvod::Surface::PixelFormat format) {
        if (Count()) binds.push_back(fmt::format("texel {}+{} {} {}", Name(buffer.Handle()), offset, size,
                                    static_cast<u32>(format)));
    }
    std::span<u8> BindMappedUniformBuffer(u32 size) {
        if (Count()) binds.push_back(fmt::format("streamed {}", size));
        // A deque does not move its elements when one is appended, so spans returned by earlier
        // calls stay valid while later ones are made.
        streamed.emplace_back(size);
        return streamed.back();
    }
    // Counts a bind; true when it is to be recorded.
    bool Count() {
        ++bind_calls;
        return record_binds;
    }
    // Buffers by the order the test named them; "null" for none.
    std::string Name(BufferHandle handle) const {
        if (handle == nullptr) {
            return "null";
        }
        const auto it = names.find(handle);
        return it != names.end() ? it->second : "buffer";
    }
    std::vector<std::string> TakeBinds() {
        // Leaves an empty list behind, so each call returns the binds recorded since the previous
        // one.
        return std::exchange(binds, {});
    }

    // Off in the benchmark: binds are then only counted.
    bool record_binds = true;
    u64 bind_calls = 0;
    u32 storage_limit = 0;
    u32 uniform_alignment = 1;
    u32 storage_alignment = 1;
    std::vector<std::string> binds;
    std::deque<std::vector<u8>> streamed;
    std::map<BufferHandle, std::string> names;

    bool report_usage = false;
    u64 device_local_memory = 0;
    u64 device_memory_usage = 0;
    // Starts one ahead of known_tick, so work stamped with the current tick is not yet known to be
    // done. Nothing in the runtime advances it, not even TickFrame.
    u64 current_tick = 1;
    u64 known_tick = 0;
    std::vector<u64> waits;
    int finishes = 0;
    int copy_calls = 0;
    u64 copied_bytes = 0;
    int barriers = 0;
    int frames = 0;
    int buffers_created = 0;
    // Holds the deferred staging arrays that have not been freed yet, keyed by their own address.
    std::map<BufferHandle, std::unique_ptr<Bytes>> deferred_stagings;

private:
    static StagingRef MakeRef(Bytes& bytes, size_t size) {
        // Must come before the span is made, since assign may reallocate. For a size of 64 the
        // array has 256 bytes and the span covers bytes 192 to 255.
        bytes.assign(kStagingOffset + size, 0xEE);
        return StagingRef{&bytes, kStagingOffset, std::span<u8>(bytes.data() + kStagingOffset, size)};
    }
    StagingRef NewStaging(std::unique_ptr<Bytes>& holder, size_t size) {
        holder = std::make_unique<Bytes>();
        return MakeRef(*holder, size);
    }

    std::vector<std::unique_ptr<Bytes>> transient;
};

// Fills new memory with a byte other than zero, so contents that were never uploaded show up in
// comparisons. The live count raised here is lowered by the destructor.
inline Buffer::Buffer(Runtime& runtime, u64 address, u64 size)
    : BufferBase{address, size}, bytes{std::make_unique<Bytes>(size, 0xCD)} {
    ++live;
    ++runtime.buffers_created;
}

struct Params {
    using Runtime = FakeBufferCache::Runtime;
    using Buffer = FakeBufferCache::Buffer;
};

} // namespace FakeBufferCache
