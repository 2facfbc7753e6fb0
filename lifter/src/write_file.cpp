// Writes a file only when its content changes.
#include "write_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kestrune {
namespace {

// True when the file at `path` exists and holds exactly `text`.
bool HoldsExactly(const std::string& path, const std::string& text) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size != text.size()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad() && current == text;
}

}  // namespace

void WriteFile(const std::string& path, const std::string& text) {
  if (HoldsExactly(path, text)) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kestrune
