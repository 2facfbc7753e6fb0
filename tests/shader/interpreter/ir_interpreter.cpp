/*
 * Executes a structured shader program for a single invocation by walking its syntax list with a
 * program counter. The constructor resolves where each construct jumps, Run follows those targets,
 * and each block stores its results by instruction so that later operands can look them up. An
 * instruction is tried as machine state first, then as an image query, then as a pure operation,
 * and last as a memory access, which throws if it is unknown too. Callers fill in inputs such as
 * constant buffers and attributes before Run, then inspect the state, memory and event list it
 * leaves behind.
 */
#include <algorithm>
#include <bit>
#include <optional>

#include <fmt/format.h>

#include "interpreter_ops.h"
#include "ir_interpreter.h"
#include "shader_compiler/frontend/ir/basic_block.h"

namespace Shader::Test {
namespace {
using IR::Opcode;
using NodeType = IR::AbstractSyntaxNode::Type;

// Marks a node that has no jump. It is larger than any list index, so it cannot be mistaken for a
// real target.
constexpr size_t NO_TARGET{~size_t{0}};

// Scalars live in element 0; the other elements keep their defaults.
InterpValue Make(u64 raw) {
    InterpValue value;
    value.elements[0] = raw;
    return value;
}

// Index of the first node at or after `start` of `type` naming `block`.
size_t FindNode(const IR::AbstractSyntaxList& list, size_t start, NodeType type,
                const IR::Block* block) {
    // The search only goes forward, because a skipped If and a taken Break both continue later in
    // the list.
    for (size_t i = start; i < list.size(); ++i) {
        const IR::AbstractSyntaxNode& node{list[i]};
        if (node.type != type) {
            continue;
        }
        // A Block is matched by its own pointer, an EndIf by the merge block it leads to. Matching
        // on the merge block is what tells the right EndIf from those of nested Ifs.
        if ((type == NodeType::Block && node.data.block == block) ||
            (type == NodeType::EndIf && node.data.end_if.merge == block)) {
            return i;
        }
    }
    // The constructor makes these searches, so a malformed list is rejected before anything runs.
    throw InterpreterError("Syntax list without the node a construct jumps to");
}

size_t FindBlockBackward(const IR::AbstractSyntaxList& list, size_t start,
                         const IR::Block* block) {
    // The index is tested before it is decremented, so the loop visits start down to 0 without the
    // unsigned counter wrapping: a start of 2 visits 2, 1, 0.
    for (size_t i = start + 1; i-- > 0;) {
        if (list[i].type == NodeType::Block && list[i].data.block == block) {
            return i;
        }
    }
    throw InterpreterError("Loop without its header block");
}

// Event texts carry no 0x prefix and no padding, and tests compare them literally.
std::string Hex(u64 value) {
    return fmt::format("{:x}", value);
}

// The count comes from the IR type, since an InterpValue does not say how many of its elements are
// in use. Types not listed count as scalars.
size_t ComponentCount(IR::Type type) {
    switch (type) {
    case IR::Type::U32x2:
    case IR::Type::F32x2:
        return 2;
    case IR::Type::U32x3:
    case IR::Type::F32x3:
        return 3;
    case IR::Type::U32x4:
    case IR::Type::F32x4:
        return 4;
    default:
        return 1;
    }
}

// "(a,b)" of an image operand in decimal.
std::string VectorText(const IR::Value& operand, const InterpValue& value) {
    // A U32x2 operand holding 3 and 7 prints as "(3,7)", a scalar 3 as "(3)".
    const size_t count{ComponentCount(operand.Type())};
    std::string text{"("};
    for (size_t i = 0; i < count; ++i) {
        text += fmt::format("{}{}", i == 0 ? "" : ",", value.Raw(i));
    }
    return text + ")";
}
} // namespace

// An empty result means that the opcode is not handled here and Evaluate should go on to its next
// stage.
std::optional<InterpValue> Interpreter::EvaluateImage(const IR::Inst& inst) {
    const Opcode op{inst.GetOpcode()};
    // The low 16 bits of the instruction's flags identify the texture or image, both in the event
    // text and as the key into `texture_sizes`.
    const u32 descriptor{inst.Flags<u32>() & 0xffff};
    switch (op) {
    case Opcode::IsTextureScaled:
        return Make(scaled_textures.contains(ArgU32(inst, 0)) ? 1 : 0);
    case Opcode::IsImageScaled:
        return Make(scaled_images.contains(ArgU32(inst, 0)) ? 1 : 0);
    case Opcode::ImageFetch:
    case Opcode::ImageRead: {
        // An absent operand prints as "()".
        const auto operand = [&](size_t index) {
            // The emptiness check has to come first, because Arg throws on an empty value.
            return inst.Arg(index).IsEmpty() ? std::string{"()"}
                                             : VectorText(inst.Arg(index), Arg(inst, index));
        };
        std::string text{fmt::format("{} {} {}", op, descriptor, operand(1))};
        if (op == Opcode::ImageFetch) {
            text += " " + operand(2);
        }
        Event(text);
        // No texel data is modelled: the recorded event is the effect to check, and the program
        // goes on with a default value.
        return InterpValue{};
    }
    case Opcode::ImageQueryDimensions: {
        // A descriptor without a registered size yields a default value instead of an error.
        const auto it{texture_sizes.find(descriptor)};
        InterpValue result;
        if (it != texture_sizes.end()) {
            std::copy(it->second.begin(), it->second.end(), result.elements.begin());
        }
        return result;
    }
    default:
        return std::nullopt;
    }
}

// The targets are found once and kept in a table parallel to the syntax list, so Run can take a
// jump by index however often a loop repeats.
Interpreter::Interpreter(const IR::Program& program_) : program{program_} {
    const IR::AbstractSyntaxList& list{program.syntax_list};
    jump_targets.assign(list.size(), NO_TARGET);
    for (size_t i = 0; i < list.size(); ++i) {
        const IR::AbstractSyntaxNode& node{list[i]};
        switch (node.type) {
        // The target is the EndIf node itself, which Run then steps over.
        case NodeType::If:
            // Not taken: on to the merge block, after the matching EndIf.
            jump_targets[i] = FindNode(list, i + 1, NodeType::EndIf, node.data.if_node.merge);
            break;
        case NodeType::Repeat:
            // The header block stands before the Repeat in the list, so this is the one backward
            // jump.
            jump_targets[i] = FindBlockBackward(list, i, node.data.repeat.loop_header);
            break;
        case NodeType::Break:
            // The merge block of a break lies after the loop, so the search starts behind the
            // Break node.
            jump_targets[i] = FindNode(list, i + 1, NodeType::Block, node.data.break_node.merge);
            break;
        default:
            break;
        }
    }
}

// Walks the list until a Return or Unreachable node, or its end. The limit counts visited nodes,
// not instructions, and is what ends a program that loops forever.
Outcome Interpreter::Run(size_t max_steps) {
    const IR::AbstractSyntaxList& list{program.syntax_list};
    // This is the block executed last, which after a jump is not the one before it in the list.
    // Phis select their operand by it, and it is null for the first block.
    const IR::Block* predecessor{nullptr};
    size_t steps{0};
    size_t pc{0};
    while (pc < list.size()) {
        // Exactly max_steps nodes may be visited; the next one throws.
        if (++steps > max_steps) {
            throw InterpreterError(fmt::format("More than {} steps", max_steps));
        }
        const IR::AbstractSyntaxNode& node{list[pc]};
        switch (node.type) {
        case NodeType::Block:
            // The block must see the old predecessor, so the pointer is updated only after it has
            // run.
            ExecuteBlock(*node.data.block, predecessor);
            predecessor = node.data.block;
            ++pc;
            break;
        case NodeType::If:
            // An If jumps when its condition is false, whereas Repeat and Break jump when theirs
            // is true.
            pc = Condition(node.data.if_node.cond) ? pc + 1 : jump_targets[pc];
            break;
        case NodeType::Repeat:
            pc = Condition(node.data.repeat.cond) ? jump_targets[pc] : pc + 1;
            break;
        case NodeType::Break:
            pc = Condition(node.data.break_node.cond) ? jump_targets[pc] : pc + 1;
            break;
        case NodeType::EndIf:
        // These two only mark structure; reaching one moves on to the next node.
        case NodeType::Loop:
            ++pc;
            break;
        case NodeType::Return:
            return Outcome::Returned;
        case NodeType::Unreachable:
            return Outcome::Unreachable;
        }
    }
    // Running off the end of the list without a Return counts as unreachable.
    return Outcome::Unreachable;
}

// Returns the result of the instruction's latest execution. It throws if control never passed
// through it, for example when its branch was skipped.
InterpValue Interpreter::ValueOf(const IR::Inst* inst) const {
    const auto it{values.find(inst)};
    if (it == values.end()) {
        throw InterpreterError("Instruction never computed");
    }
    return it->second;
}

void Interpreter::ExecuteBlock(const IR::Block& block, const IR::Block* predecessor) {
    // The trace records each entry to a block, so a loop body appears once per pass.
    trace.push_back(&block);
    // Phis go first because the other instructions of the block may use them, and they need the
    // predecessor, which Evaluate does not receive.
    EvaluatePhis(block, predecessor);
    for (const IR::Inst& inst : block) {
        if (inst.GetOpcode() == Opcode::Phi) {
            continue;
        }
        // Overwriting matters in loops: each pass must replace the result of the one before.
        values.insert_or_assign(&inst, Evaluate(inst));
    }
}

// All phis of a block read their operands before any of them is assigned.
void Interpreter::EvaluatePhis(const IR::Block& block, const IR::Block* predecessor) {
    // Results are held back until all phis have been read. If x takes y and y takes x while they
    // hold 1 and 2, they must become 2 and 1; assigning at once would make both 2.
    std::vector<std::pair<const IR::Inst*, InterpValue>> results;
    for (const IR::Inst& inst : block) {
        if (inst.GetOpcode() != Opcode::Phi) {
            continue;
        }
        std::optional<InterpValue> value;
        for (size_t i = 0; i < inst.NumArgs(); ++i) {
            // The operand is chosen by the block control came from, and its value is read as it
            // stands at that moment.
            if (inst.PhiBlock(i) == predecessor) {
                value = Read(inst.Arg(i));
                break;
            }
        }
        if (!value) {
            throw InterpreterError("Phi without an operand for the block entered from");
        }
        results.emplace_back(&inst, *value);
    }
    for (const auto& [inst, value] : results) {
        values.insert_or_assign(inst, value);
    }
}

// Turns an operand into a value: an instruction's stored result, or an immediate converted to raw
// bits.
InterpValue Interpreter::Read(const IR::Value& value) const {
    const IR::Value resolved{value.Resolve()};
    if (resolved.IsEmpty()) {
        throw InterpreterError("Read of an empty value");
    }
    if (resolved.Inst() != nullptr) {
        return ValueOf(resolved.Inst());
    }
    switch (resolved.Type()) {
    case IR::Type::U1:
        return Make(resolved.U1() ? 1 : 0);
    case IR::Type::U8:
        return Make(resolved.U8());
    case IR::Type::U16:
    // Floats are read through the integer accessors of the same width, so they travel as bit
    // patterns throughout.
    case IR::Type::F16:
        return Make(resolved.U16());
    case IR::Type::U32:
    case IR::Type::F32:
        return Make(resolved.U32());
    case IR::Type::U64:
    case IR::Type::F64:
        return Make(resolved.U64());
    case IR::Type::Reg:
        // Registers and predicates become plain indices, and attributes and patches below become
        // numbers, which Evaluate uses as keys into its state.
        return Make(IR::RegIndex(resolved.Reg()));
    case IR::Type::Pred:
        return Make(IR::PredIndex(resolved.Pred()));
    case IR::Type::Attribute:
        return Make(static_cast<u64>(resolved.Attribute()));
    case IR::Type::Patch:
        return Make(static_cast<u64>(resolved.Patch()));
    default:
        throw InterpreterError(fmt::format("Immediate of type {}", resolved.Type()));
    }
}

InterpValue Interpreter::Arg(const IR::Inst& inst, size_t index) const {
    return Read(inst.Arg(index));
}

bool Interpreter::ArgU1(const IR::Inst& inst, size_t index) const {
    // Only bit 0 decides a boolean, whatever the higher bits hold.
    return (Arg(inst, index).Raw() & 1) != 0;
}

u32 Interpreter::ArgU32(const IR::Inst& inst, size_t index) const {
    // Takes the low 32 bits of element 0; a vector operand has to be read through Arg.
    return static_cast<u32>(Arg(inst, index).Raw());
}

u64 Interpreter::ArgU64(const IR::Inst& inst, size_t index) const {
    return Arg(inst, index).Raw();
}

bool Interpreter::Condition(const IR::U1& cond) const {
    return (Read(cond).Raw() & 1) != 0;
}

// Effects are appended in execution order, so tests can check their order as well as their
// content.
void Interpreter::Event(const std::string& text) {
    events.push_back(text);
}

// Assembles a little-endian word from single bytes, so the offset need not be aligned. A missing
// buffer and bytes past the end read as zero: with 6 bytes, the last two being 0x34 and 0x12,
// offset 4 gives 0x1234.
u32 Interpreter::ReadCbuf(u32 index, u32 offset) const {
    const auto it{cbufs.find(index)};
    u32 word{0};
    for (u32 i = 0; i < 4; ++i) {
        if (it != cbufs.end() && offset + i < it->second.size()) {
            word |= static_cast<u32>(it->second[offset + i]) << (i * 8);
        }
    }
    return word;
}

// Word accesses of a storage buffer without a global address: the words of
// `storage_buffers`.
InterpValue Interpreter::AccessStorageWords(const IR::Inst& inst) {
    // Indexing creates an empty buffer for a binding seen for the first time, even on a load.
    std::vector<u32>& buffer{storage_buffers[ArgU32(inst, 0)]};
    // The byte offset is rounded down to a word: offsets 8 to 11 all give word 2.
    const u32 word{ArgU32(inst, 1) / 4};
    switch (inst.GetOpcode()) {
    case Opcode::LoadStorage32:
        return Make(word < buffer.size() ? buffer[word] : 0);
    case Opcode::WriteStorage32:
        // A store past the end grows the buffer, and the words skipped over become zero. No event
        // is recorded on this path, unlike for stores to global memory.
        if (word >= buffer.size()) {
            buffer.resize(word + 1);
        }
        buffer[word] = ArgU32(inst, 2);
        return {};
    default:
        // Only 32-bit loads and stores work on words; other widths and atomics need the buffer to
        // have a global address.
        throw InterpreterError(fmt::format("{} of storage buffer {}, which has no global address",
                                           inst.GetOpcode(), ArgU32(inst, 0)));
    }
}

// Adds the byte offset in operand 1 to the buffer's registered base. The binding must be a
// constant, as it is read as an immediate to find that base.
u64 Interpreter::StorageAddress(const IR::Inst& inst) const {
    const IR::Value binding{inst.Arg(0)};
    if (!binding.IsImmediate()) {
        throw InterpreterError("Storage buffer binding is not a constant");
    }
    const auto it{storage_buffer_addresses.find(binding.U32())};
    if (it == storage_buffer_addresses.end()) {
        throw InterpreterError(fmt::format("Storage buffer {} has no address", binding.U32()));
    }
    return it->second + ArgU32(inst, 1);
}

// Combines bytes little-endian into one u64, so `bytes` may be at most 8. Addresses that were
// never written read as zero.
u64 Interpreter::LoadGlobal(u64 address, size_t bytes) const {
    u64 result{0};
    for (size_t i = 0; i < bytes; ++i) {
        const auto it{global_memory.find(address + i)};
        if (it != global_memory.end()) {
            result |= static_cast<u64>(it->second) << (i * 8);
        }
    }
    return result;
}

// Writes the low bytes of the value, lowest first: 0x1234 with 2 bytes puts 0x34 at the address
// and 0x12 after it. Memory is kept per byte, so loads of another width or alignment see the same
// contents.
void Interpreter::StoreGlobal(u64 address, u64 value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        global_memory[address + i] = static_cast<u8>(value >> (i * 8));
    }
}

