// Conditional selects of loaded registers kept as host conditional moves.
// The guest's compiler chose a CSEL, a select without a branch: a tree
// descent's `at = key < at->key ? at->left : at->right` loads both children
// (LDP) and picks one. clang folds the picked load into its CMOV, and its
// x86 pass then turns every CMOV with a memory operand into a branch (so
// as not to run the load when the other value is taken), which on such a
// key mispredicts at about every other node. The guest runs both loads
// anyway; an empty asm on the loaded register in front of the select keeps
// the value in a host register, so the CMOV stays and the memory is read as
// the guest reads it. Only the selects of a register that a load of the
// same block wrote take it: elsewhere there is no load to fold.
#include "kept_selects.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "a64.h"
#include "emit_text.h"

namespace kestrune {
namespace {

// How far back from a select the load may stand (lines of text).
constexpr size_t kSelectLoadReach = 16;

// The word of a guest word's comment line ("/* 4017bc: 9a848063 */").
bool SelectCommentWord(std::string_view line, uint32_t& word) {
  const size_t open = line.find_first_not_of(' ');
  if (open == std::string_view::npos || line.compare(open, 3, "/* ") != 0) return false;
  const size_t colon = line.find(": ", open);
  if (colon == std::string_view::npos || colon + 13 != line.size() || line.compare(colon + 10, 3, " */") != 0)
    return false;
  word = 0;
  for (size_t at = colon + 2; at < colon + 10; ++at) {
    const char ch = line[at];
    const int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
    if (digit < 0) return false;
    word = word << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// CSEL, CSINC, CSINV and CSNEG of either width.
bool IsRegisterSelect(uint32_t w) { return (w & 0x3fe00800) == 0x1a800000; }

// Whether `line` writes the copy `local` ("_x3 = ...", "_x3=_p0", XL(3)).
bool SelectLineWrites(const std::string& line, const std::string& local, unsigned reg) {
  if (line.find("XL(" + std::to_string(reg) + ")") != std::string::npos) return true;
  for (size_t at = line.find(local); at != std::string::npos; at = line.find(local, at + 1)) {
    const size_t after = at + local.size();
    if ((at == 0 || !IdentifierChar(line[at - 1])) && (after == line.size() || !IdentifierChar(line[after])) &&
        AssignmentAt(line, after) != 0)
      return true;
  }
  return false;
}

// Whether the last write of register `reg` in front of line `select` is a
// guest load with no label or jump between.
bool SelectArmLoaded(const std::vector<std::string>& lines, size_t select, unsigned reg) {
  const std::string local = GeneralRegisterLocal(reg);
  for (size_t back = 1; back <= kSelectLoadReach && back <= select; ++back) {
    const std::string& line = lines[select - back];
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.compare(first, 2, "/*") == 0) continue;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, ":;") == 0) return false;
    for (const char* leaves : {"goto ", "return", "if ("})
      if (line.find(leaves) != std::string::npos) return false;
    if (SelectLineWrites(line, local, reg))
      return line.find("_load") != std::string::npos || line.find("_ldp") != std::string::npos;
  }
  return false;
}

std::vector<std::string> SelectSplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at))
    lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  return lines;
}

}  // namespace

std::string WithLoadedSelectsInRegisters(const std::string& body) {
  std::vector<std::string> lines = SelectSplitLines(body);
  bool changed = false;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    uint32_t w = 0;
    if (!SelectCommentWord(lines[i], w) || !IsRegisterSelect(w)) continue;
    std::string& select = lines[i + 1];
    const size_t first = select.find_first_not_of(' ');
    const std::string target = GeneralRegisterLocal(a64::Rd(w)) + " = ";
    if (first == std::string::npos || select.compare(first, target.size(), target) != 0 ||
        select.find(" ? ") == std::string::npos)
      continue;
    std::string kept;
    for (const unsigned reg : {a64::Rn(w), a64::Rm(w)}) {
      const std::string local = GeneralRegisterLocal(reg);
      if (reg == 31 || kept.find("(" + local + ")") != std::string::npos || !SelectArmLoaded(lines, i, reg))
        continue;
      kept += std::string(kept.empty() ? "" : ", ") + "\"+r\"(" + local + ")";
    }
    if (kept.empty()) continue;
    select.insert(first, "__asm__(\"\" : " + kept + "); ");
    changed = true;
  }
  if (!changed) return body;
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace kestrune
