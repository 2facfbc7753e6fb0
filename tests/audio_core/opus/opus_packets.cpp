/*
 * Builds encoded input for the Opus tests and starts the app that takes it. A packet goes from
 * EncodePacket through GuestInput, which puts its length in front, while StartedApp does the start
 * exchange and shares its request log with the observer under one mutex.
 */
#include "opus_packets.h"

#include <cmath>

#include <opus.h>

#include "core/core.h"

namespace opus_test {

std::vector<uint8_t> EncodePacket(int channels, int frame_samples, int first_sample) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
    std::vector<int16_t> pcm(static_cast<size_t>(frame_samples * channels));
    for (int i = 0; i < frame_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double pitch = c == 0 ? 440.0 : 1000.0;
            pcm[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(12000 * std::sin(2 * M_PI * pitch * (first_sample + i) / 48000.0));
        }
    }
    std::vector<uint8_t> packet(4000);
    const int size = opus_encode(encoder, pcm.data(), frame_samples, packet.data(), static_cast<int>(packet.size()));
    opus_encoder_destroy(encoder);
    // opus_encode returns a negative code on failure, so a failed encode gives an empty packet.
    packet.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return packet;
}

std::vector<uint8_t> GuestInput(const std::vector<uint8_t>& packet) {
    const auto size = static_cast<uint32_t>(packet.size());
    // The length is big-endian: 300 bytes give 00 00 01 2C, then four zero bytes follow.
    std::vector<uint8_t> input{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0, 0, 0, 0};
    input.insert(input.end(), packet.begin(), packet.end());
    return input;
}

StartedApp::StartedApp() : app(Core::System::GetInstance()) {
    // Set before the first Send, so the observer is in place when the start request goes out.
    app.SetRequestObserver([this](uint32_t code) {
        std::scoped_lock lock{mutex};
        requests.push_back(code);
    });
    app.Send(AudioCore::ADSP::Direction::Dsp, AudioCore::ADSP::OpusDecoder::StartRequest);
    app.Receive(AudioCore::ADSP::Direction::Host);
}

std::vector<uint32_t> StartedApp::Requests() {
    std::scoped_lock lock{mutex};
    // Empties the log, so the next call returns only newer codes.
    return std::exchange(requests, {});
}

} // namespace opus_test
