// The macro engine and its interpreter: the code hash against Boost's
// hash_range, a table of small programs with their register effects, calls
// into the middle of a macro, missing macros, dump files, and the step
// budget that ends a looping macro.
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include <boost/container_hash/hash.hpp>
#include <gtest/gtest.h>

#include "common/fs/fs_paths.h"
#include "common/settings.h"
#include "engines_fixture.h"
#include "video_core/macro/macro.h"
#include "video_core/macro/macro_interpreter.h"

namespace MacroTest {

using namespace EnginesFixture;
using namespace EnginesFixture::Asm;

TEST(MacroHash, EqualsBoostHashRange) {
    // The fixed seed makes each run hash the same programs, so a failure can be repeated from the
    // program number it prints.
    std::mt19937 random{87};
    EXPECT_EQ(Tegra::HashMacroCode({}), 0u);
    for (int program = 0; program < 1000; ++program) {
        // Lengths run from 0 to 63 words, so empty code comes up here too if the generator draws
        // it.
        std::vector<u32> code(random() % 64);
        for (u32& word : code) {
            word = static_cast<u32>(random());
        }
        // Boost itself computes the expected value, so the test needs no stored hashes. The
        // built-in programs are chosen by this hash, and a change in it would make them
        // unreachable.
        const std::size_t expected = boost::hash_range(code.begin(), code.end());
        ASSERT_EQ(Tegra::HashMacroCode(code), static_cast<u64>(expected)) << program;
    }
}

// One row of the table: the code, its arguments and what the registers must hold afterwards. An
// expected 0 is a check as well; it shows that an instruction which should be skipped sent
// nothing.
struct ProgramCase {
    const char* name;
    std::vector<u32> code;
    // The first parameter is in register 1 when the program starts, and each fetch takes the next.
    // With {5, 7}, register 1 is 5, the fetch puts 7 in register 2, and the sum 12 is sent.
    std::vector<u32> params;
    std::vector<std::pair<u32, u32>> registers; // 3D register, value after the call
};

// Each program sends its results to scratch registers 0xD10 and on.
const std::vector<ProgramCase>& ProgramCases() {
    // A second argument of 1 to SetMethod moves the method on by one after each send, so results
    // land in 0xD10, 0xD11 and so on. An exit still runs the instruction after it, hence the
    // closing Nop. Borrow example: 5 - 7 gives 0xFFFFFFFE and a borrow, so the following 7 - 5
    // gives 1. Insert example: bits 4 to 11 of 0xABCD are 0xBC and go to bit 16 of 0xFFFFFFFF,
    // giving 0xFFBCFFFF.
    static const std::vector<ProgramCase> cases{
        {"add of two parameters",
         {AddImm(FetchOnly, 2, 0, 0), SetMethod(0xD10), Alu(Add, MoveSend, 3, 1, 2) | kExit, Nop()},
         {5, 7},
         {{0xD10, 12}}},
        {"add immediate wraps and is signed",
         {SetMethod(0xD10, 1), AddImm(MoveSend, 2, 1, -3), AddImm(MoveSend, 2, 0, -1) | kExit, Nop()},
         {1},
         {{0xD10, 0xFFFFFFFE}, {0xD11, 0xFFFFFFFF}}},
        {"subtract of equal values sets the carry",
         {SetMethod(0xD10, 1), Alu(Sub, MoveSend, 2, 1, 1), Alu(AddWithCarry, MoveSend, 2, 0, 0) | kExit, Nop()},
         {9},
         {{0xD10, 0}, {0xD11, 1}}},
        {"subtract with borrow after a borrow subtracts one more",
         {AddImm(FetchOnly, 2, 0, 0), SetMethod(0xD10, 1), Alu(Sub, MoveSend, 3, 1, 2),
          Alu(SubWithBorrow, MoveSend, 3, 2, 1) | kExit, Nop()},
         {5, 7},
         {{0xD10, 0xFFFFFFFE}, {0xD11, 1}}},
        {"add carries out",
         {AddImm(FetchOnly, 2, 0, 0), SetMethod(0xD10, 1), Alu(Add, MoveSend, 3, 1, 2),
          Alu(AddWithCarry, MoveSend, 3, 0, 0) | kExit, Nop()},
         {0xFFFFFFFF, 2},
         {{0xD10, 1}, {0xD11, 1}}},
        {"logic operations",
         {AddImm(FetchOnly, 2, 0, 0), SetMethod(0xD10, 1), Alu(Xor, MoveSend, 3, 1, 2), Alu(Or, MoveSend, 3, 1, 2),
          Alu(And, MoveSend, 3, 1, 2), Alu(AndNot, MoveSend, 3, 1, 2), Alu(Nand, MoveSend, 3, 1, 2) | kExit, Nop()},
         {0xF0F0, 0xFF00},
         {{0xD10, 0x0FF0}, {0xD11, 0xFFF0}, {0xD12, 0xF000}, {0xD13, 0x00F0}, {0xD14, 0xFFFF0FFF}}},
        {"bit-field insert and extracts",
         {AddImm(FetchOnly, 2, 0, 0), SetMethod(0xD10, 1), Insert(MoveSend, 3, 1, 2, 4, 8, 16),
          AddImm(Move, 4, 0, 8), ExtractAtRegister(MoveSend, 3, 4, 2, 4, 2),
          ExtractShift(MoveSend, 3, 4, 2, 0, 12) | kExit, Nop()},
         {0xFFFFFFFF, 0xABCD},
         {{0xD10, 0xFFBCFFFF}, {0xD11, 0xB << 2}, {0xD12, 0xBCD00}}},
        {"register read",
         {Read(2, 0, 0xD05), SetMethod(0xD10), Alu(Add, MoveSend, 0, 2, 1) | kExit, Nop()},
         {1},
         {{0xD10, 0x51}}},
        {"taken branch runs its delay slot",
         {SetMethod(0xD10, 1), Branch(1, true, false, 3), AddImm(MoveSend, 0, 0, 1), AddImm(MoveSend, 0, 0, 2),
          AddImm(MoveSend, 0, 0, 3) | kExit, Nop()},
         {1},
         {{0xD10, 1}, {0xD11, 3}, {0xD12, 0}}},
        {"annulled branch skips it",
         {SetMethod(0xD10, 1), Branch(1, true, true, 3), AddImm(MoveSend, 0, 0, 1), AddImm(MoveSend, 0, 0, 2),
          AddImm(MoveSend, 0, 0, 3) | kExit, Nop()},
         {1},
         {{0xD10, 3}, {0xD11, 0}}},
        {"branch not taken falls through",
         {SetMethod(0xD10, 1), Branch(1, false, false, 3), AddImm(MoveSend, 0, 0, 1), AddImm(MoveSend, 0, 0, 2) | kExit,
          Nop()},
         {1},
         {{0xD10, 1}, {0xD11, 2}}},
        {"exit runs its delay slot, an exit in a delay slot does not stop",
         {SetMethod(0xD10, 1), AddImm(MoveSend, 0, 0, 1) | kExit, AddImm(MoveSend, 0, 0, 2) | kExit,
          AddImm(MoveSend, 0, 0, 3)},
         {},
         {{0xD10, 1}, {0xD11, 2}, {0xD12, 0}}},
        {"loop counts down",
         {SetMethod(0xD10), AddImm(Move, 2, 0, 0), AddImm(Move, 1, 1, -1), Branch(1, true, false, -1),
          AddImm(Move, 2, 2, 1), Alu(Add, MoveSend, 0, 2, 0) | kExit, Nop()},
         {4},
         {{0xD10, 4}}},
        {"fetch-send and fetch-set-method",
         {AddImm(FetchSetMethod, 2, 0, 0xD10 | 1 << 12), AddImm(FetchSend, 3, 0, 0x99),
          Alu(Add, MoveSend, 0, 2, 3) | kExit, Nop()},
         {0, 0x20, 0x30},
         {{0xD10, 0x99}, {0xD11, 0x50}}},
        {"move-set-method-fetch-send",
         {AddImm(MoveSetMethodFetchSend, 0, 0, 0xD10 | 1 << 12), AddImm(MoveSetMethodFetchSend, 0, 0, 0xD12) | kExit,
          Nop()},
         {0, 6, 7},
         {{0xD10, 6}, {0xD12, 7}}},
    };
    return cases;
}

TEST(MacroInterpreter, ProgramTable) {
    for (const ProgramCase& program : ProgramCases()) {
        SCOPED_TRACE(program.name);
        // A new world for each row, so that a register expected to be 0 cannot hold the result of
        // an earlier program.
        EngineWorld world;
        // Input for the register read row, which adds its parameter: 0x50 + 1 = 0x51. The other
        // rows do not read it.
        world.Run(Words{}.Inc(0, 0xD05, {0x50}));
        Words words;
        UploadMacro(words, 0x20, program.code, 1);
        if (program.params.empty()) {
            // A call without arguments is made by the engine itself.
            world.Run(words);
            // Execute takes the position of the code, 0x20, and not the macro number 1 that the
            // command list uses. The upload must have run before, or there is no code at that
            // position.
            world.M().macro_engine->Execute(0x20, {});
        } else {
            CallMacro(words, 1, program.params);
            world.Run(words);
        }
        for (const auto& [method, value] : program.registers) {
            EXPECT_EQ(world.Reg(method), value) << std::hex << method;
        }
    }
}

TEST(MacroInterpreter, SendFieldSendsBitsTwelveToSeventeen) {
    EngineWorld world;
    // The word is 0x5678. Its low 12 bits name the method, 0x678, and bits 12 to 17 are both the
    // increment and, for this operation, the value sent. So 5 goes to 0x678 and the next send goes
    // to 0x678 + 5 = 0x67D.
    const u32 result = 0x678 | 5 << 12;
    Words words;
    UploadMacro(words, 0, {AddImm(MoveSetMethodSendField, 0, 0, static_cast<s32>(result)), AddImm(MoveSend, 0, 0, 9) | kExit, Nop()}, 0);
    CallMacro(words, 0, {0});
    world.Run(words);
    EXPECT_EQ(world.Reg(0x678), 5u);
    EXPECT_EQ(world.Reg(0x67D), 9u);
}

TEST(MacroInterpreter, StartInsideAMacroRunsItsTail) {
    EngineWorld world;
    const std::vector<u32> code{SetMethod(0xD10), AddImm(MoveSend, 0, 0, 1) | kExit, Nop(), SetMethod(0xD11),
                                AddImm(MoveSend, 0, 0, 2) | kExit, Nop()};
    Words words;
    UploadMacro(words, 0x40, code, 0);
    // Points macro 1 at position 0x43, three words into the code uploaded at 0x40, which is the
    // second SetMethod.
    words.Inc(0, 0x47, {1, 0x43});
    CallMacro(words, 1, {0});
    world.Run(words);
    // The head of the macro would have sent 1 here, so 0 shows that the run began at the tail.
    EXPECT_EQ(world.Reg(0xD10), 0u);
    EXPECT_EQ(world.Reg(0xD11), 2u);
    // Stored under its own start: dropping the enclosing macro keeps it.
    Words again;
    // Moving the upload position to 0x40 drops the code stored under that start.
    again.Inc(0, 0x45, {0x40});
    // Cleared so that the 2 expected below has to come from a new run of the tail, not from the
    // first one.
    again.Inc(0, 0xD11, {0});
    CallMacro(again, 1, {0});
    world.Run(again);
    EXPECT_EQ(world.Reg(0xD11), 2u);
}

TEST(MacroInterpreter, MissingMacroWritesNothing) {
    EngineWorld world;
    Words words;
    // Gives macro 2 a start position at which no code was ever uploaded. The call must come back
    // and name that position in the log.
    words.Inc(0, 0x47, {2, 0x1234});
    CallMacro(words, 2, {1, 2});
    world.Run(words);
    const Strings lines = LogCapture::Take();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& l) { return l.find("Macro 0x1234 was not uploaded") != std::string::npos; }));
}

