// Save data on the host: path mapping, the folder names, every operation's
// result checked against the host with stat and cmp, the space bound,
// links that lead out of the save, the slow-call line and two writers.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "services/fs/host_call.h"
#include "services/fs/save_file.h"
#include "services/fs/save_tree.h"

namespace {

namespace stdfs = std::filesystem;
using rt::fs::EntryKind;
using rt::fs::SaveTree;
// The failures these tests expect; a result of 0 means the operation succeeded.
constexpr uint32_t kNotFound = rt::fs::kResultPathNotFound;
constexpr uint32_t kExists = rt::fs::kResultPathAlreadyExists;
constexpr uint32_t kNoSpace = rt::fs::kResultUsableSpaceNotEnough;

// What the host shows at a path: 'm' missing, 'd' folder, 'f' file, 'l' link.
char HostKind(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, so a link with a missing target gives 'l', not 'm'. A path
    // beneath a plain file fails here as well and gives 'm'.
    if (lstat(path.c_str(), &info) != 0) return 'm';
    if (S_ISLNK(info.st_mode)) return 'l';
    return S_ISDIR(info.st_mode) ? 'd' : 'f';
}

// Follows links, unlike HostKind. A failure gives -1, which no real size equals, so a missing file
// is not mistaken for an empty one.
int64_t HostSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// cmp of the host file against the expected bytes.
bool SameBytes(const std::string& path, const std::string& expected) {
    const std::string expected_path = path + ".expected";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before cmp reads it.
    std::ofstream(expected_path, std::ios::binary) << expected;
    // The path goes to the shell in single quotes, so it must not contain one. If the file is
    // missing, cmp fails and the result is false.
    const std::string command = "cmp -s '" + path + "' '" + expected_path + "'";
    const bool same = std::system(command.c_str()) == 0;
    unlink(expected_path.c_str());
    return same;
}

// Starts each test with the same save: f of 10 bytes, d/x of 2, d/y of 3 and an empty folder d/s.
// The space and listing tests count on these sizes and entries, so a change here changes their
// numbers.
class Save : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/save-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        // The save lies three levels below work, which leaves room beside it for files that belong
        // to no save. TearDown removes work and so takes both.
        root = work + "/save/0000000000000042/1_x";
        tree = std::make_shared<SaveTree>(root, "fsp:IFileSystem(save)");
        Put("f", "0123456789");
        Put("d/x", "xx");
        Put("d/y", "yyy");
        stdfs::create_directories(root + "/d/s");
    }
    void TearDown() override { stdfs::remove_all(work); }

    // Writes straight to the host, past the SaveTree, so the starting files do not depend on the
    // code under test.
    void Put(const std::string& relative, const std::string& bytes) {
        stdfs::create_directories(stdfs::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
    }
    std::string At(const std::string& relative) const { return root + "/" + relative; }
    // Opens through the tree and hands the file over to a SaveFile that also holds the tree. The
    // check is EXPECT because ASSERT would need a function that returns nothing.
    rt::fs::SaveFile Open(const std::string& relative, bool writable) {
        rt::platform::File file;
        EXPECT_EQ(tree->OpenFile(relative, writable, file), 0u);
        return rt::fs::SaveFile(std::move(file), tree, "fsp:IFile(" + relative + ")");
    }

    std::string work;
    std::string root;
    std::shared_ptr<SaveTree> tree;
};

TEST(SavePaths, GuestPathsMapBeneathTheRoot) {
    // Empty parts and "." drop out, and both "" and "/" name the root. "..." is an ordinary name,
    // and case and spaces are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b", "a/b"}, {"//a//b", "a/b"}, {"a/b/", "a/b"}, {"", ""}, {"/", ""}, {"/.../Ab c", ".../Ab c"}};
    for (const auto& [guest, relative] : cases) {
        EXPECT_EQ(rt::fs::RelativeGuestPath("fsp:IFileSystem(save)", guest), relative) << guest;
    }
    // A ".." part stops the process wherever it stands, even in "a/../b", which would still end up
    // inside the root.
    for (const char* guest : {"/../x", "a/../b", ".."}) {
        // The expected text is a regular expression, hence the escaped parentheses. The check runs
        // in a child process, so the exit does not end the test.
        EXPECT_EXIT(rt::fs::RelativeGuestPath("fsp:IFileSystem(save)", guest), ::testing::ExitedWithCode(70),
                    std::string("FATAL: fsp:IFileSystem\\(save\\): path ") + guest + " leaves the file system")
            << guest;
    }
}

