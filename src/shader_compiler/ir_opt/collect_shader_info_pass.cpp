// Fills the program's Info from its final instructions and the program
// header: system values, attributes, patches and fragment outputs read or
// written, the features and widths the host must support, the constant
// buffers read and the NVN storage-buffer slots.
#include <array>
#include <initializer_list>

#include "shader_compiler/descriptor_list.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/constant_buffer_usage.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;
using IR::Type;

// Size recorded when the offset is not known at translation time: the full 64 KiB, since the read
// may land at any offset.
constexpr u32 FULL_CBUF_SIZE{0x10000};
// Together with the slot size this gives a window of 16 * 16 = 256 bytes in constant buffer 0.
constexpr size_t NUM_NVN_STORAGE_SLOTS{16};
constexpr u32 NVN_STORAGE_SLOT_SIZE{16};
constexpr size_t NUM_FRAG_COLORS{8};

// Arithmetic widths an opcode needs beside its own row of rules.
enum WidthFlag : u8 {
    // Separate bits, because one opcode can need several widths: ConvertF16U64 is listed under
    // both FP16 and INT64.
    FP16 = 1 << 0,
    FP64 = 1 << 1,
    INT8 = 1 << 2,
    INT16 = 1 << 3,
    INT64 = 1 << 4,
};

// The list only refers to its opcodes and does not own them, so a rule must not outlive the array
// it was initialised in. WidthTable reads the rules inside the function that declares them.
struct WidthRule {
    WidthFlag flag;
    std::initializer_list<Opcode> opcodes;
};

// Global loads, stores and atomics all need 64-bit integers (their address).
bool IsGlobalMemory(Opcode op) {
    // Both tests depend on the order of the opcode enumeration. An opcode inserted between the
    // ends of a range is counted as global memory, and one moved outside is no longer counted.
    return (op >= Opcode::LoadGlobalU8 && op <= Opcode::WriteGlobal128) ||
           (op >= Opcode::GlobalAtomicIAdd32 && op <= Opcode::GlobalAtomicMaxF32x2);
}

