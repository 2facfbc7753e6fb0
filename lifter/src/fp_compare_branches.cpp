// FCMP and FCMPE in front of a B.cond that alone reads their flags. The
// compare's text sets the flag copies from two host compares of the
// operands, and the branch combines the copies again: for B.GT, say, three
// copies and their test where one compare of the operands gives the
// answer. Here the compare's native way branches on its operands (ordered
// there, so each condition is one host compare) and its helper's way on
// the flags it loads; the copies are left unset on the native way, which
// is sound only because nothing reads them behind the branch.
#include "fp_compare_branches.h"

#include <string_view>
#include <vector>

#include "a64.h"
#include "emit_text.h"

namespace kestrune {
namespace {

constexpr std::string_view kFlagNames[] = {"_nf", "_zf", "_cf", "_vf"};
constexpr std::string_view kFlagLoads[] = {"FL(n)", "FL(z)", "FL(c)", "FL(v)"};

// The comment line a word's text starts with (a trace point may stand in
// front of the comment), and the rest behind it.
bool SplitComment(const std::string& text, std::string& comment, std::string& rest) {
  const size_t end = text.find('\n');
  if (end == std::string::npos || end < 3 || text.compare(end - 3, 3, " */") != 0 ||
      text.find("/* ") > end)
    return false;
  comment = text.substr(0, end + 1);
  rest = text.substr(end + 1);
  return rest.find('\n') == rest.size() - 1;  // one line more, and only one
}

// The arguments of the call whose "(" is at `open`, split at its own
// commas; `close` gets the position of its ")".
bool CallArguments(std::string_view text, size_t open, std::vector<std::string>& arguments, size_t& close) {
  int depth = 0;
  size_t from = open + 1;
  for (size_t at = open; at < text.size(); ++at) {
    const char ch = text[at];
    if (ch == '(' || ch == '[') ++depth;
    if (ch == ')' || ch == ']') --depth;
    if ((ch == ',' && depth == 1) || depth == 0) {
      const std::string_view argument = text.substr(from, at - from);
      const size_t first = argument.find_first_not_of(' ');
      if (first == std::string_view::npos) return false;
      arguments.emplace_back(argument.substr(first));
      from = at + 1;
    }
    if (depth == 0) {
      close = at;
      return true;
    }
  }
  return false;
}

// Whether `statements` are flag copies' assignments alone ("_nf=...;").
bool OnlyFlagAssignments(std::string_view statements) {
  size_t at = 0;
  while ((at = statements.find_first_not_of(' ', at)) != std::string_view::npos) {
    bool flag = false;
    for (std::string_view name : kFlagNames) flag |= statements.compare(at, 4, std::string(name) + "=") == 0;
    const size_t end = statements.find(';', at);
    if (!flag || end == std::string_view::npos) return false;
    at = end + 1;
  }
  return true;
}

// The flags a branch condition reads (bit n: kFlagNames[n]); false where
// it holds anything but the copies, their logic and the digits 0 and 1.
bool ConditionFlags(std::string_view condition, unsigned& read) {
  read = 0;
  for (size_t at = 0; at < condition.size();) {
    bool named = false;
    for (unsigned n = 0; n < 4 && !named; ++n)
      if (condition.compare(at, 3, kFlagNames[n]) == 0 &&
          (at + 3 >= condition.size() || !IdentifierChar(condition[at + 3])) &&
          (at == 0 || !IdentifierChar(condition[at - 1]))) {
        read |= 1u << n;
        at += 3;
        named = true;
      }
    if (named) continue;
    if (std::string_view("()!=&|^ 01").find(condition[at]) == std::string_view::npos) return false;
    ++at;
  }
  return read != 0;
}

// The compare's line "{ if (zrv_fpx_fcmpNN(gate, a, b)) { copies } else {
// helper } }": its operands, where its copies begin (`fast`) and the
// helper's way.
bool ParseCompare(const std::string& line, const std::string& width, std::vector<std::string>& arguments,
                  size_t& fast, std::string& helper) {
  const std::string head = "{ if (zrv_fpx_fcmp" + width;
  size_t close = 0;
  if (line.compare(0, head.size() + 1, head + "(") != 0 || !CallArguments(line, head.size(), arguments, close) ||
      arguments.size() != 3 || line.compare(close + 1, 4, ") { ") != 0)
    return false;
  fast = close + 5;
  const size_t otherwise = line.find(" } else { ", close);
  const std::string tail = " } }\n";
  if (otherwise == std::string::npos || line.size() < otherwise + 10 + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0 ||
      !OnlyFlagAssignments(std::string_view(line).substr(fast, otherwise - fast)))
    return false;
  helper = line.substr(otherwise + 10, line.size() - tail.size() - otherwise - 10);
  return true;
}

// The branch's line "    if (condition) goto L_target;": the condition,
// the flags it reads and the target.
bool ParseBranch(const std::string& line, std::string& condition, unsigned& read, std::string& target) {
  const size_t jump = line.rfind(") goto L_");
  if (line.compare(0, 8, "    if (") != 0 || jump == std::string::npos || line.compare(line.size() - 2, 2, ";\n") != 0)
    return false;
  condition = line.substr(8, jump - 8);
  target = line.substr(jump + 7, line.size() - 2 - (jump + 7));
  for (char ch : target)
    if (!IdentifierChar(ch)) return false;
  return ConditionFlags(condition, read) && BraceDepth(condition) == 0;
}

}  // namespace

bool IsFpCompareWord(uint32_t w) { return (w & 0xff20fc07u) == 0x1e202000u; }

bool FoldCompareIntoBranch(uint32_t compare_word, uint32_t branch_word, bool adjacent, std::string& compare,
                           std::string& branch) {
  // FCMP/FCMPE of singles or doubles, and B.cond.
  if (!IsFpCompareWord(compare_word) || (compare_word >> 23 & 1u) || !a64::IsBCond(branch_word)) return false;
  const std::string width = compare_word >> 22 & 1u ? "64" : "32";
  std::string compare_comment, compare_line, branch_comment, branch_line, helper, condition, target;
  std::vector<std::string> arguments;
  size_t fast = 0;
  unsigned read = 0;
  if (!SplitComment(compare, compare_comment, compare_line) || !SplitComment(branch, branch_comment, branch_line) ||
      !ParseCompare(compare_line, width, arguments, fast, helper) || !ParseBranch(branch_line, condition, read, target))
    return false;
  // The helper's way must load every flag the condition reads.
  for (unsigned n = 0; n < 4; ++n)
    if ((read >> n & 1u) && helper.find(kFlagLoads[n]) == std::string::npos) return false;
  const std::string test = "zrv_fpx_cc" + width + "(" + std::to_string(branch_word & 0xfu) + ", " + arguments[1] +
                           ", " + arguments[2] + ")";
  compare = compare_comment + compare_line.substr(0, fast);
  // A trace point in front of the branch's comment stays where it is.
  if (adjacent && branch_comment.compare(0, 7, "    /* ") == 0) {
    compare += "if (" + test + ") goto " + target + "; } else { " + helper + " if (" + condition + ") goto " + target +
               "; } }\n";
    branch = branch_comment;
  } else {
    // The words between keep their place: Z's copy, dead behind the
    // branch and read by none of them, carries the answer to it.
    compare += "_zf = " + test + "; } else { " + helper + " _zf = " + condition + "; } }\n";
    branch = branch_comment + "    if (_zf) goto " + target + ";\n";
  }
  return true;
}

bool CarryRunCompare(uint32_t branch_word, const std::string& label, std::string& text) {
  if (!a64::IsBCond(branch_word)) return false;
  const std::string jump = "goto " + label + ";";
  const size_t at = text.find(jump);
  if (at == std::string::npos || text.find(jump, at + 1) != std::string::npos) return false;
  // The copies the kept way sets from the run's last compare (those live
  // behind it), each as the run writes it.
  size_t from = at;
  for (bool found = true; found;) {
    found = false;
    for (const char* copy : {"_nf=_fln; ", "_zf=_flz; ", "_cf=(uint8_t)!_fln; ", "_vf=0; "}) {
      const size_t length = std::string_view(copy).size();
      if (from >= length && text.compare(from - length, length, copy) == 0) {
        from -= length;
        found = true;
      }
    }
  }
  if (from == at) return false;
  // The run's compare found its operands ordered on this way.
  text.replace(from, at - from, "_zf = zrv_fpx_cc_ordered(" + std::to_string(branch_word & 0xfu) +
                                    ", _fln, _flz, !(_fln | _flz)); ");
  return true;
}

}  // namespace kestrune
