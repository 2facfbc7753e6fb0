// The pipeline cache file: its bytes, the reader's recovery from damaged or
// foreign files, file environments read back, and the shader dumps.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>

#include "common/fs/fs_paths.h"
#include "common/settings.h"
#include "environment_fixture.h"
#include "log_capture.h"
#include "shader_compiler/exception.h"

namespace {

using namespace EnvironmentFixture;
using VideoCommon::FileEnvironment;

// The value goes into the file as a little-endian u32 right after the eight letters, so 18 shows
// up as the bytes 0x12, 0, 0, 0. ForeignFilesAreDeleted relies on 17 being a different version.
constexpr u32 kVersion = 18;
// The key sizes are used on both sides: the append helpers write that many bytes and the callbacks
// in Load read that many. If the two differed, the stream would not stand at the next record after
// a callback.
constexpr std::size_t kGraphicsKeyBytes = 1056;
constexpr std::size_t kComputeKeyBytes = 24;

// The log lines of the given level and above.
std::vector<std::string> TakeLines() {
    std::vector<std::string> lines = LogCapture::TakeWithClass();
    // Lines of other levels all stay, so an additional Info line from the loader would break the
    // exact comparisons in the tests.
    std::erase_if(lines, [](const std::string& line) { return line.find(" Debug: ") != std::string::npos; });
    return lines;
}

// A missing file gives an empty vector, the same as an empty file, so callers that index the
// result need the file to exist.
std::vector<char> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces the whole file, and an empty vector leaves a file of zero bytes. The stream closes on
// return, so the loader and file_size see all of the bytes.
void WriteFile(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Environments are split by kind, while keys collects those of both kinds in the order the
// callbacks ran. With a graphics record followed by a compute one, keys[0] is the graphics key and
// keys[1] the compute key.
struct Loaded {
    std::vector<FileEnvironment> compute;
    std::vector<std::vector<FileEnvironment>> graphics;
    std::vector<std::vector<char>> keys;
};

// Gives each test a cache file of its own, helpers that append records to it, and Load, which runs
// the reader and collects what its callbacks receive.
class PipelineFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized tests have names such as CutsBeforeTheRecord/CountZero; left in, the slash
        // would make the path point into a directory that does not exist.
        std::ranges::replace(name, '/', '_');
        // The process id keeps test processes running at the same time off each other's files.
        path = std::filesystem::temp_directory_path() /
               ("pipelines_" + std::to_string(::getpid()) + "_" + name + ".bin");
        // Serializing appends, so records left over from an earlier run would end up in front of
        // the ones this test writes.
        std::filesystem::remove(path);
        (void)LogCapture::Take();
    }
    void TearDown() override {
        // Any value of the variable keeps the files, even an empty one, because just its presence
        // is tested.
        if (!std::getenv("KEEP_PIPELINE_FILES")) {
            std::filesystem::remove(path);
        }
    }

    // A program of `words` instruction words (the first 10 the header) at
    // `start`, its window cached and some state read.
    TestEnvironment Program(u32 start, Shader::Stage stage, u32 words) {
        std::vector<u64> code(words);
        for (u32 i = 0; i < words; ++i) {
            // Makes each word differ by program and by position: word 3 of the program at 0x1000
            // is 0x100000003. The shift has to be done in 64 bits, since 0x1000 << 20 is 2^32 and
            // would become 0 in a u32.
            code[i] = (u64{start} << 20) + i;
        }
        f.WriteWords(start, code);
        TestEnvironment env = f.Make(start);
        env.SetStage(stage);
        env.SetHeader(start);
        // One word less than the program. For 4 words this passes 24, yet the record holds 32
        // bytes of code, because the window's end address counts as part of it.
        env.SetCachedSize((words - 1) * 8);
        // The last word stands where a terminator would: outside the window.
        for (u32 i = 0; i + 1 < words; ++i) {
            (void)env.ReadInstruction(start + i * 8);
        }
        (void)env.ReadCbufValue(1, 0x20);
        (void)env.ReadCbufValue(3, 0x44);
        (void)env.ReadTextureType(17);
        (void)env.ReadTexturePixelFormat(40);
        (void)env.GetReplaceConstBuffer(0, 7);
        // These values are assigned directly, and EnvironmentsReadBackAnswerAlike compares the
        // file against the same numbers, so both places have to change together.
        env.local_memory_bytes = 0x100;
        env.bound_cbuf_slot = 2;
        env.viewport_transform = 0;
        env.workgroup_dims = {8, 4, 2};
        env.shared_memory_bytes = 0x400;
        return env;
    }

