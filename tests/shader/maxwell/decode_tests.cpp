// Locations, decoding and opcode names. The logger's entry point is wrapped
// at link time (see CMakeLists.txt), so each undecodable word's log line is
// recorded here before it reaches the real logger's filters.
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/logging/log.h"
#include "maxwell_encoder.h"
#include "shader_compiler/frontend/maxwell/decode.h"
#include "shader_compiler/frontend/maxwell/location.h"

namespace {
// One captured log call. The strings are copies of their own, so an entry stays valid after the
// call that produced it has returned.
struct LogLine {
    Common::Log::Class log_class;
    Common::Log::Level level;
    std::string file;
    unsigned line;
    std::string function;
    std::string message;
};
// Shared by all tests in this program and only ever appended to by the recorder, so a test that
// counts lines must clear it first or compare sizes before and after.
std::vector<LogLine> g_lines;
} // namespace

namespace Common::Log {
// Calls from the library land here instead of the real logger.
void RecordLogMessage(Class log_class, Level log_level, const char* filename,
                      unsigned int line_num, const char* function, fmt::string_view format,
                      const fmt::format_args& args)
    __asm__("__wrap__ZN6Common3Log17FmtLogMessageImplENS0_5ClassENS0_5LevelEPKcjS4_N3fmt2v917"
            "basic_string_viewIcEERKNS6_17basic_format_argsINS6_20basic_format_contextINS6_"
            "8appenderEcEEEE");
// The body is separate from the declaration because the compiler takes an asm label only on a
// declaration. The linker matches by symbol name alone, so the parameter list and the fmt
// namespace in that label must stay in step with the real function.
void RecordLogMessage(Class log_class, Level log_level, const char* filename,
                      unsigned int line_num, const char* function, fmt::string_view format,
                      const fmt::format_args& args) {
    // The text is formatted at once, since the format arguments refer to values that live only as
    // long as the caller's statement.
    g_lines.push_back({log_class, log_level, filename, line_num, function,
                       fmt::vformat(format, args)});
}
} // namespace Common::Log

namespace {
using namespace Shader::Maxwell;
using Shader::Maxwell::Test::PatternOf;

// The oracle: reads the pattern text character by character and takes the
// first opcode whose fixed bits all match.
std::optional<Opcode> NaiveDecode(u16 top) {
    // The enumeration order is the priority: when several patterns match, the lowest index wins.
    // Decode is held to the same order.
    for (u32 index = 0; index < NUM_OPCODES; ++index) {
        bool match{true};
        int bit{15};
        for (const char c : PatternOf(static_cast<Opcode>(index))) {
            if (c == ' ') {
                continue;
            }
            // The first pattern character stands for bit 15 of top, which is bit 63 of the
            // instruction, and spaces use up no bit. A character other than 0 or 1 leaves its bit
            // free, and so does a pattern that ends early.
            const bool set{((top >> bit) & 1) != 0};
            if ((c == '1' && !set) || (c == '0' && set)) {
                match = false;
            }
            --bit;
        }
        if (match) {
            return static_cast<Opcode>(index);
        }
    }
    // An empty result keeps "nothing matched" apart from a real NOP; Decode itself returns NOP for
    // both.
    return std::nullopt;
}

TEST(Location, ConstructionSkipsSchedulingWords) {
    // The first 8 bytes of each 32-byte group hold a scheduling word, so 0, 32 and 64 move on by 8
    // while other multiples of 8 stay.
    const std::array<std::pair<u32, u32>, 6> cases{{{0, 8}, {32, 40}, {8, 8}, {16, 16},
                                                    {24, 24}, {64, 72}}};
    for (const auto& [offset, expected] : cases) {
        EXPECT_EQ(Location{offset}.Offset(), expected) << offset;
    }
    try {
        (void)Location{12};
        FAIL() << "12 accepted";
    } catch (const Shader::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "initial_offset=12 is not a multiple of 8");
    }
    // The default value is not a multiple of 8, so it cannot equal a location built from an
    // accepted offset.
    EXPECT_EQ(Location{}.Offset(), 0xccccccccU);
}

