// A command-list processor over a few mix buffers, for running single DSP
// commands.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"

namespace DspFixture {

using AudioCore::ADSP::AudioRenderer::CommandListProcessor;

// Runs one DSP command at a time on a processor whose mix buffers lie back to back in a vector
// that the test fills and reads. The processor works on that vector's own storage, so it must not
// be resized, and a copied Buffers would still work on the first one's samples. Buffer does not
// check its index, and Make zeroes a record's body so that a test sets just the fields it needs.
struct Buffers {
    Buffers(u32 buffer_count, u32 sample_count) : samples(size_t{buffer_count} * sample_count) {
        processor.sample_count = sample_count;
        processor.buffer_count = buffer_count;
        processor.mix_buffers = samples;
        processor.target_sample_rate = 48000;
    }
    s32* Buffer(u32 index) { return samples.data() + size_t{index} * processor.sample_count; }
    void Fill(u32 index, s32 value) { std::fill_n(Buffer(index), processor.sample_count, value); }

    template <typename Command>
    void Run(Command& command) {
        command.Process(processor);
    }
    template <typename Command>
    std::string Dump(Command& command) {
        std::string text;
        command.Dump(processor, text);
        return text;
    }

    std::vector<s32> samples;
    CommandListProcessor processor;
};

template <typename Command>
Command Make() {
    Command command;
    std::memset(static_cast<void*>(&command.body), 0, sizeof(command.body));
    return command;
}

} // namespace DspFixture