    // The record keeps the order of envs, and the loader hands them back in that order. The
    // pointers have to stay valid for the length of the call, which is why callers use named
    // environments.
    void AppendGraphics(std::vector<const VideoCommon::GenericEnvironment*> envs, char key_fill) {
        // One repeated letter is enough to tell which record a loaded key came from.
        const std::vector<char> key(kGraphicsKeyBytes, key_fill);
        VideoCommon::SerializePipeline(key, envs, path, kVersion);
    }
    // Taking a reference allows a temporary from Program as the argument; it lives until the whole
    // call expression has ended.
    void AppendCompute(const VideoCommon::GenericEnvironment& env, char key_fill) {
        const std::vector<char> key(kComputeKeyBytes, key_fill);
        const VideoCommon::GenericEnvironment* envs[]{&env};
        VideoCommon::SerializePipeline(key, envs, path, kVersion);
    }
    // Three records: graphics (two stages), compute, graphics (one stage).
    std::vector<std::streamoff> WriteThreeRecords() {
        // Each entry is the file size after one more record, so ends[0] is both the end of the
        // first record and the offset at which the second begins.
        std::vector<std::streamoff> ends;
        const TestEnvironment vs = Program(0x1000, Shader::Stage::VertexB, 16);
        const TestEnvironment gs = Program(0x2000, Shader::Stage::Geometry, 12);
        AppendGraphics({&vs, &gs}, 'a');
        ends.push_back(static_cast<std::streamoff>(std::filesystem::file_size(path)));
        // Four words are enough here because a compute program has no ten-word header; a graphics
        // record this short would be rejected on loading.
        AppendCompute(Program(0x3000, Shader::Stage::Compute, 4), 'b');
        ends.push_back(static_cast<std::streamoff>(std::filesystem::file_size(path)));
        const TestEnvironment fs = Program(0x4000, Shader::Stage::Fragment, 11);
        AppendGraphics({&fs}, 'c');
        ends.push_back(static_cast<std::streamoff>(std::filesystem::file_size(path)));
        return ends;
    }

    // The default token can't request a stop, so a plain Load() runs through the file. The
    // callbacks fill a local by reference and therefore have to be done when LoadPipelines
    // returns.
    Loaded Load(std::stop_token stop = {}) {
        Loaded loaded;
        VideoCommon::LoadPipelines(
            stop, path, kVersion,
            [&](std::ifstream& file, FileEnvironment env) {
                std::vector<char> key(kComputeKeyBytes);
                file.read(key.data(), static_cast<std::streamsize>(key.size()));
                loaded.keys.push_back(key);
                loaded.compute.push_back(std::move(env));
            },
            [&](std::ifstream& file, std::vector<FileEnvironment> envs) {
                std::vector<char> key(kGraphicsKeyBytes);
                // Comes before both push_backs on purpose: if the file ends inside the key, the
                // read has to throw and the record then leaves no trace in loaded.
                // CutInTheThirdKeyKeepsTwoRecords depends on this.
                file.read(key.data(), static_cast<std::streamsize>(key.size()));
                loaded.keys.push_back(key);
                loaded.graphics.push_back(std::move(envs));
            });
        return loaded;
    }

    // Program writes into this one memory, so the programs of a test need starts that don't
    // overlap. The usual distance of 0x1000 leaves room for 512 words.
    Fixture f;
    std::filesystem::path path;
};

TEST_F(PipelineFile, HeaderOfTheFirstAppend) {
    AppendCompute(Program(0x1000, Shader::Stage::Compute, 4), 'k');
    const std::vector<char> bytes = ReadFile(path);
    // Eight letters and a four-byte version, 12 bytes together, which is why records start at
    // offset 12.
    const std::vector<char> header{'p', 'e', 'l', 'k', 'c', 'a', 'c', 'h', 0x12, 0, 0, 0};
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // N, then C = 4 words at offset 4 of the record.
    EXPECT_EQ(bytes[12], 1);
    // Offset 16 is the 12-byte header plus the 4-byte count N. The byte read is the low one of the
    // code size, 4 words * 8 = 32.
    EXPECT_EQ(bytes[16], 32);
}

