// Random push buffers through one GPU channel with every engine bound: the
// input's 32-bit words follow a prefix that binds the 3D engine to
// subchannel 0, compute to 1, inline-to-memory to 2, 2D to 3 and the copy
// engine to 4, and run as one command list through the DMA pusher into the
// null renderer. Each input starts from freshly built engines. No one else
// writes the memory of this world: a semaphore acquire that does not hold
// at once is left as the GPU thread leaves it when it is stopped, so the
// run goes on.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stop_token>

#include "command_fixture.h"
#include "common/logging/log.h"
#include "video_core/gpu_thread.h"

namespace {

CommandFixture::World& TheWorld() {
    static auto* world = new CommandFixture::World(CommandFixture::Renderer::Null);
    return *world;
}

std::stop_token Stopped() {
    static std::stop_source source = [] {
        std::stop_source stopped;
        stopped.request_stop();
        return stopped;
    }();
    return source.get_token();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CommandFixture;
    constexpr size_t kMaxWords = 0x4000;
    CommandFixture::World& world = TheWorld();
    VideoCommon::GPUThread::SetCurrentStopToken(Stopped());
    world.gpu->InitChannel(*world.channel, 0x0100000000010000ULL);
    Words words;
    words.Inc(0, 0x0, {0xB197}).Inc(1, 0x0, {0xB1C0}).Inc(2, 0x0, {0xA140});
    words.Inc(3, 0x0, {0x902D}).Inc(4, 0x0, {0xB0B5});
    const size_t count = std::min(size / 4, kMaxWords);
    std::vector<u32> input(count);
    if (count != 0) {
        std::memcpy(input.data(), data, count * 4);
    }
    words.Raw(input);
    world.Run(std::vector{world.Segment(kGpuBase, words)});
    return 0;
}
