// Runs of words the translator does not translate, mostly data that lies
// in executable code (tables, literal pools, a library's symbol tables), as
// one loop over a table of the words instead of one runtime call each: the
// runtime sees the same calls in the same order, and the compiler a loop
// instead of thousands of calls and returns.
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "emit_text.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// Shorter runs stay one line a word. Through the function files' helper
// (without a trace point at every word) a run of two is already shorter
// than its lines, and one call instead of two.
constexpr size_t kMinRun = 4;
constexpr size_t kMinHelperRun = 2;

}  // namespace

void FunctionEmitter::CompactUntranslatedRuns(std::vector<WordSpan>& spans) {
  std::vector<WordSpan> out;
  std::string body;
  size_t copied = 0;
  for (size_t i = 0; i < spans.size();) {
    // One run: unhandled words one after the other, with no label (or data)
    // between them.
    size_t j = i + 1;
    while (spans[i].unhandled && !spans[i].modded && j < spans.size() && spans[j].unhandled &&
           !spans[j].modded && spans[j].p == spans[j - 1].p + 4 && spans[j].begin == spans[j - 1].end)
      ++j;
    if (j - i < (options_.trace_pc == 2 ? kMinRun : kMinHelperRun)) j = i + 1;
    WordSpan span = spans[i];
    body.append(body_, copied, span.begin - copied);
    span.begin = body.size();
    if (j - i == 1) {
      body.append(body_, spans[i].begin, spans[i].end - spans[i].begin);
    } else {
      span.last = spans[j - 1].p;
      body += RunText(span.p, span.last);
      // The runtime may have changed FPCR or FPSR.
      if (hoisted_gate_) body += "    " + RetakeGate() + "\n";
    }
    span.end = body.size();
    copied = spans[j - 1].end;
    out.push_back(span);
    i = j;
  }
  if (out.size() == spans.size()) return;
  body.append(body_, copied, std::string::npos);
  body_ = std::move(body);
  spans = std::move(out);
}

// The report of the words from `first` to `last`, one by one. Each
// function file defines the helper that loops over a run once, so that a
// function holds no loop of its own for each run (a "function" lifted from
// data has thousands); with a trace point at every word the loop stays in
// the function, which sets the trace point for each.
std::string FunctionEmitter::RunText(uint64_t first, uint64_t last) const {
  std::string words;
  for (uint64_t p = first; p <= last; p += 4) {
    char word[16];
    std::snprintf(word, sizeof word, "0x%x,", static_cast<unsigned>(image_.Word(p)));
    words += word;
  }
  words.pop_back();
  const std::string n = std::to_string((last - first) / 4 + 1), at = "g_module_base+0x" + Hex(first) + "ULL";
  const std::string table = "    { static const uint32_t _w[" + n + "] = {" + words + "}; ";
  const std::string comment = "    /* " + Hex(first) + "-" + Hex(last) + ": " + n + " words not translated */\n";
  if (options_.trace_pc != 2)
    return comment + table + "if (" + kUnhandledWords + "(c,_w," + n + "u," + at + ")) return; }\n";
  return comment + table + "for (unsigned _i = 0; _i < " + n + "u; ++_i) { RT_PC(0x" + Hex(first) +
         "ULL+4ULL*_i); dudori_unhandled(c,_w[_i]," + at + "+4ULL*_i); if(c->halted) return; } }\n";
}

// Two or more words in a row that the translator does not translate, and
// at least a quarter of the function's words so, are the rule in data
// decoded as code (a library's symbol and string tables) and rare in code
// (glibc's malloc holds two memory-tagging words in a row among 250 that
// translate): nothing runs such a function for its speed, so the compiler
// need not optimize it, which takes a third off its time on one.
bool FunctionEmitter::LooksLikeData(const std::vector<WordSpan>& spans) {
  bool run = false;
  uint64_t words = 0, untranslated = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint64_t n = (spans[i].last - spans[i].p) / 4 + 1;
    words += n;
    if (!spans[i].unhandled) continue;
    untranslated += n;
    if (n > 1 || (i + 1 < spans.size() && spans[i + 1].unhandled && spans[i + 1].p == spans[i].last + 4))
      run = true;
  }
  return run && untranslated * 4 >= words;
}

