/*
 * Checks the path helpers, the IOFile handle, the file and directory operations and the table of
 * data folders, with the exact result expected for failures as well as successes. The path tests
 * need no fixture; the file tests work in a temporary folder that is new for each test and held in
 * dir. Inside a test the checks share files, so a later line often relies on what an earlier one
 * created, renamed or removed. The last test changes a process-wide folder setting and checks that
 * it is put back.
 */
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/fs/file.h"
#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/fs/path_util.h"

namespace Common::FS {
namespace {

namespace fs = std::filesystem;

// A fresh empty folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "common_fs_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern must be writable and dir can
        // be set only after the call. When it fails, the fatal assertion skips the test body, but
        // TearDown still runs, with dir empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code keeps a failed cleanup from throwing out of the fixture.
        // Symbolic links are removed themselves, not what they point to.
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST(PathUtil, ConcatPath) {
    const struct {
        const char* first;
        const char* second;
        const char* joined;
        // Equals joined unless the normalised result lies outside first; then it is first itself.
        // "/base" with "../base2/x" joins to "/base2/x", which starts with the same characters but
        // is another folder, so the result is "/base". "x/../../base/z" leaves the folder and
        // comes back, and only the end point counts.
        const char* safe;
    } cases[] = {
        {"/a", "/b", "/a/b", "/a/b"},
        {"/a", "b/../c", "/a/c", "/a/c"},
        {"/a", "", "/a/", "/a/"},
        {"/a", "\\b", "/a\\b", "/a\\b"},
        {"/base", "../other/x", "/other/x", "/base"},
        {"/base", "../base2/x", "/base2/x", "/base"},
        {"/base", "x/../y", "/base/y", "/base/y"},
        {"/base", "x/../../base/z", "/base/z", "/base/z"},
        {"/base", "//x//y/", "/base/x/y/", "/base/x/y/"},
        {"/", "../x", "/x", "/x"},
    };
    for (const auto& c : cases) {
        // Path equality goes element by element, and a trailing separator adds an empty last
        // element, so "/a/" and "/a" would differ here.
        EXPECT_EQ(ConcatPath(c.first, c.second), fs::path{c.joined}) << c.first << " " << c.second;
        EXPECT_EQ(ConcatPathSafe(c.first, c.second), fs::path{c.safe})
            << c.first << " " << c.second;
    }
}

TEST(PathUtil, SandboxAndTrailingSeparators) {
    EXPECT_TRUE(IsPathSandboxed("/a", "/a/"));
    EXPECT_TRUE(IsPathSandboxed("/a", "/a/b/../c"));
    // Whole components are compared, not characters: "/ab" begins with "/a" but is its sibling.
    EXPECT_FALSE(IsPathSandboxed("/a", "/ab"));
    EXPECT_FALSE(IsPathSandboxed("/a/b", "/a"));
    EXPECT_TRUE(IsPathSandboxed("/", "/anything"));
    EXPECT_EQ(RemoveTrailingSeparators("a//"), fs::path{"a"});
    EXPECT_EQ(RemoveTrailingSeparators("a\\/"), fs::path{"a"});
    // The root consists of separators alone, so stripping them leaves an empty path, not "/".
    EXPECT_EQ(RemoveTrailingSeparators("/"), fs::path{});
    EXPECT_EQ(RemoveTrailingSeparators(""), fs::path{});
    // Unlike RemoveTrailingSeparators, this drops a single slash at most, so "a//" keeps one.
    EXPECT_EQ(RemoveTrailingSlash("a/b/"), "a/b");
    EXPECT_EQ(RemoveTrailingSlash("a//"), "a/");
    EXPECT_EQ(RemoveTrailingSlash(""), "");
    EXPECT_TRUE(IsDirSeparator('\\'));
    EXPECT_TRUE(IsDirSeparator(u8'/'));
    EXPECT_FALSE(IsDirSeparator(':'));
}

TEST(PathUtil, StringFunctions) {
    // Runs of either separator become one of the requested kind, and a trailing one is dropped.
    EXPECT_EQ(SanitizePath("a\\\\b//c/", DirectorySeparator::ForwardSlash), "a/b/c");
    EXPECT_EQ(SanitizePath("a/b", DirectorySeparator::BackwardSlash), "a\\b");
    // A value cast in from 7 still gives the forward slash form instead of failing.
    EXPECT_EQ(SanitizePath("a/b", static_cast<DirectorySeparator>(7)), "a/b");
    EXPECT_EQ(SanitizePath("//", DirectorySeparator::ForwardSlash), "");

    // The cut is made at the last separator of either kind. "/abc" has it at index 0, which leaves
    // an empty parent, while "abc" has none and comes back whole.
    const std::array<std::array<const char*, 2>, 5> parents{{
        {"a/b/c", "a/b"}, {"abc", "abc"}, {"/abc", ""}, {"a\\b/c", "a\\b"}, {"", ""}}};
    for (const auto& [path, parent] : parents) {
        EXPECT_EQ(GetParentPath(path), parent) << path;
    }
    EXPECT_EQ(GetPathWithoutTop("/a/b/c"), "b/c");
    // Leading separators are skipped before the first component is dropped: the two backslashes
    // go, then "a" with its separator, which leaves "b/c". A name without separators stays as it
    // is.
    EXPECT_EQ(GetPathWithoutTop("\\\\a\\b/c"), "b/c");
    EXPECT_EQ(GetPathWithoutTop("abc"), "abc");
    EXPECT_EQ(GetPathWithoutTop("///"), "");

    const std::vector<std::string_view> pieces{"a", "b", "c"};
    // Leading, doubled and trailing separators produce no empty pieces, so this gives three
    // components and "///" gives none.
    EXPECT_EQ(SplitPathComponents("//a\\b//c/"), pieces);
    EXPECT_EQ(SplitPathComponentsCopy("a/b\\c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SplitPathComponents("///").empty());
}

TEST(PathUtil, BufferConversions) {
    // The text ends at the first zero byte, so 'c' must not appear. The second array has no zero
    // byte, and there its size of 2 has to end the text.
    const std::array<u8, 4> with_nul{'a', 'b', 0, 'c'};
    const std::array<u8, 2> without_nul{'a', 'b'};
    EXPECT_EQ(BufferToUTF8String(with_nul), "ab");
    EXPECT_EQ(BufferToUTF8String(without_nul), "ab");
    EXPECT_EQ(BufferToUTF8StringView(with_nul), "ab");
    // The prebuilt test library cannot print char8_t strings: compare only.
    EXPECT_TRUE(BufferToU8String(with_nul) == u8"ab");
    EXPECT_TRUE(BufferToU8StringView(with_nul) == u8"ab");
    EXPECT_TRUE(ToU8String("\xc3\xa9t\xc3\xa9") == u8"été");
    EXPECT_EQ(ToUTF8String(u8"été"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(PathToUTF8String(fs::path{"/x/\xc3\xa9"}), "/x/\xc3\xa9");
}

TEST(PathUtil, ValidatePathLengths) {
    EXPECT_FALSE(ValidatePath(""));
    EXPECT_TRUE(ValidatePath(std::string(1023, 'p')));
    EXPECT_FALSE(ValidatePath(std::string(1024, 'p')));
}

using IOFileTest = TempDirTest;

TEST_F(IOFileTest, BadModeOrTypeFailsAndKeepsTheValues) {
    const struct {
        u32 mode;
        u32 type;
    } cases[] = {{0, 0}, {6, 0}, {1, 2}};
    for (const auto& c : cases) {
        // The raw values are cast in to get past the enum types. The handle must stay closed but
        // still report the path, mode and type it was asked for.
        IOFile file{dir / "x", static_cast<FileAccessMode>(c.mode),
                    static_cast<FileType>(c.type)};
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(static_cast<u32>(file.GetAccessMode()), c.mode);
        EXPECT_EQ(static_cast<u32>(file.GetType()), c.type);
        EXPECT_EQ(file.GetPath(), dir / "x");
    }
    // A refused open must not leave an empty file behind either.
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(IOFileTest, ReadWriteSeekTellAndSize) {
    IOFile file{dir / "f", FileAccessMode::ReadAppend};
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.WriteString(std::string_view{"0123456789"}), 10u);
    EXPECT_EQ(file.GetSize(), 10u); // buffered bytes count
    // The position is 10 after the write, so an unknown origin treated as current or end would
    // leave it there. Tell giving 0 shows that it counts from the start.
    EXPECT_TRUE(file.Seek(0, static_cast<SeekOrigin>(7)));
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.ReadString(100), "0123456789");
    // From here the position goes 10 - 3 = 7, then 9 after reading "78", then 8 after stepping
    // back. The last read asks for 10 bytes and returns the two that remain, "89".
    EXPECT_TRUE(file.Seek(-3, SeekOrigin::End));
    EXPECT_EQ(file.ReadString(2), "78");
    EXPECT_TRUE(file.Seek(-1, SeekOrigin::CurrentPosition));
    EXPECT_EQ(file.ReadString(0), "");
    EXPECT_EQ(file.ReadString(10), "89");
    // A target before the start of the file is an error and is not clamped to 0.
    EXPECT_FALSE(file.Seek(-100, SeekOrigin::SetOrigin));
    EXPECT_TRUE(file.SetSize(4));
    EXPECT_EQ(file.GetSize(), 4u);
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Commit());
}

TEST_F(IOFileTest, ClosedHandleGivesEmptyResults) {
    // Each call on a handle that was never opened must return a neutral value. Size and position
    // are 0, as for an empty file, so callers need IsOpen to tell the two apart.
    IOFile file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), fs::path{});
    EXPECT_EQ(static_cast<u32>(file.GetAccessMode()), 0u);
    EXPECT_EQ(file.ReadString(5), "");
    EXPECT_EQ(file.WriteString(std::string_view{"x"}), 0u);
    EXPECT_FALSE(file.Flush());
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(file.SetSize(1));
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_FALSE(file.Seek(0));
    EXPECT_EQ(file.Tell(), 0);
}

TEST_F(IOFileTest, MovesAndReopen) {
    IOFile first{dir / "a", FileAccessMode::Write};
    IOFile moved{std::move(first)};
    // Reading the moved-from object is intended: move construction must leave it like a
    // default-constructed handle, with no path and mode 0.
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.GetPath(), fs::path{});
    EXPECT_EQ(static_cast<u32>(first.GetAccessMode()), 0u);
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.GetPath(), dir / "a");

