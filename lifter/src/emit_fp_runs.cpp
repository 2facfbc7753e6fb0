// Runs of floating-point words tested once. Consecutive words whose texts
// are native attempts under the same gate state, with nothing between them
// (no label, no other word but loads and stores of SIMD&FP registers in
// direct memory and vector words on SIMD&FP registers alone), get one text
// in front of the first attempt (or of the loads before it) that computes
// them all on locals and, when every result is exact, makes their stores,
// stores the registers they write and jumps past them; otherwise their own
// texts run one by one as before. Nothing between the words can see the
// record (an access that faults ends the program), and native results
// change neither FPCR nor FPSR. A load after a store at another base goes
// on with the run, which then tests that their bytes are apart. A compare
// (FCMP, FCMPE) goes on with it too: a kept run sets the flags its last
// compare gives. The runs' locals are the function's, declared after its
// opening lines, so that the host code of a kept run is one straight line
// and one branch. Integer words that only compute on general registers, and
// the base register steps of post- and pre-indexed accesses, go on with a
// run (the integer words in front of its first attempt too, after a load)
// where no later word of it names a register they write or writes one they
// read: the words run in place where the run is not kept, and a kept run
// makes their effects after its stores, in their order. So do the words
// that set the flags from general registers alone (SUBS, CMP, TST) inside
// a run, where no compare of the run comes behind them: the flags they set
// are then the run's. A conversion into a general register (FCVTZS, FCVTZU)
// goes on with it as well: a kept run stores the integer in front of those
// words, and no later word of the run but they may name the register.
// A run that a word in front cut short starts again behind it.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "a64.h"
#include "double_grids.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "register_liveness.h"
#include "simd/simd.h"

