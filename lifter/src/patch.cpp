// Patch and mod files: one command-line argument (a file or a folder) to a
// list of patch files, the IPS and IPS32 record reader, and the text
// helpers shared with the patch-text parser.
#include "patch.h"

#include "read_input.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace kestrune {
namespace fs = std::filesystem;

namespace patch {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsPatchFile(const std::string& path) {
  std::string ext = Lower(fs::path(path).extension().string());
  return ext == ".pchtxt" || ext == ".ips";
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool HexBytes(const std::string& text, std::vector<uint8_t>& out, bool pad_odd) {
  std::string digits = text;
  if (digits.size() % 2 != 0) {
    if (!pad_odd) return false;
    digits += '0';
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  out = std::move(bytes);
  return true;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> data;
  int error = 0;
  switch (ReadInput(path, kMaxPatchFileSize, data, error)) {
    case InputRead::kRead: return data;
    case InputRead::kTooLarge: throw Error(path, 0, TooLargeText(kMaxPatchFileSize));
    default: throw Error(path, 0, "cannot read");
  }
}

std::runtime_error Error(const std::string& file, uint64_t line, const std::string& message) {
  std::string where = line ? file + ":" + std::to_string(line) : file;
  return std::runtime_error(where + ": " + message);
}

}  // namespace patch

namespace {

// IPS uses 3-byte offsets and the footer "EOF"; IPS32 4-byte offsets and
// "EEOF". Either footer may be followed by a 3-byte truncation value.
struct IpsFormat {
  size_t offset_bytes;
  std::string footer;
};

class IpsReader {
 public:
  IpsReader(const std::string& path, const std::vector<uint8_t>& data, size_t position)
      : path_(path), data_(data), position_(position) {}

  bool AtFooter(const IpsFormat& format) const {
    const std::string& f = format.footer;
    size_t remaining = data_.size() - position_;
    return remaining >= f.size() && remaining <= f.size() + 3 &&
           std::equal(f.begin(), f.end(), data_.begin() + static_cast<std::ptrdiff_t>(position_));
  }

  uint64_t BigEndian(size_t count) {
    Need(count);
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value << 8 | data_[position_++];
    return value;
  }

  std::vector<uint8_t> Bytes(size_t count) {
    Need(count);
    auto begin = data_.begin() + static_cast<std::ptrdiff_t>(position_);
    position_ += count;
    return {begin, begin + static_cast<std::ptrdiff_t>(count)};
  }

  void Skip(size_t count) {
    Need(count);
    position_ += count;
  }

  void Need(size_t count) const {
    if (data_.size() - position_ < count) throw patch::Error(path_, 0, "truncated");
  }

 private:
  const std::string& path_;
  const std::vector<uint8_t>& data_;
  size_t position_;
};

IpsFormat IpsHeader(const std::string& path, const std::vector<uint8_t>& data) {
  auto starts_with = [&](const char* magic) {
    return data.size() >= 5 && std::equal(magic, magic + 5, data.begin());
  };
  if (starts_with("PATCH")) return {3, "EOF"};
  if (starts_with("IPS32")) return {4, "EEOF"};
  throw patch::Error(path, 0, "not an IPS / IPS32 file");
}

// Where the records of one IPS file go. Without images every record is
// kept; with them, each is checked against the segments of the image the
// file patches and against its write budget before its bytes are made, and
// none is kept when the file patches no image.
class IpsRecords {
 public:
  IpsRecords(PatchFile& file, const std::vector<Image>* images) : file_(file), images_(images) {
    if (images_) target_ = FindPatchTarget(file_, *images_);
    if (target_) budget_.emplace(file_.path, (*images_)[target_->module]);
  }

  // Whether a record of `size` bytes at `offset` is to be kept.
  bool Keep(uint64_t offset, uint64_t size) {
    if (!images_) return true;
    if (!target_) return false;
    SegmentOfWrite(file_, (*images_)[target_->module], target_->header, offset, size);
    budget_->Take(size);
    return true;
  }

