#include "video_core/engines/pitch_lines.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "common/logging/log.h"
#include "video_core/memory_manager.h"

namespace Tegra::Engines::PitchLines {
namespace {

using LineRange = std::pair<u64, u64>; // first and last line

s64 FloorDiv(s64 value, s64 divisor) {
    return value / divisor - (value % divisor != 0 && value < 0 ? 1 : 0);
}

s64 CeilDiv(s64 value, s64 divisor) {
    return -FloorDiv(-value, divisor);
}

u64 Times(u64 a, u64 b) {
    return b != 0 && a > std::numeric_limits<u64>::max() / b ? std::numeric_limits<u64>::max() : a * b;
}

u64 Plus(u64 a, u64 b) {
    return a > std::numeric_limits<u64>::max() - b ? std::numeric_limits<u64>::max() : a + b;
}

// The lines i in [begin, end) whose first + i * step lies in [low, high].
std::optional<LineRange> LinesWithin(s64 first, s64 step, s64 low, s64 high, u64 begin, u64 end) {
    if (low > high || begin >= end) {
        return std::nullopt;
    }
    s64 from = static_cast<s64>(begin);
    s64 to = static_cast<s64>(end) - 1;
    if (step == 0) {
        if (first < low || first > high) {
            return std::nullopt;
        }
    } else if (step > 0) {
        from = std::max(from, CeilDiv(low - first, step));
        to = std::min(to, FloorDiv(high - first, step));
    } else {
        from = std::max(from, CeilDiv(first - high, -step));
        to = std::min(to, FloorDiv(first - low, -step));
    }
    if (from > to) {
        return std::nullopt;
    }
    return LineRange{static_cast<u64>(from), static_cast<u64>(to)};
}

class Walk {
public:
    Walk(MemoryManager& memory_, const Lines& lines_)
        : memory{memory_}, lines{lines_}, space_end{u64{1} << memory_.AddressSpaceBits()} {}

    void Run();

private:
    // Bytes [dst, dst + length) from [src, src + length), or zeros.
    struct Part {
        u64 dst;
        u64 src;
        u64 length;
        bool zero;
    };

    u64 Dst(u64 line) const {
        return lines.out + static_cast<u64>(static_cast<s64>(line) * lines.pitch_out);
    }
    u64 Src(u64 line) const {
        return lines.in + static_cast<u64>(static_cast<s64>(line) * lines.pitch_in);
    }
    u64 Magnitude(s64 pitch) const {
        return pitch < 0 ? static_cast<u64>(-pitch) : static_cast<u64>(pitch);
    }
    u64 LinesInSpace() const;
    void FindReaders(u64 low, u64 high);
    void OntoOneLine(u64 last);
    bool LineChangesNothing();
    template <typename Visit>
    void ForEachVisit(u64 begin, u64 end, u64 low, u64 high, Visit&& visit) const;
    u64 CountVisits(u64 begin, u64 end, u64 low, u64 high) const;
    void Move(u64 begin, u64 end, u64 low, u64 high, bool coalesce);
    void Emit(const Part& part, bool coalesce);
    void Flush();
    void Skip(u64 calls, u64 bytes) const;

