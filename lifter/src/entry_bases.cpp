#include "entry_bases.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "emit_text.h"
#include "exact_restarts.h"

namespace kestrune {
namespace {

// Accesses of at least this many words' addresses share one register's test.
constexpr int kAccessesPerBase = 2;
// Offsets beyond this from the base are left masked.
constexpr int64_t kLargestBaseOffset = int64_t{1} << 32;

// A guest address as a text spells it: a general register (`reg`, -1 for
// none) plus a constant; `known` where the text is exactly that.
struct Address {
  bool known = false;
  int reg = -1;
  int64_t offset = 0;
};

// What `_b` and `_o` stand for in a block that declares them.
struct Names {
  Address b, o;
};

// A sum of terms at `at` in `text` (no spaces): registers `_xN`, the block's
// `_b` and `_o`, decimal or hexadecimal constants, parentheses.
class AddressParser {
 public:
  AddressParser(const std::string& text, const Names* names) : text_(text), names_(names) {}

  Address Parse() {
    Address sum = Sum();
    if (at_ != text_.size()) return {};
    return sum;
  }

 private:
  Address Sum() {
    Address sum = Term();
    while (sum.known && at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      const bool minus = text_[at_++] == '-';
      const Address term = Term();
      if (!term.known || (minus && term.reg >= 0) || (term.reg >= 0 && sum.reg >= 0)) return {};
      if (term.reg >= 0) sum.reg = term.reg;
      sum.offset += minus ? -term.offset : term.offset;
      if (sum.offset <= -kLargestBaseOffset || sum.offset >= kLargestBaseOffset) return {};
    }
    return sum;
  }

  Address Term() {
    if (at_ >= text_.size()) return {};
    if (text_[at_] == '-') {
      ++at_;
      const Address negated = Term();
      return negated.known && negated.reg < 0 ? Address{true, -1, -negated.offset} : Address{};
    }
    if (text_[at_] == '(') {
      ++at_;
      const Address inner = Sum();
      if (at_ >= text_.size() || text_[at_] != ')') return {};
      ++at_;
      return inner;
    }
    const size_t from = at_;
    while (at_ < text_.size() && IdentifierChar(text_[at_])) ++at_;
    const std::string word = text_.substr(from, at_ - from);
    if (word.empty()) return {};
    if (word == "_b" || word == "_o") return names_ == nullptr ? Address{} : word == "_b" ? names_->b : names_->o;
    static const std::regex reg(R"(_x([0-9]|[12][0-9]|3[01]))");
    static const std::regex number(R"((0x[0-9a-fA-F]{1,8}|[0-9]{1,10})(ULL|ull|UL|ul|U|u)?)");
    std::smatch found;
    if (std::regex_match(word, found, reg)) return {true, std::stoi(found[1].str()), 0};
    if (!std::regex_match(word, found, number)) return {};
    const int64_t value = static_cast<int64_t>(std::stoull(found[1].str(), nullptr, 0));
    return value < kLargestBaseOffset ? Address{true, -1, value} : Address{};
  }

  const std::string& text_;
  const Names* names_;
  size_t at_ = 0;
};

// The text from `from` up to the comma or parenthesis that ends its
// argument, without spaces.
std::string Argument(const std::string& text, size_t from) {
  std::string out;
  for (long depth = 0; from < text.size(); ++from) {
    const char ch = text[from];
    if (depth == 0 && (ch == ',' || ch == ')')) return out;
    if (ch == '\n' || ch == ';') return "";
    depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
    if (ch != ' ') out += ch;
  }
  return "";
}

// Whether the C name at [at, end) is written there: assigned, stepped or
// its address taken.
bool WrittenAt(const std::string& text, size_t at, size_t end) {
  if (AssignmentAt(text, end) != 0) return true;
  size_t before = at;
  while (before > 0 && text[before - 1] == ' ') --before;
  if (before > 0 && text[before - 1] == '&' && (before < 2 || text[before - 2] != '&')) return true;
  return before >= 2 && (text.compare(before - 2, 2, "++") == 0 || text.compare(before - 2, 2, "--") == 0);
}

// Whether any occurrence of the name in `text` from `from` is written.
bool NameWritten(const std::string& text, const std::string& name, size_t from, size_t to) {
  for (size_t at = text.find(name, from); at != std::string::npos && at < to; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at > 0 && IdentifierChar(text[at - 1])) || (end < text.size() && IdentifierChar(text[end]))) continue;
    if (WrittenAt(text, at, end)) return true;
  }
  return false;
}

// A block that names `_b` (and `_o`): where it spans and what they hold.
struct NamingBlock {
  size_t begin = 0, end = 0;
  Names names;
};

std::vector<NamingBlock> NamingBlocks(const std::string& body) {
  static const std::regex opening(R"(\{ uint64_t _b=([^;\n]*);( int64_t _o=([^;\n]*);)?)");
  std::vector<NamingBlock> blocks;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), opening); it != std::sregex_iterator(); ++it) {
    NamingBlock block;
    block.begin = static_cast<size_t>(it->position(0));
    block.end = BlockEnd(body, block.begin);
    if (block.end == std::string::npos) continue;
    const std::string b = (*it)[1].str(), o = (*it)[3].str();
    const auto spaceless = [](std::string s) {
      s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
      return s;
    };
    block.names.b = AddressParser(spaceless(b), nullptr).Parse();
    block.names.o = (*it)[2].matched ? AddressParser(spaceless(o), nullptr).Parse() : Address{};
    if (block.names.o.reg >= 0) block.names.o = {};
    // Renamed or written inside, they no longer hold their opening values.
    const size_t inside = block.begin + static_cast<size_t>(it->length(0));
    if (NameWritten(body, "_b", inside, block.end) || NameWritten(body, "_o", inside, block.end) ||
        body.find("uint64_t _b", inside) < block.end)
      block.names = {};
    blocks.push_back(block);
  }
  return blocks;
}

