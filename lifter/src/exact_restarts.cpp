#include "exact_restarts.h"

#include <regex>
#include <vector>

#include "emit_text.h"

namespace kestrune {
namespace {

// The end of a run's text: its kept way's jump past the words, and the
// close of the run's block (FpRun::Text), at the function's own level.
const std::regex& RunEnd() {
  static const std::regex re(R"(goto (R_[0-9a-f]+); \}\n    \}\n)");
  return re;
}

// What a text may do that the guest or the runtime could see, or that a
// start again would do twice: stores into memory or the record, calls of
// anything but the memory's loads and a single's bits taken as a float or
// back, returns, jumps through an address. Any
// name of the record but the gate's macro counts: an attempt may write a
// vector register kept there.
const std::regex& Effects() {
  static const std::regex re(
      R"(c->|\b(XS|VS|FS)\(|\(void\s*\*\)|\breturn\b|goto\s*\*|\b(asm|__asm__|volatile)\b|)"
      R"(\b(__atomic|__sync)\w*|\bRT_(?!PC\()\w+|\bZR_(?!(MEM_AT|MEM_IN|BASE_COPY)\b)\w+|)"
      R"(\bdudori_(?!(load(8|16|32|64|128)|ldp(32|64)|fpx_fb?)\()\w+|\bzr_(?!(in_load(8|16|32|64)|in_ldp(32|64)?)\()\w+|)"
      R"(\b(f|fp|rt)_\w*\(|\b(?!(dudori_load(8|16|32|64|128)|dudori_ldp(32|64)|zr_in_load(8|16|32|64)|)"
      R"(zr_in_ldp(32|64)?|ZRV_FPX_STATE|FD|FL)\()\w+\(\s*c\s*[,)])");
  return re;
}

// The labels a text defines.
std::vector<std::string> LabelsIn(const std::string& text) {
  static const std::regex re(R"(\b([LR]_[0-9a-f]+):;)");
  std::vector<std::string> labels;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    labels.push_back((*it)[1]);
  return labels;
}

}  // namespace

bool SeenByGuest(const std::string& text) { return std::regex_search(text, Effects()); }

std::string WithExactRestarts(const std::string& function, const std::string& copy_name) {
  static const std::string kOpening = "(GuestContext* c) {\n";
  const size_t opening = function.find(kOpening);
  const size_t line = opening == std::string::npos ? std::string::npos : function.rfind('\n', opening) + 1;
  if (opening == std::string::npos || function.compare(line, 5, "void ") != 0) return function;
  const size_t body = opening + kOpening.size();
  // Each run in order, while the ways to its test stay unseen: what lies
  // between the function's start and the run's kept way, but the failed
  // ways of the runs before it (which start again themselves).
  std::vector<size_t> restarts;  // the ends of the runs' texts: where their failed ways begin
  std::string before;
  size_t from = body;
  std::smatch end;
  while (std::regex_search(function.begin() + static_cast<std::ptrdiff_t>(from), function.end(), end, RunEnd())) {
    const size_t match = from + static_cast<size_t>(end.position(0));
    const size_t kept_line = function.rfind('\n', match) + 1;
    before += function.substr(from, kept_line - from);
    const size_t at = match + static_cast<size_t>(end.length(0));
    const size_t label = function.find(end[1].str() + ":;\n", at);
    // The kept way's line stands inside the run's block, at the function's level.
    if (label == std::string::npos || BraceDepth(before) != 1 || SeenByGuest(before)) break;
    // No word behind the run jumps back to a label in front of it.
    const std::vector<std::string> defined = LabelsIn(before);
    const std::string after = function.substr(at);
    bool back = false;
    for (const std::string& name : defined) back |= after.find("goto " + name + ";") != std::string::npos;
    if (back) break;
    restarts.push_back(at);
    before += function.substr(kept_line, at - kept_line);  // the kept way goes on behind the run
    from = label;
  }
  if (restarts.empty()) return function;
  std::string text = "static __attribute__((noinline)) void " + copy_name + function.substr(opening) + "\n" +
                     function.substr(0, restarts[0]);
  const std::string call = "    { " + copy_name + "(c); return; }\n";
  for (size_t k = 0; k < restarts.size(); ++k) {
    const size_t next = k + 1 < restarts.size() ? restarts[k + 1] : function.size();
    text += call + function.substr(restarts[k], next - restarts[k]);
  }
  return text;
}

}  // namespace kestrune
