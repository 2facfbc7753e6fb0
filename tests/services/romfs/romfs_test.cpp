// The RomFS image: bucket counts and hashes, the fixed layouts of small
// trees byte by byte, reads across the image's parts, the first-read
// events, the movie and trace lines, mod layers and the stops.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "services/fs/io_stats.h"
#include "services/fs/romfs.h"
#include "ui/ui.h"

namespace {

namespace stdfs = std::filesystem;
using rt::fs::RomFs;

// Gives each test its own folder under /tmp and removes it afterwards. Tests write files beneath
// it with Put, using paths such as "base/a.bin", and pass the absolute path from Folder("base") to
// RomFs as a layer.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array, and
        // root is taken from it only after the call.
        char pattern[] = "/tmp/romfs-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { stdfs::remove_all(root); }

    // Creates the folder if it is missing and leaves an existing one as it is. After Put it
    // therefore just returns the layer's path, and without a Put it gives an empty layer.
    std::string Folder(const std::string& name) {
        stdfs::create_directories(root / name);
        return (root / name).string();
    }
    void Put(const std::string& path, const std::string& bytes) {
        stdfs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << bytes;
    }
    // The buffer starts as 0xAA so that a byte Read leaves unwritten differs from the zeros
    // expected in gaps and past the end.
    static std::vector<uint8_t> ReadAll(RomFs& image, uint64_t offset, uint64_t size) {
        std::vector<uint8_t> out(size, 0xAA);
        std::vector<std::string> events;
        image.Read(offset, out.data(), size, events);
        return out;
    }
    // Copies instead of casting because the offset need not be aligned for the type. The value is
    // taken in the host's byte order, and the caller must keep all 8 bytes inside the vector.
    static uint64_t U64(const std::vector<uint8_t>& bytes, size_t at) {
        uint64_t value = 0;
        std::memcpy(&value, &bytes[at], 8);
        return value;
    }
    static uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    }

    stdfs::path root;
};

TEST(RomFsFormat, BucketCounts) {
    // The count is not simply the next prime: 9 stays 9, and 1000 gives 1007 = 19 * 53 after
    // passing over 1001 = 7 * 11 * 13 and 1003 = 17 * 59. Small counts never go below 3, so even
    // an empty table has buckets.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 3},  {1, 3},   {2, 3},   {3, 3},   {4, 5},      {9, 9},
                                                   {18, 19}, {19, 19}, {20, 23}, {24, 29}, {1000, 1007}};
    for (const auto& [entries, buckets] : cases) {
        EXPECT_EQ(rt::fs::HashTableCount(entries), buckets) << entries << " entries";
    }
}

TEST(RomFsFormat, HashesAndFolderNames) {
    // An empty name leaves the start value as it is. This is also the root folder's hash, and it
    // divides by 3, which puts the root in bucket 0 of a three-bucket table.
    EXPECT_EQ(rt::fs::RomFsHash(0, ""), 0x75BCD15u);
    EXPECT_EQ(rt::fs::RomFsHash(0, "a.bin"), 0xFD3C9AEEu);
    // Name bytes count as unsigned: a high byte must not sign-extend.
    EXPECT_EQ(rt::fs::RomFsHash(0, "\xff"), ((0x75BCD15u >> 5) | (0x75BCD15u << 27)) ^ 0xFFu);
    // All trailing slashes go, not just one, so a layer given with or without them yields the same
    // joined paths.
    EXPECT_EQ(rt::fs::NormaliseLayerFolder("/data/romfs///"), "/data/romfs");
    EXPECT_EQ(rt::fs::NormaliseLayerFolder("romfs"), "romfs");
}