// Turns the rows of rules into one byte of flags per opcode, so that RecordWidths needs a single
// lookup for an instruction. The static local is built on the first call and shared by later ones.
// A new opcode that needs one of these widths has to be added to its rows here, or the matching
// flag in Info is not set by it.
const std::array<u8, IR::Detail::NUM_OPCODES>& WidthTable() {
    static const auto table{[] {
        const WidthRule rules[]{
            {FP16,
             {Opcode::CompositeConstructF16x2, Opcode::CompositeConstructF16x3,
              Opcode::CompositeConstructF16x4, Opcode::CompositeExtractF16x2,
              Opcode::CompositeExtractF16x3, Opcode::CompositeExtractF16x4,
              Opcode::CompositeInsertF16x2, Opcode::CompositeInsertF16x3,
              Opcode::CompositeInsertF16x4, Opcode::SelectF16, Opcode::BitCastU16F16,
              Opcode::BitCastF16U16, Opcode::PackFloat2x16, Opcode::UnpackFloat2x16,
              Opcode::FPAbs16, Opcode::FPAdd16, Opcode::FPFma16, Opcode::FPMul16, Opcode::FPNeg16,
              Opcode::FPSaturate16, Opcode::FPClamp16, Opcode::FPRoundEven16, Opcode::FPFloor16,
              Opcode::FPCeil16, Opcode::FPTrunc16, Opcode::FPOrdEqual16, Opcode::FPUnordEqual16,
              Opcode::FPOrdNotEqual16, Opcode::FPUnordNotEqual16, Opcode::FPOrdLessThan16,
              Opcode::FPUnordLessThan16, Opcode::FPOrdGreaterThan16,
              Opcode::FPUnordGreaterThan16, Opcode::FPOrdLessThanEqual16,
              Opcode::FPUnordLessThanEqual16, Opcode::FPOrdGreaterThanEqual16,
              Opcode::FPUnordGreaterThanEqual16, Opcode::FPIsNan16,
              Opcode::GlobalAtomicAddF16x2, Opcode::GlobalAtomicMinF16x2,
              Opcode::GlobalAtomicMaxF16x2, Opcode::StorageAtomicAddF16x2,
              Opcode::StorageAtomicMinF16x2, Opcode::StorageAtomicMaxF16x2,
              Opcode::ConvertS16F16, Opcode::ConvertS32F16, Opcode::ConvertS64F16,
              Opcode::ConvertU16F16, Opcode::ConvertU32F16, Opcode::ConvertU64F16,
              Opcode::ConvertF16F32, Opcode::ConvertF32F16, Opcode::ConvertF16S8,
              Opcode::ConvertF16S16, Opcode::ConvertF16S32, Opcode::ConvertF16S64,
              Opcode::ConvertF16U8, Opcode::ConvertF16U16, Opcode::ConvertF16U32,
              Opcode::ConvertF16U64}},
            {FP64,
             {Opcode::CompositeConstructF64x2, Opcode::CompositeConstructF64x3,
              Opcode::CompositeConstructF64x4, Opcode::CompositeExtractF64x2,
              Opcode::CompositeExtractF64x3, Opcode::CompositeExtractF64x4,
              Opcode::CompositeInsertF64x2, Opcode::CompositeInsertF64x3,
              Opcode::CompositeInsertF64x4, Opcode::SelectF64, Opcode::BitCastU64F64,
              Opcode::BitCastF64U64, Opcode::PackDouble2x32, Opcode::UnpackDouble2x32,
              Opcode::FPAbs64, Opcode::FPAdd64, Opcode::FPFma64, Opcode::FPMax64, Opcode::FPMin64,
              Opcode::FPMul64, Opcode::FPNeg64, Opcode::FPRecip64, Opcode::FPRecipSqrt64,
              Opcode::FPSaturate64, Opcode::FPClamp64, Opcode::FPRoundEven64, Opcode::FPFloor64,
              Opcode::FPCeil64, Opcode::FPTrunc64, Opcode::FPOrdEqual64, Opcode::FPUnordEqual64,
              Opcode::FPOrdNotEqual64, Opcode::FPUnordNotEqual64, Opcode::FPOrdLessThan64,
              Opcode::FPUnordLessThan64, Opcode::FPOrdGreaterThan64,
              Opcode::FPUnordGreaterThan64, Opcode::FPOrdLessThanEqual64,
              Opcode::FPUnordLessThanEqual64, Opcode::FPOrdGreaterThanEqual64,
              Opcode::FPUnordGreaterThanEqual64, Opcode::FPIsNan64, Opcode::ConvertS16F64,
              Opcode::ConvertS32F64, Opcode::ConvertS64F64, Opcode::ConvertU16F64,
              Opcode::ConvertU32F64, Opcode::ConvertU64F64, Opcode::ConvertF32F64,
              Opcode::ConvertF64F32, Opcode::ConvertF64S8, Opcode::ConvertF64S16,
              Opcode::ConvertF64S32, Opcode::ConvertF64S64, Opcode::ConvertF64U8,
              Opcode::ConvertF64U16, Opcode::ConvertF64U32, Opcode::ConvertF64U64}},
            {INT8,
             {Opcode::GetCbufU8, Opcode::GetCbufS8, Opcode::UndefU8, Opcode::LoadGlobalU8,
              Opcode::LoadGlobalS8, Opcode::WriteGlobalU8, Opcode::WriteGlobalS8,
              Opcode::LoadStorageU8, Opcode::LoadStorageS8, Opcode::WriteStorageU8,
              Opcode::WriteStorageS8, Opcode::LoadSharedU8, Opcode::LoadSharedS8,
              Opcode::WriteSharedU8, Opcode::SelectU8, Opcode::ConvertF16S8, Opcode::ConvertF16U8,
              Opcode::ConvertF32S8, Opcode::ConvertF32U8, Opcode::ConvertF64S8,
              Opcode::ConvertF64U8}},
            {INT16,
             {Opcode::GetCbufU16, Opcode::GetCbufS16, Opcode::UndefU16, Opcode::LoadGlobalU16,
              Opcode::LoadGlobalS16, Opcode::WriteGlobalU16, Opcode::WriteGlobalS16,
              Opcode::LoadStorageU16, Opcode::LoadStorageS16, Opcode::WriteStorageU16,
              Opcode::WriteStorageS16, Opcode::LoadSharedU16, Opcode::LoadSharedS16,
              Opcode::WriteSharedU16, Opcode::SelectU16, Opcode::BitCastU16F16,
              Opcode::BitCastF16U16, Opcode::ConvertS16F16, Opcode::ConvertS16F32,
              Opcode::ConvertS16F64, Opcode::ConvertU16F16, Opcode::ConvertU16F32,
              Opcode::ConvertU16F64, Opcode::ConvertF16S16, Opcode::ConvertF16U16,
              Opcode::ConvertF32S16, Opcode::ConvertF32U16, Opcode::ConvertF64S16,
              Opcode::ConvertF64U16}},
            {INT64,
             {Opcode::UndefU64, Opcode::SelectU64, Opcode::BitCastU64F64, Opcode::BitCastF64U64,
              Opcode::PackUint2x32, Opcode::UnpackUint2x32, Opcode::IAdd64, Opcode::ISub64,
              Opcode::INeg64, Opcode::ShiftLeftLogical64, Opcode::ShiftRightLogical64,
              Opcode::ShiftRightArithmetic64, Opcode::SharedAtomicExchange64,
              Opcode::StorageAtomicIAdd64, Opcode::StorageAtomicSMin64,
              Opcode::StorageAtomicUMin64, Opcode::StorageAtomicSMax64,
              Opcode::StorageAtomicUMax64, Opcode::StorageAtomicAnd64, Opcode::StorageAtomicOr64,
              Opcode::StorageAtomicXor64, Opcode::StorageAtomicExchange64, Opcode::ConvertS64F16,
              Opcode::ConvertS64F32, Opcode::ConvertS64F64, Opcode::ConvertU64F16,
              Opcode::ConvertU64F32, Opcode::ConvertU64F64, Opcode::ConvertU64U32,
              Opcode::ConvertU32U64, Opcode::ConvertF16U64, Opcode::ConvertF32U64,
              Opcode::ConvertF64U64}},
        };
        std::array<u8, IR::Detail::NUM_OPCODES> flags{};
        for (const WidthRule& rule : rules) {
            for (const Opcode op : rule.opcodes) {
                // ORed rather than assigned, so an opcode listed in several rows keeps the flags
                // of the earlier ones.
                flags[static_cast<size_t>(op)] |= rule.flag;
            }
        }
        // Adds the address width by range instead of by listing the opcodes again. LoadGlobalU8
        // thus ends up with INT8 and INT64, and GlobalAtomicAddF16x2 with FP16 and INT64.
        for (size_t op = 0; op < flags.size(); ++op) {
            if (IsGlobalMemory(static_cast<Opcode>(op))) {
                flags[op] |= INT64;
            }
        }
        return flags;
    }()};
    return table;
}