namespace kestrune {
namespace {

constexpr const char* kAttempt = "{ if (!zrv_fpx_";
// FCMP's and FCMPE's: a test, the flags set behind it.
constexpr const char* kCompareAttempt = "{ if (zrv_fpx_fcmp";

// The gate state a word's text tests, and where its attempt starts in the
// text; false when the text is not one native attempt with its helper's
// call behind it.
bool NativeAttempt(const std::string& text, const std::string& helper_call, std::string& gate,
                   size_t& at) {
  at = std::min(text.find(kAttempt), text.find(kCompareAttempt));
  const std::string tail = " } }\n";
  if (at == std::string::npos || text.size() < tail.size() ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0 ||
      text.find(helper_call, at) == std::string::npos)
    return false;
  // The gate state is the first argument.
  size_t from = text.find('(', text.find("zrv_fpx_", at));
  if (from == std::string::npos) return false;
  ++from;
  const size_t to = text.find(", ", from);
  if (to == std::string::npos) return false;
  gate = text.substr(from, to - from);
  return true;
}

// A word's text without its comment line, the indentation and the newline.
std::string Statement(const std::string& text) {
  const size_t line = text.find('\n');
  if (line == std::string::npos || text.back() != '\n') return "";
  const size_t from = text.find_first_not_of(' ', line + 1);
  if (from == std::string::npos || text.find('\n', from) != text.size() - 1) return "";
  return text.substr(from, text.size() - 1 - from);
}

// The general registers a text reads and those it may write.
struct GeneralUse {
  uint32_t read = 0, written = 0;
};

GeneralUse GeneralNames(const std::string& text) {
  const RegisterText scan = ScanRegisterText(text);
  return {static_cast<uint32_t>(scan.read & kGeneralRegisters),
          static_cast<uint32_t>(scan.may_write & kGeneralRegisters)};
}

// Whether a word of the run may come after the integer words and steps that
// go on with it (`moved`, made behind the run's stores where it is kept, in
// their order): it must not name a register they write, nor write one they
// read. Words that only read the same registers see them as they were
// either way.
bool PassesMoved(const GeneralUse& word, const GeneralUse& moved) {
  return !((word.read | word.written) & moved.written) && !(word.written & moved.read);
}

void AddUse(GeneralUse& to, const GeneralUse& use) {
  to.read |= use.read;
  to.written |= use.written;
}

// Whether a word's statement computes on the record's general registers
// alone (and on its flags, with `flags`): no call, jump, memory or vector
// register.
bool OnGeneralRegisters(const std::string& statement, bool flags) {
  if (statement.empty()) return false;
  for (const char* marker : {"goto", "return", "dudori_", "ZR_", "RT_", "rt_", "fp_", "zrv_", "L_", "R_", "memcpy"})
    if (statement.find(marker) != std::string::npos) return false;
  const RegisterText scan = ScanRegisterText(statement);
  if (!scan.plain || scan.vectors_through_record || ((scan.read | scan.may_write) & kVectorRegisters)) return false;
  for (size_t at = statement.find("c->"); at != std::string::npos; at = statement.find("c->", at + 3)) {
    if (statement.compare(at, 5, "c->x[") == 0) continue;
    const bool flag = at + 4 < statement.size() && std::string("nzcv").find(statement[at + 3]) != std::string::npos &&
                      !IdentifierChar(statement[at + 4]);
    if (!flags || !flag) return false;
  }
  return true;
}

// An integer word that writes general registers alone from general
// registers and constants, without flags, memory or a call: ADD and SUB
// (immediate and shifted register), the logical words but ANDS and BICS,
// MOVZ, MOVN, MOVK, the bitfield moves, ADR, ADRP, MADD and MSUB. Such a
// word cannot fault and nothing outside the function sees it run.
bool GeneralRegistersAlone(uint32_t w, const std::string& statement) {
  const uint32_t op23 = w >> 23 & 0x3f, op24 = w >> 24 & 0x1f, opc = w >> 29 & 3;
  const bool flags = w >> 29 & 1;
  const bool pure = (op23 == 0x22 && !flags) || (op23 == 0x24 && opc != 3) || (op23 == 0x25 && opc != 1) ||
                    (op23 == 0x26 && opc != 3) || op24 == 0x10 || (op24 == 0x0b && !(w >> 21 & 1) && !flags) ||
                    (op24 == 0x0a && opc != 3) || (w & 0x7fe00000) == 0x1b000000;
  return pure && OnGeneralRegisters(statement, false);
}

// An integer word that sets all four flags from general registers and
// constants, reading none: ADDS and SUBS (immediate and shifted register,
// CMP and CMN among them), ANDS and BICS (TST among them). It goes on with
// a run as the words above do, its flags with it.
bool SetsFlagsAlone(uint32_t w, const std::string& statement) {
  const uint32_t op23 = w >> 23 & 0x3f, op24 = w >> 24 & 0x1f, opc = w >> 29 & 3;
  const bool flags = w >> 29 & 1;
  const bool setting = (op23 == 0x22 && flags) || (op24 == 0x0b && !(w >> 21 & 1) && flags) ||
                       (op23 == 0x24 && opc == 3) || (op24 == 0x0a && opc == 3);
  return setting && OnGeneralRegisters(statement, true);
}

// An access text with its base register's step at the end ("{ uint64_t
// _b=B; int64_t _o=O; ... B=_b+_o; }"): the access alone (at _b itself,
// offset 0, after the step; at _b+_o before it) and the step alone.
bool SplitStep(const std::string& text, std::string& access, std::string& step) {
  static const std::string kBase = "{ uint64_t _b=", kOffset = "; int64_t _o=";
  if (text.rfind(kBase, 0) != 0) return false;
  const size_t offset = text.find(kOffset), end = offset == std::string::npos ? offset : text.find("; ", offset + 2);
  if (end == std::string::npos) return false;
  const std::string base = text.substr(kBase.size(), offset - kBase.size());
  const std::string tail = " " + base + "=_b+_o; }";
  if (text.size() < end + 2 + tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string opening = text.substr(0, end + 2);
  const std::string middle = text.substr(end + 2, text.size() - tail.size() - end - 2);
  // The run's tests take the access's offset from its opening.
  const bool after = middle.find("_b+_o") == std::string::npos;
  access = (after ? kBase + base + kOffset + "0; " : opening) + middle + " }";
  step = opening + base + "=_b+_o; }";
  return true;
}

// The statement of the integer word that last set each general register
// to a constant (reading no register), or nothing where another word
// wrote it since.
using Constants = std::array<std::string, 32>;

void NoteWrites(Constants& constants, uint32_t written, const std::string& statement, bool constant) {
  for (unsigned r = 0; r < constants.size(); ++r)
    if (written >> r & 1u) constants[r] = constant ? statement : std::string();
}

// An integer word that sets its registers to the constants they hold (a
// base's ADRP made again in front of each load through it): its text is
// that of the word that last set them, which read no register, and nothing
// wrote them between.
bool SetsAgain(const Constants& constants, const GeneralUse& use, const std::string& statement) {
  if (use.read || !use.written) return false;
  for (unsigned r = 0; r < constants.size(); ++r)
    if ((use.written >> r & 1u) && constants[r] != statement) return false;
  return true;
}

// A change of the body: `erase` characters at `at` replaced by `text`.
struct Edit {
  size_t at, erase;
  std::string text;
};

// The longest loop, in words, whose run marks its kept way likely, and the
// most words of the loop's end (its steps, compare and branch) behind it.
constexpr uint64_t kSmallLoopWords = 16;
constexpr uint64_t kLoopEndWords = 3;

// Whether the words behind a run's last word `last` (`next(p, word)` gives
// the function's word at p, false past its words) end a small loop around
// it: within kLoopEndWords words a branch back to the run's first word
// `first` or in front of it, the loop no longer than kSmallLoopWords. There
// the kept way marked likely falls through to the loop's end test, where
// unmarked clang -O1 placed it out of line, a jump there and one back at
// every pass. Where the run carries a register from pass to pass (an
// accumulator, as nbody's) the mark made clang keep its copies in stack
// slots, and where other words follow the run (stats, cubic) the loop ran
// slower.
template <typename Next>
bool EndsSmallLoop(uint64_t first, uint64_t last, Next next) {
  uint32_t word = 0;
  for (uint64_t p = last + 4; p <= last + kLoopEndWords * 4 && next(p, word); p += 4) {
    uint64_t target = 0;
    if (a64::IsBl(word) || a64::IsBrOrRet(word)) return false;
    if (DirectTarget(word, p, target)) return target <= first && p - target < kSmallLoopWords * 4;
  }
  return false;
}

}  // namespace

void FunctionEmitter::TestFpRunsOnce(std::vector<WordSpan>& spans) {
  if (!options_.simd || !options_.fpx || !options_.fp_helpers) return;
  // An access that faults ends the program, whose report names the traced
  // position and the general registers: with a trace point at every word,
  // accesses end a run.
  const bool accesses = options_.direct_mem && options_.trace_pc != 2;
  std::vector<Edit> edits;
  simd::FpRunLocals locals;
  const std::vector<KnownFpValues> known_fp = FpValuesAtSpans(spans);
  auto attempt = [&](size_t k, std::string& gate, size_t& at) {
    const WordSpan& s = spans[k];
    return !s.modded && s.last == s.p && !s.helper_text.empty() &&
           NativeAttempt(body_.substr(s.begin, s.end - s.begin), FpName(image_.Word(s.p)) + "(c);", gate, at);
  };
  auto plain = [&](size_t k) {
    const WordSpan& s = spans[k];
    return !s.modded && s.last == s.p && s.helper_text.empty() ? Statement(body_.substr(s.begin, s.end - s.begin))
                                                                : std::string();
  };
  for (size_t i = 0; i < spans.size();) {
    // A run starts at an attempt or at the loads in front of one; it goes
    // on over attempts under the same gate and loads and stores of SIMD&FP
    // registers, and ends at its last attempt or store.
    simd::FpRun run, kept;  // kept: as far as the last attempt or store
    run.KnowSingles(known_fp[i].known, known_fp[i].bits);
    run.KnowWholeDoubles(known_fp[i].whole_doubles);
    // Whether every attempt as far as the run goes, and as far as it is
    // kept, is known to be exact.
    ExactDoubleRun proof(known_fp[i].doubles), kept_proof = proof;
    std::string gate;
    // The integer words and steps that go on with the run, and the
    // registers they read and write (PassesMoved).
    std::string steps, kept_steps;
    GeneralUse stepped, front_use;
    // Whether a flag-setting word goes on with the run: a kept run sets a
    // compare's flags in front of the words' effects, so a compare behind
    // such a word ends the run.
    bool step_flags = false, kept_step_flags = false;
    // The general registers the steps assign whole, as the words do where
    // the run is not kept.
    RegisterMask assigned = 0, kept_assigned = 0;
    // Past the last integer word taken in front of the first attempt, and
    // whether a word that would go on with the run ended it by naming what
    // such words wrote.
    size_t past_front = spans.size();
    bool front_conflict = false;
    // An integer word that sets its registers to the constants they hold
    // changes nothing: it runs in place where the run is not kept, and a
    // kept run leaves it out. The constants may be those the word in front
    // of the run set, with no label between.
    Constants constants;
    if (accesses && i > 0 && spans[i].begin == spans[i - 1].end && spans[i].p == spans[i - 1].p + 4) {
      const std::string before = plain(i - 1);
      const GeneralUse use = GeneralNames(before);
      if (GeneralRegistersAlone(image_.Word(spans[i - 1].p), before) && !use.read)
        NoteWrites(constants, use.written, before, true);
    }
    size_t first = spans.size(), at = 0, j = i;
    for (size_t k = i; k < spans.size(); ++k) {
      if (k > i && (spans[k].begin != spans[k - 1].end || spans[k].p != spans[k - 1].p + 4)) break;
      std::string word_gate;
      size_t word_at = 0;
      const uint32_t word = image_.Word(spans[k].p);
      if (attempt(k, word_gate, word_at)) {
        if (first == spans.size()) {
          first = k;
          gate = word_gate;
          at = word_at;
        }
        const std::string text = body_.substr(spans[k].begin, spans[k].end - spans[k].begin);
        if (word_gate != gate) break;
        if (step_flags && text.compare(word_at, std::string(kCompareAttempt).size(), kCompareAttempt) == 0) break;
        const GeneralUse use = GeneralNames(text);
        if (!PassesMoved(use, stepped)) {
          simd::FpRun probe = run;
          front_conflict = !PassesMoved(use, front_use) && probe.Add(word);
          break;
        }
        if (!run.Add(word)) break;
        proof.Attempt(word);
        // A conversion into a general register is stored where the run is
        // kept, in front of the words that go on with it: words of the run
        // behind it must not name that register, as for those words.
        stepped.written |= run.GeneralWritten();
        NoteWrites(constants, use.written, "", false);
      } else {
        const std::string statement = plain(k);
        const bool inside = first < k && first != spans.size();
        // Between the loads that start a run and its first attempt too
        // (`ldr d1; mov x2, x19; ldr d0; fmul`): the loads then take their
        // values straight into the run's locals.
        const bool front = k > i && first == spans.size();
        const GeneralUse use = GeneralNames(statement);
        if ((inside || front) && accesses && GeneralRegistersAlone(word, statement)) {
          if (SetsAgain(constants, use, statement)) continue;
          NoteWrites(constants, use.written, statement, !use.read);
          steps += statement + " ";
          assigned |= ScanRegisterText(statement).must_write & kGeneralRegisters;
          AddUse(stepped, use);
          if (front) {
            past_front = k + 1;
            AddUse(front_use, use);
          }
          continue;
        }
        if (inside && accesses && SetsFlagsAlone(word, statement)) {
          NoteWrites(constants, use.written, "", false);
          steps += statement + " ";
          assigned |= ScanRegisterText(statement).must_write & kGeneralRegisters;
          AddUse(stepped, use);
          step_flags = true;
          continue;
        }
        if (statement.empty()) break;
        if (!PassesMoved(use, stepped)) {
          simd::FpRun probe = run;
          front_conflict = !PassesMoved(use, front_use) &&
                           ((accesses && (probe.AddLoad(statement) || (first < k && probe.AddStore(statement)))) ||
                            probe.AddVector(statement, word));
          break;
        }
        std::string access = statement, step;
        if (!(inside && SplitStep(statement, access, step))) access = statement;
        if (!((accesses && (run.AddLoad(access) || (first < k && run.AddStore(access)))) ||
              (step.empty() && run.AddVector(access, word))))
          break;
        proof.Other(word, static_cast<uint32_t>(ScanRegisterText(access).may_write >> 32));
        NoteWrites(constants, use.written, "", false);
        if (!step.empty()) {
          steps += step + " ";
          assigned |= ScanRegisterText(step).must_write & kGeneralRegisters;
          AddUse(stepped, use);
        }
        if (first == spans.size()) continue;  // loads in front of the first attempt
      }
      j = k;
      kept = run;
      kept_proof = proof;
      kept_steps = steps;
      kept_step_flags = step_flags;
      kept_assigned = assigned;
    }
    // A run cut short by what its words in front wrote starts again behind
    // them, as it would without them (its stores then stay in it).
    if (front_conflict && past_front != spans.size()) {
      i = past_front;
      continue;
    }
    if (first == spans.size() || kept.Size() < 2) {
      i = first == spans.size() ? i + 1 : first + 1;
      continue;
    }
    const std::string label = "R_" + Hex(spans[i].p);
    // With a trace point at every word, the trace ends where the words'
    // own trace points would leave it.
    const std::string trace = options_.trace_pc == 2 ? "RT_PC(0x" + Hex(spans[j].p) + "ULL); " : "";
    // (The function's words behind the run, one span each.)
    auto next = [&](uint64_t p, uint32_t& word) {
      const size_t k = j + 1 + static_cast<size_t>((p - spans[j].p) / 4 - 1);
      if (k >= spans.size() || spans[k].p != p) return false;
      word = image_.Word(p);
      return true;
    };
    const bool kept_likely = kept.ScalarDoubleFresh() && EndsSmallLoop(spans[i].p, spans[j].p, next);
    if (kept_proof.Exact()) kept.KnowExact();
    const std::string text = kept.Text(gate, label, trace + kept_steps, kept_likely);
    kept.AddLocals(locals);
    // Where the run is kept it stores every register its words write, and
    // where it is not they run: either way the registers are written whole.
    // (What the words read before, the run's text reads too.)
    spans[i].run_writes = static_cast<uint64_t>(kept.Written()) << 32 | kept_assigned | kept.GeneralWritten();
    spans[i].run_flags = static_cast<uint8_t>(kept.Flags() | (kept_step_flags ? kAllFlags : 0));
    if (first == i) {
      edits.push_back({spans[i].begin + at, 0, text});
    } else {
      // The run starts at a load: its text goes after that word's comment
      // line, and the gate state, where the first attempt takes it, moves
      // there in front of it (the loads change neither FPCR nor FPSR).
      const std::string first_text = body_.substr(spans[first].begin, at);
      const std::string taken = "const unsigned " + gate + " = ZRV_FPX_STATE(c);\n";
      const size_t line = first_text.find(taken);
      const size_t gate_line = line == std::string::npos ? 0 : first_text.rfind('\n', line) + 1;
      const std::string moved = line == std::string::npos ? "" : first_text.substr(gate_line, at - gate_line);
      edits.push_back({body_.find('\n', spans[i].begin) + 1, 0, moved + text});
      if (!moved.empty()) edits.push_back({spans[first].begin + gate_line, moved.size(), ""});
    }
    edits.push_back({spans[j].end, 0, label + ":;\n"});
    ++stats_.fp_runs;
    i = j + 1;
  }
  if (edits.empty()) return;
  // The edits go in; every span after one moves by the length it adds, a
  // run's first word holding the run's text and its last the label.
  std::string body;
  size_t copied = 0, next = 0;
  std::ptrdiff_t shift = 0;
  for (WordSpan& span : spans) {
    const size_t end = span.end;
    span.begin += shift;
    while (next < edits.size() && edits[next].at <= end && (edits[next].erase == 0 || edits[next].at < end)) {
      body.append(body_, copied, edits[next].at - copied);
      body += edits[next].text;
      copied = edits[next].at + edits[next].erase;
      shift += static_cast<std::ptrdiff_t>(edits[next].text.size()) - static_cast<std::ptrdiff_t>(edits[next].erase);
      ++next;
    }
    span.end = end + shift;
  }
  body.append(body_, copied, std::string::npos);
  // The runs' locals after the function's opening lines, before every word.
  const std::string declared = locals.Text();
  body.insert(frame_end_, declared);
  for (WordSpan& span : spans) {
    span.begin += declared.size();
    span.end += declared.size();
  }
  body_ = std::move(body);
}

}  // namespace kestrune
