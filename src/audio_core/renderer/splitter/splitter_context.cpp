/*
 * Parses the splitter section of the game's update into two arrays, splitters and destinations,
 * which Initialize places in the work buffer. Update reads the header, then the splitter records,
 * which rebuild each named splitter's linked list through ComposeDestination, then the destination
 * records, which set mixes, volumes and filters. Both loops advance one shared offset, so
 * destination records are looked for where the splitter loop stopped. An id is the index into its
 * array, and the feature flags stored by Setup choose the record layout and the list limit.
 */
#include "audio_core/renderer/splitter/splitter_context.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace AudioCore::Renderer {

namespace {

// Fixed-point coefficients count in steps of 1/16384, so 16384 becomes 1.0 and -8192 becomes -0.5.
constexpr f32 kQ14 = 1.0f / 16384.0f;

// Copies a record out of the section when it fits there.
template <typename T>
bool ReadRecord(std::span<const u8> section, u64 offset, T& record) {
    // The offset is tested first, since the unsigned subtraction would wrap to a huge value if it
    // lay past the end.
    if (offset > section.size() || section.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&record, section.data() + offset, sizeof(T));
    return true;
}

u64 AlignUp16(u64 value) {
    return (value + 15) / 16 * 16;
}

ZuntBiquadFilterFloat ToFloatFilter(const ZuntBiquadFilterFixed& fixed) {
    ZuntBiquadFilterFloat filter{};
    filter.enable = fixed.enable;
    for (int i = 0; i < 3; ++i) {
        filter.b[i] = static_cast<f32>(fixed.b[i]) * kQ14;
    }
    for (int i = 0; i < 2; ++i) {
        filter.a[i] = static_cast<f32>(fixed.a[i]) * kQ14;
    }
    return filter;
}

} // namespace

// A negative destination count is taken as 0. For 2 splitters and 5 destinations this gives 2 * 32
// + 5 * 264 = 1384 bytes; with the bug fix, 5 * 4 = 20 rounded up to 32 is added, 1416 in all.
u64 SplitterContext::CalcWorkBufferSize(const BehaviorInfo& behavior, const AudioRendererParameterInternal& params) {
    if (!behavior.IsSplitterSupported()) {
        return 0;
    }
    const u64 destinations_ = static_cast<u64>(static_cast<s64>(params.splitter_destinations) < 0
                                                   ? 0
                                                   : params.splitter_destinations);
    u64 size = params.splitter_infos * SplitterInfoSize + destinations_ * SplitterDestinationDataSize;
    if (behavior.IsSplitterBugFixed()) {
        size += AlignUp16(destinations_ * 4);
    }
    return size;
}

bool SplitterContext::Initialize(const BehaviorInfo& behavior, const AudioRendererParameterInternal& params,
                                 WorkbufferAllocator& allocator) {
    // Cleared first, so that an early return, whether splitters are absent or an allocation
    // failed, leaves an empty context for which UsingSplitter is false.
    splitter_infos = {};
    destinations = {};
    info_count = 0;
    destination_count = 0;
    if (!behavior.IsSplitterSupported() || params.splitter_infos == 0 || params.splitter_destinations <= 0) {
        return true;
    }
    // The elements are smaller than their room in CalcWorkBufferSize, so
    // these fit whatever that size admits.
    auto infos = allocator.Allocate<SplitterInfo>(params.splitter_infos, 16);
    if (infos.empty()) {
        return false;
    }
    auto datas = allocator.Allocate<SplitterDestinationData>(static_cast<u64>(params.splitter_destinations), 16);
    if (datas.empty()) {
        return false;
    }
    // Each element gets its index as its id: GetInfo and the record loops look elements up by
    // index, and a destination ignores a record whose id is not its own.
    for (size_t i = 0; i < infos.size(); ++i) {
        std::construct_at(&infos[i], static_cast<s32>(i));
    }
    for (size_t i = 0; i < datas.size(); ++i) {
        std::construct_at(&datas[i], static_cast<s32>(i));
    }
    Setup(infos, static_cast<s32>(params.splitter_infos), datas, params.splitter_destinations,
          behavior.IsSplitterBugFixed(), behavior);
    return true;
}

