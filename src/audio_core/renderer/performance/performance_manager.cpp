/*
 * Keeps timing records for the frame being built and a ring of finished frames, all in one buffer.
 * GetNextEntry reserves a record in the first frame of the buffer and hands out the offsets where
 * its times are to be written. TapFrame copies that frame into the ring and empties it, and
 * CopyHistories later packs the waiting frames for the caller. The outer class picks one of two
 * record layouts by format and forwards to it, so Initialize must run before the other calls have
 * any effect.
 */
#include "audio_core/renderer/performance/performance_manager.h"

#include <algorithm>
#include <cstring>

#include "audio_core/common/audio_renderer_parameter.h"
#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

u64 EntryCount(const AudioRendererParameterInternal& params) {
    // The 1 is the final mix. The first operand is widened so that the sum is done in 64 bits: 24
    // voices, 1 sink, 4 sub mixes and 2 effects give 32.
    return u64{params.voices} + params.sinks + params.sub_mixes + 1 + params.effects;
}

// Copies bytes instead of casting the pointer, so the offset needs no alignment. The range is not
// checked here; callers keep offset + sizeof(T) inside the buffer.
template <typename T>
T Load(std::span<const u8> buffer, u64 offset) {
    T value;
    std::memcpy(&value, buffer.data() + offset, sizeof(T));
    return value;
}

template <typename T>
void Store(std::span<u8> buffer, u64 offset, const T& value) {
    std::memcpy(buffer.data() + offset, &value, sizeof(T));
}

// One layout of the performance buffer; all access goes through byte
// offsets, as the DSP's performance commands see the buffer.
template <PerformanceVersion Version, typename Header, typename Entry, typename Detail>
class PerformanceManagerImpl final : public PerformanceManager::Impl {
    static constexpr bool IsVersion2 = Version == PerformanceVersion::Version2;

public:
    void Initialize(std::span<u8> buffer_, u64 size, const AudioRendererParameterInternal& params, u32 format,
                    const MemoryPoolInfo& pool) override {
        buffer = buffer_.first(std::min<u64>(size, buffer_.size()));
        entries_max = static_cast<u32>(EntryCount(params));
        // Must agree with FrameSize, which callers can use without an instance.
        frame_size = sizeof(Header) + u64{entries_max} * sizeof(Entry) + MaxPerformanceDetails * sizeof(Detail);
        const u64 frames = buffer.size() / frame_size;
        // The first frame is the one being built, and only the rest form the ring: room for 4
        // frames gives max_frames 3. With room for one, records can be taken but no history is
        // kept.
        max_frames = frames > 0 ? static_cast<u32>(frames - 1) : 0;
        translated_buffer = pool.Translate(reinterpret_cast<u64>(buffer.data()), buffer.size());
        history_size = frames > 1 ? buffer.size() - frame_size : 0;
        detail_target = 0;
        version = format;
        entry_count = 0;
        detail_count = 0;
        // SetCounts reads and writes a whole header, so at least one frame must fit.
        if (!buffer.empty() && frames > 0) {
            SetCounts(0, 0, 0);
        }
        output_frame_index = 0;
        last_output_frame_index = 0;
        is_initialized = frames > 0;
    }

    bool IsInitialized() const override { return is_initialized; }

