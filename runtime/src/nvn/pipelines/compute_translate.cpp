// Compute stages through the compiler's front end, and the retry for
// handles that the game's shaders pass through local or shared memory.
#include "nvn/pipelines/compute_translate.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "rt.h"
#include "shader_compiler/descriptor_list.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/post_order.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/frontend/maxwell/structured_control_flow.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/ir_opt/passes.h"
#include "shader_compiler/translation_settings.h"

namespace rt::nvn {

namespace {

namespace IR = Shader::IR;
using IR::Opcode;

// Compared with the start of the compiler's exception text. If that wording changes, the retry
// below no longer happens.
constexpr std::string_view kTrackFailure = "Failed to track bindless texture constant buffer";
constexpr size_t kFlowPoolChunk = 8192;
// Has to equal kComputeC0Storage in cbuf_words.h, where ComputeC0 puts the storage ranges.
constexpr uint32_t kComputeStorageBase = 0x310;
// Bounds the recursion of Same. Deeper expressions count as different, which only makes the
// tracking give up.
constexpr uint32_t kSameDepth = 17;

enum class Space { none, local, shared };

// The width is in the units of the space's addresses. Local memory counts one per access, so
// addresses 3 and 4 do not overlap; shared memory counts bytes, so a 32-bit store at 8 covers 8 to
// 11.
struct Access {
    Space space = Space::none;
    bool load = false;
    uint32_t width = 0;
};

// Anything not named here has no space and is passed over by Scan. An opcode that writes local or
// shared memory must therefore be listed, or a store that changes a handle goes unnoticed.
Access AccessOf(Opcode op) {
    switch (op) {
    case Opcode::LoadLocal:
        return {Space::local, true, 1};
    case Opcode::WriteLocal:
        return {Space::local, false, 1};
    case Opcode::LoadSharedU32:
        return {Space::shared, true, 4};
    case Opcode::WriteSharedU8:
        return {Space::shared, false, 1};
    case Opcode::WriteSharedU16:
        return {Space::shared, false, 2};
    case Opcode::WriteSharedU32:
        return {Space::shared, false, 4};
    case Opcode::WriteSharedU64:
    // Exchanges count as stores: they change the memory, and what they leave there is not a known
    // constant-buffer word.
    case Opcode::SharedAtomicExchange64:
    case Opcode::SharedAtomicExchange32x2:
        return {Space::shared, false, 8};
    case Opcode::WriteSharedU128:
        return {Space::shared, false, 16};
    default:
        break;
    }
    // Relies on the order of the opcode list: whatever stands between these two is taken for a
    // 4-byte atomic.
    if (op >= Opcode::SharedAtomicIAdd32 && op <= Opcode::SharedAtomicExchange32) return {Space::shared, false, 4};
    return {};
}

bool IsU32Immediate(const IR::Value& value) {
    const IR::Value resolved = value.Resolve();
    return resolved.IsImmediate() && resolved.Type() == IR::Type::U32;
}

// An address as a run-time part plus a constant, so that two addresses with the same run-time part
// can be compared by number.
struct Split {
    IR::Value dynamic; // empty when the address is a constant
    uint32_t constant = 0;
};

// Peels constants off nested additions: for (x + 8) + 4 it takes the 4, recurses into x + 8 and
// returns x with 12. The sum wraps at 32 bits, as the shader's own addition does.
Split SplitAddress(const IR::Value& value) {
    const IR::Value resolved = value.Resolve();
    if (IsU32Immediate(resolved)) return {IR::Value{}, resolved.U32()};
    IR::Inst* const inst = resolved.InstRecursive();
    if (inst->GetOpcode() == Opcode::IAdd32) {
        for (size_t imm = 0; imm < 2; ++imm) {
            if (!IsU32Immediate(inst->Arg(imm))) continue;
            Split rest = SplitAddress(inst->Arg(1 - imm));
            rest.constant += inst->Arg(imm).Resolve().U32();
            return rest;
        }
    }
    // No constant operand to peel: the whole value is the run-time part.
    return {resolved, 0};
}

// Operations whose result follows from their operands alone, or is fixed for an invocation such as
// its ids. Loads must stay out: two loads of one address may return different values if a store
// lies between.
bool IsComparable(Opcode op) {
    switch (op) {
    case Opcode::IAdd32:
    case Opcode::ISub32:
    case Opcode::IMul32:
    case Opcode::ShiftLeftLogical32:
    case Opcode::ShiftRightLogical32:
    case Opcode::BitwiseAnd32:
    case Opcode::BitwiseOr32:
    case Opcode::BitFieldUExtract:
    case Opcode::WorkgroupId:
    case Opcode::LocalInvocationId:
    case Opcode::CompositeExtractU32x3:
        return true;
    default:
        return false;
    }
}

// Compares two values by the shape of their expressions. True means they are equal; false only
// means it could not be shown. Operands are compared in order, so a + b and b + a do not match.
bool Same(const IR::Value& a_, const IR::Value& b_, uint32_t depth = 0) {
    const IR::Value a = a_.Resolve();
    const IR::Value b = b_.Resolve();
    // A constant equals only another 32-bit constant of the same value.
    if (a.IsImmediate() || b.IsImmediate()) return IsU32Immediate(a) && IsU32Immediate(b) && a.U32() == b.U32();
    IR::Inst* const x = a.InstRecursive();
    IR::Inst* const y = b.InstRecursive();
    if (x == y) return true;
    if (depth >= kSameDepth || x->GetOpcode() != y->GetOpcode() || !IsComparable(x->GetOpcode())) return false;
    if (x->NumArgs() != y->NumArgs()) return false;
    for (size_t i = 0; i < x->NumArgs(); ++i) {
        if (!Same(x->Arg(i), y->Arg(i), depth + 1)) return false;
    }
    return true;
}

// State of one walk backwards from a load. Once ok is false the walk ends without a result. Index
// and offset hold the word of the first matching store, and every later one must agree. The pushed
// set lets a block onto the stack once, so loops in the shader end.
struct Search {
    Space space = Space::none;
    uint32_t width = 0;
    IR::Value address;
    bool found = false;
    uint32_t index = 0;
    uint32_t offset = 0;
    bool ok = true;
    std::vector<IR::Block*> stack;
    std::set<IR::Block*> pushed;
};

// The stored value when it is a constant-buffer word at immediate index
// and offset.
bool StoredWord(const IR::Value& value, uint32_t& index, uint32_t& offset) {
    // Both operands must be constants: an indexed buffer read names no single word that could take
    // the handle's place.
    IR::Inst* const inst = value.TryInstRecursive();
    if (inst == nullptr || inst->GetOpcode() != Opcode::GetCbufU32) return false;
    if (!IsU32Immediate(inst->Arg(0)) || !IsU32Immediate(inst->Arg(1))) return false;
    index = inst->Arg(0).Resolve().U32();
    offset = inst->Arg(1).Resolve().U32();
    return true;
}

// One store met going backwards; true when it decides this path.
bool Meet(Search& s, IR::Inst& store) {
    const Opcode op = store.GetOpcode();
    // Of the stores, these two write as much as a followed load reads, so one at the same address
    // replaces the whole handle.
    if ((op == Opcode::WriteLocal || op == Opcode::WriteSharedU32) && Same(store.Arg(0), s.address)) {
        uint32_t index = 0, offset = 0;
        if (!StoredWord(store.Arg(1), index, offset)) {
            s.ok = false;
        } else if (!s.found) {
            s.found = true;
            s.index = index;
            s.offset = offset;
        } else if (s.index != index || s.offset != offset) {
            // Two paths store different words, so no single one can stand for the handle.
            s.ok = false;
        }
        // Nothing older on this path matters, since this store overwrote it.
        return true;
    }
    const Split x = SplitAddress(store.Arg(0));
    const Split a = SplitAddress(s.address);
    // With different run-time parts, or only one of the addresses constant, the two may or may not
    // meet. That cannot be settled here, so the walk gives up.
    if (x.dynamic.IsEmpty() != a.dynamic.IsEmpty() ||
        (!x.dynamic.IsEmpty() && !Same(x.dynamic, a.dynamic))) {
        s.ok = false;
        return true;
    }
    const uint32_t w = AccessOf(op).width;
    // Tests two half-open ranges for overlap. For a 4-byte load at x + 8, an 8-byte store at x + 4
    // covers 4 to 11 and spoils the handle; a 4-byte store at x + 12 only touches the end, and the
    // walk goes on.
    if (a.constant < x.constant + w && x.constant < a.constant + s.width) {
        s.ok = false;
        return true;
    }
    return false;
}

// Scans [begin, end) of a block backwards; true when decided.
bool Scan(Search& s, IR::Block& block, IR::Block::iterator end) {
    // Steps back before looking, as the end is exclusive. In the first block it is the load
    // itself, so stores after the load are not considered.
    for (auto it = end; it != block.begin();) {
        --it;
        const Access access = AccessOf(it->GetOpcode());
        if (access.space != s.space || access.load) continue;
        if (Meet(s, *it)) return true;
    }
    return false;
}

void PushPredecessors(Search& s, IR::Block& block) {
    if (block.ImmPredecessors().empty()) {
        s.ok = false; // a path from the entry that never stores the handle
        return;
    }
    for (IR::Block* const pred : block.ImmPredecessors()) {
        if (s.pushed.insert(pred).second) s.stack.push_back(pred);
    }
}

// Searches every block by the instruction's address.
IR::Block* BlockOf(IR::Program& program, const IR::Inst& inst) {
    for (IR::Block* const block : program.blocks) {
        for (const IR::Inst& candidate : *block) {
            if (&candidate == &inst) return block;
        }
    }
    return nullptr;
}

// The word the handle loaded by `load` was stored from, on every path.
bool TrackLoad(IR::Program& program, IR::Inst& load, uint32_t& index, uint32_t& offset) {
    IR::Block* const block = BlockOf(program, load);
    if (block == nullptr) return false;
    const Access access = AccessOf(load.GetOpcode());
    Search s{};
    s.space = access.space;
    s.width = access.width;
    s.address = load.Arg(0);
    // The load's own block is scanned only above the load and is not marked as pushed. If it lies
    // in a loop it comes back as a predecessor and is then scanned in full, stores below the load
    // included.
    if (!Scan(s, *block, IR::Block::InstructionList::s_iterator_to(load)) && s.ok) PushPredecessors(s, *block);
    // Each path must reach a deciding store; a block without one hands the search on to its
    // predecessors.
    while (s.ok && !s.stack.empty()) {
        IR::Block* const next = s.stack.back();
        s.stack.pop_back();
        if (!Scan(s, *next, next->end()) && s.ok) PushPredecessors(s, *next);
    }
    // A search can run dry with ok still set, when the blocks form a cycle without a store, so
    // found is needed too.
    if (!s.ok || !s.found) return false;
    index = s.index;
    offset = s.offset;
    return true;
}

// Accepts null, which TryInstRecursive gives for a value that no instruction produced.
bool IsFollowedLoad(const IR::Inst* inst) {
    return inst != nullptr &&
           (inst->GetOpcode() == Opcode::LoadLocal || inst->GetOpcode() == Opcode::LoadSharedU32);
}

// Equal counts mean that the post-order walk reached every block. Otherwise blocks without
// predecessors go, except the entry, which rightly has none.
void RemoveUnreachableBlocks(IR::Program& program) {
    if (program.blocks.size() == program.post_order_blocks.size()) return;
    IR::Block* const entry = program.blocks.front();
    const auto unreachable = std::remove_if(program.blocks.begin(), program.blocks.end(), [entry](const IR::Block* block) {
        return block != entry && block->ImmPredecessors().empty();
    });
    program.blocks.erase(unreachable, program.blocks.end());
}

} // namespace

// Stops right before the texture pass, so that TrackStoredHandles can rewrite the handles that
// pass has to resolve.
Shader::IR::Program ComputeFrontEnd(Shader::ObjectPool<IR::Inst>& inst_pool, Shader::ObjectPool<IR::Block>& block_pool,
                                    Shader::Environment& env, Shader::Maxwell::Flow::CFG& cfg,
                                    const Shader::HostTranslateInfo& host_info) {
    namespace Opt = Shader::Optimization;
    IR::Program program;
    program.syntax_list = Shader::Maxwell::BuildASL(inst_pool, block_pool, env, cfg, host_info);
    program.blocks = Shader::Maxwell::GenerateBlocks(program.syntax_list);
    program.post_order_blocks = IR::PostOrder(program.syntax_list.front());
    program.stage = env.ShaderStage();
    program.local_memory_size = env.LocalMemorySize();
    program.workgroup_size = env.WorkgroupSize();
    program.shared_memory_size = env.SharedMemorySize();
    RemoveUnreachableBlocks(program);
    if (!host_info.support_float64) Opt::LowerFp64ToFp32(program);
    if (!host_info.support_float16) Opt::LowerFp16ToFp32(program);
    if (!host_info.support_int64) Opt::LowerInt64ToInt32(program);
    if (!host_info.support_conditional_barrier) Opt::ConditionalBarrierPass(program);
    // The tracking depends on these two: they turn register traffic into direct links between
    // instructions and fold address arithmetic into constants, which Same and SplitAddress
    // compare.
    Opt::SsaRewritePass(program);
    Opt::ConstantPropagationPass(env, program);
    Opt::PositionPass(env, program);
    Opt::GlobalMemoryToStorageBufferPass(program, host_info);
    return program;
}

// If a shader stores c2[0x40] at local address 3 and uses the value loaded back as a texture
// handle, the instruction is given a read of c2[0x40] instead. Returns how many handles were
// replaced.
size_t TrackStoredHandles(Shader::IR::Program& program) {
    size_t tracked = 0;
    for (IR::Block* const block : program.blocks) {
        for (IR::Inst& inst : *block) {
            // Picked by the opcode's printed name, which covers all bindless operations without
            // listing them.
            if (!IR::NameOf(inst.GetOpcode()).starts_with("Bindless")) continue;
            IR::Inst* const load = inst.Arg(0).TryInstRecursive();
            if (!IsFollowedLoad(load)) continue;
            uint32_t index = 0, offset = 0;
            // An untracked handle is left as it was, and the texture pass decides what becomes of
            // it.
            if (!TrackLoad(program, *load, index, offset)) continue;
            // Inserted right before the instruction, so the new read is defined where it is used.
            // The old load is left for dead code elimination.
            IR::IREmitter ir{*block, IR::Block::InstructionList::s_iterator_to(inst)};
            inst.SetArg(0, ir.GetCbuf(ir.Imm32(index), ir.Imm32(offset)));
            ++tracked;
        }
    }
    return tracked;
}

// Makes sure each storage buffer marked as used has a descriptor when the shader also accesses
// global memory. Slot 2 gives offset 0x310 + 32 = 0x330 in buffer 0, the place ComputeC0 fills for
// that slot.
void AddComputeStorageBuffers(Shader::IR::Program& program) {
    Shader::Info& info = program.info;
    if (!info.uses_global_memory) return;
    for (uint32_t i = 0; i < 16; ++i) {
        if (!info.nvn_storage_used[i]) continue;
        const uint32_t offset = kComputeStorageBase + 16 * i;
        const auto it = std::ranges::find_if(info.storage_descriptors, [offset](const Shader::StorageDescriptor& d) {
            return d.cbuf_index == 0 && d.cbuf_offset == offset;
        });
        if (it != info.storage_descriptors.end()) {
            // Added to the flag, not assigned: a buffer already known to be written stays so.
            it->is_written |= info.writes_global_memory;
            continue;
        }
        Shader::AppendDescriptor(info.storage_descriptors,
                                 Shader::StorageDescriptor{.cbuf_index = 0,
                                                           .cbuf_offset = offset,
                                                           .count = 1,
                                                           .is_written = info.writes_global_memory},
                                 "storage buffers");
    }
}

// Runs the compiler's ordinary translation first and repeats it with the handle tracking only when
// that failed on an untracked handle. The passes after the front end are therefore spelled out
// here and their order matters.
Shader::IR::Program TranslateComputeProgram(Shader::ObjectPool<IR::Inst>& inst_pool,
                                            Shader::ObjectPool<IR::Block>& block_pool, Shader::Environment& env,
                                            Shader::Maxwell::Flow::CFG& cfg,
                                            const Shader::HostTranslateInfo& host_info) {
    try {
        return Shader::Maxwell::TranslateProgram(inst_pool, block_pool, env, cfg, host_info);
    } catch (const Shader::NotImplementedException& error) {
        // Any other unsupported feature goes to the caller unchanged.
        if (!std::string_view{error.what()}.starts_with(kTrackFailure)) throw;
    }
    namespace Opt = Shader::Optimization;
    const Shader::HostTranslateInfo host = Shader::WithDefaults(host_info);
    const Shader::TranslationSettings settings = Shader::SnapshotTranslationSettings();
    // The retry gets its own graph and flow blocks, because the first attempt has already worked
    // on the caller's.
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_pool(kFlowPoolChunk);
    Shader::Maxwell::Flow::CFG retry_cfg(env, flow_pool, Shader::Maxwell::Location{env.StartAddress()}, false);
    IR::Program program = ComputeFrontEnd(inst_pool, block_pool, env, retry_cfg, host);
    const size_t tracked = TrackStoredHandles(program);
    Opt::TexturePass(env, program, host);
    if (settings.resolution_scaling_active || settings.rescale_hack) Opt::RescalingPass(program, settings);
    // Clears away loads and stores that nothing needs any more before the shader's info is
    // collected.
    Opt::DeadCodeEliminationPass(program);
    if (settings.debug) Opt::VerificationPass(program);
    Opt::CollectShaderInfoPass(env, program);
    Opt::LayerPass(program, host);
    Opt::VendorWorkaroundPass(program);
    // Reads the usage flags in the program's info, so it follows the pass that collects them.
    AddComputeStorageBuffers(program);
    Log("nvn: compute stage: %zu bindless handle(s) tracked through a store to memory and back (compute_translate)",
        tracked);
    return program;
}

} // namespace rt::nvn
