// In a function with a stack window's copy (emit_stack_window.cpp), a
// direct call's loads of what its callee wrote used to stand between the
// call and its checks, the sp test that leaves for the masked copy and the
// pc check. clang-16 keeps them there: each call paid all of them, also for
// the copies only its later ways read, and the jump into the masked copy
// held every loaded value. `regex`'s `match_group` reloaded ten registers
// behind each call of `match_seq`, where its loop goes on with six. Behind
// the checks the same loads run only where the caller goes on. The ways
// the checks leave by read none of them: the pc check returns (storing only
// copies it does not load), and the sp test lands in the masked copy where
// that copy's own call lands, whose loads then stand behind its checks too.
// Calls outside such copies keep their loads in front: behind the loop
// calls of `linked`'s and `msort`'s `main` the same move shifted clang's
// registers for or against them by a few instructions a pass.
#include "reloads_behind_checks.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "emit_text.h"

namespace kestrune {
namespace {

constexpr char kReloadCallEnd[] = "(c); ";
constexpr char kReloadSpTest[] = "if (c->x[31] != _x31) goto ZM_";
constexpr char kReloadSpLanding[] = ":; XL(31)";
constexpr char kReloadPcTest[] = "if (c->pc != ";
constexpr char kReloadTrace[] = " RT_PC_BACK(0x";
constexpr char kReloadFunctionClose[] = "\n}\n";

// One call's loads and the checks behind them.
struct ReloadSite {
  size_t loads = 0, loads_end = 0;  // the loads behind the call
  size_t line_end = 0;              // the '\n' that ends the pc check's line
  std::string label;                // the sp test's "ZM_n", or its landing's
  bool landing = false;             // the masked copy's `ZM_n:; XL(31)`
  size_t function = 0;              // the function of the text it stands in (labels are its own)
};

bool ReloadStartsWith(const std::string& text, size_t at, const char* word) {
  return text.compare(at, std::strlen(word), word) == 0;
}

bool ReloadNameChar(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z'); }

// The end of the copies `XL(19)VL(0)FL(z)` (`kind` 'L') or `XS(..)VS(..)FS(..)`
// ('S') from `at` on.
size_t ReloadCopiesEnd(const std::string& text, size_t at, char kind) {
  while (at + 3 < text.size() && (text[at] == 'X' || text[at] == 'V' || text[at] == 'F') &&
         text[at + 1] == kind && text[at + 2] == '(') {
    size_t close = at + 3;
    while (close < text.size() && ReloadNameChar(text[close])) ++close;
    if (close == at + 3 || close >= text.size() || text[close] != ')') break;
    at = close + 1;
  }
  return at;
}

// The copies in [from, to) as a kind's letter and a name ("X19", "Fz").
std::set<std::string> ReloadCopyNames(const std::string& text, size_t from, size_t to) {
  std::set<std::string> names;
  while (from < to) {
    const size_t close = text.find(')', from);
    names.insert(text[from] + text.substr(from + 3, close - from - 3));
    from = close + 1;
  }
  return names;
}

// The end of the number at `at`, at itself where there is none.
size_t ReloadDigitsEnd(const std::string& text, size_t at, bool hex) {
  while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || (hex && text[at] >= 'a' && text[at] <= 'f')))
    ++at;
  return at;
}

// Behind the pc check's address at `at` (just past kReloadPcTest): the end
// of its way out, `return;` or `{ stores return; }` storing none of
// `loaded`; npos for any other (an exit block's `goto X_n;`).
size_t ReloadPcCheckEnd(const std::string& text, size_t at, const std::set<std::string>& loaded) {
  int depth = 1;
  while (at < text.size() && depth > 0 && text[at] != '\n') {
    depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
    ++at;
  }
  if (depth != 0 || !ReloadStartsWith(text, at, " ")) return std::string::npos;
  ++at;
  if (ReloadStartsWith(text, at, "return;")) return at + 7;
  if (!ReloadStartsWith(text, at, "{ ")) return std::string::npos;
  const size_t stores = at + 2, stores_end = ReloadCopiesEnd(text, stores, 'S');
  for (const std::string& name : ReloadCopyNames(text, stores, stores_end))
    if (loaded.count(name)) return std::string::npos;
  const char* leave = stores_end == stores ? "return; }" : " return; }";
  return ReloadStartsWith(text, stores_end, leave) ? stores_end + std::strlen(leave) : std::string::npos;
}

// The site behind the call that ends at `loads` (just past kReloadCallEnd):
// loads, the window copy's sp test or its landing in the masked copy, and
// on the next line the pc check with nothing behind it but the call's trace
// point. false where the text is otherwise.
bool ParseReloadSite(const std::string& text, size_t loads, ReloadSite& site) {
  site.loads = loads;
  site.loads_end = ReloadCopiesEnd(text, loads, 'L');
  if (site.loads_end == loads) return false;
  size_t at = site.loads_end;
  if (ReloadStartsWith(text, at, kReloadSpTest)) {
    const size_t digits = at + std::strlen(kReloadSpTest), end = ReloadDigitsEnd(text, digits, false);
    if (end == digits || !ReloadStartsWith(text, end, ";")) return false;
    site.label = "ZM_" + text.substr(digits, end - digits);
    at = end + 1;
  } else if (ReloadStartsWith(text, at, "ZM_")) {
    const size_t digits = at + 3, end = ReloadDigitsEnd(text, digits, false);
    if (end == digits || !ReloadStartsWith(text, end, kReloadSpLanding)) return false;
    site.label = "ZM_" + text.substr(digits, end - digits);
    site.landing = true;
    at = end + std::strlen(kReloadSpLanding);
  } else {
    return false;
  }
  if (!ReloadStartsWith(text, at, "\n")) return false;
  at = text.find_first_not_of(' ', at + 1);
  if (at == std::string::npos || !ReloadStartsWith(text, at, kReloadPcTest)) return false;
  at = ReloadPcCheckEnd(text, at + std::strlen(kReloadPcTest), ReloadCopyNames(text, site.loads, site.loads_end));
  if (at == std::string::npos) return false;
  if (ReloadStartsWith(text, at, kReloadTrace)) {
    const size_t digits = at + std::strlen(kReloadTrace), end = ReloadDigitsEnd(text, digits, true);
    if (end == digits || !ReloadStartsWith(text, end, ");")) return false;
    at = end + 2;
  }
  if (!ReloadStartsWith(text, at, "\n")) return false;
  site.line_end = at;
  return true;
}

// The guest address in the name of the C function whose name ends at
// `end` (f_, fr_, fq_, fg_ and fc_ name the same function), "" where none.
std::string ReloadCalleeAddress(const std::string& text, size_t end) {
  size_t begin = end;
  while (begin > 0 && IdentifierChar(text[begin - 1])) --begin;
  const size_t underscore = text.find('_', begin);
  if (text.compare(begin, 1, "f") != 0 || underscore >= end || underscore > begin + 2) return "";
  return text.substr(underscore + 1, end - underscore - 1);
}

// Whether the call ending at `at` calls the function it stands in: a loop
// of self-calls, where clang-16 lays the rest of the function out with more
// host instructions when the loads move (`regex`'s `match_seq`).
bool ReloadCallsItself(const std::string& text, size_t at) {
  const size_t signature = text.rfind("(GuestContext*", at);
  if (signature == std::string::npos) return false;
  const std::string callee = ReloadCalleeAddress(text, at);
  return !callee.empty() && callee == ReloadCalleeAddress(text, signature);
}

// Every site of the text behind a call of another function, each with the
// function it stands in.
std::vector<ReloadSite> ReloadSitesOf(const std::string& text) {
  std::vector<ReloadSite> sites;
  size_t function = 0, next_close = text.find(kReloadFunctionClose);
  for (size_t at = text.find(kReloadCallEnd); at != std::string::npos; at = text.find(kReloadCallEnd, at + 1)) {
    while (next_close < at) {
      ++function;
      next_close = text.find(kReloadFunctionClose, next_close + 1);
    }
    ReloadSite site;
    site.function = function;
    if (ParseReloadSite(text, at + std::strlen(kReloadCallEnd), site) && !ReloadCallsItself(text, at)) sites.push_back(site);
  }
  return sites;
}

// Which sites move: an sp test with its landing, where both parse and load
// the same copies (the masked copy's loads then do the window copy's).
std::vector<bool> MovedReloadSites(const std::string& text, const std::vector<ReloadSite>& sites) {
  std::map<std::pair<size_t, std::string>, std::vector<size_t>> pairs;
  for (size_t k = 0; k < sites.size(); ++k) pairs[{sites[k].function, sites[k].label}].push_back(k);
  std::vector<bool> moved(sites.size(), false);
  for (const auto& [key, members] : pairs) {
    if (members.size() != 2) continue;
    const ReloadSite &a = sites[members[0]], &b = sites[members[1]];
    if (a.landing == b.landing) continue;
    if (text.compare(a.loads, a.loads_end - a.loads, text, b.loads, b.loads_end - b.loads) != 0) continue;
    moved[members[0]] = moved[members[1]] = true;
  }
  return moved;
}

}  // namespace

std::string WithReloadsBehindChecks(const std::string& functions) {
  const std::vector<ReloadSite> sites = ReloadSitesOf(functions);
  const std::vector<bool> moved = MovedReloadSites(functions, sites);
  std::string text;
  size_t copied = 0;
  for (size_t k = 0; k < sites.size(); ++k) {
    if (!moved[k]) continue;
    const ReloadSite& site = sites[k];
    text.append(functions, copied, site.loads - copied);
    text.append(functions, site.loads_end, site.line_end - site.loads_end);
    text += ' ';
    text.append(functions, site.loads, site.loads_end - site.loads);
    copied = site.line_end;
  }
  return text.append(functions, copied, std::string::npos);
}

}  // namespace kestrune