    // Reads from last_output_frame_index up to output_frame_index; equal indexes mean that nothing
    // is waiting. Returns the bytes used by the packed frames.
    u32 CopyHistories(std::span<u8> out) override {
        if (out.empty() || !is_initialized) {
            return 0;
        }
        u64 written = 0;
        while (last_output_frame_index != output_frame_index) {
            // Guards the modulo at the end of the loop, which would divide by zero.
            if (max_frames == 0) {
                LOG_WARNING(Service_Audio, "max_frames should not be 0! Skipping frame to avoid a crash");
                last_output_frame_index++;
                continue;
            }
            const u64 frame = frame_size * (1 + u64{last_output_frame_index});
            const auto header = Load<Header>(buffer, frame);
            // The counts come from the buffer, where commands are given the offset to write them,
            // so they are limited to what a frame can hold before they drive any loop.
            const u64 entries = std::min(header.entry_count, entries_max);
            const u64 details = std::min(header.detail_count, MaxPerformanceDetails);
            // The records plus two headers, one for the frame and one for the closing empty
            // header. For 2 entries and 3 details that is 5 * 24 + 96 = 216 bytes in version 2 and
            // 8 * 16 = 128 in version 1. It is an upper bound, as CopyFrame leaves out blank
            // records.
            const u64 need = IsVersion2 ? (entries + details) * 24 + 96 : (entries + details + 3) * 16;
            if (out.size() - written < need) {
                // Frames are copied whole or not at all; one that does not fit keeps its place in
                // the ring for the next call.
                break;
            }
            written += CopyFrame(out.subspan(written), frame, header, entries, details);
            last_output_frame_index = (last_output_frame_index + 1) % max_frames;
        }
        // A zeroed header after the last frame shows a reader where to stop. It is not part of the
        // returned size.
        if (written > 0 && out.size() - written > sizeof(Header)) {
            Store(out, written, Header{});
        }
        return static_cast<u32>(written);
    }

    bool GetNextEntry(PerformanceEntryAddresses& addresses, u64*& value, u8 sys_detail_type,
                      s32 node_id) override {
        if constexpr (IsVersion2) {
            if (!TakeDetail(addresses, sys_detail_type, PerformanceEntryType::Invalid, node_id)) {
                return false;
            }
            // TakeDetail has already advanced the count, so the new record is the one before it.
            // The pointer leads straight into the frame being built, and TapFrame carries the
            // value into the ring.
            const u64 detail = DetailOffset(detail_count - 1);
            value = reinterpret_cast<u64*>(buffer.data() + detail + offsetof(Detail, value));
            return true;
        } else {
            (void)addresses, (void)value, (void)sys_detail_type, (void)node_id;
            // Version 1 details have no value field, so nothing is reserved and the outputs are
            // left as they were.
            return false;
        }
    }

    bool GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceEntryType entry_type,
                      s32 node_id) override {
        if (!is_initialized || entry_count >= entries_max) {
            return false;
        }
        const u64 entry = sizeof(Header) + u64{entry_count} * sizeof(Entry);
        Entry record{};
        record.node_id = static_cast<u32>(node_id);
        record.entry_type = entry_type;
        // Writing a fresh record zeroes the times left by an earlier frame. If no command fills
        // them in, CopyFrame sees a blank record and skips it.
        Store(buffer, entry, record);
        // In version 1 the entry with index 2 starts at 24 + 2 * 16 = 56, so its start time is at
        // 60 and its processed time at 64.
        addresses = {translated_buffer, entry + offsetof(Entry, start_time), offsetof(Header, entry_count),
                     entry + offsetof(Entry, processed_time)};
        // Only the local count moves; the count in the header is reached through the offset handed
        // out above.
        entry_count++;
        return true;
    }

    bool GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceDetailType detail_type,
                      PerformanceEntryType entry_type, s32 node_id) override {
        return TakeDetail(addresses, static_cast<u8>(detail_type), entry_type, node_id);
    }

    void TapFrame(bool dsp_behind, u32 voices_dropped, u64 rendering_start_tick) override {
        if (!is_initialized) {
            return;
        }
        if (max_frames != 0) {
            if (history_size != 0 && !buffer.empty()) {
                // Slot 0 of the ring lies one frame into the buffer, behind the frame being built.
                const u64 slot = frame_size * (1 + u64{output_frame_index});
                std::memmove(buffer.data() + slot, buffer.data(), frame_size);
                // The stamps go into the copy, after the move; stamped earlier, they would be
                // overwritten by it.
                auto header = Load<Header>(buffer, slot);
                header.frame_index = frame_index++;
                if constexpr (IsVersion2) {
                    header.voices_dropped = voices_dropped;
                    header.start_time = rendering_start_tick;
                    header.render_time_exceeded = dsp_behind;
                }
                Store(buffer, slot, header);
            }
            // Since equal indexes mean empty, a ring of 3 slots can show at most 2 unread frames.
            output_frame_index = (output_frame_index + 1) % max_frames;
        }
        // The header and the local counts are reset together, so the next frame starts again at
        // record 0. The old records stay in memory until they are reserved again.
        SetCounts(0, 0, 0);
        entry_count = 0;
        detail_count = 0;
    }

    // The target starts at 0, so node id 0 matches until another target is set.
    bool IsDetailTarget(u32 node_id) const override { return detail_target == node_id; }
    void SetDetailTarget(u32 node_id) override { detail_target = node_id; }

