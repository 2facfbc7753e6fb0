// Accesses through a register that holds an address of the image. Where
// every way from the function's start leaves a general register as an ADRP
// set it (and ADD immediates on it), it holds the image's base plus a
// constant below 2^32. The image lies below 2^38 (the runtime and the test
// host load it there), so that register plus an unsigned immediate, or plus
// a W register zero-extended and scaled, is below 2^39: inside the window,
// where the mask changes nothing. clang drops such a mask itself only where
// it sees the base's load and the sums in one block, not across a loop in
// between (`aes`' S-box lookups behind its rounds), so these accesses take
// the window unmasked. The address, and so what the access reads, writes or
// faults on, is the same.
// A SIMD&FP access or a floating-point run's load whose address is a
// register plus a register or an immediate is unmasked the same way where
// the registers' ranges where its word starts (index_ranges.h: an ADRP's
// page plus a bounded index, `particles`' chain columns at `(i % 32) * 64`)
// put it at the image's base plus an offset below 2^32.
#include <array>
#include <cctype>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "emit_text.h"
#include "function_emitter.h"
#include "index_ranges.h"
#include "register_liveness.h"

namespace kestrune {
namespace {

// Each general register's image offset where it is known, per register
// 0 to 30.
using ImageOffsets = std::array<std::optional<uint64_t>, 31>;

constexpr uint64_t kOffsetLimit = uint64_t{1} << 32;

// The memory helpers and the gate state's read take the context but write
// no register; any other callee (a lifted function, the runtime, a shared
// helper) may write any.
bool CallsOut(const std::string& text) {
  for (size_t at = text.find("(c"); at != std::string::npos; at = text.find("(c", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ')';
    if (next != ')' && next != ',') continue;
    size_t from = at;
    while (from > 0 && (std::isalnum(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '_')) --from;
    const std::string callee = text.substr(from, at - from);
    const bool memory = callee.rfind("dudori_load", 0) == 0 || callee.rfind("dudori_store", 0) == 0 ||
                        callee.rfind("dudori_ldp", 0) == 0 || callee.rfind("dudori_stp", 0) == 0;
    if (!memory && callee != "ZRV_FPX_STATE") return true;
  }
  return false;
}

// What a word leaves in the registers' offsets.
void Step(ImageOffsets& known, uint32_t w, uint64_t p, const std::string& text, bool whole) {
  const RegisterText scan = ScanRegisterText(text);
  if (!whole || !scan.plain || CallsOut(text)) {
    known.fill(std::nullopt);
    return;
  }
  const unsigned d = a64::Rd(w), n = a64::Rn(w);
  std::optional<uint64_t> value;
  if (a64::IsAdrp(w)) {
    value = a64::AdrpTarget(w, p);
  } else if ((w & 0xff800000) == 0x91000000 && n != 31 && known[n]) {  // ADD Xd, Xn, #imm{, LSL #12}
    value = *known[n] + (((w >> 10) & 0xfff) << ((w >> 22) & 1 ? 12 : 0));
  }
  for (unsigned r = 0; r < known.size(); ++r)
    if (scan.may_write >> r & 1u) known[r] = std::nullopt;
  if (value && d != 31 && *value < kOffsetLimit) known[d] = value;
}

// A general-register LDR or STR (no writeback) at a register that `known`
// holds an image offset for, plus an unsigned immediate or a zero-extended
// W register: its address lies inside the window.
bool InsideImage(uint32_t w, const ImageOffsets& known) {
  const unsigned n = a64::Rn(w);
  if (n == 31 || !known[n]) return false;
  if (w >> 26 & 1) return false;  // a SIMD&FP register's
  const bool immediate = (w & 0x3b000000) == 0x39000000;
  const bool uxtw = (w & 0x3b20fc00) == 0x38204800 || (w & 0x3b20fc00) == 0x38205800;
  const bool prefetch = (w >> 30) == 3 && ((w >> 22) & 3) == 2;
  return (immediate || uxtw) && !prefetch;
}

// A general-register LDR or STR at a register index, based on a register
// that `known` holds an image offset for: its address may name that image
// address instead of the register. So a loop's lookups in several tables
// are all based on the one image base, and clang keeps one host register
// for them (`aes`' four round tables), each access adding its table's
// offset as a displacement. Accesses at an immediate keep their register:
// there clang already sees the sum, and spelled so they cost
// `state_machine`'s `end_field` 11 % more.
bool ImageBased(uint32_t w, const ImageOffsets& known) {
  const unsigned n = a64::Rn(w);
  if (n == 31 || !known[n] || (w >> 26 & 1)) return false;
  const bool prefetch = (w >> 30) == 3 && ((w >> 22) & 3) == 2;
  return a64::IsRegisterOffsetLoadStore(w) && !prefetch;
}

// The text with the register's reads in the address of its one memory
// helper spelled as `address`, or the text as it was.
std::string WithImageAddress(const std::string& text, unsigned n, const std::string& address) {
  size_t call = std::string::npos;
  for (const char* helper : {"dudori_load", "dudori_store", "zr_in_load", "zr_in_store"}) {
    const size_t at = text.find(helper);
    if (at == std::string::npos) continue;
    if (call != std::string::npos || text.find(helper, at + 1) != std::string::npos) return text;
    call = at;
  }
  const size_t open = call == std::string::npos ? call : text.find("(c,", call);
  if (open == std::string::npos) return text;
  // The address: the helper's second argument.
  const size_t from = open + 3;
  size_t to = from;
  for (int depth = 0; to < text.size() && text[to] != '\n'; ++to) {
    if (depth == 0 && (text[to] == ',' || text[to] == ')')) break;
    if (text[to] == '(') ++depth;
    if (text[to] == ')') --depth;
  }
  if (to >= text.size() || text[to] == '\n') return text;
  const std::string read = "c->x[" + std::to_string(n) + "]";
  std::string spelled = text.substr(from, to - from);
  bool named = false;
  for (size_t at = spelled.find(read); at != std::string::npos; at = spelled.find(read, at + address.size())) {
    spelled.replace(at, read.size(), address);
    named = true;
  }
  return named ? text.substr(0, from) + spelled + text.substr(to) : text;
}

std::string Unmasked(const std::string& text) {
  std::string out = text;
  for (const char* from : {"dudori_load", "dudori_store"}) {
    const size_t at = out.find(from);
    if (at == std::string::npos) continue;
    if (out.find(from, at + 1) != std::string::npos) return text;
    out.replace(at, 7, "zr_in_");
  }
  return out;
}

// The general register named at `at` ("c->x[N]"), its length in `length`;
// -1 where none stands there.
int RegisterNamedAt(const std::string& text, size_t at, size_t& length) {
  static const std::string kField = "c->x[";
  if (text.compare(at, kField.size(), kField) != 0) return -1;
  size_t end = at + kField.size();
  int n = 0;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && n < 31) n = n * 10 + (text[end++] - '0');
  if (end == at + kField.size() || end >= text.size() || text[end] != ']' || n >= 31) return -1;
  length = end + 1 - at;
  return n;
}

// An operand of a masked address: a register's range where the span
// starts, unless the text in front of the address may write it, or an
// immediate in decimal ("2240ULL"). Its length in `length`.
std::optional<ImageRegisterRange> AddressOperand(const std::string& text, size_t at, const ImageRegisterRanges& ranges,
                                                 RegisterMask written, size_t& length) {
  const int reg = RegisterNamedAt(text, at, length);
  if (reg >= 0) {
    if (written >> reg & 1u) return std::nullopt;
    return ranges[static_cast<size_t>(reg)];
  }
  size_t end = at;
  uint64_t value = 0;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && value < kOffsetLimit)
    value = value * 10 + static_cast<uint64_t>(text[end++] - '0');
  if (end == at || value >= kOffsetLimit || text.compare(end, 3, "ULL") != 0) return std::nullopt;
  length = end + 3 - at;
  return ImageRegisterRange{false, static_cast<int64_t>(value), static_cast<int64_t>(value)};
}

// Whether the masked address at `at` ("ZR_MEM_AT((A+B))") lies at the
// image's base plus an offset below 2^32: one operand an address of the
// image, the other a number, neither written by the text in front of it.
bool MaskedAddressInImage(const std::string& text, size_t at, const ImageRegisterRanges& ranges) {
  static const std::string kOpen = "ZR_MEM_AT((";
  const std::string before = text.substr(0, at);
  if (before.find(":;") != std::string::npos || CallsOut(before)) return false;  // a label or a call in front
  const RegisterText scan = ScanRegisterText(before);
  if (!scan.plain) return false;
  size_t first_length = 0, second_length = 0;
  const size_t first_at = at + kOpen.size();
  const std::optional<ImageRegisterRange> first = AddressOperand(text, first_at, ranges, scan.may_write, first_length);
  if (!first || text.compare(first_at + first_length, 1, "+") != 0) return false;
  const size_t second_at = first_at + first_length + 1;
  const std::optional<ImageRegisterRange> second = AddressOperand(text, second_at, ranges, scan.may_write, second_length);
  if (!second || text.compare(second_at + second_length, 2, "))") != 0 || first->image == second->image) return false;
  const int64_t lo = first->lo + second->lo, hi = first->hi + second->hi;
  return lo >= 0 && hi < static_cast<int64_t>(kOffsetLimit);
}

// The span's text with its masked addresses in the image unmasked.
std::string WithImageAddressesUnmasked(const std::string& text, const ImageRegisterRanges& ranges) {
  std::vector<size_t> names;
  for (size_t at = text.find("ZR_MEM_AT(("); at != std::string::npos; at = text.find("ZR_MEM_AT((", at + 1))
    if (MaskedAddressInImage(text, at, ranges)) names.push_back(at);
  return names.empty() ? text : WithUnmaskedAccesses(text, names);
}

}  // namespace

void FunctionEmitter::UnmaskImageAccesses(std::vector<WordSpan>& spans) {
  if (!options_.direct_mem || spans.empty()) return;
  std::vector<bool> exits;
  const std::vector<std::vector<size_t>> next = Successors(spans, exits);
  // The offsets known on entry to each span (the meet over its ways in),
  // solved forward: the start knows none, an unreached span all.
  std::vector<std::optional<ImageOffsets>> in(spans.size());
  in[0] = ImageOffsets{};
  std::vector<size_t> work{0};
  while (!work.empty()) {
    const size_t i = work.back();
    work.pop_back();
    const WordSpan& s = spans[i];
    ImageOffsets out = *in[i];
    const std::string text = body_.substr(s.begin, s.end - s.begin);
    Step(out, image_.Word(s.p), s.p, text, !s.modded && !s.unhandled && s.last == s.p && s.helper_text.empty());
    for (size_t j : next[i]) {
      bool changed = !in[j];
      if (!in[j]) {
        in[j] = out;
      } else {
        for (unsigned r = 0; r < out.size(); ++r)
          if ((*in[j])[r] && (*in[j])[r] != out[r]) {
            (*in[j])[r] = std::nullopt;
            changed = true;
          }
      }
      if (changed) work.push_back(j);
    }
  }
  const std::map<uint64_t, ImageRegisterRanges> ranges =
      body_.find("ZR_MEM_AT((") == std::string::npos ? std::map<uint64_t, ImageRegisterRanges>{}
                                                       : ImageRegisterRangesOf(image_, function_, reached_);
  // The rewritten texts, each span moved by what the ones before it changed.
  std::string body;
  size_t copied = 0;
  std::ptrdiff_t shift = 0;
  for (WordSpan& s : spans) {
    const size_t begin = s.begin, end = s.end;
    s.begin += shift;
    const std::optional<ImageOffsets>& known = in[&s - spans.data()];
    const uint32_t w = image_.Word(s.p);
    const bool whole = !s.modded && s.last == s.p;
    const bool inside = known && whole && InsideImage(w, *known);
    const bool based = known && whole && ImageBased(w, *known);
    const auto word_ranges = ranges.find(s.p);
    const bool ranged = whole && word_ranges != ranges.end();
    if (inside || based || ranged) {
      const std::string text = body_.substr(begin, end - begin);
      std::string unmasked = inside ? Unmasked(text) : text;
      if (based) unmasked = WithImageAddress(unmasked, a64::Rn(w), Abs(*(*known)[a64::Rn(w)]));
      if (ranged) unmasked = WithImageAddressesUnmasked(unmasked, word_ranges->second);
      if (unmasked == text) {
        s.end = end + shift;
        continue;
      }
      body.append(body_, copied, begin - copied);
      body += unmasked;
      copied = end;
      shift += static_cast<std::ptrdiff_t>(unmasked.size()) - static_cast<std::ptrdiff_t>(text.size());
    }
    s.end = end + shift;
  }
  if (copied == 0) return;
  body.append(body_, copied, std::string::npos);
  body_ = std::move(body);
}

}  // namespace kestrune