void SplitterContext::Setup(std::span<SplitterInfo> splitters, s32 splitter_count,
                            std::span<SplitterDestinationData> destinations_, s32 destination_count_,
                            bool splitter_bug_fixed_, const BehaviorInfo& behavior) {
    splitter_infos = splitters;
    info_count = splitter_count;
    destinations = destinations_;
    destination_count = destination_count_;
    splitter_bug_fixed = splitter_bug_fixed_;
    prev_volume_reset_supported = behavior.IsSplitterPrevVolumeResetSupported();
    splitter_biquad_param_supported = behavior.IsBiquadFilterParameterForSplitterEnabled();
    destination_v2b_supported = behavior.IsSplitterDestinationV2bSupported();
}

bool SplitterContext::UsingSplitter() const {
    return !splitter_infos.empty() && info_count > 0 && !destinations.empty() && destination_count > 0;
}

// Gives null when position lies past the end of the list. The id is not range-checked on the way,
// so it must not be negative and must be below the splitter count.
SplitterDestinationData* SplitterContext::GetDestinationData(s32 splitter_id, u32 position) {
    return GetInfo(splitter_id).GetData(position);
}

// Leaves the flag true on every splitter, as it is after construction.
void SplitterContext::ClearAllNewConnectionFlag() {
    for (s32 i = 0; i < info_count; ++i) {
        splitter_infos[static_cast<size_t>(i)].SetNewConnectionFlag();
    }
}

// Integer division shares the destinations out evenly: 10 destinations over 4 splitters give 2
// each, and the remainder is ignored.
u32 SplitterContext::GetDestCountPerInfoForCompat() const {
    if (info_count <= 0) {
        return 0;
    }
    return static_cast<u32>(destination_count / info_count);
}

void SplitterContext::UpdateInternalState() {
    for (s32 i = 0; i < info_count; ++i) {
        splitter_infos[static_cast<size_t>(i)].UpdateInternalState();
    }
}

bool SplitterContext::Update(std::span<const u8> section) {
    if (destination_count == 0 || info_count == 0) {
        return true;
    }
    ZuntSplitterInHeader header;
    if (!ReadRecord(section, 0, header) || header.magic != ZUNT_SPLITTER_HEADER_MAGIC) {
        return false;
    }
    // Done before the records are read, so that afterwards the flag is set just on splitters that
    // had a record in this update.
    for (s32 i = 0; i < info_count; ++i) {
        splitter_infos[static_cast<size_t>(i)].ClearNewConnectionFlag();
    }
    u64 offset = sizeof(ZuntSplitterInHeader);
    return UpdateInfo(section, offset, header.info_count) && UpdateData(section, offset, header.data_count);
}

bool SplitterContext::UpdateInfo(std::span<const u8> section, u64& offset, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        ZuntSplitterInfoHead record;
        if (!ReadRecord(section, offset, record)) {
            return false;
        }
        // This ends the loop without failing the update; the offset stays at this record and
        // UpdateData starts from it.
        if (record.magic != ZUNT_SPLITTER_INFO_MAGIC || record.id < 0 || record.id >= info_count) {
            break;
        }
        const u64 record_size = ZUNT_SPLITTER_INFO_SIZE(record.destination_count);
        if (section.size() - offset < record_size) {
            return false;
        }
        const auto ids = section.subspan(offset + sizeof(record), 4 * static_cast<u64>(record.destination_count));
        SplitterInfo& splitter = GetInfo(record.id);
        ComposeDestination(splitter, record, ids);
        offset += splitter.Update(record);
    }
    return true;
}

// The v2b layout counts only when splitter biquad parameters are supported; without them version 1
// is used whatever the other flag says.
u64 SplitterContext::DestinationRecordSize() const {
    if (!splitter_biquad_param_supported) {
        return sizeof(ZuntSplitterDataV1);
    }
    return destination_v2b_supported ? sizeof(ZuntSplitterDataV2b) : sizeof(ZuntSplitterDataV2);
}

