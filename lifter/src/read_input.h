// Reading an input file whole, with its size bounded before anything is
// read: a file larger than its format can hold, or a device that never
// ends, costs no memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

enum class InputRead {
  kRead,
  kCannotOpen,  // errno says why
  kCannotRead,  // errno says why
  kDevice,      // a character or block device: no module or patch file
  kTooLarge,    // more than the limit
};

// Reads `path` into `bytes` when it holds at most `limit` bytes. A regular
// file's size is known before it is read; a pipe is read until it passes the
// limit. `error` gets errno for kCannotOpen and kCannotRead.
InputRead ReadInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, int& error);

// "the file is larger than the <n> MiB limit" for `limit`.
std::string TooLargeText(uint64_t limit);

}  // namespace kestrune
