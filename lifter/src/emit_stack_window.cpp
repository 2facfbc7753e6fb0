// The guest stack tested once against the window. In the direct memory mode
// every access masks its guest address (ZR_MEM_AT), two host instructions
// beside the access. In a function whose stack pointer moves only by
// immediates (ADD and SUB of sp, the write-back of an access based on sp),
// every access based on sp lies at an offset from the function's entry sp
// that its words alone tell, so one range holds them all. Where sp puts
// that range inside the window the mask changes none of them: the function
// runs a copy of its statements whose accesses based on sp add the address
// unmasked (ZR_MEM_IN); otherwise its statements as they were.
// The copy takes sp from the record at its entry and tests it against the
// range; wherever the statements take sp from the record (its first read,
// and behind every call, which may return with sp anywhere) it keeps its
// own where the record holds the same. A failed test or a changed sp goes
// on at the same place of the masked statements, with the same locals.
// Both compute the same registers, flags and memory, and an sp outside the
// window wraps or faults in the masked statements as before.
#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "a64.h"
#include "emit_text.h"
#include "function_emitter.h"
#include "guest_addresses.h"
#include "index_ranges.h"

namespace kestrune {
namespace {

constexpr unsigned kSp = 31;
// Offsets beyond this from the entry sp are no frame this pass takes.
constexpr int64_t kLargestStackOffset = int64_t{1} << 20;

// What a word does with sp: an access based on it (at `offset` from sp
// before the word, `bytes` long), a step of it by `step` (an access's
// write-back too), or anything else that writes it.
struct SpUse {
  enum Kind { kNone, kAccess, kStep, kOther } kind = kNone;
  int64_t offset = 0, bytes = 0, step = 0;
};

SpUse SpAccess(int64_t offset, int64_t bytes, int64_t step) { return {SpUse::kAccess, offset, bytes, step}; }

// A load or store based on sp: an immediate offset, pre- or post-index, a
// pair; anything else (a register offset, an exclusive, a structure) is
// kOther.
SpUse SpLoadStore(uint32_t w) {
  const int64_t size = int64_t{1} << a64::AccessScale(w);
  if ((w & 0x3b000000) == 0x39000000) {
    if ((w & 0xffc00000) == 0xf9800000) return {};  // PRFM: no access
    return SpAccess(int64_t{a64::Imm12(w)} * size, size, 0);
  }
  if ((w & 0x3b200000) == 0x38000000) {
    const int64_t imm9 = static_cast<int64_t>(a64::SignExtend(a64::Bits(w, 12, 9), 9));
    switch (a64::Bits(w, 10, 2)) {
      case 0: return SpAccess(imm9, size, 0);
      case 1: return SpAccess(0, size, imm9);
      case 3: return SpAccess(imm9, size, imm9);
      default: return {SpUse::kOther};
    }
  }
  if ((w & 0x3a000000) != 0x28000000) return {SpUse::kOther};
  const unsigned opc = w >> 30;
  const bool vector = (w >> 26) & 1, load = (w >> 22) & 1;
  unsigned scale = 0;
  if (vector && opc != 3)
    scale = 2 + opc;
  else if (!vector && (opc == 0 || (opc == 1 && load)))
    scale = 2;
  else if (!vector && opc == 2)
    scale = 3;
  else
    return {SpUse::kOther};
  const int64_t element = int64_t{1} << scale;
  const int64_t imm = static_cast<int64_t>(a64::SignExtend(a64::Bits(w, 15, 7), 7)) * element;
  switch (a64::Bits(w, 23, 2)) {
    case 1: return SpAccess(0, 2 * element, imm);
    case 3: return SpAccess(imm, 2 * element, imm);
    default: return SpAccess(imm, 2 * element, 0);
  }
}

SpUse SpUseOf(uint32_t w) {
  if (a64::IsLoadStore(w)) {
    if ((w & 0x3b000000) == 0x18000000 || a64::Rn(w) != kSp) return {};  // literals have no base
    return SpLoadStore(w);
  }
  if (a64::Rd(w) != kSp) return {};
  const bool no_flags = !((w >> 29) & 1);
  if ((w & 0x1f000000) == 0x11000000 && no_flags) {  // ADD, SUB (immediate) into sp
    if (!(w >> 31) || a64::Rn(w) != kSp || ((w >> 23) & 1)) return {SpUse::kOther};
    const int64_t imm = int64_t{a64::Imm12(w)} << ((w >> 22) & 1 ? 12 : 0);
    return {SpUse::kStep, 0, 0, (w >> 30) & 1 ? -imm : imm};
  }
  const bool extended = (w & 0x1f200000) == 0x0b200000 && no_flags;
  const bool logical = (w & 0x1f800000) == 0x12000000 && a64::Bits(w, 29, 2) != 3;
  return extended || logical ? SpUse{SpUse::kOther} : SpUse{};
}

// The words that may run next after the word `w` at `p`: its branch's
// target and the word behind it where it may run on (calls return there).
std::vector<uint64_t> NextWords(uint32_t w, uint64_t p) {
  auto at = [p](uint32_t field, unsigned bits) { return a64::BranchFieldTarget(p, field, bits); };
  if (a64::IsB(w)) return {at(a64::Bits(w, 0, 26), 26)};
  if ((w & 0xfe000000) == 0xd6000000) {  // through a register: only the calls return
    const unsigned opc = a64::Bits(w, 21, 4);
    return opc == 1 || opc == 9 ? std::vector<uint64_t>{p + 4} : std::vector<uint64_t>{};
  }
  if (a64::IsBCond(w) || (w & 0x7e000000) == 0x34000000) return {at(a64::Bits(w, 5, 19), 19), p + 4};
  if ((w & 0x7e000000) == 0x36000000) return {at(a64::Bits(w, 5, 14), 14), p + 4};
  return {p + 4};
}

// Where a function's accesses based on sp lie from its entry sp.
struct StackRange {
  bool known = false;
  int64_t lowest = 0, end = 0;          // [lowest, end) holds every access
  std::set<uint64_t> accesses;          // the words that make them
  std::set<uint64_t> callees;           // of its direct calls
};

uint64_t BranchTarget(uint32_t w, uint64_t p) { return a64::BranchFieldTarget(p, a64::Bits(w, 0, 26), 26); }

// Whether the function calls itself, directly or through a function it
// calls that calls or jumps back to its start: a recursion, whose every
// level opens and closes a frame.
bool Recursive(const Image& image, const Analysis& analysis, uint64_t start, const std::set<uint64_t>& callees) {
  if (callees.count(start)) return true;
  for (const uint64_t callee : callees) {
    const Function* f = analysis.Find(callee);
    if (f == nullptr || f->start != callee || f->end - f->start > kStackWindowFunctionBytes * 4) continue;
    for (uint64_t p = f->start; p + 4 <= f->end; p += 4) {
      const uint32_t w = image.Word(p);
      if ((a64::IsBl(w) || a64::IsB(w)) && BranchTarget(w, p) == start) return true;
    }
  }
  return false;
}

StackRange StackRangeOf(const Image& image, const Function& function, const std::vector<bool>& reached) {
  const uint64_t start = function.start, end = function.end;
  auto inside = [&](uint64_t p) { return p >= start && p < end && reached[(p - start) / 4]; };
  StackRange range;
  std::map<uint64_t, int64_t> offset{{start, 0}};  // of sp from its entry value, in front of each word
  std::vector<uint64_t> work{start};
  range.lowest = kLargestStackOffset;
  range.end = -kLargestStackOffset;
  while (!work.empty()) {
    const uint64_t p = work.back();
    work.pop_back();
    const uint32_t w = image.Word(p);
    const SpUse use = SpUseOf(w);
    if (use.kind == SpUse::kOther) return {};
    const int64_t before = offset[p], after = before + use.step;
    if (use.kind == SpUse::kAccess) {
      range.lowest = std::min(range.lowest, before + use.offset);
      range.end = std::max(range.end, before + use.offset + use.bytes);
      range.accesses.insert(p);
    }
    if (after < -kLargestStackOffset || after > kLargestStackOffset) return {};
    if (a64::IsBl(w)) range.callees.insert(BranchTarget(w, p));
    for (const uint64_t next : a64::IsBl(w) ? std::vector<uint64_t>{p + 4} : NextWords(w, p)) {
      if (!inside(next)) continue;
      const auto [known, added] = offset.emplace(next, after);
      if (added)
        work.push_back(next);
      else if (known->second != after)
        return {};
    }
  }
  // A word reached by a way this does not follow (a jump table's).
  for (uint64_t p = start; p < end; p += 4)
    if (inside(p) && !offset.count(p)) return {};
  if (range.accesses.empty() || range.lowest < -kLargestStackOffset || range.end > kLargestStackOffset) return {};
  range.known = true;
  return range;
}

// A line that declares locals at the function's level.
bool DeclarationLine(const std::string& text, size_t at, size_t line_end) {
  static const std::regex declaration(R"(    (uint8_t|uint64_t|uint32_t|unsigned|double|float|__m128[di]?) [^\n]*;)");
  return std::regex_match(text.begin() + static_cast<std::ptrdiff_t>(at),
                          text.begin() + static_cast<std::ptrdiff_t>(line_end), declaration);
}

// Where a function's statements begin: behind the declarations of its
// copies, which both ways share.
size_t StatementsBegin(const std::string& body, size_t frame_end) {
  size_t at = frame_end;
  for (size_t line_end = body.find('\n', at); line_end != std::string::npos && DeclarationLine(body, at, line_end);
       line_end = body.find('\n', at))
    at = line_end + 1;
  return at;
}

// Whether the statements declare anything at the function's level, which
// two copies in one function would declare twice.
bool DeclaresAtTop(const std::string& text) {
  long depth = 0;
  for (size_t at = 0, line_end = text.find('\n'); line_end != std::string::npos;
       at = line_end + 1, line_end = text.find('\n', at)) {
    if (depth == 0 && text.compare(at, 4, "    ") == 0 && text.compare(at, 5, "    {") != 0 &&
        DeclarationLine(text, at, line_end))
      return true;
    depth += BraceDepth(std::string_view(text).substr(at, line_end - at));
  }
  return false;
}

// The guest word whose comment stands last in front of `at`, or 0.
uint64_t WordAt(const std::string& text, size_t at) {
  const size_t comment = text.rfind("/* ", at);
  if (comment == std::string::npos) return 0;
  const size_t colon = text.find(": ", comment);
  if (colon == std::string::npos || colon > at) return 0;
  return std::strtoull(text.c_str() + comment + 3, nullptr, 16);
}

// The statements with the accesses based on sp unmasked: an address of
// _x31 and an immediate, or _b in a block that sets it so. "" where one of
// them is no word the range holds, or where none is.
std::string WithUnmaskedStack(const std::string& text, const std::set<uint64_t>& accesses) {
  static const std::regex direct(R"(dudori_(load|store)(8|16|32|64)\(c,_x31([+-][0-9]+)?[,)]|)"
                                 R"(dudori_(ldp|stp)(32|64)\(c,_x31([+-][0-9]+)?[,)])");
  static const std::regex based(R"(_b=_x31([+-][0-9]+)?[;,])");
  static const std::regex through_b(R"(dudori_((load|store)(8|16|32|64)|(ldp|stp)(32|64))\(c,_b([+-][0-9]+)?[,)])");
  std::vector<size_t> names;  // where the helpers' names begin
  for (auto it = std::sregex_iterator(text.begin(), text.end(), direct); it != std::sregex_iterator(); ++it)
    names.push_back(static_cast<size_t>(it->position(0)));
  for (auto it = std::sregex_iterator(text.begin(), text.end(), based); it != std::sregex_iterator(); ++it) {
    const size_t block = static_cast<size_t>(it->position(0));
    const size_t close = text.find(" }", block);
    if (close == std::string::npos || text.find('\n', block) < close) return "";
    const std::string inner = text.substr(block, close - block);
    if (inner.find('{') != std::string::npos) return "";
    for (auto at = std::sregex_iterator(inner.begin(), inner.end(), through_b); at != std::sregex_iterator(); ++at)
      names.push_back(block + static_cast<size_t>(at->position(0)));
  }
  if (names.empty()) return "";
  std::sort(names.begin(), names.end());
  for (const size_t at : names)
    if (!accesses.count(WordAt(text, at))) return "";
  return WithUnmaskedAccesses(text, names);
}

// The statements with the accesses of `bases` unmasked (a helper under one
// of a base's words whose address is that word's base register, plain or
// in a sum), and in `tests` one window test of the bases that have any, on
// the record, which holds their entry values at the entry.
std::string WithIndexedAccessesUnmasked(const std::string& text, const std::vector<EntryIndexedBase>& bases,
                                        const Image& image, std::string& tests) {
  std::vector<size_t> names;
  std::set<unsigned> tested;
  std::vector<WindowBase> tested_bases;
  for (const Access& access : AccessesOf(text)) {
    const uint64_t p = WordAt(text, access.at);
    for (const EntryIndexedBase& base : bases) {
      if (!base.words.count(p)) continue;
      const std::string reg = "_x" + std::to_string(a64::Rn(image.Word(p)));
      const size_t open = text.find('(', access.at);
      if (text.compare(access.at, 7, "dudori_") != 0 || open == std::string::npos ||
          text.compare(open, 3, "(c,") != 0)
        break;
      const size_t name = open + 3 + (text.compare(open + 3, 1, "(") == 0 ? 1 : 0);
      if (text.compare(name, reg.size(), reg) != 0 || IdentifierChar(text[name + reg.size()])) break;
      names.push_back(access.at);
      if (!tested.insert(base.reg).second) continue;
      tested_bases.push_back({"c->x[" + std::to_string(base.reg) + "]", base.lowest, base.highest});
    }
  }
  if (!tested_bases.empty()) tests = JoinedWindowTest(tested_bases);
  return names.empty() ? text : WithUnmaskedAccesses(text, names);
}

// Whether every assignment of _x31 in the text steps it by an immediate
// (directly or through a write-back's _b), or takes it from the record.
bool StepsSpByImmediates(const std::string& text) {
  static const std::regex step(R"(_x31=_b([+-][0-9]+)?;|_x31 = _x31 [+-] [0-9]+(ULL)?;|XL\(31\))");
  for (size_t at = text.find("_x31"); at != std::string::npos; at = text.find("_x31", at + 4)) {
    if (at > 0 && IdentifierChar(text[at - 1])) continue;
    if (at + 4 < text.size() && IdentifierChar(text[at + 4])) continue;
    if (AssignmentAt(text, at + 4) == 0) continue;
    const size_t end = text.find(';', at);
    if (end == std::string::npos || !std::regex_match(text.substr(at, end + 1 - at), step)) return false;
  }
  return text.find("&_x31") == std::string::npos && text.find("c->x[31]") == std::string::npos;
}

// The text with every label that `labels` names and every jump to one
// renamed with the suffix "_u".
std::string WithRenamedLabels(const std::string& text, const std::set<std::string>& labels) {
  return RenamedIdentifiers(text, [&](const std::string& name) { return labels.count(name) ? name + "_u" : name; });
}

std::set<std::string> LabelsDefined(const std::string& text) {
  static const std::regex label(R"(\n([A-Za-z_][A-Za-z0-9_]*):;)");
  std::set<std::string> labels;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), label); it != std::sregex_iterator(); ++it)
    labels.insert((*it)[1]);
  return labels;
}

