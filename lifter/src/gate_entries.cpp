// Direct calls that hand the caller's floating-point gate state to the
// callee. A function that keeps the state for its whole body takes it from
// the record at its start (eight host instructions: FPCR against the quiet
// modes, FPSR.IXC); its callers of the same kind hold it already, and keep
// it current (every word that may change FPCR or FPSR takes it again), so
// at a direct call it is the callee's state at entry. The body goes into a
// file-local fg_<address> that takes the state as an argument; f_<address>
// stays for the tables, the runtime and the other files, and takes the state
// from the record as before.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "emit_output.h"
#include "emit_text.h"

namespace kestrune {
namespace {

constexpr char kGateOpening[] = "(GuestContext* c) {\n";
constexpr char kHoistedGate[] = "\n    unsigned zrv_g = ZRV_FPX_STATE(c);\n";
constexpr char kEntryPrefix[] = "fg_";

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

// The body's direct calls `f_<address>(c);` of functions with an entry,
// handed the state.
std::string WithGateCalls(const std::string& body, const std::set<std::string>& entries) {
  std::string text;
  size_t copied = 0;
  for (size_t at = body.find("f_"); at != std::string::npos; at = body.find("f_", at + 2)) {
    if (at > 0 && IdentifierChar(body[at - 1])) continue;
    size_t end = at + 2;
    while (end < body.size() && GateHexDigit(body[end])) ++end;
    if (body.compare(end, 4, "(c);") != 0 || !entries.count(body.substr(at + 2, end - at - 2))) continue;
    text.append(body, copied, at - copied);
    text += kEntryPrefix + body.substr(at + 2, end - at - 2) + "(c, zrv_g);";
    copied = end + 4;
  }
  return text.append(body, copied, std::string::npos);
}

}  // namespace

std::string WithGateEntries(const std::string& functions) {
  const std::vector<GateScope> scopes = GateScopesOf(functions);
  std::set<std::string> entries;
  for (const GateScope& scope : scopes)
    if (scope.hoisted && !scope.address.empty()) entries.insert(scope.address);
  if (entries.empty()) return functions;
  std::string text;
  for (const std::string& address : entries)
    text += "static void " + (kEntryPrefix + address) + "(GuestContext* c, unsigned zrv_g);\n";
  size_t copied = 0;
  for (const GateScope& scope : scopes) {
    if (!scope.hoisted) continue;
    const bool entry = !scope.address.empty();
    const std::string name = kEntryPrefix + scope.address;
    if (entry) {
      text.append(functions, copied, scope.name - copied);
      text += "static void " + name + "(GuestContext* c, unsigned zrv_g) {\n";
    } else {
      text.append(functions, copied, scope.body - copied);
    }
    std::string body = WithGateCalls(functions.substr(scope.body - 1, scope.close + 1 - (scope.body - 1)), entries);
    if (entry) body.replace(body.find(kHoistedGate), sizeof kHoistedGate - 1, "\n");
    text.append(body, 1, std::string::npos);
    text += "}\n";
    if (entry)
      text += "void f_" + scope.address + "(GuestContext* c) { " + name + "(c, ZRV_FPX_STATE(c)); }\n";
    copied = scope.close + 3;
  }
  return text.append(functions, copied, std::string::npos);
}

}  // namespace kestrune