TEST(Location, SteppingSkipsSchedulingWords) {
    const std::array<std::pair<u32, u32>, 3> forward{{{24, 40}, {40, 48}, {56, 72}}};
    for (const auto& [from, to] : forward) {
        Location pc{from};
        ++pc;
        EXPECT_EQ(pc.Offset(), to) << from;
    }
    const std::array<std::pair<u32, u32>, 2> backward{{{40, 24}, {48, 40}}};
    for (const auto& [from, to] : backward) {
        Location pc{from};
        --pc;
        EXPECT_EQ(pc.Offset(), to) << from;
    }
    // Six steps from 8 visit 16, 24, 40, 48, 56 and 72, passing over 32 and 64. The reverse walk
    // from 80 ends at 16.
    EXPECT_EQ((Location{8} + 6).Offset(), 72U);
    EXPECT_EQ((Location{80} - 6).Offset(), 16U);
    EXPECT_LT(Location{8}, Location{16});
    EXPECT_EQ(fmt::format("{}", Location{40}), "0028");
    // 0x12340 is a multiple of 32 and moves to 0x12348. Its five digits show that four is a
    // minimum width, not a limit.
    EXPECT_EQ(fmt::format("{}", Location{0x12340}), "12348");
    EXPECT_TRUE(Location{40}.Virtual().IsVirtual());
    // A virtual location lies 4 bytes before the real one, off the 8-byte grid.
    EXPECT_EQ(Location{40}.Virtual().Offset(), 36U);
}

TEST(Decode, OpcodeNames) {
    EXPECT_STREQ(NameOf(Opcode::ST), "ST");
    EXPECT_STREQ(NameOf(Opcode::BFE_reg), "BFE (reg)");
    EXPECT_EQ(static_cast<u32>(Opcode::NOP), 70U);
    // The numeric values pin the enumeration order, which also decides decoding priority. ST at
    // 279 is the last opcode, so 280 below is the first invalid value.
    EXPECT_EQ(static_cast<u32>(Opcode::ST), 279U);
    EXPECT_EQ(fmt::format("{}", Opcode::LEA_hi_cbuf), "LEA (hi cbuf)");
    try {
        (void)NameOf(static_cast<Opcode>(280));
        FAIL() << "280 named";
    } catch (const Shader::InvalidArgument& error) {
        EXPECT_STREQ(error.what(), "Invalid opcode with raw value 280");
    }
}

// Every value of bits 63..48 with random low bits, against the oracle.
TEST(Decode, ExhaustiveOverTopBits) {
    std::mt19937_64 random{0x5eed};
    std::array<u32, NUM_OPCODES> counts{};
    u32 unmatched{};
    g_lines.clear();
    for (u32 top = 0; top < 0x10000; ++top) {
        // The oracle sees only the top 16 bits, so the random low 48 bits also test that they have
        // no influence. The fixed seed makes a failure repeatable.
        const u64 word{(u64{top} << 48) | (random() & 0xffff'ffff'ffffULL)};
        const size_t lines_before{g_lines.size()};
        const Opcode opcode{Decode(word)};
        const std::optional<Opcode> expected{NaiveDecode(static_cast<u16>(top))};
        if (!expected) {
            ++unmatched;
            ASSERT_EQ(opcode, Opcode::NOP) << std::hex << word;
            // Since an undecodable word and a true NOP return the same opcode, the log line is
            // what tells them apart: exactly one here, none for a match.
            ASSERT_EQ(g_lines.size(), lines_before + 1) << std::hex << word;
            continue;
        }
        ASSERT_EQ(opcode, *expected) << std::hex << word;
        ASSERT_EQ(g_lines.size(), lines_before) << std::hex << word;
        ++counts[static_cast<u32>(opcode)];
    }
    EXPECT_EQ(unmatched, 17452U);
    EXPECT_EQ(counts[static_cast<u32>(Opcode::NOP)], 8U);
    // A single pattern matches a power of two of top values. 7168 is not one, so earlier opcodes
    // take part of what the LD pattern covers.
    EXPECT_EQ(counts[static_cast<u32>(Opcode::LD)], 7168U);
    EXPECT_EQ(counts[static_cast<u32>(Opcode::ST)], 8192U);
    EXPECT_EQ(counts[static_cast<u32>(Opcode::TEX)], 2048U);
    // An opcode with a count of zero would be hidden entirely by earlier patterns.
    for (u32 index = 0; index < NUM_OPCODES; ++index) {
        EXPECT_GT(counts[index], 0U) << NameOf(static_cast<Opcode>(index));
    }
}

