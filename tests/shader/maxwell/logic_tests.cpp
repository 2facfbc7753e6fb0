// Logic, predicate, move and integer compare forms against host references.
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"
#include "log_capture.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;

// Reference for the three-input table: at each bit position a, b and c form an index from 0 to 7,
// with a as the high bit, and the result takes that bit of the table. Table 0x80 has only entry 7
// set and so means a & b & c; table 0xf0 has entries 4 to 7 set and so returns a.
u32 HostLut(u32 a, u32 b, u32 c, u32 table) {
    u32 result{};
    for (u32 bit = 0; bit < 32; ++bit) {
        const u32 index{(((a >> bit) & 1) << 2) | (((b >> bit) & 1) << 1) | ((c >> bit) & 1)};
        result |= ((table >> index) & 1) << bit;
    }
    return result;
}

// Fills the three source registers and nothing else; tests that depend on flags, predicates or the
// old value of RD set them on the returned state.
MachineState Operands(u32 a, u32 b, u32 c = 0) {
    MachineState state;
    state.regs[RA] = a;
    state.regs[RB] = b;
    state.regs[RC] = c;
    return state;
}

TEST(LogicThreeInput, EveryTableUsesOnlyBitwiseOperations) {
    const std::set<std::string> allowed{"GetRegister", "SetRegister", "BitwiseAnd32",
                                        "BitwiseOr32", "BitwiseXor32", "BitwiseNot32"};
    for (u32 table = 0; table < 256; ++table) {
        InstructionTest test{
            Encode(Opcode::LOP3_imm, RegsA() | RegC() | Imm20(0xcc) | Field(table, 48, 8))};
        const MachineState out{test.Run(Operands(0xf0, 0, 0xaa))};
        // At bit i, for i from 0 to 7, the inputs 0xf0, 0xcc and 0xaa spell out the index i
        // itself, so the low byte of the result must equal the table: table 0x96 gives 0x96. The
        // upper 24 bits have all inputs zero and repeat entry 0, which the next check covers.
        ASSERT_EQ(out.regs[RD] & 0xff, table);
        ASSERT_EQ(out.regs[RD], HostLut(0xf0, 0xcc, 0xaa, table));
        size_t operations{};
        for (const std::string& name : test.Opcodes()) {
            ASSERT_TRUE(allowed.contains(name)) << name;
            // Register reads and writes are allowed but not counted, so the sum holds just the
            // logic work.
            operations += name.starts_with("Bitwise") ? 1 : 0;
        }
        // These five tables are the constants 0 and all ones and the plain operands a, b and c,
        // which need no logic at all. Each other table must cost at least one operation, even
        // 0x0f, which is ~a.
        const bool trivial{table == 0 || table == 0xff || table == 0xf0 || table == 0xcc ||
                           table == 0xaa};
        EXPECT_EQ(operations == 0, trivial) << table;
    }
    // Random operands, register form, with the predicate output.
    for (u32 table : {0x01U, 0x3cU, 0x80U, 0x96U, 0xe8U, 0xfeU, 0x6aU, 0x17U}) {
        for (u32 a : SampleWords(4)) {
            // Deriving b and c from a gives varied operand triples without two more loops; the
            // unsigned product may wrap.
            const u32 b{~a * 7}, c{a ^ 0x0ff0f00f};
            // The register form holds its table at bit 28, whereas the immediate form above has it
            // at bit 48. Here bit 48 starts the number of the output predicate, P2.
            const u64 insn{Encode(Opcode::LOP3_reg, Regs() | RegC() | Field(table, 28, 8) |
                                                        Field(3, 36, 2) | Field(2, 48, 3))};
            const MachineState out{Execute(insn, Operands(a, b, c))};
            ASSERT_EQ(out.regs[RD], HostLut(a, b, c, table));
            EXPECT_EQ(out.preds[2], HostLut(a, b, c, table) != 0); // NonZero
        }
    }
}

