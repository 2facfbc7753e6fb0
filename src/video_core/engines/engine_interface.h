// The base of every engine a channel binds to a subchannel. The command
// processor calls an engine for each method word; methods whose bit in the
// execution mask is clear are not run at once but kept, in arrival order, in
// the method sink, which the engine consumes before its next executed method.
#pragma once

#include <bitset>
#include <utility>
#include <vector>

#include "common/common_types.h"

namespace Core {
class System;
}

namespace Tegra::Engines {

class EngineInterface {
public:
    // One bit per method number the command header can carry (13 bits).
    static constexpr std::size_t kMethodCount = 1U << 16;

    virtual ~EngineInterface() = default;

    // One method word of the command stream.
    virtual void CallMethod(Core::System& system, u32 method, u32 argument, bool is_last_call) = 0;
    // A run of words for one method (a non-increasing command).
    virtual void CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                                 u32 methods_pending) = 0;

    // Runs the deferred writes as last calls, in order, and empties the sink.
    virtual void ConsumeSinkImpl(Core::System& system) {
        for (const auto& [method, argument] : method_sink) {
            CallMethod(system, method, argument, true);
        }
        method_sink.clear();
    }

    std::bitset<kMethodCount> execution_mask{};
    std::vector<std::pair<u32, u32>> method_sink{};
    // GPU address of the word being executed.
    u64 current_dma_segment = 0;
    // Whether the segment being read was written by the CPU (macro methods).
    bool current_dirty = false;
};

} // namespace Tegra::Engines
