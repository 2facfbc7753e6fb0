// A video decoder started on host1x over fake device memory: frames and
// their command words written to guest memory, run until each frame's
// syncpoint increment, and the frame queue read back.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cdma_fixture.h"
#include "test_streams.h"
#include "video_core/host1x/frame_queue.h"
#include "video_core/host1x/nvdec_common.h"

namespace DecoderWorldFixture {

using namespace CdmaFixture;

// The same 4 MiB region is reachable at three addresses: guest memory, device memory and the GPU's
// address space. kPictureInfos, kBitstreams and kEntropyTables are offsets into it, and the
// command words start at offset 0. Picture infos take 0x400 bytes a frame, so 64 frames fit before
// the bitstreams begin.
constexpr u64 kGuestBase = 0x10000000;
constexpr u64 kDeviceBase = 0x100000;
constexpr u64 kGpuBase = 0x1000000;
constexpr u64 kRegionSize = 4 << 20;
constexpr u64 kPictureInfos = 0x10000;
constexpr u64 kBitstreams = 0x20000;
constexpr u64 kEntropyTables = 0x300000;
// Lies outside the range the constructor maps. Here it only supplies distinct surface addresses,
// which later serve as keys to the frame queue.
constexpr u64 kLumaBase = 0x40000000;
constexpr u32 kDoneSyncpoint = 20;

struct Frame {
    std::vector<u8> picture_info;
    std::vector<u8> bitstream;
    // Picks which pair of surface registers gets this frame's address. The two register banks
    // start 17 apart, so the value must stay below 17 or one bank runs into the other.
    u32 surface;
    // The VP9 probability table (register 368) and further device
    // registers (method, value), when given.
    std::vector<u8> entropy{};
    std::vector<std::pair<u32, u64>> registers{};
};

class DecoderWorld : public World {
public:
    // After this an offset names the same byte in all three address spaces, which lets Run write
    // through the GPU address and push the words by guest address.
    DecoderWorld() {
        for (u64 page = 0; page < kRegionSize / FakeGuest::kPage; ++page) {
            FakeGuest::Place(kGuestBase + page * FakeGuest::kPage, 1 + page);
        }
        auto& dmm = host1x.MemoryManager();
        const Core::Asid asid = dmm.RegisterProcess(&guest);
        dmm.Map(kDeviceBase, kGuestBase, kRegionSize, asid, false);
        host1x.GMMU().Map(kGpuBase, kDeviceBase, kRegionSize);
    }

    // Follows the frame's index and not its surface, so frames that reuse a surface still have
    // different queue keys. Frame 2 gets 0x40200000.
    static u64 Luma(std::size_t frame) { return kLumaBase + frame * 0x100000; }

    // Writes the frames and the command words to guest memory, runs them on
    // a video decoder and waits until each frame's syncpoint increment.
    bool Run(Tegra::Host1x::NvdecCommon::VideoCodec codec, const std::vector<Frame>& frames) {
        host1x.StartDevice(kDevice, Tegra::Host1x::ChannelType::NvDec, kDoneSyncpoint);
        std::vector<u32> words{SetClass(kDeviceClass, 0, 0)};
        // Each call adds three words: the header, the register number and the value. The value is
        // cut to 32 bits.
        auto method = [&](u32 number, u64 value) {
            words.insert(words.end(), {Incrementing(Tegra::CDmaPusher::kDeviceMethodRegister, 2), number,
                                       static_cast<u32>(value)});
        };
        method(128, static_cast<u64>(codec));
        u64 bitstream_at = kBitstreams;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const u64 info_at = kPictureInfos + i * 0x400;
            host1x.GMMU().WriteBlockUnsafe(kGpuBase + info_at, frames[i].picture_info.data(),
                                           frames[i].picture_info.size());
            host1x.GMMU().WriteBlockUnsafe(kGpuBase + bitstream_at, frames[i].bitstream.data(),
                                           frames[i].bitstream.size());
            // Addresses are passed without their low 8 bits, so each buffer must start on a
            // 256-byte boundary.
            method(257, (kGpuBase + info_at) >> 8);
            method(258, (kGpuBase + bitstream_at) >> 8);
            if (!frames[i].entropy.empty()) {
                const u64 entropy_at = kEntropyTables + i * 0x1000;
                host1x.GMMU().WriteBlockUnsafe(kGpuBase + entropy_at, frames[i].entropy.data(),
                                               frames[i].entropy.size());
                method(368, (kGpuBase + entropy_at) >> 8);
            }
            for (const auto& [number, value] : frames[i].registers) {
                method(number, value);
            }
            method(268 + frames[i].surface, Luma(i) >> 8);
            method(285 + frames[i].surface, (Luma(i) + 0x80000) >> 8);
            method(192, 0);
            words.insert(words.end(), {Incrementing(0, 1), kDoneSyncpoint});
            // Rounds up to the next 256-byte boundary: 0x123 bytes at 0x20000 put the next
            // bitstream at 0x20200.
            bitstream_at = (bitstream_at + frames[i].bitstream.size() + 0xFF) & ~u64{0xFF};
        }
        // Written last, when the list is complete. It must stay under 0x10000 bytes or it would
        // overwrite the first picture info.
        host1x.GMMU().WriteBlockUnsafe(kGpuBase, words.data(), words.size() * 4);
        if (!host1x.GetDevice(kDevice)->PushGuestEntries(kGuestBase, static_cast<u32>(words.size()))) {
            return false;
        }
        auto& syncpoints = host1x.GetSyncpointManager();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Compares with the frame count itself, so the syncpoint has to start at zero.
        while (syncpoints.GetHostSyncpointValue(kDoneSyncpoint) < frames.size()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // A frame that is not in the queue yields "missing" in its place, so the later sums keep their
    // positions.
    std::vector<std::string> QueuedMd5s(std::size_t count) {
        std::vector<std::string> md5s;
        for (std::size_t i = 0; i < count; ++i) {
            const auto frame = host1x.GetFrameQueue().GetFrame(kDevice, Luma(i));
            md5s.push_back(frame ? TestStreams::FrameMd5(*frame) : "missing");
        }
        return md5s;
    }

    static constexpr s32 kDevice = 2;
    Core::Memory::Memory guest;
};


} // namespace DecoderWorldFixture