TEST(Decode, OverlappingPatternsFollowTestOrder) {
    struct Case {
        u16 top;
        Opcode expected;
    };
    const std::array<Case, 12> cases{{
        {0b1110'1111'1001'0000, Opcode::LDC},
        {0b1110'1111'1000'0000, Opcode::CCTLL},
        {0b1110'1111'1001'1000, Opcode::MEMBAR},
        {0b1110'1110'1101'0000, Opcode::LDG},
        {0b1110'1110'1101'1000, Opcode::STG},
        {0b1110'1110'1010'0000, Opcode::STP},
        {0b1110'1110'1111'0101, Opcode::ATOM_cas},
        {0b1110'1110'0000'0000, Opcode::ATOMS_cas},
        {0b1000'0011'1111'1111, Opcode::IMAD32I},
        {0b1001'0000'0000'0000, Opcode::LD},
        {0b1110'1011'1111'0110, Opcode::CCTLT},
        {0b0101'0000'1011'0111, Opcode::NOP},
    }};
    g_lines.clear();
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(u64{c.top} << 48), c.expected) << std::hex << c.top;
    }
    EXPECT_TRUE(g_lines.empty());
}

TEST(Decode, UndecodableWordLogsOneCriticalLine) {
    for (const u16 top : {u16{0}, u16{0b1110'1011'1111'0001}}) {
        g_lines.clear();
        const u64 word{(u64{top} << 48) | 0x1234};
        EXPECT_EQ(Decode(word), Opcode::NOP);
        ASSERT_EQ(g_lines.size(), 1U);
        const LogLine& line{g_lines[0]};
        EXPECT_EQ(line.log_class, Common::Log::Class::Debug);
        EXPECT_EQ(line.level, Common::Log::Level::Critical);
        EXPECT_EQ(line.file, "src/shader_compiler/frontend/maxwell/decode");
        EXPECT_EQ(line.line, 49U);
        EXPECT_EQ(line.function, "operator()");
        EXPECT_EQ(line.message, fmt::format("src/shader_compiler/frontend/maxwell/decode: "
                                            "assert Invalid insn 0x{:016x}",
                                            word));
    }
}

TEST(Decode, EncoderRoundTripsEveryOpcode) {
    for (u32 index = 0; index < NUM_OPCODES; ++index) {
        const Opcode opcode{static_cast<Opcode>(index)};
        // This holds only if the encoder's choice for the free top bits avoids patterns that are
        // tested earlier.
        EXPECT_EQ(Decode(Shader::Maxwell::Test::Encode(opcode, 0xabcdef)), opcode)
            << NameOf(opcode);
    }
}

TEST(Decode, CodeBuilderPlacesSchedulingWords) {
    Shader::Maxwell::Test::CodeBuilder code;
    std::vector<u32> offsets;
    for (int i = 0; i < 7; ++i) {
        offsets.push_back(code.Add(Shader::Maxwell::Test::Encode(Opcode::NOP)));
    }
    EXPECT_EQ(offsets, (std::vector<u32>{8, 16, 24, 40, 48, 56, 72}));
    // Offset 0 is moved to 8, the place of the first instruction, so the location and the builder
    // can then advance in step.
    Location pc{0};
    for (const u32 offset : offsets) {
        EXPECT_EQ(pc.Offset(), offset);
        ++pc;
    }
}

} // namespace
