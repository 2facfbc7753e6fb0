// Constant-buffer, global, local and shared memory, attribute and
// interpolation forms, run against a machine state with those memories.
#include <bit>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "instruction_fixture.h"
#include "log_capture.h"
#include "shader_compiler/frontend/ir/attribute.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;

// Puts the address in RA, the base register that the encoders below use by default or name
// explicitly.
MachineState Address(u32 address) {
    MachineState state;
    state.regs[RA] = address;
    return state;
}

TEST(LoadConstant, ModesSizesAndAlignment) {
    MachineState in{Address(0x10)};
    // These words are little-endian: address 0x10 holds 0xf1, 0x11 holds 0xf0, and 0x12 starts the
    // half 0x8281. The high bits are set so that sign extension shows in the results.
    in.cbufs[{2, 0x10}] = 0x8281f0f1;
    in.cbufs[{2, 0x14}] = 0x11223344;
    // The buffer index is fixed at 2 here, and RA supplies the base to which the offset is added.
    const auto ldc = [](u64 size, u64 mode, u32 offset, u64 dest = RD) {
        return Encode(Opcode::LDC, RegsA(dest) | Field(offset, 20, 16) | Field(2, 36, 5) |
                                       Field(mode, 44, 2) | Field(size, 48, 3));
    };
    // RA is 0x10 and the offset 1, so the byte read is 0xf0; the signed form of the same byte
    // fills the upper 24 bits with ones.
    EXPECT_EQ(Execute(ldc(0, 0, 1), in).regs[RD], 0xf0U);        // U8 at 0x11
    EXPECT_EQ(Execute(ldc(1, 0, 1), in).regs[RD], 0xfffffff0U);  // S8
    EXPECT_EQ(Execute(ldc(2, 0, 2), in).regs[RD], 0x8281U);      // U16 at 0x12
    EXPECT_EQ(Execute(ldc(3, 0, 2), in).regs[RD], 0xffff8281U);  // S16
    EXPECT_EQ(Execute(ldc(4, 0, 0), in).regs[RD], 0x8281f0f1U);  // 32 bits
    // A 64-bit load fills R4 and R5 from two consecutive words, at 0x10 and 0x14.
    const MachineState pair{Execute(ldc(5, 0, 0, 4), in)};
    EXPECT_EQ(pair.regs[4], 0x8281f0f1U);
    EXPECT_EQ(pair.regs[5], 0x11223344U);
    // A negative offset field subtracts.
    EXPECT_EQ(Execute(ldc(4, 0, 0xfffc), Address(0x14)).regs[RD], 0U);
    // 0xfff8 is -8 in 16 bits, so 0x18 - 8 lands on the known word at 0x10. Read as unsigned, it
    // would miss that word.
    in.regs[RA] = 0x18;
    EXPECT_EQ(Execute(ldc(4, 0, 0xfff8), in).regs[RD], 0x8281f0f1U);
    // Mode 2: the upper half of the address adds to the buffer index.
    MachineState segmented{Address(0x00030000)};
    // The upper half of 0x00030000 is 3; added to the encoded buffer 1 it selects buffer 4, and
    // the lower half 0 plus 0x10 gives the offset.
    segmented.cbufs[{4, 0x10}] = 77;
    const u64 is{Encode(Opcode::LDC, RegsA() | Field(0x10, 20, 16) | Field(1, 36, 5) |
                                         Field(2, 44, 2) | Field(4, 48, 3))};
    EXPECT_EQ(Execute(is, segmented).regs[RD], 77U);
    EXPECT_EQ(FailureOf(ldc(4, 1, 0)), "Mode 1 is not implemented");
    EXPECT_EQ(FailureOf(ldc(4, 3, 0)), "Mode 3 is not implemented");
    EXPECT_EQ(FailureOf(ldc(6, 0, 0)), "Invalid size 6 is not implemented");
    EXPECT_EQ(FailureOf(ldc(7, 0, 0)), "Invalid size 7 is not implemented");
    // A 64-bit load needs an even destination register, so R3 is refused.
    EXPECT_EQ(FailureOf(ldc(5, 0, 0, 3)), "Unaligned destination register is not implemented");
}

