// The renderer's splitters and splitter destinations: their room in the work
// buffer and the splitter section of the game's update ("SNDH", then "SNDI"
// records, then "SNDD" records in the layout of the game's revision).
#pragma once

#include <span>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/common/workbuffer_allocator.h"
#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/splitter/splitter_destination_data.h"
#include "audio_core/renderer/splitter/splitter_info.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class SplitterContext {
public:
    static u64 CalcWorkBufferSize(const BehaviorInfo& behavior, const AudioRendererParameterInternal& params);

    bool Initialize(const BehaviorInfo& behavior, const AudioRendererParameterInternal& params,
                    WorkbufferAllocator& allocator);
    void Setup(std::span<SplitterInfo> splitters, s32 splitter_count,
               std::span<SplitterDestinationData> destinations, s32 destination_count, bool splitter_bug_fixed,
               const BehaviorInfo& behavior);

    // Parses the splitter section; false for a bad magic or a record that
    // does not fit in the section.
    bool Update(std::span<const u8> section);

    void ComposeDestination(SplitterInfo& splitter, const ZuntSplitterInfoHead& record,
                            std::span<const u8> destination_ids);
    void UpdateInternalState();
    bool UsingSplitter() const;

    SplitterInfo& GetInfo(s32 id) { return splitter_infos[static_cast<size_t>(id)]; }
    s32 GetInfoCount() const { return info_count; }
    SplitterDestinationData& GetData(u32 index) { return destinations[index]; }
    s32 GetDataCount() const { return destination_count; }
    SplitterDestinationData* GetDestinationData(s32 splitter_id, u32 position);
    void ClearAllNewConnectionFlag();
    u32 GetDestCountPerInfoForCompat() const;

private:
    // The two record loops of Update: the new offset, or none when a record
    // does not fit.
    bool UpdateInfo(std::span<const u8> section, u64& offset, u32 count);
    bool UpdateData(std::span<const u8> section, u64& offset, u32 count);
    u64 DestinationRecordSize() const;

    std::span<SplitterInfo> splitter_infos;
    s32 info_count{};
    std::span<SplitterDestinationData> destinations;
    s32 destination_count{};
    bool splitter_bug_fixed{};
    bool prev_volume_reset_supported{};
    bool splitter_biquad_param_supported{};
    bool destination_v2b_supported{};
};

} // namespace AudioCore::Renderer
