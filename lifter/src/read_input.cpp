// Bounded reading of the lifter's input files.
#include "read_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace kestrune {

InputRead ReadInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, int& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) {
    error = errno;
    return InputRead::kCannotOpen;
  }
  struct stat status {};
  if (fstat(fileno(in.get()), &status) == 0) {
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return InputRead::kDevice;
    if (S_ISREG(status.st_mode)) {
      if (static_cast<uint64_t>(status.st_size) > limit) return InputRead::kTooLarge;
      bytes.reserve(static_cast<size_t>(status.st_size));
    }
  }
  bytes.clear();
  uint8_t chunk[1 << 16];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
    // A file that grew after it was measured, or a pipe, stops at the limit.
    if (n > limit - bytes.size()) return InputRead::kTooLarge;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (std::ferror(in.get())) {
    error = errno;
    return InputRead::kCannotRead;
  }
  return InputRead::kRead;
}

std::string TooLargeText(uint64_t limit) {
  return "the file is larger than the " + std::to_string(limit >> 20) + " MiB limit";
}

}  // namespace kestrune
