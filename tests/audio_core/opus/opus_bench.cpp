// Packets per second through the hardware Opus path (the guest decoder, the
// client's exchange with the DSP's Opus app and the app's libopus call): one
// decoder, and four decoders on four threads sharing the one client,
// against opus_decode called directly on one thread. 20 ms stereo packets
// at 96 kbit/s. A plain build over small shims (bench_shims.cpp).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <opus.h>

#include "audio_core/adsp/apps/opus/opus_decoder.h"
#include "audio_core/opus/decoder.h"
#include "audio_core/opus/decoder_manager.h"
#include "core/core.h"

namespace {

using namespace AudioCore::OpusDecoder;

// 20 ms at 48000 Hz. At this length, 100 packets cover the two seconds.
constexpr int kFrames = 960;
constexpr int kPackets = 100;

// Two seconds of a stereo sine with some noise, as packets.
const std::vector<std::vector<uint8_t>>& Packets() {
    // Encoded once, on the first call. Initialisation of a local static is thread-safe, so the
    // benchmark threads can share the packets, which they only read.
    static const auto packets = [] {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(96000));
        std::vector<std::vector<uint8_t>> result;
        uint32_t noise = 1;
        for (int p = 0; p < kPackets; ++p) {
            std::vector<int16_t> pcm(kFrames * 2);
            for (int i = 0; i < kFrames; ++i) {
                // A generator with a fixed seed that relies on unsigned wrap-around, so each run
                // encodes the same signal.
                noise = noise * 1664525 + 1013904223;
                // Time runs on across packets, so the sines have no jump at a packet boundary:
                // frame 0 of packet 1 is at 960 / 48000 = 0.02 s.
                const double t = (p * kFrames + i) / 48000.0;
                // The top byte adds 0 to 255, so the peak is 9255 and fits 16 bits.
                pcm[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + (noise >> 24));
                pcm[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 1000 * t) - (noise >> 24));
            }
            std::vector<uint8_t> packet(1500);
            const int size = opus_encode(encoder, pcm.data(), kFrames, packet.data(), 1500);
            packet.resize(static_cast<size_t>(size));
            // The guest framing: 4 bytes of payload size, high byte first, then 4 zero bytes. 240
            // bytes give 0, 0, 0, 240. The size is at most 1500, so the first two bytes stay 0.
            std::vector<uint8_t> framed{0, 0, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0, 0, 0, 0};
            framed.insert(framed.end(), packet.begin(), packet.end());
            result.push_back(std::move(framed));
        }
        opus_encoder_destroy(encoder);
        return result;
    }();
    return packets;
}

struct Hardware {
    Hardware() : app(Core::System::GetInstance()) {
        // The app has to be started, and its reply taken, before the client uses it. The client
        // and the manager are optionals so that they can be built after this exchange; they are
        // destroyed before the app they refer to.
        app.Send(AudioCore::ADSP::Direction::Dsp, AudioCore::ADSP::OpusDecoder::StartRequest);
        app.Receive(AudioCore::ADSP::Direction::Host);
        client.emplace(Core::System::GetInstance(), app);
        manager.emplace(Core::System::GetInstance(), *client);
    }
    AudioCore::ADSP::OpusDecoder::OpusDecoder app;
    std::optional<HardwareOpus> client;
    std::optional<OpusDecoderManager> manager;
};

Hardware& TheHardware() {
    static Hardware hardware;
    return hardware;
}

void DirectOpusDecode(benchmark::State& state) {
    int error = 0;
    ::OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    std::vector<int16_t> out(kFrames * 2);
    size_t next = 0;
    for (auto _ : state) {
        const auto& packet = Packets()[next++ % kPackets];
        // libopus takes the bare packet, so the 8 framing bytes are skipped.
        benchmark::DoNotOptimize(opus_decode(decoder, packet.data() + 8, static_cast<opus_int32>(packet.size() - 8),
                                             out.data(), kFrames, 0));
    }
    opus_decoder_destroy(decoder);
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used in both benchmarks so that their rates compare: time spent waiting for
// the app's reply counts, which the calling thread's CPU time would leave out.
BENCHMARK(DirectOpusDecode)->UseRealTime();

void HardwareOpusDecode(benchmark::State& state) {
    Hardware& hardware = TheHardware();
    OpusParametersEx parameters{48000, 2, false, {}};
    u32 size = 0;
    hardware.manager->GetWorkBufferSizeEx(parameters, size);
    // Each benchmark thread has a decoder and so a state of its own; what the threads contend for
    // is the one client.
    auto decoder = std::make_unique<AudioCore::OpusDecoder::OpusDecoder>(Core::System::GetInstance(), *hardware.client);
    if (decoder->Initialize(parameters, nullptr, size) != 0) {
        state.SkipWithError("initialize failed");
        return;
    }
    // Two channels of 2 bytes each make 4 bytes per frame.
    std::vector<uint8_t> out(kFrames * 4);
    size_t next = 0;
    for (auto _ : state) {
        u32 consumed = 0, samples = 0;
        u64 time = 0;
        const auto& packet = Packets()[next++ % kPackets];
        if (decoder->DecodeInterleaved(&consumed, &time, &samples, packet, out, false) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    // Counted per thread and summed by the library, so the four-thread rate is the total of all
    // four decoders.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HardwareOpusDecode)->UseRealTime()->Threads(1)->Threads(4);

} // namespace

BENCHMARK_MAIN();
