/*
 * Moves frames of 32-bit samples between mix buffers and ring buffers in game memory, where a
 * header beside each ring holds its offsets. A write or read checks its arguments, loads the
 * header, copies the samples with a split where the ring ends, and stores the header last. A
 * failure on the way leaves the stored header as it was, so the position does not advance past
 * samples that were not moved. The capture path also counts total and lost samples against the
 * game's own counters.
 */
#include "audio_core/renderer/command/effect/aux_buffer.h"

#include <algorithm>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/data_source/guest_read.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Counterpart of ReadGuest that shares its reported_bad_memory flag, so after a failed read or
// write the later ones go unlogged while the flag stays set.
bool WriteGuest(const Processor& processor, u64 address, const void* data, std::size_t size) {
    if (processor.write_guest != nullptr && processor.write_guest(processor, address, data, size)) {
        return true;
    }
    if (!processor.reported_bad_memory) {
        processor.reported_bad_memory = true;
        LOG_ERROR(Service_Audio, "Game memory {:016X}+{:X} is not mapped, not written", address, size);
    }
    return false;
}

// Moves samples between a ring and a frame from ring position p, splitting
// where the ring ends; false when a piece lies outside mapped game memory
// (pieces before it were moved).
template <bool ToRing, typename Span>
bool RingCopy(const Processor& processor, u64 ring, u32 count_max, u32 position, Span frame) {
    size_t done = 0;
    u64 p = position;
    while (done < frame.size()) {
        // Callers let a position equal to count_max through, and it means the start of the ring.
        if (p == count_max) {
            p = 0;
        }
        // With a ring of 1000, position 900 and a frame of 240, the first piece is 100 samples and
        // the second is 140 from the ring's start. count_max must not be 0 here, as the remainder
        // below divides by it.
        const size_t piece = std::min<size_t>(count_max - p, frame.size() - done);
        const u64 address = ring + p * sizeof(s32);
        bool moved;
        if constexpr (ToRing) {
            moved = WriteGuest(processor, address, frame.data() + done, piece * sizeof(s32));
        } else {
            moved = ReadGuest(processor, address, frame.data() + done, piece * sizeof(s32));
        }
        if (!moved) {
            return false;
        }
        done += piece;
        p = (p + piece) % count_max;
    }
    return true;
}

// The checks a ring write makes before touching game memory; the aux and
// capture rings name their missing header differently.
bool CanWriteRing(std::size_t write_count, u64 header_address, u64 ring_address, u32 count_max,
                  const char* null_header_message) {
    // A frame longer than the ring would wrap onto its own first samples.
    if (write_count > count_max) {
        LOG_ERROR(Service_Audio,
                  "write_count must be smaller than count_max! write_count {}, count_max {}",
                  write_count, count_max);
        return false;
    }
    if (header_address == 0) {
        LOG_ERROR(Service_Audio, "{}", null_header_message);
        return false;
    }
    if (write_count == 0) {
        LOG_ERROR(Service_Audio, "input buffer is empty!");
        return false;
    }
    if (ring_address == 0) {
        LOG_ERROR(Service_Audio, "send_buffer is 0!");
        return false;
    }
    return count_max != 0;
}

} // namespace

void ResetAuxBufferDsp(const Processor& processor, u64 header_address) {
    if (header_address == 0) {
        LOG_ERROR(Service_Audio, "Aux info is 0!");
        return;
    }
    AuxBufferHeader header;
    // The whole header is read first so that writing it back keeps the fields that are not reset.
    if (!ReadGuest(processor, header_address, &header, sizeof(header))) {
        return;
    }
    header.read_offset = 0;
    header.write_offset = 0;
    header.total_sample_count = 0;
    WriteGuest(processor, header_address, &header, sizeof(header));
}

