// A function whose calls of itself hand it their argument registers
// (handed_arguments.cpp) hands them its flags as well, where they come from
// one 32-bit compare whose operands the call still keeps in _ka and _kb:
// the two operands packed into one more host argument, instead of the four
// flags computed into the record in front of every call (`regex`'s matcher
// calls itself in its loop, and only its ways that end the pattern return
// the caller's flags). The callee stores them into the record, and takes
// its copies back from there, only where the record could be seen with
// them unwritten: in front of a word that can see the record or reads the
// flags on a way from its start that writes none, and on the ways from such
// a way into a word that other ways reach too. A zero word says the record
// holds them (every other caller goes through f_ and hands 0); the one pair
// that packs to zero stores its flags at the call as before.
//
// The flag pass does not know yet whether the function will take its
// registers as host arguments: it marks the calls' statements and the
// callee's stores, and the file's pass that writes fa_ keeps one form.
// A call from another function marks its stores with the update that
// alone gave them; the handed calls' pass (handed_calls.cpp) hands the
// operands instead where the callee's fa_ takes the same update, so the
// callee's stores serve that call as they serve its own.
#include <string>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "emit_output.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"
#include "handed_flags.h"

namespace kestrune {
namespace {

constexpr char kHandedWord[] = "zrhf";
constexpr char kCallOpen[] = "/*zrhc_", kStoreOpen[] = "/*zrhs_", kOpenEnd[] = "{*/";
constexpr char kCallClose[] = "/*}zrhc*/", kStoreClose[] = "/*}zrhs*/";
// A call of another function: its update, then its stores as they were.
constexpr char kOtherOpen[] = "/*zrho_", kOtherStores[] = "/*|*/", kOtherClose[] = "/*}zrho*/";
constexpr char kKeptOperands[] = "{ uint64_t _a=_ka,_b=_kb,_r=";
constexpr char kPackedOperands[] = "((uint64_t)(uint32_t)_ka << 32 | (uint32_t)_kb)";

// A 32-bit add or subtract compare's update whose flags depend on the low
// halves of its operands alone: its sum truncated, and the flags computed
// from the truncated copies only.
bool IsNarrowUpdate(const std::string& line) {
  static const std::string kNarrowCopies = "{ uint32_t _fa=_a,_fb=_b,_fr=_r; ";
  for (const char* sum : {"(uint32_t)(_a-_b); ", "(uint32_t)(_a+_b); "}) {
    const std::string head = kKeptOperands + std::string(sum) + kNarrowCopies;
    if (line.rfind(head, 0) != 0) continue;
    const std::string rest = line.substr(head.size());
    for (const char* other : {"_k", "_x", "c->x", "c->pc", "rt_", "return", "goto", "zr", "dudori", "/*"})
      if (rest.find(other) != std::string::npos) return false;
    for (const char* name : {"_a", "_b", "_r"})
      for (size_t at = rest.find(name); at != std::string::npos; at = rest.find(name, at + 1)) {
        const size_t after = at + 2;
        if ((at == 0 || !IdentifierChar(rest[at - 1])) && (after >= rest.size() || !IdentifierChar(rest[after])))
          return false;
      }
    return FlagsInText(rest, true) != 0;
  }
  return false;
}

std::string Marked(const char* open, const std::string& address, const std::string& text, const char* close) {
  return open + address + kOpenEnd + text + close;
}

// Each marked text of `open` for `address`, kept as `keep` makes it (or
// left out where it gives ""), the marks gone; any other address's marks
// stay.
template <typename Keep>
std::string WithMarks(const std::string& body, const char* open, const std::string& address, const char* close,
                      Keep keep) {
  const std::string opening = address.empty() ? std::string(open) : open + address + kOpenEnd;
  std::string text;
  size_t copied = 0;
  for (size_t at = body.find(opening); at != std::string::npos; at = body.find(opening, copied)) {
    const size_t inner = at + opening.size(), end = body.find(close, inner);
    if (end == std::string::npos) break;
    text.append(body, copied, at - copied);
    text += keep(body.substr(inner, end - inner));
    copied = end + std::char_traits<char>::length(close);
  }
  return text.append(body, copied, std::string::npos);
}

// The statement of a marked call that hands the word: the update runs
// only for the pair that packs to zero. It depends on the operands' low
// halves alone, both zero there: the compiler then stores constants.
std::string ZeroPairStatement(const std::string& update) {
  std::string zero = update;
  zero.replace(0, std::char_traits<char>::length(kKeptOperands), "{ uint64_t _a=0,_b=0,_r=");
  return std::string("if (!DUDORI_LIKELY(") + kPackedOperands + " != 0)) " + zero;
}

// Where the mark that `opening` begins stands right in front of the call
// at `call` (found after `since`), with nothing but the call's own
// statements between (no label, no jump); npos where none does.
size_t MarkInFront(const std::string& body, const std::string& opening, const char* close, size_t call,
                   size_t since) {
  const size_t open = body.rfind(opening, call);
  if (open == std::string::npos || open < since) return std::string::npos;
  const size_t end = body.find(close, open);
  if (end == std::string::npos || end > call) return std::string::npos;
  const std::string between = body.substr(end, call - end);
  const bool plain = between.find(":;") == std::string::npos && between.find("goto") == std::string::npos &&
                     between.find("return") == std::string::npos;
  return plain ? open : std::string::npos;
}

}  // namespace

FunctionEmitter::HandedFlagPlan FunctionEmitter::HandedFlags(const std::vector<WordSpan>& spans,
                                                              const std::vector<FlagNode>& nodes,
                                                              const std::vector<bool>& uses_record,
                                                              const std::vector<std::string>& lines,
                                                              uint8_t local) const {
  const size_t n = spans.size();
  HandedFlagPlan plan;
  if (summaries_ == nullptr || n == 0) return plan;
  std::string update;
  std::vector<bool> handing(n, false);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t w = image_.Word(spans[i].p);
    uint64_t target = 0;
    if (lines[i].empty() || spans[i].modded || spans[i].last != spans[i].p || !a64::IsBl(w) ||
        !DirectTarget(w, spans[i].p, target) || target != function_.start)
      continue;
    if (!IsNarrowUpdate(lines[i]) || (!update.empty() && update != lines[i])) return plan;
    update = lines[i];
    handing[i] = true;
  }
  if (update.empty()) return plan;
  // A word that can see the record or the flags (or sets some flags and
  // not others) needs them there; one that writes all four first ends
  // the caller's.
  auto needs = [&](size_t i) {
    const FlagNode& node = nodes[i];
    return node.exposes || node.exits || uses_record[i] || spans[i].modded || node.reads ||
           (node.writes && node.writes != kAllFlags);
  };
  auto passes = [&](size_t i) { return !needs(i) && nodes[i].writes != kAllFlags; };
  // The words every way into which comes from the start with the flags
  // unwritten (a greatest fixed point).
  std::vector<std::vector<size_t>> before(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j : nodes[i].next) before[j].push_back(i);
  std::vector<bool> pure(n, true);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t j = 0; j < n; ++j) {
      bool all = pure[j] && (j == 0 || !before[j].empty());
      for (size_t i : before[j]) all = all && pure[i] && passes(i);
      if (all != pure[j]) {
        pure[j] = all;
        changed = true;
      }
    }
  }
  // The words from which some way reaches one that needs them before all
  // four are written (a least fixed point).
  std::vector<bool> ahead(n, false);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      bool on = needs(i);
      if (!on && nodes[i].writes != kAllFlags)
        for (size_t j : nodes[i].next) on = on || ahead[j];
      if (on != ahead[i]) {
        ahead[i] = on;
        changed = true;
      }
    }
  }
  plan.front.assign(n, false);
  plan.ways.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    if (!pure[i]) continue;
    if (needs(i)) {
      plan.front[i] = true;
      continue;
    }
    if (!passes(i)) continue;
    const std::string text = body_.substr(spans[i].begin, spans[i].end - spans[i].begin);
    for (size_t k = 0; k < nodes[i].next.size(); ++k) {
      const size_t j = nodes[i].next[k];
      if (pure[j] || !ahead[j]) continue;
      if (!WayTakesStores(text, spans[i], spans[j].p)) return HandedFlagPlan{};
      plan.ways[i].resize(nodes[i].next.size(), false);
      plan.ways[i][k] = true;
    }
  }
  const std::string address = Hex(function_.start);
  std::string handed = update;
  handed.replace(0, std::char_traits<char>::length(kKeptOperands),
                 std::string("{ uint64_t _a=") + kHandedWord + ">>32,_b=(uint32_t)" + kHandedWord + ",_r=");
  plan.stores = Marked(kStoreOpen, address,
                       std::string("if (") + kHandedWord + ") " + handed + " " + FlagCopies(local, false),
                       kStoreClose);
  plan.calls = handing;
  plan.call_line = Marked(kCallOpen, address, update, kCallClose);
  return plan;
}

