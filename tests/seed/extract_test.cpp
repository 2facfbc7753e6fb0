// The shader-stage extraction: SHA-1 against sha1sum, LZ4 against Debian's
// python3-lz4, the blob scanner and its stage files, and the driver on game
// folders written by container_writer.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

#include "seed/extract.h"
#include "stage_frames.h"

namespace rt::seed {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Tests the extraction from the bottom up: the hash and the decompressor against independent
// tools, the scanner on frames built in memory, and the driver on whole game folders on disk.
// Stage files are named after a hash of their content, so the tests work out the expected names
// with Sha1Hex. A Shared object carries the payloads seen, the stage names, the counts and the
// error from one Scan to the next, which the duplicate and thread tests rely on. Test folders are
// emptied before use and carry the process id, so runs at the same time stay apart.
fs::path TempFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("seed_extract_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The exit status is not looked at: a command that fails or does not start gives short or empty
// text, and the callers notice that by comparing or counting.
std::string Output(const std::string& command) {
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) text.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return text;
}

// A file that cannot be opened reads as empty.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Sha1Hex(const Bytes& data) {
    const Digest digest = Sha1Of(data.data(), data.size());
    return Hex(digest.data(), digest.size());
}

// ---- SHA-1 ----

TEST(Sha1, FipsVectors) {
    // The lengths exercise the padding. The 56-byte text has no room left in its 64-byte block for
    // the end mark and the 8-byte length, so a second block is needed. A million bytes fill
    // exactly 15625 blocks, and the padding gets a block of its own.
    const std::pair<std::string, const char*> cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(Sha1Hex(Bytes(text.begin(), text.end())), digest) << text.size();
    }
    // Fed in uneven pieces.
    Sha1 sha;
    const std::string text(1000, 'q');
    // The pieces are 1, 4, 13, 40, 121 and so on, between 1 and 127 bytes long, so updates end
    // inside a block as well as run across several. The position moves by the old step before the
    // next one is worked out, and min cuts the last piece to fit.
    for (size_t at = 0, step = 1; at < text.size(); at += step, step = step * 3 % 127 + 1) {
        sha.Update(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(step, text.size() - at));
    }
    const Digest digest = sha.Finish();
    EXPECT_EQ(Hex(digest.data(), 20), Sha1Hex(Bytes(text.begin(), text.end())));
}

TEST(Sha1, EqualsSha1sumOnRandomFiles) {
    const fs::path folder = TempFolder("sha1");
    std::mt19937 rng(3);
    std::vector<std::string> ours;
    for (int i = 0; i < 1000; ++i) {
        // The first 200 files stay under 200 bytes, to cover many lengths near the block
        // boundaries; the others go up to 19999. The fixed seed gives the same files on each run.
        Bytes data(rng() % (i < 200 ? 200 : 20000));
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        std::ofstream(folder / std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        ours.push_back(Sha1Hex(data));
    }
    const std::string listing = Output("cd " + folder.string() + " && seq 0 999 | xargs sha1sum");
    std::istringstream lines(listing);
    std::string digest, name;
    int count = 0;
    while (lines >> digest >> name) {
        // The file name is the index of the digest, so the order of the listing does not matter.
        EXPECT_EQ(digest, ours.at(std::stoul(name))) << name;
        ++count;
    }
    // With an empty or shortened listing the loop would pass without comparing everything, so the
    // count is checked as well.
    EXPECT_EQ(count, 1000);
    fs::remove_all(folder);
}

// The portable compression function gives the state the CPU's SHA
// instructions give (where this machine has them; the other tests then run
// through those).
TEST(Sha1, PortableBlocksEqualTheHardwareOnes) {
    // The last argument of Sha1Blocks asks for the CPU's instructions directly, so their presence
    // has to be settled first.
    if (!Sha1HasHardware()) GTEST_SKIP() << "no SHA instructions on this CPU";
    std::mt19937 rng(5);
    for (size_t blocks : {size_t{1}, size_t{2}, size_t{7}, size_t{300}}) {
        Bytes data(64 * blocks);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        // The standard's starting state, copied so that both ways begin from the same words. With
        // several blocks, the state one block leaves is also the input of the next.
        uint32_t portable[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        uint32_t hardware[5];
        std::copy(portable, portable + 5, hardware);
        Sha1Blocks(portable, data.data(), blocks, false);
        Sha1Blocks(hardware, data.data(), blocks, true);
        EXPECT_TRUE(std::equal(portable, portable + 5, hardware)) << blocks;
    }
}

// ---- LZ4 ----

TEST(Lz4, DecodesPythonLz4Blocks) {
    const fs::path folder = TempFolder("lz4");
    const fs::path file = folder / "blocks";
    ASSERT_EQ(std::system(("/usr/bin/python3 " SEED_TEST_DIR "/lz4_blocks.py " + file.string()).c_str()), 0);
    const Bytes all = ReadFile(file);
    size_t at = 0;
    int count = 0;
    // Each record is the plain size and the packed size as 32-bit numbers, then the plain bytes,
    // then the packed block. Plain bytes of 100 and a block of 40 would move the position on by
    // 148.
    while (at + 8 <= all.size()) {
        uint32_t sizes[2];
        std::memcpy(sizes, &all[at], 8);
        const uint8_t* data = &all[at + 8];
        const uint8_t* block = data + sizes[0];
        Bytes out;
        ASSERT_TRUE(Lz4Decode(block, sizes[1], sizes[0], &out)) << count;
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data)) << count;
        // One byte more or less expected fails.
        EXPECT_FALSE(Lz4Decode(block, sizes[1], sizes[0] + 1, &out));
        // For an empty block the unsigned size minus one would wrap to 4294967295 instead of being
        // one byte too small.
        if (sizes[0] > 0) {
            EXPECT_FALSE(Lz4Decode(block, sizes[1], sizes[0] - 1, &out));
        }
        at += 8 + sizes[0] + sizes[1];
        ++count;
    }
    EXPECT_EQ(count, 1000);
    fs::remove_all(folder);
}