// Whether the load at `at` ends its block, if it stands in one: only loads
// of other registers and closing braces follow it there (a call through a
// register loads sp last in its own block), so a jump to it from the other
// copy skips no declaration that the rest uses.
bool EndsItsBlock(const std::string& text, size_t at, size_t load_size) {
  static const std::regex closing(R"((XL\([0-9]+\)|\s)*\})");
  size_t place = at + load_size;
  for (long depth = BraceDepth(std::string_view(text).substr(0, at)); depth > 0; --depth) {
    std::smatch found;
    if (!std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(place), text.cend(), found, closing,
                           std::regex_constants::match_continuous))
      return false;
    place += static_cast<size_t>(found.length(0));
  }
  return true;
}

// Whether the text in front of `at` runs straight from the entry (no label)
// and calls nothing that may write the record (only the memory helpers take
// c): the record holds the entry's sp there.
bool StraightFromEntry(const std::string& text, size_t at) {
  static const std::regex takes_record(R"(\(c[,)])");
  static const std::regex memory_helper(R"((dudori|zr_in)_(load|store|ldp|stp)[0-9]+$)");
  const std::string before = text.substr(0, at);
  if (!LabelsDefined("\n" + before).empty()) return false;
  for (auto it = std::sregex_iterator(before.begin(), before.end(), takes_record); it != std::sregex_iterator();
       ++it) {
    const size_t name_end = static_cast<size_t>(it->position(0));
    size_t name = name_end;
    while (name > 0 && IdentifierChar(before[name - 1])) --name;
    if (!std::regex_search(before.substr(name, name_end - name), memory_helper)) return false;
  }
  return true;
}