TEST_F(Tree, EmptyBaseIsTheBareHeaderAndRoot) {
    RomFs image({Folder("base")});
    ASSERT_EQ(image.ImageSize(), 0x230u);
    const auto bytes = ReadAll(image, 0, 0x230);
    // The header size, then an offset and size for each of four tables, then the start of file
    // data. Each table begins where the one before ends: 0x200 + 12 (three 4-byte buckets) =
    // 0x20C, + 0x18 (a root record without a name) = 0x224, + 12 = 0x230. The file table is empty,
    // so the image ends there.
    const uint64_t header[10] = {0x50, 0x200, 12, 0x20C, 0x18, 0x224, 12, 0x230, 0, 0x200};
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(U64(bytes, 8 * k), header[k]) << "header word " << k;
    }
    // The header takes 0x50 bytes and data starts at 0x200; the space between must be written as
    // zeros.
    for (size_t at = 0x50; at < 0x200; ++at) {
        ASSERT_EQ(bytes[at], 0) << at;
    }
    EXPECT_EQ(U32(bytes, 0x200), 0u); // the root, bucket 0
    EXPECT_EQ(U32(bytes, 0x204), 0xFFFFFFFFu);
    EXPECT_EQ(U32(bytes, 0x208), 0xFFFFFFFFu);
    // The root's parent is offset 0, the root itself. 0xFFFFFFFF marks a missing link: no sibling,
    // subfolder, file or next entry in the bucket. The last word is the name length.
    const uint32_t root[6] = {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(U32(bytes, 0x20C + 4 * k), root[k]) << "root word " << k;
    }
    for (size_t at = 0x224; at < 0x230; at += 4) {
        EXPECT_EQ(U32(bytes, at), 0xFFFFFFFFu);
    }
}

TEST_F(Tree, OneFileLayout) {
    Put("base/a.bin", "hello");
    RomFs image({Folder("base")});
    // The five data bytes end at 0x205, and the tables start at the next multiple of 8, 0x208.
    // From there 12 + 0x18 + 12 + 0x28 bytes lead to 0x260.
    ASSERT_EQ(image.ImageSize(), 0x260u);
    EXPECT_EQ(image.MetaOffset(), 0x208u);
    const auto bytes = ReadAll(image, 0, 0x260);
    EXPECT_EQ(std::string(bytes.begin() + 0x200, bytes.begin() + 0x205), "hello");
    // The word at 0x204 holds the final 'o' in its low byte, so the shift leaves just the three
    // padding bytes.
    EXPECT_EQ(U32(bytes, 0x204) >> 8, 0u); // 0x205..0x207 are zeros
    // Starts at header word 1, since word 0 is the header size; hence the extra 8 in the loop. The
    // file record takes 0x28 bytes: 0x20 fixed, plus the five name bytes padded to 8.
    const uint64_t offsets[] = {0x208, 12, 0x214, 0x18, 0x22C, 12, 0x238, 0x28};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(U64(bytes, 8 + 8 * k), offsets[k]) << "header word " << k + 1;
    }
    EXPECT_EQ(U32(bytes, 0x214 + 0x0C), 0u); // the root's first file
    EXPECT_EQ(U32(bytes, 0x22C), 0u);        // a.bin in bucket 0
    const size_t file = 0x238;
    EXPECT_EQ(U32(bytes, file + 0x00), 0u);
    EXPECT_EQ(U32(bytes, file + 0x04), 0xFFFFFFFFu);
    // The data offset in a record counts from the start of file data, so the first file has 0 here
    // although its bytes lie at 0x200 in the image.
    EXPECT_EQ(U64(bytes, file + 0x08), 0u);
    EXPECT_EQ(U64(bytes, file + 0x10), 5u);
    EXPECT_EQ(U32(bytes, file + 0x18), 0xFFFFFFFFu);
    EXPECT_EQ(U32(bytes, file + 0x1C), 5u);
    EXPECT_EQ(std::string(bytes.begin() + file + 0x20, bytes.begin() + file + 0x28), std::string("a.bin\0\0\0", 8));
}