TEST(Lz4, HandWrittenBlocks) {
    struct Case {
        Bytes block;
        size_t expected;
        bool ok;
    };
    // The first byte holds the number of literals in its high half and the match length minus 4 in
    // its low half; a match is followed by a two-byte offset, low byte first. So 0x22 means 2
    // literals and a match of 6, which makes 8 bytes, and expecting 7 or 9 has to fail. A high
    // half of 15 announces further length bytes.
    const Case cases[] = {
        {{0x30, 'a', 'b', 'c'}, 3, true},
        // A block that ends right after a match: "ab" then 6 bytes from 2 back.
        {{0x22, 'a', 'b', 0x02, 0x00}, 8, true},
        {{0x22, 'a', 'b', 0x02, 0x00}, 7, false},
        {{0x22, 'a', 'b', 0x02, 0x00}, 9, false},
        {{0x20, 'a', 'b', 0x00, 0x00}, 6, false}, // offset 0
        {{0x20, 'a', 'b', 0x03, 0x00}, 6, false}, // before the output
        {{0x20, 'a', 'b', 0x02}, 6, false},        // offset cut
        {{0xF0}, 15, false},                       // input ends inside the extension
        {{0x40, 'a'}, 4, false},                   // literals cut
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes out;
        EXPECT_EQ(Lz4Decode(cases[i].block.data(), cases[i].block.size(), cases[i].expected, &out), cases[i].ok) << i;
    }
}

// ---- Scanner ----

class Scanner : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the running test's name, so the tests of this fixture do not share
        // files.
        folder = TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        shared.out = folder.string();
    }
    void TearDown() override { fs::remove_all(folder); }
    size_t Files(const std::string& extension) {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().extension() == extension;
        return n;
    }
    fs::path folder;
    Shared shared;
};

// The two frames stand directly behind each other, so the scanner has to find the second after
// taking the first. The second blob's trailing text is not assembly, and its .asm file is expected
// to be empty.
TEST_F(Scanner, StoredAndCompressedFramesWriteStageFiles) {
    const Stage a = MakeStage(1), b = MakeStage(2);
    Bytes data = StoredFrame(MakeBlob(a, "!!NVvp5.0\nEND\n"));
    const Bytes c = CompressedFrame(MakeBlob(b, "no text"));
    data.insert(data.end(), c.begin(), c.end());
    Scan(shared, data);
    EXPECT_EQ(shared.stats.entries, 2u);
    EXPECT_EQ(shared.stats.stages_written, 2u);
    for (const Stage* s : {&a, &b}) {
        // The name is the first 16 hex digits of the SHA-1 over the code followed by the control
        // section; joined the other way round the bytes would give another name.
        Bytes named = s->code;
        named.insert(named.end(), s->control.begin(), s->control.end());
        const std::string name = Sha1Hex(named).substr(0, 16);
        EXPECT_EQ(ReadFile(folder / (name + ".code")), s->code);
        EXPECT_EQ(ReadFile(folder / (name + ".ctrl")), s->control);
        const std::string assembly = s == &a ? "!!NVvp5.0\nEND\n" : "";
        EXPECT_EQ(ReadFile(folder / (name + ".asm")), Bytes(assembly.begin(), assembly.end()));
    }
    // A leftover .part file would mean that a stage was not brought to its final name.
    EXPECT_EQ(Files(".part"), 0u);
}

