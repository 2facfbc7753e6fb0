// Conditions folded into their compare: where a flag-setting compare (CMP,
// CMN, SUBS, ADDS, TST, ANDS, CCMP, CCMN) runs straight on, in the same
// block, into words that test a condition (B.cond, CSEL, CSINC, CSINV,
// CSNEG, CCMP, CCMN), the compare keeps its operands in the function's
// locals _ka and _kb and the condition tests them directly: one host compare
// instead of the four flags and a test of them. A conditional compare keeps
// whether its own condition held in _kc and its operands in _ka and _kb
// either way; its consumers test _kc first and, where it did not hold, take
// the value its immediate flags give their condition. The flags the words no longer read
// are no longer read through them (WordSpan::folded_reads), so the flag
// pass still computes every flag that a later word, another block, a call,
// a return or a hook can read, and the record holds what it holds without
// the fold.
#include <cstdint>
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
  // CCMP and CCMN: the flags they set when their condition fails.
  bool conditional = false;
  unsigned nzcv = 0;
};

// CCMP and CCMN, register and immediate.
bool IsCondCompare(uint32_t w) { return (w & 0x3fe00410) == 0x3a400000; }

bool CompareOf(uint32_t w, Compare& compare) {
  if (IsCondCompare(w)) {
    compare.is64 = (w >> 31) & 1;
    compare.sub = (w >> 30) & 1;
    compare.capture = "_ka=_a; _kb=_b; ";
    compare.conditional = true;
    compare.nzcv = w & 15;
    return true;
  }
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
  } else if ((w & 0x3fe00800) == 0x1a800000 || IsCondCompare(w)) {  // CSEL, CSINC, CSINV, CSNEG
    cond = (w >> 12) & 15;
  } else {
    return false;
  }
  return ConditionFlags(cond) != 0;
}

// Whether condition `cond` holds for the flags NZCV (N in bit 3).
bool Holds(unsigned cond, unsigned nzcv) {
  const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
  const bool held[8] = {z, c, n, v, c && !z, n == v, n == v && !z, true};
  return cond >= 14 || (held[cond / 2] != ((cond & 1) && cond < 14));
}

// A conditional compare's text "{ if (COND) { DECL ... } else { ... } }"
// with its condition kept in _kc and its operands in _ka and _kb in front of
// it, whether the condition holds or not ("_kc=COND; { DECL _ka=_a; _kb=_b;
// } { if (_kc) ..."), or "" for another text.
std::string KeptCondition(const std::string& text) {
  const std::string open = "{ if (";
  const size_t if_at = text.find(open);
  const size_t cond_end = if_at == std::string::npos ? if_at : text.find(") { ", if_at);
  if (cond_end == std::string::npos) return "";
  const size_t decl_at = cond_end + 4, decl_end = text.find(';', decl_at);
  if (decl_end == std::string::npos ||
      (text.compare(decl_at, 9, "uint64_t ") != 0 && text.compare(decl_at, 9, "uint32_t ") != 0))
    return "";
  const std::string cond = text.substr(if_at + open.size(), cond_end - if_at - open.size());
  return text.substr(0, if_at) + "_kc=" + cond + "; { " + text.substr(decl_at, decl_end + 1 - decl_at) +
         " _ka=_a; _kb=_b; } " + open + "_kc" + text.substr(cond_end);
}

// Where a compare's text takes its operands' capture, or npos: in front of
// its flag update (the block of copies, which goes as a whole when no flag
// is live, or else its first flag, Z); a conditional compare's text must
// also have one update in each branch.
size_t CaptureAt(const std::string& text, const Compare& compare) {
  const size_t z_at = text.find("c->z=");
  if (z_at == std::string::npos) return z_at;
  const size_t second_z = text.find("c->z=", z_at + 5);
  const size_t block_at = text.find(compare.is64 ? "{ uint64_t _fa=" : "{ uint32_t _fa=");
  const size_t flags_at = block_at < z_at ? block_at : z_at;
  if (!compare.conditional) return second_z == std::string::npos ? flags_at : std::string::npos;
  const size_t failed_at = text.find("} else { ");
  if (second_z == std::string::npos || failed_at == std::string::npos || failed_at > second_z ||
      text.find("c->z=", second_z + 5) != std::string::npos)
    return std::string::npos;
  return flags_at;
}

}  // namespace

void FunctionEmitter::FoldConditions(std::vector<WordSpan>& spans) {
  std::vector<std::string> texts(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) texts[i] = body_.substr(spans[i].begin, spans[i].end - spans[i].begin);
  auto plain = [&](size_t i) {
    return !spans[i].modded && !spans[i].unhandled && spans[i].helper_text.empty() && spans[i].last == spans[i].p;
  };
  bool any = false, kept = false;
  for (size_t i = 0; i < spans.size(); ++i) {
    Compare compare;
    if (!plain(i) || !CompareOf(image_.Word(spans[i].p), compare)) continue;
    const size_t flags_at = CaptureAt(texts[i], compare);
    const std::string kept_text = compare.conditional ? KeptCondition(texts[i]) : "";
    if (flags_at == std::string::npos || (compare.conditional && kept_text.empty())) continue;
    // The words after it in the same block (nothing else jumps between
    // them), up to one that can change the flags or leaves the block: the
    // conditions they test and where.
    struct Fold {
      size_t word;
      size_t at;
      unsigned cond;
    };
    std::vector<Fold> folds;
    for (size_t j = i + 1; j < spans.size() && plain(j) && spans[j].begin == spans[j - 1].end; ++j) {
      const uint32_t w = image_.Word(spans[j].p);
      const std::string& text = texts[j];
      unsigned cond = 0;
      if (ConditionOf(w, cond)) {
        const size_t at = text.find(zunt::dudori::Cond(cond), text.find('\n') + 1);
        if (at != std::string::npos) folds.push_back({j, at, cond});
      }
      if (ExposesRecord(text) || ArchFlagEffect(w).writes || FlagsInText(texts[j], true) || IsUnconditionalTransfer(w)) break;
    }
    if (folds.empty()) continue;
    for (const Fold& fold : folds) {
      std::string& text = texts[fold.word];
      std::string tested = zunt::dudori::CondOfOperands(fold.cond, compare.sub, compare.is64);
      if (compare.conditional)
        tested = Holds(fold.cond, compare.nzcv) ? "(!_kc||" + tested + ")" : "(_kc&&" + tested + ")";
      text = text.substr(0, fold.at) + tested + text.substr(fold.at + zunt::dudori::Cond(fold.cond).size());
      spans[fold.word].folded_reads = ConditionFlags(fold.cond);
    }
    if (compare.conditional)
      texts[i] = kept_text;
    else
      texts[i].insert(flags_at, compare.capture);
    kept = kept || compare.conditional;
    any = true;
  }
  if (!any) return;
  std::string body = body_.substr(0, frame_end_);
  body += "    uint64_t _ka=0, _kb=0;\n";
  if (kept) body += "    unsigned _kc=0;\n";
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
