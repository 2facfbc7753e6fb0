/*
 * Encodes small compute programs by hand, grouped by instruction family, and translates them to IR
 * for the tests. The encoders build single instruction words, and the family table combines them
 * into bodies with input words and result registers. Assembly frames a body: inputs are loaded
 * from constant buffer 0 into R1 upwards, the storage buffer's address goes into R8:R9, and after
 * the body each result register is stored to the buffer before EXIT. A body must therefore leave
 * R8 and R9 alone, and a family can have at most seven inputs. The instruction count repeats this
 * layout and must change with it.
 */
#include "family_programs.h"

#include <bit>

#include "instruction_fixture.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"

namespace FamilyPrograms {
namespace {

using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

// The low register of the 64-bit address pair R8:R9. It sits just above the inputs, R1 to R7, and
// below the results, which start at R16.
constexpr u32 kAddressReg = 8;
// Register 255 reads as zero, so an address built on it is just the instruction's offset.
constexpr u64 kZeroReg = 255;

// The size codes used here are those of the other memory instructions too: 1 is a signed byte, 3 a
// signed 16-bit value, 4 a word, 5 is 64 bits and 6 is 128 bits. The last two fill two and four
// consecutive registers, starting at dest.
u64 LoadConstant(u64 dest, u32 byte_offset, u64 size = 4) {
    return Encode(Opcode::LDC, RegsA(dest, kZeroReg) | Field(byte_offset, 20, 16) | Field(size, 48, 3));
}

// STG.E [R8:R9 + offset], data
u64 StoreGlobal(u64 data, u32 byte_offset, u64 size = 4) {
    // Bit 45 selects the .E form, which takes its address from a register pair rather than from
    // one 32-bit register.
    return Encode(Opcode::STG,
                  RegsA(data, kAddressReg) | Field(byte_offset, 20, 24) | Field(1, 45, 1) | Field(size, 48, 3));
}

// LDG.E dest, [R8:R9 + offset]
u64 LoadGlobal(u64 dest, u32 byte_offset, u64 size = 4) {
    return Encode(Opcode::LDG,
                  RegsA(dest, kAddressReg) | Field(byte_offset, 20, 24) | Field(1, 45, 1) | Field(size, 48, 3));
}

// Shared and local memory: [Ra + offset] with size code 48..50.
u64 MemoryOp(Opcode opcode, u64 data, u64 address, u32 byte_offset, u64 size = 4) {
    // Unlike the global forms there is no extended address bit here: shared and local addresses
    // fit in a single register.
    return Encode(opcode, RegsA(data, address) | Field(byte_offset, 20, 24) | Field(size, 48, 3));
}

// ISETP/FSETP/DSETP form: Pd = A op B combined with PT; the second
// predicate is PT.
u64 SetPredicate(Opcode opcode, u64 pred, u64 a, u64 b, u64 compare_field) {
    // Predicate 7 is PT, always true. As the second destination it discards that result, and as
    // the combining operand it leaves the comparison unchanged. The caller shifts the comparison
    // code into place, because ISETP keeps three bits at 49 while FSETP and DSETP keep four bits
    // at 48.
    return Encode(opcode, Field(7, 0, 3) | Field(pred, 3, 3) | Field(a, 8, 8) | Field(b, 20, 8) |
                              Field(7, 39, 3) | compare_field | AlwaysGuard());
}

// SEL dest, a, b, pred
u64 Select(u64 dest, u64 a, u64 b, u64 pred) {
    // The result is a when the predicate holds and b otherwise. This is how the families turn a
    // predicate into a register that can be stored and compared.
    return Encode(Opcode::SEL_reg, Regs(dest, a, b) | Field(pred, 39, 3));
}

// Conversions read Rb.
u64 Convert(Opcode opcode, u64 dest, u64 source, u64 fields) {
    // Extra fields come from the caller. For the conversions, bits 8 and 9 give the destination
    // size and bits 10 and 11 the source size, coded 0 to 3 for 8, 16, 32 and 64 bits. A float to
    // double conversion thus passes 3 at bit 8 and 2 at bit 10.
    return Encode(opcode, Field(dest, 0, 8) | Field(source, 20, 8) | AlwaysGuard() | fields);
}

u64 SpecialRegister(u64 dest, u32 reg) {
    return Encode(Opcode::S2R, Field(dest, 0, 8) | AlwaysGuard() | Field(reg, 20, 8));
}

// Operation and size codes of ATOM and ATOMS.
enum AtomOperation : u64 { ADD, MIN, MAX, INC, DEC, AND, OR, XOR, EXCH };
// The same two codes are used for both atomics, though ATOM has a three-bit size field at 49 and
// ATOMS a two-bit one at 28.
constexpr u64 kU32 = 0;
constexpr u64 kS32 = 1;

// ATOM.E.op.size dest, [R8:R9 + offset], operand
u64 GlobalAtomic(AtomOperation operation, u64 size, u64 dest, u32 byte_offset, u64 operand) {
    // The operation goes into bits 52 to 55 as the enumerator's own value, ADD as 0 and EXCH as 8.
    // Reordering the enumeration would change the encoded instructions.
    return Encode(Opcode::ATOM, Regs(dest, kAddressReg, operand) | Field(byte_offset, 28, 20) | Field(1, 48, 1) |
                                    Field(size, 49, 3) | Field(operation, 52, 4));
}

// ATOMS.op.size dest, [Ra + offset], operand (the offset in words)
u64 SharedAtomic(AtomOperation operation, u64 size, u64 dest, u64 address, u32 byte_offset, u64 operand) {
    // The field counts words, so the byte offset 0x24 is stored as 9. Offsets must be multiples of
    // 4, as the division drops any remainder.
    return Encode(Opcode::ATOMS, Regs(dest, address, operand) | Field(size, 28, 2) | Field(byte_offset / 4, 30, 22) |
                                     Field(operation, 52, 4));
}

u32 Bits32(f32 value) {
    return std::bit_cast<u32>(value);
}

// The low word comes first, matching a register pair whose lower register holds the low half. For
// 1.25, with bits 0x3FF4000000000000, this gives 0 and 0x3FF40000.
std::pair<u32, u32> Words(f64 value) {
    const u64 bits = std::bit_cast<u64>(value);
    return {static_cast<u32>(bits), static_cast<u32>(bits >> 32)};
}

} // namespace

// Each entry gives the name, input words, body, result registers and, where needed, the shared and
// local memory sizes in bytes. Input n, counted from 0, arrives in R(n + 1). A 64-bit result takes
// two entries in the result list, one for each register of its pair.
std::vector<Family> Families() {
    // The double family begins with an unused 0 in R1 so that its operands fall on the even pairs
    // R2:R3, R4:R5 and R6:R7.
    const auto [a_lo, a_hi] = Words(1.25);
    const auto [b_lo, b_hi] = Words(-3.5e10);
    const auto [c_lo, c_hi] = Words(0.1);
    // In the conversion family an extra 0 in R5 moves this value to R6:R7, the pair read by the
    // conversion from double.
    const auto [d_lo, d_hi] = Words(2.75);
    // The order within a body matters. In the integer family IADD.CC adds 0x12345678 and
    // 0xFFFFFFF0, giving 0x12345668 and a carry, and the next IADD.X uses it: 7 + 0xDEADBEEF + 1 =
    // 0xDEADBEF7. In the atomic family shared word 0x20 is set to 0x12345678, the add of
    // 0x11111111 makes it 0x23456789, the exchange returns that value in R31, and the later load
    // finds 0x0F0F0F0F. R7 holds 0x20 there, so [R7] and the absolute offset 0x20 name the same
    // word.
    return {
        {"integer",
         {0x12345678, 0xFFFFFFF0, 7, 0x80000001, 3, 0xDEADBEEF, 0x0804},
         {
             Encode(Opcode::IADD_reg, Regs(16, 1, 2) | Field(1, 47, 1)), // IADD.CC
             Encode(Opcode::IADD_reg, Regs(17, 3, 6) | Field(1, 43, 1)), // IADD.X
             Encode(Opcode::IADD3_reg, Regs(18, 1, 2) | RegC(3)),
             Encode(Opcode::ISCADD_reg, Regs(19, 1, 3) | Field(3, 39, 5)),
             Encode(Opcode::XMAD_reg, Regs(20, 1, 6) | RegC(2)),
             Encode(Opcode::SHL_reg, Regs(21, 1, 5)),
             Encode(Opcode::SHR_reg, Regs(22, 4, 5) | Field(1, 48, 1)),
             Encode(Opcode::BFE_reg, Regs(23, 6, 7)),
             Convert(Opcode::POPC_reg, 24, 6, 0),
             Convert(Opcode::FLO_reg, 25, 1, 0),
             Encode(Opcode::IMNMX_reg, Regs(26, 2, 4) | Field(7, 39, 3) | Field(1, 48, 1)),
             SetPredicate(Opcode::ISETP_reg, 0, 2, 4, Field(1, 49, 3)), // unsigned LT
             Select(27, 1, 3, 0),
             Encode(Opcode::SHF_r_reg, Regs(28, 1, 5) | RegC(4)),
         },
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
        {"logic",
         {0xF0F0F0F0, 0x0FF00FF0, 0x12345678, 0x0F0F0F0F},
         {
             Encode(Opcode::LOP_reg, Regs(16, 1, 2) | Field(7, 48, 3)),                                    // AND
             Encode(Opcode::LOP_reg, Regs(17, 1, 2) | Field(1, 41, 2) | Field(1, 39, 1) | Field(7, 48, 3)), // ~A | B
             // XOR to zero: P1 set by the zero test.
             Encode(Opcode::LOP_reg, Regs(18, 1, 4) | Field(2, 41, 2) | Field(2, 44, 2) | Field(1, 48, 3)),
             Encode(Opcode::LOP_reg, Regs(19, 1, 3) | Field(2, 41, 2) | Field(2, 44, 2) | Field(2, 48, 3)),
             Encode(Opcode::LOP3_reg, Regs(20, 1, 2) | RegC(3) | Field(0x96, 28, 8) | Field(7, 48, 3)),
             Encode(Opcode::LOP3_reg, Regs(21, 1, 2) | RegC(3) | Field(0xE8, 28, 8) | Field(7, 48, 3)),
             Select(22, 1, 2, 1),
             Select(23, 1, 2, 2),
         },
         {16, 17, 18, 19, 20, 21, 22, 23}},
        {"float",
         {Bits32(1.5f), Bits32(-2.25f), Bits32(3.0e5f), Bits32(0.1f), Bits32(7.0f), Bits32(-0.0f), Bits32(1e-3f)},
         {
             Encode(Opcode::FADD_reg, Regs(16, 1, 2)),
             Encode(Opcode::FMUL_reg, Regs(17, 3, 4)),
             Encode(Opcode::FFMA_reg, Regs(18, 1, 4) | RegC(3)),
             Encode(Opcode::FMNMX_reg, Regs(19, 2, 6) | Field(7, 39, 3)),
             Encode(Opcode::FMNMX_reg, Regs(20, 6, 7) | Field(7, 39, 3) | Field(1, 42, 1)), // max
             SetPredicate(Opcode::FSETP_reg, 0, 1, 6, Field(4, 48, 4)),                        // GT
             Select(21, 3, 4, 0),
             Encode(Opcode::FSET_reg, Regs(22, 5, 7) | Field(1, 48, 4) | Field(7, 39, 3) | Field(1, 52, 1)),
             Encode(Opcode::FADD_reg, Regs(23, 3, 7) | Field(1, 48, 1)), // A - B
         },
         {16, 17, 18, 19, 20, 21, 22, 23}},
        {"double",
         {0, a_lo, a_hi, b_lo, b_hi, c_lo, c_hi},
         {
             Encode(Opcode::DADD_reg, Regs(16, 2, 4)),
             Encode(Opcode::DMUL_reg, Regs(18, 2, 6)),
             Encode(Opcode::DFMA_reg, Regs(20, 2, 4) | RegC(6)),
             Encode(Opcode::DMNMX_reg, Regs(22, 4, 6) | Field(7, 39, 3)),
             SetPredicate(Opcode::DSETP_reg, 0, 4, 6, Field(1, 48, 4)), // LT
             Select(24, 1, 3, 0),
         },
         {16, 17, 18, 19, 20, 21, 22, 23, 24}},
        {"half",
         // (1.0, 3.0), (-0.5, 0.333), (10.0, 0.25)
         {0x42003C00, 0x3555B800, 0x34004900},
         {
             Encode(Opcode::HADD2_reg, Regs(16, 1, 2)),
             Encode(Opcode::HMUL2_reg, Regs(17, 1, 2)),
             Encode(Opcode::HFMA2_reg, Regs(18, 1, 2) | RegC(3)),
             Encode(Opcode::HSET2_reg, Regs(19, 1, 3) | Field(7, 39, 3) | Field(1, 35, 4)), // LT
         },
         {16, 17, 18, 19}},
        {"conversion",
         {Bits32(3.7f), 0xFFFFFFFB, Bits32(-1234.5f), 0x800080FF, 0, d_lo, d_hi},
         {
             Convert(Opcode::F2I_reg, 16, 1, Field(2, 8, 2) | Field(2, 10, 2) | Field(1, 12, 1)),
             Convert(Opcode::F2I_reg, 17, 3, Field(2, 8, 2) | Field(2, 10, 2)), // negative to unsigned: 0
             Convert(Opcode::I2F_reg, 18, 2, Field(2, 8, 2) | Field(2, 10, 2) | Field(1, 13, 1)),
             Convert(Opcode::I2F_reg, 19, 4, Field(2, 8, 2) | Field(0, 10, 2) | Field(1, 41, 2)), // byte 1
             Convert(Opcode::F2F_reg, 20, 3, Field(2, 8, 2) | Field(2, 10, 2) | Field(1, 42, 1)), // nearest
             Convert(Opcode::F2F_reg, 22, 1, Field(3, 8, 2) | Field(2, 10, 2)),                   // to double
             Convert(Opcode::F2F_reg, 24, 6, Field(2, 8, 2) | Field(3, 10, 2)),                   // from double
             Convert(Opcode::F2F_reg, 25, 1, Field(1, 8, 2) | Field(2, 10, 2)),                   // to half
             Convert(Opcode::I2I_reg, 26, 4, Field(2, 8, 2) | Field(1, 10, 2) | Field(1, 12, 1) | Field(1, 13, 1)),
         },
         {16, 17, 18, 19, 20, 22, 23, 24, 25, 26}},
        {"memory",
         {0x11223344, 0x55667788, 0x8081F0F1, 0x10},
         {
             LoadConstant(16, 9, 1),  // S8 of c0[9]
             LoadConstant(18, 0, 5),  // 64 bits
             MemoryOp(Opcode::STS, 1, kZeroReg, 0x10),
             MemoryOp(Opcode::STS, 2, kZeroReg, 0x18, 5),
             MemoryOp(Opcode::LDS, 20, kZeroReg, 0x10),
             MemoryOp(Opcode::LDS, 21, kZeroReg, 0x12, 3), // S16 of the upper half
             MemoryOp(Opcode::LDS, 22, kZeroReg, 0x18, 5),
             MemoryOp(Opcode::STL, 3, kZeroReg, 0x8),
             MemoryOp(Opcode::STL, 1, 4, 0x4), // [R4 + 4]
             MemoryOp(Opcode::LDL, 24, kZeroReg, 0x8),
             MemoryOp(Opcode::LDL, 25, kZeroReg, 0x14),
             LoadGlobal(26, 0x80),
             LoadGlobal(28, 0x90, 6), // 128 bits
             StoreGlobal(18, 0xC0, 5),
             StoreGlobal(28, 0xD0, 6),
         },
         {16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 29, 30, 31},
         0x100,
         0x40},
        {"warp",
         {5, 9, Bits32(1.5f), Bits32(2.25f)},
         {
             SpecialRegister(16, 0),  // lane id
             SpecialRegister(17, 56), // equal mask
             SpecialRegister(18, 57), // less-than mask
             // VOTE.ALL R19, P2, PT; VOTE.ANY R20, P3, !PT; VOTE.EQ R21, P4, PT
             Encode(Opcode::VOTE, Field(19, 0, 8) | AlwaysGuard() | Field(7, 39, 3) | Field(2, 45, 3)),
             Encode(Opcode::VOTE, Field(20, 0, 8) | AlwaysGuard() | Field(7, 39, 3) | Field(1, 42, 1) |
                                      Field(3, 45, 3) | Field(1, 48, 2)),
             Encode(Opcode::VOTE, Field(21, 0, 8) | AlwaysGuard() | Field(7, 39, 3) | Field(4, 45, 3) |
                                      Field(2, 48, 2)),
             Select(22, 1, 2, 2),
             Select(23, 1, 2, 3),
             Select(24, 1, 2, 4),
             // SHFL.IDX R25, R1, 3, 0x1f1f -> P5; SHFL.DOWN R26, R1, 1 -> P6
             Encode(Opcode::SHFL, RegsA(25, 1) | Field(1, 28, 1) | Field(1, 29, 1) | Field(3, 20, 5) |
                                      Field(0x1f1f, 34, 13) | Field(5, 48, 3)),
             Encode(Opcode::SHFL, RegsA(26, 1) | Field(1, 28, 1) | Field(1, 29, 1) | Field(1, 20, 5) |
                                      Field(0x1f1f, 34, 13) | Field(2, 30, 2) | Field(6, 48, 3)),
             Select(27, 1, 2, 5),
             Select(28, 1, 2, 6),
             Encode(Opcode::FSWZADD, Regs(29, 3, 4) | Field(0xE4, 28, 8)),
         },
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        {"atomic",
         {0x11111111, 0x80000001, 0xFFFFFFF0, 0x0F0F0F0F, 7, 0x12345678, 0x20},
         {
             // Global words 32.. through the storage slot; each result is
             // the old word, the buffer keeps the combined one.
             GlobalAtomic(ADD, kU32, 16, 0x80, 1),
             GlobalAtomic(MIN, kS32, 17, 0x84, 2),
             GlobalAtomic(MAX, kU32, 18, 0x88, 3),
             GlobalAtomic(INC, kU32, 19, 0x8C, 3), // below the limit: counts up
             GlobalAtomic(INC, kU32, 20, 0x90, 5), // at or above it: wraps to 0
             GlobalAtomic(DEC, kU32, 21, 0x94, 5), // above it: wraps to the limit
             GlobalAtomic(AND, kU32, 22, 0x98, 4),
             GlobalAtomic(OR, kU32, 23, 0x9C, 4),
             GlobalAtomic(XOR, kU32, 24, 0xA0, 4),
             GlobalAtomic(EXCH, kU32, 25, 0xA4, 6),
             GlobalAtomic(ADD, kU32, 26, 0x80, 1), // sees the first add
             // Shared words 8..11, set first (shared memory starts undefined).
             MemoryOp(Opcode::STS, 6, kZeroReg, 0x20),
             MemoryOp(Opcode::STS, 4, kZeroReg, 0x24),
             MemoryOp(Opcode::STS, 5, kZeroReg, 0x28),
             MemoryOp(Opcode::STS, 3, kZeroReg, 0x2C),
             SharedAtomic(ADD, kU32, 27, 7, 0, 1), // [R7]
             SharedAtomic(MIN, kS32, 28, kZeroReg, 0x24, 2),
             SharedAtomic(INC, kU32, 29, kZeroReg, 0x28, 3),
             SharedAtomic(DEC, kU32, 30, 7, 0xC, 5),
             SharedAtomic(EXCH, kU32, 31, kZeroReg, 0x20, 4),
             MemoryOp(Opcode::LDS, 32, kZeroReg, 0x20),
             MemoryOp(Opcode::LDS, 33, kZeroReg, 0x24),
             MemoryOp(Opcode::LDS, 34, kZeroReg, 0x28),
             MemoryOp(Opcode::LDS, 35, kZeroReg, 0x2C),
         },
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35},
         0x40},
    };
}

std::vector<u64> Assemble(const Family& family) {
    CodeBuilder code;
    for (u32 index = 0; index < family.inputs.size(); ++index) {
        // The third input, for example, is read from byte 8 of constant buffer 0 into R3.
        code.Add(LoadConstant(1 + index, index * 4));
    }
    // Size code 5 fills R8 and R9 with one load. It follows the inputs and precedes the body,
    // since bodies may use global memory themselves.
    code.Add(LoadConstant(kAddressReg, kSlotOffset, 5));
    for (const u64 word : family.body) {
        code.Add(word);
    }
    // A result is stored by its position in the list, not by its register number: in the integer
    // family R16 goes to byte 0 and R28, the thirteenth, to byte 48. The longest list has 20
    // entries and ends below byte 0x50, so it stays clear of the global words from 0x80 on that
    // the memory and atomic bodies use.
    for (u32 index = 0; index < family.outputs.size(); ++index) {
        code.Add(StoreGlobal(family.outputs[index], index * 4));
    }
    code.Add(Encode(Opcode::EXIT, AlwaysGuard() | FlowTestField(15)));
    return code.Words();
}

ComputeEnvironment::ComputeEnvironment(std::vector<u64> code, u32 shared_memory_size_,
                                       u32 local_memory_size_)
    : MockEnvironment{std::move(code)}, shared_memory_size{shared_memory_size_} {
    SetStage(Shader::Stage::Compute);
    local_memory_size = local_memory_size_;
}

// Takes one instruction from each chosen family in turn until the whole program, loads and stores
// included, has count instructions. A count no larger than the frame gives an empty body, and the
// program is then as long as the frame.
Family LargeProgram(size_t count) {
    const std::vector<Family> families = Families();
    // The integer family's inputs and result registers serve all the mixed instructions, so the
    // float ones work on integer bit patterns. That does no harm, as the expected values are
    // computed from this same program.
    Family large{"large", families[0].inputs, {}, families[0].outputs};
    // With the body still empty this counts only the frame: 7 inputs, the address load, 13 stores
    // and EXIT make 22. A count of 500 leaves 478 for the body.
    const size_t frame = InstructionCount(large);
    for (size_t turn = 0; large.body.size() + frame < count; ++turn) {
        for (const Family& family : families) {
            const std::string_view name = family.name;
            // These four families touch no global, shared or local memory, and the mixed program
            // declares no memory sizes. They also write only registers from R16 up, so the inputs
            // and the address survive however long the body grows.
            if (name != "integer" && name != "logic" && name != "float" && name != "conversion") {
                continue;
            }
            // Shorter bodies wrap around sooner. On turn 20 the integer family, with 14
            // instructions, gives its number 6 and the logic family, with 8, its number 4.
            const u64 word = family.body[turn % family.body.size()];
            // The limit can be reached partway through a turn. 478 is 4 * 119 + 2, so the last
            // turn adds only an integer and a logic instruction.
            if (large.body.size() + frame < count) {
                large.body.push_back(word);
            }
        }
    }
    return large;
}

// GoogleTest finds this function by argument-dependent lookup and prints the family's name for a
// parameter, where it would otherwise dump the object's bytes.
void PrintTo(const Family& family, std::ostream* os) {
    *os << family.name;
}

// Has to match Assemble instruction for instruction, or LargeProgram would miss its count. The
// integer family gives 7 + 1 + 14 + 13 + 1 = 36.
size_t InstructionCount(const Family& family) {
    // The loads of the inputs and of the address, the body, the stores, EXIT.
    return family.inputs.size() + 1 + family.body.size() + family.outputs.size() + 1;
}

// The control flow graph is built from the environment and the flow pool, so both must be
// constructed before it. Members are initialised in the order of their declaration, whatever the
// order written here.
Translation::Translation(const Family& family)
    : env{Assemble(family), family.shared_memory_size, family.local_memory_size},
      cfg{std::make_unique<Flow::CFG>(env, flow_pool, Location{0})} {
    // Doubles, half floats and 64-bit integers are reported as supported, because the double, half
    // and conversion families contain such operations.
    const Shader::HostTranslateInfo host{
        .support_float64 = true,
        .support_float16 = true,
        .support_int64 = true,
        .support_conditional_barrier = true,
    };
    // The program's blocks and instructions come from this object's pools, so it may be used only
    // while the Translation is alive. A temporary lasts until the end of the full expression,
    // which is enough for a single call.
    program = TranslateProgram(inst_pool, block_pool, env, *cfg, host, Shader::TranslationSettings{},
                               DefaultTranslationPasses());
}

// Fields not set here keep the profile's defaults.
Shader::Profile ComputeProfile(u32 min_subgroup_size, u32 spirv_version) {
    Shader::Profile profile;
    profile.spirv_version = spirv_version;
    // Constant and storage buffers share one numbering, which puts constant buffer 0 at binding 0
    // and the storage buffer at binding 1, where the runner attaches them.
    profile.unified_bindings = true;
    profile.has_int64 = true;
    profile.has_subgroup_vote = true;
    // The mask has one bit for each shader stage, and only the compute bit is set.
    profile.subgroup_stage_mask = 1U << static_cast<u32>(Shader::Stage::Compute);
    // This comes from the caller because it is a property of the device that runs the module.
    profile.min_subgroup_size = min_subgroup_size;
    return profile;
}

} // namespace FamilyPrograms