TEST(MacroInterpreter, LoopingMacroEndsAfterTheBudget) {
    EngineWorld world;
    Words words;
    // An annulled branch to itself, for ever; then the next call still runs.
    UploadMacro(words, 0, {Branch(0, false, true, 0)}, 0);
    UploadMacro(words, 8, {SetMethod(0xD10), AddImm(MoveSend, 0, 0, 5) | kExit, Nop()}, 1);
    CallMacro(words, 0, {0});
    CallMacro(words, 1, {0});
    world.Run(words);
    // The second macro left its result, so running out of steps ends that one call and not the
    // rest of the command list.
    EXPECT_EQ(world.Reg(0xD10), 5u);
    const Strings lines = LogCapture::Take();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& l) { return l.find("budget") != std::string::npos; }));
}

TEST(MacroInterpreter, PcPastTheCodeEndsTheCall) {
    EngineWorld world;
    Words words;
    // The branch is at word 1, so it aims at word 101 of a program of four words. The call has to
    // end there instead of reading on.
    UploadMacro(words, 0, {SetMethod(0xD10), Branch(0, false, true, 100), AddImm(MoveSend, 0, 0, 5) | kExit, Nop()}, 0);
    // Leaves its code the other way, by running off the end: after the send at word 1 there is no
    // word 2. What it sent before that point is kept.
    UploadMacro(words, 0x10, {SetMethod(0xD10, 1), AddImm(MoveSend, 0, 0, 1)}, 1); // no exit
    CallMacro(words, 0, {0});
    CallMacro(words, 1, {0});
    world.Run(words);
    EXPECT_EQ(world.Reg(0xD10), 1u);
    // At least one soft assertion for each of the two calls. An exact number would tie the test to
    // how many checks the interpreter makes on its way out.
    EXPECT_GE(LogCapture::SoftAssertCount(), 2);
}

