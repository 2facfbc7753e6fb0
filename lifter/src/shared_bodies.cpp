// fa_ bodies (handed_arguments.cpp) that functions of other files call.
// A large module is cut into many files (file_limit), and a call of a
// function of another file went through f_<address>: the caller stored
// the argument registers into the record, f_ loaded them back and x0
// came back through the record. Lua cut into files of 64 KiB ran 20 %
// slower than in one. A body that a function of another file calls
// directly has external linkage, hidden from other modules (ZR_SHARED),
// and the other files call it as a file's own bodies are called
// (handed_calls.cpp, handed_values.cpp), its flags' word handed as 0 (the
// record holds them). Files are closed in address order, so a file knows
// the bodies of those in front of it when it is closed; its calls into
// later files wait until every file is closed (WithCallsIntoLaterFiles).
#include <cstddef>
#include <iterator>
#include <set>
#include <string>

#include "emit_output.h"
#include "emit_text.h"
#include "handed_arguments.h"
#include "handed_flags.h"

namespace kestrune {
namespace {

constexpr const char* kStaticHeads[] = {"static void fa_", "static uint64_t fa_"};
constexpr char kVoidHead[] = "ZR_SHARED void fa_";
constexpr char kValueHead[] = "ZR_SHARED uint64_t fa_";
constexpr char kDefinition[] = "#define ZR_SHARED __attribute__((visibility(\"hidden\")))\n";

bool HexDigitAt(const std::string& text, size_t at) {
  return at < text.size() && ((text[at] >= '0' && text[at] <= '9') || (text[at] >= 'a' && text[at] <= 'f'));
}

// The hex digits from `at` on.
std::string DigitsAt(const std::string& text, size_t at) {
  size_t end = at;
  while (HexDigitAt(text, end)) ++end;
  return text.substr(at, end - at);
}

// A shared body's definition line from `at` (its head's start): what it
// takes, and whether it hands back a value; false for a prototype.
bool ReadDefinition(const std::string& text, size_t at, bool value, std::string& address, SharedBody& body) {
  const size_t digits = at + (value ? sizeof kValueHead : sizeof kVoidHead) - 1;
  address = DigitsAt(text, digits);
  const size_t line_end = text.find('\n', digits);
  if (address.empty() || line_end == std::string::npos || text.compare(digits + address.size(), 1, "(") != 0 ||
      text.compare(line_end - 2, 2, " {") != 0)
    return false;
  body = SharedBody{};
  body.value = value;
  body.handed = HandedParameters(text, digits, line_end);
  body.flags = text.find(HandedFlagParameter(), digits) < line_end;
  return body.handed != 0;
}

}  // namespace

std::string SharedHead(const std::string& address, const SharedBody& body) {
  const std::string local = HandedSignature(address, body.handed, body.flags);
  return std::string(body.value ? "ZR_SHARED uint64_t" : "ZR_SHARED void") + local.substr(local.find(" fa_"));
}

std::string SharedEntryCall(const std::string& address, const SharedBody& body) {
  std::string call = "fa_" + address + "(c";
  for (int n = 0; n < 8; ++n)
    if (body.handed >> n & 1) call += ", c->x[" + std::to_string(n) + "]";
  return call + (body.flags ? ", 0)" : ")");
}

std::string WithSharedHeads(const std::string& functions, const std::set<std::string>& shared) {
  if (shared.empty()) return functions;
  std::string text;
  size_t copied = 0;
  for (size_t at = functions.find("static "); at != std::string::npos; at = functions.find("static ", at + 1)) {
    if (at > 0 && functions[at - 1] != '\n') continue;
    for (const char* head : kStaticHeads) {
      const size_t length = std::char_traits<char>::length(head);
      if (functions.compare(at, length, head) != 0) continue;
      const std::string address = DigitsAt(functions, at + length);
      if (!shared.count(address) || functions.compare(at + length + address.size(), 1, "(") != 0) continue;
      text.append(functions, copied, at - copied);
      text += "ZR_SHARED";
      copied = at + sizeof "static" - 1;
    }
  }
  return text.append(functions, copied, std::string::npos);
}

void AddSharedBodies(const std::string& text, SharedBodies& bodies) {
  for (size_t at = text.find("ZR_SHARED "); at != std::string::npos; at = text.find("ZR_SHARED ", at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    const bool value = text.compare(at, sizeof kValueHead - 1, kValueHead) == 0;
    if (!value && text.compare(at, sizeof kVoidHead - 1, kVoidHead) != 0) continue;
    std::string address;
    SharedBody body;
    if (ReadDefinition(text, at, value, address, body)) bodies[address] = body;
  }
}

std::string SharedPrototypes(const std::string& text, const SharedBodies* elsewhere) {
  if (text.find("ZR_SHARED") == std::string::npos && (elsewhere == nullptr || elsewhere->empty())) return "";
  std::string prototypes;
  std::set<std::string> named;
  if (elsewhere != nullptr)
    for (size_t at = text.find("fa_"); at != std::string::npos; at = text.find("fa_", at + 1)) {
      if (at > 0 && IdentifierChar(text[at - 1])) continue;
      const std::string address = DigitsAt(text, at + 3);
      const auto body = elsewhere->find(address);
      if (body == elsewhere->end() || text.compare(at + 3 + address.size(), 2, "(c") != 0 ||
          !named.insert(address).second)
        continue;
      prototypes += SharedHead(address, body->second) + ";\n";
    }
  if (prototypes.empty() && text.find("ZR_SHARED") == std::string::npos) return "";
  return std::string("\n") + kDefinition + prototypes;
}

SharedBodies CalledBodies(const std::string& text, const SharedBodies& bodies) {
  SharedBodies called;
  if (bodies.empty()) return called;
  for (size_t at = text.find(" f_"); at != std::string::npos; at = text.find(" f_", at + 1)) {
    const std::string address = DigitsAt(text, at + 3);
    if (address.empty() || text.compare(at + 3 + address.size(), 4, "(c);") != 0) continue;
    const auto body = bodies.find(address);
    if (body != bodies.end()) called.insert(*body);
  }
  return called;
}

std::string WithCallsIntoLaterFiles(const std::string& text, const SharedBodies& bodies) {
  // Those the file calls through f_ and neither defines nor declares: a
  // body of its own, or of an earlier file, its first pass called already.
  SharedBodies later = CalledBodies(text, bodies);
  for (auto it = later.begin(); it != later.end();)
    it = text.find("fa_" + it->first + "(GuestContext* c") == std::string::npos ? std::next(it) : later.erase(it);
  if (later.empty()) return text;
  const std::string calls = WithHandedValues(WithHandedCalls(text, &later, false), &later, false);
  std::string prototypes = SharedPrototypes(calls, &later);
  if (prototypes.empty()) return calls;
  size_t at = calls.find(kDefinition);
  if (at != std::string::npos) {
    at += sizeof kDefinition - 1;
    prototypes.erase(0, sizeof kDefinition);  // its own line, and the blank one in front
  } else {
    for (at = 0; calls.compare(at, sizeof "#include " - 1, "#include ") == 0;) {
      const size_t line_end = calls.find('\n', at);
      if (line_end == std::string::npos) break;
      at = line_end + 1;
    }
  }
  return calls.substr(0, at) + prototypes + calls.substr(at);
}

}  // namespace kestrune