TEST_F(Scanner, DuplicatesAndExistingStages) {
    const Stage a = MakeStage(1);
    const Bytes frame = StoredFrame(MakeBlob(a, "!!NVfp5.0 one"));
    Bytes data = frame;
    data.insert(data.end(), frame.begin(), frame.end());
    Scan(shared, data);
    // The frame has now been met three times in two scans. It counts once because the payloads
    // already seen live in Shared and not in a single call.
    Scan(shared, frame);
    EXPECT_EQ(shared.stats.entries, 1u); // one payload
    // The same code and control with another text: a second entry, no stage.
    Scan(shared, StoredFrame(MakeBlob(a, "!!NVfp5.0 two")));
    EXPECT_EQ(shared.stats.entries, 2u);
    EXPECT_EQ(shared.stats.stages_written, 1u);
    EXPECT_EQ(Files(".ctrl"), 1u);

    // A stage whose ".ctrl" exists is kept, even without its other files.
    Shared later;
    later.out = folder.string();
    const Stage b = MakeStage(9);
    Bytes named = b.code;
    named.insert(named.end(), b.control.begin(), b.control.end());
    const std::string name = Sha1Hex(named).substr(0, 16);
    std::ofstream(folder / (name + ".ctrl")) << "kept";
    // The set of names tells Scan which stages exist. With this name in it the blob still counts
    // as an entry, but nothing is written and the file holding "kept" keeps its content.
    later.names.insert(name);
    Scan(later, StoredFrame(MakeBlob(b, "")));
    EXPECT_EQ(later.stats.entries, 1u);
    EXPECT_EQ(later.stats.stages_written, 0u);
    EXPECT_EQ(ReadFile(folder / (name + ".ctrl")), Bytes({'k', 'e', 'p', 't'}));
    EXPECT_FALSE(fs::exists(folder / (name + ".code")));
}

// Two kinds of refusal are told apart. A frame whose fields do not fit is passed over and leaves
// the entry count at 0. A blob that was read but cannot be split counts as an entry and also in
// blobs_not_split, hence 3 and 3 at the end with no stage written.
TEST_F(Scanner, RefusedFramesAndBlobs) {
    const Stage a = MakeStage(1);
    // A marker at position 3 or less, and frame fields out of range.
    Bytes early = MakeBlob(a, "");
    // The blob is passed without a frame around it, so its marker stands at the very start with no
    // room for the fields that belong in front.
    Scan(shared, early);
    Bytes bad_tail = StoredFrame(MakeBlob(a, ""));
    bad_tail[bad_tail.size() - 21] = 16;
    Scan(shared, bad_tail);
    Bytes bad_v = StoredFrame(MakeBlob(a, ""));
    bad_v[bad_v.size() - 22] ^= 1;
    Scan(shared, bad_v);
    EXPECT_EQ(shared.stats.entries, 0u);
    // Blobs that cannot be split: control before the code's end, a short
    // control section, a wrong kind.
    Stage overlap = a;
    const uint32_t long_code = 4000;
    std::memcpy(&overlap.control[1796], &long_code, 4);
    Scan(shared, StoredFrame(MakeBlob(overlap, "")));
    Scan(shared, StoredFrame(MakeBlob(MakeStage(3, 0x31), "")));
    Bytes short_blob = MakeBlob(MakeStage(4), "");
    // Cutting the blob to 16 + 64 + 2000 = 2080 bytes leaves a control section that is too short.
    short_blob.resize(16 + 64 + 2000);
    Scan(shared, StoredFrame(short_blob));
    EXPECT_EQ(shared.stats.entries, 3u);
    EXPECT_EQ(shared.stats.blobs_not_split, 3u);
    EXPECT_EQ(shared.stats.stages_written, 0u);
}