// Data sits both at a 32-bit address and above 4 GiB, so a load that ignores the high address word
// returns different bytes.
TEST(GlobalMemory, LoadsStoresAddressesAndSizes) {
    MachineState in{Address(0x1000)};
    in.regs[2] = 0x10; // the high word of an extended address
    for (u64 i = 0; i < 16; ++i) {
        // Bytes 0xf0 to 0xff fill 0x1020 to 0x102f. Each byte differs, so a wrong offset or byte
        // order changes the loaded value.
        in.global[0x1000 + 0x20 + i] = static_cast<u8>(0xf0 + i);
        in.global[0x10'00001000ULL - 0x10 + i] = static_cast<u8>(i);
    }
    const auto ldg = [](u64 size, u32 offset, u64 dest, u64 addr = RA, bool extended = false) {
        return Encode(Opcode::LDG, RegsA(dest, addr) | Field(offset, 20, 24) |
                                       Field(extended, 45, 1) | Field(size, 48, 3));
    };
    EXPECT_EQ(Execute(ldg(0, 0x20, RD), in).regs[RD], 0xf0U);
    // Size 1 is a signed byte, so 0xf0 becomes 0xfffffff0; size 3 does the same for the 16-bit
    // value 0xf1f0.
    EXPECT_EQ(Execute(ldg(1, 0x20, RD), in).regs[RD], 0xfffffff0U);
    EXPECT_EQ(Execute(ldg(3, 0x20, RD), in).regs[RD], 0xfffff1f0U);
    EXPECT_EQ(Execute(ldg(4, 0x20, RD), in).regs[RD], 0xf3f2f1f0U);
    for (u64 size : {6ULL, 7ULL}) { // code 7 also loads 128 bits
        const MachineState out{Execute(ldg(size, 0x20, 4), in)};
        // The fourth register takes bytes 12 to 15, 0xfc to 0xff, so checking R7 shows that the
        // full 128 bits were loaded.
        EXPECT_EQ(out.regs[7], 0xfffefdfcU) << size;
    }
    // Extended address from R2:R3 with a negative offset.
    MachineState wide{in};
    // R2 is the low word and R3 the high word, giving 0x10'00001000. The 24-bit offset 0xfffff0 is
    // -16, so the load starts at the first of the bytes 0, 1, 2, 3.
    wide.regs[2] = 0x1000;
    wide.regs[3] = 0x10;
    EXPECT_EQ(Execute(ldg(4, 0xfffff0, RD, 2, true), wide).regs[RD], 0x03020100U);
    // From RZ the offset is unsigned.
    EXPECT_EQ(Execute(ldg(4, 0x1020, RD, 255), in).regs[RD], 0xf3f2f1f0U);
    // 64-bit loads into RZ are accepted and dropped.
    EXPECT_EQ(FailureOf(ldg(5, 0, 255)), "no exception");
    // R254 is even and passes the alignment rule, but the second half of the pair would need the
    // register after it, 255, which is RZ.
    EXPECT_EQ(FailureOf(ldg(5, 0, 254)), "Overflow on register arithmetic");
    EXPECT_EQ(FailureOf(ldg(5, 0, 3)), "Unaligned data registers is not implemented");
    // A 128-bit access needs a register number divisible by four: R2 would do for 64 bits but not
    // here.
    EXPECT_EQ(FailureOf(ldg(6, 0, 2)), "Unaligned data registers is not implemented");
    // An extended address occupies a register pair, so its base register must be even as well.
    EXPECT_EQ(FailureOf(ldg(4, 0, RD, 3, true)), "Unaligned address register is not implemented");

    const auto stg = [](u64 size, u64 data) {
        return Encode(Opcode::STG, RegsA(data, RA) | Field(0x40, 20, 24) | Field(size, 48, 3));
    };
    MachineState store{Address(0x2000)};
    store.regs[4] = 0x11223344;
    store.regs[5] = 0x55667788;
    store.regs[6] = 0x99aabbcc;
    store.regs[7] = 0xddeeff00;
    // Only one byte is written. Global32 reads the three absent neighbours as zero, so 0x44 also
    // shows that the store did not spill over them.
    EXPECT_EQ(Execute(stg(0, 4), store).Global32(0x2040), 0x44U);
    EXPECT_EQ(Execute(stg(2, 4), store).Global32(0x2040), 0x3344U);
    EXPECT_EQ(Execute(stg(4, 4), store).Global32(0x2040), 0x11223344U);
    // The second word of the pair lands four bytes after the first, at 0x2044; the fourth word of
    // the 128-bit store below lands at 0x204c.
    EXPECT_EQ(Execute(stg(5, 4), store).Global32(0x2044), 0x55667788U);
    EXPECT_EQ(Execute(stg(6, 4), store).Global32(0x204c), 0xddeeff00U);
    // Size code 7 of a store has no meaning: it fails instead of dropping.
    EXPECT_EQ(FailureOf(stg(7, 4)), "Invalid size 7 is not implemented");
    EXPECT_EQ(FailureOf(stg(6, 6)), "Unaligned data registers is not implemented");
}

TEST(LocalMemory, GuardedLoadsDroppedStoresAndSubWords) {
    // The address register defaults to 255, which is RZ, so the offset alone is the address unless
    // a test passes a base register.
    const auto local = [](Opcode opcode, u64 size, u32 offset, u64 data = RD, u64 addr = 255) {
        return Encode(opcode, RegsA(data, addr) | Field(offset, 20, 24) | Field(size, 48, 3));
    };
    MachineState in;
    // Local memory is indexed by 32-bit word here: entry 1 is byte 4, and entry 40 is byte 0xa0.
    in.local[0] = 0x80f0a0b0;
    in.local[1] = 0x11223344;
    in.local[40] = 0xdead;
    // Size code 3 at byte 2: 16 signed bits from bit 16 of word 0.
    InstructionTest half{local(Opcode::LDL, 3, 2)};
    // The size has to be set before running. The mock environment starts at 0, which would put
    // every constant offset out of range.
    half.env.local_memory_size = 0x40;
    EXPECT_EQ(half.Run(in).regs[RD], 0xffff80f0U);
    // At or past the local memory size the load still happens, reading 0.
    InstructionTest past{local(Opcode::LDL, 4, 0xa0)};
    past.env.local_memory_size = 0xa0;
    // Word 40 holds 0xdead, so getting 0 shows that the guard replaced the value and that the
    // memory was not simply empty.
    EXPECT_EQ(past.Run(in).regs[RD], 0U);
    EXPECT_TRUE(past.Contains("LoadLocal"));
    // 64 bits: both words, each guarded.
    InstructionTest pair{local(Opcode::LDL, 5, 0, 4)};
    pair.env.local_memory_size = 0x40;
    const MachineState loaded{pair.Run(in)};
    EXPECT_EQ(loaded.regs[4], 0x80f0a0b0U);
    EXPECT_EQ(loaded.regs[5], 0x11223344U);

    // STL of a byte at offset 6: word 1, bits 16-23, read-modify-write.
    MachineState store{in};
    // The upper 24 bits are set on purpose: if the store did not mask the source to one byte, they
    // would spoil the rest of the word.
    store.regs[RD] = 0xffffff5a;
    for (u64 size : {0ULL, 1ULL}) {
        InstructionTest byte{local(Opcode::STL, size, 6)};
        byte.env.local_memory_size = 0x40;
        // Byte 2 of 0x11223344 is 0x22, and only that byte becomes 0x5a. Size codes 0 and 1 must
        // agree because signedness does not matter to a store.
        EXPECT_EQ(byte.Run(store).local[1], 0x115a3344U);
    }
    // A constant offset past the size is dropped with a warning.
    ClearCapturedLog();
    // The log is cleared just before this, so the count of one below covers this store alone.
    InstructionTest dropped{local(Opcode::STL, 4, 0x80)};
    dropped.env.local_memory_size = 0x40;
    EXPECT_EQ(dropped.Run(store).local, store.local);
    // An empty block shows that the store was dropped during translation, not skipped at run time.
    EXPECT_TRUE(dropped.block.empty());
    ASSERT_EQ(CapturedLog().size(), 1U);
    EXPECT_EQ(CapturedLog()[0].message, "Storing local memory at 0x80 with a size of 0x40, dropping");
    EXPECT_EQ(CapturedLog()[0].level, Common::Log::Level::Warning);
    // A register-relative store is not checked.
    MachineState relative{store};
    // 0x80 + 0x20 is byte 0xa0, or word 40. That lies beyond the 0x40 limit, yet the write goes
    // through because the address is not known at translation.
    relative.regs[RA] = 0x80;
    InstructionTest unchecked{local(Opcode::STL, 4, 0x20, RD, RA)};
    unchecked.env.local_memory_size = 0x40;
    EXPECT_EQ(unchecked.Run(relative).local[40], 0xffffff5aU);
    EXPECT_EQ(FailureOf(local(Opcode::LDL, 6, 0, 2)),
              "Unaligned destination register R2 is not implemented");
    // The range check comes before the register check, so with the default size the odd register
    // R3 is never reported.
    EXPECT_EQ(FailureOf(local(Opcode::STL, 5, 0, 3)), "no exception"); // offset 0 >= size 0: dropped
    InstructionTest odd{local(Opcode::STL, 5, 0, 3)};
    // With offset 0 now in range, translation reaches the alignment check and rejects R3.
    odd.env.local_memory_size = 0x40;
    EXPECT_EQ(FailureOf([&] { odd.Translate(); }), "Unaligned source register is not implemented");
    EXPECT_EQ(FailureOf(local(Opcode::LDL, 7, 0)), "Invalid size 7 is not implemented");
}

// Values are stored once as 128 bits and read back in smaller sizes, so the load checks rely on
// the first store being right.
TEST(SharedMemory, SizesAndAlignment) {
    const auto shared = [](Opcode opcode, u64 size, u32 offset, u64 data) {
        return Encode(opcode, RegsA(data, RA) | Field(offset, 20, 24) | Field(size, 48, 3));
    };
    MachineState in{Address(0x10)};
    for (u32 i = 0; i < 4; ++i) {
        // R4 to R7 become 0x01010181, 0x02020282, 0x03030383 and 0x04040484. The low byte has its
        // top bit set, which tells signed loads from unsigned ones.
        in.regs[4 + i] = 0x01010101U * (i + 1) + 0x80;
    }
    MachineState stored{Execute(shared(Opcode::STS, 6, 0x10, 4), in)};
    // The store began at 0x10 + 0x10, and offset 0x1c reaches 0x2c, which holds the word from R7.
    EXPECT_EQ(Execute(shared(Opcode::LDS, 4, 0x1c, RD), stored).regs[RD], 0x04040484U);
    EXPECT_EQ(Execute(shared(Opcode::LDS, 1, 0x10, RD), stored).regs[RD], 0xffffff81U);
    // Unsigned 16 bits keep 0x0181 as it is, while the signed byte at the same address extends
    // 0x81 to 0xffffff81.
    EXPECT_EQ(Execute(shared(Opcode::LDS, 2, 0x10, RD), stored).regs[RD], 0x0181U);
    const MachineState wide{Execute(shared(Opcode::LDS, 6, 0x10, 8), stored)};
    // The load fills R8 to R11, so R11 checks its last word.
    EXPECT_EQ(wide.regs[11], 0x04040484U);
    // A 128-bit store from R2 is accepted, a 128-bit load into R2 is not.
    EXPECT_EQ(FailureOf(shared(Opcode::STS, 6, 0, 2)), "no exception");
    EXPECT_EQ(FailureOf(shared(Opcode::LDS, 6, 0, 2)),
              "Unaligned destination register R2 is not implemented");
    // A 64-bit store still requires an even source register, although the 128-bit store from R2 is
    // accepted.
    EXPECT_EQ(FailureOf(shared(Opcode::STS, 5, 0, 3)),
              "Unaligned source register R3 is not implemented");
}

TEST(Attributes, DirectIndexedPatchAndStores) {
    // The count is encoded minus one, so 1 to 4 components fit in two bits. R5 supplies the vertex
    // and results start at R4.
    const auto ald = [](u32 offset, u64 count, u64 index = 255, bool patch = false) {
        return Encode(Opcode::ALD, RegsA(4, index) | Field(offset, 20, 10) | Field(patch, 31, 1) |
                                       Field(5, 39, 8) | Field(count - 1, 47, 2));
    };
    MachineState in;
    in.regs[5] = 2; // vertex
    for (u32 a = 0; a < 4; ++a) {
        // Attribute keys are word numbers paired with a vertex: byte offset 0x90 divided by 4 is
        // 36, the first component of Generic1.
        in.attributes[{32 + 4 + a, 2}] = 100 + a; // Generic1
    }
    in.patches[7] = 55;
    in.regs[RA] = 0x90;
    in.indexed_attributes[0x90] = 7;
    in.indexed_attributes[0x98] = 9;
    // The four results cover R4 to R7 and so overwrite R5, which also holds the vertex. The vertex
    // has to be read before that, or later components would be looked up under the wrong one.
    const MachineState direct{Execute(ald(0x90, 4), in)};
    EXPECT_EQ((std::array{direct.regs[4], direct.regs[5], direct.regs[6], direct.regs[7]}),
              (std::array{100U, 101U, 102U, 103U}));
    // Patch offsets are in bytes as well, so 28 selects patch word 7.
    EXPECT_EQ(Execute(ald(7 * 4, 1, 255, true), in).regs[4], 55U);
    // Indexed: element e at index register plus 4e; the offset only aligns.
    const MachineState indexed{Execute(ald(0x4, 3, RA), in)};
    // RA is 0x90, so the elements come from 0x90, 0x94 and 0x98. The encoded offset 4 does not
    // shift them, or R4 would not be 7.
    EXPECT_EQ(indexed.regs[4], 7U);
    EXPECT_EQ(indexed.regs[6], 9U);
    // 0x91 is 145, which is not a multiple of four.
    EXPECT_EQ(FailureOf(ald(0x91, 1)), "Unaligned absolute offset 145 is not implemented");
    EXPECT_EQ(FailureOf(ald(0, 1, RA, true)), "Indirect patch read is not implemented");

    const auto ast = [](u32 offset, u64 count, u64 index = 255, bool patch = false) {
        return Encode(Opcode::AST, RegsA(4, index) | Field(offset, 20, 10) | Field(patch, 31, 1) |
                                       Field(RB, 39, 8) | Field(count - 1, 47, 2));
    };
    MachineState store;
    // For stores RB holds the vertex, here 1, and it forms the second half of the keys checked
    // below.
    store.regs[RB] = 1;
    store.regs[4] = 0xaa;
    store.regs[5] = 0xbb;
    const MachineState written{Execute(ast(0x70, 2), store)};
    // Byte offset 0x70 is word 28, and the second component follows at 29.
    EXPECT_EQ((written.attributes.at({28, 1})), 0xaaU); // PositionX
    EXPECT_EQ((written.attributes.at({29, 1})), 0xbbU);
    // Patch stores use the same scale, so byte 8 becomes patch word 2.
    EXPECT_EQ(Execute(ast(8, 1, 255, true), store).patches.at(2), 0xaaU);
    EXPECT_EQ(FailureOf(ast(0, 1, RA)), "Indexed store is not implemented");
    EXPECT_EQ(FailureOf(ast(6, 1)), "Unaligned absolute offset 6 is not implemented");

    // 0x7fc is -4 in 11 signed bits, so 0x100 becomes 0xfc.
    const u64 al2p{Encode(Opcode::AL2P, RegsA() | Field(0x7fc, 20, 11))};
    EXPECT_EQ(Execute(al2p, Address(0x100)).regs[RD], 0xfcU);
    EXPECT_EQ(FailureOf(Encode(Opcode::AL2P, RegsA() | Field(1, 47, 2))),
              "BitSize 1 is not implemented");
}

TEST(Interpolation, PerspectiveRulesMultiplierAndSaturation) {
    const auto ipa = [](u64 attribute, u64 mode, bool sat = false) {
        return Encode(Opcode::IPA, Field(RD, 0, 8) | Field(255, 8, 8) | Field(RB, 20, 8) |
                                       AlwaysGuard() | Field(attribute, 30, 8) |
                                       Field(sat, 51, 1) | Field(mode, 54, 2));
    };
    MachineState in;
    // With W at 4 and the attribute at 0.75, a corrected result is 3.0 and an uncorrected one
    // 0.75, so each expected value shows which path was taken.
    in.attributes[{31, 0}] = std::bit_cast<u32>(4.0f); // PositionW
    in.SetFloatReg(RB, 0.5f);
    const auto run = [&](u64 attribute, u64 mode, u32 imap, bool sat = false) {
        // The lambda captures the state by reference, so attributes set by one call remain for the
        // next; each call writes its own before reading.
        in.attributes[{attribute, 0}] = std::bit_cast<u32>(0.75f);
        InstructionTest test{ipa(attribute, mode, sat)};
        // For attributes below 32 the subtraction wraps, but the result is used only inside the
        // range check below.
        const u32 vector{static_cast<u32>(attribute - 32) / 4};
        if (attribute >= 32 && attribute < 160) {
            // Each generic vector has one header byte from 0x18 on, with two bits per component
            // and X lowest. Vector 5 is byte 0x1d, so its map goes into word 7, shifted left by 8.
            test.env.SetHeaderWord((0x18 + vector) / 4, imap << (((0x18 + vector) % 4) * 8));
        }
        return test.Run(in).FloatReg(RD);
    };
    // Generic5Z with X unused and Y perspective: the first used entry decides.
    EXPECT_EQ(run(32 + 4 * 5 + 2, 0, 0b1000), 3.0f);
    // Y constant (1): not corrected.
    EXPECT_EQ(run(32 + 4 * 5 + 2, 0, 0b0100), 0.75f);
    // A vector with no used entry is corrected.
    EXPECT_EQ(run(32 + 4 * 7, 0, 0), 3.0f);
    // Generic31Y, Z and W follow the header like every generic component.
    EXPECT_EQ(run(157, 0, 0b10), 3.0f);
    // Attribute 159 is the last generic component. Its X entry is 1, so W is not applied.
    EXPECT_EQ(run(159, 0, 0b01), 0.75f);
    // Multiply mode scales by the multiplier register.
    EXPECT_EQ(run(32, 1, 0b10), 1.5f);
    // FogCoordinate in mode 3: neither corrected nor multiplied.
    EXPECT_EQ(run(186, 3, 0), 0.75f);
    // The same attribute in mode 0 is corrected, so the mode and not the attribute number made the
    // difference above.
    EXPECT_EQ(run(186, 0, 0), 3.0f);
    // Saturated, and other attributes are never corrected.
    EXPECT_EQ(run(32, 0, 0b10, true), 1.0f);
    // Attribute 24 lies outside the generic range, so no header word is set for it and its value
    // arrives unchanged.
    EXPECT_EQ(run(24, 0, 0), 0.75f);
    EXPECT_EQ(FailureOf(ipa(255, 0, true)), "IPA.SAT on FrontFace is not implemented");
}

TEST(StageBuffer, ReadsOutputAndPixelLoad) {
    // The defaults select a 32-bit element with no skew, so most calls need to name only the
    // source, the immediate and the mode.
    const auto isberd = [](u64 source, u32 immediate, u64 mode, bool buffer = false,
                           u64 size = 2, bool skew = false) {
        return Encode(Opcode::ISBERD, RegsA(RD, source) | Field(immediate, 24, 8) |
                                          Field(skew, 31, 1) | Field(buffer, 32, 1) |
                                          Field(mode, 33, 2) | Field(size, 36, 4));
    };
    MachineState in{Address(0x40)};
    in.lane_id = 3;
    in.attributes[{0x45, 0}] = 0x3f800000;
    in.patches[9] = 0x1234;
    in.indexed_attributes[0x45] = 0x77;
    in.SetGlobal32(0x50, 0xabcdef01);
    // Mode 0 without the buffer flag copies the source register; the immediate 5 has no effect.
    EXPECT_EQ(Execute(isberd(RA, 5, 0), in).regs[RD], 0x40U);            // move
    EXPECT_EQ(Execute(isberd(255, 0x45, 2), in).regs[RD], 0x3f800000U);  // attribute
    EXPECT_EQ(Execute(isberd(255, 9, 1), in).regs[RD], 0x1234U);         // patch
    // Register 0x40 plus immediate 5 gives 0x45, the key of the indexed attribute. The direct
    // attribute 0x45 holds another value, so the two paths cannot be confused.
    EXPECT_EQ(Execute(isberd(RA, 5, 3), in).regs[RD], 0x77U);            // indexed
    // With the buffer flag set the instruction reads global memory at 0x40 + 0x10 = 0x50.
    EXPECT_EQ(Execute(isberd(RA, 0x10, 0, true), in).regs[RD], 0xabcdef01U);
    // Size 0 reads one byte: 0x51 is the second byte of 0xabcdef01, which is 0xef.
    EXPECT_EQ(Execute(isberd(RA, 0x11, 0, true, 0), in).regs[RD], 0xefU);
    EXPECT_EQ(FailureOf(isberd(RA, 5, 2)),
              "ISBERD attribute number from a register is not implemented");
    EXPECT_EQ(FailureOf(isberd(RA, 0, 0, true, 5)), "ISBERD element size 5 is not implemented");
    EXPECT_EQ(FailureOf(Encode(Opcode::ISBERD, RegsA() | Field(3, 47, 2))),
              "ISBERD shift 3 is not implemented");

    // Both bits are set, so one instruction emits a vertex and ends the primitive, in that order.
    const u64 out{Encode(Opcode::OUT_reg, Regs() | Field(1, 39, 1) | Field(1, 40, 1))};
    MachineState stream;
    stream.regs[RB] = 6;
    // A nonzero start value makes the final check meaningful: RD must really be written with 0.
    stream.regs[RD] = 9;
    const MachineState emitted{Execute(out, stream)};
    // RB holds 6 and both events name stream 2, which matches the low two bits of 6.
    EXPECT_EQ(emitted.events, (std::vector<std::string>{"EmitVertex 2", "EndPrimitive 2"}));
    EXPECT_EQ(emitted.regs[RD], 0U);

    // Register 255 and predicate 7 are the only operands the passing case uses; the failures below
    // change one of them at a time.
    const auto pixld = [](u64 mode, u64 addr = 255, u64 pred = 7) {
        return Encode(Opcode::PIXLD, RegsA(RD, addr) | Field(mode, 31, 3) | Field(pred, 45, 3));
    };
    MachineState sample;
    sample.sample_id = 3;
    EXPECT_EQ(Execute(pixld(5), sample).regs[RD], 3U);
    EXPECT_EQ(FailureOf(pixld(4)), "Mode 4 is not implemented");
    EXPECT_EQ(FailureOf(pixld(5, RA)), "Non-zero source register is not implemented");
    EXPECT_EQ(FailureOf(pixld(5, 255, 0)), "Destination predicate is not implemented");
}

} // namespace