// The flags in Info are only ever raised here, so the result is the union over the visited
// instructions and does not depend on their order.
void RecordWidths(Info& info, Opcode op) {
    const u8 flags{WidthTable()[static_cast<size_t>(op)]};
    info.uses_fp16 |= (flags & FP16) != 0;
    info.uses_fp64 |= (flags & FP64) != 0;
    info.uses_int8 |= (flags & INT8) != 0;
    info.uses_int16 |= (flags & INT16) != 0;
    info.uses_int64 |= (flags & INT64) != 0;
}

// Denormal handling requested by the instruction's float control.
void RecordDenormMode(const IR::Inst& inst, bool& flush, bool& preserve) {
    switch (inst.Flags<IR::FpControl>().fmz_mode) {
    case IR::FmzMode::FTZ:
    // Both modes count as a request to flush.
    case IR::FmzMode::FMZ:
        flush = true;
        break;
    // An explicit request to keep denormals. One program can raise both flags, when some
    // instructions flush and others preserve.
    case IR::FmzMode::None:
        preserve = true;
        break;
    // Leaves both flags as they are, so such an instruction puts no demand on the host.
    case IR::FmzMode::DontCare:
        break;
    }
}

// Chooses the pair of flags by float width and reads the float control only for the opcodes
// listed. The flags of an instruction are read as different types depending on the opcode (image
// operations hold a TextureInstInfo there), so an opcode without float control must not be added.
void RecordDenorms(Info& info, const IR::Inst& inst) {
    switch (inst.GetOpcode()) {
    case Opcode::FPAdd16:
    case Opcode::FPFma16:
    case Opcode::FPMul16:
    case Opcode::FPRoundEven16:
    case Opcode::FPFloor16:
    case Opcode::FPCeil16:
    case Opcode::FPTrunc16:
        return RecordDenormMode(inst, info.uses_fp16_denorm_flush, info.uses_fp16_denorm_preserve);
    case Opcode::FPAdd32:
    case Opcode::FPFma32:
    case Opcode::FPMul32:
    case Opcode::FPRoundEven32:
    case Opcode::FPFloor32:
    case Opcode::FPCeil32:
    case Opcode::FPTrunc32:
    case Opcode::FPOrdEqual32:
    case Opcode::FPUnordEqual32:
    case Opcode::FPOrdNotEqual32:
    case Opcode::FPUnordNotEqual32:
    case Opcode::FPOrdLessThan32:
    case Opcode::FPUnordLessThan32:
    case Opcode::FPOrdGreaterThan32:
    case Opcode::FPUnordGreaterThan32:
    case Opcode::FPOrdLessThanEqual32:
    case Opcode::FPUnordLessThanEqual32:
    case Opcode::FPOrdGreaterThanEqual32:
    case Opcode::FPUnordGreaterThanEqual32:
    // These conversions have a 32-bit float on one side and are counted with the 32-bit
    // operations, not under the width of the other side.
    case Opcode::ConvertF16F32:
    case Opcode::ConvertF64F32:
        return RecordDenormMode(inst, info.uses_fp32_denorm_flush, info.uses_fp32_denorm_preserve);
    default:
        return;
    }
}

// Registers a buffer once and keeps the descriptors sorted by index. Repeated calls for the same
// index are cheap, because the mask answers them.
void AddConstantBufferDescriptor(Info& info, u32 index) {
    // Has to come first: the index is used as a shift count below and, in
    // RecordConstantBufferRead, as a position in cbuf_used_sizes.
    if (index >= Info::MAX_CBUFS) {
        throw InvalidArgument("Constant buffer index {} is out of range", index);
    }
    if (((info.cbuf_mask >> index) & 1) != 0) {
        return;
    }
    info.cbuf_mask |= 1U << index;
    // Finds the first descriptor with a larger index; an equal one is ruled out by the mask. With
    // buffers 0 and 3 present, buffer 2 goes in front of 3.
    const auto it{std::ranges::find_if(info.cbuf_descriptors, [index](const CbufDescriptor& desc) {
        return desc.index >= index;
    })};
    // The capacity is treated as a fixed limit, so a full list is reported before the insertion
    // instead of being allowed to grow.
    if (info.cbuf_descriptors.size() == info.cbuf_descriptors.capacity()) {
        throw NotImplementedException("More than {} constant buffers", Info::MAX_CBUFS);
    }
    info.cbuf_descriptors.insert(it, CbufDescriptor{.index = index, .count = 1});
}

