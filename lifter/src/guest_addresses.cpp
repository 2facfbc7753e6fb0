#include "guest_addresses.h"

#include <algorithm>
#include <regex>

#include "emit_text.h"

namespace kestrune {
namespace {

// What `_b` and `_o` stand for in a block that declares them.
struct BlockNames {
  Address b, o;
};

// A sum of terms at `at` in `text` (no spaces): registers `_xN`, the block's
// `_b` and `_o`, decimal or hexadecimal constants, parentheses.
class AddressParser {
 public:
  AddressParser(const std::string& text, const BlockNames* names) : text_(text), names_(names) {}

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
      if (sum.offset <= -kLargestOffset || sum.offset >= kLargestOffset) return {};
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
    return value < kLargestOffset ? Address{true, -1, value} : Address{};
  }

  const std::string& text_;
  const BlockNames* names_;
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

// A block that names `_b` (and `_o`): where it spans and what they hold.
struct NamingBlock {
  size_t begin = 0, end = 0;
  BlockNames names;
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
const BlockNames* NamesAt(const std::vector<NamingBlock>& blocks, size_t at) {
  const BlockNames* names = nullptr;
  for (const NamingBlock& block : blocks)
    if (block.begin < at && at < block.end) names = &block.names;
  return names;
}

}  // namespace

// Whether any occurrence of the name in `text` from `from` is written.
bool NameWritten(const std::string& text, const std::string& name, size_t from, size_t to) {
  for (size_t at = text.find(name, from); at != std::string::npos && at < to; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at > 0 && IdentifierChar(text[at - 1])) || (end < text.size() && IdentifierChar(text[end]))) continue;
    if (WrittenAt(text, at, end)) return true;
  }
  return false;
}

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

namespace {

std::string OffsetValue(const std::string& name, int64_t lowest) {
  return lowest == 0  ? name
         : lowest < 0 ? "(uint64_t)(" + name + " - " + std::to_string(-lowest) + "ULL)"
                      : "(uint64_t)(" + name + " + " + std::to_string(lowest) + "ULL)";
}

}  // namespace

std::string WindowTest(const std::string& name, int64_t lowest, int64_t highest) {
  return OffsetValue(name, lowest) + " <= ZR_MEM_MASK - " + std::to_string(highest - lowest) + "ULL";
}

std::string JoinedWindowTest(const std::vector<WindowBase>& bases) {
  if (bases.size() == 1) return WindowTest(bases[0].name, bases[0].lowest, bases[0].highest);
  std::string values;
  int64_t span = 0;
  for (const WindowBase& base : bases) {
    values += (values.empty() ? "" : " | ") + OffsetValue(base.name, base.lowest);
    span = std::max(span, base.highest - base.lowest);
  }
  return "(" + values + ") <= ZR_MEM_MASK - " + std::to_string(span) + "ULL";
}

}  // namespace kestrune
