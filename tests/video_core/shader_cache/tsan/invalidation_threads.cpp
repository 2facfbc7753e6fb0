// The shader cache under ThreadSanitizer: a guest thread invalidates and
// unmaps program code while the GPU thread looks programs up, registers the
// missing ones and keeps reading the infos of its stage list. Any report
// fails the run (halt_on_error); exit code 1 when a held info reads back
// wrong.
#include <atomic>
#include <cstdio>
#include <thread>

#include "environment_fixture.h"
#include "video_core/shader_cache.h"

namespace {

using namespace EnvironmentFixture;
using GpuMemoryFixture::kDeviceBase;

class GpuThreadCache : public VideoCommon::ShaderCache {
public:
    using ShaderCache::ShaderCache;
    using ShaderCache::stage_infos;
};

constexpr u32 kPrograms = 12;
constexpr u32 kSpacing = 0x600; // several programs per 16 KiB page
constexpr u32 kWords = 16;

} // namespace

int main() {
    Fixture f;
    for (u32 i = 0; i < kPrograms; ++i) {
        std::vector<u64> code(kWords, 0x2222);
        code.back() = kSelfBranch;
        f.WriteWords(i * kSpacing, code);
    }
    GpuThreadCache cache{*f.world.dmm};
    std::atomic<bool> done{false};
    std::thread guest([&] {
        for (int round = 0; round < 3000; ++round) {
            const u64 address = kDeviceBase + (round % kPrograms) * kSpacing + 8;
            if (round % 3 == 0) {
                cache.OnCacheInvalidation(address, 8);
            } else {
                cache.InvalidateRegion(address, 8);
            }
            if (round % 7 == 0) {
                cache.SyncGuestHost();
            }
        }
        done = true;
    });
    int wrong = 0;
    while (!done.load()) {
        for (u32 i = 0; i < kPrograms; ++i) {
            const u64 address = kDeviceBase + i * kSpacing;
            auto info = cache.TryGet(address);
            if (!info) {
                TestEnvironment env = f.Make(i * kSpacing);
                info = cache.MakeShaderInfo(env, address);
            }
            cache.stage_infos[i % cache.stage_infos.size()] = std::move(info);
            // What the pipeline cache reads of the stage list.
            for (const auto& held : cache.stage_infos) {
                if (held && held->code_size != (kWords - 1) * 8 + 8) {
                    ++wrong;
                }
            }
        }
    }
    guest.join();
    if (wrong != 0) {
        std::fprintf(stderr, "%d held infos read back wrong\n", wrong);
        return 1;
    }
    return 0;
}