TEST_F(PipelineFile, UnserializableEnvironmentWritesOnlyTheHeader) {
    // The cached window ends with the word at 0x1000 + 24, so the read that follows, at 0x1000 +
    // 32, falls outside it and leaves the environment unfit for a record.
    TestEnvironment env = Program(0x1000, Shader::Stage::Compute, 4);
    (void)env.ReadInstruction(0x1000 + 32);
    AppendCompute(env, 'k');
    // The header goes out even though no record follows it, so the file exists with its 12 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 12u);
}

TEST_F(PipelineFile, EnvironmentsReadBackAnswerAlike) {
    TestEnvironment vs = Program(0x1000, Shader::Stage::VertexB, 16);
    TestEnvironment gs = Program(0x2000, Shader::Stage::Geometry, 12);
    TestEnvironment cs = Program(0x3000, Shader::Stage::Compute, 4);
    AppendGraphics({&vs, &gs}, 'g');
    AppendCompute(cs, 'c');
    const Loaded loaded = Load();
    ASSERT_EQ(loaded.graphics.size(), 1u);
    ASSERT_EQ(loaded.compute.size(), 1u);
    // The graphics record was appended first, and keys follows the file order across both kinds.
    EXPECT_EQ(loaded.keys[0], std::vector<char>(kGraphicsKeyBytes, 'g'));
    EXPECT_EQ(loaded.keys[1], std::vector<char>(kComputeKeyBytes, 'c'));

    // The file environments are copied out of the const result because the loop calls them through
    // non-const references.
    std::vector<std::pair<TestEnvironment*, FileEnvironment>> pairs{
        {&vs, loaded.graphics[0][0]}, {&gs, loaded.graphics[0][1]}, {&cs, loaded.compute[0]}};
    for (auto& [live, file] : pairs) {
        SCOPED_TRACE(live->StartAddress());
        EXPECT_EQ(file.ShaderStage(), live->ShaderStage());
        EXPECT_EQ(file.StartAddress(), live->StartAddress());
        // window_end is the address of the last word, hence <=. For the compute program this
        // covers 0x3000 to 0x3018, including the last word, which Program itself did not read.
        for (u32 address = live->window_start; address <= live->window_end; address += 8) {
            EXPECT_EQ(file.ReadInstruction(address), live->ReadInstruction(address));
        }
        EXPECT_EQ(file.ReadCbufValue(1, 0x20), live->ReadCbufValue(1, 0x20));
        EXPECT_EQ(file.ReadCbufValue(3, 0x44), live->ReadCbufValue(3, 0x44));
        EXPECT_EQ(file.ReadTextureType(17), live->ReadTextureType(17));
        EXPECT_EQ(file.ReadTexturePixelFormat(40), live->ReadTexturePixelFormat(40));
        EXPECT_EQ(file.GetReplaceConstBuffer(0, 7), live->GetReplaceConstBuffer(0, 7));
        // A replacement that was not recorded is an ordinary answer and comes back empty, unlike
        // the constant buffer and texture lookups below, which throw.
        EXPECT_EQ(file.GetReplaceConstBuffer(0, 8), std::nullopt);
        EXPECT_TRUE(file.HasHLEMacroState());
        EXPECT_EQ(file.ReadViewportTransformState(), 0u);
        EXPECT_EQ(file.TextureBoundBuffer(), 2u);
        EXPECT_EQ(file.LocalMemorySize(), 0x100u);
        // Program recorded offset 0x20 of this buffer; 0x24 is the next word, so a lookup that
        // ignored the exact offset would be caught.
        EXPECT_THROW((void)file.ReadCbufValue(1, 0x24), Shader::LogicError);
        EXPECT_THROW((void)file.ReadTextureType(18), Shader::LogicError);
        // Program sets the workgroup and shared memory values for every stage, but they are
        // compared for compute alone; the other stages are compared by their program header
        // instead.
        if (live->ShaderStage() == Shader::Stage::Compute) {
            EXPECT_EQ(file.WorkgroupSize(), (std::array<u32, 3>{8, 4, 2}));
            EXPECT_EQ(file.SharedMemorySize(), 0x400u);
        } else {
            EXPECT_EQ(file.SPH(), live->SPH());
        }
        if (live->ShaderStage() == Shader::Stage::Geometry) {
            EXPECT_EQ(file.GpPassthroughMask(), live->GpPassthroughMask());
        }
    }
}

