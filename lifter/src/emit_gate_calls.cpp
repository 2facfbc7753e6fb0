// Direct calls that keep the caller's floating-point gate state. A callee
// that runs only its own words and their exact fallbacks (no call, no way out
// of the function or to the runtime, no write of FPCR or FPSR) can at most
// set FPSR flags, and a state taken before it never allows more than the
// one after it: the caller need not take the state again behind the call.
// Its returns go back to the caller's resume check, which leaves where the
// return went elsewhere.
#include <string>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "emit_text.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// The retake behind a direct call carries its callee until Finish, when
// every function's translation is known.
constexpr char kRetake[] = "zrv_g = ZRV_FPX_STATE(c);";
constexpr char kMarkHead[] = " /* gate after ";
constexpr char kMarkEnd[] = " */";
// Behind a call in an outer loop's body the mark says so: a kept state
// there is taken again only while it lacks FPSR.IXC. The callee can only
// set flags, so a state with IXC stays as it is, while one taken before
// the first inexact result would keep the code behind the call on its
// exact words for good (`vec_saxpy` 2.2 times its host instructions, `lu`
// +4 %). Only a callee that takes the state itself (it is handed the
// caller's, which is live up to the call anyway) keeps it there: held
// across the copy calls of `lu`'s row swap, it cost `lu` +0.04 %.
constexpr char kOuterMarkHead[] = " /* gate, in an outer loop, after ";
constexpr char kRetakeWithoutIxc[] = "if (!(zrv_g & 2u)) zrv_g = ZRV_FPX_STATE(c);";
static_assert(sizeof kRetakeWithoutIxc < sizeof kRetake + sizeof kOuterMarkHead, "the marked text holds it");

// Hints and barriers, and MRS, which only reads a system register.
bool LeavesSystemAlone(uint32_t w) {
  return (w & 0xfffff01f) == 0xd503201f || (w & 0xfffff01f) == 0xd503301f || (w & 0xfff00000) == 0xd5300000;
}

// A word that neither calls, nor branches out of [start, end), nor raises
// an exception or writes a system register.
bool StaysInside(uint32_t w, uint64_t p, uint64_t start, uint64_t end) {
  if (a64::IsRet(w)) return true;
  if ((w & 0xff000000) == 0xd4000000 || (w & 0xfe000000) == 0xd6000000 || w == 0xe7ffdefe) return false;
  if ((w & 0xffc00000) == 0xd5000000) return LeavesSystemAlone(w);
  if (a64::IsBl(w)) return false;
  uint64_t target = 0;
  if (DirectTarget(w, p, target)) return target >= start && target < end;
  return true;
}

// Texts of the runtime, of words left untranslated and of writes of FPCR or FPSR.
bool MayLowerGate(const std::string& text) {
  for (const char* marker : {"rt_", "unhandled", "c->fpcr =", "c->fpsr =", "c->fpcr=", "c->fpsr="})
    if (text.find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace

bool FunctionEmitter::KeepsGate(const std::vector<RegisterNode>& nodes) const {
  for (const RegisterNode& node : nodes)
    if (node.exits) return false;  // runs on into the next function
  for (const WordSpan& span : spans_)
    if (span.modded || span.unhandled) return false;
  for (uint64_t p = function_.start; p < function_.end; p += 4)
    if (Reached(p) && !StaysInside(image_.Word(p), p, function_.start, function_.end)) return false;
  return !MayLowerGate(body_);
}

// Whether the word at p stands in a loop's body that holds no loop of its
// own: the nearest backward branch over it has no other one in front of it
// down to its target. A state held across a call there saves a retake on
// every pass; held across code with loops of its own, it only takes a
// register from them (`nbody`'s setup calls, +1.6 % host instructions).
bool FunctionEmitter::InInnermostLoop(uint64_t p) const {
  for (uint64_t q = p + 4, top = 0; q < function_.end; q += 4) {
    if (!BranchesBack(q, top) || top > p) continue;
    for (uint64_t inner = top, t = 0; inner < q; inner += 4)
      if (BranchesBack(inner, t) && t >= top) return false;
    return top >= function_.start;
  }
  return false;
}

// Whether some backward branch inside the function runs over the word at p.
bool FunctionEmitter::InLoop(uint64_t p) const {
  for (uint64_t q = p + 4, top = 0; q < function_.end; q += 4)
    if (BranchesBack(q, top) && top <= p && top >= function_.start) return true;
  return false;
}

// A reached branch at q (not a call) to `target` at or before q.
bool FunctionEmitter::BranchesBack(uint64_t q, uint64_t& target) const {
  const uint32_t w = image_.Word(q);
  return Reached(q) && !a64::IsBl(w) && DirectTarget(w, q, target) && target <= q;
}

std::string FunctionEmitter::RetakeGateAfter(uint64_t p, uint32_t w) const {
  uint64_t target = 0;
  if (RetakeGate() != kRetake || !a64::IsBl(w) || !DirectTarget(w, p, target) ||
      !KnownFunction(target) || !InLoop(p))
    return RetakeGate();
  return kRetake + ((InInnermostLoop(p) ? kMarkHead : kOuterMarkHead) + Hex(target)) + kMarkEnd;
}

// What a marked retake becomes behind a call of `callee`.
std::string FunctionEmitter::ResolvedRetake(uint64_t callee, bool outer) const {
  if (summaries_ == nullptr) return kRetake;
  const RegisterSummary& summary = summaries_->Of(callee);
  if (!summary.keeps_gate || (outer && !summary.takes_gate)) return kRetake;
  return outer ? kRetakeWithoutIxc : "";
}

// Each marked retake goes where its callee keeps the gate, else loses its
// mark; blanks keep its length, as the word spans hold offsets in the body.
void FunctionEmitter::ResolveGateRetakes() {
  for (const bool outer : {false, true}) {
    const std::string head = std::string(kRetake) + (outer ? kOuterMarkHead : kMarkHead);
    for (size_t at = body_.find(head); at != std::string::npos; at = body_.find(head, at)) {
      const size_t digits = at + head.size(), end = body_.find(kMarkEnd, digits);
      const uint64_t callee = std::stoull(body_.substr(digits, end - digits), nullptr, 16);
      const size_t length = end + sizeof kMarkEnd - 1 - at;
      std::string text = ResolvedRetake(callee, outer);
      text.resize(length, ' ');
      body_.replace(at, length, text);
      at += length;
    }
  }
}

// The blanks at the ends of the lines that held marks, once the spans are
// done with.
void FunctionEmitter::TrimResolvedRetakes() {
  // The shortest blank a mark leaves, behind a retake kept.
  const size_t least = sizeof kMarkHead + sizeof kMarkEnd - 1;
  std::string trimmed;
  size_t copied = 0;
  for (size_t at = body_.find(" \n"); at != std::string::npos; at = body_.find(" \n", at + 2)) {
    size_t first = at;
    while (first > copied && body_[first - 1] == ' ') --first;
    if (at + 1 - first < least || (first > 0 && body_[first - 1] == '\\')) continue;
    trimmed.append(body_, copied, first - copied);
    copied = at + 1;
  }
  if (copied == 0) return;
  trimmed.append(body_, copied, std::string::npos);
  body_.swap(trimmed);
}

}  // namespace kestrune
