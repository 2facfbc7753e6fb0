#include "scratch_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kestrune {
namespace {

constexpr size_t kBuffer = size_t{1} << 20;

std::runtime_error ScratchFailure(const char* what, const std::string& path, int error) {
  return std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(error));
}

}  // namespace

ScratchFile::ScratchFile(std::string path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "w+bx");
  if (file_ == nullptr) throw ScratchFailure("cannot write", path_, errno);
  ::unlink(path_.c_str());
  std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
}

ScratchFile::~ScratchFile() { std::fclose(file_); }

void ScratchFile::Put(const void* bytes, size_t size) {
  if (size != 0 && std::fwrite(bytes, 1, size, file_) != size) throw ScratchFailure("cannot write", path_, errno);
}

void ScratchFile::Take(void* bytes, size_t size) {
  if (size == 0 || std::fread(bytes, 1, size, file_) == size) return;
  if (std::ferror(file_)) throw ScratchFailure("cannot read", path_, errno);
  throw std::runtime_error("cannot read " + path_ + ": it ends before its last record");
}

void ScratchFile::PutNumber(uint64_t number) { Put(&number, sizeof number); }

void ScratchFile::PutText(const std::string& text) {
  PutNumber(text.size());
  Put(text.data(), text.size());
}

void ScratchFile::Rewind() {
  if (std::fflush(file_) != 0) throw ScratchFailure("cannot write", path_, errno);
  std::rewind(file_);
}

uint64_t ScratchFile::TakeNumber() {
  uint64_t number = 0;
  Take(&number, sizeof number);
  return number;
}

std::string ScratchFile::TakeText() {
  const uint64_t size = TakeNumber();
  std::string text;
  // Grown as the bytes arrive, so a bad size fails on the read, not on
  // an allocation.
  constexpr uint64_t kPiece = uint64_t{1} << 20;
  for (uint64_t done = 0; done < size;) {
    const size_t piece = static_cast<size_t>(std::min(kPiece, size - done));
    text.resize(text.size() + piece);
    Take(text.data() + done, piece);
    done += piece;
  }
  return text;
}

}  // namespace kestrune
