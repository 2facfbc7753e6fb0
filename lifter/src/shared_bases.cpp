#include "shared_bases.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "emit_text.h"
#include "guest_addresses.h"

namespace kestrune {
namespace {

// Masked addresses a loop's pointer must be the base of to be tested.
constexpr int kMasksPerPointer = 2;
// Lines a loop may span: each is written twice.
constexpr size_t kLongestLoop = 24;
// Lines two overlapping loops may span together where they walk several
// pointers (a merge's two lists and its tail).
constexpr size_t kLongestJoin = 40;

// One line of the function text and what a loop's copy needs to know of it.
struct TextLine {
  std::string text;
  bool joinable = false;  // a whole statement at the function's level
  std::string label;      // the label a line at that level defines
  std::vector<Access> accesses;
};

bool DeclaresLocal(const std::string& statement) {
  size_t word = 0;
  while (word < statement.size() && IdentifierChar(statement[word])) ++word;
  if (word == 0 || word + 1 >= statement.size() || statement[word] != ' ') return false;
  static const char* const kStatements[] = {"goto", "return", "if", "else", "do", "while", "for", "switch"};
  const std::string first = statement.substr(0, word);
  if (std::find(std::begin(kStatements), std::end(kStatements), first) != std::end(kStatements)) return false;
  return IdentifierChar(statement[word + 1]) || statement[word + 1] == '*';
}

// A line that can go into a copy: balanced braces at the function's level,
// no label (a jump into the copies), directive or declaration.
bool WholeStatement(const std::string& line, long depth_before) {
  if (depth_before != 1) return false;
  long depth = 0;
  for (const char ch : line) {
    depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    if (depth < 0) return false;
  }
  const size_t first = line.find_first_not_of(' ');
  if (depth != 0 || first == std::string::npos || line[first] == '#') return false;
  if (line.find(":;") != std::string::npos || line.find("case ") != std::string::npos) return false;
  return !DeclaresLocal(line.substr(first));
}

// "NAME" of a line "NAME:;", else "".
std::string LabelOf(const std::string& line) {
  size_t end = 0;
  while (end < line.size() && IdentifierChar(line[end])) ++end;
  if (end == 0 || line.compare(end, 3, ":;\n") != 0 || end + 3 != line.size()) return "";
  return line.substr(0, end);
}

std::vector<TextLine> TextLinesOf(const std::string& text) {
  std::vector<TextLine> lines;
  long depth = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    TextLine line;
    line.text = text.substr(at, end - at);
    line.joinable = WholeStatement(line.text, depth);
    line.label = depth == 1 ? LabelOf(line.text) : "";
    if (line.joinable) line.accesses = AccessesOf(line.text);
    depth += BraceDepth(line.text);
    lines.push_back(std::move(line));
    at = end;
  }
  return lines;
}

// A loop of lines [first, last]: from a label to the last line that jumps
// back to it, every line in between a whole statement or a label; a joined
// one spans two such loops that overlap.
struct PointerLoop {
  size_t first = 0, last = 0;
  bool joined = false;
};

bool Overlap(const PointerLoop& x, const PointerLoop& y) { return x.first <= y.last && y.first <= x.last; }

// Inner loops first; a loop that overlaps one taken is left out.
void TakeInnerFirst(std::vector<PointerLoop> loops, std::vector<PointerLoop>& taken) {
  std::stable_sort(loops.begin(), loops.end(),
                   [](const PointerLoop& x, const PointerLoop& y) { return x.last - x.first < y.last - y.first; });
  for (const PointerLoop& loop : loops) {
    const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const PointerLoop& t) { return Overlap(loop, t); });
    if (!overlaps) taken.push_back(loop);
  }
}

