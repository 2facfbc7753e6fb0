// A direct call or tail call of another function of the file whose body
// takes its argument registers as host arguments (handed_arguments.cpp)
// hands them over too: fa_<address>(c, _x0, ...) instead of f_<address>(c),
// which would load them back from the record. The callee's copies of them
// count as written since their last store, so every return, tail call, call
// that reads them and runtime point of the callee stores them where the
// record must hold them, as the call's own stores would have: those stores
// (the run in front of the call) go, and a register the call does not store,
// whose copy the record holds, is handed from the record. A call that would
// drop none of its stores stays as it is. regex's match_group hands its
// loop's calls and its tail call of match_seq the four registers match_seq
// takes. Where the body takes its calls' flags too, a call whose stores
// of them the flag pass marked with the same one compare's update hands
// that compare's operands, as the body's calls of itself do
// (handed_flags.cpp), else 0: the record holds them. A body of another
// file (shared_bodies.cpp) is called the same way, its flags' word 0.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "emit_output.h"
#include "emit_text.h"
#include "handed_arguments.h"
#include "handed_flags.h"

namespace kestrune {
namespace {

constexpr char kHandedDefinition[] = "static void fa_";
constexpr char kCallPrefix[] = " f_";
constexpr char kCallEnd[] = "(c);";

bool CallHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }

// An fa_ body's handed registers, and whether it also takes the flags'
// word (handed_flags.cpp), which a call from elsewhere hands as 0: the
// record holds them, as for f_.
struct HandedBody {
  RegisterMask handed = 0;
  bool flags = false;
  size_t begin = 0, end = 0;  // its definition in the text
};

// The fa_ bodies of the text, by address.
std::map<std::string, HandedBody> HandedBodies(const std::string& functions) {
  std::map<std::string, HandedBody> bodies;
  for (size_t at = functions.find(kHandedDefinition); at != std::string::npos;
       at = functions.find(kHandedDefinition, at + 1)) {
    const size_t digits = at + sizeof kHandedDefinition - 1;
    size_t end = digits;
    while (end < functions.size() && CallHexDigit(functions[end])) ++end;
    const size_t line_end = functions.find('\n', end);
    if (end == digits || functions.compare(end, 1, "(") != 0 || line_end == std::string::npos ||
        functions.compare(line_end - 1, 1, "{") != 0)
      continue;
    const RegisterMask handed = HandedParameters(functions, end, line_end);
    const std::string flags = HandedFlagParameter();
    const size_t flag_at = functions.find(flags, end);
    const size_t close = functions.find("\n}\n", line_end);
    if (handed && close != std::string::npos)
      bodies[functions.substr(digits, end - digits)] = {handed, flag_at < line_end, at, close};
  }
  return bodies;
}

// Whether the text at `at` stands in the function named `name`: the last
// signature in front of it is that function's.
bool StandsIn(const std::string& functions, size_t at, const std::string& name) {
  const size_t signature = functions.rfind("(GuestContext*", at);
  if (signature == std::string::npos || signature < name.size()) return false;
  const size_t begin = signature - name.size();
  return functions.compare(begin, name.size(), name) == 0 && (begin == 0 || !IdentifierChar(functions[begin - 1]));
}

// Where the run of copy stores (`XS(0)FS(z)VS(1)`) that ends at `end` begins.
size_t StoreRunBegin(const std::string& text, size_t end) {
  while (end >= 5 && text[end - 1] == ')') {
    size_t open = end - 2;
    while (open > 0 && IdentifierChar(text[open])) --open;
    if (open < 2 || open == end - 2 || text[open] != '(' || text[open - 1] != 'S' ||
        (text[open - 2] != 'X' && text[open - 2] != 'V' && text[open - 2] != 'F'))
      break;
    end = open - 2;
  }
  return end;
}

// The call's stores without those of the handed registers, and the
// arguments: each handed register's copy where the run stored it, else the
// record's. Empty where the run stores none of them.
bool HandedCall(const std::string& run, RegisterMask handed, std::string& stores, std::string& arguments) {
  stores = run;
  arguments.clear();
  bool dropped = false;
  for (int n = 0; n < 8; ++n) {
    if (!(handed >> n & 1)) continue;
    const std::string store = "XS(" + std::to_string(n) + ")";
    const size_t at = stores.find(store);
    if (at == std::string::npos) {
      arguments += ", c->x[" + std::to_string(n) + "]";
      continue;
    }
    stores.erase(at, store.size());
    arguments += ", _x" + std::to_string(n);
    dropped = true;
  }
  return dropped;
}

}  // namespace

std::string WithHandedCalls(const std::string& functions, const SharedBodies* elsewhere, bool own_bodies) {
  std::map<std::string, HandedBody> bodies = own_bodies ? HandedBodies(functions) : std::map<std::string, HandedBody>{};
  // A body of an earlier file counts as one of the file's without its text:
  // it takes the flags' word as 0.
  std::set<std::string> shared;
  if (elsewhere != nullptr)
    for (const auto& [address, body] : *elsewhere)
      if (bodies.emplace(address, HandedBody{body.handed, body.flags, 0, 0}).second) shared.insert(address);
  if (bodies.empty()) return WithOtherCallStores(functions);
  std::string text;
  std::map<std::string, HandedBody> called;
  size_t copied = 0;
  for (size_t at = functions.find(kCallPrefix); at != std::string::npos; at = functions.find(kCallPrefix, at + 1)) {
    const size_t digits = at + sizeof kCallPrefix - 1;
    size_t end = digits;
    while (end < functions.size() && CallHexDigit(functions[end])) ++end;
    if (end == digits || functions.compare(end, sizeof kCallEnd - 1, kCallEnd) != 0) continue;
    const std::string address = functions.substr(digits, end - digits);
    const auto body = bodies.find(address);
    // The body's own tail calls of itself keep f_ (handed_arguments.cpp).
    if (body == bodies.end() || StandsIn(functions, at, "fa_" + address)) continue;
    const size_t run = StoreRunBegin(functions, at);
    if (run < copied) continue;
    std::string stores, arguments;
    if (!HandedCall(functions.substr(run, at - run), body->second.handed, stores, arguments)) continue;
    // A call right behind the one compare whose flags are the caller's
    // hands that compare's operands as the body's calls of itself do.
    const HandedBody& callee = body->second;
    OtherCallFlags flags;
    const bool hands_flags =
        callee.flags && !shared.count(address) &&
        HandsOtherFlagsAt(functions, address,
                                          std::string_view(functions).substr(callee.begin, callee.end - callee.begin),
                                          at, copied, flags);
    if (hands_flags) {
      text.append(functions, copied, flags.begin - copied);
      text += flags.statement;
      copied = flags.end;
    }
    text.append(functions, copied, run - copied);
    const std::string word = !callee.flags ? "" : hands_flags ? ", " + HandedFlagWord() : std::string(", 0");
    text += stores + " fa_" + address + "(c" + arguments + word + ");";
    copied = end + sizeof kCallEnd - 1;
    if (!shared.count(address)) called[address] = callee;
  }
  if (called.empty()) return WithOtherCallStores(text.append(functions, copied, std::string::npos));
  std::string prototypes;
  for (const auto& [address, body] : called) prototypes += HandedSignature(address, body.handed, body.flags) + ";\n";
  return prototypes + WithOtherCallStores(text.append(functions, copied, std::string::npos));
}

}  // namespace kestrune