    MemoryManager& memory;
    const Lines lines;
    const u64 space_end;
    MemoryManager::RangeList runs; // the destination's mapped runs, in the order the lines meet them
    std::vector<LineRange> readers; // lines from 1 on reading memory the destination lines write
    bool self_aliased = false;      // two destination bytes share memory
    std::vector<u8> source;      // bytes compared by LineChangesNothing
    std::vector<u8> destination;
    std::optional<Part> pending;
    bool pending_coalesces = false;
};

// The lines before the first whose start lies past the space or below zero.
u64 Walk::LinesInSpace() const {
    if (lines.pitch_out == 0) {
        return lines.count;
    }
    const u64 step = Magnitude(lines.pitch_out);
    const u64 fitting =
        lines.pitch_out > 0 ? (space_end - lines.out + step - 1) / step : lines.out / step + 1;
    return std::min(lines.count, fitting);
}

void Walk::Run() {
    if (lines.length == 0 || lines.count == 0 || lines.out >= space_end) {
        return;
    }
    const u64 count = LinesInSpace();
    const u64 last = count - 1;
    const bool down = lines.pitch_out < 0;
    const u64 low = down ? Dst(last) : lines.out;
    const u64 high = std::min(space_end, (down ? lines.out : Dst(last)) + lines.length);
    runs = memory.GetSubmappedRange(low, high - low);
    if (runs.empty()) {
        return; // no line writes a mapped byte
    }
    if (down) {
        std::reverse(runs.begin(), runs.end());
    }
    const u64 step = Magnitude(lines.pitch_out);
    const bool overlapping = step < lines.length;
    const bool contiguous = lines.pitch_in == lines.pitch_out && step == lines.length;
    if (overlapping || contiguous) {
        FindReaders(low, high); // the lines then cover [low, high) without a gap
    }
    if (step == 0) {
        OntoOneLine(last);
        return;
    }
    // Up to the last line that reads what earlier lines wrote, every line
    // moves whole; after it only what later lines leave of each.
    const u64 whole_end = overlapping || contiguous ? (readers.empty() ? 0 : readers.back().second + 1) : count;
    const u64 part_low = overlapping && !down ? 0 : overlapping ? lines.length - step : 0;
    const u64 part_high = overlapping && !down ? step : lines.length;
    const bool coalesce = (overlapping || contiguous) && lines.pitch_in == lines.pitch_out &&
                          (!down || !self_aliased);
    const u64 whole = CountVisits(0, whole_end, 0, lines.length) +
                      (last >= whole_end ? CountVisits(last, count, 0, lines.length) : 0);
    const u64 parts = CountVisits(whole_end, last, part_low, part_high);
    const u64 calls = whole + (coalesce ? std::min<u64>(parts, runs.size()) : parts);
    const u64 bytes = Plus(Times(whole, lines.length), Times(parts, part_high - part_low));
    if (Plus(Times(calls, kVisitCost), bytes) > kWorkBound) {
        Skip(calls, bytes);
        return;
    }
    Move(0, whole_end, 0, lines.length, false);
    Move(whole_end, last, part_low, part_high, coalesce);
    if (last >= whole_end) {
        Move(last, count, 0, lines.length, coalesce);
    }
    Flush();
}

// The lines from 1 on whose source shares memory with the destination
// lines' [low, high), as ranges in order; and whether the destination
// shares memory with itself.
void Walk::FindReaders(u64 low, u64 high) {
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> written;
    for (const MemoryManager::HostRun& run : memory.HostRuns(low, high - low)) {
        const auto start = reinterpret_cast<std::uintptr_t>(run.host);
        written.emplace_back(start, start + run.length);
    }
    std::sort(written.begin(), written.end());
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> merged;
    for (const auto& range : written) {
        if (!merged.empty() && range.first < merged.back().second) {
            self_aliased = true;
        }
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    const s64 in = static_cast<s64>(lines.in);
    const s64 length = static_cast<s64>(lines.length);
    const std::optional<LineRange> inside =
        LinesWithin(in, lines.pitch_in, 0, static_cast<s64>(space_end - 1), 0, LinesInSpace());
    if (merged.empty() || !inside) {
        return; // lines starting outside the space read zeros
    }
    const u64 first = Src(inside->first);
    const u64 final = Src(inside->second);
    const u64 src_low = std::min(first, final);
    const u64 src_high = std::min(space_end, std::max(first, final) + lines.length);
    for (const MemoryManager::HostRun& run : memory.HostRuns(src_low, src_high - src_low)) {
        const auto start = reinterpret_cast<std::uintptr_t>(run.host);
        const std::uintptr_t end = start + run.length;
        auto range = std::upper_bound(merged.begin(), merged.end(), start,
                                      [](std::uintptr_t value, const auto& item) { return value < item.second; });
        for (; range != merged.end() && range->first < end; ++range) {
            const s64 shared_low = static_cast<s64>(run.gpu_addr + (std::max(start, range->first) - start));
            const s64 shared_high = static_cast<s64>(run.gpu_addr + (std::min(end, range->second) - start));
            // Lines starting in (shared_low - length, shared_high) read it.
            if (const auto reading = LinesWithin(in, lines.pitch_in, std::max<s64>(0, shared_low - length + 1),
                                                 shared_high - 1, 1, LinesInSpace())) {
                readers.push_back(*reading);
            }
        }
    }
    std::sort(readers.begin(), readers.end());
    std::vector<LineRange> joined;
    for (const LineRange& range : readers) {
        if (!joined.empty() && range.first <= joined.back().second + 1) {
            joined.back().second = std::max(joined.back().second, range.second);
        } else {
            joined.push_back(range);
        }
    }
    readers = std::move(joined);
}

// Every line writes the same bytes: the last leaves them as it read them,
// so it alone moves unless it reads what earlier lines wrote; then the
// walk starts from the last line before it that does not.
void Walk::OntoOneLine(u64 last) {
    if (readers.empty() || readers.back().second < last) {
        memory.CopyBlock(Dst(last), Src(last), lines.length, VideoCommon::CacheType::All);
        return;
    }
    const u64 start = readers.back().first - 1;
    const u64 line_work = Plus(kVisitCost, lines.length);
    const u64 walk = last - start + 1;
    // With both pitches zero every line is the same copy: once one would
    // change nothing, no later one does either.
    const bool repeats = lines.pitch_in == 0;
    if (!repeats && Times(walk, line_work) > kWorkBound) {
        Skip(walk, Times(walk, lines.length));
        return;
    }
    u64 work = 0;
    for (u64 line = start; line <= last; ++line) {
        if (repeats && LineChangesNothing()) {
            return;
        }
        if (work > kWorkBound) {
            LOG_ERROR(HW_GPU, "Copy engine: {} pitch lines of {} bytes onto one line still change it after {} "
                      "lines; the other {} skipped", lines.count, lines.length, line - start, last - line + 1);
            return;
        }
        memory.CopyBlock(Dst(line), Src(line), lines.length, VideoCommon::CacheType::All);
        work = Plus(work, line_work);
    }
}

// Whether the line (both pitches zero) would write every mapped byte of the
// destination with the byte already there.
bool Walk::LineChangesNothing() {
    constexpr u64 kChunk = 64 * 1024;
    source.resize(kChunk);
    destination.resize(kChunk);
    for (const auto& [address, size] : runs) {
        for (u64 done = 0; done < size; done += kChunk) {
            const auto count = static_cast<std::size_t>(std::min<u64>(kChunk, size - done));
            memory.ReadBlock(lines.in + (address - lines.out) + done, source.data(), count);
            memory.ReadBlock(address + done, destination.data(), count);
            if (!std::equal(source.begin(), source.begin() + count, destination.begin())) {
                return false;
            }
        }
    }
    return true;
}

// Calls visit(first, last) for the lines in [begin, end) whose bytes [low,
// high) touch a mapped destination run, in line order.
template <typename Visit>
void Walk::ForEachVisit(u64 begin, u64 end, u64 low, u64 high, Visit&& visit) const {
    u64 next = begin;
    for (const auto& [address, size] : runs) {
        const s64 run_low = static_cast<s64>(address);
        const s64 run_high = static_cast<s64>(address + size);
        const auto touching = LinesWithin(static_cast<s64>(lines.out), lines.pitch_out,
                                          run_low - static_cast<s64>(high) + 1,
                                          run_high - static_cast<s64>(low) - 1, next, end);
        if (touching) {
            visit(touching->first, touching->second);
            next = touching->second + 1;
        }
    }
}

u64 Walk::CountVisits(u64 begin, u64 end, u64 low, u64 high) const {
    u64 visits = 0;
    ForEachVisit(begin, end, low, high, [&](u64 first, u64 final) { visits += final - first + 1; });
    return visits;
}

// Moves bytes [low, high) of the lines in [begin, end) that touch a mapped
// destination run. A part of a line past its start reads as the whole line
// would: zeros when the line starts outside the space.
void Walk::Move(u64 begin, u64 end, u64 low, u64 high, bool coalesce) {
    ForEachVisit(begin, end, low, high, [&](u64 first, u64 final) {
        for (u64 line = first; line <= final; ++line) {
            const bool wraps = lines.pitch_in < 0 && line * Magnitude(lines.pitch_in) > lines.in;
            Emit({Dst(line) + low, wraps ? Src(line) : Src(line) + low, high - low, wraps}, coalesce);
        }
    });
}

// Parts next to each other on both sides join into one copy.
void Walk::Emit(const Part& part, bool coalesce) {
    if (pending && coalesce && pending_coalesces && part.zero == pending->zero) {
        if (part.dst == pending->dst + pending->length &&
            (part.zero || part.src == pending->src + pending->length)) {
            pending->length += part.length;
            return;
        }
        if (part.dst + part.length == pending->dst && (part.zero || part.src + part.length == pending->src)) {
            pending->dst = part.dst;
            pending->src = part.src;
            pending->length += part.length;
            return;
        }
    }
    Flush();
    pending = part;
    pending_coalesces = coalesce;
}

void Walk::Flush() {
    if (pending) {
        // Past the end of the space every byte reads as zero.
        memory.CopyBlock(pending->dst, pending->zero ? space_end : pending->src,
                         static_cast<std::size_t>(pending->length), VideoCommon::CacheType::All);
        pending.reset();
    }
}

void Walk::Skip(u64 calls, u64 bytes) const {
    LOG_ERROR(HW_GPU, "Copy engine: {} pitch lines of {} bytes (pitches {} and {}) would take {} copies of {} "
              "bytes in all; copy skipped", lines.count, lines.length, lines.pitch_in, lines.pitch_out, calls,
              bytes);
}

} // namespace

void Copy(MemoryManager& memory, const Lines& lines) {
    Walk{memory, lines}.Run();
}

} // namespace Tegra::Engines::PitchLines
