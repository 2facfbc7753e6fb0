// Every cell of the conversion tables, and the refused cells' messages.
#include <optional>

#include "emitter_fixture.h"

namespace EmitterTest {
namespace {

using Conversions = EmitterTest;
using enum Opcode;

TEST_F(Conversions, FloatToInteger) {
    const Value sources[]{MakeF16(), Value{1.0f}, Value{1.0}};
    // Rows are destination widths 16, 32 and 64, columns are the source types F16, F32 and F64, in
    // the order of the arrays that the loops index. A new width or type must be added at the same
    // position in each of them.
    const Opcode to_signed[3][3]{
        {ConvertS16F16, ConvertS16F32, ConvertS16F64},
        {ConvertS32F16, ConvertS32F32, ConvertS32F64},
        {ConvertS64F16, ConvertS64F32, ConvertS64F64},
    };
    const Opcode to_unsigned[3][3]{
        {ConvertU16F16, ConvertU16F32, ConvertU16F64},
        {ConvertU32F16, ConvertU32F32, ConvertU32F64},
        {ConvertU64F16, ConvertU64F32, ConvertU64F64},
    };
    const size_t widths[]{16, 32, 64};
    for (size_t w = 0; w < 3; ++w) {
        // A 16-bit result is carried in a U32, so only the 64-bit row has a different type.
        const Type result_type{widths[w] == 64 ? Type::U64 : Type::U32};
        for (size_t s = 0; s < 3; ++s) {
            const U32U64 as_signed{ir.ConvertFToS(widths[w], sources[s])};
            EXPECT_EQ(InstOf(as_signed).GetOpcode(), to_signed[w][s]);
            EXPECT_EQ(as_signed.Type(), result_type);
            EXPECT_EQ(InstOf(as_signed).Arg(0), sources[s]);
            EXPECT_EQ(InstOf(ir.ConvertFToU(widths[w], sources[s])).GetOpcode(),
                      to_unsigned[w][s]);
            // ConvertFToI picks between the two tables by its signed flag and has to end at the
            // same opcodes as the direct calls.
            EXPECT_EQ(InstOf(ir.ConvertFToI(widths[w], true, sources[s])).GetOpcode(),
                      to_signed[w][s]);
            EXPECT_EQ(InstOf(ir.ConvertFToI(widths[w], false, sources[s])).GetOpcode(),
                      to_unsigned[w][s]);
        }
    }
    // Taken after the loop, which appended four instructions for each of the nine cells. The
    // refused calls below must leave this count unchanged.
    const size_t size{block.size()};
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.ConvertFToS(8, ir.Imm32(1.0f)); }),
              "Invalid destination bitsize 8");
    // The operand is invalid as well, but the message names the width: the destination is checked
    // before the source type. With the valid width 32 below, the same operand is reported as Void.
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.ConvertFToU(24, F16F32F64{}); }),
              "Invalid destination bitsize 24");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.ConvertFToU(32, F16F32F64{}); }),
              "Invalid type Void");
    EXPECT_EQ(block.size(), size);
}

