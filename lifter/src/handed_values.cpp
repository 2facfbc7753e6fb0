// An fa_ body (handed_arguments.cpp) whose every way out is a plain return
// or a tail call of another such body hands x0 back as its value, beside
// storing it into the record as before: a direct call whose caller reloads
// x0 behind it takes the value instead (`_x0 = fa_<address>(c, ...);`), so
// the callee's result reaches the caller's next word in a host register,
// not through a store and a load of the record (Lua's stack look-ups behind
// its C interface hand back the slot's address that their callers use at
// once). Wherever a caller takes it, the value is what the record's x0
// holds at the return: the copy where the return stores it (a return to a
// site whose code reads none of the registers may skip those stores, and
// there the caller takes nothing), else the record's own; a tail call hands
// back its callee's. A caller's copy taken from it is therefore what its
// reload would have loaded. A call of the f_<address> of such a body calls
// the body as f_ would. A body that leaves by any other call (a function
// without a body here, the runtime, a jump through a register) keeps
// `void`, so that every tail call stays one; so does one none of whose ways
// out sets x0 (a store of it, or a tail call of a body that sets it), whose
// value would only be the record's.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emit_output.h"
#include "emit_text.h"

namespace kestrune {
namespace {

constexpr char kVoidHead[] = "static void fa_";
constexpr char kReturn[] = "return;";
constexpr char kRecordX0[] = "c->x[0]";

bool HexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

bool SpaceAt(const std::string& text, size_t at) {
  return at < text.size() && (text[at] == ' ' || text[at] == '\n');
}

size_t SkipSpaceBack(const std::string& text, size_t end, size_t floor) {
  while (end > floor && text[end - 1] == ' ') --end;
  return end;
}

size_t SkipSpace(const std::string& text, size_t at) {
  while (SpaceAt(text, at)) ++at;
  return at;
}

// The bracket that opens the one closing at `close` (`(` for `)`, `{` for
// `}`), searched back to `floor`; npos where none does.
size_t OpeningBefore(const std::string& text, size_t close, size_t floor) {
  const char closing = text[close], opening = closing == ')' ? '(' : '{';
  long depth = 0;
  for (size_t at = close + 1; at-- > floor;) {
    if (text[at] == closing) ++depth;
    if (text[at] == opening && --depth == 0) return at;
  }
  return std::string::npos;
}

// An fa_ definition: its name and body (between the head's line and the
// closing brace's), and the call of it that f_<address> on the line behind
// makes (`fa_<address>(c, c->x[0], ...)`).
struct HandedDefinition {
  size_t head = 0, body_begin = 0, body_end = 0;
  std::string entry_call;
};

std::map<std::string, HandedDefinition> HandedDefinitions(const std::string& text) {
  std::map<std::string, HandedDefinition> definitions;
  for (size_t at = text.find(kVoidHead); at != std::string::npos; at = text.find(kVoidHead, at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    const size_t digits = at + sizeof kVoidHead - 1;
    size_t end = digits;
    while (end < text.size() && HexDigit(text[end])) ++end;
    const size_t line_end = text.find('\n', end);
    if (end == digits || text.compare(end, 1, "(") != 0 || line_end == std::string::npos ||
        text.compare(line_end - 2, 2, " {") != 0)
      continue;
    const size_t close = text.find("\n}\n", line_end);
    if (close == std::string::npos) continue;
    const std::string address = text.substr(digits, end - digits);
    const std::string entry = "void f_" + address + "(GuestContext* c) { ";
    const size_t entry_end = text.find("); }\n", close + 3);
    std::string entry_call;
    if (text.compare(close + 3, entry.size(), entry) == 0 && entry_end < text.find('\n', close + 3))
      entry_call = text.substr(close + 3 + entry.size(), entry_end + 1 - (close + 3 + entry.size()));
    definitions["fa_" + address] = {at, line_end + 1, close + 1, entry_call};
  }
  return definitions;
}

// A return statement's way out: a tail call (the called name, where the
// statement in front of it on its line is a call) or a plain return, and
// for a plain one whether its stores store x0 (StoresX0Before).
struct WayOut {
  size_t at = 0;                  // the "return;"
  size_t call = std::string::npos;  // the tail call's name, where it is one
  std::string callee;
  bool stores_x0 = false;
};

bool StoresX0Before(const std::string& text, size_t at);

// The name of the call whose statement ends right in front of `end` (its
// ");" there), with where the name begins; empty for another statement.
std::string CallEndingAt(const std::string& text, size_t line, size_t end, size_t& name_begin) {
  if (end < line + 2 || text.compare(end - 2, 2, ");") != 0) return "";
  const size_t open = OpeningBefore(text, end - 2, line);
  if (open == std::string::npos) return "";
  name_begin = open;
  while (name_begin > line && IdentifierChar(text[name_begin - 1])) --name_begin;
  // A cast or a bracket in front is no call: it counts as one of no body's.
  return name_begin == open ? std::string(1, '(') : text.substr(name_begin, open - name_begin);
}

std::vector<WayOut> WaysOut(const std::string& text, const HandedDefinition& definition) {
  std::vector<WayOut> ways;
  for (size_t at = text.find(kReturn, definition.body_begin); at < definition.body_end;
       at = text.find(kReturn, at + 1)) {
    if (at > 0 && IdentifierChar(text[at - 1])) continue;
    const size_t line = text.rfind('\n', at) + 1;
    WayOut way;
    way.at = at;
    size_t name = 0;
    way.callee = CallEndingAt(text, line, SkipSpaceBack(text, at, line), name);
    if (!way.callee.empty()) way.call = name;
    way.stores_x0 = way.callee.empty() && StoresX0Before(text, at);
    ways.push_back(way);
  }
  return ways;
}

// The fa_ body that a call of `name` runs: its own, or the one f_<address>
// enters; empty for any other.
std::string BodyCalled(const std::string& name, const std::map<std::string, HandedDefinition>& bodies) {
  if (name.compare(0, 3, "fa_") == 0) return bodies.count(name) ? name : "";
  if (name.compare(0, 2, "f_") != 0) return "";
  const auto body = bodies.find("fa_" + name.substr(2));
  return body != bodies.end() && !body->second.entry_call.empty() ? body->first : "";
}

// Where the run of stores that ends at `end` begins (XS(n), VS(n) and
// FS(n), FS(z) and the like, last first), and whether it stores x0.
size_t StoreRunStart(const std::string& text, size_t line, size_t end, bool& stores_x0) {
  while (end >= line + 5 && text[end - 1] == ')') {
    size_t open = end - 2;
    while (open > line && IdentifierChar(text[open])) --open;
    if (text[open] != '(' || open < line + 2) break;
    const std::string kind = text.substr(open - 2, 2);
    if (kind != "XS" && kind != "VS" && kind != "FS") break;
    stores_x0 = stores_x0 || (kind == "XS" && text.compare(open, 3, "(0)") == 0 && open + 3 == end);
    end = SkipSpaceBack(text, open - 2, line);
  }
  return end;
}

// A test of where the return goes, and of nothing else: the record's pc
// against the return sites whose code after the call reads none of the
// stores it guards (RegisterSummary::return_sites).
bool ReturnSiteTest(const std::string& test) {
  return test.find("c->pc") != std::string::npos && test.find("_x") == std::string::npos &&
         test.find("_k") == std::string::npos && test.find("c->x[") == std::string::npos;
}

// Whether the stores in front of the return at `at` store x0 into the
// record, so that the copy holds what the record does: a run such as
// `XS(0)XS(19)`, with perhaps behind it tests that store the flags, or a
// run that only returns to sites that read x0 take (those whose code after
// the call reads none of its registers skip it): a call that takes the
// value is at a site whose code reads x0, and finds it stored.
bool StoresX0Before(const std::string& text, size_t at) {
  const size_t line = text.rfind('\n', at) + 1;
  size_t end = SkipSpaceBack(text, at, line);
  for (;;) {
    bool stores_x0 = false;
    end = SkipSpaceBack(text, StoreRunStart(text, line, end, stores_x0), line);
    if (stores_x0) return true;
    if (end == line || text[end - 1] != '}') return false;
    const size_t open = OpeningBefore(text, end - 1, line);
    if (open == std::string::npos) return false;
    const size_t test_end = SkipSpaceBack(text, open, line);
    if (test_end == line || text[test_end - 1] != ')') return false;
    const size_t test = OpeningBefore(text, test_end - 1, line);
    if (test == std::string::npos || test < line + 3 || text.compare(test - 3, 3, "if ") != 0) return false;
    bool guards_x0 = false;
    const size_t inner = SkipSpaceBack(text, end - 1, open + 1);
    const bool only_stores = SkipSpace(text, open + 1) >= StoreRunStart(text, open + 1, inner, guards_x0);
    if (guards_x0) return only_stores && ReturnSiteTest(text.substr(test, test_end - test));
    const std::string block = text.substr(open, end - open);
    if (block.find("return") != std::string::npos || block.find("goto") != std::string::npos ||
        block.find("c->x[") != std::string::npos || block.find("(c,") != std::string::npos ||
        block.find("(c);") != std::string::npos)
      return false;
    end = SkipSpaceBack(text, test - 3, line);
  }
}

// Of `values`, those some way out of which sets x0: a return behind a
// store of it, or a tail call of one that does. A body that never sets it
// would only load the record's x0 at each return for callers that reload
// it anyway, and lose the registers clang kept across its calls.
std::set<std::string> SettingTheirValue(const std::set<std::string>& values,
                                        const std::map<std::string, std::vector<WayOut>>& ways,
                                        const std::map<std::string, HandedDefinition>& bodies) {
  std::set<std::string> setting;
  for (bool grew = true; grew;) {
    grew = false;
    for (const std::string& name : values) {
      if (setting.count(name)) continue;
      bool sets = false;
      for (const WayOut& way : ways.at(name))
        sets = sets || way.stores_x0 || (!way.callee.empty() && setting.count(BodyCalled(way.callee, bodies)) > 0);
      if (sets) {
        setting.insert(name);
        grew = true;
      }
    }
  }
  return setting;
}

// The bodies whose every way out is a plain return or a tail call of
// another of them (or of its f_<address>): all to begin with, less each
// that leaves otherwise, until none does; and of those, only the ones
// some way of which sets the value.
std::set<std::string> ValueBodies(const std::string& text, const std::map<std::string, HandedDefinition>& bodies) {
  std::set<std::string> values;
  std::map<std::string, std::vector<WayOut>> ways;
  for (const auto& [name, definition] : bodies) {
    values.insert(name);
    ways[name] = WaysOut(text, definition);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = values.begin(); it != values.end();) {
      bool leaves_otherwise = false;
      for (const WayOut& way : ways[*it])
        leaves_otherwise = leaves_otherwise || (!way.callee.empty() && !values.count(BodyCalled(way.callee, bodies)));
      if (leaves_otherwise) {
        it = values.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (changed) continue;
    const std::set<std::string> useful = SettingTheirValue(values, ways, bodies);
    changed = useful.size() != values.size();
    values = useful;
  }
  return values;
}

// One past the test of the record's pc at `at` that a return to elsewhere
// takes (`if (c->pc != ...) return;` or a block), or npos.
size_t PastPcTest(const std::string& text, size_t at) {
  const size_t test_end = BlockEnd(text, at + 3);
  if (test_end == std::string::npos) return std::string::npos;
  at = SkipSpace(text, test_end);
  if (text.compare(at, sizeof kReturn - 1, kReturn) == 0) return at + sizeof kReturn - 1;
  return text.compare(at, 1, "{") == 0 ? BlockEnd(text, at) : std::string::npos;
}

// The reload of x0 behind the call whose statement ends at `after` (its
// ';' and one), in the runs of reloads there: past the test of the stack
// pointer that leaves for a restart (which reloads the record's x0 for
// itself), the test of the record's pc that a return to elsewhere takes
// and the trace point behind it; npos where the caller reloads none.
size_t ReloadOfX0(const std::string& text, size_t after) {
  static const std::string kSpTest = "if (c->x[31] != _x31) goto ZM_", kPcTest = "if (c->pc != ",
                           kTracePoint = "RT_PC_BACK(";
  bool tested_pc = false;
  for (size_t at = SkipSpace(text, after); at != std::string::npos && at < text.size(); at = SkipSpace(text, at)) {
    if (text.compare(at, 3, "XL(") == 0) {
      const size_t close = text.find(')', at);
      if (close == std::string::npos) return std::string::npos;
      if (close == at + 4 && text[at + 3] == '0') return at;
      at = close + 1;
    } else if (text.compare(at, kSpTest.size(), kSpTest) == 0 && !tested_pc) {
      at = text.find(';', at);
      if (at != std::string::npos) ++at;
    } else if (text.compare(at, kPcTest.size(), kPcTest) == 0 && !tested_pc) {
      tested_pc = true;
      at = PastPcTest(text, at);
    } else if (text.compare(at, kTracePoint.size(), kTracePoint) == 0 && tested_pc) {
      at = text.find(");", at);
      if (at != std::string::npos) at += 2;
    } else {
      return std::string::npos;
    }
  }
  return std::string::npos;
}

// The direct calls of the value bodies that reload x0 behind them, taking
// the value instead; a call of f_<address> becomes the call it makes of
// its body, whose name `entered` gains. A tail call, a definition or a
// prototype stays.
std::string WithValuesTaken(const std::string& text, const std::set<std::string>& values,
                            const std::map<std::string, HandedDefinition>& bodies, std::set<std::string>& entered) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("f"); at != std::string::npos; at = text.find("f", at + 1)) {
    if ((at > 0 && IdentifierChar(text[at - 1])) || at + 3 > text.size()) continue;
    const bool entry = text.compare(at, 2, "f_") == 0;
    if (!entry && text.compare(at, 3, "fa_") != 0) continue;
    size_t end = at + (entry ? 2 : 3);
    while (end < text.size() && HexDigit(text[end])) ++end;
    if (text.compare(end, 2, "(c") != 0 || (at >= 5 && text.compare(at - 5, 5, "void ") == 0)) continue;
    const std::string body = BodyCalled(text.substr(at, end - at), bodies);
    if (body.empty() || !values.count(body) || (entry && text.compare(end, 4, "(c);") != 0)) continue;
    const size_t call_end = BlockEnd(text, end);
    if (call_end == std::string::npos || text.compare(call_end, 1, ";") != 0) continue;
    const size_t reload = ReloadOfX0(text, call_end + 1);
    if (reload == std::string::npos || reload < copied) continue;
    out.append(text, copied, at - copied);
    out += "_x0 = ";
    if (entry) {
      out += bodies.at(body).entry_call;
      entered.insert(body);
      out.append(text, call_end, reload - call_end);
    } else {
      out.append(text, at, reload - at);
    }
    copied = reload + 5;  // past "XL(0)"
  }
  return out.append(text, copied, std::string::npos);
}

// A value body: each plain return hands back x0, each tail call its
// callee's value, and the end, should a way reach it, the record's x0.
std::string ValueBody(const std::string& text, const HandedDefinition& definition,
                      const std::map<std::string, HandedDefinition>& bodies, std::set<std::string>& entered) {
  std::string body;
  size_t copied = definition.body_begin;
  for (const WayOut& way : WaysOut(text, definition)) {
    if (!way.callee.empty()) {
      body.append(text, copied, way.call - copied);
      body += "return ";
      if (way.callee.compare(0, 2, "f_") == 0) {
        const std::string called = BodyCalled(way.callee, bodies);
        body += bodies.at(called).entry_call + ";";
        entered.insert(called);
      } else {
        body.append(text, way.call, SkipSpaceBack(text, way.at, way.call) - way.call);
      }
    } else {
      body.append(text, copied, way.at - copied);
      body += std::string("return ") + (way.stores_x0 ? "_x0" : kRecordX0) + ";";
    }
    copied = way.at + sizeof kReturn - 1;
  }
  body.append(text, copied, definition.body_end - copied);
  return body + "    return " + kRecordX0 + ";\n";
}

// The text with the value bodies' definitions and prototypes returning x0.
std::string WithValueHeads(const std::string& text, const std::set<std::string>& values) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find(kVoidHead); at != std::string::npos; at = text.find(kVoidHead, at + 1)) {
    const size_t name = at + sizeof "static void " - 1;
    size_t end = name + 3;
    while (end < text.size() && HexDigit(text[end])) ++end;
    if (!values.count(text.substr(name, end - name))) continue;
    out.append(text, copied, at - copied);
    out += "static uint64_t ";
    copied = name;
  }
  return out.append(text, copied, std::string::npos);
}

}  // namespace