    IOFile other{dir / "b", FileAccessMode::Write};
    // Move assignment swaps the two handles, so "b" is not closed here but stays open in moved.
    other = std::move(moved);
    EXPECT_EQ(other.GetPath(), dir / "a");
    EXPECT_EQ(moved.GetPath(), dir / "b"); // the source holds what the target held
    EXPECT_TRUE(moved.IsOpen());

    const std::string text_path = (dir / "t").string();
    // The temporary creates the file and closes it at the end of the statement; the two Read opens
    // below need it to exist.
    EXPECT_TRUE(IOFile(text_path, FileAccessMode::Write).IsOpen());
    EXPECT_TRUE(IOFile(std::string_view{text_path}, FileAccessMode::Read).IsOpen());
    EXPECT_TRUE(IOFile(text_path.c_str(), FileAccessMode::Read).IsOpen());

    // Open on a handle already in use lets go of the old file first. When the new open fails, the
    // handle is closed but already carries the new path and mode.
    other.Open(dir / "missing" / "c", FileAccessMode::Read);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.GetPath(), dir / "missing" / "c");
    EXPECT_EQ(other.GetAccessMode(), FileAccessMode::Read);
}

TEST_F(IOFileTest, WriteReadWholeFiles) {
    EXPECT_EQ(WriteStringToFile(dir / "t", FileType::TextFile, "abc"), 3u);
    EXPECT_EQ(AppendStringToFile(dir / "t", FileType::TextFile, "de"), 2u);
    EXPECT_EQ(ReadStringFromFile(dir / "t", FileType::BinaryFile), "abcde");
    // Writing replaces the old content: one byte remains of the former five, where the append
    // above had kept them.
    EXPECT_EQ(WriteStringToFile(dir / "t", FileType::BinaryFile, "z"), 1u);
    EXPECT_EQ(ReadStringFromFile(dir / "t", FileType::BinaryFile), "z");
    // A directory is left alone; a file in a missing folder cannot be opened.
    EXPECT_EQ(WriteStringToFile(dir, FileType::BinaryFile, "x"), 0u);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(WriteStringToFile(dir / "no" / "t", FileType::BinaryFile, "x"), 0u);
    // A missing file and a directory both read as an empty string, which the caller cannot tell
    // from an empty file.
    EXPECT_EQ(ReadStringFromFile(dir / "missing", FileType::BinaryFile), "");
    EXPECT_EQ(ReadStringFromFile(dir, FileType::BinaryFile), "");
}