// The byte count extends the used size of a buffer, and the type goes into the mask of access
// types.
struct ElementSize {
    u32 bytes;
    Type type;
};

// Signed and unsigned reads of one width share a type. The opcodes handled here must match those
// accepted by IsConstantBufferRead, since VisitUsages sends such reads here and an unlisted one
// throws.
ElementSize GetElementSize(Opcode op) {
    switch (op) {
    case Opcode::GetCbufU8:
    case Opcode::GetCbufS8:
        return {1, Type::U8};
    case Opcode::GetCbufU16:
    case Opcode::GetCbufS16:
        return {2, Type::U16};
    case Opcode::GetCbufU32:
        return {4, Type::U32};
    case Opcode::GetCbufF32:
        return {4, Type::F32};
    case Opcode::GetCbufU32x2:
        return {8, Type::U32x2};
    default:
        throw InvalidArgument("Invalid opcode {}", op);
    }
}

// Records a read in two ways: which buffers are needed, how far into them and with which types,
// and then which storage-buffer slots it may touch. Whatever is not an immediate is widened to the
// largest range it could cover.
void RecordConstantBufferRead(Info& info, const IR::Inst& inst) {
    const IR::Value index{inst.Arg(0)};
    const IR::Value offset{inst.Arg(1)};
    const ElementSize element{GetElementSize(inst.GetOpcode())};
    if (index.IsImmediate()) {
        const u32 buffer{index.U32()};
        // Must precede the access to cbuf_used_sizes, because this call rejects an index that is
        // out of range.
        AddConstantBufferDescriptor(info, buffer);
        info.cbuf_access_types |= element.type;
        u32& used{info.cbuf_used_sizes[buffer]};
        if (offset.IsImmediate()) {
            // End of the read, rounded up to 16 bytes: 4 bytes at offset 20 give (20 + 4 + 15) &
            // ~15 = 32. The maximum below keeps the furthest end seen for this buffer.
            const u32 end{(offset.U32() + element.bytes + 15) & ~15U};
            used = std::max(used, end);
        } else {
            used = FULL_CBUF_SIZE;
        }
    } else {
        // The buffer is known only at run time, so the first NUM_INDEXABLE_CBUFS buffers are
        // declared at full size. Their types go into a separate mask, apart from those of reads
        // with a fixed index.
        info.uses_cbuf_indexing = true;
        for (u32 buffer = 0; buffer < NUM_INDEXABLE_CBUFS; ++buffer) {
            AddConstantBufferDescriptor(info, buffer);
            info.cbuf_used_sizes[buffer] = FULL_CBUF_SIZE;
        }
        info.indirect_cbuf_access_types |= element.type;
    }
    // The NVN storage-buffer slots: 16-byte descriptors in constant buffer 0
    // from the stage's base.
    if (!index.IsImmediate() || (index.U32() == 0 && !offset.IsImmediate())) {
        // A run-time buffer index, or a run-time offset into buffer 0, may reach any slot, so the
        // whole set is marked.
        info.nvn_storage_used.set();
        return;
    }
    // The slots lie in buffer 0, so a fixed read of another buffer cannot touch them.
    if (index.U32() != 0) {
        return;
    }
    const u32 byte_offset{offset.U32()};
    const u32 base{info.nvn_storage_base};
    // The slot follows from the offset at which the read starts: base + 40 is slot 40 / 16 = 2.
    // Offsets below the base or from base + 256 on are ordinary constants and mark nothing.
    if (byte_offset >= base && byte_offset < base + NUM_NVN_STORAGE_SLOTS * NVN_STORAGE_SLOT_SIZE) {
        info.nvn_storage_used.set((byte_offset - base) / NVN_STORAGE_SLOT_SIZE);
    }
}

// Covers the bindless, bound and plain families, each as a range from its IAdd32 to its
// Exchange32. Like IsGlobalMemory, it depends on the order of the enumeration.
bool IsImageAtomic(Opcode op) {
    const auto in{[op](Opcode first, Opcode last) { return op >= first && op <= last; }};
    return in(Opcode::BindlessImageAtomicIAdd32, Opcode::BindlessImageAtomicExchange32) ||
           in(Opcode::BoundImageAtomicIAdd32, Opcode::BoundImageAtomicExchange32) ||
           in(Opcode::ImageAtomicIAdd32, Opcode::ImageAtomicExchange32);
}

bool IsOneDimensional(TextureType type) {
    return type == TextureType::Tex1D || type == TextureType::Tex1DArray;
}

// An attached GetSparseFromOp means that the program also asks for the residency result of this
// image operation.
bool HasSparse(IR::Inst& inst) {
    return inst.GetAssociatedPseudoOperation(Opcode::GetSparseFromOp) != nullptr;
}