TEST_F(PipelineFile, ReadPastTheWindowThrows) {
    AppendCompute(Program(0x1000, Shader::Stage::Compute, 4), 'k');
    Loaded loaded = Load();
    ASSERT_EQ(loaded.compute.size(), 1u);
    FileEnvironment& env = loaded.compute[0];
    // The last word of the window is readable although it lies just past the 24 bytes given to
    // SetCachedSize.
    EXPECT_NO_THROW((void)env.ReadInstruction(0x1000 + 24));
    try {
        (void)env.ReadInstruction(0x1000 + 32);
        ADD_FAILURE() << "no exception";
    } catch (const Shader::LogicError& e) {
        // The address appears in decimal: 0x1000 + 32 is 4128.
        EXPECT_EQ(std::string{e.what()}, "Out of bounds address " + std::to_string(0x1000 + 32));
    }
    // One word below the start, so the lower bound is tested as well as the upper one.
    EXPECT_THROW((void)env.ReadInstruction(0x1000 - 8), Shader::LogicError);
}

// The exit as the last word of the 1 MiB search: the recorded window ends
// one word past the search buffer, which stays zero in the file.
TEST_F(PipelineFile, ProgramFillingTheWholeSearch) {
    constexpr u32 start = 0x10000;
    // 0xFFFF8 is the offset of the last 8-byte word in 0x100000 bytes.
    f.WriteWord(start + 0xFFFF8, kExit);
    // A non-zero word directly behind the search range. The final check expects 0 at this address,
    // so it would fail if the word were taken from memory.
    f.WriteWord(start + 0x100000, 0x5555);
    TestEnvironment env = f.Make(start);
    env.SetStage(Shader::Stage::Compute);
    ASSERT_TRUE(env.Analyze());
    AppendCompute(env, 'k');
    Loaded loaded = Load();
    ASSERT_EQ(loaded.compute.size(), 1u);
    EXPECT_EQ(loaded.compute[0].ReadInstruction(start + 0xFFFF8), kExit);
    EXPECT_EQ(loaded.compute[0].ReadInstruction(start + 0x100000), 0u);
}

TEST_F(PipelineFile, EmptyFileIsDeletedAndRebuilt) {
    WriteFile(path, {});
    (void)Load();
    EXPECT_FALSE(std::filesystem::exists(path));
    AppendCompute(Program(0x1000, Shader::Stage::Compute, 4), 'k');
    // The append after the deletion creates the file again, starting with its header.
    EXPECT_EQ(ReadFile(path)[0], 'p');
}

TEST_F(PipelineFile, HeaderOnlyFileStaysUnchanged) {
    // The read of address 0 that follows is outside the window, so the append below writes the
    // header and no record.
    TestEnvironment env = Program(0x1000, Shader::Stage::Compute, 4);
    (void)env.ReadInstruction(0);
    AppendCompute(env, 'k');
    const Loaded loaded = Load();
    EXPECT_TRUE(loaded.compute.empty());
    // A header without records is a complete file, not a damaged one, so loading neither cuts nor
    // deletes it.
    EXPECT_EQ(std::filesystem::file_size(path), 12u);
}

TEST_F(PipelineFile, ForeignFilesAreDeleted) {
    // The right letters with version 17, one below kVersion: treated as an old cache and logged as
    // Info.
    std::vector<char> header{'p', 'e', 'l', 'k', 'c', 'a', 'c', 'h', 17, 0, 0, 0};
    WriteFile(path, header);
    (void)Load();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(TakeLines(),
              std::vector<std::string>{"Common.Filesystem Info: Deleting old pipeline cache"});

    // Here the version is current and the last letter is wrong, which is logged as an Error
    // instead. TakeLines has already emptied the log, so the second comparison sees just this
    // message.
    header = {'p', 'e', 'l', 'k', 'c', 'a', 'c', 'x', 18, 0, 0, 0};
    WriteFile(path, header);
    (void)Load();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(TakeLines(),
              std::vector<std::string>{"Common.Filesystem Error: Invalid pipeline cache file"});
}

