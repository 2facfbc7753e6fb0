// Generated files written under temporary names and renamed into place
// together, each only when its content changes.
#include "write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::runtime_error Failure(const std::string& what, const std::string& path, int error) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// True when the file at `path` exists and holds exactly `text`.
bool HoldsExactly(const std::string& path, const std::string& text) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size != text.size()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad() && current == text;
}

// Writes `text` to a new file at `temporary`; errors name `shown`, the
// file the text is meant for. A failed write leaves no file behind.
void WriteNew(const std::string& temporary, const std::string& text, const std::string& shown) {
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) throw Failure("cannot write", shown, errno);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw Failure("cannot write", shown, error);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw Failure("cannot write", shown, error);
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

StagedFiles::StagedFiles(std::string dir, bool create_folder)
    : dir_(std::move(dir)), create_folder_(create_folder) {}

StagedFiles::~StagedFiles() { Discard(); }

std::string StagedFiles::PathOf(const std::string& name) const {
  return dir_.empty() ? name : dir_ + "/" + name;
}

void StagedFiles::CreateFolder() {
  if (folder_ready_ || !create_folder_) return;
  std::vector<std::string> missing;
  std::error_code ec;
  for (fs::path p = fs::path(dir_).lexically_normal(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    missing.insert(missing.begin(), p.string());
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir_, ec);
  if (ec || !fs::is_directory(dir_))
    throw std::runtime_error("cannot create folder " + dir_ + ": " +
                             (ec ? ec.message() : std::strerror(ENOTDIR)));
  created_dirs_ = std::move(missing);
  folder_ready_ = true;
}

void StagedFiles::Write(const std::string& name, const std::string& text) {
  CreateFolder();
  const std::string path = PathOf(name);
  Staged entry{name, {}};
  if (!HoldsExactly(path, text)) {
    entry.temporary = PathOf("." + name + ".tmp-" + std::to_string(::getpid()));
    WriteNew(entry.temporary, text, path);
  }
  for (Staged& earlier : staged_) {
    if (earlier.name != name) continue;
    if (!earlier.temporary.empty() && earlier.temporary != entry.temporary)
      ::unlink(earlier.temporary.c_str());
    earlier = std::move(entry);
    return;
  }
  staged_.push_back(std::move(entry));
}

void StagedFiles::RemoveLeftoversAtCommit(bool (*owned)(const std::string& name)) {
  owned_.push_back(owned);
}

void StagedFiles::Commit() {
  // A folder standing where a file goes is the one failure a rename can
  // meet part-way: find it before any file moves.
  for (const Staged& s : staged_)
    if (!s.temporary.empty() && IsDirectory(PathOf(s.name)))
      throw Failure("cannot write", PathOf(s.name), EISDIR);
  for (Staged& s : staged_) {
    if (s.temporary.empty()) continue;
    if (::rename(s.temporary.c_str(), PathOf(s.name).c_str()) != 0)
      throw Failure("cannot write", PathOf(s.name), errno);
    s.temporary.clear();
  }
  RemoveLeftovers();
  staged_.clear();
  owned_.clear();
  created_dirs_.clear();  // the folder now holds this run's output
}

void StagedFiles::RemoveLeftovers() const {
  if (owned_.empty()) return;
  const std::string dir = dir_.empty() ? "." : dir_;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) throw std::runtime_error("cannot list " + dir + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool written = false, own = false;
    for (const Staged& s : staged_) written = written || s.name == name;
    for (auto owned : owned_) own = own || owned(name);
    if (!own || written || it->is_directory(ec)) continue;
    if (!fs::remove(it->path(), ec) && ec)
      throw std::runtime_error("cannot remove " + it->path().string() + ": " + ec.message());
  }
  if (ec) throw std::runtime_error("cannot list " + dir + ": " + ec.message());
}

void StagedFiles::Discard() {
  for (const Staged& s : staged_)
    if (!s.temporary.empty()) ::unlink(s.temporary.c_str());
  staged_.clear();
  std::error_code ec;
  for (auto it = created_dirs_.rbegin(); it != created_dirs_.rend(); ++it)
    if (!fs::remove(*it, ec)) break;  // not empty: something else lives there
  created_dirs_.clear();
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::path p(path);
  StagedFiles files(p.parent_path().string());
  files.Write(p.filename().string(), text);
  files.Commit();
}

}  // namespace kestrune
