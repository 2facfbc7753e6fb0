/*
 * An entry becomes one text line that is censored, counted against a size cap and then written.
 * Opening creates the folder and moves the last log aside before a new one is started. The byte
 * counter and the enabled flag are shared by the logging threads; once a line crosses the cap, the
 * flag ends file logging for the rest of the run.
 */
#include "common/logging/file_backend.h"

#include <cstdlib>

#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/logging/log_settings.h"
#include "common/logging/text_formatter.h"

namespace Common::Log {

namespace fs = std::filesystem;

namespace {

constexpr u64 LogFileCap = 100ULL * 1024 * 1024;
constexpr u64 ExtendedLogFileCap = 1024ULL * 1024 * 1024;

// The first of LOGNAME, USERNAME and USER that is set, read once.
const std::string& UserName() {
    static const std::string name = [] {
        for (const char* variable : {"LOGNAME", "USERNAME", "USER"}) {
            if (const char* value = std::getenv(variable)) {
                return std::string{value};
            }
        }
        return std::string{};
    }();
    return name;
}

bool IsWordByte(char c) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters. Without the
    // cast, a signed char would never reach 0x80.
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || byte == '_' || byte >= 0x80;
}

} // namespace

// For the name "al", "/home/al/val" becomes "/home/user/val".
void CensorUsername(std::string& line, std::string_view name) {
    if (name.empty()) {
        return;
    }
    std::size_t pos = line.find(name);
    while (pos != std::string::npos) {
        const std::size_t end = pos + name.size();
        const bool starts_word = pos == 0 || !IsWordByte(line[pos - 1]);
        const bool ends_word = end == line.size() || !IsWordByte(line[end]);
        if (starts_word && ends_word) {
            line.replace(pos, name.size(), "user");
            // Resumes behind the four bytes of "user"; a name that is itself "user" would
            // otherwise be found again forever.
            pos = line.find(name, pos + 4);
        } else {
            pos = line.find(name, pos + 1);
        }
    }
}

FileBackend::FileBackend(const fs::path& log_path) {
    const fs::path old_path{log_path.native() + ".old.txt"};
    Common::FS::RemoveFile(old_path);
    Common::FS::RenameFile(log_path, old_path);
    // Opened here and not in the initialiser list, because the rename has to come first.
    log_file.emplace(log_path, Common::FS::FileAccessMode::Write,
                     Common::FS::FileType::TextFile, Common::FS::FileShareFlag::ShareReadOnly);
}

FileBackend::~FileBackend() = default;

void FileBackend::Write(const Entry& entry) {
    if (!enabled.load(std::memory_order_relaxed)) {
        return;
    }
    std::string line = FormatLogMessage(entry);
    line.push_back('\n');
    if (CensorUsernameSetting()) {
        CensorUsername(line, UserName());
    }
    const u64 cap = ExtendedLoggingSetting() ? ExtendedLogFileCap : LogFileCap;
    // Returns the count before this line. With a cap of 100, a count of 90 and a line of 20, the
    // line is written and the total of 110 switches the sink off; a thread that reads 110 here
    // returns.
    const u64 before = written.fetch_add(line.size());
    if (before > cap) {
        return; // another thread's line has crossed the cap
    }
    const std::size_t wrote = log_file->WriteString(line);
    // After a short write, the bytes that were not written are taken off the count again.
    if (wrote < line.size()) {
        written.fetch_sub(line.size() - wrote);
    }
    if (FlushLineSetting()) {
        log_file->Flush();
    }
    if (before + wrote > cap) {
        enabled.store(false);
        log_file->Flush();
    }
    if (entry.level >= Level::Error) {
        log_file->Flush();
    }
}

void FileBackend::Flush() {
    log_file->Flush();
}

std::unique_ptr<Backend> OpenLogFileBackend() {
    const fs::path& log_dir = Common::FS::GetZuntPath(Common::FS::ZuntPath::LogDir);
    // All missing folders: on a fresh machine not even the data root exists.
    Common::FS::CreateDirs(log_dir);
    return std::make_unique<FileBackend>(log_dir / "zunt_log.txt");
}

} // namespace Common::Log
