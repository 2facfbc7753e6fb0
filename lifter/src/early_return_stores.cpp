// Where a return's stores of copies go. A copy that no word between its
// last write and the return changes holds there the value the return would
// store, and nothing in the straight run between reads the record: storing
// it behind that write frees the host register that would keep the copy to
// the return (`aes`' block function's last round, which keeps twelve
// copies for its callers' record).
#include "early_return_stores.h"

#include <cctype>
#include <functional>
#include <map>
#include <vector>

namespace kestrune {
namespace {

// The memory accesses that name the context only for the memory mode's
// sake: they read no register of the record.
bool IsMemoryAccessName(const std::string& name) {
  for (const char* prefix : {"dudori_load", "dudori_store", "dudori_ldp", "dudori_stp", "zr_in_", "zr_ix_"})
    if (name.compare(0, std::string(prefix).size(), prefix) == 0) return true;
  return false;
}

bool IsNamePart(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Whether a call in `line` hands the context to anything but a memory access
// (FS(c) and FL(c) are the carry flag's store and load, no call).
bool CallsWithContext(const std::string& line) {
  for (const char* arguments : {"(c,", "(c)"}) {
    for (size_t at = line.find(arguments); at != std::string::npos; at = line.find(arguments, at + 1)) {
      size_t begin = at;
      while (begin > 0 && IsNamePart(line[begin - 1])) --begin;
      const std::string name = line.substr(begin, at - begin);
      if (!IsMemoryAccessName(name) && name != "FS" && name != "FL") return true;
    }
  }
  return false;
}

// A line that ends the straight run in front of a return: a label, a
// jump, a call, the runtime or anything else that may read the record
// (a copy's own store or load names its register).
bool EndsStraightRun(const std::string& line) {
  for (const char* word : {":;", "goto", "return", "switch", "RT_", "rt_", "__asm"})
    if (line.find(word) != std::string::npos) return true;
  for (size_t at = line.find("c->"); at != std::string::npos; at = line.find("c->", at + 1))
    if (line.compare(at, 5, "c->x[") != 0 && line.compare(at, 5, "c->pc") != 0) return true;
  return CallsWithContext(line);
}

// Whether the text at `at` behind a copy's name assigns to it ("=",
// "+=", "<<=", "++", ...) rather than reading it ("==", "<=", an operand).
bool AssignsBehind(const std::string& line, size_t at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::string rest = line.substr(at, 3);
  if (rest.compare(0, 2, "++") == 0 || rest.compare(0, 2, "--") == 0) return true;
  if (rest.compare(0, 3, "<<=") == 0 || rest.compare(0, 3, ">>=") == 0) return true;
  if (!rest.empty() && rest[0] == '=') return rest.size() < 2 || rest[1] != '=';
  return rest.size() >= 2 && rest[1] == '=' && std::string("+-*/%&|^").find(rest[0]) != std::string::npos;
}

// Whether `line` may change general register n's copy or names its record
// entry: a line that only reads the copy leaves it as the return stores it.
bool ChangesRegister(const std::string& line, int n) {
  const std::string number = std::to_string(n);
  for (const std::string& exact : {"XS(" + number + ")", "XL(" + number + ")", "XD(" + number + ")",
                                   "c->x[" + number + "]"})
    if (line.find(exact) != std::string::npos) return true;
  const std::string local = "_x" + number;
  for (size_t at = line.find(local); at != std::string::npos; at = line.find(local, at + 1)) {
    const size_t end = at + local.size();
    if ((at > 0 && IsNamePart(line[at - 1])) || (end < line.size() && IsNamePart(line[end]))) continue;
    const bool address = at > 0 && line[at - 1] == '&' && (at < 2 || line[at - 2] != '&');
    const bool counted = at >= 2 && (line.compare(at - 2, 2, "++") == 0 || line.compare(at - 2, 2, "--") == 0);
    if (address || counted || AssignsBehind(line, end)) return true;
  }
  return false;
}

// The leading XS(n) of `stores`, and the offset of the text behind them.
std::vector<int> LeadingStores(const std::string& stores, size_t& rest) {
  std::vector<int> registers;
  rest = 0;
  while (stores.compare(rest, 3, "XS(") == 0) {
    const size_t close = stores.find(')', rest);
    if (close == std::string::npos || close == rest + 3) break;
    registers.push_back(std::stoi(stores.substr(rest + 3, close - rest - 3)));
    rest = close + 1;
  }
  return registers;
}

// Whether `line` stores to guest memory. The host compiler keeps a store
// to the record behind such a store (either may alias the other), so a
// copy stored at the return lives in a host register, or in a spill, past
// every guest store between; over loads and arithmetic alone it places the
// store as well as this pass would (moving it there only reshuffles its
// registers: `lz`' and `regex`' returns behind their frames' reloads).
bool StoresToGuestMemory(const std::string& line) {
  for (const char* store : {"dudori_store", "dudori_stp", "zr_in_store", "zr_in_stp", "zr_ix_store"})
    if (line.find(store) != std::string::npos) return true;
  return false;
}

// A copy that the straight run does not change moves to the run's top only
// over this many words: over a few the host compiler holds it at no cost,
// and the store behind a loop's exit only moves its choices in the loop
// (`scene`'s particle loop, +1.9 % host instructions over three words).
constexpr size_t kRunTopWords = 16;

// The offset behind the last line of `text` that may change register n or
// ends the straight run, where a guest store lies behind it; npos where the
// store stays at the return.
size_t BehindLastChangingLine(const std::string& text, int n) {
  size_t end = text.size();
  bool own_line = true, passes_store = false;
  size_t words = 0;
  while (end > 0) {
    const size_t newline = text.rfind('\n', end - 1);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = text.substr(begin, end - begin);
    if (ChangesRegister(line, n)) return own_line || !passes_store ? std::string::npos : end + 1;
    if (EndsStraightRun(line)) return passes_store && words >= kRunTopWords ? end + 1 : std::string::npos;
    if (newline == std::string::npos) return std::string::npos;
    passes_store = passes_store || StoresToGuestMemory(line);
    words += line.compare(0, 7, "    /* ") == 0 ? 1 : 0;
    own_line = false;
    end = newline;
  }
  return std::string::npos;
}

// Whether the return placed behind `text` runs whenever its line does:
// the line so far holds whole statements and no condition.
bool ReturnIsUnconditional(const std::string& text) {
  const size_t newline = text.rfind('\n');
  const std::string line = text.substr(newline == std::string::npos ? 0 : newline + 1);
  const size_t last = line.find_last_not_of(' ');
  if (last == std::string::npos) return true;
  if (line[last] != ';' || line.find('?') != std::string::npos) return false;
  for (size_t at = line.find("if"); at != std::string::npos; at = line.find("if", at + 1))
    if ((at == 0 || !IsNamePart(line[at - 1])) && (at + 2 == line.size() || !IsNamePart(line[at + 2]))) return false;
  return line.find("else") == std::string::npos;
}

}  // namespace

std::string StoreReturnCopiesEarly(std::string& before, const std::string& stores) {
  size_t rest = 0;
  const std::vector<int> registers = ReturnIsUnconditional(before) ? LeadingStores(stores, rest) : std::vector<int>{};
  std::map<size_t, std::string, std::greater<size_t>> moved;  // at each offset, back to front
  std::string kept;
  for (int n : registers) {
    const size_t at = BehindLastChangingLine(before, n);
    (at == std::string::npos ? kept : moved[at]) += "XS(" + std::to_string(n) + ")";
  }
  for (const auto& [at, text] : moved) before.insert(at, "    " + text + "\n");
  if (!kept.empty()) return kept + stores.substr(rest);
  size_t skip = rest;
  while (skip < stores.size() && stores[skip] == ' ') ++skip;
  return stores.substr(skip);
}

}  // namespace kestrune