TEST(LogicTwoInput, OperationsInversionsPredicatesAndFlags) {
    for (u32 operation = 0; operation < 4; ++operation) {
        for (u32 bits = 0; bits < 16; ++bits) {
            // The low two bits of the counter choose the inversions and the upper two the
            // predicate operation: 6 is 0b0110, so a stays as it is, b is inverted and pred_op is
            // 1.
            const bool invert_a{(bits & 1) != 0}, invert_b{(bits & 2) != 0};
            const u32 pred_op{bits >> 2};
            const u64 insn{Encode(Opcode::LOP_reg, Regs() | Field(invert_a, 39, 1) |
                                                       Field(invert_b, 40, 1) |
                                                       Field(operation, 41, 2) |
                                                       Field(pred_op, 44, 2) | Field(1, 47, 1) |
                                                       Field(1, 48, 3))};
            for (u32 a : SampleWords(4)) {
                for (u32 b : SampleWords(4, 9)) {
                    MachineState in{Operands(a, b)};
                    // Both flags start out set, so the check that they end up clear proves the
                    // instruction writes them and does not just leave them alone.
                    in.carry = in.overflow = true;
                    const MachineState out{Execute(insn, in)};
                    const u32 op_a{invert_a ? ~a : a}, op_b{invert_b ? ~b : b};
                    // The order follows the operation field at bit 41. The last entry passes b
                    // through and ignores a, but the inversion of b still applies.
                    const u32 results[]{op_a & op_b, op_a | op_b, op_a ^ op_b, op_b};
                    const u32 r{results[operation]};
                    ASSERT_EQ(out.regs[RD], r);
                    // Indexed by the field at bit 44: constant false, constant true, result is
                    // zero, result is nonzero. The outcome goes to P1, named at bit 48.
                    const bool preds[]{false, true, r == 0, r != 0};
                    EXPECT_EQ(out.preds[1], preds[pred_op]);
                    EXPECT_EQ(out.zero, r == 0);
                    EXPECT_EQ(out.sign, (r >> 31) != 0);
                    EXPECT_FALSE(out.carry || out.overflow);
                }
            }
        }
    }
    // The long-immediate form has its fields elsewhere: the operation at bit 53, where 2 is XOR,
    // and the inversion of a at bit 55. The expected value is 0xedcba987 ^ 0x0f0f0f0f =
    // 0xe2c4a688.
    const u64 lop32i{Encode(Opcode::LOP32I, RegsA() | Field(0x0f0f0f0f, 20, 32) |
                                                Field(2, 53, 2) | Field(1, 55, 1))};
    EXPECT_EQ(Execute(lop32i, Operands(0x12345678, 0)).regs[RD], ~0x12345678U ^ 0x0f0f0f0fU);
}

// The operation number, which must be below 8, works as a mask: 1 accepts less, 2 equal and 4
// greater. So 3 is a <= b, 5 is a != b, 0 never holds and 7 holds for every pair.
bool HostCompare(u32 op, s64 a, s64 b) {
    const bool results[]{false, a < b, a == b, a <= b, a > b, a != b, a >= b, true};
    return results[op];
}

