// Small text helpers of the C emitter: numbers, names and guest addresses as
// generated code writes them, and the escaping of names taken from the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Lower-case hexadecimal without prefix or leading zeros ("0" for zero).
std::string Hex(uint64_t value);
// The lifted C's local of general register `reg` ("_x5").
inline std::string GeneralRegisterLocal(unsigned reg) { return "_x" + std::to_string(reg); }
// "f_" + Hex(offset): the C function of the guest function starting there.
std::string FnName(uint64_t offset);
// "(g_module_base+0x" + Hex(offset) + "ULL)": a guest address in the image.
std::string Abs(uint64_t offset);
// The line that opens a function that names the image's base and calls
// out: a copy of the base, zr_base, which the rest of its body names
// g_module_base.
inline constexpr const char* kBaseCopy = "ZR_BASE_COPY";
// Its definition, at the end of a function file's opening text.
std::string BaseCopyMacro();

// The comment that ends a resolved jump table's way to the runtime, for a
// target that is none of the table's cases.
inline constexpr const char* kNotAKnownCase = "/* not a known case */";

// The return address of the last call through a register whose code
// there writes the flags before it reads them (only such addresses go into
// it, so whatever it holds is one, or all ones, where no code starts): the
// address itself, not its offset, so that a return compares it with c->pc
// as it is, without the image's base. zr_table.c defines it, a function
// file that names it declares it, hidden, as the image's code and table
// are linked into one object (so each access is one instruction, not a
// load of its address first). Its load, the statement that sets it, its
// declaration and its definition with its first value.
inline constexpr const char* kFlagsDeadAt = "zr_flags_dead_at";
inline constexpr const char* kFlagsDeadAtLoad = "__atomic_load_n(&zr_flags_dead_at, __ATOMIC_RELAXED)";
std::string FlagsDeadAtStore(uint64_t offset);
std::string FlagsDeadAtDeclaration();
std::string FlagsDeadAtDefinition();

// True in the body of a function entered by a direct call of the same file
// whose return address the function's returns test, 0 elsewhere: such a
// return's test of where it goes holds (FunctionEmitter::EnteredByCallTest).
inline constexpr const char* kEnteredByCall = "ZR_ENTERED_BY_CALL";

// The condition that a return goes to one of `sites` (image offsets) or,
// with `slot`, to the address zr_flags_dead_at holds: the return address as
// an offset (the compiler subtracts the base once), each site a compare with
// a constant, and the address as it is for zr_flags_dead_at. The sites inside
// [first, end), the function's own calls of itself, come first: a
// recursive function returns to itself far more often than to its callers.
std::string ReturnsToOneOf(const std::vector<uint64_t>& sites, bool slot, uint64_t first, uint64_t end);
// The same for the return address `address` (a C expression) instead of
// c->pc.
std::string AddressIsOneOf(const std::string& address, const std::vector<uint64_t>& sites, bool slot,
                           uint64_t first, uint64_t end);

// A name from the input made safe inside a C block comment: "*/" becomes
// "* /" and every byte below 0x20 becomes "?", so the name can neither end
// the comment nor break the line.
std::string CommentSafe(std::string_view name);
// A name made safe for a one-line text file: bytes below 0x20 become "?".
std::string LineSafe(std::string_view name);
// A name as the contents of a C string literal: a backslash before every
// double quote and backslash, "?" for every byte below 0x20.
std::string LiteralSafe(std::string_view name);

// A letter, digit or underscore: a character of a C name.
bool IdentifierChar(char ch);
// The register number of a vector register's copy named "_vrN" at `at` (no
// name character in front of it or after its digits), with the name's
// length; -1 for none.
int VectorNameAt(std::string_view text, size_t at, size_t& length);
// What follows a name that ends at `after` in a C text: 0 a read, 1 a plain
// assignment ("="), 2 a compound one ("+=", "<<=", "++" and the like).
int AssignmentAt(const std::string& text, size_t after);
// How often `part` stands in `text`, overlaps counted.
size_t Occurrences(std::string_view text, std::string_view part);
// The braces a C text opens and leaves open: its last character's depth.
long BraceDepth(std::string_view text);
// One past the brace that closes the block opening at `open` (or the
// parenthesis, where one opens there); npos where the text ends first.
size_t BlockEnd(std::string_view text, size_t open);
// The text with the memory accesses whose helpers' names begin at `names`
// (in order) reaching their addresses unmasked: each "dudori_" becomes
// "zr_in_", each "ZR_MEM_AT(" "ZR_MEM_IN(".
std::string WithUnmaskedAccesses(const std::string& text, const std::vector<size_t>& names);

// The text with each C name replaced by what `rename` gives it (numbers,
// which start with a digit, stay).
template <typename Rename>
std::string RenamedIdentifiers(const std::string& text, Rename rename) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t at = 0; at < text.size();) {
    if (!IdentifierChar(text[at]) || (at > 0 && IdentifierChar(text[at - 1]))) {
      out += text[at++];
      continue;
    }
    size_t end = at;
    while (end < text.size() && IdentifierChar(text[end])) ++end;
    const std::string name = text.substr(at, end - at);
    out += name[0] >= '0' && name[0] <= '9' ? name : rename(name);
    at = end;
  }
  return out;
}

}  // namespace kestrune
