/*
 * Runs the compute engine's register writes, inline uploads and dispatches. Each exec word opens
 * an upload and records its target and size, and the data words that follow add the command
 * address they came from. A launch searches those records for one that wrote the grid size, reads
 * the launch descriptor from guest memory and calls the rasterizer, which can fetch the descriptor
 * and any indirect address through the getters. The records last until the next launch, and sink
 * writes only reach the register file.
 */
#include "video_core/engines/kepler_compute.h"

#include <algorithm>

#include "common/assert.h"
#include "video_core/memory_manager.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/textures/texture.h"

namespace Tegra::Engines {
namespace {

// The upload registers live in the register file itself.
Upload::Registers& ComputeUploadRegisters(std::array<u32, KeplerCompute::NUM_REGS>& regs) {
    // upload_state keeps this reference, so guest writes to these registers reach it without a
    // copy, and regs must stay in place for as long as it lives.
    return *reinterpret_cast<Upload::Registers*>(regs.data() + KeplerCompute::UPLOAD_REGS);
}

} // namespace

KeplerCompute::KeplerCompute(MemoryManager& memory_manager_)
    : memory_manager{memory_manager_}, upload_state{memory_manager_, ComputeUploadRegisters(regs)} {
    execution_mask.reset();
    execution_mask[EXEC_UPLOAD] = true;
    execution_mask[DATA_UPLOAD] = true;
    execution_mask[LAUNCH] = true;
}

KeplerCompute::~KeplerCompute() = default;

void KeplerCompute::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) {
    rasterizer = rasterizer_;
    upload_state.BindRasterizer(rasterizer_);
}

bool KeplerCompute::StoreRegister(u32 method, u32 argument) {
    if (method >= NUM_REGS) {
        return false;
    }
    regs[method] = argument;
    return true;
}

void KeplerCompute::CallMethod(Core::System&, u32 method, u32 argument, bool is_last_call) {
    ASSERT_MSG(method < NUM_REGS, "Invalid KeplerCompute register, increase the size of the Regs structure");
    if (!StoreRegister(method, argument)) {
        return;
    }
    switch (method) {
    case DATA_UPLOAD:
        NoteUploadData();
        upload_state.ProcessData(argument, is_last_call);
        break;
    case EXEC_UPLOAD:
        // Opening the upload comes first, as CopySize below must describe this one. The size is
        // clamped: 0x10000 lines of 0x10000 bytes give 0xFFFFFFFF instead of wrapping to 0. The
        // source address stays 0 until data arrives.
        upload_state.ProcessExec((regs[EXEC_UPLOAD] & 1) != 0);
        uploads.push_back({0, ComputeUploadRegisters(regs).dest.Address(),
                           static_cast<u32>(std::min<u64>(upload_state.CopySize(), 0xFFFFFFFF))});
        break;
    case LAUNCH:
        // The indirect address has to be set before the dispatch, while the rasterizer can ask for
        // it, and is dropped afterwards so that the next launch does not inherit it.
        FindIndirectDispatch();
        ProcessLaunch();
        indirect_compute.reset();
        break;
    default:
        break;
    }
}

void KeplerCompute::CallMultiMethod(Core::System& system, u32 method, const u32* base_start, u32 amount,
                                    u32 methods_pending) {
    // The run goes to the upload as a whole and skips the register file, unlike a single data
    // word.
    if (method == DATA_UPLOAD) {
        NoteUploadData();
        upload_state.ProcessData(base_start, amount);
        return;
    }
    for (u32 i = 0; i < amount; ++i) {
        CallMethod(system, method, base_start[i], methods_pending - i <= 1);
    }
}

void KeplerCompute::ConsumeSinkImpl(Core::System&) {
    for (const auto& [method, argument] : method_sink) {
        StoreRegister(method, argument);
    }
    method_sink.clear();
}

// The open upload's data comes from the command word being executed.
void KeplerCompute::NoteUploadData() {
    // Data sent with no exec word since the last launch has no record to fill in.
    if (!uploads.empty()) {
        uploads.back().upload_address = current_dma_segment;
    }
}

// An upload into the grid size, from command memory the CPU has written,
// makes the dispatch read its size there.
void KeplerCompute::FindIndirectDispatch() {
    const u64 descriptor = u64{regs[LAUNCH_DESC_ADDRESS]} << 8;
    for (const UploadInfo& upload : uploads) {
        // The subtraction is unsigned, so a target below the grid size wraps to a huge value and
        // fails. With the descriptor at 0x10000, targets 0x10030 to 0x10033 match and 0x10034 does
        // not. If several uploads match, the last one wins.
        if (upload.target_address - descriptor - GRID_DIM_OFFSET <= 3 &&
            memory_manager.IsMemoryDirty(upload.upload_address, upload.size, VideoCommon::CacheType::All)) {
            indirect_compute = upload.upload_address;
        }
    }
    uploads.clear();
}

void KeplerCompute::ProcessLaunch() {
    const u64 descriptor = u64{regs[LAUNCH_DESC_ADDRESS]} << 8;
    // The descriptor must be loaded before DispatchCompute, because GetLaunchDescription returns
    // this member.
    memory_manager.ReadBlockUnsafe(descriptor, launch_description.words.data(), sizeof(launch_description.words));
    if (rasterizer != nullptr) {
        rasterizer->DispatchCompute();
    }
}

Texture::TICEntry KeplerCompute::GetTICEntry(u32 index) const {
    const u64 base = u64{regs[TEXTURE_POOL]} << 32 | regs[TEXTURE_POOL + 1];
    Texture::TICEntry entry{};
    memory_manager.ReadBlockUnsafe(base + u64{index} * sizeof(entry), &entry, sizeof(entry));
    return entry;
}

Texture::TSCEntry KeplerCompute::GetTSCEntry(u32 index) const {
    const u64 base = u64{regs[SAMPLER_POOL]} << 32 | regs[SAMPLER_POOL + 1];
    Texture::TSCEntry entry{};
    memory_manager.ReadBlockUnsafe(base + u64{index} * sizeof(entry), &entry, sizeof(entry));
    return entry;
}

} // namespace Tegra::Engines
