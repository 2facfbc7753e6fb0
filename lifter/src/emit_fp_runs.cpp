// Runs of floating-point words tested once. Consecutive words whose texts
// are native attempts under the same gate state, with nothing between them
// (no label, no other word but loads of SIMD&FP registers from direct
// memory), get one text in front of the first attempt
// that computes them all on locals and, when every result is exact, stores
// the registers they write and jumps past them; otherwise their own texts
// run one by one as before. Nothing between the words can see the record
// (a load that faults ends the program), and native results change neither
// FPCR nor FPSR.
#include <string>
#include <utility>
#include <vector>

#include "emit_text.h"
#include "function_emitter.h"
#include "simd/simd.h"

namespace kestrune {
namespace {

constexpr const char* kAttempt = "{ if (!zrv_fpx_";

// The gate state a word's text tests, and where its attempt starts in the
// text; false when the text is not one native attempt with its helper's
// call behind it.
bool NativeAttempt(const std::string& text, const std::string& helper_call, std::string& gate,
                   size_t& at) {
  at = text.find(kAttempt);
  const std::string tail = helper_call + " } }\n";
  if (at == std::string::npos || text.size() < tail.size() ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const size_t from = text.find("(c, ", at);
  if (from == std::string::npos) return false;
  const size_t to = text.find(", ", from + 4);
  if (to == std::string::npos) return false;
  gate = text.substr(from + 4, to - from - 4);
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

}  // namespace

void FunctionEmitter::TestFpRunsOnce(std::vector<WordSpan>& spans) {
  if (!options_.simd || !options_.fpx || !options_.fp_helpers) return;
  std::vector<std::pair<size_t, std::string>> inserts;  // body offset, text
  for (size_t i = 0; i < spans.size();) {
    std::string gate;
    size_t at = 0;
    auto attempt = [&](size_t k, std::string& g, size_t& a) {
      const WordSpan& s = spans[k];
      return !s.modded && s.last == s.p && !s.helper_text.empty() &&
             NativeAttempt(body_.substr(s.begin, s.end - s.begin), FpName(image_.Word(s.p)) + "(c);", g, a);
    };
    simd::FpRun run;
    if (!attempt(i, gate, at) || !run.Add(image_.Word(spans[i].p))) {
      ++i;
      continue;
    }
    // The run goes on over attempts under the same gate and, with direct
    // memory, loads and stores of SIMD&FP registers; it ends at its last
    // attempt or store. An access that faults ends the program, whose
    // report names the traced position and the general registers: with a
    // trace point at every word, accesses end the run.
    size_t j = i, k = i;
    simd::FpRun kept = run;  // as far as the last attempt or store
    while (k + 1 < spans.size() && spans[k + 1].begin == spans[k].end && spans[k + 1].p == spans[k].p + 4) {
      std::string next_gate;
      size_t next_at = 0;
      const WordSpan& next = spans[k + 1];
      if (attempt(k + 1, next_gate, next_at)) {
        if (next_gate != gate || !run.Add(image_.Word(next.p))) break;
        j = ++k;
        kept = run;
        continue;
      }
      const bool memory = options_.direct_mem && options_.trace_pc != 2 && !next.modded &&
                          next.last == next.p && next.helper_text.empty();
      const std::string statement = memory ? Statement(body_.substr(next.begin, next.end - next.begin)) : "";
      if (memory && run.AddLoad(statement)) {
        ++k;
      } else if (memory && run.AddStore(statement)) {
        j = ++k;  // the run makes the stores after its last attempt too
        kept = run;
      } else {
        break;
      }
    }
    if (kept.Size() >= 2) {
      const std::string label = "R_" + Hex(spans[i].p);
      // With a trace point at every word, the trace ends where the words'
      // own trace points would leave it.
      const std::string trace = options_.trace_pc == 2 ? "RT_PC(0x" + Hex(spans[j].p) + "ULL); " : "";
      inserts.emplace_back(spans[i].begin + at, kept.Text(gate, label, trace));
      inserts.emplace_back(spans[j].end, label + ":;\n");
      ++stats_.fp_runs;
    }
    i = j + 1;
  }
  if (inserts.empty()) return;
  // The texts go in; every span after an insertion moves by its length, a
  // run's first word holding the run's text and its last the label.
  std::string body;
  size_t copied = 0, next = 0, shift = 0;
  for (WordSpan& span : spans) {
    const size_t end = span.end;
    span.begin += shift;
    while (next < inserts.size() && inserts[next].first <= end) {
      body.append(body_, copied, inserts[next].first - copied);
      body += inserts[next].second;
      copied = inserts[next].first;
      shift += inserts[next].second.size();
      ++next;
    }
    span.end = end + shift;
  }
  body.append(body_, copied, std::string::npos);
  body_ = std::move(body);
}

}  // namespace kestrune