bool SplitterContext::UpdateData(std::span<const u8> section, u64& offset, u32 count) {
    const u64 record_size = DestinationRecordSize();
    for (u32 i = 0; i < count; ++i) {
        if (offset > section.size() || section.size() - offset < record_size) {
            return false;
        }
        // Every layout begins like version 1 up to the mix id.
        ZuntSplitterDataV1 v1;
        std::memcpy(&v1, section.data() + offset, offsetof(ZuntSplitterDataV1, in_use));
        if (v1.magic != ZUNT_SPLITTER_DATA_MAGIC || v1.id < 0 || v1.id >= destination_count) {
            // A bad record is not stepped over, so every later one would read
            // it again and be passed over too: stop here.
            break;
        }
        SplitterDestinationData& destination = destinations[static_cast<size_t>(v1.id)];
        ZuntBiquadFilterFloat filters[2];
        bool has_filters = true;
        if (!splitter_biquad_param_supported) {
            std::memcpy(&v1, section.data() + offset, sizeof(v1));
            // Version 1 carries no filters, so the destination's present ones are kept.
            has_filters = false;
        } else if (!destination_v2b_supported) {
            ZuntSplitterDataV2 v2;
            std::memcpy(&v2, section.data() + offset, sizeof(v2));
            // Past the mix id the layouts differ, so these fields are carried over by name, and
            // the filters are turned from fixed point to float.
            v1.in_use = v2.in_use;
            v1.reset_prev_volume = v2.reset_prev_volume;
            filters[0] = ToFloatFilter(v2.biquads[0]);
            filters[1] = ToFloatFilter(v2.biquads[1]);
        } else {
            ZuntSplitterDataV2b v2b;
            std::memcpy(&v2b, section.data() + offset, sizeof(v2b));
            v1.in_use = v2b.in_use;
            v1.reset_prev_volume = v2b.reset_prev_volume;
            filters[0] = v2b.biquads[0];
            filters[1] = v2b.biquads[1];
        }
        if (!prev_volume_reset_supported) {
            v1.reset_prev_volume = 0;
        }
        destination.Update(v1);
        if (has_filters) {
            destination.GetBiquadFilters()[0] = filters[0];
            destination.GetBiquadFilters()[1] = filters[1];
        }
        offset += record_size;
    }
    return true;
}

// Rebuilds the splitter's list from the record's ids. The old list is taken apart first, and each
// next reference has to be read before it is cleared, or the walk would stop after one
// destination.
void SplitterContext::ComposeDestination(SplitterInfo& splitter, const ZuntSplitterInfoHead& record,
                                         std::span<const u8> destination_ids) {
    for (auto* destination = splitter.GetDestinations(); destination != nullptr;) {
        auto* next = destination->GetNext();
        destination->SetNext(nullptr);
        destination = next;
    }
    splitter.SetDestinations(nullptr);

    u32 count = record.destination_count;
    if (!splitter_bug_fixed) {
        if (info_count <= 0) {
            return;
        }
        count = std::min(count, GetDestCountPerInfoForCompat());
    }
    if (count == 0) {
        return;
    }
    // The listed destinations that exist, each once, in list order. A
    // destination's next reference is its latest list's: a list only ever
    // links destinations it names and ends at its last one, so no chain of
    // next references can close on itself.
    auto listed = [&](u32 i) -> SplitterDestinationData* {
        s32 id;
        std::memcpy(&id, destination_ids.data() + 4 * static_cast<u64>(i), sizeof(id));
        return id >= 0 && id < destination_count ? &destinations[static_cast<size_t>(id)] : nullptr;
    };
    // Marks outlast the call that set them, so they are cleared for the whole list before linking
    // begins. With 8 destinations, the ids 3, 7, 3, 99 then link 3 to 7 with a count of 2: the
    // second 3 is already marked and 99 does not exist.
    for (u32 i = 0; i < count; ++i) {
        if (auto* destination = listed(i)) {
            destination->SetBeingLinked(false);
        }
    }
    SplitterDestinationData* first = nullptr;
    SplitterDestinationData* last = nullptr;
    u32 linked = 0;
    for (u32 i = 0; i < count; ++i) {
        auto* destination = listed(i);
        if (destination == nullptr || destination->IsBeingLinked()) {
            continue;
        }
        destination->SetBeingLinked(true);
        if (last != nullptr) {
            last->SetNext(destination);
        } else {
            first = destination;
        }
        last = destination;
        ++linked;
    }
    if (last == nullptr) {
        return;
    }
    // The last destination may still point into another splitter's list that held it before.
    last->SetNext(nullptr);
    splitter.SetDestinations(first);
    splitter.SetDestinationCount(linked);
}

} // namespace AudioCore::Renderer
