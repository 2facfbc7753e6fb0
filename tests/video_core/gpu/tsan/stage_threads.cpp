// The shader cache over live engines under ThreadSanitizer: a guest thread
// invalidates the programs' code while the GPU thread refreshes the stage
// slots from the 3D engine's registers and builds their environments. Any
// report fails the run (halt_on_error); exit code 1 when a refresh or an
// environment reads back wrong.
#include <atomic>
#include <cstdio>
#include <thread>

#include "shader_stages_fixture.h"

int main() {
    using namespace ShaderStagesFixture;
    StageWorld w;
    w.WriteGraphicsProgram(0x0, 4, 0x1000);
    w.WriteGraphicsProgram(0x1000, 6, 0x2000);
    w.SetProgram(5, true, 0x1000);
    const u64 device = CommandFixture::kDeviceBase + (kRegion - CommandFixture::kGpuBase);
    std::atomic<bool> done{false};
    std::thread guest{[&] {
        while (!done.load()) {
            w.cache.InvalidateRegion(device, 0x2000);
            w.cache.OnCacheInvalidation(device + 0x1000, 8);
            w.cache.SyncGuestHost();
        }
    }};
    int wrong = 0;
    for (int i = 0; i < 100; ++i) {
        w.world.channel->maxwell_3d_dirty.flags.set(VideoCommon::Dirty::Shaders);
        Hashes hashes{};
        if (!w.cache.RefreshStages(hashes) || hashes[1] == 0 || hashes[5] == 0) {
            ++wrong;
            continue;
        }
        VideoCommon::ShaderCache::GraphicsEnvironments envs;
        w.cache.GetGraphicsEnvironments(envs, hashes);
        if (envs.environment_list[1] == nullptr || envs.environments[5].ReadInstruction(0x1000 + 80) != 0x2000u) {
            ++wrong;
        }
    }
    done = true;
    guest.join();
    if (wrong != 0) {
        std::fprintf(stderr, "%d refreshes read back wrong\n", wrong);
        return 1;
    }
    return 0;
}
