// Conditions folded into their compare: where a flag-setting compare (CMP,
// CMN, SUBS, ADDS, TST, ANDS) runs straight on, in the same block, into
// words that test a condition (B.cond, CSEL, CSINC, CSINV, CSNEG), the
// compare keeps its operands in the function's locals _ka and _kb and the
// condition tests them directly: one host compare instead of the four flags
// and a test of them. The flags the words no longer read are no longer read
// through them (WordSpan::folded_reads), so the flag pass still computes
// every flag that a later word, another block, a call, a return or a hook
// can read, and the record holds what it holds without the fold.
#include <string>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "translate/translate.h"

namespace kestrune {
namespace {

// A compare whose flags are those of SetFlags over its operands: the
// flag-setting ADD and SUB (immediate, shifted and extended register) and AND
// (immediate and shifted register), with `capture` the statements that keep
// its operands.
struct Compare {
  bool sub = false;
  bool is64 = false;
  std::string capture;
};

bool CompareOf(uint32_t w, Compare& compare) {
  const bool set_flags = (w >> 29) & 1;
  const bool add_sub = (w & 0x1f000000) == 0x11000000 || (w & 0x1f000000) == 0x0b000000;
  const bool logical = (w & 0x1f800000) == 0x12000000 || (w & 0x1f000000) == 0x0a000000;
  if (!set_flags || !(add_sub || (logical && ((w >> 30) & 1)))) return false;
  compare.is64 = (w >> 31) & 1;
  compare.sub = add_sub && ((w >> 30) & 1);
  compare.capture = add_sub ? "_ka=_a; _kb=_b; " : "_ka=_r; _kb=0; ";
  return true;
}

// The condition code a word tests, for the words that only test one.
bool ConditionOf(uint32_t w, unsigned& cond) {
  if (a64::IsBCond(w)) {
    cond = w & 15;
  } else if ((w & 0x3fe00800) == 0x1a800000) {  // CSEL, CSINC, CSINV, CSNEG
    cond = (w >> 12) & 15;
  } else {
    return false;
  }
  return ConditionFlags(cond) != 0;
}

}  // namespace

void FunctionEmitter::FoldConditions(std::vector<WordSpan>& spans) {
  std::vector<std::string> texts(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) texts[i] = body_.substr(spans[i].begin, spans[i].end - spans[i].begin);
  auto plain = [&](size_t i) {
    return !spans[i].modded && !spans[i].unhandled && spans[i].helper_text.empty() && spans[i].last == spans[i].p;
  };
  bool any = false;
  for (size_t i = 0; i < spans.size(); ++i) {
    Compare compare;
    if (!plain(i) || !CompareOf(image_.Word(spans[i].p), compare)) continue;
    // The operands are kept where the flag update starts: in front of its
    // block of copies, which goes as a whole when no flag is live, or else
    // at its first flag, Z.
    const size_t z_at = texts[i].find("c->z=");
    if (z_at == std::string::npos || texts[i].find("c->z=", z_at + 5) != std::string::npos) continue;
    const size_t block_at = texts[i].find(compare.is64 ? "{ uint64_t _fa=" : "{ uint32_t _fa=");
    const size_t flags_at = block_at < z_at ? block_at : z_at;
    bool folded = false;
    // The words after it in the same block (nothing else jumps between
    // them), up to one that can change the flags or leaves the block.
    for (size_t j = i + 1; j < spans.size() && plain(j) && spans[j].begin == spans[j - 1].end; ++j) {
      const uint32_t w = image_.Word(spans[j].p);
      const std::string& text = texts[j];
      unsigned cond = 0;
      if (ConditionOf(w, cond)) {
        const std::string test = zunt::dudori::Cond(cond);
        const size_t at = text.find(test, text.find('\n') + 1);
        if (at != std::string::npos) {
          texts[j] = text.substr(0, at) + zunt::dudori::CondOfOperands(cond, compare.sub, compare.is64) +
                     text.substr(at + test.size());
          spans[j].folded_reads = ConditionFlags(cond);
          folded = true;
        }
      }
      if (ExposesRecord(text) || ArchFlagEffect(w).writes || FlagsInText(texts[j], true) || IsUnconditionalTransfer(w)) break;
    }
    if (!folded) continue;
    texts[i].insert(flags_at, compare.capture);
    any = true;
  }
  if (!any) return;
  std::string body = body_.substr(0, frame_end_);
  body += "    uint64_t _ka=0, _kb=0;\n";
  size_t copied = frame_end_;
  for (size_t i = 0; i < spans.size(); ++i) {
    body.append(body_, copied, spans[i].begin - copied);
    copied = spans[i].end;
    spans[i].begin = body.size();
    body += texts[i];
    spans[i].end = body.size();
  }
  body.append(body_, copied, std::string::npos);
  body_ = std::move(body);
}

}  // namespace kestrune
