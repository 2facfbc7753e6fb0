// NVN programs: the control-section parse (each check's message, the
// compute-only words), the four entry points with their stops, the
// code-memory tag just inside and outside its room, the stage slots, and
// the program model check of the call tap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/objects/program.h"
#include "nvn/services.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::InChild;
using nvn_test::LogOf;
using nvn_test::Read;
using nvn_test::Write;

// A well-formed control section of a stage.
std::vector<uint8_t> Control(uint32_t stage, uint32_t program_offset = 0x100) {
    // Starts from zeros and fills in words that pass the parser's checks for stages 0 to 5. Tests
    // then spoil one word to reach one check. The sizes and offsets differ from each other, so a
    // field read from the wrong place shows up.
    std::vector<uint8_t> bytes(rt::nvn::kControlSectionSize, 0);
    // Copies sizeof value bytes, so the argument's type sets the width: hence the explicit
    // uint32_t and the single uint64_t at 0x778. Nothing checks the range, so an offset must stay
    // inside kControlSectionSize.
    const auto put = [&](size_t at, auto value) { std::memcpy(bytes.data() + at, &value, sizeof value); };
    put(0x000, uint32_t{0x98761234});
    put(0x00C, uint32_t{0x120});
    put(0x010, uint32_t{0xB});
    put(0x6F8, uint32_t{0x380});
    put(0x6FC, uint32_t{0x40});
    put(0x700, uint32_t{0x500});
    put(0x708, program_offset);
    put(0x710, uint32_t{0x60});
    put(0x714, stage);
    put(0x748, uint32_t{8});
    put(0x74C, uint32_t{4});
    put(0x750, uint32_t{2});
    put(0x754, uint32_t{0x400});
    put(0x778, uint64_t{0x1122334455667788});
    return bytes;
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value) {
    // Overwrites as many bytes as T has, without a range check, so callers spell out the exact
    // width.
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(ControlSection, ChecksInOrderAndReadsTheWords) {
    struct Row {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    };
    const Row rows[] = {
        {"magic 0", 0x000, 0, "control section magic 0x0"},
        {"second format word 0xC", 0x010, 0xC, "control section format 0x120/0xc (the layer knows 0x120/0xb)"},
        {"first format word 0x121", 0x00C, 0x121, "control section format 0x121/0xb (the layer knows 0x120/0xb)"},
        {"stage 6", 0x714, 6, "control section stage 6"},
    };
    for (const Row& row : rows) {
        // Each row spoils one word of a fresh section, so a refusal can come from that word only.
        // The message starts as "old" to show that a refusal replaces it.
        auto bytes = Control(0);
        Put(bytes, row.at, row.value);
        std::string message = "old";
        EXPECT_FALSE(rt::nvn::ParseControlBytes(bytes.data(), 0x1000, message)) << row.what;
        EXPECT_EQ(message, row.message) << row.what;
    }

    std::string message;
    // The byte vector is a temporary that ends with this statement, so the result must hold copies
    // and no pointer into it. The code address is made up and is just handed through.
    const auto compute = rt::nvn::ParseControlBytes(Control(5).data(), 0x1234000, message);
    ASSERT_TRUE(compute);
    EXPECT_EQ(compute->stage, 5u);
    EXPECT_EQ(compute->code, 0x1234000u);
    EXPECT_EQ(compute->program_offset, 0x100u);
    EXPECT_EQ(compute->program_size, 0x380u);
    EXPECT_EQ(compute->constant_offset, 0x500u);
    EXPECT_EQ(compute->constant_size, 0x40u);
    EXPECT_EQ(compute->local_memory_size, 0x60u);
    EXPECT_EQ(compute->workgroup_size, (std::array<uint32_t, 3>{8, 4, 2}));
    EXPECT_EQ(compute->shared_memory_size, 0x400u);
    EXPECT_EQ(compute->tag_value, 0x1122334455667788u);

    // Stage 5 is the last one accepted; a vertex stage ignores the compute
    // words whatever they hold.
    const auto vertex = rt::nvn::ParseControlBytes(Control(0).data(), 0, message);
    ASSERT_TRUE(vertex);
    EXPECT_EQ(vertex->workgroup_size, (std::array<uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(vertex->shared_memory_size, 0u);
    EXPECT_EQ(vertex->local_memory_size, 0x60u);
}

// Fixture for the program calls. PoolCode supplies code memory inside a live pool, NewProgram an
// initialised program and StageData the guest records. HostOf opens the layer's own program
// object, for the mask and stage slots that the calls used here do not return.
class Programs : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // Code memory inside a memory pool of the game.
    static uint64_t PoolCode(uint64_t size = 0x4000) {
        // The start of the pool's storage doubles as the code address. size must be a multiple of
        // 0x1000 or the pool is refused. The pool is not finalised, so it stays registered after
        // the helper returns.
        const uint64_t storage = Alloc(size, 0x1000);
        const uint64_t builder = Alloc(64);
        const uint64_t pool = Alloc(256);
        Call("nvnMemoryPoolBuilderSetDefaults", {builder});
        Call("nvnMemoryPoolBuilderSetFlags", {builder, 0x21});
        Call("nvnMemoryPoolBuilderSetStorage", {builder, storage, size});
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and cannot stand
        // in a function that has a result.
        EXPECT_EQ(Call("nvnMemoryPoolInitialize", {pool, builder}), 1u);
        return storage;
    }

    static uint64_t NewProgram() {
        const uint64_t program = Alloc(0x100);
        EXPECT_EQ(Call("nvnProgramInitialize", {program, 0}), 1u);
        return program;
    }

    struct Stage {
        uint64_t code;
        std::vector<uint8_t> control;
    };

    // The 16-byte records of nvnProgramSetShaders in guest memory.
    static uint64_t StageData(const std::vector<Stage>& stages) {
        // Record i lies at data + 16 * i, with the code address first and the control section's
        // address at +8. One spare record keeps the block non-empty for an empty list: two stages
        // take 48 bytes.
        const uint64_t data = Alloc(16 * stages.size() + 16);
        for (size_t i = 0; i < stages.size(); ++i) {
            const uint64_t control = Alloc(rt::nvn::kControlSectionSize);
            nvn_test::PutBytes(control, stages[i].control);
            Write<uint64_t>(data + 16 * i, stages[i].code);
            Write<uint64_t>(data + 16 * i + 8, control);
        }
        return data;
    }

    static rt::nvn::Program* HostOf(uint64_t program) {
        return rt::nvn::As<rt::nvn::Program>(program, rt::nvn::Type::program);
    }
};

TEST_F(Programs, CountsOutsideOneToSixStop) {
    const uint64_t code = PoolCode();
    for (const int32_t count : {0, 7, -1}) {
        const uint64_t program = NewProgram();
        const uint64_t data = StageData({{code, Control(0)}});
        // Only one record stands behind data, so the count has to be refused before the records
        // are walked. -1 travels as 0xffffffff and must be printed as -1, so the layer reads the
        // count as a signed 32-bit number.
        const auto run = InChild([&] { Call("nvnProgramSetShaders", {program, static_cast<uint32_t>(count), data}); });
        EXPECT_EQ(run.code, 70);
        EXPECT_TRUE(run.Has("[rt] FATAL: nvn: nvnProgramSetShaders: " + std::to_string(count) +
                            " stages (the layer handles 1 to 6)"))
            << run.Text();
    }
    // Six records are accepted (the later of equal stage numbers wins).
    const uint64_t program = NewProgram();
    std::vector<Stage> six;
    // A program offset of 0x20, 32 bytes, leaves no room for the tag, so nothing is written into
    // the code that all six stages share. Stage bits 0 to 5 together give 0x3F.
    for (uint32_t stage = 0; stage < 6; ++stage) six.push_back({code, Control(stage, 0x20)});
    EXPECT_EQ(Call("nvnProgramSetShaders", {program, 6, StageData(six)}), 1u);
    EXPECT_EQ(HostOf(program)->stage_mask, 0x3Fu);
}

TEST_F(Programs, BadStagesStopNamingTheirIndex) {
    const uint64_t code = PoolCode();
    const uint64_t program = NewProgram();
    // The record before this one is good, so the stop has to come from the second, and the message
    // must say stage 1.
    auto bad = Control(1);
    Put(bad, 0x010, uint32_t{0xC});
    const auto parse = InChild([&] { Call("nvnProgramSetShaders", {program, 2, StageData({{code, Control(0)}, {code, bad}})}); });
    EXPECT_EQ(parse.code, 70);
    EXPECT_TRUE(parse.Has("[rt] FATAL: nvn: nvnProgramSetShaders: stage 1: control section format 0x120/0xc (the "
                          "layer knows 0x120/0xb)"))
        << parse.Text();

    // Guest memory that no pool was made on. The control section is valid, so the code address
    // alone causes the stop.
    const uint64_t loose = Alloc(0x100);
    const auto no_pool = InChild([&] { Call("nvnProgramSetShaders", {program, 1, StageData({{loose, Control(0)}})}); });
    EXPECT_EQ(no_pool.code, 70);
    char line[160];
    std::snprintf(line, sizeof line, "[rt] FATAL: nvn: nvnProgramSetShaders: stage 0: code at 0x%llx is in no memory pool",
                  static_cast<unsigned long long>(loose));
    EXPECT_TRUE(no_pool.Has(line)) << no_pool.Text();

    const auto not_program = InChild([&] { Call("nvnProgramSetShaders", {Alloc(0x100), 1, StageData({{code, Control(0)}})}); });
    EXPECT_EQ(not_program.code, 70);
}

TEST_F(Programs, TheTagNeedsFortyEightBytesAheadOfTheProgram) {
    const uint64_t program = NewProgram();
    struct Row {
        uint32_t stage;
        uint32_t offset;
        bool writes;
        uint32_t magic;
    };
    // The tag goes at the start of the code, ahead of the program: an offset of 47 is one byte
    // short and 48 just fits. For stage 5 the first word is one higher than for stage 0.
    for (const Row row : {Row{0, 47, false, 0}, Row{0, 48, true, 0x12345678}, Row{5, 48, true, 0x12345679}}) {
        const uint64_t code = PoolCode();
        // The marker shows whether the first eight bytes were touched; the sixteen after it are
        // still zero from the allocation.
        Write<uint64_t>(code, 0xAAAAAAAAAAAAAAAA);
        ASSERT_EQ(Call("nvnProgramSetShaders", {program, 1, StageData({{code, Control(row.stage, row.offset)}})}), 1u);
        if (!row.writes) {
            EXPECT_EQ(Read<uint64_t>(code), 0xAAAAAAAAAAAAAAAAu) << "offset " << row.offset;
            EXPECT_EQ(nvn_test::Bytes(code + 8, 16), std::vector<uint8_t>(16, 0)) << "offset " << row.offset;
            continue;
        }
        // The tag written here holds the program size at +4, the program's guest address at +8
        // and, at +16, the 64-bit word from 0x778 of the control section.
        EXPECT_EQ(Read<uint32_t>(code), row.magic);
        EXPECT_EQ(Read<uint32_t>(code + 4), 0x380u);
        EXPECT_EQ(Read<uint64_t>(code + 8), program);
        EXPECT_EQ(Read<uint64_t>(code + 16), 0x1122334455667788u);
    }
}

TEST_F(Programs, EachCallStartsFromAnEmptyProgram) {
    const uint64_t code = PoolCode();
    const uint64_t program = NewProgram();
    ASSERT_EQ(Call("nvnProgramSetShaders", {program, 2, StageData({{code, Control(0)}, {code, Control(1)}})}), 1u);
    EXPECT_EQ(HostOf(program)->stage_mask, 0x3u);
    // The new mask is 1 << 5 = 0x20. Had the earlier call's bits 0x3 stayed, it would be 0x23, and
    // slots 0 and 1 would still be present.
    ASSERT_EQ(Call("nvnProgramSetShaders", {program, 1, StageData({{code, Control(5)}})}), 1u);
    const rt::nvn::Program* host = HostOf(program);
    EXPECT_EQ(host->stage_mask, 0x20u);
    EXPECT_EQ(host->address, program);
    for (uint32_t slot = 0; slot < 6; ++slot) EXPECT_EQ(host->stages[slot].present, slot == 5) << slot;

    // Two records of one stage number: the later one stays, its bit once.
    auto later = Control(1);
    // The changed size and the code moved by 0x100 tell the two records apart, so the test can see
    // that slot 1 was wholly replaced.
    Put(later, 0x6F8, uint32_t{0x999});
    ASSERT_EQ(Call("nvnProgramSetShaders", {program, 2, StageData({{code, Control(1)}, {code + 0x100, later}})}), 1u);
    EXPECT_EQ(HostOf(program)->stage_mask, 0x2u);
    EXPECT_EQ(HostOf(program)->stages[1].stage.program_size, 0x999u);
    EXPECT_EQ(HostOf(program)->stages[1].stage.code, code + 0x100);

    // A null label is accepted while the program is live. The same call stops once
    // nvnProgramFinalize has cleared the header.
    Call("nvnProgramSetDebugLabel", {program, 0});
    Call("nvnProgramFinalize", {program});
    EXPECT_EQ(Read<uint32_t>(program), 0u);
    const auto finalized = InChild([&] { Call("nvnProgramSetDebugLabel", {program, 0}); });
    EXPECT_EQ(finalized.code, 70);
}

TEST_F(Programs, TheModelCheckCountsADifference) {
    // Synthetic registers of one call of the game's own nvnProgramSetShaders:
    // its code lies in no pool of the driver's model, so the check finds one
    // difference; the driver's program word says stages {0}.
    const auto run = InChild([&] {
        const uint64_t program = Alloc(0x100);
        // Bit 0 stands for stage 0 and matches the mask built from the single record, so the
        // unknown code address stays the one difference.
        Write<uint32_t>(program + 0x68, 0x1);
        GuestContext before{};
        GuestContext after{};
        before.x[0] = program;
        before.x[1] = 1;
        before.x[2] = StageData({{0x5000000, Control(0)}});
        after.x[0] = 1;
        rt::nvn::ShadowSetShaders("nvnProgramSetShaders", before, after);
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn program model: DIFFERENT: stage 0: code not in a known pool;")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn program model: stage mask 0x1, driver's program word +0x68 = 0x1")) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn program model: 1 calls checked, 1 different, 0 not handled")) << run.Text();

    const auto unhandled = InChild([&] {
        auto bad = Control(0);
        // With the magic cleared the section cannot be parsed, so the check reports the reason and
        // no total of one checked call is logged.
        Put(bad, 0, uint32_t{0});
        GuestContext before{};
        before.x[0] = Alloc(0x100);
        before.x[1] = 1;
        before.x[2] = StageData({{0x5000000, bad}});
        rt::nvn::ShadowSetShaders("nvnProgramSetShaders", before, GuestContext{});
    });
    EXPECT_TRUE(unhandled.Has("[rt] nvn program model: not handled by the layer: control section magic 0x0"))
        << unhandled.Text();
    EXPECT_EQ(unhandled.CountStartingWith("[rt] nvn program model: 1 calls"), 0u);
}

} // namespace
