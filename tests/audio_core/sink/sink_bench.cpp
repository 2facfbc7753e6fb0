// Appending a 240-frame block to a sink stream and playing it out (what one
// 5 ms device step costs the producer and the device's thread), against
// copying the same bytes in and out with memcpy. A plain build over small
// shims (bench_shims.cpp): no sanitizers, the stream's own code only.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio_core/sink/sink_stream.h"
#include "core/core.h"

namespace {

using AudioCore::Sink::SinkBuffer;
using AudioCore::Sink::SinkStream;

constexpr size_t kFrames = 240;

void AppendAndPlay(benchmark::State& state) {
    auto stream = std::make_unique<SinkStream>(Core::System::GetInstance(), AudioCore::Sink::StreamType::Out);
    stream->SetSystemVolume(static_cast<float>(state.range(0)) / 100.0f);
    std::vector<s16> block(kFrames * 2, 1234), scratch(kFrames * 2), out(kFrames * 2);
    for (auto _ : state) {
        // The producer's samples are rewritten in place by a volume other
        // than 1, so each append gets a fresh copy, as a device session does.
        scratch = block;
        SinkBuffer buffer{kFrames, 0, 1, false};
        stream->AppendBuffer(buffer, scratch);
        stream->ProcessAudioOutAndRender(out, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames * 4));
}
BENCHMARK(AppendAndPlay)->Arg(100)->Arg(50);

void DownMixAndPlay(benchmark::State& state) {
    auto stream = std::make_unique<SinkStream>(Core::System::GetInstance(), AudioCore::Sink::StreamType::Out);
    stream->SetSystemChannels(6);
    std::vector<s16> block(kFrames * 6, 1234), scratch(kFrames * 6), out(kFrames * 2);
    for (auto _ : state) {
        scratch = block;
        SinkBuffer buffer{kFrames, 0, 1, false};
        stream->AppendBuffer(buffer, scratch);
        stream->ProcessAudioOutAndRender(out, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames * 4));
}
BENCHMARK(DownMixAndPlay);

// The reference: the block copied to a scratch, into a ring and out again.
void Memcpy(benchmark::State& state) {
    std::vector<s16> block(kFrames * 2, 1234), scratch(kFrames * 2), ring(65536), out(kFrames * 2);
    size_t at = 0;
    for (auto _ : state) {
        scratch = block;
        std::memcpy(&ring[at], scratch.data(), scratch.size() * sizeof(s16));
        std::memcpy(out.data(), &ring[at], out.size() * sizeof(s16));
        at = (at + kFrames * 2) % (65536 - kFrames * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrames * 4));
}
BENCHMARK(Memcpy);

} // namespace

BENCHMARK_MAIN();
