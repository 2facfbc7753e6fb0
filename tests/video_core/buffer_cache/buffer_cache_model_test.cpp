// Random traffic through the buffer cache against a byte-array model of
// guest memory. Each byte of the model holds the value its last writer
// (CPU, GPU fill or copy, copy engine, inline write) gave it, and whether
// that value so far lives only on the GPU side. Every synchronous download
// must leave its range equal to the model, and every fence (commit, maybe a
// write, pop) must leave every byte whose value is not still GPU-only equal
// to it. The engines are played as the rasterizer drives the cache: a CPU
// write either pushes its bytes through CachedWriteMemory, or flushes the
// GPU-written pages first when OnCPUWrite says so; refused copies and
// fills are done on guest memory with the cache told.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_cache_fixture.h"
#include "log_capture.h"

namespace {

using namespace FakeBufferCache;
using VideoCommon::BufferId;
using VideoCommon::ObtainBufferOperation;
using VideoCommon::ObtainBufferSynchronize;

// 128 KiB across the 4 MiB region boundary at device address 0x400000.
constexpr u64 kWindow = 0x3F0000;
constexpr u64 kWindowSize = 0x20000;

// Drives the cache and the model side by side. Both vectors are indexed by device address minus
// kWindow, and each operation ends by giving Set the bytes it wrote. The run stops at the first
// wrong byte.
class ModelRun {
public:
    ModelRun() : value(kWindowSize, 0), gpu_only(kWindowSize, 0), random{91} {}

    // CPU writes and GPU fills each get two draws in ten, the other operations one. About every
    // 64th step also ends a frame, so that buffers age during the traffic.
    void Step() {
        switch (random() % 10) {
        case 0:
        case 1:
            CpuWrite();
            break;
        case 2:
        case 3:
            GpuFill();
            break;
        case 4:
            GpuCopy();
            break;
        case 5:
            DmaCopy();
            break;
        case 6:
            DmaClear();
            break;
        case 7:
            InlineWrite();
            break;
        case 8:
            Download(RandomAddress(), 1 + random() % 0x4000);
            break;
        default:
            Fence();
            break;
        }
        if (random() % 64 == 0) {
            f.cache->TickFrame();
        }
    }

    void Download(u64 address, u64 size) {
        size = std::min(size, kWindow + kWindowSize - address);
        f.cache->DownloadMemory(address, size);
        Check(address, size, true, "download");
    }

    int checks = 0;

private:
    // Starts stay at least 0x4000 bytes short of the window's end, as long as the longest random
    // operation, so nothing runs past the model's arrays. The offset is what gets rounded down;
    // kWindow is itself a multiple of 4.
    u64 RandomAddress(u64 alignment = 1) {
        return kWindow + (random() % (kWindowSize - 0x4000)) / alignment * alignment;
    }
    // Never zero. About three in four are at most 0x100 bytes, the rest at most 0x3000, enough to
    // cross pages.
    u64 RandomSize() {
        return 1 + (random() % 4 == 0 ? random() % 0x3000 : random() % 0x100);
    }
    std::vector<u8> RandomBytes(u64 size) {
        std::vector<u8> bytes(size);
        for (u8& byte : bytes) {
            byte = static_cast<u8>(random());
        }
        return bytes;
    }
    void Set(u64 address, std::span<const u8> bytes, bool on_gpu) {
        std::copy(bytes.begin(), bytes.end(), value.begin() + static_cast<s64>(address - kWindow));
        std::fill_n(gpu_only.begin() + static_cast<s64>(address - kWindow), bytes.size(), u8{on_gpu});
    }
    static u64 Gpu(u64 device_address) {
        return device_address - kDeviceBase + kGpuBase;
    }

