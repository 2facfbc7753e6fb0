// The inline-to-memory engine (class 0xA140): a register file of 127 words
// whose words 0x60-0x6B describe an upload, 0x6C opens it and 0x6D carries
// its data. Every other method may wait in the method sink.
#pragma once

#include <array>

#include "common/common_types.h"
#include "video_core/engines/engine_interface.h"
#include "video_core/engines/engine_upload.h"

namespace Tegra {
class MemoryManager;
}
namespace ZirerOvod {
class RasterizerInterface;
}

namespace Tegra::Engines {

class KeplerMemory final : public EngineInterface {
public:
    static constexpr u32 NUM_REGS = 0x7F;
    static constexpr u32 UPLOAD_REGS = 0x60;
    static constexpr u32 EXEC = 0x6C;
    static constexpr u32 DATA = 0x6D;

    explicit KeplerMemory(MemoryManager& memory_manager);
    ~KeplerMemory() override;

    void BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer);

    void CallMethod(Core::System& system, u32 method, u32 argument, bool is_last_call) override;
    void CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                         u32 methods_pending) override;
    // Deferred writes are stored without their side effects.
    void ConsumeSinkImpl(Core::System& system) override;

    u32 Reg(u32 method) const { return method < NUM_REGS ? regs[method] : 0; }

private:
    // Stores the word; false (reported) for a method past the register file.
    bool StoreRegister(u32 method, u32 argument);

    std::array<u32, NUM_REGS> regs{};
    Upload::State upload_state;
};

} // namespace Tegra::Engines