TEST(IntegerCompare, SelectSetAndSetPredicate) {
    for (u32 op = 0; op < 8; ++op) {
        for (u32 is_signed = 0; is_signed < 2; ++is_signed) {
            // Both signednesses share the one s64 comparison: 0xffffffff becomes -1 when signed
            // and 4294967295 when unsigned, so the order comes out right in either case.
            const auto widen = [&](u32 v) {
                return is_signed != 0 ? s64{static_cast<s32>(v)} : s64{v};
            };
            for (u32 a : SampleWords(4)) {
                for (u32 b : SampleWords(4, 11)) {
                    const u64 icmp{Encode(Opcode::ICMP_reg, Regs() | RegC() |
                                                                Field(is_signed, 48, 1) |
                                                                Field(op, 49, 3))};
                    // ICMP compares the third register with zero and then selects a or b. The XOR
                    // gives it a value that differs from both in general and is zero exactly when
                    // a equals b.
                    const u32 compared{a ^ b};
                    ASSERT_EQ(Execute(icmp, Operands(a, b, compared)).regs[RD],
                              HostCompare(op, widen(compared), 0) ? a : b);
                    for (u32 bf = 0; bf < 2; ++bf) {
                        // OR with a false P3: the comparison alone.
                        const u64 iset{Encode(Opcode::ISET_reg,
                                              Regs() | Field(3, 39, 3) | Field(bf, 44, 1) |
                                                  Field(1, 45, 2) | Field(1, 47, 1) |
                                                  Field(is_signed, 48, 1) | Field(op, 49, 3))};
                        const MachineState out{Execute(iset, Operands(a, b))};
                        const bool holds{HostCompare(op, widen(a), widen(b))};
                        // With bf set, true is the bit pattern of 1.0f, otherwise it is all ones;
                        // false is 0 in both modes. That is why the sign flag below can be set
                        // only when bf is 0: 0x3f800000 has bit 31 clear.
                        const u32 expected{holds ? (bf != 0 ? 0x3f800000U : 0xffffffffU) : 0U};
                        ASSERT_EQ(out.regs[RD], expected);
                        EXPECT_EQ(out.zero, !holds);
                        EXPECT_EQ(out.sign, bf == 0 && holds);
                    }
                    // AND with PT: P2 gets the comparison, P1 its negation.
                    const u64 isetp{Encode(Opcode::ISETP_reg,
                                           Field(RA, 8, 8) | Field(RB, 20, 8) | AlwaysGuard() |
                                               Field(2, 3, 3) | Field(1, 0, 3) | Field(7, 39, 3) |
                                               Field(is_signed, 48, 1) | Field(op, 49, 3))};
                    const MachineState out{Execute(isetp, Operands(a, b))};
                    EXPECT_EQ(out.preds[2], HostCompare(op, widen(a), widen(b)));
                    EXPECT_EQ(out.preds[1], !HostCompare(op, widen(a), widen(b)));
                }
            }
        }
    }
}

// The X forms finish a 64-bit comparison: the flags describe the lower words
// (C: no borrow, Z: equal), the instruction compares the upper words.
TEST(IntegerCompare, ExtendedFormsMatchSixtyFourBitCompares) {
    // Several values share an upper word, such as 0, 1 and 0xffffffff, so their order rests on the
    // incoming flags alone. Others sit on both sides of the sign change at 0x8000000000000000,
    // where signed and unsigned order part.
    std::vector<u64> values{0,
                            1,
                            0xffffffff,
                            0x100000000,
                            0x7fffffff00000000,
                            0x7fffffffffffffff,
                            0x8000000000000000,
                            0x80000000ffffffff,
                            0xffffffff00000000,
                            0xffffffffffffffff};
    for (u32 word : SampleWords(6, 13)) {
        // Each sampled word yields two values with the same upper half. The product is taken in 32
        // bits and wraps, so it cannot spill into that half.
        values.push_back((u64{word} << 32) | (word * 2654435761U));
        values.push_back((u64{word} << 32) | 5);
    }
    for (u32 op = 0; op < 8; ++op) {
        for (u32 is_signed = 0; is_signed < 2; ++is_signed) {
            // The field at bit 43 selects the extended form. The result goes to P0, and the
            // negated second output is discarded into PT (7).
            const u64 isetp{Encode(Opcode::ISETP_reg, Field(RA, 8, 8) | Field(RB, 20, 8) |
                                                          AlwaysGuard() | Field(0, 3, 3) |
                                                          Field(7, 0, 3) | Field(7, 39, 3) |
                                                          Field(1, 43, 1) |
                                                          Field(is_signed, 48, 1) |
                                                          Field(op, 49, 3))};
            for (u64 x : values) {
                for (u64 y : values) {
                    MachineState in{Operands(static_cast<u32>(x >> 32), static_cast<u32>(y >> 32))};
                    // These are the flags that subtracting the lower words would leave. For x =
                    // 0x100000000 and y = 1 the lower words are 0 and 1, so carry and zero are
                    // both false, while the upper words 1 and 0 still make x the greater.
                    in.carry = static_cast<u32>(x) >= static_cast<u32>(y);
                    in.zero = static_cast<u32>(x) == static_cast<u32>(y);
                    // HostCompare takes signed values, so a cast would misorder unsigned operands
                    // with the top bit set. They are first reduced to -1, 0 or 1 and compared with
                    // 0: 0x8000000000000000 against 1 gives 1, which is greater.
                    const bool expected{is_signed != 0
                                            ? HostCompare(op, static_cast<s64>(x),
                                                          static_cast<s64>(y))
                                            : HostCompare(op, x < y ? -1 : (x > y ? 1 : 0), 0)};
                    ASSERT_EQ(Execute(isetp, in).preds[0], expected)
                        << fmt::format("op {} signed {} {:#x} {:#x}", op, is_signed, x, y);
                }
            }
        }
    }
}