TEST(SavePaths, FolderNamesAndEntryRecords) {
    EXPECT_EQ(rt::fs::SaveFolderName(0, 0, 0, 0), "0000000000000000/0_00000000000000000000000000000000");
    // The last argument comes first in the 32 digits after the underscore: 2 fills the upper 16
    // and 1 the lower 16.
    EXPECT_EQ(rt::fs::SaveFolderName(0x42, 1, 1, 2), "0000000000000042/1_00000000000000020000000000000001");
    // Longer than the name field can take: the name is cut to 768 = 0x300 bytes, and the zero
    // bytes from 0x300 on end the string.
    const std::string long_name(800, 'n');
    const auto entry = rt::fs::MakeDirectoryEntry(long_name.c_str(), false, 0x1234);
    // Looks at the raw bytes because the record's layout is what counts: the type at 0x304 and the
    // 8-byte size at 0x308.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
    EXPECT_EQ(std::string(entry.name), std::string(768, 'n'));
    for (size_t at = 0x300; at < 0x304; ++at) EXPECT_EQ(bytes[at], 0) << at;
    EXPECT_EQ(bytes[0x304], 1);
    uint64_t size = 0;
    std::memcpy(&size, bytes + 0x308, 8);
    EXPECT_EQ(size, 0x1234u);
    // A folder's size is written as 0 whatever the caller passes, here 99.
    const auto folder = rt::fs::MakeDirectoryEntry("d", true, 99);
    EXPECT_EQ(folder.type, 0);
    EXPECT_EQ(folder.size, 0u);
}

TEST_F(Save, OperationsAgainstTheHost) {
    // One operation on a fresh save, with the result it must return and what the host must show
    // afterwards at the paths it could have touched. An empty host list checks the result alone.
    struct Case {
        const char* what;
        std::function<uint32_t(SaveTree&)> run;
        uint32_t result;
        std::vector<std::pair<const char*, char>> host; // path, kind afterwards
    };
    const Case cases[] = {
        {"create over a file", [](SaveTree& t) { return t.CreateFile("f", 0); }, kExists, {{"f", 'f'}}},
        {"create over a folder", [](SaveTree& t) { return t.CreateFile("d", 4); }, kExists, {{"d", 'd'}}},
        {"create in a missing folder", [](SaveTree& t) { return t.CreateFile("m/g", 1); }, kNotFound, {{"m", 'm'}}},
        {"create under a file", [](SaveTree& t) { return t.CreateFile("f/g", 1); }, kNotFound, {{"f", 'f'}}},
        {"create past the space", [](SaveTree& t) { return t.CreateFile("g", 0x40000001); }, kNoSpace, {{"g", 'm'}}},
        {"create folder without parent", [](SaveTree& t) { return t.CreateDirectory("m/n"); }, kNotFound,
         {{"m", 'm'}}},
        {"create existing folder", [](SaveTree& t) { return t.CreateDirectory("d"); }, kExists, {{"d", 'd'}}},
        {"create folder", [](SaveTree& t) { return t.CreateDirectory("n"); }, 0, {{"n", 'd'}}},
        {"delete a folder as file", [](SaveTree& t) { return t.DeleteFile("d"); }, kNotFound, {{"d", 'd'}}},
        {"delete a file", [](SaveTree& t) { return t.DeleteFile("f"); }, 0, {{"f", 'm'}}},
        {"delete a missing file", [](SaveTree& t) { return t.DeleteFile("nope"); }, kNotFound, {}},
        {"delete a file as folder", [](SaveTree& t) { return t.DeleteDirectory("f"); }, kNotFound, {{"f", 'f'}}},
        {"delete an empty folder", [](SaveTree& t) { return t.DeleteDirectory("d/s"); }, 0,
         {{"d/s", 'm'}, {"d", 'd'}}},
        {"delete a tree", [](SaveTree& t) { return t.DeleteDirectoryRecursively("d"); }, 0, {{"d", 'm'}}},
        {"delete a file as tree", [](SaveTree& t) { return t.DeleteDirectoryRecursively("f"); }, kNotFound,
         {{"f", 'f'}}},
        {"clean a folder", [](SaveTree& t) { return t.CleanDirectoryRecursively("d"); }, 0,
         {{"d", 'd'}, {"d/x", 'm'}, {"d/s", 'm'}}},
        {"clean a file", [](SaveTree& t) { return t.CleanDirectoryRecursively("f"); }, kNotFound, {{"f", 'f'}}},
        {"rename onto a file", [](SaveTree& t) { return t.Rename("f", "d/x"); }, kExists,
         {{"f", 'f'}, {"d/x", 'f'}}},
        {"rename a file", [](SaveTree& t) { return t.Rename("f", "h"); }, 0, {{"f", 'm'}, {"h", 'f'}}},
        {"rename a folder", [](SaveTree& t) { return t.Rename("d", "e"); }, 0, {{"d", 'm'}, {"e/x", 'f'}}},
        {"rename a missing path", [](SaveTree& t) { return t.Rename("nope", "z"); }, kNotFound, {{"z", 'm'}}},
    };
    for (const Case& c : cases) {
        // Many cases delete or rename the starting files, so each one gets a new save. SetUp also
        // replaces tree, which is why the cases take it as a parameter when they run.
        TearDown();
        SetUp();
        EXPECT_EQ(c.run(*tree), c.result) << c.what;
        for (const auto& [path, kind] : c.host) {
            EXPECT_EQ(HostKind(At(path)), kind) << c.what << ": " << path;
        }
        // When the result is "exists" or "no space", f must still hold its first ten bytes. The
        // other results skip the comparison, since f may rightly be gone after a success.
        EXPECT_TRUE(c.result == 0 || c.result == kNotFound || SameBytes(At("f"), "0123456789")) << c.what;
    }
}

