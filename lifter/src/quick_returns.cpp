// Self-recursive functions whose first branch can return at once (a tree
// walk's `if (t == NIL) return 1;`): half of such a function's calls take
// that way, and each paid a host call for it (the host frame's pushes and
// pops, the entry's constants), about half the function's count. The way
// goes into an always inlined fq_<address> in front of the body, which the
// body's calls of itself take, so those calls return without a host call;
// where the branch goes the other way, fq_ calls the whole function, now
// fr_<address>, from its start. f_<address> stays for every other caller,
// and calls fq_.
//
// Running fr_ from the start repeats what fq_ did in front of the branch.
// That is only stores into the stack's tested window (zr_in_, which cannot
// fault), of values and to addresses made from registers and constants
// alone: no load, no call, no write of the record, so the repeat stores the
// same bytes again and the branch decides the same way. The way behind the
// branch is the body's own text up to its return, with no call, jump or
// label in it, in the same declarations.
#include <cctype>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "emit_output.h"
#include "emit_text.h"

namespace kestrune {
namespace {

constexpr char kQuickOpening[] = "ZR_NOINLINE\nvoid f_";
constexpr char kQuickParameters[] = "(GuestContext* c) {\n";
constexpr char kQuickWindowExit[] = "goto ZM_entry;";
constexpr char kQuickPushedBase[] = "#pragma push_macro(\"g_module_base\")";
// What stands for a store into the window where fq_ first decides its
// branch.
constexpr char kNoStore[] = "ZR_NO_STORE";
constexpr char kNoStoreMacro[] = "#ifndef ZR_NO_STORE\n#define ZR_NO_STORE(...) ((void)0)\n#endif\n";
constexpr char kQuickInlined[] = "static inline __attribute__((always_inline)) ";
// The inlined copies take the record as restrict, as the gate entries' do.
// They are handed the caller's copy of the image's base instead of taking
// their own behind the caller's stores into the record: clang then sees
// that the return address a call of itself stored is one its return tests.
constexpr char kQuickRecord[] = "(GuestContext* restrict c, uint64_t zr_base) {\n";
constexpr char kQuickBaseLine[] = "    ZR_BASE_COPY\n";
// The way stays short: it is copied into every call of itself.
constexpr size_t kMostQuickWayWords = 8;

struct QuickScope {
  size_t name = 0;   // where "ZR_NOINLINE" begins
  size_t body = 0;   // behind the opening brace's line
  size_t close = 0;  // the "\n}\n" that ends the body
  std::string address;
};

bool QuickHexDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

std::vector<QuickScope> QuickScopesOf(const std::string& text) {
  std::vector<QuickScope> scopes;
  for (size_t at = text.find(kQuickOpening); at != std::string::npos; at = text.find(kQuickOpening, at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    const size_t digits = at + sizeof kQuickOpening - 1;
    const size_t open = text.find(kQuickParameters, digits);
    const size_t line_end = text.find('\n', digits);
    if (open == std::string::npos || open > line_end) continue;
    QuickScope scope;
    scope.name = at;
    scope.address = text.substr(digits, open - digits);
    scope.body = open + sizeof kQuickParameters - 1;
    scope.close = text.find("\n}\n", scope.body - 1);
    if (scope.close == std::string::npos || !QuickHexDigits(scope.address)) continue;
    scopes.push_back(scope);
  }
  return scopes;
}

// The names the text calls or applies as macros (`name(`).
std::vector<std::string> QuickCalledNames(const std::string& text) {
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '(' || at == 0 || !IdentifierChar(text[at - 1])) continue;
    size_t begin = at;
    while (begin > 0 && IdentifierChar(text[begin - 1])) --begin;
    names.push_back(text.substr(begin, at - begin));
  }
  return names;
}

bool StartsWithAny(const std::string& name, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The text in front of the branch (the head's declarations and the words):
// loads of the record's registers, arithmetic and compares on the copies,
// and stores into the window, nothing else.
bool RepeatsTheSame(const std::string& prefix) {
  for (const char* other : {"goto", ":;", "return", "c->", "volatile", "static"})
    if (prefix.find(other) != std::string::npos) return false;
  static const std::set<std::string> kept = {"XL", "XD", "FD", "VD", "RT_PC", "DUDORI_LIKELY", "push_macro",
                                             "pop_macro"};
  for (const std::string& name : QuickCalledNames(prefix))
    if (!kept.count(name) && !StartsWithAny(name, {"DUDORI_V", "zr_in_st"})) return false;
  return true;
}

// Whether the text touches no memory but the record: it calls or applies
// only the register and flag copies' macros, the trace point and the
// overflow helpers.
bool QuickNeedsNoWindow(const std::string& text) {
  static const std::set<std::string> kept = {"XL", "XS", "XD", "FD", "FS", "VD", "RT_PC", "DUDORI_LIKELY",
                                             "push_macro", "pop_macro"};
  for (const std::string& name : QuickCalledNames(text))
    if (!kept.count(name) && !StartsWithAny(name, {"DUDORI_V"})) return false;
  return true;
}

// The words with their stores into the window left out (kNoStore).
std::string WithoutStores(std::string prefix) {
  for (size_t at = prefix.find("zr_in_st"); at != std::string::npos; at = prefix.find("zr_in_st", at)) {
    size_t end = at;
    while (end < prefix.size() && IdentifierChar(prefix[end])) ++end;
    prefix.replace(at, end - at, kNoStore);
  }
  return prefix;
}

// Whether the text neither jumps nor defines a label or a static nor calls
// a function.
bool WayStaysStraight(const std::string& text) {
  for (const char* other : {"goto", ":;", "static"})
    if (text.find(other) != std::string::npos) return false;
  for (const std::string& name : QuickCalledNames(text))
    if (StartsWithAny(name, {"f_", "fg_", "fk_", "fp_", "rt_", "dudori_unhandled"})) return false;
  return true;
}

// The way from the label's line to its return: the text behind the label
// up to the end of the first line that returns, or "" where a call, a jump
// or another label comes first, or it runs past kMostQuickWayWords words.
std::string WayToReturn(const std::string& body, size_t label_end) {
  size_t line = label_end, words = 0;
  while (line < body.size()) {
    const size_t end = body.find('\n', line);
    if (end == std::string::npos) return "";
    const std::string text = body.substr(line, end - line);
    if (text.find("/* ") != std::string::npos && ++words > kMostQuickWayWords) return "";
    if (!WayStaysStraight(text)) return "";
    if (text.find("return;") != std::string::npos) return body.substr(label_end, end + 1 - label_end);
    line = end + 1;
  }
  return "";
}

// The first branch: `    if (test) goto L;`, or `    if (test) { edge goto L; }`
// where the edge computes flags or stores copies on its way to L.
struct QuickBranch {
  size_t line = std::string::npos;  // where its line begins
  std::string test, edge, label;
};

// The end of the parenthesis that opens at `open`, or npos.
size_t QuickClosingParen(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t at = open; at < text.size(); ++at) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')' && --depth == 0) return at;
  }
  return std::string::npos;
}

