// Opus packets for the tests, made with libopus' encoder: a stereo sine
// with different pitches left and right.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "audio_core/adsp/apps/opus/opus_decoder.h"

namespace opus_test {

// One packet of frame_samples per channel at 48000 Hz.
std::vector<uint8_t> EncodePacket(int channels, int frame_samples, int first_sample = 0);
// The packet behind the 8-byte header the game puts before it.
std::vector<uint8_t> GuestInput(const std::vector<uint8_t>& packet);

// A started Opus app of its own, with a log of the requests it takes.
class StartedApp {
public:
    StartedApp();
    std::vector<uint32_t> Requests();

private:
    // Before the app, which reports its shutdown request here.
    std::mutex mutex;
    std::vector<uint32_t> requests;

public:
    AudioCore::ADSP::OpusDecoder::OpusDecoder app;
};

} // namespace opus_test
