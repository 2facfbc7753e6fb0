// A pair of registers that a word stores into the stack window
// (`stp x19, x20, [sp, #16]`, a prologue's save, zr_in_stp64) right behind
// their loads from the record: clang merges the two 8-byte loads into one
// 16-byte load, and where the caller stored the two apart just before its
// call (XS(19)XS(20) in front of it), the processor cannot forward the one
// load from the two stores and waits for them to reach the cache: 43 % of
// the samples of regex's matcher stood on that load. Each load of such a
// pair goes through an empty asm statement (XLA, RegisterCopyMacros), which
// keeps it a load of its own, forwarded from its store; the values, the
// record and the stores stay the same. A masked pair store stays as it is:
// its helper joins the two values again, and `enough.c` ran 10 % slower
// with it split.
#include <cstddef>
#include <string>

#include "emit_output.h"

namespace kestrune {
namespace {

constexpr char kPairStore[] = "zr_in_stp64(c,";

// The register of the "XL(n)" at `at`, or -1; `end` one past it.
int LoadAt(const std::string& text, size_t at, size_t& end) {
  if (text.compare(at, 3, "XL(") != 0) return -1;
  int n = 0;
  size_t p = at + 3;
  for (; p < text.size() && p < at + 5 && text[p] >= '0' && text[p] <= '9'; ++p) n = n * 10 + (text[p] - '0');
  if (p == at + 3 || p >= text.size() || text[p] != ')') return -1;
  end = p + 1;
  return n;
}

size_t SkipSpace(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
  return at;
}

// Whether the statement after the word's comment at `at` stores the pair
// `first`, `second` in that order.
bool StoresPair(const std::string& text, size_t at, int first, int second) {
  at = SkipSpace(text, at);
  if (text.compare(at, 3, "/* ") != 0) return false;
  const size_t comment_end = text.find(" */", at);
  if (comment_end == std::string::npos) return false;
  at = SkipSpace(text, comment_end + 3);
  if (text.compare(at, sizeof kPairStore - 1, kPairStore) != 0) return false;
  const size_t close = text.find(')', at + sizeof kPairStore - 1);
  if (close == std::string::npos) return false;
  const std::string tail = ",_x" + std::to_string(first) + ",_x" + std::to_string(second);
  return close >= tail.size() && text.compare(close - tail.size(), tail.size(), tail) == 0 &&
         text.find('\n', at) > close;
}

}  // namespace

std::string WithSavedPairsLoadedApart(const std::string& functions) {
  std::string out;
  size_t copied = 0;
  for (size_t at = functions.find("XL("); at != std::string::npos; at = functions.find("XL(", at + 1)) {
    size_t first_end = 0, second_end = 0;
    const int first = LoadAt(functions, at, first_end);
    const int second = first < 0 ? -1 : LoadAt(functions, first_end, second_end);
    if (second < 0 || !StoresPair(functions, second_end, first, second)) continue;
    out.append(functions, copied, at - copied);
    out += "XLA(" + std::to_string(first) + ")XLA(" + std::to_string(second) + ")";
    copied = second_end;
    at = second_end - 1;
  }
  return out.append(functions, copied, std::string::npos);
}

}  // namespace kestrune
