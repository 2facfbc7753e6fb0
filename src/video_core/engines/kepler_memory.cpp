/*
 * Drives the shared upload code from the inline-memory engine's registers. Each write is stored
 * first; an EXEC word then opens an upload from the destination registers written before it, and
 * DATA words feed it. Sink writes are only stored, so an EXEC or DATA found there neither opens
 * nor feeds an upload.
 */
#include "video_core/engines/kepler_memory.h"

#include "common/assert.h"

namespace Tegra::Engines {
namespace {

// The upload registers live in the register file itself.
Upload::Registers& KeplerUploadRegisters(std::array<u32, KeplerMemory::NUM_REGS>& regs) {
    // Keeps the whole overlay inside the register array, since the cast below checks nothing.
    static_assert(KeplerMemory::UPLOAD_REGS * sizeof(u32) + sizeof(Upload::Registers) <=
                  KeplerMemory::NUM_REGS * sizeof(u32));
    return *reinterpret_cast<Upload::Registers*>(regs.data() + KeplerMemory::UPLOAD_REGS);
}

} // namespace

KeplerMemory::KeplerMemory(MemoryManager& memory_manager) : upload_state{memory_manager, KeplerUploadRegisters(regs)} {}

KeplerMemory::~KeplerMemory() = default;

void KeplerMemory::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer) {
    upload_state.BindRasterizer(rasterizer);
    // The mask is filled in here and not in the constructor, and names the two methods CallMethod
    // acts on.
    execution_mask.reset();
    execution_mask[EXEC] = true;
    execution_mask[DATA] = true;
}

bool KeplerMemory::StoreRegister(u32 method, u32 argument) {
    if (method >= NUM_REGS) {
        ASSERT_MSG(false, "Invalid KeplerMemory register, increase the size of the Regs structure");
        return false;
    }
    regs[method] = argument;
    return true;
}

void KeplerMemory::CallMethod(Core::System&, u32 method, u32 argument, bool is_last_call) {
    if (!StoreRegister(method, argument)) {
        return;
    }
    switch (method) {
    case EXEC:
        // Bit 0 set selects a pitch destination, clear a block-linear one.
        upload_state.ProcessExec((argument & 1) != 0);
        break;
    case DATA:
        upload_state.ProcessData(argument, is_last_call);
        break;
    default:
        break;
    }
}

void KeplerMemory::CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                                   u32 methods_pending) {
    if (method == DATA) {
        upload_state.ProcessData(base_start, amount);
        return;
    }
    // The run repeats one method, which is not DATA here, so the last-call flag has no effect on
    // these writes.
    for (u32 i = 0; i < amount; ++i) {
        CallMethod(system, method, base_start[i], methods_pending - i <= 1);
    }
}

void KeplerMemory::ConsumeSinkImpl(Core::System&) {
    for (const auto& [method, argument] : method_sink) {
        StoreRegister(method, argument);
    }
    method_sink.clear();
}

} // namespace Tegra::Engines