std::vector<PointerLoop> SingleLoopsOf(const std::vector<TextLine>& lines) {
  std::vector<PointerLoop> loops;
  for (size_t a = 0; a < lines.size(); ++a) {
    if (lines[a].label.empty()) continue;
    const std::string back = "goto " + lines[a].label + ";";
    size_t last = a;
    for (size_t j = a + 1; j < lines.size() && j <= a + kLongestLoop; ++j) {
      if (!lines[j].joinable && lines[j].label.empty()) break;
      if (lines[j].text.find(back) != std::string::npos) last = j;
    }
    if (last > a) loops.push_back({a, last});
  }
  return loops;
}

// Each pair of loops where the second starts inside the first and ends
// behind it, as one loop.
std::vector<PointerLoop> JoinedLoopsOf(const std::vector<PointerLoop>& loops) {
  std::vector<PointerLoop> joined;
  for (const PointerLoop& x : loops)
    for (const PointerLoop& y : loops)
      if (x.first < y.first && y.first <= x.last && x.last < y.last && y.last - x.first <= kLongestJoin)
        joined.push_back({x.first, y.last, true});
  return joined;
}

bool ReloadsRegister(const std::string& line, int reg) {
  const std::string n = std::to_string(reg);
  return line.find("XL(" + n + ")") != std::string::npos || line.find("XD(" + n + ")") != std::string::npos;
}

// Whether `_xN` stands in the line as a whole name.
bool NamesRegister(const std::string& line, int reg) {
  const std::string name = "_x" + std::to_string(reg);
  for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !IdentifierChar(line[at - 1])) && (end >= line.size() || !IdentifierChar(line[end]))) return true;
  }
  return false;
}

bool JumpsAway(const std::string& line) { return line.find("goto ") != std::string::npos; }

// A register the loop's accesses share: where they stand (one list a
// line, from the loop's first), the offsets they reach, and the lines that
// write it (each followed by its test).
struct LoopPointer {
  int reg = -1, masks = 0;
  int64_t lowest = kLargestOffset, highest = -kLargestOffset;
  std::vector<std::vector<size_t>> positions;
  std::vector<bool> writes;
};

// Whether the line opens with a plain assignment to the register: a write
// that runs whenever the line does (one inside a condition may not).
bool AssignedFirst(const std::string& line, int reg) {
  const std::string name = "_x" + std::to_string(reg);
  size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos || line.compare(at, name.size(), name) != 0) return false;
  at = line.find_first_not_of(' ', at + name.size());
  return at != std::string::npos && line[at] == '=' && line.compare(at, 2, "==") != 0;
}

// Whether the line is `_xN = ...;` with no other write of the register:
// its accesses, evaluated before the assignment, read the value it held
// (`p = p->next`).
bool ReadsBeforeAssigning(const std::string& line, int reg) {
  if (!AssignedFirst(line, reg) || ReloadsRegister(line, reg)) return false;
  const std::string name = "_x" + std::to_string(reg);
  const size_t after = line.find('=', line.find(name)) + 1;
  return !NameWritten(line, name, after, line.size());
}

// The accesses of the loop based on `reg` that read the value it holds at
// the line's start (in a joined loop a line's own load of it too); none
// where a line that writes it also jumps (the jump would skip the test
// behind the write).
LoopPointer PointerOf(const std::vector<TextLine>& lines, const PointerLoop& loop, int reg) {
  const std::string name = "_x" + std::to_string(reg);
  LoopPointer pointer;
  pointer.reg = reg;
  for (size_t j = loop.first; j <= loop.last; ++j) {
    const std::string& text = lines[j].text;
    const bool writes = NameWritten(text, name, 0, text.size()) || ReloadsRegister(text, reg);
    if (writes && JumpsAway(text)) return {};
    const bool reads_first = loop.joined && ReadsBeforeAssigning(text, reg);
    std::vector<size_t> here;
    for (const Access& access : lines[j].accesses) {
      if (!access.address.known || access.address.reg != reg) continue;
      if (writes && !reads_first && (ReloadsRegister(text, reg) || NameWritten(text, name, 0, access.at))) continue;
      for (const int64_t start : access.starts) {
        pointer.lowest = std::min(pointer.lowest, access.address.offset + start);
        pointer.highest = std::max(pointer.highest, access.address.offset + start);
      }
      pointer.masks += static_cast<int>(access.starts.size());
      here.push_back(access.at);
    }
    pointer.positions.push_back(here);
    pointer.writes.push_back(writes);
  }
  return pointer;
}

