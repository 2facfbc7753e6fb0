// The opcode table against the fixture extracted from the design tables
// (opcodes.txt, written by extract_opcodes.py), and its documented shapes.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shader_compiler/frontend/ir/opcodes.h"

namespace {

using namespace Shader::IR;

// Compares the IR's opcode functions with a text file that describes one opcode per line.
// ReadFixture splits each line into number, name, result type and argument types, all but the
// number kept as strings, and TypesByName supplies the map that turns type names into Type values.
// The main test walks the rows in order and checks name, result and arguments of the opcode with
// that number. SpotChecks needs no file and pins a few values by hand.
struct FixtureRow {
    size_t value;
    std::string name;
    std::string result;
    std::vector<std::string> args;
};

// A file that cannot be opened yields no rows and no error here; the row count check in the test
// then fails and prints the path.
std::vector<FixtureRow> ReadFixture() {
    std::ifstream file{OPCODE_FIXTURE};
    std::vector<FixtureRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words{line};
        FixtureRow row;
        words >> row.value >> row.name >> row.result;
        // Takes whatever words are left on the line, so an opcode without operands ends up with an
        // empty list.
        for (std::string arg; words >> arg;) {
            row.args.push_back(arg);
        }
        rows.push_back(row);
    }
    return rows;
}

// Names of single types, as the fixture writes them.
std::map<std::string, Type> TypesByName() {
    // Void is zero and has no bit, so the loop below cannot produce it and it is entered by hand.
    // Bits 0 to 24 cover the single types, with F64x4 as the last.
    std::map<std::string, Type> types{{"Void", Type::Void}};
    for (u32 bit = 0; bit < 25; ++bit) {
        const auto type{static_cast<Type>(1U << bit)};
        types.emplace(NameOf(type), type);
    }
    return types;
}

TEST(OpcodeTable, EveryOpcodeMatchesTheFixture) {
    const auto rows{ReadFixture()};
    const auto types{TypesByName()};
    // An assertion and not an expectation, as the comparison below means nothing with rows
    // missing.
    ASSERT_EQ(rows.size(), 532U) << "fixture " << OPCODE_FIXTURE;
    ASSERT_EQ(Detail::NUM_OPCODES, 532U);
    for (size_t index = 0; index < rows.size(); ++index) {
        const FixtureRow& row{rows[index]};
        const auto op{static_cast<Opcode>(row.value)};
        // Numbers must run from 0 without gaps or repeats, so 532 rows cover each opcode exactly
        // once.
        ASSERT_EQ(row.value, index);
        EXPECT_EQ(NameOf(op), row.name) << row.value;
        // at() throws for a name missing from the map, so a misspelt type fails the test instead
        // of passing as Void.
        EXPECT_EQ(ResultTypeOf(op), types.at(row.result)) << row.name;
        EXPECT_EQ(ArgCountOf(op), row.args.size()) << row.name;
        for (size_t arg = 0; arg < 5; ++arg) {
            // All five argument positions are checked, and those past the row's own arguments must
            // read as Void.
            const Type expected{arg < row.args.size() ? types.at(row.args[arg]) : Type::Void};
            EXPECT_EQ(ArgumentTypeOf(op, arg), expected) << row.name << " argument " << arg;
        }
    }
}

TEST(OpcodeTable, SpotChecks) {
    EXPECT_EQ(static_cast<u32>(Opcode::Phi), 0U);
    // The last of 532 opcodes, counting from 0.
    EXPECT_EQ(static_cast<u32>(Opcode::DPdyCoarse), 531U);
    EXPECT_EQ(NameOf(Opcode::IAdd32), "IAdd32");
    // Long names are checked by length, which would show a name cut short.
    EXPECT_EQ(NameOf(Opcode::DemoteToHelperInvocation).size(), 24U);
    EXPECT_EQ(NameOf(Opcode::BindlessImageSampleDrefImplicitLod).size(), 34U);
    EXPECT_EQ(ResultTypeOf(Opcode::Phi), Type::Opaque);
    EXPECT_EQ(ResultTypeOf(Opcode::Identity), Type::Opaque);
    EXPECT_EQ(ResultTypeOf(Opcode::Void), Type::Void);
    EXPECT_EQ(ResultTypeOf(Opcode::GlobalAtomicAddF16x2), Type::U32);
    EXPECT_EQ(ResultTypeOf(Opcode::GlobalAtomicAddF32), Type::F32);
    EXPECT_EQ(ArgumentTypeOf(Opcode::SetRegister, 0), Type::Reg);
    EXPECT_EQ(ArgumentTypeOf(Opcode::SetRegister, 1), Type::U32);
    EXPECT_EQ(ArgumentTypeOf(Opcode::SetRegister, 2), Type::Void);

    for (const Opcode op : {Opcode::Phi, Opcode::Void, Opcode::Prologue, Opcode::GetZFlag,
                            Opcode::GetOFlag, Opcode::WorkgroupId, Opcode::RenderArea,
                            Opcode::UndefU1, Opcode::UndefU64, Opcode::LaneId}) {
        EXPECT_EQ(ArgCountOf(op), 0U) << NameOf(op);
    }
    // Five operands is the largest count in the table.
    for (const Opcode op : {Opcode::BindlessImageSampleDrefImplicitLod, Opcode::ImageGradient,
                            Opcode::BoundImageFetch, Opcode::ImageGatherDref}) {
        EXPECT_EQ(ArgCountOf(op), 5U) << NameOf(op);
    }
    for (const Opcode op : {Opcode::BitFieldInsert, Opcode::ShuffleIndex, Opcode::ShuffleUp,
                            Opcode::ShuffleDown, Opcode::ShuffleButterfly}) {
        EXPECT_EQ(ArgCountOf(op), 4U) << NameOf(op);
    }
    EXPECT_EQ(fmt::format("{}", Opcode::IAdd32), "IAdd32");
}

} // namespace