void WriteAuxBufferDsp(const Processor& processor, u64 header_address, u64 ring_address, u32 count_max,
                       std::span<const s32> input, u32 write_offset, u32 update_count) {
    if (!CanWriteRing(input.size(), header_address, ring_address, count_max, "send_info_ is 0!")) {
        return;
    }
    AuxBufferHeader header;
    if (!ReadGuest(processor, header_address, &header, sizeof(header))) {
        return;
    }
    // The sum is formed in 64 bits, so large offsets from game memory cannot wrap round to a small
    // value that passes the check.
    const u64 position = u64{header.write_offset} + write_offset;
    if (position > count_max ||
        !RingCopy<true>(processor, ring_address, count_max, static_cast<u32>(position), input)) {
        return;
    }
    // With an update_count of 0 the samples are stored but the offset stays. Otherwise, in a ring
    // of 1000, offset 900 plus 240 becomes 140.
    if (update_count != 0) {
        header.write_offset = static_cast<u32>((u64{header.write_offset} + update_count) % count_max);
    }
    WriteGuest(processor, header_address, &header, sizeof(header));
}

void WriteCaptureBufferDsp(const Processor& processor, u64 header_address, u64 ring_address, u32 count_max,
                           std::span<const s32> input, u32 write_offset, u32 update_count) {
    if (!CanWriteRing(input.size(), header_address, ring_address, count_max, "send_info is 0!")) {
        return;
    }
    CaptureBufferHeader header;
    if (!ReadGuest(processor, header_address, &header, sizeof(header))) {
        return;
    }
    const u64 position = u64{header.dsp.write_offset} + write_offset;
    if (position > count_max ||
        !RingCopy<true>(processor, ring_address, count_max, static_cast<u32>(position), input)) {
        return;
    }
    if (update_count != 0) {
        const u32 game_lost = header.game.lost_sample_count;
        const u32 game_total = header.game.total_sample_count;
        // The unsigned difference is how far the DSP's total is ahead of the game's. With totals
        // of 1500 and 400 and a ring of 1000 it is 1100, so this update is counted as lost. The
        // test uses the total from before this update.
        if (header.dsp.total_sample_count - game_total >= count_max) {
            u32 lost = header.dsp.lost_sample_count + update_count;
            // Counters are compared by their distance from the game's value, which still works
            // after they wrap. If the addition makes that distance smaller, it has overflowed, and
            // the counter is held at game_lost - 1, the largest distance 32 bits allow.
            if (lost - game_lost < header.dsp.lost_sample_count - game_lost) {
                lost = game_lost - 1;
            }
            header.dsp.lost_sample_count = lost;
        }
        header.dsp.write_offset = (header.dsp.write_offset + update_count + count_max) % count_max;
        u32 total = header.dsp.total_sample_count + update_count;
        // The total is held back in the same way: a distance of 0xFFFFFFF0 plus 0x20 would come
        // out as 0x10, so it is set to 0xFFFFFFFF instead.
        if (total - game_total < header.dsp.total_sample_count - game_total) {
            total = game_total - 1;
        }
        header.dsp.total_sample_count = total;
    }
    WriteGuest(processor, header_address, &header, sizeof(header));
}

u32 ReadAuxBufferDsp(const Processor& processor, u64 header_address, u64 ring_address, u32 count_max,
                     std::span<s32> output, u32 read_offset, u32 update_count) {
    const u32 n = static_cast<u32>(output.size());
    if (count_max == 0) {
        return 0;
    }
    if (n > count_max) {
        LOG_ERROR(Service_Audio, "count must be smaller than count_max! count {}, count_max {}", n,
                  count_max);
        return 0;
    }
    if (header_address == 0) {
        LOG_ERROR(Service_Audio, "return_info_ is 0!");
        return 0;
    }
    if (n == 0) {
        LOG_ERROR(Service_Audio, "output buffer is empty!");
        return 0;
    }
    if (ring_address == 0) {
        LOG_ERROR(Service_Audio, "return_buffer is 0!");
        return 0;
    }
    AuxBufferHeader header;
    if (!ReadGuest(processor, header_address, &header, sizeof(header))) {
        return 0;
    }
    // If the second piece of a wrapped copy fails, the output already holds the first. Returning 0
    // makes AuxCommand clear the whole buffer, so no partial frame is heard.
    const u64 position = u64{header.read_offset} + read_offset;
    if (position > count_max ||
        !RingCopy<false>(processor, ring_address, count_max, static_cast<u32>(position), output)) {
        return 0;
    }
    if (update_count != 0) {
        header.read_offset = static_cast<u32>((u64{header.read_offset} + update_count) % count_max);
    }
    WriteGuest(processor, header_address, &header, sizeof(header));
    return n;
}

} // namespace AudioCore::Renderer