private:
    u64 DetailOffset(u32 index) const {
        // Details start behind the room for all entries, not behind those in use, so their offsets
        // do not move as entries are added. With 32 entries in version 2 the first one is at 48 +
        // 768 = 816.
        return sizeof(Header) + u64{entries_max} * sizeof(Entry) + u64{index} * sizeof(Detail);
    }

    void SetCounts(u32 entries, u32 details, u32 unused) {
        (void)unused;
        // Loads the header first so that its other fields survive the write.
        auto header = Load<Header>(buffer, 0);
        header.entry_count = entries;
        header.detail_count = details;
        Store(buffer, 0, header);
    }

    bool TakeDetail(PerformanceEntryAddresses& addresses, u8 detail_type, PerformanceEntryType entry_type,
                    s32 node_id) {
        // The limit of 100 is shared by system details and ordinary ones, as both take records
        // from the same area.
        if (!is_initialized || detail_count >= MaxPerformanceDetails) {
            return false;
        }
        const u64 detail = DetailOffset(detail_count);
        Detail record{};
        record.node_id = static_cast<u32>(node_id);
        record.detail_type = detail_type;
        record.entry_type = entry_type;
        Store(buffer, detail, record);
        addresses = {translated_buffer, detail + offsetof(Detail, start_time), offsetof(Header, detail_count),
                     detail + offsetof(Detail, processed_time)};
        detail_count++;
        return true;
    }

    // One history frame into out: its header, then the entries and details
    // that recorded anything.
    u64 CopyFrame(std::span<u8> out, u64 frame, const Header& source, u64 entries, u64 details) {
        // Room is left for the header, which is written last because its counts, size and total
        // are known only after the records are packed. The caller has already checked that out is
        // large enough.
        u64 at = sizeof(Header);
        u32 copied_entries = 0;
        u32 copied_details = 0;
        u32 total_time = 0;
        for (u64 e = 0; e < entries; ++e) {
            const auto entry = Load<Entry>(buffer, frame + sizeof(Header) + e * sizeof(Entry));
            if (entry.start_time != 0 || entry.processed_time != 0) {
                Store(out, at, entry);
                at += sizeof(Entry);
                copied_entries++;
                // Only entries add to the total; the details' times are left out of it.
                total_time += entry.processed_time;
            }
        }
        // The source keeps a gap for unused entries, while the output places details directly
        // behind the last copied entry.
        const u64 detail_area = frame + sizeof(Header) + u64{entries_max} * sizeof(Entry);
        for (u64 d = 0; d < details; ++d) {
            const auto detail = Load<Detail>(buffer, detail_area + d * sizeof(Detail));
            if (detail.start_time != 0 || detail.processed_time != 0) {
                Store(out, at, detail);
                at += sizeof(Detail);
                copied_details++;
            }
        }
        Header header{};
        header.magic = PerformanceMagic;
        header.entry_count = copied_entries;
        header.detail_count = copied_details;
        // The packed size, which is also the distance to the next frame's header: 2 entries and 1
        // detail in version 2 give 48 + 48 + 24 = 120.
        header.next_offset = static_cast<u32>(at);
        header.total_processing_time = total_time;
        header.frame_index = source.frame_index;
        if constexpr (IsVersion2) {
            header.voices_dropped = source.voices_dropped;
            header.start_time = source.start_time;
            header.render_time_exceeded = source.render_time_exceeded;
        }
        Store(out, 0, header);
        return at;
    }

    std::span<u8> buffer;
    u64 translated_buffer{};
    u32 entries_max{};
    u32 entry_count{};
    u32 detail_count{};
    u64 history_size{};
    // The ring's write position, moved by TapFrame; last_output_frame_index is the read position,
    // moved by CopyHistories.
    u32 output_frame_index{};
    u32 last_output_frame_index{};
    // A running number for stored frames. Unlike the ring positions it does not wrap at
    // max_frames.
    u32 frame_index{};
    u32 max_frames{};
    u64 frame_size{};
    bool is_initialized{};
    u32 detail_target{};
    u32 version{};
};