// Shared by the sampling, gather, fetch, query and gradient operations. It looks only at the
// texture type and the residency result, so it works the same for the bindless, bound and plain
// forms.
void RecordSampledImage(Info& info, IR::Inst& inst) {
    const IR::TextureInstInfo flags{inst.Flags<IR::TextureInstInfo>()};
    info.uses_sampled_image_1d |= IsOneDimensional(flags.Type());
    info.uses_sparse_residency |= HasSparse(inst);
}

void RecordStorage(Info& info, Type types) {
    info.storage_access_types |= types;
}

// Handles reads and writes alike for generic patches. Other patches are accepted only as
// tessellation levels being written.
void RecordPatch(Info& info, const IR::Inst& inst) {
    const IR::Patch patch{inst.Arg(0).Patch()};
    if (IR::IsGeneric(patch)) {
        // Reads and writes mark the same array, and at() throws if the index lies outside it.
        info.used_generic_patches.at(IR::GenericPatchIndex(patch)) = true;
        return;
    }
    if (inst.GetOpcode() == Opcode::GetPatch) {
        throw NotImplementedException("Reading non-generic patch {}", patch);
    }
    const u64 raw{static_cast<u64>(patch)};
    // Patches 0 to 3 are the outer levels and 4 and 5 the inner ones; a higher non-generic patch
    // is rejected.
    if (raw <= 3) {
        info.writes_tess_level_outer = true;
    } else if (raw <= 5) {
        info.writes_tess_level_inner = true;
    } else {
        throw NotImplementedException("Set patch {}", patch);
    }
}

// Byte `offset` of the 80-byte program header.
u32 HeaderByte(const Environment& env, size_t offset) {
    // The header is held as 32-bit words with the lowest byte first. Byte 42 is in word 42 / 4 =
    // 10, shifted right by (42 % 4) * 8 = 16.
    return (env.SPH()[offset / 4] >> ((offset % 4) * 8)) & 0xff;
}

// The header's input or output map: generic nibbles (or, for fragment
// inputs, two-bit interpolation fields), the system-value byte and the
// clip-distance and fixed-function word.
struct HeaderMap {
    // The members are byte offsets into the program header, in the form HeaderByte takes.
    size_t generics;
    size_t system_values;
    size_t word;
};
// With two generics per byte, the 32 input nibbles fill bytes 24 to 39. A fragment program uses
// the same start with one byte per generic, bytes 24 to 55.
constexpr HeaderMap INPUT_MAP{.generics = 24, .system_values = 23, .word = 42};
constexpr HeaderMap OUTPUT_MAP{.generics = 54, .system_values = 53, .word = 72};
constexpr size_t WORD_BIT_IGNORED{11};

// Copies one header map into a varying state, passing clear bits as well as set ones. The caller
// selects inputs or outputs through the map, and passes a null count when clip distances need not
// be counted.
void ApplyHeaderMap(const Environment& env, VaryingState& state, const HeaderMap& map,
                    u32* clip_distance_count) {
    for (size_t generic = 0; generic < 32; ++generic) {
        // Even generics use the low half of a byte and odd ones the high half: generic 5 is in
        // byte 2 of the map, shifted by 4. The four bits stand for its four components.
        const u32 nibble{(HeaderByte(env, map.generics + generic / 2) >> ((generic % 2) * 4)) & 0xf};
        for (size_t c = 0; c < 4; ++c) {
            state.Set(IR::GenericAttribute(generic, c), ((nibble >> c) & 1) != 0);
        }
    }
    const u32 system_values{HeaderByte(env, map.system_values)};
    for (size_t bit = 0; bit < 8; ++bit) {
        // Adds the bit number to PrimitiveId, so the eight attributes from there on must keep
        // consecutive values in the order of the header bits. The word below relies on the same
        // for the sixteen attributes from ClipDistance0.
        state.Set(static_cast<IR::Attribute>(static_cast<size_t>(IR::Attribute::PrimitiveId) + bit),
                  ((system_values >> bit) & 1) != 0);
    }
    const u32 word{HeaderByte(env, map.word) | (HeaderByte(env, map.word + 1) << 8)};
    for (size_t bit = 0; bit < 16; ++bit) {
        // The attribute at this position is skipped, so the state keeps what the instructions
        // recorded for it.
        if (bit == WORD_BIT_IGNORED) {
            continue;
        }
        const bool is_set{((word >> bit) & 1) != 0};
        state.Set(static_cast<IR::Attribute>(static_cast<size_t>(IR::Attribute::ClipDistance0) + bit),
                  is_set);
        // The bits rise, so the last one set decides: distances 0 and 2 give a count of 3, because
        // the count has to span the gap. With none set, the previous count stays.
        if (clip_distance_count != nullptr && bit < 8 && is_set) {
            *clip_distance_count = static_cast<u32>(bit + 1);
        }
    }
}