using FsTest = TempDirTest;

TEST_F(FsTest, CreateAndRemoveResults) {
    // Removing something that is not there counts as success, for all four functions.
    EXPECT_TRUE(RemoveFile(dir / "missing"));
    EXPECT_TRUE(RemoveDir(dir / "missing"));
    EXPECT_TRUE(RemoveDirRecursively(dir / "missing"));
    EXPECT_TRUE(RemoveDirContentsRecursively(dir / "missing"));
    EXPECT_FALSE(RemoveFile(dir));
    // CreateDir makes one level only and "a" does not exist yet. CreateDirs makes both levels,
    // after which CreateDir on the existing "a" succeeds.
    EXPECT_FALSE(CreateDir(dir / "a" / "b"));
    EXPECT_TRUE(CreateDirs(dir / "a" / "b"));
    EXPECT_TRUE(CreateDir(dir / "a"));
    // A name without a folder part is refused.
    EXPECT_FALSE(CreateDir("bare-name"));
    EXPECT_TRUE(CreateParentDirs(dir / "p" / "q" / "file"));
    EXPECT_TRUE(IsDir(dir / "p" / "q"));
    EXPECT_TRUE(NewFile(dir / "f", 3));
    // An existing entry is a success for CreateDir only if it is a directory; "f" is a file, and
    // it cannot be a parent either.
    EXPECT_FALSE(CreateDir(dir / "f"));
    EXPECT_FALSE(CreateDirs(dir / "f" / "x"));
    EXPECT_FALSE(RemoveDir(dir / "f"));
    EXPECT_FALSE(RemoveDir(dir / "a")); // not empty
    EXPECT_TRUE(RemoveDirRecursively(dir / "a"));
    EXPECT_FALSE(Exists(dir / "a"));
    // Each rename function accepts its own kind only. "p" becomes "r" and "f" becomes "s" here,
    // and the checks below use the new names.
    EXPECT_FALSE(RenameDir(dir / "f", dir / "g"));
    EXPECT_TRUE(RenameDir(dir / "p", dir / "r"));
    EXPECT_FALSE(RenameDir(dir / "missing", dir / "s"));
    EXPECT_FALSE(RenameFile(dir / "r", dir / "s"));
    EXPECT_TRUE(RenameFile(dir / "f", dir / "s"));
    EXPECT_EQ(GetSize(dir / "s"), 3u);
    EXPECT_EQ(GetSize(dir), 0u);
    EXPECT_EQ(GetEntryType(dir / "missing"), fs::file_type::not_found);
    EXPECT_EQ(GetEntryType(dir / "r"), fs::file_type::directory);
    EXPECT_EQ(FileOpen(dir / "r", FileAccessMode::Read), nullptr);
    const auto shared = FileOpen(dir / "s", FileAccessMode::Read);
    ASSERT_NE(shared, nullptr);
    // NewFile with size 3 must give three zero bytes. The expected string is built by count
    // because a literal would end at its first zero.
    EXPECT_EQ(shared->ReadString(3), std::string(3, '\0'));
}