std::string WithHandedValues(const std::string& functions, const SharedBodies* elsewhere, bool own_bodies) {
  const std::map<std::string, HandedDefinition> bodies =
      own_bodies ? HandedDefinitions(functions) : std::map<std::string, HandedDefinition>{};
  const std::set<std::string> values = ValueBodies(functions, bodies);
  // The value bodies of other files are taken from as the file's own are;
  // a tail call of one leaves its caller `void` (ValueBodies knows only
  // the file's).
  std::map<std::string, HandedDefinition> callable = bodies;
  std::set<std::string> taking = values;
  if (elsewhere != nullptr)
    for (const auto& [address, body] : *elsewhere)
      if (body.value &&
          callable.emplace("fa_" + address, HandedDefinition{0, 0, 0, SharedEntryCall(address, body)}).second)
        taking.insert("fa_" + address);
  if (taking.empty()) return functions;
  std::set<std::string> entered;
  const std::string taken = WithValuesTaken(functions, taking, callable, entered);
  const std::map<std::string, HandedDefinition> definitions = HandedDefinitions(taken);
  std::map<size_t, std::string> in_order;
  for (const auto& [name, definition] : definitions)
    if (values.count(name)) in_order[definition.head] = name;
  std::string out;
  size_t copied = 0;
  for (const auto& [head, name] : in_order) {
    const HandedDefinition& definition = definitions.at(name);
    out.append(taken, copied, definition.body_begin - copied);
    out += ValueBody(taken, definition, definitions, entered);
    copied = definition.body_end;
  }
  out.append(taken, copied, std::string::npos);
  // A body now called in place of its f_ may stand behind its caller.
  std::string prototypes;
  for (const std::string& name : entered) {
    if (!definitions.count(name)) continue;  // of an earlier file: SharedPrototypes
    const HandedDefinition& definition = definitions.at(name);
    prototypes += taken.substr(definition.head, definition.body_begin - 3 - definition.head) + ";\n";
  }
  out = prototypes + out;
  return WithValueHeads(out, values);
}

}  // namespace kestrune