// Fills in the varyings where an indexed access hides which attribute is meant. It depends on
// reads_indexed_attributes and writes_indexed_attributes, so it must run after the instructions
// have been visited. Without indexed accesses, the exact attributes already recorded are left
// alone.
void GatherInfoFromHeader(const Environment& env, Info& info, Stage stage) {
    // Compute programs have no attributes to take from the header, so it is not read for them.
    if (stage == Stage::Compute) {
        return;
    }
    if (stage == Stage::Fragment) {
        if (!info.reads_indexed_attributes) {
            return;
        }
        for (size_t generic = 0; generic < 32; ++generic) {
            // Fragment inputs have two bits per component, and a nonzero field means that the
            // component is read. The byte 0x09 holds fields 1, 2, 0 and 0, so only the first two
            // components are marked.
            const u32 byte{HeaderByte(env, INPUT_MAP.generics + generic)};
            for (size_t c = 0; c < 4; ++c) {
                info.attribute_loads.Set(IR::GenericAttribute(generic, c),
                                         ((byte >> (c * 2)) & 3) != 0);
            }
        }
        // Fragment programs never reach the nibble maps below; their colour outputs are recorded
        // from SetFragColor instead.
        return;
    }
    if (info.reads_indexed_attributes) {
        ApplyHeaderMap(env, info.attribute_loads, INPUT_MAP, nullptr);
    }
    if (info.writes_indexed_attributes) {
        ApplyHeaderMap(env, info.attribute_stores, OUTPUT_MAP, &info.clip_distance_count);
    }
}