QuickBranch FirstBranch(const std::string& body, size_t from) {
  QuickBranch branch;
  const size_t jump = body.find(" goto ", from);
  if (jump == std::string::npos) return branch;
  const size_t line = body.rfind('\n', jump) + 1, line_end = body.find('\n', jump);
  const std::string text = body.substr(line, line_end - line);
  const size_t close = QuickClosingParen(text, 7);
  if (text.rfind("    if (", 0) != 0 || close == std::string::npos) return branch;
  std::string after = text.substr(close + 1), edge;
  if (after.rfind(" { ", 0) == 0 && after.size() > 5 && after.compare(after.size() - 2, 2, " }") == 0) {
    const size_t edge_end = after.rfind("goto ");
    if (edge_end == std::string::npos) return branch;
    edge = after.substr(3, edge_end - 3);
    after = " " + after.substr(edge_end, after.size() - 2 - edge_end);
  }
  if (after.rfind(" goto ", 0) != 0 || after.back() != ';') return branch;
  const std::string label = after.substr(6, after.size() - 7);
  if (label.empty()) return branch;
  for (char ch : label)
    if (!IdentifierChar(ch)) return branch;
  if (edge.find("return") != std::string::npos || !WayStaysStraight(edge)) return branch;
  branch.line = line;
  branch.test = text.substr(8, close - 8);
  branch.edge = edge;
  branch.label = label;
  return branch;
}

