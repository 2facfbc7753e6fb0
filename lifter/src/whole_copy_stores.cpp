#include "whole_copy_stores.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "emit_text.h"

namespace kestrune {
namespace {

// The register number of "_vrN" + `behind` at `at`, and one past it.
bool CopyHalfAt(std::string_view text, size_t at, std::string_view behind, std::string& number, size_t& end) {
  size_t length = 0;
  const int n = VectorNameAt(text, at, length);
  end = at + length;
  if (n < 0 || text.compare(end, behind.size(), behind) != 0) return false;
  number = std::to_string(n);
  end += behind.size();
  return true;
}

// "_vrN[0]=_t; _vrN[1]=0;" at `at`: the register, the local and the end.
bool HalvesAt(std::string_view text, size_t at, std::string& number, std::string& local, size_t& end) {
  if (!CopyHalfAt(text, at, "[0]=", number, end) || end >= text.size() || text[end] != '_') return false;
  const size_t name = end;
  while (end < text.size() && IdentifierChar(text[end])) ++end;
  local = std::string(text.substr(name, end - name));
  std::string again;
  if (text.compare(end, 2, "; ") != 0 || !CopyHalfAt(text, end + 2, "[1]=0;", again, end)) return false;
  return again == number;
}

// Whether `line` names register `number`'s copy as "_vrN" or through a
// macro.
bool NamesCopy(std::string_view line, const std::string& number) {
  const std::string name = "_vr" + number;
  size_t length = 0;
  for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1))
    if (VectorNameAt(line, at, length) >= 0 && length == name.size()) return true;
  for (const char* macro : {"VS(", "VL(", "VD("})
    if (line.find(macro + number + ")") != std::string_view::npos) return true;
  return false;
}

// Whether the next line from `from` on that names the copy reads it whole:
// a floating-point word's native attempt, a run's copy-in or a store into
// the record. A copy read back as 8 bytes (a move of D through a general
// register) is better left in halves, which the host compiler keeps out
// of memory.
bool ReadWholeNext(std::string_view body, size_t from, const std::string& number) {
  constexpr int kLinesAhead = 40;
  for (int lines = 0; lines < kLinesAhead && from < body.size(); ++lines) {
    const size_t end = std::min(body.find('\n', from), body.size());
    const std::string_view line = body.substr(from, end - from);
    if (NamesCopy(line, number))
      return line.find("zrv_fpx_") != std::string_view::npos ||
             line.find(", _vr" + number + ", 16);") != std::string_view::npos ||
             line.find("VS(" + number + ")") != std::string_view::npos;
    from = end + 1;
  }
  return false;
}

}  // namespace

std::string WithWholeCopyStores(const std::string& body) {
  std::string out;
  size_t copied = 0;
  for (size_t at = body.find("_vr"); at != std::string::npos; at = body.find("_vr", at + 3)) {
    std::string number, local;
    size_t end = 0;
    if (!HalvesAt(body, at, number, local, end)) continue;
    const size_t next_line = body.find('\n', end);
    if (next_line == std::string::npos || !ReadWholeNext(body, next_line + 1, number)) continue;
    out.append(body, copied, at - copied);
    out += "memcpy(_vr" + number + ", &((zrv_u64x2){" + local + ", 0}), 16);";
    copied = end;
    at = end - 3;
  }
  if (copied == 0) return body;
  out.append(body, copied, std::string::npos);
  return out;
}

}  // namespace kestrune