TEST_F(Save, CreatedFilesReadAsZeros) {
    ASSERT_EQ(tree->CreateFile("g", 100), 0u);
    EXPECT_EQ(HostSize(At("g")), 100);
    EXPECT_TRUE(SameBytes(At("g"), std::string(100, '\0')));
}

TEST_F(Save, EntryKinds) {
    EXPECT_EQ(tree->Kind("d"), EntryKind::kDirectory);
    EXPECT_EQ(tree->Kind("f"), EntryKind::kFile);
    // The empty path is the save's root.
    EXPECT_EQ(tree->Kind(""), EntryKind::kDirectory);
    EXPECT_EQ(tree->Kind("nope"), EntryKind::kMissing);
    // A path that goes through a file is missing, not an error of its own.
    EXPECT_EQ(tree->Kind("f/x"), EntryKind::kMissing);
}

TEST_F(Save, OpenModesReadsAndWrites) {
    EXPECT_FALSE(rt::fs::OpenModeWrites(1));
    // Either of the bits 2 and 4 is enough to ask for writing.
    for (uint32_t mode : {2u, 4u, 6u}) EXPECT_TRUE(rt::fs::OpenModeWrites(mode)) << mode;
    rt::platform::File folder;
    // Opening a folder as a file gives the same result as a missing path.
    EXPECT_EQ(tree->OpenFile("d", false, folder), kNotFound);

    rt::platform::File read_only;
    ASSERT_EQ(tree->OpenFile("f", false, read_only), 0u);
    EXPECT_EQ(read_only.WriteAt("z", 1, 0), -1); // the host refuses: opened read-only

    auto file = Open("f", true);
    char buffer[40];
    EXPECT_EQ(file.Read(11, buffer, sizeof(buffer)), 0u); // past the end
    // The offset is five below 2^64, so adding the 40 bytes wraps round to 35. The read must be
    // seen as past the end all the same.
    EXPECT_EQ(file.Read(~0ull - 4, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(file.Read(2, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    EXPECT_EQ(file.Write(0, "", 0), 0u);
    EXPECT_TRUE(SameBytes(At("f"), "0123456789"));
    // Ten old bytes, ten zeros for the gap and five new bytes make the 25 that Size reports.
    EXPECT_EQ(file.Write(20, "abcde", 5), 0u); // the gap reads as zeros
    EXPECT_TRUE(SameBytes(At("f"), std::string("0123456789") + std::string(10, '\0') + "abcde"));
    EXPECT_EQ(file.Size(), 25u);
    EXPECT_EQ(file.SetSize(4), 0u);
    EXPECT_EQ(HostSize(At("f")), 4);
}

TEST_F(Save, GrowthStaysWithinTheSpace) {
    auto file = Open("f", true);
    // The write would end at 0x3FFFFFFF + 2 = 0x40000001, one byte past the bound of 0x40000000.
    EXPECT_EQ(file.Write(0x3FFFFFFF, "ab", 2), kNoSpace);
    // The end of this write wraps round to 0 and must not pass for a small size.
    EXPECT_EQ(file.Write(~0ull - 1, "ab", 2), kNoSpace);
    EXPECT_EQ(file.SetSize(0x40000001), kNoSpace);
    // The refused calls leave the file at its first 10 bytes; none of them writes or grows a part.
    EXPECT_EQ(HostSize(At("f")), 10);
    // To the bound exactly, with the 5 bytes of d/x and d/y beside it.
    EXPECT_EQ(file.SetSize(0x40000000 - 4), kNoSpace);
    EXPECT_EQ(file.SetSize(0x40000000 - 5), 0u);
    EXPECT_EQ(HostSize(At("f")), 0x40000000 - 5);
    // The bound holds for the save's files together (sparse on the host).
    EXPECT_EQ(file.SetSize(0x30000000), 0u);
    // With f cut to 0x30000000, 0x10000000 bytes remain for all other files together. d/x and d/y
    // already use 5 of them, so g fits only when it is 5 bytes smaller.
    EXPECT_EQ(tree->CreateFile("g", 0x10000000), kNoSpace);
    EXPECT_EQ(tree->CreateFile("g", 0x10000000 - 5), 0u); // d/x and d/y hold 5 bytes
    EXPECT_EQ(HostKind(At("g")), 'f');
    // The save is now full, so growing f by one byte fails, while rewriting its last byte below
    // needs no space.
    EXPECT_EQ(file.Write(0x30000000, "a", 1), kNoSpace);
    EXPECT_EQ(file.Write(0x2FFFFFFF, "a", 1), 0u); // inside the file: no growth
}

TEST_F(Save, DirectoryListings) {
    // Bit 1 asks for folders and bit 2 for files: d holds one folder and two files, so mode 3
    // gives three entries. Mode 0 succeeds with an empty list.
    const std::pair<uint32_t, size_t> cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}};
    for (const auto& [mode, count] : cases) {
        std::vector<rt::fs::DirectoryEntry> entries;
        EXPECT_EQ(tree->ListDirectory("d", mode, entries), 0u);
        EXPECT_EQ(entries.size(), count) << "mode " << mode;
        for (const auto& entry : entries) {
            const std::string name = entry.name;
            // Type 0 is a folder and 1 a file. File sizes are compared with the host's, while a
            // folder's size stays 0 whatever the host says.
            EXPECT_EQ(entry.type, name == "s" ? 0 : 1) << name;
            EXPECT_EQ(static_cast<int64_t>(entry.size), name == "s" ? 0 : HostSize(At("d/" + name))) << name;
        }
    }
    std::vector<rt::fs::DirectoryEntry> entries;
    EXPECT_EQ(tree->ListDirectory("f", 3, entries), kNotFound);
    EXPECT_EQ(tree->ListDirectory("", 3, entries), 0u);
    // The root lists its direct entries, f and d, and not what lies inside d.
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(Save, LinksOutOfTheSaveLeadNowhere) {
    const std::string outside = work + "/outside";
    stdfs::create_directories(outside);
    std::ofstream(outside + "/secret", std::ios::binary) << "secret bytes";
    ASSERT_EQ(symlink((outside + "/secret").c_str(), At("out").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), At("outdir").c_str()), 0);
    // Resolved from d, the four steps up lead past 1_x, the numbered folder and save to work, so
    // this relative link reaches the same outside folder as the absolute one.
    ASSERT_EQ(symlink("../../../../outside", At("d/up").c_str()), 0);
    ASSERT_EQ(symlink("d/x", At("in").c_str()), 0);
    // This target would lie inside the save but does not exist; the link gets the same answers as
    // those that lead out.
    ASSERT_EQ(symlink("nowhere", At("dangling").c_str()), 0);

    rt::platform::File file;
    // Covers a link as the last part of the path and as a folder on the way. Opening and deleting
    // find nothing, while creating reports that the name is taken, so nothing is made at the
    // link's target.
    for (const char* path : {"out", "outdir/secret", "d/up/secret", "dangling"}) {
        EXPECT_EQ(tree->OpenFile(path, true, file), kNotFound) << path;
        EXPECT_EQ(tree->CreateFile(path, 4), kExists) << path;
        EXPECT_EQ(tree->DeleteFile(path), kNotFound) << path;
        EXPECT_EQ(tree->Kind(path), EntryKind::kOther) << path;
    }
    // No "new" exists outside, yet the result is "exists" because the way there leads through a
    // link. The host checks below show that nothing was created or moved there.
    EXPECT_EQ(tree->CreateFile("outdir/new", 4), kExists);
    EXPECT_EQ(tree->CreateDirectory("outdir/new"), kExists);
    // The link itself is named here, and it does not count as a folder to delete or to empty, so
    // the files behind it stay.
    EXPECT_EQ(tree->DeleteDirectoryRecursively("outdir"), kNotFound);
    EXPECT_EQ(tree->CleanDirectoryRecursively("d/up"), kNotFound);
    EXPECT_EQ(tree->Rename("f", "outdir/f"), kExists);
    EXPECT_EQ(HostKind(outside + "/new"), 'm');
    EXPECT_EQ(HostKind(outside + "/f"), 'm');
    EXPECT_TRUE(SameBytes(outside + "/secret", "secret bytes"));

    // The listing shows the links as plain entries without the target's size.
    std::vector<rt::fs::DirectoryEntry> entries;
    ASSERT_EQ(tree->ListDirectory("", 2, entries), 0u);
    for (const auto& entry : entries) {
        if (std::string(entry.name) == "out") {
            // The target holds 12 bytes; a size of 12 here would show that the listing had
            // followed the link.
            EXPECT_EQ(entry.size, 0u);
        }
    }
    // A link that stays inside works as the file it names.
    auto inside = Open("in", false);
    char buffer[2];
    EXPECT_EQ(inside.Read(0, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "xx");
    // Removing a tree that holds a link to the outside removes the link only.
    EXPECT_EQ(tree->DeleteDirectoryRecursively("d"), 0u);
    EXPECT_TRUE(SameBytes(outside + "/secret", "secret bytes"));
}

TEST(SaveHostCalls, SlowLineAfterFiftyMilliseconds) {
    ::testing::internal::CaptureStderr();
    // Exactly 50 ms is still not slow: the line needs more than that, as the 51 ms call shows.
    rt::fs::NoteHostCallTime("write", "fsp:IFile(a)", 50.0);
    rt::fs::NoteHostCallTime("write", "fsp:IFile(b)", 51.0);
    // RunHostCall measures the call by itself. The sleep lasts at least 60 ms but its exact length
    // varies, so the check below stops before the number.
    rt::fs::RunHostCall("mount", "/save/x", [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
    rt::fs::RunHostCall("read", "fsp:IFile(c)", [] {});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("fsp:IFile(a)"), std::string::npos) << log;
    EXPECT_NE(log.find("[rt] fs: slow save-data write (fsp:IFile(b)): 51.0 ms, without the kernel lock"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[rt] fs: slow save-data mount (/save/x): "), std::string::npos) << log;
    EXPECT_EQ(log.find("fsp:IFile(c)"), std::string::npos) << log;
}

TEST_F(Save, TwoWritersAtOnce) {
    ASSERT_EQ(tree->CreateFile("a", 0), 0u);
    ASSERT_EQ(tree->CreateFile("b", 0), 0u);
    // Each thread opens its own file, but both go through the one tree. 256 pieces of 4096 bytes
    // make the 1 MiB compared below.
    const auto write_all = [this](const char* name, char fill) {
        auto file = Open(name, true);
        const std::string piece(4096, fill);
        for (uint64_t k = 0; k < 256; ++k) {
            // Each write starts at the old end of the file and makes it grow, so both threads need
            // space from the tree throughout.
            ASSERT_EQ(file.Write(k * piece.size(), piece.data(), piece.size()), 0u);
        }
    };
    std::thread first(write_all, "a", 'a');
    std::thread second(write_all, "b", 'b');
    // Both threads must have ended before the comparison, or cmp could see a file that is still
    // growing.
    first.join();
    second.join();
    EXPECT_TRUE(SameBytes(At("a"), std::string(1 << 20, 'a')));
    EXPECT_TRUE(SameBytes(At("b"), std::string(1 << 20, 'b')));
}

} // namespace