    void CpuWrite() {
        const u64 address = RandomAddress();
        const std::vector<u8> bytes = RandomBytes(RandomSize());
        // In the first way the bytes are in guest memory before the cache is told, because
        // CachedWriteMemory gets only the range. In the second the cache is asked before guest
        // memory changes.
        if (random() % 2 == 0) {
            f.world.dmm->WriteBlockUnsafe(address, bytes.data(), bytes.size());
            f.cache->CachedWriteMemory(address, bytes.size());
        } else {
            // True means that GPU-written pages are in the way. They are downloaded whole before
            // WriteMemory drops their GPU-written state, or their other bytes would be lost. A
            // write of 0x20 bytes at 0x3F1FF0 downloads 0x3F1000 to 0x3F3000.
            if (f.cache->OnCPUWrite(address, bytes.size())) {
                const u64 start = address & ~u64{0xFFF};
                const u64 end = (address + bytes.size() + 0xFFF) & ~u64{0xFFF};
                Download(start, end - start);
                f.cache->WriteMemory(address, bytes.size());
            }
            f.world.dmm->WriteBlockUnsafe(address, bytes.data(), bytes.size());
        }
        Set(address, bytes, false);
    }

    void GpuFill() {
        const u64 address = RandomAddress();
        const u64 size = RandomSize();
        const auto [buffer, offset] = f.cache->ObtainCPUBuffer(address, static_cast<u32>(size),
                                                               ObtainBufferSynchronize::Full,
                                                               ObtainBufferOperation::MarkWritten);
        const std::vector<u8> bytes = RandomBytes(size);
        // Writing straight into the host buffer plays the part of the GPU: guest memory does not
        // have these bytes until a download or a fence brings them over.
        std::memcpy(buffer->bytes->data() + offset, bytes.data(), size);
        Set(address, bytes, true);
    }

    void GpuCopy() {
        const u64 src = RandomAddress();
        // About half of the targets lie 0 to 63 bytes above the source, to get overlapping copies.
        const u64 dst = random() % 2 == 0 ? RandomAddress() : std::min(src + random() % 64, kWindow + kWindowSize - 0x4000);
        const u64 size = RandomSize();
        Buffer* src_buffer;
        Buffer* dst_buffer;
        u32 src_offset;
        u32 dst_offset;
        // A second lookup may delete the buffer the first returned.
        do {
            // The flag is lowered before each try, so that it reports only deletions by these two
            // lookups. If the second one joined buffers, src_buffer may dangle, and both are
            // looked up again.
            f.cache->channel_state->buffers_deleted = false;
            std::tie(src_buffer, src_offset) = f.cache->ObtainCPUBuffer(
                src, static_cast<u32>(size), ObtainBufferSynchronize::Full, ObtainBufferOperation::None);
            std::tie(dst_buffer, dst_offset) = f.cache->ObtainCPUBuffer(
                dst, static_cast<u32>(size), ObtainBufferSynchronize::Full, ObtainBufferOperation::MarkWritten);
        } while (f.cache->channel_state->buffers_deleted);
        const std::array copies{VideoCommon::BufferCopy{src_offset, dst_offset, size}};
        f.runtime.CopyBuffer(dst_buffer->Handle(), src_buffer->Handle(), copies, true, false);
        // Taken before Set changes the target, so an overlapping copy is modelled as if all source
        // bytes were read first.
        const std::vector<u8> moved(value.begin() + static_cast<s64>(src - kWindow),
                                    value.begin() + static_cast<s64>(src - kWindow + size));
        Set(dst, moved, true);
    }

    void DmaCopy() {
        const u64 src = RandomAddress();
        const u64 dst = random() % 2 == 0 ? RandomAddress() : std::min(src + random() % 64, kWindow + kWindowSize - 0x4000);
        const u64 size = RandomSize();
        const std::vector<u8> moved(value.begin() + static_cast<s64>(src - kWindow),
                                    value.begin() + static_cast<s64>(src - kWindow + size));
        // When the cache does the copy, GPU-only bytes stay GPU-only at their new place, so the
        // flags move along with the values. They too are saved first, as the ranges may overlap.
        const std::vector<u8> moved_gpu_only(gpu_only.begin() + static_cast<s64>(src - kWindow),
                                               gpu_only.begin() + static_cast<s64>(src - kWindow + size));
        if (f.cache->DMACopy(Gpu(src), Gpu(dst), size)) {
            Set(dst, moved, false);
            std::copy(moved_gpu_only.begin(), moved_gpu_only.end(),
                      gpu_only.begin() + static_cast<s64>(dst - kWindow));
            return;
        }
        // The engine's own copy: flush the source, invalidate the target.
        Download(src, size);
        // Going through a temporary keeps overlapping ranges right. WriteMemory then makes the
        // cached target stale.
        std::vector<u8> bytes(size);
        f.world.dmm->ReadBlockUnsafe(src, bytes.data(), size);
        f.world.dmm->WriteBlockUnsafe(dst, bytes.data(), size);
        f.cache->WriteMemory(dst, size);
        Set(dst, moved, false);
    }