std::string HandedFlagParameter() { return std::string(", uint64_t ") + kHandedWord; }

std::string HandedFlagWord() { return kPackedOperands; }

size_t MarkedHandedFlags(const std::string& body, const std::string& address) {
  return Occurrences(body, kCallOpen + address + kOpenEnd);
}

std::string WithHandedFlags(const std::string& body, const std::string& address) {
  const std::string kept = WithMarks(body, kCallOpen, address, kCallClose, ZeroPairStatement);
  return WithMarks(kept, kStoreOpen, address, kStoreClose, [](const std::string& t) { return t; });
}

std::string WithoutHandedFlags(const std::string& text) {
  const std::string kept = WithMarks(text, kCallOpen, "", kCallClose, [](const std::string& t) {
    const size_t end = t.find(kOpenEnd);
    return end == std::string::npos ? t : t.substr(end + std::char_traits<char>::length(kOpenEnd));
  });
  return WithMarks(kept, kStoreOpen, "", kStoreClose, [](const std::string&) { return std::string(); });
}

bool HandsFlagsAt(const std::string& body, const std::string& address, size_t call, size_t since) {
  return MarkInFront(body, kCallOpen + address + kOpenEnd, kCallClose, call, since) != std::string::npos;
}

std::string MarkedOtherCall(const std::string& callee, const std::string& update, const std::string& stores) {
  if (!IsNarrowUpdate(update)) return stores;
  return kOtherOpen + callee + kOpenEnd + update + kOtherStores + stores + kOtherClose;
}