TEST_F(FsTest, PathLengthLimitForEveryValidatingOperation) {
    // 1023 bytes pass validation (and then fail or succeed on their own),
    // 1024 never reach the file system.
    const std::string base = dir.native() + "/";
    // The x characters fill the path up to the exact length: with a base of 24 bytes, 1000 of them
    // make 1024 and 999 make 1023. The base must not be longer than 1023 bytes, or the unsigned
    // subtraction wraps.
    const fs::path long_path = base + std::string(1024 - base.size(), 'x');
    const fs::path ok_path = base + std::string(1023 - base.size(), 'x');
    // A missing entry normally counts as removed, so false from the remove functions can only come
    // from the length check.
    EXPECT_FALSE(RemoveFile(long_path));
    EXPECT_TRUE(RemoveFile(ok_path)); // missing counts as removed
    EXPECT_FALSE(RemoveDir(long_path));
    EXPECT_FALSE(RemoveDirRecursively(long_path));
    EXPECT_FALSE(RemoveDirContentsRecursively(long_path));
    EXPECT_FALSE(CreateDirs(long_path));
    EXPECT_FALSE(NewFile(long_path));
    EXPECT_FALSE(RenameFile(dir / "a", long_path));
    EXPECT_EQ(FileOpen(long_path, FileAccessMode::Write), nullptr);
}

