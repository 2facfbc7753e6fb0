// Flag liveness over one lifted function. The translator writes all four
// flags at every flag-setting word; most of those values are overwritten
// before anything reads them, so the emitter drops their stores. Where the
// register record can be seen (calls, returns, hooks, leaving the function)
// every flag counts as read, so the record holds there what it always held.
#include "flag_liveness.h"

#include "emit_text.h"

namespace kestrune {
namespace {

uint8_t FlagOf(char name) {
  switch (name) {
    case 'n': return kFlagN;
    case 'z': return kFlagZ;
    case 'c': return kFlagC;
    case 'v': return kFlagV;
    default: return 0;
  }
}

// A flag named at `at` ("c->n" and the like, not part of a longer name):
// its bit, or 0.
uint8_t FlagNamedAt(const std::string& text, size_t at) {
  if (at > 0 && IdentifierChar(text[at - 1])) return 0;
  if (text.compare(at, 3, "c->") != 0 || at + 4 > text.size()) return 0;
  if (at + 4 < text.size() && IdentifierChar(text[at + 4])) return 0;
  return FlagOf(text[at + 3]);
}

// The end of the statement that starts at `at`: one past its ';' at
// bracket depth 0, or npos.
size_t StatementEnd(const std::string& text, size_t at) {
  int depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '(' || ch == '[' || ch == '{') ++depth;
    if (ch == ')' || ch == ']' || ch == '}') {
      if (depth == 0) return std::string::npos;
      --depth;
    }
    if (ch == ';' && depth == 0) return i + 1;
  }
  return std::string::npos;
}

// Removes the blocks of the flag update that no longer assign any flag.
std::string DropEmptyFlagBlocks(std::string text) {
  for (const char* opening : {"{ uint64_t _fa=", "{ uint32_t _fa="}) {
    size_t at = 0;
    while ((at = text.find(opening, at)) != std::string::npos) {
      size_t end = BlockEnd(text, at);
      if (end == std::string::npos) break;
      if (FlagsInText(text.substr(at, end - at), true) != 0) {
        at = end;
        continue;
      }
      if (end < text.size() && text[end] == ' ') ++end;
      text.erase(at, end - at);
    }
  }
  return text;
}

}  // namespace

uint8_t ConditionFlags(unsigned cond) {
  static const uint8_t kTested[8] = {kFlagZ, kFlagC, kFlagN, kFlagV, kFlagC | kFlagZ,
                                     kFlagN | kFlagV, kFlagN | kFlagV | kFlagZ, 0};
  return kTested[(cond & 15) >> 1];
}

FlagEffect ArchFlagEffect(uint32_t w) {
  const bool s = (w >> 29) & 1;
  const unsigned cond12 = (w >> 12) & 15;
  if ((w & 0xff000000) == 0x54000000) return {ConditionFlags(w & 15), 0};  // B.cond, BC.cond
  if ((w & 0x1f000000) == 0x11000000 || (w & 0x1f000000) == 0x0b000000)  // ADDS, SUBS
    return {0, static_cast<uint8_t>(s ? kAllFlags : 0)};
  if ((w & 0x1f800000) == 0x12000000 || (w & 0x1f000000) == 0x0a000000)  // ANDS, BICS
    return {0, static_cast<uint8_t>(((w >> 29) & 3) == 3 ? kAllFlags : 0)};
  if ((w & 0x1fe00000) == 0x1a000000)  // ADC, ADCS, SBC, SBCS
    return {kFlagC, static_cast<uint8_t>(s ? kAllFlags : 0)};
  if ((w & 0x1fe00000) == 0x1a400000) return {ConditionFlags(cond12), kAllFlags};  // CCMP, CCMN
  if ((w & 0x1fe00000) == 0x1a800000) return {ConditionFlags(cond12), 0};          // CSEL and kin
  if ((w & 0xffffffe0) == 0xd53b4200) return {kAllFlags, 0};                       // MRS NZCV
  if ((w & 0xffffffe0) == 0xd51b4200) return {0, kAllFlags};                       // MSR NZCV
  if ((w & 0xffffff9f) == 0xd500401f) return {kAllFlags, 0};  // CFINV, XAFLAG, AXFLAG
  if ((w & 0xff20fc00) == 0x1e202000) return {0, kAllFlags};  // FCMP, FCMPE
  if ((w & 0xff200c00) == 0x1e200400) return {ConditionFlags(cond12), kAllFlags};  // FCCMP
  if ((w & 0xff200c00) == 0x1e200c00) return {ConditionFlags(cond12), 0};          // FCSEL
  return {};
}

