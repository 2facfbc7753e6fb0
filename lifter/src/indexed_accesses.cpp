#include "indexed_accesses.h"

#include <cctype>
#include <cstddef>
#include <string_view>

#include "emit_text.h"

namespace kestrune {

namespace {

struct IndexedHelper {
  std::string_view from, to;
};

// The unmasked helpers and the macro, each with its indexed spelling.
constexpr IndexedHelper kIndexedHelpers[] = {
    {"zr_in_load8(c,", "zr_ix_load8(c,"},   {"zr_in_load16(c,", "zr_ix_load16(c,"},
    {"zr_in_load32(c,", "zr_ix_load32(c,"}, {"zr_in_load64(c,", "zr_ix_load64(c,"},
    {"zr_in_store8(c,", "zr_ix_store8(c,"}, {"zr_in_store16(c,", "zr_ix_store16(c,"},
    {"zr_in_store32(c,", "zr_ix_store32(c,"}, {"zr_in_store64(c,", "zr_ix_store64(c,"},
    {"ZR_MEM_IN(", "zr_ix_at("}};

// The helper whose name starts at `at` (not inside a longer name), or null.
const IndexedHelper* IndexedHelperAt(const std::string& text, size_t at) {
  if (at > 0 && IdentifierChar(text[at - 1])) return nullptr;
  for (const IndexedHelper& helper : kIndexedHelpers)
    if (text.compare(at, helper.from.size(), helper.from) == 0) return &helper;
  return nullptr;
}

// One past the parenthesis closing the one at `open` on its line, or npos.
size_t AddressGroupEnd(const std::string& text, size_t open) {
  long depth = 0;
  for (size_t at = open; at < text.size() && text[at] != '\n'; ++at) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')' && --depth == 0) return at + 1;
  }
  return std::string::npos;
}

// The length of the register name "_xN" at `at`, or 0.
size_t RegisterNameAt(const std::string& text, size_t at) {
  if (text.compare(at, 2, "_x") != 0) return 0;
  size_t end = at + 2;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end > at + 2 && (end == text.size() || !IdentifierChar(text[end])) ? end - at : 0;
}

// The length of an image address "(g_module_base+0xHEXULL)" at `at`, or 0.
size_t ImageAddressAt(const std::string& text, size_t at) {
  static constexpr std::string_view kStart = "(g_module_base+0x";
  if (text.compare(at, kStart.size(), kStart) != 0) return 0;
  size_t end = at + kStart.size();
  while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
  return end > at + kStart.size() && text.compare(end, 4, "ULL)") == 0 ? end + 4 - at : 0;
}

// "(B+(index))" at `open` (the whole address, ending at `close`) as
// "B,(index)", B a register _xN or an image address, or "" where the
// address has another form or no shift.
std::string IndexedAccessText(const std::string& text, size_t open, size_t close) {
  const size_t register_name = RegisterNameAt(text, open + 1);
  const size_t name = register_name != 0 ? register_name : ImageAddressAt(text, open + 1);
  if (name == 0 || open + 2 + name >= close || text[open + 1 + name] != '+') return "";
  const size_t index = open + 2 + name;
  // One parenthesised shift: "_x1+_x2<<3" would shift the sum.
  if (text[index] != '(' || AddressGroupEnd(text, index) != close - 1) return "";
  const std::string offset = text.substr(index, close - 1 - index);
  if (offset.find("<<") == std::string::npos) return "";
  return text.substr(open + 1, name) + "," + offset;
}

}  // namespace

std::string WithIndexedAccesses(const std::string& functions) {
  std::string out;
  size_t copied = 0;
  for (size_t at = functions.find_first_of("zZ"); at != std::string::npos; at = functions.find_first_of("zZ", at + 1)) {
    const IndexedHelper* helper = IndexedHelperAt(functions, at);
    if (helper == nullptr) continue;
    const size_t open = at + helper->from.size();
    if (open >= functions.size() || functions[open] != '(') continue;
    const size_t close = AddressGroupEnd(functions, open);
    if (close == std::string::npos) continue;
    const std::string address = IndexedAccessText(functions, open, close);
    if (address.empty()) continue;
    out.append(functions, copied, at - copied);
    out.append(helper->to);
    out += address;
    copied = close;
    at = close - 1;
  }
  return out.append(functions, copied, std::string::npos);
}

}  // namespace kestrune