using PerformanceManagerImplVersion1 = PerformanceManagerImpl<PerformanceVersion::Version1,
                                                              PerformanceFrameHeaderVersion1,
                                                              PerformanceEntryVersion1, PerformanceDetailVersion1>;
using PerformanceManagerImplVersion2 = PerformanceManagerImpl<PerformanceVersion::Version2,
                                                              PerformanceFrameHeaderVersion2,
                                                              PerformanceEntryVersion2, PerformanceDetailVersion2>;

} // namespace

u64 PerformanceManager::FrameSize(const AudioRendererParameterInternal& params, u32 format) {
    const u64 entries = EntryCount(params);
    // The constants are one header and 100 details: 48 + 2400 and 24 + 1600. With 32 entries a
    // frame takes 3216 bytes in format 2 and 2136 otherwise.
    return format == 2 ? 24 * entries + 2448 : 16 * entries + 1624;
}

void PerformanceManager::CreateImpl(u32 format) {
    // A repeated Initialize starts over with a new instance, so ring positions and the detail
    // target are not carried across.
    impl.reset();
    switch (format) {
    case 1:
        impl = std::make_unique<PerformanceManagerImplVersion1>();
        break;
    case 2:
        impl = std::make_unique<PerformanceManagerImplVersion2>();
        break;
    default:
        LOG_WARNING(Service_Audio, "Invalid PerformanceMetricsDataFormat {}, creating version 1", format);
        impl = std::make_unique<PerformanceManagerImplVersion1>();
        break;
    }
}

void PerformanceManager::Initialize(std::span<u8> buffer, u64 size, const AudioRendererParameterInternal& params,
                                    const BehaviorInfo& behavior, const MemoryPoolInfo& pool) {
    Initialize(buffer, size, params, behavior.GetPerformanceMetricsDataFormat(), pool);
}

void PerformanceManager::Initialize(std::span<u8> buffer, u64 size, const AudioRendererParameterInternal& params,
                                    u32 format, const MemoryPoolInfo& pool) {
    CreateImpl(format);
    // An unknown format is passed on as 1, to match the layout CreateImpl fell back to.
    impl->Initialize(buffer, size, params, format == 2 ? 2 : 1, pool);
}

bool PerformanceManager::IsInitialized() const {
    // Without an instance, this and the calls below report false or 0 or do nothing, so callers
    // need no check of their own.
    return impl && impl->IsInitialized();
}

u32 PerformanceManager::CopyHistories(std::span<u8> out) {
    return impl ? impl->CopyHistories(out) : 0;
}

bool PerformanceManager::GetNextEntry(PerformanceEntryAddresses& addresses, u64*& value, u8 sys_detail_type,
                                      s32 node_id) {
    return impl && impl->GetNextEntry(addresses, value, sys_detail_type, node_id);
}

bool PerformanceManager::GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceEntryType entry_type,
                                      s32 node_id) {
    return impl && impl->GetNextEntry(addresses, entry_type, node_id);
}

bool PerformanceManager::GetNextEntry(PerformanceEntryAddresses& addresses, PerformanceDetailType detail_type,
                                      PerformanceEntryType entry_type, s32 node_id) {
    return impl && impl->GetNextEntry(addresses, detail_type, entry_type, node_id);
}

void PerformanceManager::TapFrame(bool dsp_behind, u32 voices_dropped, u64 rendering_start_tick) {
    if (impl) {
        impl->TapFrame(dsp_behind, voices_dropped, rendering_start_tick);
    }
}

bool PerformanceManager::IsDetailTarget(u32 node_id) const {
    return impl && impl->IsDetailTarget(node_id);
}

void PerformanceManager::SetDetailTarget(u32 node_id) {
    if (impl) {
        impl->SetDetailTarget(node_id);
    }
}

} // namespace AudioCore::Renderer