bool HandsOtherFlagsAt(const std::string& text, const std::string& callee, std::string_view callee_body,
                       size_t call, size_t since, OtherCallFlags& flags) {
  const size_t open = MarkInFront(text, kOtherOpen + callee + kOpenEnd, kOtherClose, call, since);
  if (open == std::string::npos) return false;
  const size_t update = text.find(kOpenEnd, open) + std::char_traits<char>::length(kOpenEnd);
  const size_t stores = text.find(kOtherStores, update);
  const size_t end = text.find(kOtherClose, open);
  if (stores == std::string::npos || stores > end) return false;
  // Not the mark of an earlier call that kept f_.
  const std::string between = text.substr(end, call - end);
  if (between.find("(c)") != std::string::npos || between.find("(c,") != std::string::npos) return false;
  // The callee stores what its own calls' update gives: the same update.
  const std::string statement = ZeroPairStatement(text.substr(update, stores - update));
  if (callee_body.find("    " + statement + "\n") == std::string::npos) return false;
  flags = {open, end + std::char_traits<char>::length(kOtherClose), statement};
  return true;
}

std::string WithOtherCallStores(const std::string& text) {
  return WithMarks(text, kOtherOpen, "", kOtherClose, [](const std::string& t) {
    const size_t stores = t.find(kOtherStores);
    return stores == std::string::npos ? t : t.substr(stores + std::char_traits<char>::length(kOtherStores));
  });
}

}  // namespace kestrune
