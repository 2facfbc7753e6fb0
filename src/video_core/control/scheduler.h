// Maps channel ids to channel states and runs each submitted command list
// on its channel, on the GPU thread.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/common_types.h"
#include "video_core/command_list.h"

namespace Tegra {
class GPU;
}

namespace Tegra::Control {

struct ChannelState;

class Scheduler {
public:
    // An id declared before keeps its first state.
    void DeclareChannel(std::shared_ptr<ChannelState> new_channel);
    // Binds the channel (a no-op when it is bound already) and runs the list
    // to the end. A list for an undeclared id is dropped.
    void Push(GPU& gpu, s32 channel, CommandList&& entries);

private:
    std::unordered_map<s32, std::shared_ptr<ChannelState>> channels;
    std::mutex scheduling_guard;
};

} // namespace Tegra::Control