// The innermost block naming `_b` around `at`, or none.
const Names* NamesAt(const std::vector<NamingBlock>& blocks, size_t at) {
  const Names* names = nullptr;
  for (const NamingBlock& block : blocks)
    if (block.begin < at && at < block.end) names = &block.names;
  return names;
}

// One access of the body: where its helper's name ("dudori_..." or
// "ZR_MEM_AT(") stands, and its address.
struct Access {
  size_t at = 0;
  Address address;
  std::vector<int64_t> starts;  // of the words it reaches, from the address
};

std::vector<Access> AccessesOf(const std::string& body) {
  static const std::regex helper(R"(\b(dudori_(load|store)(8|16|32|64)|dudori_(ldp|stp)(32|64))\(c,|\bZR_MEM_AT\()");
  const std::vector<NamingBlock> blocks = NamingBlocks(body);
  std::vector<Access> accesses;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), helper); it != std::sregex_iterator(); ++it) {
    Access access;
    access.at = static_cast<size_t>(it->position(0));
    const std::string argument = Argument(body, access.at + static_cast<size_t>(it->length(0)));
    access.address = AddressParser(argument, NamesAt(blocks, access.at)).Parse();
    access.starts = {0};
    if ((*it)[4].matched) access.starts.push_back((*it)[5].str() == "64" ? 8 : 4);
    accesses.push_back(access);
  }
  return accesses;
}

// The lowest and highest address an access of one base starts at, from it.
struct BaseRange {
  int accesses = 0;
  int64_t lowest = kLargestBaseOffset, highest = -kLargestBaseOffset;
};

// What the entry test reads for register `reg`: its copy where the entry
// loads it, the record where the body loads it once, at the function's
// level, behind nothing but loads from the entry (no label, no store, no
// call: the record holds the same there); "" where neither.
std::string EntryValue(const std::string& head, const std::string& body, int reg) {
  const std::string n = std::to_string(reg), load = "XL(" + n + ")";
  if (body.find("XD(" + n + ")") != std::string::npos) return "";
  const size_t first = body.find(load);
  if (head.find(load) != std::string::npos || head.find("XD(" + n + ")") != std::string::npos)
    return first == std::string::npos ? "_x" + n : "";
  if (first == std::string::npos || body.find(load, first + 1) != std::string::npos) return "";
  const std::string before = body.substr(0, first);
  if (BraceDepth(before) != 0 || before.find(":;") != std::string::npos || SeenByGuest(before)) return "";
  return "c->x[" + n + "]";
}

std::string TestOf(const std::string& name, const BaseRange& range) {
  const std::string base = range.lowest == 0 ? name
                           : range.lowest < 0
                               ? "(uint64_t)(" + name + " - " + std::to_string(-range.lowest) + "ULL)"
                               : "(uint64_t)(" + name + " + " + std::to_string(range.lowest) + "ULL)";
  return base + " <= ZR_MEM_MASK - " + std::to_string(range.highest - range.lowest) + "ULL";
}

}  // namespace

std::string WithBasesTestedAtEntry(const std::string& text, const std::string& copy_name) {
  static const std::string kOpening = "(GuestContext* c) {\n";
  const std::string call = "{ " + copy_name + "(c); return; }";
  const std::string copy_opening = "void " + copy_name + kOpening;
  const size_t copy = text.find(copy_opening);
  const size_t opening = copy == std::string::npos ? copy : text.find(kOpening, copy + copy_opening.size());
  if (opening == std::string::npos || text.find(call, opening) == std::string::npos) return text;
  // The entry: the declarations and the record's loads in front of the first word.
  const size_t head_begin = opening + kOpening.size();
  const size_t head_end = text.find("\n    /* ", head_begin);
  if (head_end == std::string::npos) return text;
  const std::string head = text.substr(head_begin, head_end + 1 - head_begin);
  if (head.find(":;") != std::string::npos || SeenByGuest(head)) return text;
  const std::string body = text.substr(head_end + 1);
  const std::vector<Access> accesses = AccessesOf(body);
  std::map<int, BaseRange> ranges;
  for (const Access& access : accesses) {
    if (!access.address.known || access.address.reg < 0) continue;
    BaseRange& range = ranges[access.address.reg];
    for (const int64_t start : access.starts) {
      range.lowest = std::min(range.lowest, access.address.offset + start);
      range.highest = std::max(range.highest, access.address.offset + start);
    }
    ++range.accesses;
  }
  // Only registers loaded once from the entry's record and never written
  // hold their tested value everywhere.
  std::string test;
  for (auto it = ranges.begin(); it != ranges.end();) {
    const std::string name = "_x" + std::to_string(it->first), value = EntryValue(head, body, it->first);
    if (value.empty() || it->second.accesses < kAccessesPerBase || NameWritten(head, name, 0, head.size()) ||
        NameWritten(body, name, 0, body.size())) {
      it = ranges.erase(it);
      continue;
    }
    test += (test.empty() ? "" : " && ") + TestOf(value, it->second);
    ++it;
  }
  if (ranges.empty()) return text;
  std::string out = text.substr(0, head_end + 1) + "    if (!DUDORI_LIKELY(" + test + ")) " + call + "\n";
  std::vector<size_t> unmasked;
  for (const Access& access : accesses)
    if (access.address.known && ranges.count(access.address.reg)) unmasked.push_back(access.at);
  return out + WithUnmaskedAccesses(body, unmasked);
}

}  // namespace kestrune