 private:
  PatchFile& file_;
  const std::vector<Image>* images_;
  std::optional<PatchTarget> target_;
  std::optional<WriteBudget> budget_;
};

// Regular files (links followed) with a patch extension under `root`, each
// folder walked once: a folder reached again through a symbolic link, as in
// a link loop, is skipped. Children are taken in byte order of their names,
// so the depth-first walk yields the files in path order and the first
// path to a shared folder is the one kept.
std::vector<fs::path> CollectPatchFiles(const fs::path& root) {
  std::vector<fs::path> files;
  std::set<fs::path> walked;
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    if (!walked.insert(fs::canonical(dir)).second) continue;
    std::vector<fs::path> children;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) children.push_back(e.path());
    std::sort(children.begin(), children.end());
    std::vector<fs::path> subdirs;
    for (const fs::path& child : children) {
      std::error_code ec;
      fs::file_status status = fs::status(child, ec);  // a broken or looping link: not found
      if (fs::is_directory(status)) {
        subdirs.push_back(child);
      } else if (fs::is_regular_file(status) && patch::IsPatchFile(child.string())) {
        files.push_back(child);
      }
    }
    // Files and folders of one level interleave in path order; the final
    // sort puts each file after the folders that sort before it.
    pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

WriteBudget::WriteBudget(const std::string& path, const Image& image)
    : path_(path), image_name_(image.name), limit_((uint64_t{16} << 20) + 2 * image.bytes.size()), left_(limit_) {}

void WriteBudget::Take(uint64_t size) {
  constexpr uint64_t kWriteCost = 64;
  if (size > left_ || kWriteCost > left_ - size)
    throw patch::Error(path_, 0,
                       "the writes take more than " + std::to_string(limit_) + " bytes (16 MiB and twice " +
                           image_name_ + "'s size, each write 64 bytes beside its own)");
  left_ -= size + kWriteCost;
}

const Image& LargestImage(const std::vector<Image>& images) {
  if (images.empty()) throw std::logic_error("LargestImage: no image");
  return *std::max_element(images.begin(), images.end(),
                           [](const Image& a, const Image& b) { return a.bytes.size() < b.bytes.size(); });
}

std::vector<std::string> ListPatchFiles(const std::string& argument) {
  std::vector<std::string> paths;
  std::error_code ec;
  fs::file_status status = fs::status(argument, ec);
  if (fs::is_directory(status)) {
    for (const fs::path& p : CollectPatchFiles(argument)) paths.push_back(p.string());
    if (paths.empty()) throw std::runtime_error(argument + ": no .pchtxt or .ips files");
  } else if (fs::is_regular_file(status) && patch::IsPatchFile(argument)) {
    paths.push_back(argument);
  } else if (!fs::exists(status)) {
    throw std::runtime_error(argument + ": no such file or folder");
  } else {
    throw std::runtime_error(argument + ": not a .pchtxt / .ips file or a directory");
  }
  return paths;
}

PatchFile ReadIps(const std::string& path, const std::vector<uint8_t>& data, const std::vector<Image>* images) {
  PatchFile file;
  file.path = path;
  std::string stem = fs::path(path).stem().string();
  if (!patch::HexBytes(stem, file.build_id, true) || file.build_id.empty() ||
      file.build_id.size() > patch::kMaxBuildIdBytes)
    throw patch::Error(path, 0, "an .ips file is named after the build id it patches (<hex>.ips)");
  IpsFormat format = IpsHeader(path, data);
  IpsReader reader(path, data, 5);
  IpsRecords records(file, images);
  while (!reader.AtFooter(format)) {
    uint64_t offset = reader.BigEndian(format.offset_bytes);
    uint64_t size = reader.BigEndian(2);
    if (size != 0) {
      reader.Need(size);
      if (records.Keep(offset, size)) file.writes.push_back({offset, reader.Bytes(size)});
      else reader.Skip(size);
      continue;
    }
    // A run is checked before it is expanded: five bytes of the file make
    // up to 64 KiB of writes.
    uint64_t run = reader.BigEndian(2);
    uint8_t value = static_cast<uint8_t>(reader.BigEndian(1));
    if (run != 0 && records.Keep(offset, run)) file.writes.push_back({offset, std::vector<uint8_t>(run, value)});
  }
  return file;
}

PatchFile ReadPatchFile(const std::string& path, const std::vector<Image>* images) {
  bool text = patch::Lower(fs::path(path).extension().string()) == ".pchtxt";
  return text ? ParsePchtxt(path, images) : ReadIps(path, patch::ReadFileBytes(path), images);
}

std::vector<PatchFile> LoadPatches(const std::string& argument) {
  std::vector<PatchFile> files;
  for (const std::string& path : ListPatchFiles(argument)) {
    PatchFile file = ReadPatchFile(path);
    file.source = argument;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace kestrune