    void DmaClear() {
        const u64 dst = RandomAddress(4);
        const u64 words = 1 + random() % 0x400;
        const u32 fill = static_cast<u32>(random());
        std::vector<u8> bytes(words * 4);
        for (u64 i = 0; i < bytes.size(); ++i) {
            // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
            bytes[i] = static_cast<u8>(fill >> (8 * (i % 4)));
        }
        const bool accelerated = f.cache->DMAClear(Gpu(dst), words, fill);
        // Guest memory gets the fill either way, so the bytes are not GPU-only. WriteMemory is
        // needed only when the cache did not take the fill itself.
        f.world.dmm->WriteBlockUnsafe(dst, bytes.data(), bytes.size());
        if (!accelerated) {
            f.cache->WriteMemory(dst, bytes.size());
        }
        Set(dst, bytes, false);
    }

    void InlineWrite() {
        const u64 dst = RandomAddress();
        const std::vector<u8> bytes = RandomBytes(1 + random() % 0x200);
        f.world.dmm->WriteBlockUnsafe(dst, bytes.data(), bytes.size());
        if (!f.cache->InlineMemory(dst, bytes.size(), bytes)) {
            f.cache->WriteMemory(dst, bytes.size());
        }
        Set(dst, bytes, false);
    }

    void Fence() {
        // A write may fall between commit and pop. A CPU write there must not be overwritten by
        // older GPU bytes that the pop delivers, and a GPU fill there is flagged GPU-only again,
        // since it missed this commit.
        f.cache->CommitAsyncFlushes();
        // Everything marked so far lands with this pop.
        std::fill(gpu_only.begin(), gpu_only.end(), u8{0});
        switch (random() % 4) {
        case 0:
            CpuWrite();
            break;
        case 1:
            GpuFill();
            break;
        default:
            break;
        }
        f.cache->PopAsyncFlushes();
        Check(kWindow, kWindowSize, false, "pop");
    }

    void Check(u64 address, u64 size, bool all, const char* what) {
        ++checks;
        std::vector<u8> guest(size);
        f.world.dmm->ReadBlockUnsafe(address, guest.data(), size);
        const u64 first = address - kWindow;
        if (std::memcmp(guest.data(), value.data() + first, size) == 0) {
            if (all) {
                std::fill_n(gpu_only.begin() + static_cast<s64>(first), size, false);
            }
            return;
        }
        for (u64 i = 0; i < size; ++i) {
            const u64 index = address - kWindow + i;
            // After a pop, GPU-only bytes may still differ from guest memory and are passed over.
            // A synchronous download checks them as well and clears their flags.
            if (!all && gpu_only[index]) {
                continue;
            }
            if (all) {
                gpu_only[index] = 0;
            }
            if (guest[i] != value[index]) {
                ADD_FAILURE() << "after a " << what << ": byte 0x" << std::hex << address + i << " is 0x"
                              << int{guest[i]} << ", its last writer gave 0x" << int{value[index]};
                failed = true;
                return;
            }
        }
    }

public:
    Fixture f;
    std::vector<u8> value;
    std::vector<u8> gpu_only;
    std::mt19937_64 random;
    bool failed = false;
};

// Up to 80,000 steps, with the whole window downloaded after every 16th sequence. The lower bound
// on checks shows that the run did its share of comparing.
TEST(BufferCacheModel, GuestMemoryFollowsEachBytesLastWriter) {
    ModelRun run;
    for (int sequence = 0; sequence < 10000 && !run.failed; ++sequence) {
        for (int step = 0; step < 8 && !run.failed; ++step) {
            run.Step();
        }
        if (sequence % 16 == 15) {
            run.Download(kWindow, kWindowSize);
        }
    }
    EXPECT_GT(run.checks, 10000);
    LogCapture::Take();
}

} // namespace