// Records what a single instruction needs. Widths and denormal handling are looked up for each
// opcode first, since they are independent of the cases below. Constant-buffer reads then finish
// early, while global memory operations go on into the switch, where their atomics add further
// flags.
void VisitUsages(Info& info, IR::Inst& inst) {
    const Opcode op{inst.GetOpcode()};
    RecordWidths(info, op);
    RecordDenorms(info, inst);
    if (IsConstantBufferRead(op)) {
        RecordConstantBufferRead(info, inst);
        return;
    }
    if (IsGlobalMemory(op)) {
        info.uses_global_memory = true;
        // These types are fixed and do not follow the width of the access: LoadGlobalU8 adds U32,
        // U32x2 and U32x4 to the storage types, but not U8.
        info.cbuf_access_types |= Type::U32 | Type::U32x2;
        RecordStorage(info, Type::U32 | Type::U32x2 | Type::U32x4);
        // An opcode at or past WriteGlobalU8 counts as a write, so the loads have to stay below it
        // in the enumeration.
        info.writes_global_memory |= op >= Opcode::WriteGlobalU8;
    }
    switch (op) {
    case Opcode::DemoteToHelperInvocation:
        info.uses_demote_to_helper = true;
        break;
    case Opcode::WorkgroupId:
        info.uses_workgroup_id = true;
        break;
    case Opcode::LocalInvocationId:
        info.uses_local_invocation_id = true;
        break;
    case Opcode::InvocationId:
        info.uses_invocation_id = true;
        break;
    case Opcode::InvocationInfo:
        info.uses_invocation_info = true;
        break;
    case Opcode::SampleId:
        info.uses_sample_id = true;
        break;
    case Opcode::IsHelperInvocation:
        info.uses_is_helper_invocation = true;
        break;
    case Opcode::LaneId:
        info.uses_lane_id = true;
        break;
    case Opcode::ShuffleIndex:
    case Opcode::ShuffleUp:
    case Opcode::ShuffleDown:
    case Opcode::ShuffleButterfly:
        info.uses_shuffles = true;
        break;
    case Opcode::VoteAll:
    case Opcode::VoteAny:
    case Opcode::VoteEqual:
    case Opcode::SubgroupBallot:
        info.uses_subgroup_vote = true;
        break;
    case Opcode::SubgroupEqMask:
    case Opcode::SubgroupLtMask:
    case Opcode::SubgroupLeMask:
    case Opcode::SubgroupGtMask:
    case Opcode::SubgroupGeMask:
        info.uses_subgroup_mask = true;
        break;
    case Opcode::FSwizzleAdd:
        info.uses_fswizzle_add = true;
        break;
    case Opcode::DPdxFine:
    case Opcode::DPdyFine:
    case Opcode::DPdxCoarse:
    case Opcode::DPdyCoarse:
        info.uses_derivatives = true;
        break;
    case Opcode::ResolutionDownFactor:
    case Opcode::IsTextureScaled:
    case Opcode::IsImageScaled:
        info.uses_rescaling_input = true;
        break;
    case Opcode::GetAttribute:
    case Opcode::GetAttributeU32:
        info.attribute_loads.Set(inst.Arg(0).Attribute());
        break;
    case Opcode::SetAttribute:
        info.attribute_stores.Set(inst.Arg(0).Attribute());
        break;
    case Opcode::GetAttributeIndexed:
        // The attribute is not known here, so only the fact is noted; GatherInfoFromHeader then
        // takes the candidates from the header.
        info.reads_indexed_attributes = true;
        break;
    case Opcode::SetAttributeIndexed:
        info.writes_indexed_attributes = true;
        break;
    case Opcode::GetPatch:
    case Opcode::SetPatch:
        RecordPatch(info, inst);
        break;
    case Opcode::SetFragColor: {
        const u32 target{inst.Arg(0).U32()};
        // Checked before the write, because the target is used directly as an array index.
        if (target >= NUM_FRAG_COLORS) {
            throw InvalidArgument("Fragment color target {} is out of range", target);
        }
        info.writes_frag_color[target] = true;
        break;
    }
    case Opcode::SetSampleMask:
        info.writes_sample_mask = true;
        break;
    case Opcode::SetFragDepth:
        info.writes_frag_depth = true;
        break;
    case Opcode::LoadLocal:
    case Opcode::WriteLocal:
        info.uses_local_memory = true;
        break;
    // Storage accesses are grouped by the width they touch, with loads and stores together; the
    // host must offer a view of the buffer for each type recorded.
    case Opcode::LoadStorageU8:
    case Opcode::LoadStorageS8:
    case Opcode::WriteStorageU8:
    case Opcode::WriteStorageS8:
        RecordStorage(info, Type::U8);
        break;
    case Opcode::LoadStorageU16:
    case Opcode::LoadStorageS16:
    case Opcode::WriteStorageU16:
    case Opcode::WriteStorageS16:
        RecordStorage(info, Type::U16);
        break;
    case Opcode::LoadStorage32:
    case Opcode::WriteStorage32:
    case Opcode::StorageAtomicIAdd32:
    case Opcode::StorageAtomicUMin32:
    case Opcode::StorageAtomicUMax32:
    case Opcode::StorageAtomicAnd32:
    case Opcode::StorageAtomicOr32:
    case Opcode::StorageAtomicXor32:
    case Opcode::StorageAtomicExchange32:
        RecordStorage(info, Type::U32);
        break;
    case Opcode::LoadStorage64:
    case Opcode::WriteStorage64:
    // A pair of 32-bit atomics covers 8 bytes and therefore shares the type of the 64-bit loads
    // and stores.
    case Opcode::StorageAtomicIAdd32x2:
    case Opcode::StorageAtomicSMin32x2:
    case Opcode::StorageAtomicUMin32x2:
    case Opcode::StorageAtomicSMax32x2:
    case Opcode::StorageAtomicUMax32x2:
    case Opcode::StorageAtomicAnd32x2:
    case Opcode::StorageAtomicOr32x2:
    case Opcode::StorageAtomicXor32x2:
    case Opcode::StorageAtomicExchange32x2:
        RecordStorage(info, Type::U32x2);
        break;
    case Opcode::LoadStorage128:
    case Opcode::WriteStorage128:
        RecordStorage(info, Type::U32x4);
        break;
    // Signed minimum and maximum raise a flag of their own beside the type, unlike the unsigned
    // forms above, which record only the type.
    case Opcode::StorageAtomicSMin32:
        RecordStorage(info, Type::U32);
        info.uses_atomic_s32_min = true;
        break;
    case Opcode::StorageAtomicSMax32:
        RecordStorage(info, Type::U32);
        info.uses_atomic_s32_max = true;
        break;
    // Shared memory is not a storage buffer, so the shared atomics raise the operation's flag
    // without adding a storage type.
    case Opcode::SharedAtomicSMin32:
        info.uses_atomic_s32_min = true;
        break;
    case Opcode::SharedAtomicSMax32:
        info.uses_atomic_s32_max = true;
        break;
    case Opcode::SharedAtomicInc32:
        info.uses_shared_increment = true;
        break;
    case Opcode::SharedAtomicDec32:
        info.uses_shared_decrement = true;
        break;
    // The global and storage forms share one flag; the shared-memory form has its own above.
    case Opcode::GlobalAtomicInc32:
    case Opcode::StorageAtomicInc32:
        RecordStorage(info, Type::U32);
        info.uses_global_increment = true;
        break;
    case Opcode::GlobalAtomicDec32:
    case Opcode::StorageAtomicDec32:
        RecordStorage(info, Type::U32);
        info.uses_global_decrement = true;
        break;
    case Opcode::GlobalAtomicIAdd64:
    case Opcode::GlobalAtomicSMin64:
    case Opcode::GlobalAtomicUMin64:
    case Opcode::GlobalAtomicSMax64:
    case Opcode::GlobalAtomicUMax64:
    case Opcode::GlobalAtomicAnd64:
    case Opcode::GlobalAtomicOr64:
    case Opcode::GlobalAtomicXor64:
    case Opcode::GlobalAtomicExchange64:
    case Opcode::StorageAtomicIAdd64:
    case Opcode::StorageAtomicSMin64:
    case Opcode::StorageAtomicUMin64:
    case Opcode::StorageAtomicSMax64:
    case Opcode::StorageAtomicUMax64:
    case Opcode::StorageAtomicAnd64:
    case Opcode::StorageAtomicOr64:
    case Opcode::StorageAtomicXor64:
        // Both views of the same 8 bytes are recorded: the 64-bit integer and the pair of 32-bit
        // words.
        RecordStorage(info, Type::U64 | Type::U32x2);
        info.uses_int64_atomics = true;
        break;
    case Opcode::SharedAtomicExchange64:
        info.uses_int64_atomics = true;
        break;
    // The floating-point atomics record U32 as their storage type; the float layout shows only in
    // the flag, one for each combination of operation and format.
    case Opcode::GlobalAtomicAddF32:
    case Opcode::StorageAtomicAddF32:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f32_add = true;
        break;
    case Opcode::GlobalAtomicAddF16x2:
    case Opcode::StorageAtomicAddF16x2:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f16x2_add = true;
        break;
    case Opcode::GlobalAtomicAddF32x2:
    case Opcode::StorageAtomicAddF32x2:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f32x2_add = true;
        break;
    case Opcode::GlobalAtomicMinF16x2:
    case Opcode::StorageAtomicMinF16x2:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f16x2_min = true;
        break;
    case Opcode::GlobalAtomicMinF32x2:
    case Opcode::StorageAtomicMinF32x2:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f32x2_min = true;
        break;
    case Opcode::GlobalAtomicMaxF16x2:
    case Opcode::StorageAtomicMaxF16x2:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f16x2_max = true;
        break;
    case Opcode::GlobalAtomicMaxF32x2:
    case Opcode::StorageAtomicMaxF32x2:
        RecordStorage(info, Type::U32);
        info.uses_atomic_f32x2_max = true;
        break;
    case Opcode::ImageSampleImplicitLod:
    case Opcode::ImageSampleExplicitLod:
    case Opcode::ImageSampleDrefImplicitLod:
    case Opcode::ImageSampleDrefExplicitLod:
    case Opcode::ImageQueryLod:
        // Applies only to the sampling and level-of-detail queries listed just above. They then
        // record the same facts as the other sampled-image operations.
        info.uses_depth_image_lod |= inst.Flags<IR::TextureInstInfo>().depth_compare != 0;
        RecordSampledImage(info, inst);
        break;
    case Opcode::BindlessImageSampleImplicitLod:
    case Opcode::BindlessImageSampleExplicitLod:
    case Opcode::BindlessImageSampleDrefImplicitLod:
    case Opcode::BindlessImageSampleDrefExplicitLod:
    case Opcode::BindlessImageGather:
    case Opcode::BindlessImageGatherDref:
    case Opcode::BindlessImageFetch:
    case Opcode::BindlessImageQueryDimensions:
    case Opcode::BindlessImageQueryLod:
    case Opcode::BindlessImageGradient:
    case Opcode::BoundImageSampleImplicitLod:
    case Opcode::BoundImageSampleExplicitLod:
    case Opcode::BoundImageSampleDrefImplicitLod:
    case Opcode::BoundImageSampleDrefExplicitLod:
    case Opcode::BoundImageGather:
    case Opcode::BoundImageGatherDref:
    case Opcode::BoundImageFetch:
    case Opcode::BoundImageQueryDimensions:
    case Opcode::BoundImageQueryLod:
    case Opcode::BoundImageGradient:
    case Opcode::ImageGather:
    case Opcode::ImageGatherDref:
    case Opcode::ImageFetch:
    case Opcode::ImageQueryDimensions:
    case Opcode::ImageGradient:
        RecordSampledImage(info, inst);
        break;
    case Opcode::ImageRead: {
        const IR::TextureInstInfo flags{inst.Flags<IR::TextureInstInfo>()};
        // A storage format of 0 counts as typeless, so one such read is enough to raise the flag
        // for the program. Writes have a separate flag, because the host may support one without
        // the other.
        info.uses_typeless_image_reads |= flags.storage_format == 0;
        info.uses_storage_image_1d |= IsOneDimensional(flags.Type());
        info.uses_sparse_residency |= HasSparse(inst);
        break;
    }
    case Opcode::ImageWrite: {
        const IR::TextureInstInfo flags{inst.Flags<IR::TextureInstInfo>()};
        info.uses_typeless_image_writes |= flags.storage_format == 0;
        info.uses_image_buffers |= flags.Type() == TextureType::TexBuffer;
        info.uses_storage_image_1d |= IsOneDimensional(flags.Type());
        break;
    }
    default:
        // Image atomics are recognised by range rather than by case labels, so they are tested
        // here, after the listed opcodes have been ruled out. Opcodes that match nothing have no
        // further effect on Info.
        if (IsImageAtomic(op)) {
            info.uses_image_atomics = true;
            info.uses_storage_image_1d |=
                IsOneDimensional(inst.Flags<IR::TextureInstInfo>().Type());
        }
        break;
    }
}
} // namespace

void CollectShaderInfoPass(Environment& env, IR::Program& program) {
    Info& info{program.info};
    // Must be set before the walk, because RecordConstantBufferRead measures slot offsets from it.
    info.nvn_storage_base = NvnStorageBase(program.stage);
    // Visits only blocks in the post-order list, so that list has to be current. The order does
    // not affect the result: flags and masks accumulate, sizes take the maximum and descriptors
    // are inserted sorted.
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : block->Instructions()) {
            VisitUsages(info, inst);
        }
    }
    // Comes last, since the walk decides whether the header is needed and the header then replaces
    // attribute bits that the walk recorded.
    GatherInfoFromHeader(env, info, program.stage);
}

} // namespace Shader::Optimization