// The unmasked statements `fast`, then the masked ones. The first takes sp
// from the record at its entry (unless the declarations do: `loaded_first`)
// and tests it with `outside`, which leaves for the start of the second; at
// every later load of sp (its first read, and behind each call) it keeps its
// tested copy where the record holds the same, and leaves for the same load
// in the second where not; a first read that only the entry leads to keeps
// it untested. "" where a load stands inside a block that goes on behind
// it, or where there is none.
std::string JoinedCopies(const std::string& fast, const std::string& masked, const std::string& outside,
                         bool loaded_first) {
  std::string tested = std::string(loaded_first ? "    " : "    XL(31) ") + outside + "ZM_entry;\n";
  std::string fallback = "ZM_entry:;\n";
  const std::string load = "XL(31)", kept = "if (c->x[31] != _x31) goto ";
  size_t fast_from = 0, masked_from = 0, tests = 1;
  for (size_t at = masked.find(load); at != std::string::npos; at = masked.find(load, at + 1), ++tests) {
    const size_t fast_at = fast.find(load, fast_from);
    if (fast_at == std::string::npos || !EndsItsBlock(masked, at, load.size())) return "";
    const std::string label = "ZM_" + std::to_string(tests);
    const bool entry_sp = StraightFromEntry(fast, fast_at);
    tested += fast.substr(fast_from, fast_at - fast_from) + (entry_sp ? "" : kept + label + ";");
    fallback += masked.substr(masked_from, at - masked_from) + (entry_sp ? "" : label + ":; ");
    fast_from = fast_at + load.size();
    masked_from = at;
  }
  if ((tests == 1 && !loaded_first) || fast.find(load, fast_from) != std::string::npos) return "";
  return tested + fast.substr(fast_from) + "    goto ZM_end;\n" + fallback + masked.substr(masked_from) + "ZM_end:;\n";
}

}  // namespace

