/*
 * Turns the voice section of a renderer update into one text line and logs it when the text
 * differs from the last one kept. Update takes the section sizes from the input's header, finds
 * where the voice records start, and walks them at a fixed stride. The text kept in the object is
 * the only state between calls, so each session needs its own object for its changes to be told
 * apart.
 */
#include "services/audio/voice_summary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rt.h"

namespace rt::audio {
namespace {

// Version-1 voice input records: the summary steps through the voice
// section at this stride whatever the revision.
constexpr uint64_t kVoiceRecordSize = 368;
constexpr uint64_t kHeaderSize = 64;
constexpr size_t kLoggedSummaryLength = 600;

// Copies through memcpy because a record field need not be aligned for T. It checks no bounds, so
// callers compare the input's length first.
template <typename T>
T ReadAt(std::span<const uint8_t> bytes, uint64_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

void LogLine(int32_t session_id, uint32_t in_use, uint64_t slots, const std::string& summary) {
    // Only the logged text is cut; the caller compares and keeps the full summary, so a change
    // past 600 characters still logs a line.
    const std::string shown =
        summary.size() > kLoggedSummaryLength ? summary.substr(0, kLoggedSummaryLength) + " ..." : summary;
    Log("audren renderer %d (t=%.1f s): %u of %zu voices in use%s", session_id, Uptime().second, in_use,
        static_cast<size_t>(slots), shown.c_str());
}

} // namespace

bool VoiceSummaryEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("RT_AUDIO_VOICES");
        return value != nullptr && value[0] != '\0' && value[0] != '0';
    }();
    return enabled;
}

void VoiceSummary::Update(int32_t session_id, std::span<const uint8_t> input) {
    if (!VoiceSummaryEnabled() || input.size() < kHeaderSize) return;
    // The game's section sizes, added in 64 bits so that no sum wraps past
    // the length check.
    const uint64_t behaviour = ReadAt<uint32_t>(input, 4);
    const uint64_t pools = ReadAt<uint32_t>(input, 8);
    const uint64_t voices_size = ReadAt<uint32_t>(input, 12);
    const uint64_t resources = ReadAt<uint32_t>(input, 16);
    // The voice records follow the behaviour, pool and resource sections. With sizes 16, 32 and 48
    // they start at 64 + 96 = 160.
    const uint64_t start = kHeaderSize + behaviour + pools + resources;
    if (input.size() < start + voices_size) return;

    const uint64_t slots = voices_size / kVoiceRecordSize;
    // With no record slots, a line is due only if voices were listed before; clearing the kept
    // text makes the next empty update silent.
    if (slots == 0) {
        if (!last.empty()) {
            last.clear();
            LogLine(session_id, 0, 0, last);
        }
        return;
    }
    std::string summary;
    uint32_t in_use = 0;
    for (uint64_t slot = 0; slot < slots; ++slot) {
        const uint64_t record = start + slot * kVoiceRecordSize;
        // A zero byte at offset 9 marks a slot that is not in use.
        if (input[record + 9] == 0) continue;
        char entry[96];
        std::snprintf(entry, sizeof(entry), "%s[format %u, %u Hz, %u ch]", in_use == 0 ? ": " : " ",
                      unsigned{input[record + 11]}, ReadAt<uint32_t>(input, record + 12),
                      ReadAt<uint32_t>(input, record + 24));
        summary += entry;
        ++in_use;
    }
    // Slot numbers are not part of the text, so the same voices in the same order in other slots
    // count as no change.
    if (summary == last) return;
    last = summary;
    LogLine(session_id, in_use, slots, summary);
}

} // namespace rt::audio