// Whether the loop loads the register's values: a line that writes it
// holds an access, or reads a register that such a line writes (a CSEL or
// a copy of a loaded pointer). A pointer stepped by arithmetic alone has
// its window test in the counted loops' copies.
bool LoadedInLoop(const std::vector<TextLine>& lines, const PointerLoop& loop, int reg) {
  std::vector<int> loaded;
  for (size_t j = loop.first; j <= loop.last; ++j)
    if (!lines[j].accesses.empty())
      for (int r = 0; r < 31; ++r)
        if (NameWritten(lines[j].text, "_x" + std::to_string(r), 0, lines[j].text.size())) loaded.push_back(r);
  const std::string name = "_x" + std::to_string(reg);
  for (size_t j = loop.first; j <= loop.last; ++j) {
    const std::string& text = lines[j].text;
    if (!NameWritten(text, name, 0, text.size())) continue;
    if (!lines[j].accesses.empty()) return true;
    for (const int r : loaded)
      if (r != reg && NamesRegister(text, r)) return true;
  }
  return false;
}

// The register with the most accesses in the loop, or none (reg -1).
LoopPointer BestPointer(const std::vector<TextLine>& lines, const PointerLoop& loop) {
  LoopPointer best;
  for (size_t j = loop.first; j <= loop.last; ++j)
    for (const Access& access : lines[j].accesses) {
      // sp has the stack window of its own.
      if (!access.address.known || access.address.reg < 0 || access.address.reg == 31) continue;
      if (access.address.reg == best.reg || !LoadedInLoop(lines, loop, access.address.reg)) continue;
      LoopPointer pointer = PointerOf(lines, loop, access.address.reg);
      if (pointer.masks > best.masks) best = pointer;
    }
  return best.masks >= kMasksPerPointer ? best : LoopPointer{};
}

// Whether a line of the loop writes x30: a call.
bool LoopCalls(const std::vector<TextLine>& lines, const PointerLoop& loop) {
  for (size_t j = loop.first; j <= loop.last; ++j)
    if (NameWritten(lines[j].text, "_x30", 0, lines[j].text.size())) return true;
  return false;
}

// A joined loop's pointers: every register the loop loads that is the base
// of enough of its masked addresses; none where fewer than two qualify.
// They share one range of offsets, so one test holds for each. A loop that
// calls gets none: the host compiler then keeps both copies' values across
// the call, which cost more than the masks (a list's removal loop that
// frees on one way).
std::vector<LoopPointer> JoinedPointers(const std::vector<TextLine>& lines, const PointerLoop& loop) {
  std::vector<LoopPointer> pointers;
  if (LoopCalls(lines, loop)) return pointers;
  for (int reg = 0; reg < 31; ++reg) {
    if (!LoadedInLoop(lines, loop, reg)) continue;
    LoopPointer pointer = PointerOf(lines, loop, reg);
    if (pointer.masks >= kMasksPerPointer) pointers.push_back(std::move(pointer));
  }
  if (pointers.size() < 2) return {};
  int64_t lowest = kLargestOffset, highest = -kLargestOffset;
  for (const LoopPointer& pointer : pointers) {
    lowest = std::min(lowest, pointer.lowest);
    highest = std::max(highest, pointer.highest);
  }
  for (LoopPointer& pointer : pointers) {
    pointer.lowest = lowest;
    pointer.highest = highest;
  }
  return pointers;
}

