/*
 * Method writes become register state and actions here. A method inside the register file goes
 * through StoreMethod, which applies shadow RAM, and then ProcessMethodCall, which acts on it; a
 * method past the file belongs to a macro, whose words collect in macro_args until the last call
 * runs it. Runs of words for one method take block paths where the data allows. Actions mostly
 * read their parameters back from the register file, so the guest has to write those before the
 * trigger. Methods without an action can wait in method_sink, which is emptied before a macro
 * executes. The rasterizer is null until bound, and the handlers test for that.
 */
#include "video_core/engines/maxwell_3d.h"

#include <algorithm>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/host1x/syncpoint_manager.h"
#include "video_core/macro/macro.h"
#include "video_core/memory_manager.h"
#include "video_core/rasterizer_interface.h"
#include "video_core/textures/texture.h"

namespace Tegra::Engines {
namespace {

using Regs = Maxwell3D::Regs;

// Upload registers overlay words 0x60-0x6B of the register file.
Upload::Registers& UploadRegisters(Maxwell3DRegisters& regs) {
    // The result aliases the register storage itself, so it relies on Upload::Registers being laid
    // out as the consecutive 32-bit words starting at 0x60.
    return *reinterpret_cast<Upload::Registers*>(regs.Data() + Regs::UploadRegisters);
}

// The methods 0x8E4 to 0x8F3 are one port: data lands at the running const-buffer offset,
// whichever of the sixteen is written.
constexpr bool IsConstBufferData(u32 method) {
    return method >= Regs::ConstBufferData && method < Regs::ConstBufferData + 16;
}

// Each stage owns eight words and the fifth one triggers, which gives 0x904, 0x90C, 0x914, 0x91C
// and 0x924.
constexpr bool IsBindGroupTrigger(u32 method) {
    return method >= Regs::BindGroup && method < Regs::BindGroup + 8 * Regs::NUM_SHADER_STAGES &&
           (method - Regs::BindGroup) % 8 == 4;
}

constexpr bool IsInlineIndex(u32 method) {
    return method == Regs::InlineIndex4x8 || method == Regs::InlineIndex32 || method == Regs::InlineIndex2x16;
}

// True for a method whose write must act at once. Keep this in step with ProcessMethodCall and the
// draw manager: a method that acts but is missing here may be deferred, and ConsumeSink would then
// store it without its action.
bool IsMethodExecutable(u32 method) {
    if (method >= Regs::NUM_REGS) {
        return true;
    }
    if (IsConstBufferData(method) || IsBindGroupTrigger(method)) {
        return true;
    }
    // Covers 0x5F7 to 0x5FE in one range: first index, index count and the two groups of three
    // small indexed draws.
    if (method >= Regs::IndexBufferFirst && method <= Regs::SmallIndexDrawNext + 2) {
        return true;
    }
    switch (method) {
    case Regs::IdleWait:
    case Regs::MacroUploadAddress:
    case Regs::MacroUploadData:
    case Regs::MacroBindStart:
    case Regs::ShadowRamMode:
    case Regs::UploadLaunch:
    case Regs::UploadData:
    case Regs::SyncPoint:
    case Regs::VertexRangeFirst:
    case Regs::VertexRangeCount:
    case Regs::FragmentBarrier:
    case Regs::TextureCacheInvalidate:
    case Regs::TiledCacheBarrier:
    case Regs::DrawTextureTrigger:
    case Regs::InstanceDrawFirst:
    case Regs::InstanceDrawNext:
    case Regs::InlineIndex4x8:
    case Regs::CounterReset:
    case Regs::RenderConditionMode:
    case Regs::InlineIndex32:
    case Regs::InlineIndex2x16:
    case Regs::DrawEnd:
    case Regs::DrawBegin:
    case Regs::TopologyOverride:
    case Regs::ClearSurface:
    case Regs::ReportQuery:
    case Regs::FirmwareCall4:
        return true;
    default:
        return false;
    }
}

// Byte size of a vertex attribute of the given size code.
u32 AttributeSizeInBytes(u32 size_code) {
    switch (size_code) {
    case 0x01:
        return 16;
    case 0x02:
        return 12;
    case 0x03:
    case 0x04:
        return 8;
    case 0x05:
        return 6;
    case 0x0A:
    case 0x0F:
    case 0x12:
    case 0x30:
    case 0x31:
    case 0x33:
        return 4;
    case 0x13:
        return 3;
    case 0x18:
    case 0x1B:
    case 0x32:
        return 2;
    case 0x1D:
    case 0x34:
        return 1;
    // An unknown code counts as one byte, so the caller still gets a nonzero size.
    default:
        ASSERT(false);
        return 1;
    }
}

} // namespace

// Members are built in declaration order, and regs has to come before in_hle_macro, which is a
// reference into it, and before upload_state, which is given an address inside it. The draw
// manager and macro engine receive an engine that is still under construction.
Maxwell3D::Maxwell3D(MemoryManager& memory_manager_, Control::Maxwell3DDirtyState& dirty_state)
    : memory_manager{memory_manager_}, dirty{dirty_state}, regs{dirty_state}, in_hle_macro{regs.engine_hint},
      draw_manager{std::make_unique<DrawManager>(*this)}, macro_engine{std::make_unique<MacroEngine>(*this)},
      upload_state{memory_manager_, UploadRegisters(regs)} {
    // All state starts out dirty, because the defaults below are put straight into the storage and
    // not passed through regs.Write.
    dirty.flags.set();
    InitializeRegisterDefaults();
    BuildExecutionMask();
}

Maxwell3D::~Maxwell3D() = default;

// The upload state needs the same pointer, so a rasterizer has to be changed through this method
// and not by assigning the public field.
void Maxwell3D::BindRasterizer(ZirerOvod::RasterizerInterface* rasterizer_) {
    rasterizer = rasterizer_;
    upload_state.BindRasterizer(rasterizer_);
}

void Maxwell3D::InitializeRegisterDefaults() {
    const auto set = [this](u32 method, u32 value) { regs.Data()[method] = value; };
    // Transforms are eight words apart and viewports four. The last transform word set is 0x280 +
    // 120 + 6 = 0x2FE, just below the viewports at 0x300.
    for (u32 i = 0; i < 16; ++i) {
        set(Regs::ViewportTransform + 8 * i + 6, 0x6420);
        set(Regs::Viewport + 4 * i + 2, 0);
        set(Regs::Viewport + 4 * i + 3, 0x3F800000);
    }
    // The common blend block has a gap at word 5, so its last two defaults are placed by hand at
    // words 4 and 6. The per-target blocks hold all six in a row.
    constexpr std::array<u32, 6> kBlendDefaults{1, 2, 1, 1, 2, 1};
    for (u32 i = 0; i < 4; ++i) {
        set(Regs::Blend + i, kBlendDefaults[i]);
    }
    set(Regs::Blend + 4, kBlendDefaults[4]);
    set(Regs::Blend + 6, kBlendDefaults[5]);
    // Word 0 of each target's block is left alone; target 1, for example, gets its defaults in
    // 0x789 to 0x78E.
    for (u32 target = 0; target < Regs::NUM_RENDER_TARGETS; ++target) {
        for (u32 word = 0; word < 6; ++word) {
            set(Regs::TargetBlend + 8 * target + 1 + word, kBlendDefaults[word]);
        }
        set(Regs::ColorWriteMask + target, 0x1111);
    }
    constexpr std::array<u32, 4> kStencilDefaults{1, 1, 1, 0x207};
    // The same four values fill the front block at 0x4E1 and the block that follows
    // StencilTwoSided, 0x566 to 0x569.
    for (u32 i = 0; i < 4; ++i) {
        set(Regs::StencilFront + i, kStencilDefaults[i]);
        set(Regs::StencilTwoSided + 1 + i, kStencilDefaults[i]);
    }
    set(Regs::StencilTwoSided, 1);
    for (const u32 mask : {0x4E6U, 0x4E7U, u32{Regs::StencilBackFuncMask}, u32{Regs::StencilBackWriteMask}}) {
        set(mask, 0xFFFFFFFF);
    }
    set(Regs::DepthFunc, 0x207);
    set(Regs::PointSize, 0x3F800000);
    set(0x4EC, 0x3F800000);
    set(0x4ED, 0x3F800000);
    set(Regs::FrontFace, 0x900);
    set(Regs::CullFace, 0x405);
    set(Regs::RasterizerEnable, 1);
    set(0x3EB, 1);
    set(0x56E, 1);
    set(Regs::FillModeFront, 0x1B02);
    set(Regs::FillModeBack, 0x1B02);
    for (u32 i = 0; i < Regs::NUM_VERTEX_STREAMS; ++i) {
        set(Regs::VertexAttribute + i, 0x40);
    }
    // This has to come last: it seeds shadow RAM with the finished defaults, so replaying a
    // register that was never tracked yields its default instead of zero.
    std::copy_n(regs.Data(), Regs::NUM_REGS, shadow_regs.begin());
}

// The answer depends on the method number alone, so one pass at construction is enough and
// register writes never call for a rebuild.
void Maxwell3D::BuildExecutionMask() {
    execution_mask.reset();
    for (u32 method = 0; method < kMethodCount; ++method) {
        execution_mask[method] = IsMethodExecutable(method);
    }
}

// The mode in force is the one in shadow RAM; the word in regs can differ from it while Replay is
// on.
Maxwell3D::ShadowRamControl Maxwell3D::ShadowMode() const {
    return static_cast<ShadowRamControl>(shadow_regs[Regs::ShadowRamMode]);
}

// Callers must act on the returned value, not on their argument. If 5 was written under Track and
// 9 is written under Replay, 5 is stored and returned. Passthrough stores the argument and leaves
// the shadow as it was. The method must be below NUM_REGS, since shadow_regs is indexed unchecked.
u32 Maxwell3D::StoreMethod(u32 method, u32 argument) {
    u32 value = argument;
    switch (ShadowMode()) {
    case ShadowRamControl::Track:
    case ShadowRamControl::TrackWithFilter:
        shadow_regs[method] = argument;
        break;
    case ShadowRamControl::Replay:
        value = shadow_regs[method];
        break;
    default:
        break;
    }
    regs.Write(method, value);
    return value;
}

// Shadow RAM is neither read nor updated, so a later Replay of this register brings back the last
// tracked value, not this one.
void Maxwell3D::SetRegister(u32 method, u32 value) {
    regs.Write(method, value);
}

u32 Maxwell3D::GetRegisterValue(u32 method) const {
    ASSERT_MSG(method < Regs::NUM_REGS, "method < Regs::NUM_REGS && \"Invalid Maxwell3D register\"");
    return regs.Get(method);
}

void Maxwell3D::CallMethod(Core::System&, u32 method, u32 argument, bool is_last_call) {
    CallMethod(method, argument, is_last_call);
}

void Maxwell3D::CallMethod(u32 method, u32 argument, bool is_last_call) {
    // While a macro gathers parameters, the expected method is its odd partner: a macro opened at
    // 0xE02 takes its further words at 0xE03. Zero can mean "no macro" because macro methods start
    // at 0xE00.
    if (active_macro != 0 && method != active_macro + 1) {
        ASSERT_MSG(false, "method == executing_macro + 1");
    }
    if (method >= Regs::NUM_REGS) {
        ProcessMacro(method, &argument, 1, is_last_call);
        return;
    }
    const u32 value = StoreMethod(method, argument);
    ProcessMethodCall(method, value, argument, is_last_call);
}

void Maxwell3D::CallMultiMethod(Core::System&, u32 method, const u32* base_start, u32 amount,
                                u32 methods_pending) {
    CallMultiMethod(method, base_start, amount, methods_pending);
}

// All the words go to the same method. The pending count includes the words given here, so a macro
// call with 4 words and 10 pending stays open, while 4 of 4 runs it.
void Maxwell3D::CallMultiMethod(u32 method, const u32* base_start, u32 amount, u32 methods_pending) {
    if (method >= Regs::NUM_REGS) {
        ProcessMacro(method, base_start, amount, amount == methods_pending);
        return;
    }
    // The run goes to memory as a single block. It does not pass through StoreMethod, so the data
    // registers and shadow RAM do not take these words.
    if (IsConstBufferData(method)) {
        ProcessCBMultiData(base_start, amount);
        return;
    }
    // The block form carries no last-call flag, so the run has to hold all the data still pending.
    if (method == Regs::UploadData) {
        ASSERT_MSG(methods_pending == amount, "methods_pending == amount");
        upload_state.ProcessData(base_start, amount);
        return;
    }
    // Under Replay each word must be replaced by the shadow value, so that case falls through to
    // the loop below, where CallMethod does it.
    if (IsInlineIndex(method) && ShadowMode() != ShadowRamControl::Replay) {
        // Storing the last word leaves the register and its shadow as single writes would have. An
        // empty run has no last word to read.
        if (amount != 0) {
            StoreMethod(method, base_start[amount - 1]);
        }
        draw_manager->SetInlineIndexBuffer(method, base_start, amount);
        return;
    }
    // The last-call flag rises on the final pending word: with 3 pending and 3 given, i = 2 leaves
    // 1. If more words are to follow this run, no call here carries it.
    for (u32 i = 0; i < amount; ++i) {
        CallMethod(method, base_start[i], methods_pending - i <= 1);
    }
}

void Maxwell3D::ConsumeSinkImpl(Core::System&) {
    ConsumeSink();
}

void Maxwell3D::ConsumeSink() {
    // Writes are replayed in arrival order, so the latest one to a register wins. The range test
    // guards the unchecked indexing in StoreMethod.
    for (const auto& [method, argument] : method_sink) {
        if (method < Regs::NUM_REGS) {
            StoreMethod(method, argument);
        }
    }
    method_sink.clear();
}

// The register is already stored when this runs, so handlers may read it from regs. The value has
// been through shadow RAM; raw_argument is what the guest sent.
void Maxwell3D::ProcessMethodCall(u32 method, u32 value, u32 raw_argument, bool is_last_call) {
    if (IsConstBufferData(method)) {
        ProcessCBData(value);
        return;
    }
    if (IsBindGroupTrigger(method)) {
        ProcessCBBind((method - Regs::BindGroup) / 8);
        return;
    }
    switch (method) {
    case Regs::IdleWait:
        if (rasterizer != nullptr) {
            rasterizer->WaitForIdle();
        }
        return;
    case Regs::MacroUploadAddress:
        macro_engine->ClearCode(regs.Get(Regs::MacroUploadAddress));
        return;
    case Regs::MacroUploadData:
        // The upload address is not advanced here, so successive code words are passed with the
        // same address until the guest writes a new one.
        macro_engine->AddCode(regs.Get(Regs::MacroUploadAddress), value);
        return;
    case Regs::MacroBindStart:
        ProcessMacroBind(value);
        return;
    case Regs::ShadowRamMode:
        // The raw argument is needed to get out of Replay: StoreMethod returns the shadowed 3 in
        // that mode, so a guest writing 0 would otherwise stay in it.
        shadow_regs[Regs::ShadowRamMode] = raw_argument;
        return;
    case Regs::UploadLaunch:
        upload_state.ProcessExec((regs.Get(Regs::UploadLaunch) & 1) != 0);
        return;
    case Regs::UploadData:
        upload_state.ProcessData(value, is_last_call);
        return;
    case Regs::SyncPoint: {
        const u32 syncpoint_id = regs.Get(Regs::SyncPoint) & 0xFFFF;
        // The 16-bit field can name more syncpoints than exist, so the id is tested before the
        // rasterizer sees it.
        if (syncpoint_id >= Host1x::SyncpointManager::num_syncpoints) {
            LOG_ERROR(HW_GPU, "Syncpoint increment of syncpoint {} ignored: there are {}", syncpoint_id,
                      Host1x::SyncpointManager::num_syncpoints);
            return;
        }
        if (rasterizer != nullptr) {
            rasterizer->SignalSyncPoint(syncpoint_id);
        }
        return;
    }
    case Regs::FragmentBarrier:
        if (rasterizer != nullptr) {
            rasterizer->FragmentBarrier();
        }
        return;
    case Regs::TextureCacheInvalidate:
        if (rasterizer != nullptr) {
            rasterizer->InvalidateGPUCache();
            rasterizer->WaitForIdle();
        }
        return;
    case Regs::TiledCacheBarrier:
        if (rasterizer != nullptr) {
            rasterizer->TiledCacheBarrier();
        }
        return;
    case Regs::CounterReset:
        ProcessCounterReset();
        return;
    case Regs::RenderConditionMode:
        ProcessQueryCondition();
        return;
    case Regs::ReportQuery:
        ProcessQueryGet();
        return;
    case Regs::FirmwareCall4:
        ProcessFirmwareCall4();
        return;
    // Draw triggers end up here, and so do plain registers without any action when they are
    // written directly and not deferred.
    default:
        draw_manager->ProcessMethodCall(method, value);
        return;
    }
}

// A slot past the 128 macro starts is dropped: the slot is the guest's.
void Maxwell3D::ProcessMacroBind(u32 value) {
    const u32 slot = regs.Get(Regs::MacroBindSlot);
    ASSERT_MSG(slot < macro_starts.size(), "Macro bind slot {} is outside the {} macro starts", slot,
               macro_starts.size());
    if (slot < macro_starts.size()) {
        macro_starts[slot] = value;
    }
    // The slot advances by itself, even after a dropped write, so a run of start values fills
    // consecutive slots: from slot 5, two writes fill 5 and 6 and leave 7. Shadow RAM keeps the
    // slot the guest wrote.
    regs.Write(Regs::MacroBindSlot, slot + 1);
}

void Maxwell3D::ProcessMacro(u32 method, const u32* words, u32 amount, bool is_last_call) {
    // The first call fixes which macro runs, and an even method opens it. Later calls append their
    // words.
    if (active_macro == 0) {
        ASSERT_MSG((method % 2) == 0,
                   "(method % 2) == 0 && \"Can't start macro execution by writing to the ARGS register\"");
        active_macro = method;
    }
    macro_args.insert(macro_args.end(), words, words + amount);
    // The guest address of each run is kept beside its length, so that RefreshParametersImpl can
    // read the words again and MacroArgAddress can locate them.
    macro_arg_segments.emplace_back(current_dma_segment, amount);
    // One changed run marks the whole parameter list dirty; the per-run flag is then spent, ready
    // for the next run.
    macro_args_dirty |= current_dirty;
    current_dirty = false;
    if (!is_last_call) {
        return;
    }
    // The deferred writes were issued before the macro ran, so they must be in the registers
    // before its code reads them.
    if (!method_sink.empty()) {
        ConsumeSink();
    }
    // Two methods share one macro, hence the shift: 0xE02 >> 1 is 0x701, and the mask makes that
    // slot 1. The mask also keeps the index within the 128 starts.
    const u32 start = macro_starts[(active_macro >> 1) & 0x7F];
    // Cleared before Execute, because the macro makes its own method writes through CallMethod,
    // which would otherwise take them for misplaced parameters.
    active_macro = 0;
    macro_engine->Execute(start, macro_args);
    draw_manager->DrawDeferred();
    // The parameters and their segments stay until the macro and its deferred draws are done,
    // since both may be consulted while it runs.
    macro_args.clear();
    macro_arg_segments.clear();
    macro_args_dirty = false;
}

// Reads the macro parameters from guest memory again, in place, so it is useful only while a macro
// runs. Below the high GPU level the words first received are kept.
void Maxwell3D::RefreshParametersImpl() {
    if (!Settings::IsGPULevelHigh()) {
        return;
    }
    std::size_t index = 0;
    for (const auto& [address, count] : macro_arg_segments) {
        // A run without a known address keeps its words, but index still moves past it so that
        // later runs land in their own places.
        if (address != 0 && index + count <= macro_args.size()) {
            memory_manager.ReadBlock(address, macro_args.data() + index, count * sizeof(u32),
                                     VideoCommon::CacheType::All);
        }
        index += count;
    }
}

// Walks the runs to find the one holding the parameter. With runs of 2 words at 0x1000 and 3 at
// 0x2000, index 3 is the second word of the second run, 0x2004. An index past the last run gives
// 0.
u64 Maxwell3D::MacroArgAddress(std::size_t index) const {
    std::size_t before = 0;
    for (const auto& [address, count] : macro_arg_segments) {
        if (index < before + count) {
            return address + 4 * (index - before);
        }
        before += count;
    }
    return 0;
}

void Maxwell3D::ProcessCBData(u32 value) {
    ProcessCBMultiData(&value, 1);
}

void Maxwell3D::ProcessCBMultiData(const u32* start, u32 amount) {
    const u64 address = u64{regs.Get(Regs::ConstBufferAddressHigh)} << 32 | regs.Get(Regs::ConstBufferAddressLow);
    const u32 offset = regs.Get(Regs::ConstBufferOffset);
    ASSERT_MSG(address != 0, "buffer_address != 0");
    ASSERT_MSG(offset <= regs.Get(Regs::ConstBufferSize), "regs.const_buffer.offset <= regs.const_buffer.size");
    memory_manager.WriteBlockCached(address + offset, start, std::size_t{amount} * sizeof(u32));
    // The offset moves on so that the next write continues where this one ended: three words at
    // 0x10 leave it at 0x1C. Single words take the same path and can be mixed with blocks.
    regs.Write(Regs::ConstBufferOffset, offset + 4 * amount);
}

// A slot past the 18 bindings is reported and not bound: it is the guest's.
void Maxwell3D::ProcessCBBind(std::size_t stage) {
    if (stage >= Regs::NUM_SHADER_STAGES) {
        ASSERT_MSG(false, "Const buffer bind group {} is outside the shader stages", stage);
        return;
    }
    // Bit 0 says whether the binding is valid and bits 4 to 8 hold the slot, so 0x31 enables slot
    // 3. Five bits reach 31, which is why the slot is checked against 18.
    const u32 config = regs.Get(Regs::BindGroup + 8 * stage + 4);
    const u32 slot = (config >> 4) & 0x1F;
    const bool valid = (config & 1) != 0;
    if (slot >= Regs::NUM_CB_SLOTS) {
        ASSERT_MSG(false, "Const buffer slot {} is outside the {} slots", slot, Regs::NUM_CB_SLOTS);
        return;
    }
    const u64 address = u64{regs.Get(Regs::ConstBufferAddressHigh)} << 32 | regs.Get(Regs::ConstBufferAddressLow);
    const u32 size = regs.Get(Regs::ConstBufferSize);
    // The binding is a snapshot: later writes to the address and size registers do not alter it.
    // It is recorded even when disabled or when no rasterizer is bound.
    stage_bindings[stage][slot] = {address, size, valid};
    if (rasterizer == nullptr) {
        return;
    }
    if (valid) {
        rasterizer->BindGraphicsUniformBuffer(stage, slot, address, size);
    } else {
        rasterizer->DisableGraphicsUniformBuffer(stage, slot);
    }
}

void Maxwell3D::SetHLEReplacementAttributeType(u32 bank, u32 offset, HLEReplacementAttributeType type) {
    // The bank fills the upper half of the key: bank 1 with offset 0x10 gives 0x100000010. An
    // existing entry is kept, so a second type for the same place has no effect.
    hle_replacements.try_emplace(u64{bank} << 32 | offset, type);
}

// The query word packs the operation in bits 0-1, the sub-report in 5-7, the type in 23-27 and the
// short form in bit 28. The flags depend on operation and form together: a short release gives 2,
// a short counter 0, and the long form of either 1.
void Maxwell3D::ProcessQueryGet() {
    const u32 query = regs.Get(Regs::ReportQuery);
    const u64 address = u64{regs.Get(Regs::ReportAddress)} << 32 | regs.Get(Regs::ReportAddress + 1);
    const auto type = static_cast<VideoCommon::QueryType>((query >> 23) & 0x1F);
    const u32 sub_report = (query >> 5) & 0x7;
    const bool is_short = ((query >> 28) & 1) != 0;
    u32 flags = 0;
    switch (query & 0x3) {
    case 0: // release
        flags = is_short ? 2 : 1;
        break;
    case 1:
        ASSERT_MSG(false, "Unimplemented query operation ACQUIRE");
        return;
    case 2: // counter
        flags = is_short ? 0 : 1;
        break;
    default:
        ASSERT_MSG(false, "Unimplemented query operation TRAP");
        return;
    }
    if (rasterizer != nullptr) {
        rasterizer->Query(address, type, static_cast<VideoCommon::QueryPropertiesFlags>(flags),
                          regs.Get(Regs::ReportPayload), sub_report);
    }
}

void Maxwell3D::ProcessCounterReset() {
    using VideoCommon::QueryType;
    QueryType type = QueryType::Payload;
    switch (const u32 counter = regs.Get(Regs::CounterReset)) {
    case 1:
        type = QueryType::ZPassPixelCount64;
        break;
    case 16:
        type = QueryType::StreamingPrimitivesSucceeded;
        break;
    case 19:
        type = QueryType::PrimitivesGenerated;
        break;
    case 31:
        type = QueryType::VtgPrimitivesOut;
        break;
    // A counter without a case keeps the Payload type, and the reset below is still issued with
    // it.
    default:
        LOG_DEBUG(HW_GPU, "Unimplemented counter reset={}", counter);
        break;
    }
    if (rasterizer != nullptr) {
        rasterizer->ResetCounter(type);
    }
}

void Maxwell3D::ProcessQueryCondition() {
    // If the rasterizer takes the condition over, drawing must stay enabled here, or draws would
    // be dropped before it could decide on them.
    if (rasterizer != nullptr && rasterizer->AccelerateConditionalRendering()) {
        render_enabled = true;
        return;
    }
    // Override 1 or 2 settles the matter without reading memory, and 0 goes on to the mode. Other
    // values leave render_enabled as it was.
    switch (regs.Get(Regs::RenderConditionOverride)) {
    case 0:
        break;
    case 1:
        render_enabled = true;
        return;
    case 2:
        render_enabled = false;
        return;
    default:
        return;
    }
    switch (const u32 mode = regs.Get(Regs::RenderConditionMode)) {
    case 0:
        render_enabled = false;
        break;
    case 1:
        render_enabled = true;
        break;
    case 2:
    case 3:
    case 4: {
        const u64 address =
            u64{regs.Get(Regs::RenderConditionAddress)} << 32 | regs.Get(Regs::RenderConditionAddress + 1);
        // Modes 3 and 4 compare the first two words with the two at byte 16. With 5, 0 in both
        // places, mode 3 draws and mode 4 does not; words 2 and 3 play no part.
        std::array<u32, 6> c{};
        memory_manager.ReadBlock(address, c.data(), sizeof(c), VideoCommon::CacheType::All);
        if (mode == 2) {
            render_enabled = c[0] != 0 && c[1] != 0;
        } else if (mode == 3) {
            render_enabled = c[0] == c[4] && c[1] == c[5];
        } else {
            render_enabled = c[0] != c[4] || c[1] != c[5];
        }
        break;
    }
    // An unknown mode draws, so that nothing disappears on account of it.
    default:
        ASSERT_MSG(false, "Uninplemented Condition Mode!");
        render_enabled = true;
        break;
    }
}

void Maxwell3D::ProcessFirmwareCall4() {
    LOG_DEBUG(HW_GPU, "(STUBBED) called");
    // The sole effect on the engine is that the first scratch register reads 1 afterwards.
    regs.Write(Regs::Scratch, 1);
}

Texture::TICEntry Maxwell3D::GetTICEntry(u32 index) const {
    const u64 base = u64{regs.Get(Regs::TexturePool)} << 32 | regs.Get(Regs::TexturePool + 1);
    Texture::TICEntry entry{};
    // The index is widened before the multiplication so that the byte offset is formed in 64 bits.
    // Nothing is cached here: each call reads the entry anew.
    memory_manager.ReadBlockUnsafe(base + u64{index} * sizeof(entry), &entry, sizeof(entry));
    return entry;
}

// The index is used as given; the SamplerBinding register is not consulted, so choosing between
// sampler and texture header index is up to the caller.
Texture::TSCEntry Maxwell3D::GetTSCEntry(u32 index) const {
    const u64 base = u64{regs.Get(Regs::SamplerPool)} << 32 | regs.Get(Regs::SamplerPool + 1);
    Texture::TSCEntry entry{};
    memory_manager.ReadBlockUnsafe(base + u64{index} * sizeof(entry), &entry, sizeof(entry));
    return entry;
}

u32 Maxwell3D::GetMaxCurrentVertices() const {
    u32 bound = 0;
    for (u32 i = 0; i < Regs::NUM_VERTEX_STREAMS; ++i) {
        const u32 stream_word = regs.Get(Regs::VertexStream + 4 * i);
        if (((stream_word >> 12) & 1) == 0) {
            continue;
        }
        const u32 attribute = regs.Get(Regs::VertexAttribute + i);
        // An attribute with bit 6 set, as in the 0x40 default, is not measured against its stream
        // and counts for one vertex.
        if (((attribute >> 6) & 1) != 0) {
            bound = std::max(bound, 1U);
            continue;
        }
        // The limit address is inclusive, hence the + 1. A start of 0x1000 and a limit of 0x1FFF
        // give 0x1000 bytes; with a 12-byte attribute and a stride of 16 that makes 256 vertices.
        const u32 size = regs.Get(Regs::VertexStreamLimit + 2 * i + 1) - regs.Get(Regs::VertexStream + 4 * i + 2) + 1;
        // The larger of attribute size and stride is the divisor, and the 1 keeps it from being
        // zero.
        const u32 element = std::max({AttributeSizeInBytes((attribute >> 21) & 0x3F), stream_word & 0xFFF, 1U});
        // The first enabled stream that can be measured settles the result; streams after it are
        // not looked at.
        return std::max(bound, size / element);
    }
    return bound;
}

u64 Maxwell3D::EstimateIndexBufferSize() const {
    static constexpr std::array<u64, 3> kIndexSizes{1, 2, 4};
    const u32 format = regs.Get(Regs::IndexBufferStart + 4);
    // The format register is used unmasked as an array index, so a value above 2 has to be stopped
    // here.
    if (format >= kIndexSizes.size()) {
        ASSERT_MSG(false, "Index format {} has no size", format);
        return 0;
    }
    const u64 bytes = kIndexSizes[format];
    const u64 start = u64{regs.Get(Regs::IndexBufferStart)} << 32 | regs.Get(Regs::IndexBufferStart + 1);
    const u64 end = u64{regs.Get(Regs::IndexBufferStart + 2)} << 32 | regs.Get(Regs::IndexBufferStart + 3);
    // The probe is capped at the span of all values an index can take: 256 bytes for one-byte
    // indices, 2 << 16 for two-byte ones. The four-byte case is 4 << 32, which is why the
    // arithmetic is done in u64.
    const u64 layout = memory_manager.GetMemoryLayoutSize(start, bytes << (8 * bytes)) / bytes;
    // The smallest bound wins. The vertex bound allows four indices per vertex: 256 vertices with
    // two-byte indices cap the result at 2048.
    return std::min({layout, end - start, u64{GetMaxCurrentVertices()} * 4 * bytes});
}

} // namespace Tegra::Engines
