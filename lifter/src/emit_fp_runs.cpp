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
// and one branch.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "emit_text.h"
#include "function_emitter.h"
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

// A change of the body: `erase` characters at `at` replaced by `text`.
struct Edit {
  size_t at, erase;
  std::string text;
};

}  // namespace

void FunctionEmitter::TestFpRunsOnce(std::vector<WordSpan>& spans) {
  if (!options_.simd || !options_.fpx || !options_.fp_helpers) return;
  // An access that faults ends the program, whose report names the traced
  // position and the general registers: with a trace point at every word,
  // accesses end a run.
  const bool accesses = options_.direct_mem && options_.trace_pc != 2;
  std::vector<Edit> edits;
  simd::FpRunLocals locals;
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
    std::string gate;
    size_t first = spans.size(), at = 0, j = i;
    for (size_t k = i; k < spans.size(); ++k) {
      if (k > i && (spans[k].begin != spans[k - 1].end || spans[k].p != spans[k - 1].p + 4)) break;
      std::string word_gate;
      size_t word_at = 0;
      if (attempt(k, word_gate, word_at)) {
        if (first == spans.size()) {
          first = k;
          gate = word_gate;
          at = word_at;
        }
        if (word_gate != gate || !run.Add(image_.Word(spans[k].p))) break;
      } else {
        const std::string statement = plain(k);
        if (statement.empty() ||
            !((accesses && (run.AddLoad(statement) || (first < k && run.AddStore(statement)))) ||
              run.AddVector(statement, image_.Word(spans[k].p))))
          break;
        if (first == spans.size()) continue;  // loads in front of the first attempt
      }
      j = k;
      kept = run;
    }
    if (first == spans.size() || kept.Size() < 2) {
      i = first == spans.size() ? i + 1 : first + 1;
      continue;
    }
    const std::string label = "R_" + Hex(spans[i].p);
    // With a trace point at every word, the trace ends where the words'
    // own trace points would leave it.
    const std::string trace = options_.trace_pc == 2 ? "RT_PC(0x" + Hex(spans[j].p) + "ULL); " : "";
    const std::string text = kept.Text(gate, label, trace);
    kept.AddLocals(locals);
    // Where the run is kept it stores every register its words write, and
    // where it is not they run: either way the registers are written whole.
    spans[i].run_writes = static_cast<uint64_t>(kept.Written()) << 32;
    spans[i].run_flags = kept.Flags();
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
