// Seeding: the assembly-text readers, the seed folder's names, the worker
// count, the constant-buffer answers, the marker line; then seed runs on
// lavapipe over stage files this test writes, and a play run that takes
// the seeded stages from the shader store.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../sanitizer.h"
#include "../bench.h"
#include "../child_checks.h"
#include "lavapipe_checks.h"
#include "nvn/pipelines/compute_pipeline.h"
#include "nvn/nvn.h"
#include "nvn/pipelines/pipeline_cache_file.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/seed.h"
#include "nvn/pipelines/seed_text.h"
#include "nvn/services.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/stage_build.h"
#include "nvn/vk_core.h"
#include "../pipeline_programs.h"

namespace seed_test {

using namespace pipeline_programs;
using Shader::TextureType;

// Flattens the map from TextureTargets into one line of text, so that a table row can hold a whole
// expected result as a string. The entries go through a std::map first and so come out in
// ascending key order. A key of 48 with type 3 prints as "48:3 ", with a blank after the last
// entry too, and an empty map gives "".
std::string TypesOf(const std::string& text) {
    const rt::nvn::SeedTypeMap types = rt::nvn::TextureTargets(text);
    std::map<uint32_t, uint32_t> sorted;
    for (const auto& [key, type] : types) sorted[key] = static_cast<uint32_t>(type);
    std::string out;
    for (const auto& [key, type] : sorted) out += std::to_string(key) + ":" + std::to_string(type) + " ";
    return out;
}

// The key in an expected string is the byte offset in buffer c2, which is the buf14 index plus 32:
// buf14[16] gives 48, and buf14[0] gives 32, the word c2[0x20] that SamplingFragment loads. The
// number after the colon is the TextureType value. Rows that expect "" are texts for which no type
// may be given.
TEST(SeedText, TextureTargetsFollowHandlesToTheirWords) {
    struct Case {
        const char* what;
        const char* text;
        const char* types;
    };
    // For two ORed words the two keys are ORed, not added: buf14[0] is 32, buf14[32] is 64, and 32
    // | 64 gives 96. Moves carry the key on through a leading minus, bars around the register and
    // a missing ".x". A conflict stays a conflict: in the second row ARRAY2D and then 2D clear the
    // answer, and the third instruction, again 2D, must not bring it back.
    const Case cases[] = {
        {"one word, an array target", "LDC.U64 D3.x, buf14[16];\nTEX.F R0, f[TEX0], handle(D3), ARRAY2D;", "48:3 "},
        {"a second target: a conflict, never answered again",
         "LDC.U64 D3.x, buf14[16];\nTEX.F R0, f[TEX0], handle(D3), ARRAY2D;\nTEX.F R0, f[TEX0], handle(D3), 2D;\n"
         "TEX.F R0, f[TEX0], handle(D3), 2D;",
         ""},
        {"the same target twice", "LDC.U64 D3.x, buf14[16];\nTEX.F R0, f[TEX0], handle(D3), CUBE;\n"
                                  "TXL.F R0, f[TEX0], handle(D3), CUBE;", "48:5 "},
        {"two words ORed", "LDC.U64 D0.x, buf14[0];\nLDC.U64 D1.x, buf14[32];\nOR.U64 D2.x, D0.x, D1.x;\n"
                           "TEX.F R0, f[TEX0], handle(D2), 3D;", "96:4 "},
        {"a move keeps the key, blanks and a comment", "  LDC.U64 D1, buf14[8];\n\tMOV.U64 D7, -D1.x; # moved\n"
                                                     "TEX.F R0, R1, handle(|D7), RECT; # after", "40:8 "},
        {"multisampled targets take the single-sampled type",
         "LDC.U64 D1.x, buf14[0];\nLDC.U64 D2.x, buf14[4];\nTEX.F R0, R1, handle(D1), 2DMS;\n"
         "TEX.F R0, R1, handle(D2), ARRAY2DMS;", "32:2 36:3 "},
        {"a later write forgets the register", "LDC.U64 D3.x, buf14[16];\nADD.U64 D3.x, D3.x, 1;\n"
                                               "TEX.F R0, f[TEX0], handle(D3), 2D;", ""},
        {"D5.y is not D5.x", "LDC.U64 D5.x, buf14[0];\nTEX.F R0, R1, handle(D5.y), 2D;", ""},
        {"an unknown target, a register never loaded",
         "LDC.U64 D5.x, buf14[0];\nTEX.F R0, R1, handle(D5), SHADOW2D;\nTEX.F R0, R1, handle(D6), 2D;", ""},
        {"no ';', a lone ';', no space", "LDC.U64 D3.x, buf14[16]\n;\nLDC.U64;\nTEX.F R0, R1, handle(D3), 2D;", ""},
        {"a final ', ' gives no operand: no target", "LDC.U64 D3.x, buf14[16];\nTEX.F R0, handle(D3), ;", ""},
    };
    // The result is compared as a whole string, so an extra key fails a row just as a missing one
    // does.
    for (const Case& c : cases) EXPECT_EQ(TypesOf(c.text), c.types) << c.what;
}

// IntegerAttributes returns a mask in which bit n stands for vertex.attrib[n] read by an integer
// instruction. DefaultTextureType is the answer taken from the whole text without a key.
TEST(SeedText, IntegerAttributesAndTheDefaultType) {
    struct Case {
        const char* text;
        uint64_t bits;
    };
    // The opcode that starts the line decides: MOV.S, MOV.U and I2F count as integer reads, MOV.F
    // does not. In the row with two instructions on one line ADD.F comes first, so the MOV.S after
    // it adds nothing. A trailing remark is still scanned, hence bits 2 and 5 together, a mask of
    // 36. Index 31 is accepted and 40 is dropped. "S" and "I2" alone are too short to count as an
    // integer opcode.
    const Case cases[] = {
        {"MOV.S R1, vertex.attrib[3];", 1u << 3},
        {"MOV.F R1, vertex.attrib[3];", 0},
        {"I2F R1, vertex.attrib[40];", 0},
        {"I2F R1, vertex.attrib[31];", 1u << 31},
        {"  MOV.U R1, vertex.attrib[2]; # vertex.attrib[5]", 1u << 2 | 1u << 5},
        {"ADD.F R1, R2, vertex.attrib[3]; MOV.S R1, vertex.attrib[4];", 0},
        {"S R1, vertex.attrib[3];", 0},
        {"I2 R1, vertex.attrib[3];", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::nvn::IntegerAttributes(c.text), c.bits) << c.text;
    // The word BUFFER counts with a blank before it. Without the blank, or in an empty text, the
    // result falls back to Tex2D.
    EXPECT_EQ(rt::nvn::DefaultTextureType("TEX.F R0, R1, handle(D1), BUFFER;"), TextureType::TexBuffer);
    EXPECT_EQ(rt::nvn::DefaultTextureType("TEX.F R0, R1, handle(D1),BUFFER;"), TextureType::Tex2D);
    EXPECT_EQ(rt::nvn::DefaultTextureType(""), TextureType::Tex2D);
}

// Checks the parts a seeding is identified by: the sorted stage names, their hash, the worker
// count, and the marker that records a finished seeding. They are called directly here, with no
// device and no child process.
TEST(SeedFolder, NamesWorkersAndMarker) {
    const std::string folder = testing::TempDir() + "nvn_seed_names_" + std::to_string(getpid());
    // The process id keeps test processes that run at the same time apart. Clearing the folder
    // first drops what an earlier process with the same id may have left, which would add names to
    // the list.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/sub.ctrl");
    // Each temporary ofstream creates an empty file and closes it at once. Three of these must
    // stay out of the list: ".ctrl" has no name before the extension, "x.CTRL" differs in case,
    // and "a.code" has another extension.
    for (const char* name : {"a.ctrl", "B.ctrl", ".ctrl", "x.CTRL", "a.code"}) std::ofstream(folder + "/" + name);
    // A folder is listed like a file: "sub" is a name too.
    const std::vector<std::string> names = rt::nvn::SeedNames(folder);
    // The order is by byte value, so the capital "B" sorts before "a". The order matters because
    // the hash below depends on it.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "sub"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(rt::nvn::SeedNames(folder + "/none").empty());
    std::filesystem::remove_all(folder);

    // FNV-1a 64 from the standard offset basis, by an outside reader.
    const std::string python = "python3 -c \"h=0xcbf29ce484222325\nfor c in b'Basub': h=((h^c)*0x100000001b3)%2**64\n"
                               "print('%016x'%h)\"";
    // The reference hash is worked out in Python over the names joined without a separator,
    // "Basub", so a mistake in the C++ hash cannot hide in the expected value. Python's print ends
    // with a newline, which is why the text on our side is formatted with one as well.
    FILE* pipe = popen(python.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[32] = {};
    ASSERT_NE(std::fgets(text, sizeof text, pipe), nullptr);
    pclose(pipe);
    char ours[32];
    std::snprintf(ours, sizeof ours, "%016llx\n", static_cast<unsigned long long>(rt::nvn::SeedNamesHash(names)));
    EXPECT_STREQ(ours, text);
    // With no names no byte is mixed in, so the starting value comes back unchanged.
    EXPECT_EQ(rt::nvn::SeedNamesHash({}), 0xcbf29ce484222325ull);
    // Only the joined bytes count: "ab" with "c" and "a" with "bc" both hash as "abc". Two folders
    // whose joined names agree therefore have the same hash, and the stage count in the marker is
    // a separate field.
    EXPECT_EQ(rt::nvn::SeedNamesHash({"ab", "c"}), rt::nvn::SeedNamesHash({"a", "bc"}));

    struct Workers {
        uint32_t hardware;
        std::optional<std::string> wanted;
        uint32_t workers;
    };
    // Without a wish the count is a quarter of the hardware threads, at least 1 and at most 4: 16
    // gives 4, 7 gives 1, and 64 would give 16 but is held at 4. A wish can go beyond 4 where the
    // hardware allows it, as 8 on 64 threads, but 6 threads give 1 even when 8 are asked for. A
    // wish of "0" or of something that is not a number gives 0 workers.
    const Workers workers[] = {
        {16, std::nullopt, 4}, {8, std::nullopt, 2}, {7, std::nullopt, 1}, {6, std::nullopt, 1},
        {64, "8", 8},          {64, std::nullopt, 4}, {6, "8", 1},         {16, "2", 2},
        {16, "0", 0},          {16, "many", 0},       {6, "0", 0},
    };
    for (const Workers& w : workers) {
        EXPECT_EQ(rt::nvn::SeedWorkers(w.hardware, w.wanted), w.workers) << w.hardware << " " << w.wanted.value_or("-");
    }

    char two[17];
    std::snprintf(two, sizeof two, "%016llx", static_cast<unsigned long long>(rt::nvn::SeedNamesHash({"B", "a"})));
    // The flag and the printed mode run opposite ways: true prints "depth mode 0" and false prints
    // "depth mode 1". The driver version is printed in hexadecimal, and the last argument is
    // appended as it stands, followed by a newline.
    EXPECT_EQ(rt::nvn::SeedMarkerText("llvmpipe", 0x1, {"B", "a"}, true, "no store"),
              "seed 6; llvmpipe; driver 0x1; 2 stages (" + std::string(two) + "); depth mode 0; no store\n");
    EXPECT_EQ(rt::nvn::SeedMarkerText("d", 0xabc, {}, false, "tag"),
              "seed 6; d; driver 0xabc; 0 stages (cbf29ce484222325); depth mode 1; tag\n");
    // The part before the store's text is cut at 255 characters.
    const std::string long_name(300, 'n');
    const std::string cut = rt::nvn::SeedMarkerText(long_name.c_str(), 1, {}, false, "tag");
    // "seed 6; " takes 8 characters, so 247 of the 300 letters fit into the 255. The driver, the
    // stage count and the depth mode are cut off with the rest of the name, while the tag still
    // follows in full.
    EXPECT_EQ(cut, "seed 6; " + long_name.substr(0, 247) + "tag\n");

    // The marker file: the marker's line, then the store's entries when it
    // was written; anything else is another marker or a damaged one.
    const std::string line = rt::nvn::SeedMarkerText("d", 1, {}, false, "tag");
    EXPECT_EQ(rt::nvn::SeedMarkerStore(3), "store entries 3\n");
    const struct {
        std::string file;
        // The count must be exactly as SeedMarkerStore prints it: digits without sign or leading
        // zero, one newline, and nothing behind it. 18 digits are accepted and 19 refused. A lone
        // "0" is a valid count, so an empty store differs from a missing line, which gives
        // nullopt.
        std::optional<size_t> entries;
    } markers[] = {
        {line + "store entries 3\n", 3},
        {line + "store entries 0\n", 0},
        {line + "store entries 123456789012345678\n", 123456789012345678u},
        {line + "store entries 1234567890123456789\n", std::nullopt},
        {line, std::nullopt},
        {line + "store entries \n", std::nullopt},
        {line + "store entries 03\n", std::nullopt},
        {line + "store entries 3", std::nullopt},
        {line + "store entries 3\nx", std::nullopt},
        {line + "store entries -3\n", std::nullopt},
        {rt::nvn::SeedMarkerText("d", 2, {}, false, "tag") + "store entries 3\n", std::nullopt},
    };
    // The second argument is the line the current run would write. The last row differs from it in
    // the driver number alone, and its well-formed store line does not save it.
    for (const auto& m : markers) EXPECT_EQ(rt::nvn::SeedMarkerEntries(m.file, line), m.entries) << m.file;
}

// SeedCbuf answers constant-buffer reads with marker values in place of real data. Each new word
// of buffer 2 takes the next free bit, so a handle built from such words still shows which words
// went into it: 0x100 gives 1, 0x104 gives 2, and the OR of both gives 3. Other buffers read as 0.
TEST(SeedWords, EachWordOfBufferTwoGetsItsOwnBit) {
    // The words handed out persist between calls, so the test must start from a cleared list.
    // Otherwise words asked for earlier would already hold the low bits.
    rt::nvn::ClearSeedWords();
    EXPECT_EQ(rt::nvn::SeedCbuf(1, 0x20), 0u);
    EXPECT_EQ(rt::nvn::SeedCbuf(3, 0x20), 0u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rt::nvn::SeedCbuf(2, 0x100 + 4 * i), 1u << i) << i;
    EXPECT_EQ(rt::nvn::SeedCbuf(2, 0x104), 2u); // asked again: the same bit
    EXPECT_FALSE(rt::nvn::SeedWordsOverflowed());
    // The 32 bits are used up, so a further word cannot be told apart from the others. It reads as
    // 0, and the flag records that the answers are no longer complete.
    EXPECT_EQ(rt::nvn::SeedCbuf(2, 0x300), 0u); // the 33rd word
    EXPECT_TRUE(rt::nvn::SeedWordsOverflowed());
    rt::nvn::ClearSeedWords();
    EXPECT_FALSE(rt::nvn::SeedWordsOverflowed());
    // After clearing, the numbering starts over: the word that found no bit before now gets bit 0.
    EXPECT_EQ(rt::nvn::SeedCbuf(2, 0x300), 1u);
}

// ---- Seed runs on lavapipe ----

// One stage's three files: the control section (2048 bytes), the code bytes
// as the live path reads them, the assembly text.
void WriteStage(const std::string& folder, const std::string& name, const ProgramStage& stage,
                const std::vector<uint8_t>& code, const std::string& text, size_t control_size = 2048) {
    std::vector<uint8_t> control(control_size, 0);
    // The width of a field is the size of the argument's type, so constants need an explicit
    // uint32_t. A field that would run past the end is skipped. With a control size of 2047 the
    // fields still fit, the highest ending at 0x77C, so such a file is wrong in its length alone.
    const auto put = [&](size_t at, auto value) {
        if (at + sizeof value <= control.size()) std::memcpy(control.data() + at, &value, sizeof value);
    };
    put(0x000, uint32_t{0x98761234});
    put(0x00C, uint32_t{0x120});
    put(0x010, uint32_t{0xB});
    put(0x6F8, stage.program_size);
    put(0x6FC, stage.constant_size);
    put(0x700, stage.constant_offset);
    put(0x708, stage.program_offset);
    put(0x710, stage.local_memory_size);
    put(0x714, stage.stage);
    put(0x748, stage.workgroup_size[0]);
    put(0x74C, stage.workgroup_size[1]);
    put(0x750, stage.workgroup_size[2]);
    put(0x754, stage.shared_memory_size);
    put(0x778, stage.tag_value);
    auto write = [&](const char* extension, const void* data, size_t size) {
        std::ofstream out(folder + "/" + name + extension, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    };
    write(".ctrl", control.data(), control.size());
    // Empty code writes no .code file at all, not an empty one. WriteSeedFolder uses this for its
    // stage without code.
    if (!code.empty()) write(".code", code.data(), code.size());
    write(".asm", text.data(), text.size());
}

// Fragment: samples the texture whose handle is the word c2[0x20].
ProgramStage SamplingFragment() {
    const uint64_t tex_bindless =
        Enc::Encode(Opcode::TEX_b, kAlways | Enc::Field(7, 51, 3) | Enc::Field(0, 0, 8) | Enc::Field(1, 8, 8) |
                                       Enc::Field(4, 20, 8) | Enc::Field(2, 28, 3) | Enc::Field(0xF, 31, 4));
    return FragmentStageOf({Ldc(4, 255, 2, 0x20), tex_bindless, Exit()});
}

// The stages this test seeds, placed in guest memory as a game would: the
// same bytes go to the seed files and are read by the play run.
struct Stages {
    ProgramStage vertex = VertexStage();
    ProgramStage fragment = SamplingFragment();
    ProgramStage compute = PlaceCompute(Instructions({Exit()}));
    ProgramStage geometry = [] {
        std::array<uint32_t, 20> header{};
        header[0] = 1u | 3u << 5 | 4u << 10;
        return Place(2, header, Instructions({Exit()}));
    }();
    ProgramStage pinned = PlaceCompute(ComputeJumpThroughC3(2));
};

// Writes seven stages with one outcome each: three that can be built, three left to play and one
// that fails. The counts expected by the tests below, and the hash in the marker, depend on this
// set and on its names. ReadCode reads from guest memory, so this must run in the process that
// placed the stages.
void WriteSeedFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const Stages stages;
    const auto code = [](const ProgramStage& stage) { return rt::nvn::ReadCode(stage); };
    WriteStage(folder, "01vertex", stages.vertex, code(stages.vertex), "ALD.F R0, vertex.attrib[3];\n");
    // The text and the code must describe the same read: buf14[0] in the text is c2[0x20] in the
    // code, both with key 32. With another index the build would still ask for key 32 and the text
    // would have no answer for it.
    WriteStage(folder, "02fragment", stages.fragment, code(stages.fragment),
               "LDC.U64 D2.x, buf14[0];\nTEX.F R0, f[TEX0], handle(D2), 2D;\n");
    WriteStage(folder, "03compute", stages.compute, code(stages.compute), "");
    WriteStage(folder, "04geometry", stages.geometry, code(stages.geometry), "");
    WriteStage(folder, "05pinned", stages.pinned, code(stages.pinned), "");
    WriteStage(folder, "06nocode", stages.vertex, {}, "");
    WriteStage(folder, "07short", stages.vertex, code(stages.vertex), "", 2047);
}

// Counts lines, not occurrences: a line that holds the text twice adds one. It serves messages
// that begin with something variable, where CountStartingWith cannot be used.
size_t Containing(const nvn_test::ChildRun& run, const std::string& text) {
    size_t count = 0;
    for (const auto& line : run.lines) count += line.find(text) != std::string::npos;
    return count;
}

// A seed-only run as the game build pipeline starts it, in a fresh process.
nvn_test::ChildRun SeedOnlyRun(const std::string& cache, const std::string& seeds, const char* gpl,
                               const char* depth_mode = nullptr, const std::string& folder = {},
                               const std::function<void(const std::string&)>& write = WriteSeedFolder) {
    return nvn_test::InChild([&] {
        // The change of directory comes before everything else, because a run with its cache file
        // switched off puts the store into a folder relative to the working directory.
        if (!folder.empty()) NVN_CHILD_CHECK(chdir(folder.c_str()) == 0);
        if (depth_mode != nullptr) setenv("RT_NVN_SEED_DEPTH_MODE", depth_mode, 1);
        setenv("RT_PIPELINE_CACHE", cache.c_str(), 1);
        setenv("RT_NVN_SEED", seeds.c_str(), 1);
        setenv("RT_NVN_SEED_FRESH", "1", 1);
        setenv("RT_NVN_SEED_ONLY", "1", 1);
        if (gpl != nullptr) setenv("RT_NVN_GPL", gpl, 1);
        unsetenv("RT_VK_DEVICE");
        (void)rt::nvn::Vk();
        // The seed files are written after Vk() is up and before the seeding reads them. Each run
        // writes them anew with the same names, so the hash of the names, and with it the marker,
        // stays the same from run to run.
        write(seeds);
        // The parent needs the store's tag to build the expected marker, but the tag belongs to
        // the child's device, so it is handed over as a line of output.
        std::fprintf(stderr, "tag=%s\n", rt::nvn::StoreTag().c_str());
        // Printed before RunSeedOnly, so that the line is out whatever way that call ends the
        // process.
        std::fprintf(stderr, "child done\n");
        rt::nvn::RunSeedOnly();
    });
}

// A missing file reads as an empty string, so a check on its text fails with a message instead of
// an exception.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Follows one cache folder through its life: first seeding, a repeat that finds it done, three
// kinds of damage that must be noticed and mended, and at last a play process that takes its
// stages from it. The steps build on each other's files, so their order matters.
TEST(SeedRun, SeedsThenPlayTakesTheStagesFromTheStore) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const std::string root = testing::TempDir() + "nvn_seed_run_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    const std::string cache = root + "/cache", seeds = root + "/seeds";

    auto run = SeedOnlyRun(cache, seeds, nullptr);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: into an empty pipeline cache (" + cache +
                                    "/0000000000000000.nvn.vkpc is replaced when the seed is written)"),
              1u)
        << run.Text();
    // The 7 counts every name in the folder, also those that cannot be built. The summary checked
    // next must add up to it: 3 built, 3 left to play and 1 failed.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: 7 stages from " + seeds + " on "), 1u) << run.Text();
    // Vertex, fragment and compute built; geometry, the pinned compute stage
    // and the short control file left to play; the stage without code fails.
    EXPECT_EQ(Containing(run, "stages built into our pipeline cache, 3 left to play (geometry, pinned control "
                              "flow), 1 failed;"),
              1u)
        << run.Text();
    // The fragment stage is the one stage here that samples a texture, so there is one question,
    // and its text answers it.
    EXPECT_EQ(Containing(run, "texture types asked 1 times, 1 found in the text"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: done in "), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: 06nocode: "), 1u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn seed: 3 stages into the shader store, 0 not (a texture handle of shifted, arrayed "
                        "or more than two words)"))
        << run.Text();
    const std::string marker = cache + "/0000000000000000.nvn.seed";
    EXPECT_TRUE(run.Has("[rt] nvn seed: marker " + marker + " written with the pipeline cache")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written at exit ("), 1u) << run.Text();
    std::string tag;
    for (const auto& line : run.lines) {
        // Drops the four characters of "tag=", leaving the tag as the marker holds it.
        if (line.rfind("tag=", 0) == 0) tag = line.substr(4);
    }
    const std::string names = "01vertex02fragment03compute04geometry05pinned06nocode07short";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(rt::nvn::SeedNamesHash({"01vertex", "02fragment", "03compute",
                                                                         "04geometry", "05pinned", "06nocode",
                                                                         "07short"})));
    // The marker is compared in full, so it also fixes the device name as this lavapipe build
    // reports it. Depth mode 1 is what a seed-only run assumes when RT_NVN_SEED_DEPTH_MODE is not
    // given, and the 3 entries are the vertex, fragment and compute stages.
    EXPECT_EQ(ReadText(marker), "seed 6; llvmpipe (LLVM 15.0.6, 256 bits); driver 0x1; 7 stages (" +
                                    std::string(hash) + "); depth mode 1; " + tag + "\nstore entries 3\n");
    const std::string vkpc = cache + "/0000000000000000.nvn.vkpc", stages = cache + "/0000000000000000.nvn.stages";
    EXPECT_TRUE(std::filesystem::exists(vkpc));

    // The same seeding again: done before.
    run = SeedOnlyRun(cache, seeds, nullptr);
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn seed: done before for this driver (" + marker + ")")) << run.Text();
    // The message of a finished seeding must be absent: a run that found the marker but did the
    // work again would otherwise pass.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: done in"), 0u) << run.Text();

    // The marker intact but its files damaged: the seeding runs again and
    // mends them, so the run after is done before.
    const auto damage = [](const std::string& path, const std::function<void(std::string&)>& change) {
        std::string bytes = ReadText(path);
        change(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const struct {
        const char* what;
        std::string file;
        std::function<void(std::string&)> change;
        std::string why;
    } damaged[] = {
        {"a store cut 100 bytes short", stages, [](std::string& b) { b.resize(b.size() - 100); },
         "the shader store holds 2 readable stages of 3"},
        {"a flipped bit in the last stored value", stages, [](std::string& b) { b[b.size() - 50] ^= 0x10; },
         "the shader store holds 2 readable stages of 3"},
        {"a pipeline cache of another device's UUID", vkpc, [](std::string& b) { b[16] ^= 0x01; },
         "the pipeline cache is not one of this device"},
    };
    // Each row starts from files that the row before has mended. The first run must name the
    // reason and seed again, and the second must find everything in order, which shows that the
    // files were repaired and not just the marker.
    for (const auto& d : damaged) {
        damage(d.file, d.change);
        run = SeedOnlyRun(cache, seeds, nullptr);
        nvn_test::ExpectChildPassed(run);
        EXPECT_TRUE(run.Has("[rt] nvn seed: the marker " + marker + " stands for files that changed (" + d.why +
                            "): seeding again"))
            << d.what << run.Text();
        EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: done in "), 1u) << d.what << run.Text();
        // Seeding again must not count stages twice: the two entries that survived and the one
        // rebuilt make 3.
        EXPECT_TRUE(ReadText(marker).ends_with("store entries 3\n")) << d.what << ReadText(marker);
        run = SeedOnlyRun(cache, seeds, nullptr);
        nvn_test::ExpectChildPassed(run);
        EXPECT_TRUE(run.Has("[rt] nvn seed: done before for this driver (" + marker + ")")) << d.what << run.Text();
    }

    // Without pipeline libraries there is no seeding.
    run = SeedOnlyRun(root + "/other", seeds, "0");
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn seed: needs pipelines linked from libraries (RT_NVN_GPL): not seeding"))
        << run.Text();
    EXPECT_FALSE(std::filesystem::exists(root + "/other/0000000000000000.nvn.seed"));

    // Play: the stages the seeding stored are taken from the store.
    run = nvn_test::InChild([&] {
        setenv("RT_PIPELINE_CACHE", cache.c_str(), 1);
        unsetenv("RT_VK_DEVICE");
        (void)rt::nvn::Vk();
        const Stages stages;
        auto state = std::make_unique<rt::nvn::RenderState>();
        Shader::RuntimeInfo info{};
        // Sets all 256 bits, so no output of an earlier stage is marked as missing. The vertex
        // stage must be found in the store under these conditions, which the check after the call
        // confirms.
        for (size_t bit = 0; bit < 256; ++bit) info.upstream_outputs.mask.set(bit);
        (void)rt::nvn::StageFor(stages.vertex, 0, *state, info, {});
        NVN_CHILD_CHECK(rt::nvn::ThisThreadsBuildNotes().stages == "vertex from the store");
        state->compute_stage = {stages.compute, true};
        NVN_CHILD_CHECK(rt::nvn::ComputePipelineFor(*state).pipeline);
        // One stage from StageFor and one from ComputePipelineFor. The fragment entry is looked at
        // directly afterwards and is not part of this count.
        NVN_CHILD_CHECK(rt::nvn::TheTotals().from_store == 2);
        // The fragment stage's texture read is kept as the word it came from.
        const std::vector<uint8_t> code = rt::nvn::ReadCode(stages.fragment);
        // The key is made from the code bytes, the stage's fields, the stage number and the
        // assumptions, so all four must match those of the seeding. The entry holds no
        // constant-buffer value, only the texture type it relied on, and so does not tie the stage
        // to one particular handle.
        const auto stored = rt::nvn::StoreGet(
            rt::nvn::StoreKey(code, stages.fragment, 1, rt::nvn::StageAssumptions(1, Shader::RuntimeInfo{}, "")));
        NVN_CHILD_CHECK(stored.has_value() && stored->type_reads.size() == 1 && stored->cbuf_reads.empty());
        if (stored.has_value() && stored->type_reads.size() == 1) {
            const auto& read = stored->type_reads[0];
            // The handle is 1 because the seeding answered the first word asked for with bit 0.
            // From that bit the word is recovered as buffer 2, offset 0x20. Kind 1 goes with a
            // handle of one word, and type 2 is the 2D target of the assembly text.
            NVN_CHILD_CHECK(read.stage == 1 && read.handle == 1 && read.type == 2 && read.kind == 1 &&
                            read.index1 == 2 && read.offset1 == 0x20 && read.present == 1);
        }
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache " + cache + "/0000000000000000.nvn.vkpc: loaded ("), 1u)
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store " + cache + "/0000000000000000.nvn.stages: loaded (3 "
                                    "stages; "),
              1u)
        << run.Text();
    EXPECT_EQ(Containing(run, "; stages compute from the store; code "), 1u) << run.Text();
    std::filesystem::remove_all(root);
}

// Beside play the workers run detached, a fresh cache is not asked for,
// and the marker waits for the cache's next write.
TEST(SeedRun, BesidePlayTheWorkersRunInTheBackground) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const std::string root = testing::TempDir() + "nvn_seed_beside_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    const std::string cache = root + "/cache", seeds = root + "/seeds";
    const auto run = nvn_test::InChild([&] {
        setenv("RT_PIPELINE_CACHE", cache.c_str(), 1);
        setenv("RT_NVN_SEED", seeds.c_str(), 1);
        setenv("RT_NVN_SEED_FRESH", "1", 1);
        unsetenv("RT_VK_DEVICE");
        (void)rt::nvn::Vk();
        // The files must be complete before StartSeed, since the workers read them while this
        // thread goes on.
        WriteSeedFolder(seeds);
        rt::nvn::StartSeed(true, false);
        rt::nvn::StartSeed(false, true); // once per process: returns at once
        // The last worker to finish leaves the marker pending.
        for (int i = 0; i < 1200 && !rt::nvn::SeedMarkerPending(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // This writes the cache and then the marker that was waiting for it. The order keeps the
        // marker from vouching for a cache that is not on disk yet.
        rt::nvn::SavePipelineCacheAtExit();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: 7 stages from " + seeds + " on "), 1u) << run.Text();
    EXPECT_EQ(Containing(run, " threads, in the background"), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: into an empty pipeline cache"), 0u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: done in "), 1u) << run.Text();
    // Three library and compute creations, under 8: written for the marker.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written at exit ("), 1u) << run.Text();
    EXPECT_NE(ReadText(cache + "/0000000000000000.nvn.seed").find("; 7 stages ("), std::string::npos);
    // Beside play the marker records depth mode 0, while a seed-only run without the variable
    // records 1, so neither kind of run takes the other's seeding for its own.
    EXPECT_NE(ReadText(cache + "/0000000000000000.nvn.seed").find("); depth mode 0; store 4; "), std::string::npos);
    std::filesystem::remove_all(root);
}

// The depth mode the seed-only run assumes, and a run with the cache file
// switched off: the store still fills the folder "cache", and no cache or
// marker file is written (nor a nameless one).
TEST(SeedRun, DepthModesAndTheCacheFileOff) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const std::string root = testing::TempDir() + "nvn_seed_modes_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    const std::string seeds = root + "/seeds";
    struct Mode {
        const char* value;
        const char* marker;
    };
    // Only the exact text "0" selects mode 0. "00" and an empty value both give mode 1, the same
    // as leaving the variable out.
    for (const Mode& mode : {Mode{"0", "); depth mode 0; "}, Mode{"00", "); depth mode 1; "},
                             Mode{"", "); depth mode 1; "}}) {
        // Each value gets its own cache folder. In a shared one the run with the empty value would
        // find the marker of the "00" run, which has the same depth mode, and would not seed at
        // all.
        const std::string cache = root + "/cache_" + mode.value;
        const auto run = SeedOnlyRun(cache, seeds, nullptr, mode.value);
        nvn_test::ExpectChildPassed(run);
        EXPECT_NE(ReadText(cache + "/0000000000000000.nvn.seed").find(mode.marker), std::string::npos)
            << mode.value << run.Text();
    }

    const std::string work = root + "/work";
    std::filesystem::create_directories(work);
    // The first argument is the value of RT_PIPELINE_CACHE, and "0" switches the file off. The run
    // starts inside the work folder, so the relative folder "cache" lands where the test can look
    // for it and clean it up.
    const auto run = SeedOnlyRun("0", seeds, nullptr, nullptr, work);
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn: pipeline cache: off (RT_PIPELINE_CACHE=0)")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn seed: done in "), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: pipeline cache written"), 0u) << run.Text();
    EXPECT_TRUE(std::filesystem::exists(work + "/cache/0000000000000000.nvn.stages"));
    EXPECT_FALSE(std::filesystem::exists(work + "/cache/0000000000000000.nvn.seed"));
    // ".tmp" is the name a temporary file would get if the empty path of a switched-off cache were
    // still written, and "0" is the folder that would appear if the switch were taken as a path.
    EXPECT_FALSE(std::filesystem::exists(work + "/.tmp"));
    EXPECT_FALSE(std::filesystem::exists(work + "/0"));
    std::filesystem::remove_all(root);
}

// A seed-only run in a process of its own, for the test below (which runs
// this program under strace with RT_TEST_SEED_CHILD set).
TEST(SeedRunChild, SeedOnly) {
    // An ordinary run of the whole program skips this test. The command that sets the variable
    // must set RT_NVN_SEED too, because its value is used below without a check for null.
    if (std::getenv("RT_TEST_SEED_CHILD") == nullptr) GTEST_SKIP() << "run by TheCacheReachesItsFileByARename";
    nvn_test::InstallLayer();
    setenv("RT_NVN_SEED_ONLY", "1", 1);
    (void)rt::nvn::Vk();
    WriteSeedFolder(std::getenv("RT_NVN_SEED"));
    rt::nvn::RunSeedOnly();
}

// The cache goes to "<file>.tmp" first and is renamed onto the file, as
// strace sees the process do it.
TEST(SeedRun, TheCacheReachesItsFileByARename) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    const std::string root = testing::TempDir() + "nvn_seed_strace_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The link is resolved here because /proc/self/exe means whichever process opens it. Passed on
    // as it is, it would make strace start itself.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string trace = root + "/trace.txt";
    // With -f the renames of other threads are traced as well. The paths are in single quotes for
    // the shell, and the filter selects the child test alone, so this test does not start itself
    // again.
    const std::string command = "RT_TEST_SEED_CHILD=1 RT_PIPELINE_CACHE='" + root + "/cache' RT_NVN_SEED='" + root +
                                "/seeds' strace -f -qq -e trace=rename,renameat,renameat2 -o '" + trace + "' '" +
                                self + "' --gtest_filter=SeedRunChild.* >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // strace passes on the exit status of the program it ran. A skipped test also exits with 0, so
    // it is the trace and the marker checked below that show the seeding took place.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string file = root + "/cache/0000000000000000.nvn.vkpc";
    const std::string text = ReadText(trace);
    // The full call with its result is searched for: the temporary name first, the final name
    // second, and 0 for success. Since a rename replaces the file in one step, a reader sees the
    // old cache or the new one, not half of one.
    EXPECT_NE(text.find("rename(\"" + file + ".tmp\", \"" + file + "\") = 0"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(root + "/cache/0000000000000000.nvn.seed"));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    std::filesystem::remove_all(root);
}

// A fragment stage sampling 33 textures whose handles are 33 words of c2:
// the 33rd word reads 0, the stage is built but kept out of the store.
TEST(SeedRun, ThirtyThreeWordsAreBuiltNotStored) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const std::string root = testing::TempDir() + "nvn_seed_wide_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    // Stands in for WriteSeedFolder in SeedOnlyRun and writes a single stage. A CodeBuilder is
    // used because the instructions come from a loop: 33 pairs of a load and a texture read, then
    // the exit, 67 in all.
    auto write = [](const std::string& folder) {
        std::filesystem::create_directories(folder);
        Enc::CodeBuilder code;
        for (uint32_t i = 0; i < 33; ++i) {
            // Each round loads register 4 anew from the next word, from 0x20 up to 0xA0. The first
            // 32 words take bits 0 to 31, and the last finds none left.
            code.Add(Ldc(4, 255, 2, 0x20 + 4 * i));
            code.Add(Enc::Encode(Opcode::TEX_b, kAlways | Enc::Field(7, 51, 3) | Enc::Field(0, 0, 8) |
                                                    Enc::Field(1, 8, 8) | Enc::Field(4, 20, 8) | Enc::Field(2, 28, 3) |
                                                    Enc::Field(0xF, 31, 4)));
        }
        code.Add(Exit());
        std::array<uint32_t, 20> header{};
        header[0] = 2u | 3u << 5 | 5u << 10;
        header[18] = 0xF;
        const ProgramStage stage = Place(1, header, code.Words());
        WriteStage(folder, "wide", stage, rt::nvn::ReadCode(stage), "");
    };
    const auto run = SeedOnlyRun(root + "/cache", root + "/seeds", nullptr, nullptr, {}, write);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(Containing(run, ": 1 stages built into our pipeline cache, 0 left to play (geometry, pinned control "
                              "flow), 0 failed;"),
              1u)
        << run.Text();
    // A stage with too many words is counted in the same "not" figure as one with an unusual
    // handle. It still counts as built above, because only the store entry depends on knowing the
    // words.
    EXPECT_TRUE(run.Has("[rt] nvn seed: 0 stages into the shader store, 1 not (a texture handle of shifted, arrayed "
                        "or more than two words)"))
        << run.Text();
    std::filesystem::remove_all(root);
}

// A fragment stage whose texture handle is the OR of c2[0x20] and c2[0x24]:
// the text's key for it is the OR of the two offsets, and the stored read
// names both words.
TEST(SeedRun, AHandleOfTwoWordsIsStoredWithBoth) {
    SKIP_WITHOUT_WINDOW();
    SKIP_WITHOUT_LAVAPIPE();
    nvn_test::InstallLayer();
    const std::string root = testing::TempDir() + "nvn_seed_pair_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    const std::string cache = root + "/cache";
    // Used in both children, so the seeding and the lookup work on equal bytes and form the same
    // store key. The loads fill registers 4 and 5, the OR puts the result in register 6, and the
    // texture instruction takes its handle from there.
    auto pair = [] {
        const uint64_t lop_or = Enc::Encode(Opcode::LOP_reg, kAlways | Enc::Field(6, 0, 8) | Enc::Field(4, 8, 8) |
                                                                 Enc::Field(5, 20, 8) | Enc::Field(1, 41, 2) |
                                                                 Enc::Field(7, 48, 3));
        const uint64_t tex_bindless =
            Enc::Encode(Opcode::TEX_b, kAlways | Enc::Field(7, 51, 3) | Enc::Field(0, 0, 8) | Enc::Field(1, 8, 8) |
                                           Enc::Field(6, 20, 8) | Enc::Field(2, 28, 3) | Enc::Field(0xF, 31, 4));
        return FragmentStageOf({Ldc(4, 255, 2, 0x20), Ldc(5, 255, 2, 0x24), lop_or, tex_bindless, Exit()});
    };
    auto write = [&pair](const std::string& folder) {
        std::filesystem::create_directories(folder);
        const ProgramStage stage = pair();
        // The keys are 32 for buf14[0] and 36 for buf14[4], and 32 | 36 is 36. The question asked
        // while building must arrive at the same number from the offsets 0x20 and 0x24, or the
        // type is not found.
        WriteStage(folder, "pair", stage, rt::nvn::ReadCode(stage),
                   "LDC.U64 D0.x, buf14[0];\nLDC.U64 D1.x, buf14[4];\nOR.U64 D2.x, D0.x, D1.x;\n"
                   "TEX.F R0, f[TEX0], handle(D2), 2D;\n");
    };
    auto run = SeedOnlyRun(cache, root + "/seeds", nullptr, nullptr, {}, write);
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(Containing(run, "texture types asked 1 times, 1 found in the text"), 1u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn seed: 1 stages into the shader store, 0 not (a texture handle of shifted, arrayed "
                        "or more than two words)"))
        << run.Text();
    run = nvn_test::InChild([&] {
        setenv("RT_PIPELINE_CACHE", cache.c_str(), 1);
        unsetenv("RT_VK_DEVICE");
        (void)rt::nvn::Vk();
        const ProgramStage stage = pair();
        const auto stored = rt::nvn::StoreGet(rt::nvn::StoreKey(rt::nvn::ReadCode(stage), stage, 1,
                                                                rt::nvn::StageAssumptions(1, Shader::RuntimeInfo{}, "")));
        NVN_CHILD_CHECK(stored.has_value() && stored->type_reads.size() == 1);
        if (stored.has_value() && stored->type_reads.size() == 1) {
            const auto& read = stored->type_reads[0];
            // The two words were answered with 1 and 2, so their OR is 3. The two set bits lead
            // back to the two offsets, and kind 2 goes with a handle of two words.
            NVN_CHILD_CHECK(read.handle == 3 && read.kind == 2 && read.index1 == 2 && read.offset1 == 0x20 &&
                            read.index2 == 2 && read.offset2 == 0x24);
        }
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::filesystem::remove_all(root);
}

} // namespace seed_test
