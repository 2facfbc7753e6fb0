// The per-channel cache state under ThreadSanitizer: one thread creates
// and releases channels (as the thread serving the game's channel requests
// does) while another binds live channels and reads the current-channel
// members without the lock (as the GPU thread does). Any report fails the
// run (halt_on_error); the exit code is 0 otherwise, 1 when a bound
// channel reads back wrong.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "gpu_memory_fixture.h"
#include "video_core/control/channel_state_cache.h"

namespace {

class Holder : public VideoCommon::ChannelSetupCaches<VideoCommon::ChannelInfo> {
public:
    // What an owning cache reads on the GPU thread after binding.
    u64 CurrentProgram() const {
        return channel_state == nullptr ? ~u64{0} : channel_state->program_id;
    }
    bool CurrentMatches() const {
        return channel_state != nullptr && gpu_memory == &channel_state->gpu_memory &&
               dirty == &channel_state->dirty && program_id == channel_state->program_id;
    }
};

std::unique_ptr<Tegra::Control::ChannelState> MakeChannel(s32 id, Tegra::MemoryManager& memory) {
    auto channel = std::make_unique<Tegra::Control::ChannelState>(id);
    channel->memory_manager = &memory;
    channel->program_id = 0x1000 + static_cast<u64>(id);
    return channel;
}

} // namespace

int main() {
    GpuMemoryFixture::World world;
    Tegra::MemoryManager second{world.system, *world.dmm, 37, u64{1} << 34, 16, 12};
    Holder holder;
    std::vector<std::unique_ptr<Tegra::Control::ChannelState>> live;
    for (s32 id = 0; id < 4; ++id) {
        live.push_back(MakeChannel(id, id % 2 == 0 ? *world.gmmu : second));
        holder.CreateChannel(*live.back());
    }

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::thread binder([&] {
        for (u32 round = 0; !done.load(); ++round) {
            const s32 id = static_cast<s32>(round % 4);
            holder.BindToChannel(id);
            if (holder.CurrentProgram() != 0x1000 + static_cast<u64>(id) || !holder.CurrentMatches()) {
                mismatches.fetch_add(1);
            }
        }
    });
    std::vector<std::unique_ptr<Tegra::Control::ChannelState>> transient;
    for (s32 round = 0; round < 20000; ++round) {
        const s32 id = 100 + round % 50;
        if (round % 100 < 50) {
            transient.push_back(MakeChannel(id, round % 3 == 0 ? second : *world.gmmu));
            holder.CreateChannel(*transient.back());
        } else {
            holder.EraseChannel(id);
        }
        (void)holder.getStorageID(second.GetID());
    }
    done.store(true);
    binder.join();
    if (mismatches.load() != 0) {
        std::fprintf(stderr, "%d binds read another channel's state\n", mismatches.load());
        return 1;
    }
    return 0;
}
