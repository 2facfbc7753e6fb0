// Clearing and copying mix buffers, and playing out the levels of stopped
// voices (depop) so that they do not click.
#include <algorithm>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// Signed overflow is undefined in C++, so the sum is taken in u32 and wraps: 0x7FFFFFFF + 1 gives
// -0x80000000.
s32 WrappingAdd32(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b));
}

} // namespace

// Zeroes the storage of the whole list in one go, so it needs no index and no MixBuffer check.
void ClearMixBufferCommand::Process(const Processor& processor) {
    std::fill(processor.mix_buffers.begin(), processor.mix_buffers.end(), 0);
}

void CopyMixBufferCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("CopyMixBufferCommand\n\tinput {:02X} output {:02X}\n", body.input_index,
                          body.output_index);
}

void CopyMixBufferCommand::Process(const Processor& processor) {
    const auto output = MixBuffer(processor, body.output_index);
    const auto input = MixBuffer(processor, body.input_index);
    // Both spans run for sample_count samples, so the copy fits exactly. If either index is
    // refused, the output keeps what it held.
    if (!output.empty() && !input.empty()) {
        std::copy(input.begin(), input.end(), output.begin());
    }
}

void DepopPrepareCommand::Dump(const Processor&, std::string& string) {
    string += "DepopPrepareCommand\n\tinputs: ";
    const u32 count = std::min<u32>(static_cast<u32>(body.buffer_count), 24);
    for (u32 i = 0; i < count; ++i) {
        string += fmt::format("{:02X}, ", body.inputs[i]);
    }
    string += "\n";
}

// Moves each input's leftover level into the depop buffer, where it adds to what other voices left
// for the same mix buffer.
void DepopPrepareCommand::Process(const Processor& processor) {
    auto* previous_samples = reinterpret_cast<s32*>(body.previous_samples);
    auto* depop_buffer = reinterpret_cast<s32*>(body.depop_buffer);
    const u32 count = std::min<u32>(static_cast<u32>(body.buffer_count), 24);
    for (u32 i = 0; i < count; ++i) {
        if (previous_samples[i] == 0) {
            continue;
        }
        // The depop buffer holds one value per mix buffer of the list.
        const s16 index = body.inputs[i];
        // The same index addresses the depop buffer, so it has to pass this check before the write
        // below. A refused entry keeps its previous sample.
        if (MixBuffer(processor, index).empty()) {
            continue;
        }
        depop_buffer[index] = WrappingAdd32(depop_buffer[index], previous_samples[i]);
        // Zeroed once handed over, or the next run would add the same level again.
        previous_samples[i] = 0;
    }
}

void DepopForMixBuffersCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("DepopForMixBuffersCommand\n\tinput {:02X} count {} decay {}\n", body.input, body.count,
                          static_cast<f32>(body.decay) / 32768.0f);
}

void DepopForMixBuffersCommand::Process(const Processor& processor) {
    auto* depop_buffer = reinterpret_cast<s32*>(body.depop_buffer);
    // The sum is taken in 64 bits so that it cannot wrap before the clamp. With 5 buffers, input 2
    // and count 4 give an end of 5, so buffers 2, 3 and 4 are handled.
    const u64 end = std::min<u64>(u64{static_cast<u32>(body.input)} + static_cast<u32>(body.count),
                                  processor.buffer_count);
    for (u64 b = static_cast<u32>(body.input); b < end; ++b) {
        const s32 depop = depop_buffer[b];
        const auto samples = MixBuffer(processor, static_cast<s64>(b));
        if (depop == 0 || samples.empty()) {
            continue;
        }
        // The decay works on the magnitude, because shifting a negative number right rounds away
        // from zero and would stick at -1. With a decay of 0x4000, a depop of -1000 adds -500,
        // then -250, then -125.
        u32 level = depop < 0 ? 0u - static_cast<u32>(depop) : static_cast<u32>(depop);
        for (s32& sample : samples) {
            level = static_cast<u32>(WrappingMul(level, body.decay) >> 15);
            sample = WrappingAdd32(sample, static_cast<s32>(depop > 0 ? level : 0u - level));
        }
        // The level reached is stored with its sign put back, so the next run carries on the fade
        // where this one ended.
        depop_buffer[b] = static_cast<s32>(depop > 0 ? level : 0u - level);
    }
}

} // namespace AudioCore::Renderer
