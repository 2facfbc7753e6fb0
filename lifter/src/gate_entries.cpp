// Direct calls that hand the caller's floating-point gate state to the
// callee. A function that keeps the state for its whole body takes it from
// the record at its start (eight host instructions: FPCR against the quiet
// modes, FPSR.IXC); its callers of the same kind hold it already, and keep
// it current (every word that may change FPCR or FPSR takes it again), so
// at a direct call it is the callee's state at entry. The body goes into a
// file-local fg_<address> that takes the state as an argument; f_<address>
// stays for the tables, the runtime and the other files, and takes the state
// from the record as before.
//
// A body that names kEnteredByCall (returns whose test of where they go
// holds when a direct call entered the function) goes once more into an
// always inlined fk_<address>, which takes it as an argument: fg_ (one line
// behind it) passes 1 and only the file's direct calls (each with its
// resume check behind it) call fg_; f_ and the tail calls pass 0. The
// compiler then drops the stores for unknown callers, and what only they
// read, from fg_. Such a callee calls nothing and never writes x30, so it
// comes back to the word after the call: the call's resume check goes, its
// trace point stays.
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emit_output.h"
#include "emit_text.h"

namespace kestrune {
namespace {

constexpr char kGateOpening[] = "(GuestContext* c) {\n";
constexpr char kHoistedGate[] = "\n    unsigned zrv_g = ZRV_FPX_STATE(c);\n";
constexpr char kEntryPrefix[] = "fg_";
constexpr char kCalledPrefix[] = "fk_";
// The inlined copies take the record as restrict: within them clang may
// forward the caller's stores into the record to the copy's loads past the
// trace point and the guest accesses, which never reach the record.
constexpr char kCalledParameters[] = "(GuestContext* restrict c, unsigned zrv_g, int zrv_called)";
constexpr char kCalledGateParameters[] = "(GuestContext* restrict c, unsigned zrv_g)";
constexpr char kResumeCheck[] = "if (c->pc != ";
constexpr char kTraceBack[] = " RT_PC_BACK(";

struct GateScope {
  size_t name = 0;   // where "void f_..." (or the copy's name) begins
  size_t body = 0;   // behind the opening brace's line
  size_t close = 0;  // the "\n}\n" that ends the body
  bool hoisted = false;
  std::string address;  // the hex digits of an f_ function, else empty
};

bool GateHexDigit(char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }

bool AllHexDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text)
    if (!GateHexDigit(ch)) return false;
  return true;
}

std::vector<GateScope> GateScopesOf(const std::string& text) {
  std::vector<GateScope> scopes;
  const size_t opening = sizeof kGateOpening - 1;
  for (size_t at = text.find(kGateOpening); at != std::string::npos; at = text.find(kGateOpening, at + 1)) {
    GateScope scope;
    const size_t line = text.rfind('\n', at) + 1;  // npos + 1: the first line
    scope.body = at + opening;
    scope.close = text.find("\n}\n", scope.body - 1);
    if (scope.close == std::string::npos) continue;
    // The state is taken in the head, in front of the first word.
    const size_t first_word = text.find("\n    /* ", scope.body - 1);
    const size_t head_end = first_word < scope.close ? first_word : scope.close;
    const size_t gate = text.find(kHoistedGate, scope.body - 1);
    scope.hoisted = gate != std::string::npos && gate < head_end;
    scope.name = line;
    if (text.compare(line, 7, "void f_") == 0) {
      const std::string digits = text.substr(line + 7, at - line - 7);
      if (AllHexDigits(digits)) scope.address = digits;
    }
    scopes.push_back(scope);
  }
  return scopes;
}

// Where the resume check behind the call ending at `end` begins, or npos
// where it is not a direct call that resumes behind itself: the loads of
// what the callee wrote (` XL(n)VL(n)FL(k)`) may follow it on its line, and
// its resume check begins the next.
size_t ResumeCheckBehind(const std::string& body, size_t end) {
  size_t at = end;
  while (at < body.size() && body[at] == ' ') ++at;
  while (at + 3 < body.size() && (body[at] == 'X' || body[at] == 'V' || body[at] == 'F') &&
         body.compare(at + 1, 2, "L(") == 0) {
    const size_t close = body.find(')', at + 3);
    if (close == std::string::npos) return std::string::npos;
    for (size_t k = at + 3; k < close; ++k)
      if (!IdentifierChar(body[k])) return std::string::npos;
    at = close + 1;
  }
  if (at >= body.size() || body[at] != '\n') return std::string::npos;
  const size_t check = body.find_first_not_of(' ', at + 1);
  if (check == std::string::npos || body.compare(check, sizeof kResumeCheck - 1, kResumeCheck) != 0)
    return std::string::npos;
  return check;
}

// The span of the resume check at `check` to leave out: its line, or only
// the check where the call's trace point follows it there.
std::pair<size_t, size_t> ResumeCheckSpan(const std::string& body, size_t check) {
  const size_t line_end = body.find('\n', check);
  const size_t trace = body.find(kTraceBack, check);
  if (trace < line_end) return {check, trace + 1};
  return {body.rfind('\n', check) + 1, line_end == std::string::npos ? body.size() : line_end + 1};
}