void FunctionEmitter::MarkDataLike() {
  const size_t signature = body_.find("void " + FnName(function_.start) + "(GuestContext* c) {\n");
  if (signature != std::string::npos) body_.insert(signature, std::string(kDataLike) + "\n");
  body_ = ColdAccesses(body_);
}

namespace {

// The accesses a function lifted from data makes through the file's cold
// helpers: unoptimized, an inlined access is some ten instructions of
// spills, a call three. Each helper makes the access it is named after with
// the same context and operands.
struct ColdAccess {
  const char* name;  // after "dudori_"
  const char* type;
  const char* params;
  const char* args;
};
constexpr ColdAccess kColdAccesses[] = {
    {"load8", "uint64_t", "uint64_t a", "a"},
    {"load16", "uint64_t", "uint64_t a", "a"},
    {"load32", "uint64_t", "uint64_t a", "a"},
    {"load64", "uint64_t", "uint64_t a", "a"},
    {"store8", "void", "uint64_t a, uint64_t v", "a, v"},
    {"store16", "void", "uint64_t a, uint64_t v", "a, v"},
    {"store32", "void", "uint64_t a, uint64_t v", "a, v"},
    {"store64", "void", "uint64_t a, uint64_t v", "a, v"},
    {"ldp32", "void", "uint64_t a, uint64_t* lo, uint64_t* hi", "a, lo, hi"},
    {"ldp64", "void", "uint64_t a, uint64_t* lo, uint64_t* hi", "a, lo, hi"},
    {"stp32", "void", "uint64_t a, uint64_t v0, uint64_t v1", "a, v0, v1"},
    {"stp64", "void", "uint64_t a, uint64_t v0, uint64_t v1", "a, v0, v1"},
};
constexpr const char* kColdPrefix = "zr_cold_";

}  // namespace

std::string ColdAccesses(const std::string& text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("dudori_"); at != std::string::npos; at = text.find("dudori_", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
    for (const ColdAccess& access : kColdAccesses) {
      const std::string call = std::string("dudori_") + access.name + "(c,";
      if (text.compare(at, call.size(), call) != 0) continue;
      out.append(text, copied, at - copied);
      out += kColdPrefix;
      copied = at + 7;  // past "dudori_"
      break;
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string ColdAccessHelpers(const std::string& functions) {
  std::string helpers;
  for (const ColdAccess& access : kColdAccesses) {
    const std::string name = std::string(kColdPrefix) + access.name;
    if (functions.find(name + "(c,") == std::string::npos) continue;
    const std::string type = access.type;
    helpers += "static __attribute__((noinline, cold)) " + type + " " + name + "(GuestContext* c, " + access.params +
               ") { " + (type == "void" ? "" : "return ") + "dudori_" + access.name + "(c, " + access.args + "); }\n";
  }
  return helpers;
}

std::string DataLikeMacro() {
  return std::string("#ifdef __clang__\n#define ") + kDataLike +
         " __attribute__((noinline, optnone))\n#else\n#define " + kDataLike +
         " __attribute__((noinline, cold))\n#endif\n";
}

std::string UnhandledWordsHelper() {
  return std::string("static __attribute__((noinline, cold)) int ") + kUnhandledWords +
         "(GuestContext* c, const uint32_t* w, unsigned n, uint64_t at) {\n"
         "    for (unsigned i = 0; i < n; ++i) {\n"
         "        dudori_unhandled(c, w[i], at + 4ULL * i);\n"
         "        if (c->halted) return 1;\n"
         "    }\n"
         "    return 0;\n"
         "}\n";
}

}  // namespace kestrune