// The pointers a loop tests: a joined loop's set, else the one best.
std::vector<LoopPointer> PointersOf(const std::vector<TextLine>& lines, const PointerLoop& loop) {
  if (loop.joined) return JoinedPointers(lines, loop);
  LoopPointer best = BestPointer(lines, loop);
  if (best.reg < 0) return {};
  return {best};
}

// Where no offset is negative the register itself is compared: at most
// ZR_MEM_MASK less the highest offset, no sum wraps or leaves the window.
std::string PointerTest(const LoopPointer& pointer) {
  const std::string name = "_x" + std::to_string(pointer.reg);
  if (pointer.lowest < 0) return WindowTest(name, pointer.lowest, pointer.highest);
  return name + " <= ZR_MEM_MASK - " + std::to_string(pointer.highest) + "ULL";
}

// The test of every pointer at once; with no negative offset one compare
// of their bits together (at least any of them).
std::string PointersTest(const std::vector<LoopPointer>& pointers) {
  if (pointers.size() == 1) return PointerTest(pointers[0]);
  std::string all;
  for (const LoopPointer& pointer : pointers)
    all += (all.empty() ? "" : pointers[0].lowest < 0 ? " && " : "|") +
           (pointers[0].lowest < 0 ? PointerTest(pointer) : "_x" + std::to_string(pointer.reg));
  if (pointers[0].lowest < 0) return all;
  return "(" + all + ") <= ZR_MEM_MASK - " + std::to_string(pointers[0].highest) + "ULL";
}

// Whether the line is `_xN = _xM;` with M another of the pointers: the copy
// holds what M's test holds for.
bool CopiesPointer(const std::string& line, int reg, const std::vector<LoopPointer>& pointers) {
  for (const LoopPointer& other : pointers)
    if (other.reg != reg && line == "    _x" + std::to_string(reg) + " = _x" + std::to_string(other.reg) + ";\n")
      return true;
  return false;
}

// A line of only a word's comment (or blank).
bool CommentOnly(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos || line[first] == '\n') return true;
  return line.compare(first, 2, "/*") == 0 && line.find("*/") == line.size() - 3 &&
         line.find("*/") == line.rfind("*/");
}

// The first line behind line k of the loop that is not a comment.
size_t NextStatement(const std::vector<TextLine>& lines, const PointerLoop& loop, size_t k) {
  size_t next = loop.first + k + 1;
  while (next < loop.last && CommentOnly(lines[next].text)) ++next;
  return next;
}

// Whether the test behind line k of the loop is needed: it writes the
// register, and the next statement does not assign it again before an
// access based on it.
bool TestedBehind(const std::vector<TextLine>& lines, const PointerLoop& loop, const LoopPointer& pointer, size_t k) {
  if (!pointer.writes[k]) return false;
  const size_t next = NextStatement(lines, loop, k);
  k = next - loop.first - 1;
  return next > loop.last || !lines[next].label.empty() || !AssignedFirst(lines[next].text, pointer.reg) ||
         !pointer.positions[k + 1].empty();
}

// Whether the statement behind line k assigns the register with no access
// based on it in front of the write, and the test behind it stands.
bool WrittenFirst(const std::vector<TextLine>& lines, const PointerLoop& loop, const LoopPointer& pointer,
                  size_t k) {
  const size_t next = NextStatement(lines, loop, k);
  if (next > loop.last || !lines[next].label.empty()) return false;
  const size_t n = next - loop.first;
  return AssignedFirst(lines[next].text, pointer.reg) && pointer.positions[n].empty() &&
         TestedBehind(lines, loop, pointer, n);
}

// The tests behind line k of the second copy: of each pointer the line
// writes, unless its value is a copy of another one.
std::string TestsBehind(const std::vector<TextLine>& lines, const PointerLoop& loop,
                        const std::vector<LoopPointer>& pointers, size_t k) {
  std::string tests;
  for (const LoopPointer& pointer : pointers) {
    if (!TestedBehind(lines, loop, pointer, k)) continue;
    if (pointers.size() > 1 && CopiesPointer(lines[loop.first + k].text, pointer.reg, pointers)) continue;
    tests += (tests.empty() ? "" : " && ") + PointerTest(pointer);
  }
  return tests;
}