TEST_F(PipelineFile, CutInsideTheFirstEnvironmentKeepsTheHeader) {
    const std::vector<std::streamoff> ends = WriteThreeRecords();
    std::vector<char> bytes = ReadFile(path);
    // The 12-byte header, the 4-byte count and 100 bytes of the first environment, whose 16 words
    // of code alone take 128 bytes.
    bytes.resize(12 + 4 + 100);
    WriteFile(path, bytes);
    const Loaded loaded = Load();
    EXPECT_TRUE(loaded.graphics.empty());
    EXPECT_EQ(std::filesystem::file_size(path), 12u);
}

TEST_F(PipelineFile, CutInTheThirdKeyKeepsTwoRecords) {
    const std::vector<std::streamoff> ends = WriteThreeRecords();
    std::vector<char> bytes = ReadFile(path);
    // Leaves 1046 of the 1056 key bytes, so the third record's environments are complete and its
    // key is not.
    bytes.resize(static_cast<std::size_t>(ends[2]) - 10);
    WriteFile(path, bytes);
    const Loaded loaded = Load();
    // The cut record's callback failed on its key: only the first two loaded.
    EXPECT_EQ(loaded.graphics.size(), 1u);
    EXPECT_EQ(loaded.compute.size(), 1u);
    EXPECT_EQ(static_cast<std::streamoff>(std::filesystem::file_size(path)), ends[1]);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Common.Filesystem Warning: Pipeline cache file \"" + path.string() +
                            "\" had a corrupt tail; kept " + std::to_string(ends[1]) +
                            " bytes of valid entries instead of discarding the whole cache");
    // What is left loads whole.
    const Loaded again = Load();
    // The first load has already cut the file, so the second finds two whole records and must not
    // shorten it further.
    EXPECT_EQ(again.graphics.size() + again.compute.size(), 2u);
    EXPECT_EQ(static_cast<std::streamoff>(std::filesystem::file_size(path)), ends[1]);
}

TEST_F(PipelineFile, StopRequestLeavesTheFileAlone) {
    WriteThreeRecords();
    const std::vector<char> before = ReadFile(path);
    std::stop_source stop;
    // Requested before the load begins, so no callback may run.
    stop.request_stop();
    const Loaded loaded = Load(stop.get_token());
    EXPECT_TRUE(loaded.keys.empty());
    // An early stop must not be mistaken for a corrupt tail, since that would cut off records that
    // are intact.
    EXPECT_EQ(ReadFile(path), before);
}

// Damage in the second record (the compute one, which starts at ends[0]);
// the file is cut back to the first record before anything is allocated
// for the damaged one.
struct DamageCase {
    // Becomes the end of the test's name, so it has to be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    std::size_t offset; // from the start of the compute record
    // Overwrites as many bytes as it holds and leaves the file length alone, so its size has to
    // match the field: four bytes for N, eight for a count.
    std::vector<char> bytes;
};

class Damage : public PipelineFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damage, CutsBeforeTheRecord) {
    const std::vector<std::streamoff> ends = WriteThreeRecords();
    std::vector<char> bytes = ReadFile(path);
    const std::size_t at = static_cast<std::size_t>(ends[0]) + GetParam().offset;
    // ends[0] turns the offset within the record into a file offset. With CodeSizeNotTheWindow,
    // for example, the eight bytes at ends[0] + 4 change from 32 to 40 while the window stays at
    // four words.
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    WriteFile(path, bytes);
    const Loaded loaded = Load();
    // WriteThreeRecords stored two graphics records. The intact third one is lost too, because the
    // reader cuts at the damage and does not look for a later record.
    EXPECT_EQ(loaded.graphics.size(), 1u);
    EXPECT_TRUE(loaded.compute.empty());
    EXPECT_EQ(static_cast<std::streamoff>(std::filesystem::file_size(path)), ends[0]);
}

// Copies the value in host byte order, which matches the file on a little-endian host. The largest
// value used, ~0 / 12, is the highest count whose product with 12 still fits in 64 bits.
std::vector<char> U64(u64 value) {
    std::vector<char> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}
