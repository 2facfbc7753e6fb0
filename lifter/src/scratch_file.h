// Records that one pass writes and a later pass reads back in the same
// order, for data too large to keep in memory at once (the translated
// functions of a large module).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrune {

// A file with no name: it is removed as soon as it is opened, so a run that
// ends in any way leaves nothing behind.
class ScratchFile {
 public:
  // Creates the file at `path`, which must not exist yet (in a folder the
  // run writes anyway, not a memory-backed /tmp). Throws "cannot write
  // <path>: <reason>".
  explicit ScratchFile(std::string path);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void PutNumber(uint64_t number);
  void PutText(const std::string& text);
  // Reads from the first record on.
  void Rewind();
  // Throw "cannot read <path>: ..." past the end of what was written.
  uint64_t TakeNumber();
  std::string TakeText();

 private:
  void Put(const void* bytes, size_t size);
  void Take(void* bytes, size_t size);

  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace kestrune