TEST_F(FsTest, WalksVisitEachKindOnceAndOnlyWhatTheFilterAsks) {
    ASSERT_TRUE(CreateDirs(dir / "d" / "e"));
    ASSERT_TRUE(NewFile(dir / "f"));
    ASSERT_TRUE(NewFile(dir / "d" / "g"));
    fs::create_symlink(dir / "d", dir / "link_to_d");
    // The target does not exist, so this link is neither a file nor a directory and must be absent
    // from every list below.
    fs::create_symlink(dir / "nothing", dir / "dangling");
    const auto collect = [&](bool recursive, DirEntryFilter filter) {
        std::vector<std::string> seen;
        const auto callback = [&](const fs::directory_entry& entry) {
            // A purely lexical step, so link_to_d keeps its own name instead of being resolved to
            // "d".
            seen.push_back(entry.path().lexically_relative(dir).string());
            return true;
        };
        if (recursive) {
            IterateDirEntriesRecursively(dir, callback, filter);
        } else {
            IterateDirEntries(dir, callback, filter);
        }
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared.
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(collect(false, DirEntryFilter::All), (V{"d", "f", "link_to_d"}));
    EXPECT_EQ(collect(false, DirEntryFilter::File), (V{"f"}));
    // The link to "d" is listed but not entered, otherwise "link_to_d/e" and "link_to_d/g" would
    // appear too.
    EXPECT_EQ(collect(true, DirEntryFilter::All), (V{"d", "d/e", "d/g", "f", "link_to_d"}));
    EXPECT_EQ(collect(true, DirEntryFilter::Directory), (V{"d", "d/e", "link_to_d"}));
    // With no kind selected the callback is never reached.
    EXPECT_EQ(collect(true, static_cast<DirEntryFilter>(0)), V{});
}

TEST(DataFolders, SetZuntPathTakesDirectoriesOnly) {
    // A copy keeps the original folder for the later comparisons, while live is a reference that
    // follows each change.
    const fs::path before = GetZuntPath(ZuntPath::LogDir);
    const fs::path& live = GetZuntPath(ZuntPath::LogDir);
    EXPECT_EQ(GetZuntPath(ZuntPath::NANDDir), GetZuntPath(ZuntPath::SaveDir));
    EXPECT_EQ(GetZuntPath(ZuntPath::LogDir), GetZuntPath(ZuntPath::ZuntDir) / "log");
    EXPECT_EQ(GetZuntPath(ZuntPath::ShaderDir), GetZuntPath(ZuntPath::CacheDir) / "shader");
    // This has to run before the same value is set further down, since it throws only while the
    // table has no such entry.
    EXPECT_THROW(GetZuntPath(static_cast<ZuntPath>(6)), std::out_of_range);

    const fs::path file = fs::temp_directory_path() / "common_fs_not_a_dir";
    ASSERT_EQ(WriteStringToFile(file, FileType::BinaryFile, "x"), 1u);
    // The path names a regular file, so the call must leave the setting alone.
    SetZuntPath(ZuntPath::LogDir, file);
    EXPECT_EQ(GetZuntPath(ZuntPath::LogDir), before);
    RemoveFile(file);

    const fs::path folder = fs::temp_directory_path();
    SetZuntPath(ZuntPath::LogDir, folder);
    EXPECT_EQ(live, folder); // the reference shows the change
    EXPECT_EQ(GetZuntPathString(ZuntPath::LogDir), folder.string());
    SetZuntPath(static_cast<ZuntPath>(6), folder); // a new value; old references stay valid
    EXPECT_EQ(GetZuntPath(static_cast<ZuntPath>(6)), folder);
    // Brings LogDir back to its first value, so that later tests in this process do not log to the
    // temporary folder.
    SetAppDirectory("");
    EXPECT_EQ(GetZuntPath(ZuntPath::LogDir), before);
}

} // namespace
} // namespace Common::FS