uint8_t FlagsInText(const std::string& text, bool assigned) {
  uint8_t found = 0;
  for (size_t at = text.find("c->"); at != std::string::npos; at = text.find("c->", at + 3)) {
    uint8_t flag = FlagNamedAt(text, at);
    if (!flag) continue;
    int kind = AssignmentAt(text, at + 4);
    if (assigned ? kind != 0 : kind != 1) found |= flag;
  }
  return found;
}

std::string DropFlagStores(const std::string& text, uint8_t dead) {
  if (!dead) return text;
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("c->"); at != std::string::npos; at = text.find("c->", at + 3)) {
    uint8_t flag = FlagNamedAt(text, at);
    if (!(flag & dead) || AssignmentAt(text, at + 4) != 1) continue;
    size_t end = StatementEnd(text, at);
    if (end == std::string::npos) continue;
    if (end < text.size() && text[end] == ' ') ++end;
    out.append(text, copied, at - copied);
    copied = end;
    at = end - 3;
  }
  out.append(text, copied, std::string::npos);
  return DropEmptyFlagBlocks(out);
}

std::string FlagsToLocals(const std::string& text, uint8_t mask) {
  if (!mask) return text;
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("c->"); at != std::string::npos; at = text.find("c->", at + 3)) {
    uint8_t flag = FlagNamedAt(text, at);
    if (!(flag & mask)) continue;
    out.append(text, copied, at - copied);
    out += '_';
    out += text[at + 3];
    out += 'f';
    copied = at + 4;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string FlagCopies(uint8_t mask, bool to_record) {
  std::string text;
  for (char name : {'n', 'z', 'c', 'v'})
    if (FlagOf(name) & mask) text += std::string(to_record ? "FS(" : "FL(") + name + ")";
  return text;
}

uint8_t FlagsLoadedInText(const std::string& text) {
  uint8_t found = 0;
  for (size_t at = text.find("FL("); at != std::string::npos; at = text.find("FL(", at + 3))
    if ((at == 0 || !IdentifierChar(text[at - 1])) && at + 4 < text.size() && text[at + 4] == ')')
      found |= FlagOf(text[at + 3]);
  return found;
}

std::string FlagLocals(uint8_t mask) {
  std::string text;
  for (char name : {'n', 'z', 'c', 'v'}) {
    if (!(FlagOf(name) & mask)) continue;
    text += text.empty() ? "uint8_t " : ", ";
    text += std::string("FD(") + name + ")";
  }
  return text.empty() ? text : text + ";";
}

std::string FlagCopyMacros() {
  return "#define FS(k) c->k=_##k##f;\n"
         "#define FL(k) _##k##f=c->k;\n"
         "#define FD(k) _##k##f=c->k\n";
}

std::vector<uint8_t> LiveFlagsAfter(const std::vector<FlagNode>& nodes) {
  std::vector<uint8_t> live_in(nodes.size(), 0), live_out(nodes.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = nodes.size(); i-- > 0;) {
      const FlagNode& node = nodes[i];
      uint8_t out = node.exits ? node.exit_live : 0;
      for (size_t j : node.next) out |= live_in[j];
      const uint8_t on = static_cast<uint8_t>(node.reads | (out & ~node.writes));
      uint8_t in = node.exposes ? static_cast<uint8_t>(node.exposed | (node.passes || node.hands_back ? on : 0)) : on;
      if (out != live_out[i] || in != live_in[i]) {
        live_out[i] = out;
        live_in[i] = in;
        changed = true;
      }
    }
  }
  return live_out;
}

std::vector<uint8_t> DirtyFlagsBefore(const std::vector<FlagNode>& nodes, const std::vector<FlagSync>& syncs,
                                      const std::vector<std::vector<uint8_t>>* way_stores) {
  std::vector<uint8_t> dirty(nodes.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const uint8_t out = static_cast<uint8_t>((dirty[i] & ~syncs[i].cleans) | syncs[i].dirties);
      for (size_t k = 0; k < nodes[i].next.size(); ++k) {
        const size_t j = nodes[i].next[k];
        const bool stored = way_stores != nullptr && k < (*way_stores)[i].size();
        const uint8_t in = stored ? static_cast<uint8_t>(out & ~(*way_stores)[i][k]) : out;
        if ((dirty[j] | in) != dirty[j]) {
          dirty[j] |= in;
          changed = true;
        }
      }
    }
  }
  return dirty;
}