// fqt_ and fq_ for the body, or "" where it has no such way: fq_ holds the
// body's head (the declarations and the stack's test, which leaves for
// fr_), the words in front of the first branch, and that branch taking the
// way; fqt_, which fq_ asks first, the head and those words without their
// stores, and the branch's test.
std::string QuickEntryStatements(const std::string& body, const std::string& address) {
  const size_t comment = body.find("/* ");
  if (comment == std::string::npos) return "";
  const size_t first_word = body.rfind('\n', comment) + 1;
  std::string head = body.substr(0, first_word);
  const size_t base = head.find(kQuickBaseLine);
  if (base != std::string::npos) head.erase(base, sizeof kQuickBaseLine - 1);
  const std::string rest = "{ fr_" + address + "(c); return; }";
  for (size_t at = head.find(kQuickWindowExit); at != std::string::npos; at = head.find(kQuickWindowExit, at))
    head.replace(at, sizeof kQuickWindowExit - 1, rest), at += rest.size();
  std::string decided = head;
  for (size_t at = decided.find(rest); at != std::string::npos; at = decided.find(rest, at))
    decided.replace(at, rest.size(), "{}");
  if (!RepeatsTheSame(decided)) return "";
  const QuickBranch branch = FirstBranch(body, first_word);
  if (branch.line == std::string::npos) return "";
  const std::string prefix = body.substr(first_word, branch.line - first_word);
  if (!RepeatsTheSame(prefix)) return "";
  const size_t target = body.find("\n" + branch.label + ":;\n");
  if (target == std::string::npos) return "";
  const std::string way = WayToReturn(body, target + branch.label.size() + 4);
  if (way.empty()) return "";
  // Words and a way that touch no memory do the same wherever sp lies (fr_
  // would take them in its copy for an sp outside the window): fq_ takes
  // them without the stack's test (`list_sort`'s `if (length < 2)`).
  const std::string entered = QuickNeedsNoWindow(prefix) && QuickNeedsNoWindow(way) ? decided : head;
  const std::string popped =
      head.find(kQuickPushedBase) != std::string::npos ? "#pragma pop_macro(\"g_module_base\")\n" : "";
  // fqt_ decides the branch first, on its own copies and without the
  // stores, so that the other way reaches fr_ having stored nothing. It
  // stores nothing, so it needs neither the stack's test nor the trace
  // point.
  const size_t trace = decided.find("    RT_PC(");
  if (trace != std::string::npos) decided.erase(trace, decided.find('\n', trace) + 1 - trace);
  decided += WithoutStores(prefix) + "    return " + branch.test + ";\n" + popped;
  return kQuickInlined + ("int fqt_" + address) + kQuickRecord + decided + "}\n" + kQuickInlined +
         ("void fq_" + address) + kQuickRecord + "    if (!fqt_" + address + "(c, zr_base)) " + rest + "\n" + entered +
         prefix + "    if (" + branch.test + ") {\n    " + branch.edge + "\n" + way + "    }\n    fr_" + address +
         "(c);\n" + popped + "}\n";
}

// The body's calls of itself take fq_, with the body's base (g_module_base
// names its copy there, where it has one).
std::string WithQuickSelfCalls(std::string body, const std::string& address) {
  const std::string call = " f_" + address + "(c);", quick = " fq_" + address + "(c, g_module_base);";
  for (size_t at = body.find(call); at != std::string::npos; at = body.find(call, at + quick.size()))
    body.replace(at, call.size(), quick);
  return body;
}

}  // namespace

// In front of the functions: the macro and fr_'s declarations, which fq_
// calls before fr_ is defined; each function's group then begins with its
// fqt_ and ends with f_.
std::string WithQuickReturns(const std::string& functions) {
  std::string declarations, text;
  size_t copied = 0;
  for (const QuickScope& scope : QuickScopesOf(functions)) {
    const std::string body = functions.substr(scope.body, scope.close + 1 - scope.body);
    if (body.find(" f_" + scope.address + "(c);") == std::string::npos) continue;
    const std::string quick = QuickEntryStatements(body, scope.address);
    if (quick.empty()) continue;
    const std::string& a = scope.address;
    declarations += "static void fr_" + a + "(GuestContext* c);\n";
    text.append(functions, copied, scope.name - copied);
    text += quick;
    text += "ZR_NOINLINE\nstatic void fr_" + a + kQuickParameters + WithQuickSelfCalls(body, a) + "}\n";
    text += "void f_" + a + "(GuestContext* c) { fq_" + a + "(c, g_module_base); }\n";
    copied = scope.close + 3;
  }
  if (declarations.empty()) return functions;
  return kNoStoreMacro + declarations + text.append(functions, copied, std::string::npos);
}

}  // namespace kestrune