TEST(PredicateSet, ConditionCodeAndPredicateCombinations) {
    // The condition code sits at bit 8. It is combined with PT (7 at bit 39) under operation 0,
    // AND, which leaves it unchanged, so the register shows the condition alone.
    const auto cset = [](u32 test, bool bf) {
        return Encode(Opcode::CSET, Field(RD, 0, 8) | Field(test, 8, 5) | AlwaysGuard() |
                                        Field(7, 39, 3) | Field(bf, 44, 1) | Field(1, 47, 1));
    };
    MachineState in;
    in.zero = true;
    EXPECT_EQ(Execute(cset(15, false), in).regs[RD], 0xffffffffU); // T
    EXPECT_EQ(Execute(cset(15, true), in).regs[RD], 0x3f800000U);
    const MachineState never{Execute(cset(0, false), in)};       // F
    EXPECT_EQ(never.regs[RD], 0U);
    EXPECT_TRUE(never.zero);
    EXPECT_EQ(Execute(cset(10, false), in).regs[RD], 0xffffffffU); // EQU: Z
    in.zero = false;
    EXPECT_EQ(Execute(cset(10, false), in).regs[RD], 0U);
    // Condition 10 tests the zero flag, which is false by now, so P3 receives false and P4 the
    // negated condition.
    const u64 csetp{Encode(Opcode::CSETP, Field(3, 3, 3) | Field(4, 0, 3) | Field(10, 8, 5) |
                                              AlwaysGuard() | Field(7, 39, 3))};
    const MachineState pair{Execute(csetp, in)};
    EXPECT_FALSE(pair.preds[3]);
    EXPECT_TRUE(pair.preds[4]);

    // Six bits cover the inputs: bits 0 to 2 are the values of P0 to P2, and bits 3 to 5 negate
    // them. For 9, P0 is true and negated, so a is false.
    for (u32 combination = 0; combination < 64; ++combination) {
        for (u32 op_1 = 0; op_1 < 3; ++op_1) {
            for (u32 op_2 = 0; op_2 < 3; ++op_2) {
                const bool neg_a{(combination & 8) != 0}, neg_b{(combination & 16) != 0};
                const bool neg_c{(combination & 32) != 0};
                // PSETP and PSET share this layout: the three sources with their negations, op_1
                // joining a and b, and op_2 joining that result with c. Only the destination
                // fields are added below.
                const u64 preds{Field(0, 12, 3) | Field(neg_a, 15, 1) | Field(op_1, 24, 2) |
                                Field(1, 29, 3) | Field(neg_b, 32, 1) | Field(2, 39, 3) |
                                Field(neg_c, 42, 1) | Field(op_2, 45, 2) | AlwaysGuard()};
                MachineState state;
                state.preds = {(combination & 1) != 0, (combination & 2) != 0,
                               (combination & 4) != 0, false, false, false, false};
                // On bools, != is an XOR, so it applies the negation bit.
                const bool a{state.preds[0] != neg_a}, b{state.preds[1] != neg_b};
                const bool c{state.preds[2] != neg_c};
                const auto combine = [](bool x, bool y, u32 op) {
                    return op == 0 ? (x && y) : (op == 1 ? (x || y) : (x != y));
                };
                const MachineState p{
                    Execute(Encode(Opcode::PSETP, preds | Field(5, 3, 3) | Field(6, 0, 3)), state)};
                ASSERT_EQ(p.preds[5], combine(combine(a, b, op_1), c, op_2));
                // The second output negates a alone, not the finished result. With a true, b
                // false, c true and AND twice, P5 and P6 are both false.
                ASSERT_EQ(p.preds[6], combine(combine(!a, b, op_1), c, op_2));
                const MachineState r{Execute(Encode(Opcode::PSET, preds | Field(RD, 0, 8)), state)};
                ASSERT_EQ(r.regs[RD], combine(combine(a, b, op_1), c, op_2) ? 0xffffffffU : 0U);
            }
        }
    }
    // PT everywhere with AND, AND: A true, B false.
    const u64 all_true{Encode(Opcode::PSETP, Field(7, 12, 3) | Field(7, 29, 3) | Field(7, 39, 3) |
                                                 Field(0, 3, 3) | Field(1, 0, 3) | AlwaysGuard())};
    const MachineState p{Execute(all_true, MachineState{})};
    EXPECT_TRUE(p.preds[0]);
    EXPECT_FALSE(p.preds[1]);
}

