// Text helpers of the C emitter.
#include "emit_text.h"

#include <algorithm>

namespace kestrune {

std::string Hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buffer[16];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  std::string text;
  while (n > 0) text.push_back(buffer[--n]);
  return text;
}

std::string FnName(uint64_t offset) { return "f_" + Hex(offset); }

std::string Abs(uint64_t offset) { return "(g_module_base+0x" + Hex(offset) + "ULL)"; }

std::string FlagsDeadAtStore(uint64_t offset) {
  return "__atomic_store_n(&zr_flags_dead_at, " + Abs(offset) + ", __ATOMIC_RELAXED);";
}

std::string FlagsDeadAtDeclaration() {
  return "extern __attribute__((visibility(\"hidden\"))) uint64_t zr_flags_dead_at;\n";
}

// All ones until the first such call: no code starts at an odd address, so
// a return there runs none of the guest's words.
std::string FlagsDeadAtDefinition() {
  return "__attribute__((visibility(\"hidden\"))) uint64_t zr_flags_dead_at = ~0ULL;\n";
}

std::string ReturnsToOneOf(const std::vector<uint64_t>& sites, bool slot, uint64_t first, uint64_t end) {
  return AddressIsOneOf("c->pc", sites, slot, first, end);
}

std::string AddressIsOneOf(const std::string& address, const std::vector<uint64_t>& sites, bool slot,
                           uint64_t first, uint64_t end) {
  std::vector<uint64_t> ordered(sites);
  std::stable_partition(ordered.begin(), ordered.end(), [&](uint64_t site) { return site >= first && site < end; });
  const std::string offset = address + " - g_module_base == ";
  std::string test;
  for (uint64_t site : ordered) test += (test.empty() ? "" : " || ") + offset + "0x" + Hex(site) + "ULL";
  if (slot) test += (test.empty() ? "" : " || ") + address + " == " + kFlagsDeadAtLoad;
  return test;
}

// The runtime sets the base once, before any lifted code runs, so a copy
// taken at a function's start never differs from it; the compiler, which
// must take any call to change a global, would load it again after every
// call (a direct call's return address and its resume check).
std::string BaseCopyMacro() {
  return std::string("static inline __attribute__((always_inline)) uint64_t zr_base_of_image(void) { return "
                     "g_module_base; }\n#define ") +
         kBaseCopy +
         " const uint64_t zr_base = zr_base_of_image();\n";
}

namespace {

bool IsControl(char ch) { return static_cast<unsigned char>(ch) < 0x20; }

}  // namespace

std::string CommentSafe(std::string_view name) {
  std::string text;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '*' && i + 1 < name.size() && name[i + 1] == '/') {
      text += "* ";
      continue;
    }
    text.push_back(IsControl(name[i]) ? '?' : name[i]);
  }
  return text;
}

std::string LineSafe(std::string_view name) {
  std::string text(name);
  for (char& ch : text)
    if (IsControl(ch)) ch = '?';
  return text;
}

std::string LiteralSafe(std::string_view name) {
  std::string text;
  for (char ch : name) {
    if (ch == '"' || ch == '\\') text.push_back('\\');
    text.push_back(IsControl(ch) ? '?' : ch);
  }
  return text;
}

bool IdentifierChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

int AssignmentAt(const std::string& text, size_t after) {
  while (after < text.size() && text[after] == ' ') ++after;
  if (after >= text.size()) return 0;
  const char ch = text[after], next = after + 1 < text.size() ? text[after + 1] : '\0';
  if (ch == '=') return next == '=' ? 0 : 1;
  if (std::string("|&^+-*/%").find(ch) != std::string::npos && next == '=') return 2;
  if ((ch == '<' || ch == '>') && next == ch && after + 2 < text.size() && text[after + 2] == '=') return 2;
  if ((ch == '+' || ch == '-') && next == ch) return 2;
  return 0;
}

size_t Occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

int VectorNameAt(std::string_view text, size_t at, size_t& length) {
  if (text.compare(at, 3, "_vr") != 0 || (at > 0 && IdentifierChar(text[at - 1]))) return -1;
  size_t end = at + 3;
  int n = 0;
  for (; end < text.size() && end < at + 5 && text[end] >= '0' && text[end] <= '9'; ++end)
    n = n * 10 + (text[end] - '0');
  if (end == at + 3 || (end < text.size() && IdentifierChar(text[end]))) return -1;
  length = end - at;
  return n < 32 ? n : -1;
}

long BraceDepth(std::string_view text) {
  long depth = 0;
  for (const char ch : text) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
  return depth;
}

size_t BlockEnd(std::string_view text, size_t open) {
  if (open >= text.size()) return std::string_view::npos;
  const char opening = text[open] == '(' ? '(' : '{', closing = opening == '(' ? ')' : '}';
  long depth = 0;
  for (size_t at = open; at < text.size(); ++at) {
    if (text[at] == opening) ++depth;
    if (text[at] == closing && --depth == 0) return at + 1;
  }
  return std::string_view::npos;
}

std::string WithUnmaskedAccesses(const std::string& text, const std::vector<size_t>& names) {
  static const std::string kMacro = "ZR_MEM_AT(", kHelper = "dudori_";
  std::string out;
  size_t from = 0;
  for (const size_t at : names) {
    const bool macro = text.compare(at, kMacro.size(), kMacro) == 0;
    out.append(text, from, at - from);
    out += macro ? "ZR_MEM_IN(" : "zr_in_";
    from = at + (macro ? kMacro : kHelper).size();
  }
  return out + text.substr(from);
}

}  // namespace kestrune
