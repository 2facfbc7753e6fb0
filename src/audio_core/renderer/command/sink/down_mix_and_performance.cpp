// Down-mixing six channels to two before the device sink, and the
// performance stamps around measured parts of the list.
#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/mix_buffer_access.h"

namespace AudioCore::Renderer {
namespace {

using Processor = ADSP::AudioRenderer::CommandListProcessor;

// x times a Q16 coefficient, keeping 16 fraction bits.
s64 TimesQ16(s32 x, s64 coefficient) {
    // The shifted sample and the coefficient have 16 fraction bits each, so the product has 32 and
    // the final shift leaves 16. A sample of 1000 at 0x8000 gives 32768000, which is 500 in this
    // form.
    return WrappingMul(s64{x} << 16, coefficient) >> 16;
}

} // namespace

void DownMix6chTo2chCommand::Dump(const Processor&, std::string& string) {
    string += "DownMix6chTo2chCommand\n\tinputs:  ";
    for (const s16 input : body.inputs) {
        string += fmt::format("{:02X}, ", input);
    }
    string += "\n\toutputs: ";
    for (const s16 output : body.outputs) {
        string += fmt::format("{:02X}, ", output);
    }
    string += "\n";
}

void DownMix6chTo2chCommand::Process(const Processor& processor) {
    std::array<std::span<s32>, 6> in{};
    std::array<std::span<s32>, 6> out{};
    for (size_t c = 0; c < 6; ++c) {
        in[c] = MixBuffer(processor, body.inputs[c]);
        out[c] = MixBuffer(processor, body.outputs[c]);
        // Every input and output is resolved before anything is written, so a single missing
        // buffer leaves all of them untouched.
        if (in[c].empty() || out[c].empty()) {
            return;
        }
    }
    const auto& k = body.down_mix_coeff;
    for (size_t i = 0; i < processor.sample_count; ++i) {
        // Inputs 2 and 3 go equally to both sides; left adds inputs 0 and 4, right adds 1 and 5,
        // with the same coefficients.
        const s64 shared = WrappingAdd(TimesQ16(in[2][i], k[1]), TimesQ16(in[3][i], k[2]));
        const s64 left = WrappingAdd(WrappingAdd(TimesQ16(in[0][i], k[0]), shared), TimesQ16(in[4][i], k[3]));
        const s64 right = WrappingAdd(WrappingAdd(TimesQ16(in[1][i], k[0]), shared), TimesQ16(in[5][i], k[3]));
        // Both sums are complete before either output is stored, so the outputs may be the same
        // buffers as the inputs.
        out[0][i] = NarrowFixed(left, 16);
        out[1][i] = NarrowFixed(right, 16);
    }
    // The unused outputs are silenced only after the loop, because they may be the very buffers it
    // reads from.
    for (size_t c = 2; c < 6; ++c) {
        std::fill(out[c].begin(), out[c].end(), 0);
    }
}

void PerformanceCommand::Dump(const Processor&, std::string& string) {
    string += fmt::format("PerformanceCommand\n\tstate {}\n", body.state);
}

void PerformanceCommand::Process(const Processor& processor) {
    const auto& addresses = body.entry_address;
    auto* base = reinterpret_cast<u8*>(addresses.translated_address);
    if (base == nullptr || processor.global_time_us == nullptr) {
        return;
    }
    const u64 now = processor.global_time_us(processor);
    // Taken once per record, and reduced to the 32 bits that an entry field holds.
    const u32 elapsed = static_cast<u32>(now - processor.start_time - processor.current_processing_time);
    // Copying bytes puts no alignment demand on the offsets, which come from the record.
    const auto store = [base](u64 offset, u32 value) { std::memcpy(base + offset, &value, sizeof(value)); };
    if (body.state == static_cast<u32>(PerformanceState::Start)) {
        store(addresses.entry_start_time_offset, elapsed);
    } else if (body.state == static_cast<u32>(PerformanceState::Stop)) {
        store(addresses.entry_processed_time_offset, elapsed);
        // The header's count rises at the stop, so an entry that was started but not stopped is
        // not counted. Other states store nothing.
        u32 count;
        std::memcpy(&count, base + addresses.header_entry_count_offset, sizeof(count));
        store(addresses.header_entry_count_offset, count + 1);
    }
}

} // namespace AudioCore::Renderer