TEST(PredicateMove, PredicatesAndFlagsToRegisterAndBack) {
    // The alternating pattern makes it visible which bits of the source register survive outside
    // the mask.
    MachineState in{Operands(0xaaaaaaaa, 0)};
    in.preds[0] = true;
    in.preds[3] = true;
    // P2R byte 1, mask 0x7f: bits 8 and 11 set, 9-10 and 12-14 cleared.
    const u64 p2r{Encode(Opcode::P2R_imm, RegsA() | Imm20(0x7f) | Field(1, 41, 2))};
    // Mask 0x7f moved to byte 1 is 0x7f00, and P0 and P3 land on 0x100 and 0x800. The result is
    // 0xaaaa89aa; bit 15 lies outside the mask and stays set.
    EXPECT_EQ(Execute(p2r, in).regs[RD], (0xaaaaaaaaU & ~0x7f00U) | 0x900U);
    // Flag mode: Z, S, C, O into bits 24-27 under mask 0b1011.
    in.zero = true;
    in.carry = true;
    in.overflow = true;
    const u64 flags{Encode(Opcode::P2R_imm, RegsA() | Imm20(0xb) | Field(1, 40, 1) |
                                                Field(3, 41, 2))};
    // Carry is set, but its mask bit is clear, so bit 26 keeps the 0 of the source. S is false and
    // clears bit 25, which makes the top byte 0xa9.
    EXPECT_EQ(Execute(flags, in).regs[RD], (0xaaaaaaaaU & ~0x0b000000U) | 0x09000000U);

    // R2P under mask 0x55 from byte 2: masked predicates take bits, others keep.
    MachineState r2p_in{Operands(0x00650000, 0)};
    r2p_in.preds = {false, true, true, true, false, true, false};
    const MachineState out{
        Execute(Encode(Opcode::R2P_imm, RegsA() | Imm20(0x55) | Field(2, 41, 2)), r2p_in)};
    // Byte 2 is 0x65, with bits 0, 2, 5 and 6 set, and mask 0x55 admits P0, P2, P4 and P6. These
    // become true, true, false and true, while P1, P3 and P5 keep their old true.
    const std::array<bool, 7> expected{true, true, true, true, false, true, true};
    EXPECT_EQ(out.preds, expected);
    // Mask 0: every predicate keeps its value, yet all seven are written.
    InstructionTest keep{Encode(Opcode::R2P_imm, RegsA() | Imm20(0))};
    EXPECT_EQ(keep.Run(r2p_in).preds, r2p_in.preds);
    const std::vector<std::string> ops{keep.Opcodes()};
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "SetPred"), 7);
    // Flag mode writes Z, S, C, O.
    const MachineState f{
        Execute(Encode(Opcode::R2P_imm, RegsA() | Imm20(0xf) | Field(1, 40, 1)),
                Operands(0b1010, 0))};
    // The low bit is Z, followed by S, C and O, so 0b1010 sets S and O and clears the other two.
    EXPECT_EQ((std::array{f.zero, f.sign, f.carry, f.overflow}),
              (std::array{false, true, false, true}));
    // Of the P2R forms, the register and constant buffer ones are expected to fail with these
    // messages; the immediate form is the one that translates above.
    EXPECT_EQ(FailureOf(Encode(Opcode::P2R_reg, Regs())), "P2R (reg) is not implemented");
    EXPECT_EQ(FailureOf(Encode(Opcode::P2R_cbuf, RegsA())), "P2R (cbuf) is not implemented");
}

