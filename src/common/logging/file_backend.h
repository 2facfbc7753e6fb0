// The log file sink: "zunt_log.txt" in the log folder, the previous run's
// log kept beside it, the user's name replaced, capped in size.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs/file.h"
#include "common/logging/backend.h"

namespace Common::Log {

class FileBackend final : public Backend {
public:
    // Keeps the file at `log_path` as its ".old.txt" and starts it anew.
    explicit FileBackend(const std::filesystem::path& log_path);
    ~FileBackend() override;

    void Write(const Entry& entry) override;
    void Flush() override;

private:
    std::optional<Common::FS::IOFile> log_file;
    // Bytes written so far; a line's bytes are counted before it is
    // written, so only the one line that crosses the cap gets through even
    // when several threads log at once.
    std::atomic<u64> written{0};
    std::atomic<bool> enabled{true};
};

// Opens the log file in the log folder, creating missing folders.
std::unique_ptr<Backend> OpenLogFileBackend();

// Replaces `name` by "user" where it stands as a whole word or path
// component, so that short names do not garble other words.
void CensorUsername(std::string& line, std::string_view name);

} // namespace Common::Log
