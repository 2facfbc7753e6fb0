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
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "function_emitter.h"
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
  // The rewritten texts, each span moved by what the ones before it changed.
  std::string body;
  size_t copied = 0;
  std::ptrdiff_t shift = 0;
  for (WordSpan& s : spans) {
    const size_t begin = s.begin, end = s.end;
    s.begin += shift;
    if (in[&s - spans.data()] && !s.modded && s.last == s.p && InsideImage(image_.Word(s.p), *in[&s - spans.data()])) {
      const std::string text = body_.substr(begin, end - begin), unmasked = Unmasked(text);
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