TEST(Move, WriteMaskSelectAndWarning) {
    const auto mov = [](u32 mask) {
        return Encode(Opcode::MOV_reg, Regs() | Field(mask, 39, 4));
    };
    MachineState in{Operands(0, 0x1234)};
    // RD gets a value of its own so that a move that writes nothing can be told from one that
    // writes.
    in.regs[RD] = 0x55;
    EXPECT_EQ(Execute(mov(15), in).regs[RD], 0x1234U);
    // Mask 1 still moves the whole word, not a part of it.
    EXPECT_EQ(Execute(mov(1), in).regs[RD], 0x1234U);
    // Lines from earlier tests in the same process would otherwise upset the count of exactly one
    // below, so the log is emptied before the masked form runs.
    ClearCapturedLog();
    InstructionTest masked{mov(3)};
    EXPECT_EQ(masked.Run(in).regs[RD], 0x55U);
    // The source register is still read, but no SetRegister follows, which is why RD keeps 0x55.
    EXPECT_EQ(masked.Opcodes(), (std::vector<std::string>{"GetRegister"}));
    ASSERT_EQ(CapturedLog().size(), 1U);
    EXPECT_EQ(CapturedLog()[0].level, Common::Log::Level::Warning);
    EXPECT_EQ(CapturedLog()[0].log_class, Common::Log::Class::Shader);
    EXPECT_EQ(CapturedLog()[0].function, "MOV");
    EXPECT_EQ(CapturedLog()[0].message, "(STUBBED) Masked Mov");
    // This form holds its mask at bit 12 instead of bit 39; 15 asks for the full word.
    const u64 mov32i{Encode(Opcode::MOV32I, Field(RD, 0, 8) | AlwaysGuard() |
                                                Field(0xcafef00d, 20, 32) | Field(15, 12, 4))};
    EXPECT_EQ(Execute(mov32i, in).regs[RD], 0xcafef00dU);

    for (u32 bits = 0; bits < 4; ++bits) {
        MachineState sel_in{Operands(11, 22)};
        sel_in.preds[4] = (bits & 1) != 0;
        const bool negated{(bits & 2) != 0};
        const u64 sel{Encode(Opcode::SEL_reg, Regs() | Field(4, 39, 3) | Field(negated, 42, 1))};
        // RA is chosen when P4, after its negation, is true. Over the four rounds that gives 22,
        // 11, 11 and 22.
        EXPECT_EQ(Execute(sel, sel_in).regs[RD], sel_in.preds[4] != negated ? 11U : 22U);
    }
}

TEST(LogicFailures, UnsupportedFormsNameThemselves) {
    // Each text is the part of the message before the suffix that the loop appends. The X bit
    // differs by form: 43 for LOP and ISET, 57 for LOP32I and 38 for the register form of LOP3.
    // The last entry puts 3 in the two-bit combining field, where the tests above use just 0 to 2.
    const std::pair<u64, const char*> cases[]{
        {Encode(Opcode::LOP_reg, Regs() | Field(1, 43, 1)), "X"},
        {Encode(Opcode::LOP32I, RegsA() | Field(1, 57, 1)), "X"},
        {Encode(Opcode::LOP3_reg, Regs() | Field(1, 38, 1)), "LOP3 X"},
        {Encode(Opcode::LOP3_imm, RegsA() | Field(1, 47, 1)), "LOP3 CC"},
        {Encode(Opcode::ISET_reg, Regs() | Field(1, 43, 1) | Field(1, 47, 1)), "ISET.CC + X"},
        {Encode(Opcode::ISETP_reg, Regs() | Field(3, 45, 2)), "Invalid bop 3"},
    };
    for (const auto& [insn, text] : cases) {
        EXPECT_EQ(FailureOf(insn), fmt::format("{} is not implemented", text));
    }
}

} // namespace