TEST_F(Tree, FilesAreAlignedOrderedByBytesAndReadAcrossParts) {
    Put("base/a", "AAAAA");
    Put("base/b", std::string(20, 'b'));
    Put("base/B", "Z");
    RomFs image({Folder("base")});
    const auto& files = image.Files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "/B"); // byte order: "B" < "a" < "b"
    EXPECT_EQ(files[1].name, "/a");
    EXPECT_EQ(files[2].name, "/b");
    // Each file starts on a multiple of 16: B's single byte ends at 0x201, so a starts at 0x210,
    // and a ends at 0x215, so b starts at 0x220.
    EXPECT_EQ(files[0].offset, 0x200u);
    EXPECT_EQ(files[1].offset, 0x210u);
    EXPECT_EQ(files[2].offset, 0x220u);
    // From the header's tail through B, a gap, a, a gap and into b.
    const auto span = ReadAll(image, 0x1F8, 0x30);
    std::vector<uint8_t> expected(8, 0);
    expected.push_back('Z');
    expected.resize(expected.size() + 15, 0);
    for (char c : std::string("AAAAA")) {
        expected.push_back(static_cast<uint8_t>(c));
    }
    expected.resize(expected.size() + 11, 0);
    // The 40 bytes so far reach 0x220, so this adds the first 8 of b's 20 bytes.
    expected.resize(0x30, 'b');
    EXPECT_EQ(span, expected);
    // The header at the start of the span is the image's own.
    EXPECT_EQ(ReadAll(image, 0, 8), std::vector<uint8_t>({0x50, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Tree, ReadsPastTheEndAreZeros) {
    Put("base/a", "12345");
    RomFs image({Folder("base")});
    const uint64_t end = image.ImageSize();
    // Four real bytes and twelve beyond the end in one read: the real part must still arrive and
    // the rest become zeros.
    const auto tail = ReadAll(image, end - 4, 16);
    const auto meta_tail = ReadAll(image, end - 4, 4);
    EXPECT_TRUE(std::equal(meta_tail.begin(), meta_tail.end(), tail.begin()));
    EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 4, tail.end()), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(ReadAll(image, end, 8), std::vector<uint8_t>(8, 0));
    // Offset plus size wraps round to 4 here. A bounds check on that sum would take the read as
    // lying inside the header.
    EXPECT_EQ(ReadAll(image, ~0ull - 3, 8), std::vector<uint8_t>(8, 0));
}

TEST_F(Tree, FirstReadOfEachFileIsOneEvent) {
    Put("base/x/one.dat", "0123456789");
    Put("base/two.dat", "ab");
    RomFs image({Folder("base")});
    std::vector<std::string> events;
    uint8_t buffer[64];
    // two.dat has 2 bytes, so this read covers the file and part of the gap behind it. The next
    // read, at 0x204, lies wholly in the gap and opens nothing.
    image.Read(0x200, buffer, 4, events);
    image.Read(0x204, buffer, 4, events);
    EXPECT_EQ(events, std::vector<std::string>({"/two.dat"}));
    image.Read(0x1F0, buffer, sizeof(buffer), events); // header, two.dat again, gap, one.dat
    EXPECT_EQ(events, std::vector<std::string>({"/two.dat", "/x/one.dat"}));
    image.Read(0x200, buffer, sizeof(buffer), events);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Tree, MovieLineAtEveryReadFromAMovieStart) {
    Put("base/intro.bk2", "movie data");
    Put("base/z/movie.bk2.txt", "x");
    RomFs image({Folder("base")});
    // Files are ordered by path, so /intro.bk2 comes before /z/movie.bk2.txt. The second has .bk2
    // inside its name but not at the end, and must not count as a movie.
    const uint64_t movie = image.Files()[0].offset;
    const uint64_t not_movie = image.Files()[1].offset;
    std::vector<std::string> events;
    uint8_t buffer[4];
    ::testing::internal::CaptureStderr();
    // Two of these four reads start at the movie's first byte, whatever their size, and each gives
    // a line. The read at +2 and the one of the text file give none.
    image.Read(movie, buffer, 4, events);
    image.Read(movie + 2, buffer, 2, events);
    image.Read(movie, buffer, 1, events);
    image.Read(not_movie, buffer, 1, events);
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // After the first match the search takes any movie line, so a line for the other file would
    // raise the count too.
    for (size_t at = log.find("movie: /intro.bk2 (t="); at != std::string::npos;
         at = log.find("movie: ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << log;
}

TEST_F(Tree, TraceShowsTheFirstHundredReads) {
    Put("base/f", std::string(300, 'f'));
    RomFs image({Folder("base")}, true);
    std::vector<std::string> events;
    uint8_t byte = 0;
    ::testing::internal::CaptureStderr();
    // The file's 300 bytes keep all 150 reads inside it. Read 100 has offset 99 = 0x63, the last
    // one traced.
    for (uint64_t k = 0; k < 150; ++k) {
        image.Read(0x200 + k, &byte, 1, events);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = log.find("romfs read /f +0x"); at != std::string::npos; at = log.find("romfs read ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 100u);
    EXPECT_NE(log.find("romfs read /f +0x63 size 0x1"), std::string::npos);
    EXPECT_EQ(log.find("romfs read /f +0x64 "), std::string::npos);
}

TEST_F(Tree, ModLayersReplaceAddAndMergeFolders) {
    Put("base/data/a.txt", "base a");
    Put("base/data/b.txt", "base b");
    Put("mod/romfs/data/a.txt", "mod a, longer");
    Put("mod/romfs/data/c.txt", "mod c");
    Put("mod/romfs/extra/d.txt", "mod d");
    Put("mods/other/exefs/main.ips", "");
    // Only folders that directly hold a romfs folder become layers: "missing" does not exist, and
    // "mods" holds just another mod's folder.
    const auto layers = rt::mods::RomfsLayersOf(root.string(), {"missing", "mod", "mods"});
    ASSERT_EQ(layers, std::vector<std::string>({root.string() + "/mod/romfs"}));
    ::testing::internal::CaptureStderr();
    RomFs image({Folder("base"), layers[0] + "/"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    // a.txt exists in the base and is replaced; c.txt and extra/d.txt are new. The slash added to
    // the layer's path above does not show in the line.
    EXPECT_NE(log.find("romfs: mod layer " + layers[0] + ": 1 files replaced, 2 added"), std::string::npos) << log;
    std::vector<std::string> names;
    for (const auto& file : image.Files()) {
        names.push_back(file.name);
    }
    EXPECT_EQ(names, std::vector<std::string>({"/data/a.txt", "/data/b.txt", "/data/c.txt", "/extra/d.txt"}));
    const auto& replaced = image.Files()[0];
    EXPECT_EQ(replaced.size, 13u);
    const auto bytes = ReadAll(image, replaced.offset, replaced.size);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mod a, longer");
}

TEST_F(Tree, StopsOnKindConflictsAndLoops) {
    Put("base/data", "a file here");
    Put("mod/data/x", "a folder there");
    const std::string base = Folder("base");
    const std::string mod = Folder("mod");
    // EXPECT_EXIT runs the statement in a child process, so the stop with code 70 ends the child
    // and the test goes on.
    EXPECT_EXIT(RomFs({base, mod}), ::testing::ExitedWithCode(70),
                "FATAL: romfs: " + mod + "/data is a directory in one layer and a file in " + base);
    Put("loop/sub/f", "1");
    // The target is resolved from the link's own folder, so it names loop, which contains the
    // link. Following it would never end.
    ASSERT_EQ(symlink("..", (root / "loop/sub/up").c_str()), 0);
    EXPECT_EXIT(RomFs({Folder("loop")}), ::testing::ExitedWithCode(70),
                "FATAL: romfs: the directory link " + root.string() + "/loop/sub/up leads back to " + root.string() +
                    "/loop, a loop");
    // A link to a folder that is no ancestor is only a second copy.
    Put("twice/a/f", "1");
    ASSERT_EQ(symlink("a", (root / "twice/b").c_str()), 0);
    RomFs twice({Folder("twice")});
    ASSERT_EQ(twice.Files().size(), 2u);
    EXPECT_EQ(twice.Files()[1].name, "/b/f");
}

TEST_F(Tree, TheProcessImageNeedsAFolder) {
    // The variable is changed inside the child process, so this process keeps its environment and
    // never builds the shared image.
    EXPECT_EXIT((unsetenv("RT_ROMFS"), rt::fs::TheRomFs()), ::testing::ExitedWithCode(70),
                "FATAL: the game opened its RomFS: set RT_ROMFS to the extracted RomFS directory");
    Put("plain", "not a folder");
    EXPECT_EXIT((setenv("RT_ROMFS", (root / "plain").c_str(), 1), rt::fs::TheRomFs()), ::testing::ExitedWithCode(70),
                "set RT_ROMFS to the extracted RomFS directory");
}

} // namespace

namespace {

TEST(RomFsStats, OneLineEveryHundredReads) {
    rt::fs::IoStats stats;
    ::testing::internal::CaptureStderr();
    for (int k = 1; k <= 250; ++k) {
        // The second hundred takes 99 * 0.5 + 9.5 = 59.0 ms. Its slowest read must not show in the
        // first line, and the sums must restart after each line. The last 50 reads fill no hundred
        // and print nothing.
        stats.Add(1 << 20, k == 150 ? 9.5 : 0.5);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[rt] romfs: 100 reads; last 100: 100.0 MB in 50.0 ms, slowest 0.5 ms (t="), std::string::npos)
        << log;
    EXPECT_NE(log.find("[rt] romfs: 200 reads; last 100: 100.0 MB in 59.0 ms, slowest 9.5 ms (t="), std::string::npos)
        << log;
    EXPECT_EQ(log.find("300 reads"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

} // namespace
