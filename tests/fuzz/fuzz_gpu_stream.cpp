// Random push buffers through one GPU channel with every engine bound: the
// input's 32-bit words follow a prefix that binds the 3D engine to
// subchannel 0, compute to 1 and inline-to-memory to 2, and run as one
// command list through the DMA pusher into the null renderer. Each input
// starts from freshly built engines.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "command_fixture.h"
#include "common/logging/log.h"

namespace {

CommandFixture::World& TheWorld() {
    static auto* world = new CommandFixture::World(CommandFixture::Renderer::Null);
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CommandFixture;
    constexpr size_t kMaxWords = 0x4000;
    CommandFixture::World& world = TheWorld();
    world.gpu->InitChannel(*world.channel, 0x0100000000010000ULL);
    Words words;
    words.Inc(0, 0x0, {0xB197}).Inc(1, 0x0, {0xB1C0}).Inc(2, 0x0, {0xA140});
    const size_t count = std::min(size / 4, kMaxWords);
    std::vector<u32> input(count);
    if (count != 0) {
        std::memcpy(input.data(), data, count * 4);
    }
    words.Raw(input);
    world.Run(std::vector{world.Segment(kGpuBase, words)});
    return 0;
}
