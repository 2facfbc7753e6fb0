// The one-line summary of the game's voices a renderer session logs when it
// changes (RT_AUDIO_VOICES): which voices are in use, with their format,
// rate and channel count, read from the update's voice records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rt::audio {

// Whether RT_AUDIO_VOICES asks for the lines (read once).
bool VoiceSummaryEnabled();

class VoiceSummary {
public:
    // Logs the summary of this update input when it differs from the last.
    void Update(int32_t session_id, std::span<const uint8_t> input);

private:
    std::string last;
};

} // namespace rt::audio
