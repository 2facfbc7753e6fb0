// The 4-bit ADPCM decoder: 8-byte frames of a header byte (scale and
// coefficient pair) and 14 nibbles, predicted from the two newest samples.
#include <algorithm>
#include <vector>

#include "audio_core/renderer/command/data_source/decode.h"
#include "audio_core/renderer/command/data_source/guest_read.h"

namespace AudioCore::Renderer {
namespace {

// A frame is 16 nibbles, or 8 bytes: two nibbles of header and 14 of samples. That is why sample
// positions and nibble positions drift apart by 2 per frame.
constexpr u32 kSamplesPerFrame = 14;
constexpr u32 kNibblesPerFrame = 16;

// Nibbles from the buffer's start to sample end's frame position.
u64 NibblesFor(u64 samples) {
    // A partly used frame adds its 2 header nibbles plus one that rounds the halving up to whole
    // bytes. For 15 samples this gives 16 + 1 + 3 = 20 nibbles, or 10 bytes: one full frame, a
    // header and one sample byte. For 14 samples it gives 17, which halves to 8 bytes.
    const u64 rest = samples % kSamplesPerFrame;
    return (samples / kSamplesPerFrame) * kNibblesPerFrame + (rest != 0 ? rest + 3 : 1);
}

struct Predictor {
    u16 header;
    s32 scale;
    s32 c0;
    s32 c1;

    // The coefficient index keeps to the table's 8 pairs.
    void SetHeader(u16 value, const std::array<s16, 16>& coefficients) {
        // The low digit is the shift and the high digit picks the pair. A header of 0x1A gives
        // scale 10 and index 1, so coefficients 2 and 3.
        header = value;
        scale = value & 0xF;
        const u32 index = ((value & 0xFF) >> 4) % 8;
        c0 = coefficients[index * 2];
        c1 = coefficients[index * 2 + 1];
    }
};

} // namespace

u32 DecodeAdpcm(const ADSP::AudioRenderer::CommandListProcessor& processor, std::span<s16> out,
                const DecodeArg& req) {
    if (req.buffer == 0 || req.buffer_size == 0 || req.end_offset < req.start_offset) {
        return 0;
    }
    // The whole range up to end_offset must fit in the buffer, even when this call needs only a
    // few samples of it.
    if (req.buffer_size < NibblesFor(req.end_offset) / 2) {
        return 0;
    }
    const u64 position = u64{req.start_offset} + req.offset;
    if (position >= req.end_offset) {
        return 0;
    }
    const u32 count = static_cast<u32>(
        std::min<u64>({req.samples_to_read, req.end_offset - position, static_cast<u64>(out.size())}));
    if (count == 0) {
        return 0;
    }
    // Inside a frame the 2 header nibbles are skipped: position 20 is 16 + 6 + 2 = nibble 24, so
    // byte 12. On a frame boundary the position stays on the header, which the loop below then
    // reads.
    u64 nibble = (position / kSamplesPerFrame) * kNibblesPerFrame + position % kSamplesPerFrame +
                 (position % kSamplesPerFrame != 0 ? 2 : 0);
    // Read what the samples need, never past the buffer's end.
    const u64 first_byte = nibble / 2;
    if (first_byte >= req.buffer_size) {
        return 0;
    }
    // This estimate is generous: 160 samples ask for 280 bytes though they span about 92. The
    // minimum of 8 covers counts below 8, for which the division gives 0.
    const u64 wanted = std::max<u64>((u64{count} / 8) * 14, 8);
    std::vector<u8> bytes(static_cast<size_t>(std::min<u64>(wanted, req.buffer_size - first_byte)));
    if (!ReadGuest(processor, req.buffer + first_byte, bytes.data(), bytes.size())) {
        return 0;
    }
    const auto byte_at = [&](size_t i) -> u8 { return i < bytes.size() ? bytes[i] : 0; };

    VoiceState::AdpcmContext& context = *req.adpcm_context;
    Predictor predictor{};
    // A call may resume in the middle of a frame, whose header byte is then not read again, so
    // scale and coefficients come from the saved header.
    predictor.SetHeader(context.header, req.coefficients);
    s32 yn1 = context.yn0;
    s32 yn2 = context.yn1;
    size_t byte = 0;
    for (u32 i = 0; i < count; ++i) {
        if (nibble % kNibblesPerFrame == 0) {
            predictor.SetHeader(byte_at(byte), req.coefficients);
            ++byte;
            nibble += 2;
        }
        const u8 value = byte_at(byte);
        // The high nibble of a byte is the earlier sample, so the byte index advances only after
        // the low one.
        const s32 raw = (nibble % 2 == 0) ? (value >> 4) : (value & 0xF);
        if (nibble % 2 == 1) {
            ++byte;
        }
        // Nibbles are signed 4-bit values: 7 stays 7, 8 becomes -8 and 15 becomes -1.
        const s32 delta = raw >= 8 ? raw - 16 : raw;
        // 32-bit two's-complement arithmetic as the DSP does, wrapping.
        const u32 sum = (static_cast<u32>(delta) << predictor.scale << 11) + static_cast<u32>(predictor.c0 * yn1) +
                        static_cast<u32>(predictor.c1 * yn2) + 1024u;
        // The sum carries 11 fractional bits, and the 1024 added above is half a unit. With zero
        // coefficients, delta 3 and scale 2, it is 24576 + 1024 = 25600, which shifts down to 12.
        const s32 sample = std::clamp(static_cast<s32>(sum) >> 11, -32768, 32767);
        out[i] = static_cast<s16>(sample);
        yn2 = yn1;
        yn1 = sample;
        ++nibble;
    }
    // Saved so that the next call continues the prediction without a break; yn0 holds the newest
    // sample and yn1 the one before it.
    context.header = predictor.header;
    context.yn0 = static_cast<s16>(yn1);
    context.yn1 = static_cast<s16>(yn2);
    return count;
}

} // namespace AudioCore::Renderer