u64 Interpreter::LoadShared(u32 offset, size_t bytes) const {
    u64 result{0};
    for (size_t i = 0; i < bytes; ++i) {
        // Bytes beyond what has been written so far read as zero, even in the middle of a wider
        // load.
        if (offset + i < shared_memory.size()) {
            result |= static_cast<u64>(shared_memory[offset + i]) << (i * 8);
        }
    }
    return result;
}

void Interpreter::StoreShared(u32 offset, u64 value, size_t bytes) {
    // Shared memory grows to the end of the store, and bytes in any gap start as zero.
    if (shared_memory.size() < offset + bytes) {
        shared_memory.resize(offset + bytes);
    }
    for (size_t i = 0; i < bytes; ++i) {
        shared_memory[offset + i] = static_cast<u8>(value >> (i * 8));
    }
}

// A shuffle in a warp of this one invocation: the value comes back as it
// was; whether the source lane is in bounds follows the warp's rules
// (segment bits of the lane kept, the clamp bounding the rest; signed
// compares).
InterpValue Interpreter::EvaluateShuffle(const IR::Inst& inst) {
    const u32 lane{invocation.lane_id};
    const u32 operand{ArgU32(inst, 1)};
    const u32 clamp{ArgU32(inst, 2)};
    const u32 segmentation{ArgU32(inst, 3)};
    // With lane 5, segmentation 4 and clamp 3, the lane's segment bit gives 4 and the clamp gives
    // 3, so the bound is 7.
    const s32 bound{static_cast<s32>((lane & segmentation) | (clamp & ~segmentation))};
    bool in_range{};
    switch (inst.GetOpcode()) {
    case Opcode::ShuffleIndex:
        // The source lane stays in the segment of this lane: with the numbers above, operand 2
        // becomes 2 | 4 = 6, which is within 7.
        in_range = static_cast<s32>((operand & ~segmentation) | (lane & segmentation)) <= bound;
        break;
    case Opcode::ShuffleUp:
        // The subtraction may wrap, and the signed cast turns that into a negative lane: lane 0
        // minus 1 is -1, which fails against a bound of 0. Here the bound is a lower limit.
        in_range = static_cast<s32>(lane - operand) >= bound;
        break;
    case Opcode::ShuffleDown:
        in_range = static_cast<s32>(lane + operand) <= bound;
        break;
    default:
        // Evaluate sends four opcodes here, so this branch is the butterfly shuffle, where the
        // operand flips bits of the lane.
        in_range = static_cast<s32>(lane ^ operand) <= bound;
        break;
    }
    // Kept per instruction for GetInBoundsFromOp, which can only be evaluated after its shuffle.
    in_bounds.insert_or_assign(&inst, in_range);
    return Arg(inst, 0);
}

