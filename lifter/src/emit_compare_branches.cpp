// Conditional branches decided in the floating-point compares in front of
// them (fp_compare_branches.h), on the flag pass's body as it grows: the
// texts of the words before the branch are in `body` already, the branch's
// own in `text`.
#include <string>
#include <string_view>

#include "emit_text.h"
#include "fp_compare_branches.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// The floating-point run label ("R_<p>:;") the text ends with, or "".
std::string RunLabelAtEnd(std::string_view text) {
  if (text.size() < 6 || text.compare(text.size() - 3, 3, ":;\n") != 0) return "";
  const size_t line = text.rfind('\n', text.size() - 4);
  const size_t start = line == std::string_view::npos ? 0 : line + 1;
  if (text.compare(start, 2, "R_") != 0) return "";
  const std::string name(text.substr(start, text.size() - 3 - start));
  for (char ch : name)
    if (!IdentifierChar(ch)) return "";
  return name;
}

}  // namespace

// The compare whose flags only the conditional branch at `i` reads: the
// word in front of it, or in front of up to three words that neither read
// nor write flags nor show the record nor are jumped to, and hold no label
// but a run's at the very end of the last (`run_label`: the compare then
// ends that run, whose kept way jumps there). i itself for none.
size_t FunctionEmitter::CompareOfBranch(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                        const std::vector<bool>& quiet, const std::set<uint64_t>& labels,
                                        const std::string& body, size_t i, std::string& run_label) const {
  run_label.clear();
  if (i == 0 || !quiet[i] || labels.count(spans[i].p)) return i;
  run_label = RunLabelAtEnd(std::string_view(body.data() + spans[i - 1].begin, spans[i - 1].end - spans[i - 1].begin));
  for (size_t k = i - 1, between = 0;; --k, ++between) {
    const size_t next_begin = k + 1 < i ? spans[k + 1].begin : body.size();
    if (!quiet[k] || spans[k].last + 4 != spans[k + 1].p || spans[k].end != next_begin) return i;
    // (The compare's own text is read whole by FoldCompareIntoBranch.)
    if (IsFpCompareWord(image_.Word(spans[k].p))) return k;
    // The one label allowed is the run's, ending the word in front of the branch.
    const std::string_view text(body.data() + spans[k].begin, spans[k].end - spans[k].begin);
    const size_t allowed_label = k + 1 == i && !run_label.empty() ? text.size() - 3 : std::string_view::npos;
    if (between == 3 || k == 0 || labels.count(spans[k].p) || nodes[k].reads || nodes[k].writes ||
        nodes[k].next.size() != 1 || nodes[k].next[0] != k + 1 || text.find(":;") != allowed_label)
      return i;
  }
}

void FunctionEmitter::DecideBranchInCompare(std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                                            const std::vector<bool>& quiet, const std::set<uint64_t>& labels,
                                            size_t i, std::string& body, std::string& text) const {
  std::string run_label;
  const size_t compare = CompareOfBranch(spans, nodes, quiet, labels, body, i, run_label);
  if (compare == i) return;
  const uint32_t branch_word = image_.Word(spans[i].p);
  // The run's kept way, tried first: its one jump to the label.
  std::string kept;
  size_t kept_at = 0, kept_length = 0;
  if (!run_label.empty()) {
    const std::string goto_label = "goto " + run_label + ";";
    const size_t jump = body.find(goto_label, frame_end_);
    if (jump == std::string::npos || jump >= spans[compare].begin ||
        body.find(goto_label, jump + 1) != std::string::npos)
      return;
    kept_at = body.rfind('\n', jump) + 1;
    kept_length = body.find('\n', jump) + 1 - kept_at;
    kept = body.substr(kept_at, kept_length);
    if (!CarryRunCompare(branch_word, run_label, kept)) return;
  }
  // The compare's text, the run's label left off its end where it ends there.
  const size_t at = spans[compare].begin, length = spans[compare].end - at;
  std::string compare_text = body.substr(at, length), label_line;
  if (!run_label.empty() && compare + 1 == i) {
    label_line = run_label + ":;\n";
    compare_text.resize(compare_text.size() - label_line.size());
  }
  const bool adjacent = compare + 1 == i && run_label.empty();
  if (!FoldCompareIntoBranch(image_.Word(spans[compare].p), branch_word, adjacent, compare_text, text)) return;
  // The texts replaced, the later of the two first; the spans behind each move.
  const auto replace = [&](size_t from, size_t old_length, const std::string& with) {
    body.replace(from, old_length, with);
    const size_t grown = with.size() - old_length;  // (wraps where it shrinks, as it should)
    for (size_t k = 0; k < i; ++k) {
      if (spans[k].begin > from) spans[k].begin += grown;
      if (spans[k].end > from) spans[k].end += grown;
    }
  };
  replace(at, length, compare_text + label_line);
  if (!run_label.empty()) replace(kept_at, kept_length, kept);
}

}  // namespace kestrune
