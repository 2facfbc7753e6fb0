// The record of how long each voice, mix, effect and sink took on the DSP:
// the frame being rendered and a ring of past frames in one buffer of the
// renderer's work buffer. The generator takes entries from it, each command
// generation closes a frame into the ring, and the update copies the ring
// out to the game.
#pragma once

#include <memory>
#include <span>

#include "audio_core/renderer/performance/performance_records.h"
#include "common/common_types.h"

namespace AudioCore {
struct AudioRendererParameterInternal;
}

namespace AudioCore::Renderer {

class BehaviorInfo;
class MemoryPoolInfo;

class PerformanceManager {
public:
    class Impl {
    public:
        virtual ~Impl() = default;
        virtual void Initialize(std::span<u8> buffer, u64 size, const AudioRendererParameterInternal& params,
                                u32 format, const MemoryPoolInfo& pool) = 0;
        virtual bool IsInitialized() const = 0;
        virtual u32 CopyHistories(std::span<u8> out) = 0;
        virtual bool GetNextEntry(PerformanceEntryAddresses& addresses, u64*& value, u8 sys_detail_type,
                                  s32 node_id) = 0;
        virtual bool GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceEntryType entry_type,
                                  s32 node_id) = 0;
        virtual bool GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceDetailType detail_type,
                                  PerformanceEntryType entry_type, s32 node_id) = 0;
        virtual void TapFrame(bool dsp_behind, u32 voices_dropped, u64 rendering_start_tick) = 0;
        virtual bool IsDetailTarget(u32 node_id) const = 0;
        virtual void SetDetailTarget(u32 node_id) = 0;
    };

    void Initialize(std::span<u8> buffer, u64 size, const AudioRendererParameterInternal& params,
                    const BehaviorInfo& behavior, const MemoryPoolInfo& pool);
    // As above with the data format given directly (1 or 2; others are 1).
    void Initialize(std::span<u8> buffer, u64 size, const AudioRendererParameterInternal& params, u32 format,
                    const MemoryPoolInfo& pool);
    bool IsInitialized() const;
    // Bytes of finished frames copied into out.
    u32 CopyHistories(std::span<u8> out);
    // A system detail (version 2 only): value points at its 64-bit value.
    bool GetNextEntry(PerformanceEntryAddresses& addresses, u64*& value, u8 sys_detail_type, s32 node_id);
    bool GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceEntryType entry_type, s32 node_id);
    bool GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceDetailType detail_type,
                      PerformanceEntryType entry_type, s32 node_id);
    void TapFrame(bool dsp_behind, u32 voices_dropped, u64 rendering_start_tick);
    bool IsDetailTarget(u32 node_id) const;
    void SetDetailTarget(u32 node_id);

    // A frame's bytes: 16 E + 1624 (format 1) or 24 E + 2448 (format 2).
    static u64 FrameSize(const AudioRendererParameterInternal& params, u32 format);

private:
    void CreateImpl(u32 format);

    std::unique_ptr<Impl> impl;
};

} // namespace AudioCore::Renderer
