// The renderer update parser over arbitrary updates. The first eight bytes
// choose the revision, the object counts, the mix buffer count, how much
// larger or smaller than a whole answer the output is, and whether buffers
// outside the pools are force-mapped; the rest is the update input itself,
// exactly as long as given. Each input is applied twice with a frame step
// (voice sort and play-state step) between, as the renderer does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "update_fixture.h"

namespace {

using namespace AudioCore::Renderer;

void FrameStep(UpdateFixture::Renderer& r) {
    VoiceContext& voices = r.voices.context;
    voices.SortInfo();
    for (u32 i = 0; i < voices.GetCount(); ++i) {
        VoiceInfo& voice = voices.GetSortedInfo(i);
        if (!voice.ShouldSkip()) {
            voice.UpdateForCommandGeneration(voices);
        }
    }
    voices.UpdateStateByDspShared();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    const u32 revision = data[0] % 16;
    UpdateFixture::Counts counts;
    counts.voices = 1 + data[1] % 4;
    counts.effects = data[2] % 3;
    counts.mixes = 1 + data[3] % 4;
    counts.sinks = data[4] % 3;
    counts.mix_buffers = data[5] % 30;
    UpdateFixture::Renderer r(counts, revision);
    r.pools[0].SetCpuAddress(VoiceFixture::PoolCpu, VoiceFixture::PoolSize);
    r.pools[0].SetDspAddress(VoiceFixture::PoolDsp);

    const std::vector<u8> input(data + 8, data + size);
    const s64 output_size = static_cast<s64>(r.OutputSize()) + static_cast<s8>(data[6]);
    for (int round = 0; round < 2; ++round) {
        std::vector<u8> output(static_cast<size_t>(output_size > 0 ? output_size : 0));
        r.Update(input, output);
        if (output.size() >= 64) {
            u32 total;
            std::memcpy(&total, output.data() + 60, 4);
            if (total > output.size()) {
                __builtin_trap();
            }
        }
        if (r.voices.context.GetActiveCount() > 6 * counts.voices) {
            __builtin_trap();
        }
        FrameStep(r);
    }
    return 0;
}
