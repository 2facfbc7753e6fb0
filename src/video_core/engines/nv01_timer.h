// The timer class a subchannel may bind: it does nothing but log the methods
// it receives. Every method runs at once: a deferred one would wait in a
// sink this engine never consumes.
#pragma once

#include "common/logging/log.h"
#include "video_core/engines/engine_interface.h"

namespace Tegra::Engines {

class Nv01Timer final : public EngineInterface {
public:
    Nv01Timer() { execution_mask.set(); }

    void CallMethod(Core::System&, u32 method, u32 argument, bool is_last_call) override {
        LOG_DEBUG(HW_GPU, "method={}, argument={}, is_last_call={}", method, argument, is_last_call);
    }
    void CallMultiMethod(Core::System&, u32 method, const u32* base_start, u32 amount,
                         u32 methods_pending) override {
        LOG_DEBUG(HW_GPU, "method={}, base_start={}, amount={}, pending={}", method,
                  static_cast<const void*>(base_start), amount, methods_pending);
    }
    void ConsumeSinkImpl(Core::System&) override {}
};

} // namespace Tegra::Engines