// The last stage for an instruction. It handles global, storage, local and shared memory, sends
// atomics on, and throws for whatever it does not know.
InterpValue Interpreter::EvaluateMemory(const IR::Inst& inst) {
    // Moves the field to the top of 64 bits and shifts it back arithmetically, then cuts the
    // result to 32 bits. For 8 bits, 0xf0 becomes 0xfffffff0 with the upper half of the raw value
    // zero.
    const auto sign_extend{[](u64 value, int bits) {
        const int shift{64 - bits};
        return Make(static_cast<u32>(static_cast<s64>(value << shift) >> shift));
    }};
    // Splits 64-bit halves into 32-bit elements: `low` fills elements 0 and 1, and `high` fills 2
    // and 3 when the count is 4.
    const auto vector_of{[](u64 low, u64 high, size_t count, const InterpValue* source) {
        InterpValue result;
        if (source != nullptr) {
            return *source;
        }
        result.elements[0] = low & 0xffffffff;
        result.elements[1] = low >> 32;
        if (count == 4) {
            result.elements[2] = high & 0xffffffff;
            result.elements[3] = high >> 32;
        }
        return result;
    }};
    // The reverse of the split: packs elements from `first` on into one u64, lowest first. From
    // (1, 2, 3, 4), two words starting at 2 give 0x400000003. The count may not exceed 2, as that
    // is all a u64 holds.
    const auto words{[](const InterpValue& value, size_t count, size_t first) {
        u64 raw{0};
        for (size_t i = 0; i < count && first + i < 4; ++i) {
            raw |= (value.elements[first + i] & 0xffffffff) << (32 * i);
        }
        return raw;
    }};
    // Storage-buffer accesses (binding, offset[, value]) read and write
    // global memory at the buffer's address.
    const bool is_storage{IR::NameOf(inst.GetOpcode()).find("Storage") != std::string_view::npos};
    // This comes before the atomic check, so a storage atomic without an address ends in the error
    // of AccessStorageWords.
    if (is_storage && !storage_buffer_addresses.contains(ArgU32(inst, 0))) {
        return AccessStorageWords(inst);
    }
    if (IR::NameOf(inst.GetOpcode()).find("Atomic") != std::string_view::npos) {
        return EvaluateAtomic(inst);
    }
    // Computed on demand, because local and shared instructions also pass through here and their
    // first operand is an offset, not a global address.
    const auto address{[&] { return is_storage ? StorageAddress(inst) : ArgU64(inst, 0); }};
    switch (inst.GetOpcode()) {
    case Opcode::LoadGlobalU8:
    case Opcode::LoadStorageU8:
        return Make(LoadGlobal(address(), 1));
    case Opcode::LoadGlobalS8:
    case Opcode::LoadStorageS8:
        return sign_extend(LoadGlobal(address(), 1), 8);
    case Opcode::LoadGlobalU16:
    case Opcode::LoadStorageU16:
        return Make(LoadGlobal(address(), 2));
    case Opcode::LoadGlobalS16:
    case Opcode::LoadStorageS16:
        return sign_extend(LoadGlobal(address(), 2), 16);
    case Opcode::LoadGlobal32:
    case Opcode::LoadStorage32:
        return Make(LoadGlobal(address(), 4));
    case Opcode::LoadGlobal64:
    case Opcode::LoadStorage64:
        // 64-bit loads give a pair of 32-bit elements, not a single 64-bit scalar.
        return vector_of(LoadGlobal(address(), 8), 0, 2, nullptr);
    case Opcode::LoadGlobal128:
    case Opcode::LoadStorage128:
        return vector_of(LoadGlobal(address(), 8), LoadGlobal(address() + 8, 8), 4, nullptr);
    case Opcode::WriteGlobalU8:
    case Opcode::WriteGlobalS8:
    case Opcode::WriteGlobalU16:
    case Opcode::WriteGlobalS16:
    case Opcode::WriteGlobal32:
    case Opcode::WriteGlobal64:
    case Opcode::WriteGlobal128:
    case Opcode::WriteStorageU8:
    case Opcode::WriteStorageS8:
    case Opcode::WriteStorageU16:
    case Opcode::WriteStorageS16:
    case Opcode::WriteStorage32:
    case Opcode::WriteStorage64:
    case Opcode::WriteStorage128: {
        const u64 store_address{address()};
        // Storage stores carry a binding and an offset before the value, global stores just an
        // address.
        const InterpValue value{Arg(inst, is_storage ? 2 : 1)};
        const std::string_view name{IR::NameOf(inst.GetOpcode())};
        // The width is taken from the end of the opcode's name. Names ending in U8 or S8 match
        // none of the suffixes and fall through to one byte.
        const size_t bytes{name.ends_with("128")  ? size_t{16}
                           : name.ends_with("64") ? size_t{8}
                           : name.ends_with("32") ? size_t{4}
                           : name.ends_with("16") ? size_t{2}
                                                  : size_t{1}};
        // Up to 4 bytes the value is a scalar in element 0; wider stores gather their 32-bit
        // elements into u64 halves first.
        if (bytes <= 4) {
            StoreGlobal(store_address, value.Raw(), bytes);
        } else {
            StoreGlobal(store_address, words(value, 2, 0), 8);
            if (bytes == 16) {
                StoreGlobal(store_address + 8, words(value, 2, 2), 8);
            }
        }
        // At most two words fit one u64; a 128-bit store prints its high half first.
        const std::string high{bytes == 16 ? fmt::format("{:x}", words(value, 2, 2)) : ""};
        // The event shows the whole low word of the operand even for narrow stores: an 8-bit store
        // of 0x1ff logs 1ff while one byte, 0xff, is written.
        const u64 low{words(value, bytes <= 4 ? 1 : 2, 0)};
        // The low half of a 128-bit value is padded to 16 digits so that its leading zeros are not
        // lost: (1, 2, 3, 4) prints as 400000003 followed by 0000000200000001.
        Event(fmt::format("{} {} {}", name, Hex(store_address),
                          high.empty() ? Hex(low) : fmt::format("{}{:016x}", high, low)));
        return {};
    }
    case Opcode::LoadLocal: {
        const u32 offset{ArgU32(inst, 0)};
        // Local memory is indexed by word, unlike the byte offsets of shared memory, and words not
        // yet written read as zero.
        return Make(offset < local_memory.size() ? local_memory[offset] : 0);
    }
    case Opcode::WriteLocal: {
        const u32 offset{ArgU32(inst, 0)};
        // A write past the end extends the array with zero words.
        if (local_memory.size() <= offset) {
            local_memory.resize(offset + 1);
        }
        local_memory[offset] = ArgU32(inst, 1);
        return {};
    }
    case Opcode::LoadSharedU8:
        return Make(LoadShared(ArgU32(inst, 0), 1));
    case Opcode::LoadSharedS8:
        return sign_extend(LoadShared(ArgU32(inst, 0), 1), 8);
    case Opcode::LoadSharedU16:
        return Make(LoadShared(ArgU32(inst, 0), 2));
    case Opcode::LoadSharedS16:
        return sign_extend(LoadShared(ArgU32(inst, 0), 2), 16);
    case Opcode::LoadSharedU32:
        return Make(LoadShared(ArgU32(inst, 0), 4));
    case Opcode::LoadSharedU64:
        return vector_of(LoadShared(ArgU32(inst, 0), 8), 0, 2, nullptr);
    case Opcode::LoadSharedU128:
        // A 128-bit access is two 8-byte ones, with elements 0 and 1 at the lower offset.
        return vector_of(LoadShared(ArgU32(inst, 0), 8), LoadShared(ArgU32(inst, 0) + 8, 8), 4,
                         nullptr);
    case Opcode::WriteSharedU8:
        // Shared stores change memory without recording an event, so tests look at `shared_memory`
        // itself.
        StoreShared(ArgU32(inst, 0), ArgU32(inst, 1), 1);
        return {};
    case Opcode::WriteSharedU16:
        StoreShared(ArgU32(inst, 0), ArgU32(inst, 1), 2);
        return {};
    case Opcode::WriteSharedU32:
        StoreShared(ArgU32(inst, 0), ArgU32(inst, 1), 4);
        return {};
    case Opcode::WriteSharedU64:
        StoreShared(ArgU32(inst, 0), words(Arg(inst, 1), 2, 0), 8);
        return {};
    case Opcode::WriteSharedU128:
        StoreShared(ArgU32(inst, 0), words(Arg(inst, 1), 2, 0), 8);
        StoreShared(ArgU32(inst, 0) + 8, words(Arg(inst, 1), 2, 2), 8);
        return {};
    default:
        throw InterpreterError(
            fmt::format("Opcode {} is not supported by the interpreter", inst.GetOpcode()));
    }
}