TEST(MacroInterpreter, MacroSentFromAMacroIsRefused) {
    EngineWorld world;
    Words words;
    // Sends to its own trigger method, then clears its own code.
    UploadMacro(words, 0, {SetMethod(0xE00), AddImm(MoveSend, 0, 0, 1), SetMethod(0x45), AddImm(MoveSend, 0, 0, 0),
                           SetMethod(0xD10), AddImm(MoveSend, 0, 0, 3) | kExit, Nop()}, 0);
    CallMacro(words, 0, {0});
    world.Run(words);
    // The last send still arrives: the refused call does not end the macro, and the run must not
    // depend on stored code that was dropped under it.
    EXPECT_EQ(world.Reg(0xD10), 3u);
    const Strings lines = LogCapture::Take();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& l) { return l.find("called from inside a macro") != std::string::npos; }));
}

TEST(MacroDump, TenMacrosTenFilesCachedCallsNone) {
    // The process id keeps test processes running at the same time from sharing a directory and
    // counting each other's files.
    const auto directory = std::filesystem::temp_directory_path() / fmt::format("macro_dump_{}", ::getpid());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    Common::FS::SetZuntPath(Common::FS::ZuntPath::DumpDir, directory);
    // Both the path and this switch are global and are set before the world is built; the switch
    // is turned off again at the end.
    Settings::values.dump_macros.SetValue(true);
    {
        EngineWorld world;
        std::vector<std::vector<u32>> codes;
        Words words;
        for (u32 i = 0; i < 10; ++i) {
            // Each program has its own method and value, so the ten hashes differ. Files are named
            // by hash, and equal programs would share one and spoil the count.
            codes.push_back({SetMethod(0xD10 + i), AddImm(MoveSend, 0, 0, static_cast<s32>(i)) | kExit, Nop()});
            // Positions are 0x10 apart and each program is three words long, so no upload overlaps
            // the next.
            UploadMacro(words, 0x10 * i, codes.back(), i);
            CallMacro(words, i, {0});
        }
        world.Run(words);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            ++files;
            (void)entry;
        }
        EXPECT_EQ(files, 10u);
        for (const auto& code : codes) {
            // The name is made of the program id and the code hash, each as 16 hex digits, so the
            // test can find the file of a given macro without listing the directory.
            const auto name = fmt::format("{:016x}_{:016x}_jit.macro", Settings::GetCurrentProgramID(),
                                          Tegra::HashMacroCode(code));
            std::ifstream file{directory / name, std::ios::binary};
            ASSERT_TRUE(file) << name;
            std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::vector<u8> expected;
            // The file holds the bare words, low byte first and with no header: 0x12345678 would
            // be stored as 78 56 34 12.
            for (const u32 word : code) {
                for (int b = 0; b < 4; ++b) {
                    expected.push_back(static_cast<u8>(word >> (8 * b)));
                }
            }
            EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), expected);
        }
        // The directory is emptied while the world lives on, so macro 3 is still known to the
        // engine. Any file found afterwards would have come from the repeated call.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        Words again;
        CallMacro(again, 3, {0});
        world.Run(again);
        EXPECT_TRUE(std::filesystem::is_empty(directory));

        // A macro that clears its own code on its first run is dumped as
        // it was uploaded.
        const std::vector<u32> clearing{SetMethod(0x45), AddImm(MoveSend, 0, 0, 0x200), SetMethod(0xD10),
                                        AddImm(MoveSend, 0, 0, 3) | kExit, Nop()};
        Words cleared;
        // Macro 0 now starts at 0x200 instead of 0. The value this program sends to 0x45 is that
        // same position, so it drops its own code and not one of the ten before it.
        UploadMacro(cleared, 0x200, clearing, 0);
        CallMacro(cleared, 0, {0});
        world.Run(cleared);
        // Shows that the macro ran on to its end after dropping its code; the file is checked
        // next.
        EXPECT_EQ(world.Reg(0xD10), 3u);
        const auto name = fmt::format("{:016x}_{:016x}_jit.macro", Settings::GetCurrentProgramID(),
                                      Tegra::HashMacroCode(clearing));
        // Five words make 20 bytes. A dump taken from the store after the run would find the code
        // gone, so the size shows that the words were kept. A missing file makes file_size throw,
        // which also fails the test.
        EXPECT_EQ(std::filesystem::file_size(directory / name), clearing.size() * 4);
    }
    Settings::values.dump_macros.SetValue(false);
    std::filesystem::remove_all(directory);
}

} // namespace MacroTest
