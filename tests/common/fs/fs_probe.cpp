// Drives the path, file and file-system functions from the command line for
// the tests that check them against outside tools (strace, python, coreutils).
// Log lines go to the console at Debug.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "common/fs/file.h"
#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/fs/path_util.h"
#include "common/logging/backend.h"
#include "common/logging/filter.h"

namespace {

namespace fs = std::filesystem;
using namespace Common::FS;

// Callers decide when logging begins: what runs before this call is not meant to show in the log.
void StartLogger() {
    Common::Log::Initialize();
    Common::Log::SetGlobalFilter(Common::Log::Filter{Common::Log::Level::Debug});
    Common::Log::SetColorConsoleBackendEnabled(true);
}

// Each access mode, binary and text, opened and closed; then Commit and
// SetSize on a read-write handle and a bad mode.
int OpenModes(const fs::path& path) {
    for (u32 mode = 1; mode <= 5; ++mode) {
        for (u32 type = 0; type <= 1; ++type) {
            std::printf("mode %u type %u\n", mode, type);
            // Flushed before the open, so that in a system call trace this line comes ahead of the
            // calls it announces.
            std::fflush(stdout);
            IOFile file{path, static_cast<FileAccessMode>(mode), static_cast<FileType>(type)};
        }
    }
    IOFile file{path, FileAccessMode::ReadWrite};
    std::printf("commit %d\n", file.Commit());
    std::printf("setsize %d\n", file.SetSize(1234));
    std::fflush(stdout);
    // Started only now, which keeps the logger's own activity out of the opens, the commit and the
    // resize above.
    StartLogger();
    // 6 lies just past the modes 1 to 5 tried above. The exit code is 0 when the file stays
    // closed.
    IOFile bad{path, static_cast<FileAccessMode>(6)};
    return bad.IsOpen() ? 1 : 0;
}

// paths [--logged]: the data-folder table, one "Name=folder" line each.
// With --logged the logger runs and the table is computed again with the
// console on, so the lines of that computation show.
int Paths(bool logged) {
    if (logged) {
        StartLogger();
        SetAppDirectory("");
    }
    const struct {
        ZuntPath value;
        const char* name;
    } table[] = {
        {ZuntPath::ZuntDir, "ZuntDir"},         {ZuntPath::AmiiboDir, "AmiiboDir"},
        {ZuntPath::CacheDir, "CacheDir"},       {ZuntPath::ConfigDir, "ConfigDir"},
        {ZuntPath::CrashDumpsDir, "CrashDumpsDir"}, {ZuntPath::DumpDir, "DumpDir"},
        {ZuntPath::LoadDir, "LoadDir"},         {ZuntPath::LogDir, "LogDir"},
        {ZuntPath::NANDDir, "NANDDir"},         {ZuntPath::PlayTimeDir, "PlayTimeDir"},
        {ZuntPath::SaveDir, "SaveDir"},         {ZuntPath::ScreenshotsDir, "ScreenshotsDir"},
        {ZuntPath::SDMCDir, "SDMCDir"},         {ZuntPath::ShaderDir, "ShaderDir"},
        {ZuntPath::TASDir, "TASDir"},           {ZuntPath::IconsDir, "IconsDir"},
        {ZuntPath::ThemesDir, "ThemesDir"},
    };
    for (const auto& entry : table) {
        std::printf("%s=%s\n", entry.name, GetZuntPathString(entry.value).c_str());
    }
    std::printf("OtherRuntimeDir=%s\n",
                PathToUTF8String(GetLegacyPath(EmuPath::OtherRuntimeDir)).c_str());
    return 0;
}

// Reads "first<TAB>second" lines and prints ConcatPath and ConcatPathSafe.
int Concat() {
    std::string line;
    while (std::getline(std::cin, line)) {
        // Only the first tab splits the line, so later tabs belong to the second path. Without a
        // tab, find gives npos, substr(0, npos) takes the whole line and the second path is empty.
        const auto tab = line.find('\t');
        const fs::path first{line.substr(0, tab)};
        const fs::path second{tab == std::string::npos ? "" : line.substr(tab + 1)};
        std::printf("%s\t%s\n", PathToUTF8String(ConcatPath(first, second)).c_str(),
                    PathToUTF8String(ConcatPathSafe(first, second)).c_str());
    }
    return 0;
}

int Walk(const fs::path& path, bool recursive) {
    StartLogger();
    const auto print = [](const fs::directory_entry& entry) {
        std::printf("visit %s\n", PathToUTF8String(entry.path()).c_str());
        // Returning true for each entry asks the walk to go on, so every entry it offers is
        // printed.
        return true;
    };
    if (recursive) {
        IterateDirEntriesRecursively(path, print, DirEntryFilter::All);
    } else {
        IterateDirEntries(path, print, DirEntryFilter::All);
    }
    return 0;
}

// A fixed sequence of operations in the empty folder DIR, each announced on
// its own line ("step NAME") before its log lines.
int DebugOps(const fs::path& d) {
    // The steps build on one another, so their order matters: a file or folder made, renamed or
    // removed by one step is what a later step finds or misses. Results are dropped, since the log
    // lines are the output, and the return value is 0 whatever the steps did.
    StartLogger();
    const auto step = [](const char* name) {
        std::printf("step %s\n", name);
        // Without the flush a buffered step line could appear after the log lines it introduces.
        std::fflush(stdout);
    };
    // The comma operator finishes its left side first, so the name is out before the operation
    // starts.
    step("remove-missing"), RemoveFile(d / "missing");
    step("createdir-no-parent"), CreateDir(d / "a" / "b");
    step("createdirs"), CreateDirs(d / "a" / "b");
    step("createdir-exists"), CreateDir(d / "a");
    step("createdir"), CreateDir(d / "c");
    // This path is not joined to d, so it is passed on as a bare relative path.
    step("createdir-relative"), CreateDir("rel");
    step("createdirs-exists"), CreateDirs(d / "a");
    step("newfile"), NewFile(d / "f", 10);
    step("newfile-exists"), NewFile(d / "f");
    step("newfile-no-parent"), NewFile(d / "none" / "f");
    step("remove-dir-as-file"), RemoveFile(d / "a");
    step("rename"), RenameFile(d / "f", d / "g");
    // The step before moved f to g, so there is no f left to rename.
    step("rename-missing"), RenameFile(d / "f", d / "h");
    step("rename-dir-as-file"), RenameFile(d / "a", d / "h");
    // Makes f anew, so the next rename has both an existing source and an existing target.
    step("newfile-f"), NewFile(d / "f");
    step("rename-onto"), RenameFile(d / "f", d / "g");
    step("rename-empty"), RenameFile("", d / "g");
    step("fileopen"), FileOpen(d / "g", FileAccessMode::Read);
    step("fileopen-dir"), FileOpen(d / "a", FileAccessMode::Read);
    step("fileopen-missing"), FileOpen(d / "none" / "x", FileAccessMode::Read);
    step("removedir-not-empty"), RemoveDir(d / "a");
    step("removedir"), RemoveDir(d / "c");
    step("removedir-file"), RemoveDir(d / "g");
    // c went away two steps earlier, which makes it the missing folder here.
    step("removedir-missing"), RemoveDir(d / "c");
    step("renamedir"), RenameDir(d / "a", d / "a2");
    step("renamedir-file"), RenameDir(d / "g", d / "a3");
    step("removedir-recursively"), RemoveDirRecursively(d / "a2");
    step("removedir-recursively-file"), RemoveDirRecursively(d / "g");
    step("remove"), RemoveFile(d / "g");
    // Gives the next walk at least one file to visit.
    step("newfile-f2"), NewFile(d / "f2");
    step("walk-callback-false");
    int calls = 0;
    // The callback returns false on its first call and true afterwards, so a printed count of 1
    // means that the walk ended at the first false.
    IterateDirEntries(
        d, [&calls](const fs::directory_entry&) { return ++calls > 1; }, DirEntryFilter::File);
    std::printf("calls %d\n", calls);
    // only holds a folder and no file, so the File filter below has nothing to match at its top
    // level.
    step("createdirs-only"), CreateDirs(d / "only" / "sub");
    step("walk-files-in-folders"), IterateDirEntries(
        d / "only", [](const fs::directory_entry&) { return false; }, DirEntryFilter::File);
    step("walk-file"), IterateDirEntries(d / "f", [](const fs::directory_entry&) { return true; });
    step("walk-missing"), IterateDirEntriesRecursively(
        d / "missing", [](const fs::directory_entry&) { return true; });
    step("entry-type-missing"), GetEntryType(d / "missing");
    step("size-dir"), GetSize(d);
    step("setcurrentdir-missing"), SetCurrentDir(d / "missing");
    step("rmcontents"), RemoveDirContentsRecursively(d / "only");
    // Closes the output of the last real step, so a reader can tell where its log lines stop.
    step("end");
    return 0;
}

// Exit code 2 keeps a wrong command line apart from the 0 and 1 that the commands return.
int Usage() {
    std::fprintf(stderr, "usage: fs_probe open-modes PATH | paths [--logged] | concat | newfile PATH SIZE |"
                         " rename OLD NEW | rmcontents PATH | space PATH | walk PATH |"
                         " walk-recursive PATH | validate LENGTH | debug-ops DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string_view command = argv[1];
    // A known command with the wrong number of arguments matches no branch and reaches the usage
    // text at the end. paths and concat are looser and ignore extra arguments.
    if (command == "open-modes" && argc == 3) {
        return OpenModes(argv[2]);
    }
    if (command == "debug-ops" && argc == 3) {
        return DebugOps(argv[2]);
    }
    if (command == "paths") {
        return Paths(argc == 3 && std::string_view{argv[2]} == "--logged");
    }
    if (command == "concat") {
        return Concat();
    }
    if (command == "newfile" && argc == 4) {
        StartLogger();
        // strtoull gives 0 for text that is not a number, so such a SIZE asks for an empty file.
        return NewFile(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    }
    if (command == "rename" && argc == 4) {
        StartLogger();
        return RenameFile(argv[2], argv[3]) ? 0 : 1;
    }
    if (command == "rmcontents" && argc == 3) {
        StartLogger();
        return RemoveDirContentsRecursively(argv[2]) ? 0 : 1;
    }
    if (command == "space" && argc == 3) {
        // Free space comes first, then the total. The logger stays off here.
        std::printf("%llu %llu\n", static_cast<unsigned long long>(GetFreeSpaceSize(argv[2])),
                    static_cast<unsigned long long>(GetTotalSpaceSize(argv[2])));
        return 0;
    }
    if ((command == "walk" || command == "walk-recursive") && argc == 3) {
        return Walk(argv[2], command == "walk-recursive");
    }
    if (command == "validate" && argc == 3) {
        StartLogger();
        // "/tmp/" takes 5 characters, so cutting 5 from the string makes the whole path LENGTH
        // characters long: 300 gives 295 times p behind the prefix. LENGTH must be at least 5,
        // because substr throws std::out_of_range when its start lies past the end.
        const std::string path(std::strtoul(argv[2], nullptr, 10), 'p');
        return RemoveFile(fs::path{"/tmp"} / path.substr(5)) ? 0 : 1;
    }
    return Usage();
}