// The body's direct calls `f_<address>(c);` of functions with an entry,
// handed the state; of those in `called`, only the calls that resume behind
// themselves, whose resume checks go.
std::string WithGateCalls(const std::string& body, const std::set<std::string>& entries,
                          const std::set<std::string>& called) {
  std::string text;
  size_t copied = 0;
  for (size_t at = body.find("f_"); at != std::string::npos; at = body.find("f_", at + 2)) {
    if (at < copied || (at > 0 && IdentifierChar(body[at - 1]))) continue;
    size_t end = at + 2;
    while (end < body.size() && GateHexDigit(body[end])) ++end;
    const std::string address = body.substr(at + 2, end - at - 2);
    if (body.compare(end, 4, "(c);") != 0 || !entries.count(address)) continue;
    const bool by_call = called.count(address) != 0;
    const size_t check = by_call ? ResumeCheckBehind(body, end + 4) : std::string::npos;
    if (by_call && check == std::string::npos) continue;
    text.append(body, copied, at - copied);
    text += kEntryPrefix + address + "(c, zrv_g);";
    copied = end + 4;
    if (!by_call) continue;
    const std::pair<size_t, size_t> span = ResumeCheckSpan(body, check);
    text.append(body, copied, span.first - copied);
    copied = span.second;
  }
  return text.append(body, copied, std::string::npos);
}

constexpr char kAlwaysInlined[] = "static inline __attribute__((always_inline)) void ";

std::string CalledSignature(const std::string& address) {
  return kAlwaysInlined + (kCalledPrefix + address) + kCalledParameters;
}

// fg_'s declaration. For a body that names kEnteredByCall it is inlined into
// each direct call (at most kMostReturnSites of them, as its returns test
// each one's address): the caller then keeps its vector registers in host
// registers across the call.
std::string GateEntryHead(const std::string& address, bool by_call) {
  if (by_call) return kAlwaysInlined + (kEntryPrefix + address) + kCalledGateParameters;
  return "static void " + (kEntryPrefix + address) + "(GuestContext* c, unsigned zrv_g)";
}

// The opening of an entry's body: fg_'s, or for a body that names
// kEnteredByCall fk_'s, where the name is its argument.
std::string EntryOpening(const std::string& address, bool by_call) {
  if (!by_call) return GateEntryHead(address, false) + " {\n";
  return CalledSignature(address) + " {\n#pragma push_macro(\"" + kEnteredByCall + "\")\n#undef " +
         kEnteredByCall + "\n#define " + kEnteredByCall + " zrv_called\n";
}

// The body's closing and the entries behind it: for fk_, fg_ passing 1;
// f_<address>, for every other caller, with the state from the record.
std::string EntryClosing(const std::string& address, bool by_call) {
  if (!by_call) return "}\nvoid f_" + address + "(GuestContext* c) { " + kEntryPrefix + address +
                       "(c, ZRV_FPX_STATE(c)); }\n";
  const std::string called = kCalledPrefix + address;
  return std::string("#pragma pop_macro(\"") + kEnteredByCall + "\")\n}\n" + GateEntryHead(address, true) +
         " { " + called + "(c, zrv_g, 1); }\nvoid f_" + address +
         "(GuestContext* c) { " + called + "(c, ZRV_FPX_STATE(c), 0); }\n";
}

// Attribute lines (ZR_NOINLINE) in front of a function's line: a body
// behind them is not copied into fk_, which is inlined always.
bool HasAttributeLines(const std::string& text, size_t name) {
  if (name < 2) return false;
  const size_t line = text.rfind('\n', name - 2);
  return text.compare(line == std::string::npos ? 0 : line + 1, 3, "ZR_") == 0;
}

}  // namespace

std::string WithGateEntries(const std::string& functions) {
  const std::vector<GateScope> scopes = GateScopesOf(functions);
  std::set<std::string> entries, called;
  for (const GateScope& scope : scopes) {
    if (!scope.hoisted || scope.address.empty()) continue;
    entries.insert(scope.address);
    const size_t named = functions.find(kEnteredByCall, scope.body);
    if (named < scope.close && !HasAttributeLines(functions, scope.name)) called.insert(scope.address);
  }
  if (entries.empty()) return functions;
  std::string text;
  for (const std::string& address : entries) {
    text += GateEntryHead(address, called.count(address) != 0) + ";\n";
    if (called.count(address)) text += CalledSignature(address) + ";\n";
  }
  size_t copied = 0;
  for (const GateScope& scope : scopes) {
    if (!scope.hoisted) continue;
    const bool entry = !scope.address.empty(), by_call = called.count(scope.address) != 0;
    if (entry) {
      text.append(functions, copied, scope.name - copied);
      text += EntryOpening(scope.address, by_call);
    } else {
      text.append(functions, copied, scope.body - copied);
    }
    std::string body =
        WithGateCalls(functions.substr(scope.body - 1, scope.close + 1 - (scope.body - 1)), entries, called);
    if (entry) body.replace(body.find(kHoistedGate), sizeof kHoistedGate - 1, "\n");
    text.append(body, 1, std::string::npos);
    text += entry ? EntryClosing(scope.address, by_call) : "}\n";
    copied = scope.close + 3;
  }
  return text.append(functions, copied, std::string::npos);
}

}  // namespace kestrune