std::vector<char> U32(u32 value) {
    std::vector<char> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Block offsets inside the record: N at 0, the block from 4 (C at 4, T at
// 12, P at 20, V at 28, R at 36, start at 52, window start at 56, window
// end at 60, stage at 68).
INSTANTIATE_TEST_SUITE_P(
    Cases, Damage,
    ::testing::Values(DamageCase{"CountZero", 0, U32(0)}, DamageCase{"CountSeven", 0, U32(7)},
                      DamageCase{"ComputeWithTwoEnvironments", 0, U32(2)},
                      DamageCase{"WindowStartNotTheStart", 4 + 52, U32(0x3008)},
                      DamageCase{"CodeSizeNotTheWindow", 4, U64(40)},
                      DamageCase{"CodeBeyondOneMiB", 4, U64(0x100010)},
                      DamageCase{"PixelFormatsBeyondTheFile", 20, U64(u64{1} << 40)},
                      DamageCase{"CbufValuesBeyondTheFile", 28, U64(~u64{0} / 12)},
                      DamageCase{"WindowEndBelowStart", 4 + 56, U32(0x2FF8)}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(PipelineFile, GraphicsCodeBelowTheHeaderIsRejected) {
    const TestEnvironment vs = Program(0x1000, Shader::Stage::VertexB, 16);
    AppendGraphics({&vs}, 'a');
    const auto first_end = std::filesystem::file_size(path);
    const TestEnvironment fs = Program(0x2000, Shader::Stage::Fragment, 10); // C = 80: kept
    AppendGraphics({&fs}, 'b');
    const auto second_end = std::filesystem::file_size(path);
    // Nine words are one short of the ten-word program header. The append still accepts the
    // program; it is the reader that refuses it.
    const TestEnvironment short_fs = Program(0x3000, Shader::Stage::Fragment, 9); // C = 72
    AppendGraphics({&short_fs}, 'c');
    const Loaded loaded = Load();
    EXPECT_EQ(loaded.graphics.size(), 2u);
    EXPECT_GT(second_end, first_end);
    // The short program's record is cut off and the 80-byte one stays, which puts the limit at
    // exactly 80 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), second_end);
}

// Dump files: code from the initial offset, zero padded to 32 bytes with
// at least 8 zeros.
class Dumps : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("dumps_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Common::FS::SetZuntPath(Common::FS::ZuntPath::DumpDir, folder);
        // Appears in the dump names as 16 lowercase hex digits, 0100abcd00001234.
        Settings::current_program_id = 0x0100ABCD00001234ULL;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(Dumps, NamesAndPadding) {
    std::vector<u64> code(15);
    for (u64 i = 0; i < code.size(); ++i) {
        // Counting from 1 keeps every code word non-zero, so the padding can't be confused with
        // code.
        code[i] = i + 1;
    }
    VideoCommon::DumpShaderCode(code, 80, Shader::Stage::Fragment, 0xFEDC);
    const std::filesystem::path fs = folder / "0100abcd00001234_000000000000fedc_fs.ash";
    const std::vector<char> bytes = ReadFile(fs);
    // The offset of 80 bytes skips 10 of the 15 words, leaving 40 bytes. With at least 8 zeros
    // that is 48, which rounds up to 64.
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::memcmp(bytes.data(), code.data() + 10, 40), 0);
    EXPECT_TRUE(std::all_of(bytes.begin() + 40, bytes.end(), [](char c) { return c == 0; }));

    // Four words are 32 bytes and already a multiple of 32, but the 8 required zeros make it 40,
    // so this file too grows to 64 bytes.
    code.resize(4);
    VideoCommon::DumpShaderCode(code, 0, Shader::Stage::Compute, 1);
    EXPECT_EQ(std::filesystem::file_size(folder / "0100abcd00001234_0000000000000001_cs.ash"), 64u);

    // Stage value 9 matches none of the handled stages and has to fall back to "uk". Fragment and
    // compute are covered by the two dumps above.
    const std::pair<Shader::Stage, const char*> prefixes[]{
        {Shader::Stage::VertexB, "vs"},  {Shader::Stage::TessellationControl, "tc"},
        {Shader::Stage::TessellationEval, "te"}, {Shader::Stage::Geometry, "gs"},
        {Shader::Stage::VertexA, "va"},  {static_cast<Shader::Stage>(9), "uk"}};
    for (const auto& [stage, prefix] : prefixes) {
        // The hash is the same for each stage, so the prefix alone keeps the files apart.
        VideoCommon::DumpShaderCode(code, 0, stage, 2);
        EXPECT_TRUE(std::filesystem::exists(folder / fmt::format("0100abcd00001234_0000000000000002_{}.ash", prefix)))
            << prefix;
    }
}

} // namespace