TEST_F(Scanner, EightThreadsOnOneBufferWriteEachStageOnce) {
    Bytes data;
    for (uint32_t i = 0; i < 40; ++i) {
        const Bytes frame = i % 2 ? StoredFrame(MakeBlob(MakeStage(i), "x")) : CompressedFrame(MakeBlob(MakeStage(i), ""));
        data.insert(data.end(), frame.begin(), frame.end());
    }
    std::vector<std::thread> threads;
    // The test adds no locking of its own: the threads meet the same frames at about the same
    // time, and Shared has to let one of them take each payload.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&] { Scan(shared, data); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared.stats.entries, 40u);
    EXPECT_EQ(shared.stats.stages_written, 40u);
    EXPECT_EQ(Files(".ctrl"), 40u);
}

// Blobs up to 64 MiB are taken (this one cannot be split); a longer frame
// is passed over before anything is copied or decoded.
TEST_F(Scanner, BlobsUpToTheLimit) {
    for (const int64_t size : {kMaxBlob, kMaxBlob + 1}) {
        Bytes blob(static_cast<size_t>(size), 0);
        // The marker is what the scanner searches for; the zeros behind it make a blob that is
        // taken but cannot be split.
        std::memcpy(blob.data(), kLslgs, 5);
        // A new Shared for each size keeps the counts from adding up, so exactly the limit gives 1
        // entry and one byte more gives 0.
        Shared one;
        one.out = folder.string();
        Scan(one, StoredFrame(blob));
        EXPECT_EQ(one.stats.entries, size == kMaxBlob ? 1u : 0u) << size;
        EXPECT_EQ(one.stats.blobs_not_split, one.stats.entries);
    }
}

// Imitates a disk that fills up: half of the data really reaches the file, so there is something
// to clean up. errno is set last because the calls before it could change it, and the message is
// built from it.
bool FailHalfway(std::FILE* file, const uint8_t* data, size_t size) {
    std::fwrite(data, 1, size / 2, file);
    std::fflush(file);
    errno = ENOSPC;
    return false;
}

TEST_F(Scanner, FailedWriteIsTheErrorAndLeavesNoFile) {
    shared.writer = FailHalfway;
    Scan(shared, StoredFrame(MakeBlob(MakeStage(1), "")));
    EXPECT_EQ(Files(".ctrl"), 0u);
    EXPECT_EQ(Files(".part"), 0u);
    EXPECT_EQ(shared.stats.stages_written, 0u);
    EXPECT_TRUE(shared.error.find(folder.string() + "/") == 0) << shared.error;
    // The message names the final .code file, the first one to fail, followed by the system's text
    // for the error.
    EXPECT_NE(shared.error.find(".code: No space left on device"), std::string::npos) << shared.error;
}

// ---- Driver ----

class Driver : public ::testing::Test {
protected:
    // The output folder is named but not made, because several tests check whether the driver
    // creates it or leaves it absent.
    void SetUp() override {
        folder = TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        game = (folder / "game").string();
        out = (folder / "out").string();
    }
    void TearDown() override { fs::remove_all(folder); }
    void WriteGame() {
        // The directory and the encoder are string macros joined into the command at compile time.
        // The cd is needed since the script is given by its bare name.
        const std::string command = "cd " SEED_TEST_DIR " && OODLE_ENCODE=" OODLE_ENCODE
                                    " /usr/bin/python3 container_writer.py " + game + " kraken > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    fs::path folder;
    std::string game, out;
};

TEST_F(Driver, ThreadsProgressAndStats) {
    WriteGame();
    // Zero and negative thread counts have to work too; all three values end up with the same two
    // workers.
    for (int threads : {0, -3, 1}) {
        std::mutex mu;
        std::set<pid_t> workers; // kernel thread ids: not reused within the test
        std::vector<double> values;
        const pid_t caller = gettid();
        const auto progress = [&](double fraction) {
            // Reports come from several workers, so the list and the set need a lock. Calls made
            // on the test's own thread are kept out of the worker set, or they would raise its
            // size.
            std::lock_guard lock(mu);
            values.push_back(fraction);
            if (gettid() != caller) workers.insert(gettid());
        };
        std::atomic<bool> cancel{false};
        ExtractStats stats;
        std::string error;
        // Starting without an output folder makes each round write all five stages again, so that
        // stages_written can be compared.
        fs::remove_all(out);
        ASSERT_TRUE(ExtractStages(game, out, threads, progress, cancel, &stats, &error)) << error;
        EXPECT_EQ(workers.size(), 2u) << threads; // one worker per container
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 1.0);
        // 1.0 stands for the finished run, so no report before the last may reach it.
        for (size_t i = 0; i + 1 < values.size(); ++i) EXPECT_LT(values[i], 1.0);
        // Workers finish their blocks in any order; the reports never go back.
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << threads;
        EXPECT_EQ(stats.containers, 3u); // two tables and the pak
        EXPECT_EQ(stats.stages_written, 5u);
    }
    // No stats record, no progress: still a success.
    std::atomic<bool> cancel{false};
    std::string error;
    EXPECT_TRUE(ExtractStages(game, out, 4, {}, cancel, nullptr, &error)) << error;
}