TEST_F(Conversions, IntegerToFloat) {
    // Rows are the destination types F16, F32 and F64, columns the source widths 8, 16, 32 and 64.
    // The signed and unsigned tables share this layout.
    const Opcode from_signed[3][4]{
        {ConvertF16S8, ConvertF16S16, ConvertF16S32, ConvertF16S64},
        {ConvertF32S8, ConvertF32S16, ConvertF32S32, ConvertF32S64},
        {ConvertF64S8, ConvertF64S16, ConvertF64S32, ConvertF64S64},
    };
    const Opcode from_unsigned[3][4]{
        {ConvertF16U8, ConvertF16U16, ConvertF16U32, ConvertF16U64},
        {ConvertF32U8, ConvertF32U16, ConvertF32U32, ConvertF32U64},
        {ConvertF64U8, ConvertF64U16, ConvertF64U32, ConvertF64U64},
    };
    const size_t dests[]{16, 32, 64};
    const Type dest_types[]{Type::F16, Type::F32, Type::F64};
    const size_t srcs[]{8, 16, 32, 64};
    const FpControl control{false, FpRounding::RM, FmzMode::DontCare};
    for (size_t d = 0; d < 3; ++d) {
        for (size_t s = 0; s < 4; ++s) {
            // Sources of 8 and 16 bits are passed in a U32, so the width argument and not the
            // value's type tells them apart.
            const Value value{srcs[s] == 64 ? Value{u64{3}} : Value{u32{3}}};
            const F16F32F64 as_signed{ir.ConvertSToF(dests[d], srcs[s], value, control)};
            EXPECT_EQ(InstOf(as_signed).GetOpcode(), from_signed[d][s]);
            // RM is 2 in the rounding byte, and the other fields are 0.
            EXPECT_EQ(InstOf(as_signed).Flags<u32>(), 0x00000200U);
            EXPECT_EQ(as_signed.Type(), dest_types[d]);
            EXPECT_EQ(InstOf(ir.ConvertUToF(dests[d], srcs[s], value)).GetOpcode(),
                      from_unsigned[d][s]);
            EXPECT_EQ(InstOf(ir.ConvertIToF(dests[d], srcs[s], true, value)).GetOpcode(),
                      from_signed[d][s]);
        }
    }
    const size_t size{block.size()};
    // Either side can make the pair invalid: here 24 is not a source width, and in the next check
    // 8 is not a destination width. The message prints both numbers in either case.
    EXPECT_EQ(MessageOf<InvalidArgument>(
                  [&] { (void)ir.ConvertUToF(32, 24, ir.Imm32(1U), control); }),
              "Invalid bit size combination dst=32 src=24");
    EXPECT_EQ(MessageOf<InvalidArgument>([&] { (void)ir.ConvertSToF(8, 32, ir.Imm32(1U)); }),
              "Invalid bit size combination dst=8 src=32");
    EXPECT_EQ(block.size(), size);
}

TEST_F(Conversions, UnsignedWidths) {
    // The column order of the table; source_names gives the same types as the error messages spell
    // them.
    const Value sources[]{Value{u8{1}}, Value{u16{1}}, Value{u32{1}}, Value{u64{1}}};
    const char* const source_names[]{"U8", "U16", "U32", "U64"};
    // nullopt: the operand itself comes back; Void: not implemented.
    const std::optional<Opcode> table[4][4]{
        {std::nullopt, Void, ConvertU8U32, Void},
        {Void, std::nullopt, ConvertU16U32, Void},
        {ConvertU32U8, ConvertU32U16, std::nullopt, ConvertU32U64},
        {Void, Void, ConvertU64U32, std::nullopt},
    };
    const size_t widths[]{8, 16, 32, 64};
    const Type width_types[]{Type::U8, Type::U16, Type::U32, Type::U64};
    // Every implemented conversion has U32 on one side, so going from U8 to U64 takes two steps,
    // by way of U32.
    for (size_t w = 0; w < 4; ++w) {
        for (size_t s = 0; s < 4; ++s) {
            const size_t size{block.size()};
            // An empty cell must be handled before the table entry is dereferenced below. These
            // are the cells on the diagonal, where the width does not change and no instruction
            // may be appended.
            if (!table[w][s]) {
                EXPECT_EQ(ir.UConvert(widths[w], sources[s]), sources[s]);
                EXPECT_EQ(block.size(), size);
            } else if (*table[w][s] == Void) {
                // The source is named by type and the destination by its bit count, so row 0,
                // column 1 expects "Conversion from U16 to 8 bits is not implemented".
                EXPECT_EQ(MessageOf<NotImplementedException>(
                              [&] { (void)ir.UConvert(widths[w], sources[s]); }),
                          fmt::format("Conversion from {} to {} bits is not implemented",
                                      source_names[s], widths[w]));
                EXPECT_EQ(block.size(), size);
            } else {
                const Value result{ir.UConvert(widths[w], sources[s])};
                EXPECT_EQ(InstOf(result).GetOpcode(), *table[w][s]);
                EXPECT_EQ(result.Type(), width_types[w]);
            }
        }
    }
    // A width outside the table fails the same way as an unimplemented pair, with the same
    // exception type.
    EXPECT_EQ(MessageOf<NotImplementedException>([&] { (void)ir.UConvert(128, sources[2]); }),
              "Conversion from U32 to 128 bits is not implemented");
}