void FunctionEmitter::TestStackOnce() {
  if (!options_.direct_mem || function_.end - function_.start > kStackWindowFunctionBytes ||
      function_.end - function_.start < kShortFunctionBytes)
    return;
  // A mod's words are not the image's, which the range goes by.
  const auto modded = options_.modded_words.lower_bound(function_.start);
  if (modded != options_.modded_words.end() && modded->first < function_.end) return;
  const StackRange range = StackRangeOf(image_, function_, reached_);
  if (!range.known || range.accesses.size() < kStackWindowAccesses ||
      !Recursive(image_, analysis_, function_.start, range.callees))
    return;
  const size_t begin = StatementsBegin(body_, frame_end_);
  const std::string head = body_.substr(0, begin);
  std::string masked = body_.substr(begin);
  for (const char* other : {"goto R_", "zrv_", "static ", "goto *", "dudori_unhandled", "XD(31)", "ZM_", "_u:"})
    if (masked.find(other) != std::string::npos) return;
  if (DeclaresAtTop(masked) || !StepsSpByImmediates(masked)) return;
  std::string fast = WithUnmaskedStack(masked, range.accesses);
  if (fast.empty()) return;
  std::string index_tests;
  fast = WithIndexedAccessesUnmasked(fast, EntryIndexedBasesOf(image_, function_, reached_), image_, index_tests);
  fast = WithRenamedLabels(fast, LabelsDefined("\n" + masked));
  // The one test reads the entry sp, which the range goes from, and the
  // entry values of the indexed accesses' bases.
  const int64_t lowest = range.lowest, span = range.end - range.lowest;
  // The bases' test goes without the hint: with it clang-16 lays out the
  // matcher's function with more host instructions a call.
  const std::string outside = "if (!DUDORI_LIKELY((uint64_t)(_x31" +
                              (lowest < 0 ? " - " + std::to_string(-lowest) : " + " + std::to_string(lowest)) +
                              "ULL) <= ZR_MEM_MASK - " + std::to_string(span - 1) + "ULL)) goto " +
                              (index_tests.empty() ? "" : "ZM_entry; if (!(" + index_tests + ")) goto ");
  const std::string joined = JoinedCopies(fast, masked, outside, head.find("XD(31)") != std::string::npos);
  if (!joined.empty()) body_ = head + joined;
}

}  // namespace kestrune