TEST_F(Driver, CancelBeforeTheCall) {
    WriteGame();
    std::atomic<bool> cancel{true};
    std::string error;
    ExtractStats stats;
    // An arbitrary mark: still finding 77 afterwards shows that a cancelled call leaves the
    // caller's record alone.
    stats.chunks = 77;
    EXPECT_FALSE(ExtractStages(game, out, 4, {}, cancel, &stats, &error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(stats.chunks, 77u);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Driver, AFailedRunLeavesNoFolderOfItsOwnMaking) {
    WriteGame();
    const fs::path file = folder / "a-file";
    { std::ofstream(file) << "x"; }
    fs::create_directories(folder / "there");
    struct Case {
        fs::path out;
        bool cancelled;
        const char* error; // empty: "cancelled"
        fs::path left;     // the folder that exists afterwards
    };
    // What the run made goes, parents included: for "new/deeper" both levels disappear. A folder
    // that was there before stays, even when a new one was made inside it. The trailing slash
    // gives the path an empty last part, which must not leave a level behind. The last row puts
    // the output below a regular file, so making the folder fails by itself without a cancel.
    const Case cases[] = {
        {folder / "new" / "deeper", true, "", folder},
        {folder / "new" / "deeper/", true, "", folder},
        {folder / "there", true, "", folder / "there"},
        {folder / "there" / "new", true, "", folder / "there"},
        {file / "out", false, "Not a directory", folder},
    };
    for (const Case& c : cases) {
        std::atomic<bool> cancel{c.cancelled};
        std::string error;
        EXPECT_FALSE(ExtractStages(game, c.out.string(), 2, {}, cancel, nullptr, &error)) << c.out;
        EXPECT_EQ(error, *c.error == '\0' ? std::string("cancelled")
                                          : "cannot make the output folder " + c.out.string() + ": " + c.error);
        EXPECT_TRUE(fs::is_directory(c.left)) << c.out;
        EXPECT_FALSE(fs::exists(folder / "new")) << c.out;
        EXPECT_TRUE(fs::is_empty(folder / "there")) << c.out;
    }
    // No containers: the output folder is not made.
    std::atomic<bool> cancel{false};
    std::string error;
    // The existing empty folder serves as a game folder without containers.
    EXPECT_FALSE(ExtractStages((folder / "there").string(), out, 2, {}, cancel, nullptr, &error));
    EXPECT_EQ(error, "no .utoc or .pak in " + (folder / "there").string());
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Driver, FailingSecondTableReadsNoChunk) {
    WriteGame();
    // "pakchunk0-" sorts before "pakchunk00" because '-' (0x2D) is less than '0' (0x30), so the
    // good table is read first and the broken copy second.
    const fs::path paks = fs::path(game) / "Content" / "Paks";
    // Three tables in path order: the first good, the second broken.
    fs::copy_file(paks / "pakchunk0-Switch.utoc", paks / "pakchunk00-Switch.utoc");
    fs::copy_file(paks / "pakchunk0-Switch.ucas", paks / "pakchunk00-Switch.ucas");
    { std::ofstream(paks / "pakchunk00-Switch.utoc", std::ios::binary | std::ios::trunc) << "not a table"; }
    fs::rename(paks / "pakchunk0-Switch.ucas", paks / "moved.ucas"); // a chunk read would fail
    std::atomic<bool> cancel{false};
    std::string error;
    bool progressed = false;
    EXPECT_FALSE(ExtractStages(game, out, 2, [&](double) { progressed = true; }, cancel, nullptr, &error));
    EXPECT_EQ(error, (paks / "pakchunk00-Switch.utoc").string() + ": not an IoStore TOC");
    // Together with the error about the table, this shows that all tables are checked before any
    // chunk is read: the good first one did not start any work.
    EXPECT_FALSE(progressed);
}

// A table and its payload whose chunks all read one range of blocks, each
// block the same 6-byte Oodle fill stream; the payload padded to
// payload_size.
void WriteFillContainer(const fs::path& stem, size_t chunks, uint64_t length, uint32_t block_size,
                        uint64_t payload_size) {
    // Rounds up, so a last partial block counts; 8 MiB in blocks of 64 KiB gives 128.
    const uint64_t blocks = (length + block_size - 1) / block_size;
    Bytes toc(144, 0);
    std::memcpy(toc.data(), "-==--==--==--==-", 16);
    toc[16] = 3;
    const uint32_t header[] = {144, static_cast<uint32_t>(chunks), static_cast<uint32_t>(blocks), 12, 1, 32,
                               block_size};
    // The sizes in the header have to agree with what follows: 12 bytes for each block record, one
    // compression method and 32 bytes for its name.
    std::memcpy(&toc[20], header, sizeof header);
    toc.resize(toc.size() + 12 * chunks, 0);
    for (size_t i = 0; i < chunks; ++i) {
        for (int b = 0; b < 5; ++b) toc.push_back(0); // offset 0, big-endian
        // Offset and length take five bytes each, high byte first: 8 MiB is 0x800000 and is
        // written as 00 00 80 00 00.
        for (int b = 4; b >= 0; --b) toc.push_back(static_cast<uint8_t>(length >> (8 * b)));
    }
    for (uint64_t b = 0; b < blocks; ++b) {
        // A record is a five-byte offset, a three-byte packed size, a three-byte plain size and
        // the method number, low bytes first. Each one points at the same 6 bytes at offset 16, so
        // a small payload unpacks to many megabytes. With three bytes for it, block_size has to
        // stay below 16 MiB.
        const uint8_t record[12] = {16, 0, 0, 0, 0, 6, 0, 0, static_cast<uint8_t>(block_size),
                                    static_cast<uint8_t>(block_size >> 8), static_cast<uint8_t>(block_size >> 16), 1};
        toc.insert(toc.end(), record, record + 12);
    }
    const char name[32] = "Oodle";
    toc.insert(toc.end(), name, name + 32);
    // The per-chunk records, hashes included, stay zero, which is why the budget test expects each
    // chunk to be counted as having a differing hash.
    toc.resize(toc.size() + 33 * chunks, 0);
    std::ofstream(stem.string() + ".utoc", std::ios::binary).write(reinterpret_cast<const char*>(toc.data()),
                                                                   static_cast<std::streamsize>(toc.size()));
    // These 16 bytes put the stream at the offset the block records name.
    Bytes payload(16, 0xAA);
    for (const uint8_t byte : {0x8C, 0x06, 0x07, 0xFF, 0xFF, 0x00}) payload.push_back(byte);
    payload.resize(payload_size, 0);
    std::ofstream(stem.string() + ".ucas", std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
}

// Four workers on six chunks of 8 MiB: within a budget of two chunks they
// take turns; a budget smaller than one chunk lets each go alone. Either
// way every chunk is scanned.
TEST_F(Driver, WorkersShareTheBudget) {
    constexpr uint64_t kMiB = 1 << 20, kChunk = 8 * kMiB;
    // What one worker reserves for a chunk: 8388608 + 2 * 65600 = 8519808 bytes. Two such shares
    // fit into 20 MiB and three do not, while 4 MiB is less than one.
    constexpr uint64_t kShare = kChunk + 2 * (0x10000 + 64);
    fs::create_directories(game);
    WriteFillContainer(fs::path(game) / "fill", 6, kChunk, 0x10000, 256 << 10);
    for (const uint64_t limit : {20 * kMiB, 4 * kMiB}) {
        // The budget is made anew for each limit so that the peak of one round does not carry
        // over.
        MemoryBudget budget(limit);
        std::atomic<bool> cancel{false};
        ExtractStats stats;
        std::string error;
        fs::remove_all(out);
        ASSERT_TRUE(ExtractStagesWithin(game, out, 4, {}, cancel, &stats, &error, budget)) << error;
        EXPECT_EQ(stats.chunks, 6u);
        EXPECT_EQ(stats.chunks_hash_differs, 6u);
        if (limit < kShare) {
            // A share above the limit is still granted when nothing else is held, otherwise the
            // run would wait forever. A peak of exactly one share proves that no two such chunks
            // were in memory together.
            EXPECT_EQ(budget.Peak(), kShare);
        } else {
            // The lower bound shows that the work was charged to the budget at all, the upper one
            // that the workers together stayed inside it.
            EXPECT_GE(budget.Peak(), kShare);
            EXPECT_LE(budget.Peak(), limit);
        }
    }
}

} // namespace
} // namespace rt::seed