// Computes one instruction and applies its side effects. Phis never arrive here, since
// ExecuteBlock skips them.
InterpValue Interpreter::Evaluate(const IR::Inst& inst) {
    const Opcode op{inst.GetOpcode()};
    switch (op) {
    case Opcode::Identity:
        // An identity may wrap an empty value, which Arg would reject, so that case gives a
        // default value.
        return inst.Arg(0).IsEmpty() ? InterpValue{} : Arg(inst, 0);
    case Opcode::ConditionRef:
        return Arg(inst, 0);
    case Opcode::Void:
    case Opcode::Reference:
    case Opcode::Prologue:
    case Opcode::Join:
        return {};
    case Opcode::Epilogue:
    case Opcode::Barrier:
    case Opcode::WorkgroupMemoryBarrier:
    case Opcode::DeviceMemoryBarrier:
        Event(std::string{IR::NameOf(op)});
        return {};
    case Opcode::DemoteToHelperInvocation:
        // Demotion is only noted and logged; execution continues with the next instruction.
        demoted = true;
        Event("DemoteToHelperInvocation");
        return {};
    case Opcode::EmitVertex:
    case Opcode::EndPrimitive:
        Event(fmt::format("{} {}", op, ArgU32(inst, 0)));
        return {};
    case Opcode::GetRegister: {
        const u64 reg{ArgU64(inst, 0)};
        // RZ reads as zero and the write below ignores it, so its index never reaches the register
        // array.
        return Make(reg == IR::RegIndex(IR::RZ) ? 0 : state.regs[reg]);
    }
    case Opcode::SetRegister:
        if (const u64 reg{ArgU64(inst, 0)}; reg != IR::RegIndex(IR::RZ)) {
            state.regs[reg] = ArgU32(inst, 1);
        }
        return {};
    case Opcode::GetPred: {
        const u64 pred{ArgU64(inst, 0)};
        // Predicates beyond the user range read as true, and writes to them are dropped.
        return Make(pred >= IR::NUM_USER_PREDS ? 1 : state.preds[pred]);
    }
    case Opcode::SetPred:
        if (const u64 pred{ArgU64(inst, 0)}; pred < IR::NUM_USER_PREDS) {
            state.preds[pred] = ArgU1(inst, 1);
        }
        return {};
    case Opcode::GetGotoVariable:
        return Make(state.goto_vars[ArgU32(inst, 0)]);
    case Opcode::SetGotoVariable:
        state.goto_vars[ArgU32(inst, 0)] = ArgU1(inst, 1);
        return {};
    case Opcode::GetIndirectBranchVariable:
        return Make(state.indirect_branch);
    case Opcode::SetIndirectBranchVariable:
        state.indirect_branch = ArgU32(inst, 0);
        return {};
    // These flags are machine state set by explicit instructions. They are separate from the
    // per-instruction flags that GetZeroFromOp and its siblings read.
    case Opcode::GetZFlag:
        return Make(state.zero_flag);
    case Opcode::GetSFlag:
        return Make(state.sign_flag);
    case Opcode::GetCFlag:
        return Make(state.carry_flag);
    case Opcode::GetOFlag:
        return Make(state.overflow_flag);
    case Opcode::SetZFlag:
        state.zero_flag = ArgU1(inst, 0);
        return {};
    case Opcode::SetSFlag:
        state.sign_flag = ArgU1(inst, 0);
        return {};
    case Opcode::SetCFlag:
        state.carry_flag = ArgU1(inst, 0);
        return {};
    case Opcode::SetOFlag:
        state.overflow_flag = ArgU1(inst, 0);
        return {};
    case Opcode::GetCbufU8:
        // ReadCbuf accepts unaligned offsets, so the wanted byte or halfword is at the bottom of
        // the word it returns.
        return Make(ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1)) & 0xff);
    case Opcode::GetCbufS8:
        // The sign is extended to 32 bits only: 0x80 becomes 0xffffff80, with the upper half of
        // the raw value clear.
        return Make(static_cast<u32>(static_cast<s8>(ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1)))));
    case Opcode::GetCbufU16:
        return Make(ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1)) & 0xffff);
    case Opcode::GetCbufS16:
        return Make(
            static_cast<u32>(static_cast<s16>(ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1)))));
    case Opcode::GetCbufU32:
    case Opcode::GetCbufF32:
        return Make(ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1)));
    case Opcode::GetCbufU32x2: {
        InterpValue result;
        result.elements[0] = ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1));
        result.elements[1] = ReadCbuf(ArgU32(inst, 0), ArgU32(inst, 1) + 4);
        return result;
    }
    case Opcode::GetAttribute:
    case Opcode::GetAttributeU32:
        // An input that the caller did not set is created as zero by the lookup.
        return Make(input_attributes[{ArgU64(inst, 0), ArgU32(inst, 1)}]);
    case Opcode::SetAttribute: {
        // The key is attribute and vertex; the value sits between them as operand 1.
        const std::pair key{ArgU64(inst, 0), ArgU32(inst, 2)};
        output_attributes[key] = ArgU32(inst, 1);
        Event(fmt::format("SetAttribute {} {} {}", key.first, key.second, Hex(ArgU32(inst, 1))));
        return {};
    }
    case Opcode::GetAttributeIndexed:
        // The indexed form takes a byte offset, and dividing by 4 turns it into an attribute
        // number: offset 0x80 is attribute 32. Indexed writes share the output map but record no
        // event.
        return Make(input_attributes[{ArgU32(inst, 0) / 4, ArgU32(inst, 1)}]);
    case Opcode::SetAttributeIndexed:
        output_attributes[{ArgU32(inst, 0) / 4, ArgU32(inst, 2)}] = ArgU32(inst, 1);
        return {};
    case Opcode::GetPatch:
        return Make(patches[ArgU64(inst, 0)]);
    case Opcode::SetPatch:
        patches[ArgU64(inst, 0)] = ArgU32(inst, 1);
        return {};
    case Opcode::SetFragColor:
        // Keyed by render target and component, so each component of a colour is stored on its
        // own.
        frag_colors[{ArgU32(inst, 0), ArgU32(inst, 1)}] = ArgU32(inst, 2);
        return {};
    case Opcode::SetSampleMask:
        sample_mask = ArgU32(inst, 0);
        return {};
    case Opcode::SetFragDepth:
        frag_depth = ArgU32(inst, 0);
        return {};
    case Opcode::WorkgroupId:
    case Opcode::LocalInvocationId: {
        const auto& ids{op == Opcode::WorkgroupId ? invocation.workgroup_id
                                                  : invocation.local_invocation_id};
        InterpValue result;
        std::copy(ids.begin(), ids.end(), result.elements.begin());
        return result;
    }
    case Opcode::InvocationId:
        return Make(invocation.invocation_id);
    case Opcode::InvocationInfo:
        return Make(invocation.invocation_info);
    case Opcode::SampleId:
        return Make(invocation.sample_id);
    case Opcode::IsHelperInvocation:
        return Make(invocation.is_helper ? 1 : 0);
    case Opcode::SR_WScaleFactorXY:
        return Make(invocation.wscale_factor_xy);
    case Opcode::SR_WScaleFactorZ:
        return Make(invocation.wscale_factor_z);
    case Opcode::YDirection:
        // Float inputs are handed over as bit patterns, as in all other values.
        return Make(std::bit_cast<u32>(invocation.y_direction));
    case Opcode::ResolutionDownFactor:
        return Make(std::bit_cast<u32>(invocation.resolution_down_factor));
    case Opcode::LaneId:
        return Make(invocation.lane_id);
    case Opcode::RenderArea: {
        InterpValue result;
        result.elements[0] = std::bit_cast<u32>(invocation.render_area[0]);
        result.elements[1] = std::bit_cast<u32>(invocation.render_area[1]);
        return result;
    }
    case Opcode::VoteAll:
    case Opcode::VoteAny:
        // With one invocation in the group, "all" and "any" both equal its own operand, and the
        // equality vote below is true.
        return Arg(inst, 0);
    case Opcode::VoteEqual:
        return Make(1);
    case Opcode::SubgroupBallot:
        // Only the bit of this lane can be set in the ballot.
        return Make(ArgU1(inst, 0) ? 1ULL << invocation.lane_id : 0);
    case Opcode::SubgroupEqMask:
        // For lane 3 the five masks are 0x8, 0x7, 0xf, 0xfffffff0 and 0xfffffff8.
        return Make(1ULL << invocation.lane_id);
    case Opcode::SubgroupLtMask:
        return Make((1ULL << invocation.lane_id) - 1);
    case Opcode::SubgroupLeMask:
        // Shifting 2 instead of 1 includes the lane's own bit. In 64 bits this also holds for lane
        // 31, where 2^32 - 1 gives a full mask.
        return Make((2ULL << invocation.lane_id) - 1);
    case Opcode::SubgroupGtMask:
        // The complement is taken in 64 bits, so the upper half has to be cleared to leave a
        // 32-lane mask.
        return Make(~((2ULL << invocation.lane_id) - 1) & 0xffffffff);
    case Opcode::SubgroupGeMask:
        return Make(~((1ULL << invocation.lane_id) - 1) & 0xffffffff);
    case Opcode::FSwizzleAdd: {
        // Per quad lane, two bits of the swizzle pick the factors of A and
        // B: -a - b, a - b, -a + b, -b.
        static constexpr std::array<f32, 4> factor_a{-1.0f, 1.0f, -1.0f, 0.0f};
        static constexpr std::array<f32, 4> factor_b{-1.0f, -1.0f, 1.0f, -1.0f};
        // The lane's position in its quad selects two bits: in lane 1, a swizzle of 4 gives (4 >>
        // 2) & 3 = 1, which means a - b.
        const u32 selector{(ArgU32(inst, 2) >> ((invocation.lane_id & 3) * 2)) & 3};
        const f32 product_a{std::bit_cast<f32>(ArgU32(inst, 0)) * factor_a[selector]};
        const f32 product_b{std::bit_cast<f32>(ArgU32(inst, 1)) * factor_b[selector]};
        return Make(std::bit_cast<u32>(product_a + product_b));
    }
    case Opcode::ShuffleIndex:
    case Opcode::ShuffleUp:
    case Opcode::ShuffleDown:
    case Opcode::ShuffleButterfly:
        return EvaluateShuffle(inst);
    case Opcode::GetInBoundsFromOp: {
        // The lookup is by the shuffle instruction itself and returns the outcome of its latest
        // execution.
        const auto it{in_bounds.find(inst.Arg(0).InstRecursive())};
        if (it == in_bounds.end()) {
            throw InterpreterError("GetInBoundsFromOp of an instruction that is no shuffle");
        }
        return Make(it->second ? 1 : 0);
    }
    case Opcode::UndefU1:
    case Opcode::UndefU8:
    case Opcode::UndefU16:
    case Opcode::UndefU32:
    case Opcode::UndefU64:
        return {};
    case Opcode::GetZeroFromOp:
    case Opcode::GetSignFromOp:
    case Opcode::GetCarryFromOp:
    case Opcode::GetOverflowFromOp: {
        const IR::Inst* const source{inst.Arg(0).InstRecursive()};
        // The flags belong to the instruction that produced the operand. It must already have been
        // evaluated as a pure operation, since only those leave an entry.
        const auto it{flags.find(source)};
        if (it == flags.end()) {
            throw InterpreterError(fmt::format("{} of an instruction without flags", op));
        }
        const Flags& source_flags{it->second};
        return Make(op == Opcode::GetZeroFromOp   ? source_flags.zero
                    : op == Opcode::GetSignFromOp ? source_flags.sign
                    : op == Opcode::GetCarryFromOp ? source_flags.carry
                                                   : source_flags.overflow);
    }
    default:
        break;
    }
    // Images come before the operands are gathered, because an image operand may be empty and
    // reading it would throw.
    if (const std::optional<InterpValue> image{EvaluateImage(inst)}) {
        return *image;
    }
    std::array<InterpValue, 5> args{};
    const size_t num_args{inst.NumArgs()};
    // Operands are read for memory instructions too, so an empty one is an error for them as well.
    for (size_t i = 0; i < num_args; ++i) {
        args[i] = Arg(inst, i);
    }
    OpFlags op_flags;
    if (const std::optional<InterpValue> result{
            EvaluatePure(op, std::span(args.data(), num_args), inst.Flags<u32>(), op_flags)}) {
        // Stored for each pure operation, whether or not it sets any flag, and replaced when a
        // loop runs it again.
        flags.insert_or_assign(&inst, Flags{op_flags.zero, op_flags.sign, op_flags.carry,
                                            op_flags.overflow});
        return *result;
    }
    // An instruction that is not a pure operation is either a memory access or unsupported, and
    // EvaluateMemory decides which.
    return EvaluateMemory(inst);
}

} // namespace Shader::Test