TEST_F(Conversions, SignedWidths) {
    // Sign extension exists only from 8 and 16 bits to 32.
    EXPECT_EQ(InstOf(ir.SConvert(32, ir.Imm8(u8{1}))).GetOpcode(), ConvertS32S8);
    EXPECT_EQ(InstOf(ir.SConvert(32, ir.Imm16(u16{1}))).GetOpcode(), ConvertS32S16);
    const size_t size{block.size()};
    // Unlike UConvert, an equal width does not hand the operand back but throws, so a caller has
    // to skip the call when the value already has 32 bits.
    EXPECT_EQ(MessageOf<NotImplementedException>([&] { (void)ir.SConvert(32, ir.Imm32(1U)); }),
              "Signed Conversion from U32 to 32 bits is not implemented");
    EXPECT_EQ(MessageOf<NotImplementedException>([&] { (void)ir.SConvert(64, ir.Imm8(u8{1})); }),
              "Signed Conversion from U8 to 64 bits is not implemented");
    EXPECT_EQ(block.size(), size);
}

TEST_F(Conversions, FloatWidths) {
    const Value sources[]{MakeF16(), Value{1.0f}, Value{1.0}};
    // Packs to 0x00010001: the contraction flag in the lowest byte, 0 for the rounding mode and 1
    // for FTZ in the third byte.
    const FpControl control{true, FpRounding::DontCare, FmzMode::FTZ};
    // The source column is an index into the array above, so {32, 2} means F64 to 32 bits. The two
    // pairs left out, F16 to F64 and F64 to F16, are the ones refused after the loop.
    const struct {
        size_t width;
        size_t source;
        std::optional<Opcode> opcode; // nullopt: the operand itself
    } cells[]{
        {16, 0, std::nullopt},  {16, 1, ConvertF16F32}, {32, 0, ConvertF32F16},
        {32, 1, std::nullopt},  {32, 2, ConvertF32F64}, {64, 1, ConvertF64F32},
        {64, 2, std::nullopt},
    };
    for (const auto& cell : cells) {
        const size_t size{block.size()};
        const Value result{ir.FPConvert(cell.width, sources[cell.source], control)};
        // For an equal width the control has no effect, since there is no instruction to carry its
        // flags.
        if (!cell.opcode) {
            EXPECT_EQ(result, sources[cell.source]);
            EXPECT_EQ(block.size(), size);
        } else {
            EXPECT_EQ(InstOf(result).GetOpcode(), *cell.opcode);
            EXPECT_EQ(InstOf(result).Flags<u32>(), 0x00010001U);
        }
    }
    const size_t size{block.size()};
    // Converting directly between F16 and F64 is a LogicError, not a NotImplementedException. Such
    // a conversion has to pass through F32, and both of its halves are in the table.
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)ir.FPConvert(64, sources[0]); }),
              "Illegal conversion from F16 to F64");
    EXPECT_EQ(MessageOf<LogicError>([&] { (void)ir.FPConvert(16, sources[2]); }),
              "Illegal conversion from F64 to F16");
    // An unknown destination width raises the other exception type, so code that catches one does
    // not see both kinds of failure.
    EXPECT_EQ(MessageOf<NotImplementedException>([&] { (void)ir.FPConvert(8, sources[1]); }),
              "Conversion from F32 to 8 bits is not implemented");
    // None of the three refused calls may have appended an instruction before it threw.
    EXPECT_EQ(block.size(), size);
}

} // namespace
} // namespace EmitterTest