bool ExposesRecord(const std::string& text) {
  return text.find("return") != std::string::npos || text.find("rt_") != std::string::npos;
}

// A plain add or subtract compare's flag update computed again from the
// operands it keeps in _ka and _kb, as one statement; "" for any other
// text. The compare's statement is "{ uint64_t _a=A,_b=B,_r=R; _ka=_a;
// _kb=_b; UPDATE }", R one of the four sums below and UPDATE assignments
// to the flags from _a, _b and _r alone.
std::string UpdateFromKeptOperands(const std::string& text) {
  const size_t at = text.find("{ uint64_t _a=");
  if (at == std::string::npos) return "";
  const size_t line_end = text.find('\n', at);
  const std::string statement = text.substr(at, line_end == std::string::npos ? line_end : line_end - at);
  for (const char* sum : {"(uint32_t)(_a-_b)", "_a-_b", "(uint32_t)(_a+_b)", "_a+_b"}) {
    const std::string kept = std::string(",_r=") + sum + "; _ka=_a; _kb=_b; ";
    const size_t kept_at = statement.find(kept);
    if (kept_at == std::string::npos) continue;
    const std::string update = statement.substr(kept_at + kept.size());
    for (const char* other : {"c->x", "c->pc", "vreg", "_k", "_x", "rt_", "return", "goto", "dudori", "zr"})
      if (update.find(other) != std::string::npos) return "";
    if (!FlagsInText(update, true)) return "";
    return std::string("{ uint64_t _a=_ka,_b=_kb,_r=") + sum + "; " + update;
  }
  return "";
}

// The same for a conditional compare whose condition and operands are kept
// in _kc, _ka and _kb in front of its update: "_kc=COND; { T _a=A, _b=B,
// _r=R; _ka=_a; _kb=_b; } { if (_kc) { T _a=A, _b=B, _r=R; HELD } else {
// FAILED } }": the update where the condition held, from _ka and _kb, and
// the one where it failed, as two statements; false for another text.
bool UpdatesFromKeptCondition(const std::string& text, std::string& held, std::string& failed) {
  const size_t at = text.find("_kc=");
  if (at == std::string::npos || (at > 0 && IdentifierChar(text[at - 1]))) return false;
  const size_t line_end = text.find('\n', at);
  const std::string statement = text.substr(at, line_end == std::string::npos ? line_end : line_end - at);
  const size_t open = statement.find("; { ");
  if (open == std::string::npos) return false;
  const size_t decl_at = open + 4, decl_end = statement.find(';', decl_at);
  if (decl_end == std::string::npos) return false;
  const std::string decl = statement.substr(decl_at, decl_end + 1 - decl_at);
  const std::string keep = " _ka=_a; _kb=_b; } { if (_kc) ";
  const std::string type = decl.substr(0, 9);
  const size_t r_at = decl.find(", _r=");
  if (statement.compare(decl_end + 1, keep.size(), keep) != 0 || (type != "uint64_t " && type != "uint32_t ") ||
      decl.compare(9, 3, "_a=") != 0 || r_at == std::string::npos || decl.find(", _b=") > r_at)
    return false;
  const size_t held_at = decl_end + 1 + keep.size(), held_end = BlockEnd(statement, held_at);
  const std::string otherwise = " else ";
  if (held_end == std::string::npos || statement.compare(held_end, otherwise.size(), otherwise) != 0 ||
      statement.compare(held_at, decl.size() + 2, "{ " + decl) != 0)
    return false;
  const size_t failed_at = held_end + otherwise.size(), failed_end = BlockEnd(statement, failed_at);
  if (failed_end == std::string::npos || statement.compare(failed_end, std::string::npos, " }") != 0) return false;
  const std::string held_update = statement.substr(held_at + decl.size() + 2, held_end - held_at - decl.size() - 2);
  failed = statement.substr(failed_at, failed_end - failed_at);
  for (const std::string* update : {&held_update, static_cast<const std::string*>(&failed)})
    for (const char* other : {"c->x", "c->pc", "vreg", "_k", "_x", "rt_", "return", "goto", "dudori", "zr"})
      if (update->find(other) != std::string::npos) return false;
  held = "{ " + type + "_a=_ka, _b=_kb" + decl.substr(r_at) + held_update;
  return FlagsInText(held, true) == kAllFlags && FlagsInText(failed, true) == kAllFlags;
}

}  // namespace kestrune