// The accesses of line k based on any of the pointers, in order.
std::vector<size_t> PositionsAt(const std::vector<LoopPointer>& pointers, size_t k) {
  std::vector<size_t> positions;
  for (const LoopPointer& pointer : pointers)
    positions.insert(positions.end(), pointer.positions[k].begin(), pointer.positions[k].end());
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// The loop as two copies: the lines as they were, each label testing the
// pointers and going on in the unmasked copy where they hold; the copy
// tests a pointer behind each write and goes on in the first where not.
std::string LoopText(const std::vector<TextLine>& lines, const PointerLoop& loop,
                     const std::vector<LoopPointer>& pointers) {
  const std::string test = PointersTest(pointers), tag = std::to_string(loop.first);
  const auto resume = [&](size_t k) { return "ZP_" + tag + "_" + std::to_string(k); };
  std::vector<std::string> labels;
  for (size_t j = loop.first; j <= loop.last; ++j)
    if (!lines[j].label.empty()) labels.push_back(lines[j].label);
  const auto copied = [&](const std::string& name) {
    return std::find(labels.begin(), labels.end(), name) != labels.end() ? name + "_p" + tag : name;
  };
  std::string first, second;
  for (size_t j = loop.first; j <= loop.last; ++j) {
    const size_t k = j - loop.first;
    const TextLine& line = lines[j];
    first += line.text;
    if (!line.label.empty()) {
      // Where the next statement writes the one pointer before any access,
      // its own test behind it stands for the label's.
      first += pointers.size() == 1 && WrittenFirst(lines, loop, pointers[0], k)
                   ? "    goto " + copied(line.label) + ";\n"
                   : "    if (DUDORI_LIKELY(" + test + ")) goto " + copied(line.label) + ";\n";
      second += copied(line.label) + ":;\n";
      continue;
    }
    second += RenamedIdentifiers(WithUnmaskedAccesses(line.text, PositionsAt(pointers, k)), copied);
    const std::string behind = TestsBehind(lines, loop, pointers, k);
    if (!behind.empty()) {
      first += resume(k) + ":;\n";
      second += "    if (!DUDORI_LIKELY(" + behind + ")) goto " + resume(k) + ";\n";
    }
  }
  return first + "    goto ZQ_" + tag + ";\n" + second + "ZQ_" + tag + ":;\n";
}

// The loops written in two copies, in order: joined loops with several
// pointers first, then single loops that overlap none of them.
std::vector<PointerLoop> TestedLoopsOf(const std::vector<TextLine>& lines) {
  const std::vector<PointerLoop> singles = SingleLoopsOf(lines);
  std::vector<PointerLoop> joined;
  for (const PointerLoop& loop : JoinedLoopsOf(singles))
    if (!JoinedPointers(lines, loop).empty()) joined.push_back(loop);
  std::vector<PointerLoop> taken;
  TakeInnerFirst(joined, taken);
  TakeInnerFirst(singles, taken);
  std::sort(taken.begin(), taken.end(), [](const PointerLoop& x, const PointerLoop& y) { return x.first < y.first; });
  return taken;
}

}  // namespace

std::string WithSharedBasesTested(const std::string& text) {
  const std::vector<TextLine> lines = TextLinesOf(text);
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  for (const PointerLoop& loop : TestedLoopsOf(lines)) {
    const std::vector<LoopPointer> pointers = PointersOf(lines, loop);
    if (pointers.empty()) continue;
    for (; next < loop.first; ++next) out += lines[next].text;
    out += LoopText(lines, loop, pointers);
    next = loop.last + 1;
  }
  for (; next < lines.size(); ++next) out += lines[next].text;
  return out;
}

}  // namespace kestrune
