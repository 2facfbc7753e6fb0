// Register texts, sync marks and the register summaries. A function keeps
// the registers it names in copies of its own; the record must hold their
// values only where someone else can look: the callee of a call reads the
// registers of its summary's `reads` and may change those of its `writes`,
// the caller of a returning function reloads that function's `writes`, and
// the runtime reads and writes everything.
#include "register_liveness.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "emit_text.h"

namespace kestrune {
namespace {

constexpr char kMarkChar = '\x01';  // no name the emitter copies keeps it

// The register of the field ("c->x" or "c->vreg") indexed at `at`: n, or
// -1 for another name; sets `length` to the characters of "c->x[n]",
// `plain` false for an index that is no constant below 32.
int RegisterAt(const std::string& text, size_t at, const std::string& field, size_t& length, bool& plain) {
  if (at > 0 && (IdentifierChar(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == '>')) return -1;
  if (text.compare(at, field.size(), field) != 0) return -1;
  size_t i = at + field.size();
  if (i < text.size() && IdentifierChar(text[i])) return -1;
  if (i >= text.size() || text[i] != '[') {
    plain = false;
    return -1;
  }
  size_t digits = ++i;
  int n = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - digits < 3)
    n = n * 10 + (text[i++] - '0');
  if (i == digits || i >= text.size() || text[i] != ']' || n > 31) {
    plain = false;
    return -1;
  }
  length = i + 1 - at;
  return n;
}

const std::string kGeneralField = "c->x", kVectorField = "c->vreg";

// The callee of the innermost call whose arguments hold `at`, or "".
std::string EnclosingCallee(const std::string& text, size_t at) {
  int depth = 0;
  for (size_t i = at; i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] != '(') continue;
    if (depth-- > 0) continue;
    size_t end = i;
    if (end > 0 && text[end - 1] == ')') --end;  // "(name)(c, ...)"
    size_t begin = end;
    while (begin > 0 && IdentifierChar(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
  }
  return "";
}

// True when the name at `at` has its address taken ("&c->x[n]").
bool AddressTaken(const std::string& text, size_t at) {
  size_t i = at;
  while (i > 0 && text[i - 1] == ' ') --i;
  return i > 0 && text[i - 1] == '&' && (i < 2 || text[i - 2] != '&');
  }

bool IsGuardWord(std::string_view word) {
  static constexpr std::string_view kGuards[] = {"if",     "else", "for",  "while", "do",      "switch",
                                                 "case",   "return", "goto", "break", "continue"};
  for (std::string_view guard : kGuards)
    if (word == guard) return true;
  return false;
}

// Where the text's first condition, loop or exit word starts (text.size()
// without one): a statement after it may not run.
size_t FirstGuardWord(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IdentifierChar(text[i])) continue;
    size_t j = i;
    while (j < text.size() && IdentifierChar(text[j])) ++j;
    if (IsGuardWord(std::string_view(text).substr(i, j - i))) return i;
    i = j - 1;
  }
  return text.size();
}

// True when something before `at` may keep a statement there from running:
// a condition, loop or exit of the text (`first_guard` from FirstGuardWord),
// or a conditional operator in the statement itself. `at` starts a name.
bool Guarded(const std::string& text, size_t at, size_t first_guard) {
  if (first_guard < at) return true;
  size_t statement = at;
  while (statement > 0 && text[statement - 1] != ';' && text[statement - 1] != '{' && text[statement - 1] != '}')
    --statement;
  for (size_t i = statement; i < at; ++i)
    if (text[i] == '?' || (text[i] == '&' && i + 1 < at && text[i + 1] == '&') ||
        (text[i] == '|' && i + 1 < at && text[i + 1] == '|'))
      return true;
  return false;
}

// True when the text has a name of its own that a copy would take (_x1,
// _vr1).
bool NamesACopy(const std::string& text) {
  auto digit_at = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (size_t at = text.find('_'); at != std::string::npos; at = text.find('_', at + 1)) {
    if (at > 0 && IdentifierChar(text[at - 1])) continue;
    if (text.compare(at, 2, "_x") == 0 && digit_at(at + 2)) return true;
    if (text.compare(at, 3, "_vr") == 0 && digit_at(at + 3)) return true;
  }
  return false;
}

// True when the memcpy whose destination ends at `after` copies 16 bytes:
// its call closes on ", 16)".
bool CopiesSixteenBytes(const std::string& text, size_t after) {
  int depth = 0;
  for (size_t i = after; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] != ')') continue;
    if (depth-- > 0) continue;
    return i >= 4 && text.compare(i - 4, 4, ", 16") == 0;
  }
  return false;
}

// What the text does with the vector register named at `at`: a part read
// or assigned, the whole register copied from (a const source or memcpy's
// source) or into (memcpy's destination); anything else reads and may
// write it. `whole` collects the halves, bit 0 and 1, that an unguarded
// plain assignment writes (`guarded`: something in front may keep it from
// running), bit 2 for an unguarded copy of all 16 bytes into it.
void ScanVectorRegister(const std::string& text, size_t at, size_t length, RegisterMask bit, bool guarded,
                        uint8_t& whole, RegisterText& scan) {
  size_t before = at;
  while (before > 0 && text[before - 1] == ' ') --before;
  const bool address = before > 0 && text[before - 1] == '&' && (before < 2 || text[before - 2] != '&');
  size_t after = at + length;
  if (!address && after < text.size() && text[after] == '[') {
    const size_t close = text.find(']', after);
    const int kind = close == std::string::npos ? 2 : AssignmentAt(text, close + 1);
    if (kind != 1) scan.read |= bit;
    if (kind != 0) scan.may_write |= bit;
    const std::string index = close == std::string::npos ? "" : text.substr(after + 1, close - after - 1);
    if (kind == 1 && !guarded && (index == "0" || index == "1")) whole |= index == "0" ? 1 : 2;
    return;
  }
  const std::string callee = EnclosingCallee(text, at);
  const bool first_argument = before > 0 && text[before - 1] == '(';
  const bool const_cast_source = before >= 16 && text.compare(before - 16, 16, "(const uint8_t*)") == 0;
  if (!address && callee == "memcpy" && first_argument) {
    scan.may_write |= bit;
    if (!guarded && CopiesSixteenBytes(text, after)) whole |= 4;
  } else if (!address && (const_cast_source || (callee == "memcpy" && before > 0 && text[before - 1] == ','))) {
    scan.read |= bit;
  } else {
    scan.read |= bit;
    scan.may_write |= bit;
  }
}

RegisterMask Bit(int n) { return RegisterMask{1} << n; }
RegisterMask VectorBit(int n) { return RegisterMask{1} << (32 + n); }

// Callees that a text may give the record to without them reaching a
// vector register: memory (unmasked too), exclusive and counter helpers,
// the gate state.
// The flag copies' macros: FS(c) names the carry flag, not the record.
bool FlagCopyMacro(const std::string& name) { return name == "FS" || name == "FL" || name == "FD"; }

bool LeavesVectorsAlone(const std::string& callee) {
  static const std::set<std::string> kCallees = {
      "dudori_load8", "dudori_load16", "dudori_load32", "dudori_load64", "dudori_store8", "dudori_store16",
      "dudori_store32", "dudori_store64", "dudori_ldp32", "dudori_ldp64", "dudori_stp32", "dudori_stp64",
      "zr_in_load8", "zr_in_load16", "zr_in_load32", "zr_in_load64", "zr_in_store8", "zr_in_store16",
      "zr_in_store32", "zr_in_store64", "zr_mem_ptr", "dudori_ldxr", "dudori_stxr", "dudori_ldxp", "dudori_stxp", "dudori_clrex",
      "dudori_cntpct", "dudori_fp_estimate", "ZRV_FPX_STATE", "ZRV_FPX_GATE", "DUDORI_FPX_OPEN",
      "RT_JUMP_CACHED", "RT_SLOT", "RT_SLOT_PLAIN", "RT_SLOT_CALL", "RT_SLOT_JUMP"};
  return kCallees.count(callee) != 0 || callee.rfind("f_", 0) == 0 || callee.rfind("fp_", 0) == 0 ||
         callee.rfind("rt_", 0) == 0 || callee == "dudori_unhandled" ||
         callee == "dudori_unhandled_words" || FlagCopyMacro(callee);
}

const RegisterMask& Reads(const RegisterSummaries& s, uint64_t target) { return s.Of(target).reads; }
const RegisterMask& Writes(const RegisterSummaries& s, uint64_t target) { return s.Of(target).writes; }

}  // namespace

const RegisterSummary RegisterSummaries::kUnknown{};

bool IsPlainCallee(const RegisterSummary& summary) {
  return !(summary.reads & ~kPlainCallRegisters) && !(summary.writes & ~kPlainCallRegisters) &&
         summary.flags_read == 0;
}

const RegisterSummary& RegisterSummaries::Of(uint64_t target) const {
  static const RegisterSummary kPlain = [] {
    RegisterSummary plain{kPlainCallRegisters, kPlainCallRegisters, 0, {}, kAllRegisters, {}, false};
    plain.site_reads = kPlainCallRegisters;
    return plain;
  }();
  if (target == kPlainCallee) return kPlain;
  auto found = by_start_.find(target);
  return found == by_start_.end() ? kUnknown : found->second;
}

const std::string kAttemptHead = "{ if (!zrv_fpx_";

// The destination of the native attempt whose text starts at `head` with
// "{ if (!zrv_fpx_NAME(": the call's first whole register (every form's
// destination but the compare's, which has none), or -1.
int AttemptDestinationAt(const std::string& text, size_t head, size_t* where) {
  const size_t open = text.find('(', head + kAttemptHead.size());
  if (open == std::string::npos) return -1;
  int depth = 0;
  for (size_t i = open + 1; i < text.size() && depth >= 0; ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    if (depth != 0 || text.compare(i, kVectorField.size(), kVectorField) != 0) continue;
    size_t length = 0;
    bool plain = true;
    const int n = RegisterAt(text, i, kVectorField, length, plain);
    if (n < 0 || text.compare(i + length, 1, ",") != 0) return -1;
    if (where != nullptr) *where = i;
    return n;
  }
  return -1;
}

// The attempt stands first in the text, after its comment line. Where it
// fails, the word's exact helper behind it runs, which writes the same
// register whole: every word with an attempt writes its whole destination
// (a scalar result clears the rest, a 64-bit vector the upper half).
int AttemptDestination(const std::string& text, size_t* where) {
  size_t at = text.find_first_not_of(" \n");
  if (at != std::string::npos && text.compare(at, 2, "/*") == 0) {
    const size_t end = text.find("*/", at);
    at = end == std::string::npos ? end : text.find_first_not_of(" \n", end + 2);
  }
  if (at == std::string::npos || text.compare(at, kAttemptHead.size(), kAttemptHead) != 0) return -1;
  return AttemptDestinationAt(text, at, where);
}

RegisterText ScanRegisterText(const std::string& text) {
  RegisterText scan;
  scan.names_a_copy = NamesACopy(text);
  const size_t first_guard = FirstGuardWord(text);
  std::array<uint8_t, 32> whole{};
  // A native attempt's destination is written, not read, but by the fused
  // forms, whose accumulator it is.
  // (A floating-point run's text may stand in front of it.)
  const size_t head = text.find(kAttemptHead);
  size_t destination_at = std::string::npos;
  const int destination = head == std::string::npos ? -1 : AttemptDestinationAt(text, head, &destination_at);
  const bool accumulates = destination >= 0 && text.compare(head, kAttemptHead.size() + 4, kAttemptHead + "vfma") == 0;
  for (size_t at = text.find(kVectorField); at != std::string::npos; at = text.find(kVectorField, at + 4)) {
    size_t length = 0;
    const int n = RegisterAt(text, at, kVectorField, length, scan.plain);
    if (n < 0) continue;
    if (at == destination_at && !accumulates)
      scan.may_write |= VectorBit(n);
    else
      ScanVectorRegister(text, at, length, VectorBit(n), Guarded(text, at, first_guard), whole[n], scan);
  }
  for (int n = 0; n < 32; ++n)
    if (whole[n] >= 3) scan.must_write |= VectorBit(n);
  // Written for certain where nothing in front of the attempt's own "if"
  // may keep it from running.
  if (destination >= 0 && first_guard == head + 2) scan.must_write |= VectorBit(destination);
  // The record itself given to a callee that may reach the vector
  // registers through it.
  for (size_t at = text.find('c'); at != std::string::npos; at = text.find('c', at + 1)) {
    if ((at > 0 && (IdentifierChar(text[at - 1]) || text[at - 1] == '>' || text[at - 1] == '.')) ||
        (at + 1 < text.size() && IdentifierChar(text[at + 1])) || text.compare(at, 3, "c->") == 0)
      continue;  // another name, a field (c->c) or the record's own fields
    if (!LeavesVectorsAlone(EnclosingCallee(text, at))) scan.vectors_through_record = true;
  }
  for (size_t at = text.find("c->x"); at != std::string::npos; at = text.find("c->x", at + 4)) {
    size_t length = 0;
    const int n = RegisterAt(text, at, kGeneralField, length, scan.plain);
    if (n < 0) continue;
    if (AddressTaken(text, at)) {
      scan.read |= Bit(n);
      scan.may_write |= Bit(n);
      continue;
    }
    const int kind = AssignmentAt(text, at + length);
    if (kind != 1) scan.read |= Bit(n);
    if (kind == 0) continue;
    scan.may_write |= Bit(n);
    if (kind != 1) continue;
    if (!Guarded(text, at, first_guard)) scan.must_write |= Bit(n);
  }
  return scan;
}

std::string RegistersToLocals(const std::string& text, RegisterMask copies) {
  std::string out;
  size_t copied = 0;
  bool plain = true;
  for (size_t at = text.find("c->"); at != std::string::npos; at = text.find("c->", at + 3)) {
    size_t length = 0;
    const bool vector = text.compare(at, kVectorField.size(), kVectorField) == 0;
    const int n = RegisterAt(text, at, vector ? kVectorField : kGeneralField, length, plain);
    if (n < 0 || !(copies & (vector ? VectorBit(n) : Bit(n)))) continue;
    out.append(text, copied, at - copied);
    out += (vector ? "_vr" : "_x") + std::to_string(n);
    copied = at + length;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string RegisterCopies(RegisterMask mask, bool to_record) {
  std::string text;
  for (int n = 0; n < 32; ++n)
    if (mask & Bit(n)) text += (to_record ? "XS(" : "XL(") + std::to_string(n) + ")";
  for (int n = 0; n < 32; ++n)
    if (mask & VectorBit(n)) text += (to_record ? "VS(" : "VL(") + std::to_string(n) + ")";
  return text;
}

std::string RegisterLocals(RegisterMask mask) { return RegisterLocals(mask, 0); }

std::string RegisterLocals(RegisterMask mask, RegisterMask late) {
  std::string text;
  for (int n = 0; n < 32; ++n) {
    if (!(mask & Bit(n))) continue;
    text += text.empty() ? "uint64_t " : ", ";
    text += (late & Bit(n) ? "_x" : "XD(") + std::to_string(n) + (late & Bit(n) ? "" : ")");
  }
  for (int n = 0; n < 32; ++n) {
    if (!(mask & VectorBit(n))) continue;
    text += text.empty() ? "uint64_t " : ", ";
    text += "VD(" + std::to_string(n) + ")";
  }
  return text.empty() ? text : text + ";";
}

std::string RegisterCopyMacros() {
  return "#define XS(n) c->x[n]=_x##n;\n"
         "#define XL(n) _x##n=c->x[n];\n"
         "#define XLA(n) _x##n=c->x[n]; __asm__(\"\" : \"+r\"(_x##n));\n"
         "#define XD(n) _x##n=c->x[n]\n"
         "#define VS(n) memcpy(c->vreg[n],_vr##n,16);\n"
         "#define VL(n) memcpy(_vr##n,c->vreg[n],16);\n"
         "#define VD(n) _vr##n[2]={c->vreg[n][0],c->vreg[n][1]}\n";
}

std::string SyncMark(SyncKind kind, uint64_t target) {
  return std::string(1, kMarkChar) + static_cast<char>(kind) + (target == kRuntime ? "*" : Hex(target)) +
         kMarkChar;
}

bool HasMarks(const std::string& text) { return text.find(kMarkChar) != std::string::npos; }

std::vector<SyncPiece> SplitAtMarks(const std::string& text) {
  std::vector<SyncPiece> pieces;
  size_t copied = 0;
  for (size_t at = text.find(kMarkChar); at != std::string::npos; at = text.find(kMarkChar, copied)) {
    const size_t close = text.find(kMarkChar, at + 1);
    if (close == std::string::npos || close < at + 3) break;
    if (at > copied) pieces.push_back({false, text.substr(copied, at - copied)});
    SyncPiece mark;
    mark.mark = true;
    mark.kind = static_cast<SyncKind>(text[at + 1]);
    const std::string target = text.substr(at + 2, close - at - 2);
    mark.target = target == "*" ? kRuntime : std::stoull(target, nullptr, 16);
    pieces.push_back(mark);
    copied = close + 1;
  }
  if (copied < text.size()) pieces.push_back({false, text.substr(copied)});
  return pieces;
}

std::string StripMarks(const std::string& text) {
  if (!HasMarks(text)) return text;
  std::string out;
  for (const SyncPiece& piece : SplitAtMarks(text))
    if (!piece.mark) out += piece.text;
  return out;
}

namespace {

// The registers one op may write, its callee's writes included.
RegisterMask OpMayWrite(const RegisterOp& op, const RegisterSummaries& callees) {
  if (op.kind == RegisterOp::kText) return op.may;
  if (op.kind == RegisterOp::kRecord) return op.read;
  if (op.kind != RegisterOp::kMark || op.sync == SyncKind::kReturn) return 0;
  if (op.sync == SyncKind::kAfterHelper) return op.target;
  return HelperMark(op.sync) ? 0 : Writes(callees, op.target);
}

// For each op, whether x30 may hold another value than at the function's
// start in front of it: a write of it that is not a reload of its saved
// start value (stack_restores.h) on some path from the start.
std::vector<bool> X30MayDifferBefore(const RegisterFlow& flow, const RegisterSummaries& callees) {
  constexpr RegisterMask kX30Bit = RegisterMask{1} << 30;
  const size_t blocks = flow.blocks.size();
  std::vector<bool> differs_in(blocks, false), before(flow.ops.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < blocks; ++i) {
      const uint32_t ops_begin = i ? flow.blocks[i - 1].ops_end : 0, next_begin = i ? flow.blocks[i - 1].next_end : 0;
      bool differs = differs_in[i];
      for (uint32_t k = ops_begin; k < flow.blocks[i].ops_end; ++k) {
        before[k] = differs;
        const RegisterOp& op = flow.ops[k];
        // A guarded restore holds the slot's value where the entry's test fails.
        if (OpMayWrite(op, callees) & kX30Bit)
          differs = !(op.kind == RegisterOp::kText && (op.restores & ~op.guarded_restores & kX30Bit));
      }
      for (uint32_t k = next_begin; k < flow.blocks[i].next_end; ++k)
        if (differs && !differs_in[flow.next[k]]) {
          differs_in[flow.next[k]] = true;
          changed = true;
        }
    }
  }
  return before;
}

// The registers live at a function's entry, given its callees' and its own
// writes. For RegisterSummary::reads every return reads the function's own
// writes and a direct call its callee's reads. For site_reads (x30_differs
// given) a return through the x30 the function was entered with reads
// nothing, and a direct call reads its callee's site reads.
RegisterMask LiveAtEntry(const RegisterFlow& flow, const RegisterSummaries& callees, RegisterMask self_writes,
                         const std::vector<bool>* x30_differs) {
  const size_t blocks = flow.blocks.size();
  std::vector<RegisterMask> live_in(blocks, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = blocks; i-- > 0;) {
      const RegisterFlow::Block& block = flow.blocks[i];
      const uint32_t ops_begin = i ? flow.blocks[i - 1].ops_end : 0, next_begin = i ? flow.blocks[i - 1].next_end : 0;
      RegisterMask live = block.exits ? kAllRegisters : 0;
      for (uint32_t k = next_begin; k < block.next_end; ++k) live |= live_in[flow.next[k]];
      for (uint32_t k = block.ops_end; k-- > ops_begin;) {
        const RegisterOp& op = flow.ops[k];
        if (op.kind == RegisterOp::kText) {
          live = (live & ~op.must) | op.read;
        } else if (op.kind == RegisterOp::kRecord) {
          live |= op.read;
        } else if (op.kind == RegisterOp::kStore || op.sync == SyncKind::kAfterHelper) {
          // The record keeps its values; the helper runs only where the
          // attempt fails, so it kills nothing.
        } else if (op.sync == SyncKind::kBeforeHelper) {
          live |= op.target;
        } else if (op.sync == SyncKind::kBeforeCall) {
          live |= x30_differs ? callees.Of(op.target).site_reads : Reads(callees, op.target);
        } else if (op.sync == SyncKind::kAfterCall) {
          // What the callee writes on every path that returns.
          live &= ~(Writes(callees, op.target) & ~Reads(callees, op.target));
        } else if (op.sync == SyncKind::kReturn) {
          const bool to_the_caller =
              x30_differs && flow.returns_by_x30 && op.target == kRuntime && !(*x30_differs)[k];
          if (!to_the_caller) live |= self_writes;
        } else {
          live |= op.target == kRuntime ? kAllRegisters : Reads(callees, op.target) | self_writes;
        }
      }
      if (live != live_in[i]) {
        live_in[i] = live;
        changed = true;
      }
    }
  }
  return blocks ? live_in[0] : 0;
}

// RegisterSummary::site_reads of a function from its flow.
RegisterMask SiteReadsAtEntry(const RegisterFlow& flow, const RegisterSummaries& callees, RegisterMask self_writes) {
  if (flow.blocks.empty()) return 0;
  const std::vector<bool> x30_differs = X30MayDifferBefore(flow, callees);
  return LiveAtEntry(flow, callees, self_writes, &x30_differs);
}

}  // namespace

RegisterMask MayWrite(const RegisterFlow& flow, const RegisterSummaries& callees) {
  RegisterMask written = 0;
  for (const RegisterOp& op : flow.ops) written |= OpMayWrite(op, callees);
  return written;
}

RegisterMask ReadsAtEntry(const RegisterFlow& flow, const RegisterSummaries& callees, RegisterMask self_writes) {
  return LiveAtEntry(flow, callees, self_writes, nullptr);
}

RegisterMask DirtyAfter(const RegisterOp& op, RegisterMask dirty, const RegisterSummaries& callees) {
  if (op.kind == RegisterOp::kText) return (dirty | op.may) & ~op.restores;
  if (op.kind == RegisterOp::kRecord || op.kind == RegisterOp::kStore) return dirty & ~op.read;
  // The helper may not run: a copy dirty before it may still be after.
  if (HelperMark(op.sync)) return dirty;
  if (op.sync == SyncKind::kBeforeCall) return dirty & ~Reads(callees, op.target);
  if (op.sync == SyncKind::kAfterCall) return dirty & ~Writes(callees, op.target);
  return dirty;  // a return or tail call ends its path
}

std::vector<RegisterMask> DirtyBefore(const std::vector<RegisterNode>& nodes,
                                      const RegisterSummaries& callees, RegisterMask at_entry) {
  std::vector<RegisterMask> dirty(nodes.size(), 0);
  if (!dirty.empty()) dirty[0] = at_entry;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
      RegisterMask out = dirty[i];
      for (const RegisterOp& op : nodes[i].ops) out = DirtyAfter(op, out, callees);
      const RegisterNode& node = nodes[i];
      for (size_t k = 0; k < node.next.size(); ++k) {
        const size_t j = node.next[k];
        const RegisterMask in = out & ~(k < node.next_stores.size() ? node.next_stores[k] : 0);
        if ((dirty[j] | in) != dirty[j]) {
          dirty[j] |= in;
          changed = true;
        }
      }
    }
  }
  return dirty;
}

std::vector<std::vector<RegisterMask>> CopiesUsedAfter(const std::vector<RegisterNode>& nodes,
                                                       const std::vector<RegisterMask>& dirty,
                                                       const RegisterSummaries& callees, RegisterMask local) {
  std::vector<std::vector<RegisterMask>> after(nodes.size());
  std::vector<std::vector<RegisterMask>> dirty_at(nodes.size());
  std::vector<RegisterMask> end_dirty(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    RegisterMask d = dirty[i];
    for (const RegisterOp& op : nodes[i].ops) {
      dirty_at[i].push_back(d);
      d = DirtyAfter(op, d, callees);
    }
    after[i].assign(nodes[i].ops.size(), 0);
    end_dirty[i] = d;
    if (nodes[i].exits) dirty_at[i].push_back(d & local);  // the stores at the end
  }
  std::vector<RegisterMask> live_in(nodes.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = nodes.size(); i-- > 0;) {
      const RegisterNode& node = nodes[i];
      RegisterMask live = node.exits ? dirty_at[i].back() : 0;
      for (size_t k = 0; k < node.next.size(); ++k) {
        live |= live_in[node.next[k]];
        if (k < node.next_stores.size()) live |= end_dirty[i] & local & node.next_stores[k];
      }
      for (size_t k = node.ops.size(); k-- > 0;) {
        const RegisterOp& op = node.ops[k];
        const RegisterMask d = dirty_at[i][k] & local;
        after[i][k] = live;
        if (op.kind == RegisterOp::kText) {
          live = (live & ~op.must) | op.read;
        } else if (op.kind == RegisterOp::kRecord) {
          live = (live & ~op.read) | (d & op.read);
        } else if (op.kind == RegisterOp::kStore) {
          live |= d & op.read;
        } else if (op.sync == SyncKind::kBeforeHelper) {
          live |= d & op.target;  // stored before the helper
        } else if (op.sync == SyncKind::kAfterHelper) {
          // Reloaded after it where used; the attempt's way keeps them.
        } else if (op.sync == SyncKind::kBeforeCall) {
          // A call that is handed copies as arguments (`read`) reads them.
          live |= (d & Reads(callees, op.target)) | op.read;
        } else if (op.sync == SyncKind::kAfterCall) {
          live &= ~Writes(callees, op.target);
        } else {
          live |= d;  // a return or tail call stores every dirty copy
        }
      }
      if (live != live_in[i]) {
        live_in[i] = live;
        changed = true;
      }
    }
  }
  return after;
}

namespace {

// What a loop's turn stores at its calls and what its own words may write.
struct LoopEffect {
  RegisterMask call_reads = 0, writes = 0;
};

std::vector<RegisterMask> StoredAhead(const std::vector<RegisterNode>& nodes, const RegisterSummaries& callees,
                                      RegisterMask return_keep);

// The nodes of the loop from `first` to `last`: those between them, and
// those outside that only a turn reaches and that lead back into the range
// elsewhere than at `first` (a compiler puts a turn's rarer way behind the
// loop, from where it jumps back into the turn). `before`: each node's
// predecessors.
std::vector<bool> LoopMembers(const std::vector<RegisterNode>& nodes, const std::vector<std::vector<size_t>>& before,
                              size_t first, size_t last) {
  const size_t n = nodes.size();
  auto in_range = [&](size_t i) { return i >= first && i <= last; };
  std::vector<bool> member(n, false);
  for (size_t i = first; i <= last; ++i) member[i] = true;
  std::vector<size_t> ways_back;  // outside nodes that jump into the range past `first`
  for (size_t j = first + 1; j <= last; ++j)
    for (size_t i : before[j])
      if (!in_range(i)) ways_back.push_back(i);
  if (ways_back.empty()) return member;
  // Reached from the start without passing the range, and from the range.
  auto reached = [&](std::vector<size_t> pending, bool through_range) {
    std::vector<bool> seen(n, false);
    while (!pending.empty()) {
      const size_t i = pending.back();
      pending.pop_back();
      if (seen[i] || (!through_range && in_range(i))) continue;
      seen[i] = true;
      for (size_t j : nodes[i].next) pending.push_back(j);
    }
    return seen;
  };
  std::vector<size_t> range_nodes;
  for (size_t i = first; i <= last; ++i) range_nodes.push_back(i);
  const std::vector<bool> from_start = reached({0}, false), from_loop = reached(range_nodes, true);
  auto turn_only = [&](size_t i) { return !member[i] && !from_start[i] && from_loop[i]; };
  std::vector<size_t> pending;
  for (size_t i : ways_back)
    if (turn_only(i)) {
      member[i] = true;
      pending.push_back(i);
    }
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    for (size_t k : before[i])
      if (turn_only(k)) {
        member[k] = true;
        pending.push_back(k);
      }
  }
  return member;
}

LoopEffect EffectOf(const std::vector<RegisterNode>& nodes, const std::vector<bool>& member,
                    const RegisterSummaries& callees) {
  LoopEffect effect;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!member[i]) continue;
    for (const RegisterOp& op : nodes[i].ops) {
      if (op.kind == RegisterOp::kText) effect.writes |= op.may;
      if (op.kind == RegisterOp::kRecord) effect.call_reads |= op.read;
      if (op.kind == RegisterOp::kMark && op.sync == SyncKind::kBeforeCall)
        effect.call_reads |= Reads(callees, op.target);
    }
  }
  return effect;
}

bool CallsOut(const RegisterNode& node) {
  for (const RegisterOp& op : node.ops)
    if (op.kind == RegisterOp::kRecord || (op.kind == RegisterOp::kMark && op.sync == SyncKind::kBeforeCall))
      return true;
  return false;
}

// True when every path from `first` to `last` inside the loop (its nodes
// `member`) passes a node that calls out (`first` and `last` included).
bool CallsOnEveryTurn(const std::vector<RegisterNode>& nodes, const std::vector<bool>& member, size_t first,
                      size_t last) {
  std::vector<bool> seen(nodes.size(), false);
  std::vector<size_t> pending{first};
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    if (seen[i] || CallsOut(nodes[i])) continue;
    if (i == last) return false;
    seen[i] = true;
    for (size_t j : nodes[i].next)
      if (member[j]) pending.push_back(j);
  }
  return true;
}

}  // namespace

std::vector<RegisterMask> LoopEntryStores(const std::vector<RegisterNode>& nodes,
                                          const std::vector<RegisterMask>& dirty,
                                          const RegisterSummaries& callees, RegisterMask local,
                                          RegisterMask return_keep, const std::vector<bool>& can_store) {
  std::vector<RegisterMask> stores(nodes.size(), 0);
  // Each back edge's target and the last node that jumps back to it.
  std::map<size_t, size_t> loops;
  for (size_t i = 0; i < nodes.size(); ++i)
    for (size_t h : nodes[i].next)
      if (h <= i && (!loops.count(h) || loops[h] < i)) loops[h] = i;
  // Loops whose nodes cross (the second begins inside the first and ends
  // behind it) are also taken as one: each is entered from the other.
  std::vector<std::pair<size_t, size_t>> ranges(loops.begin(), loops.end());
  size_t chain_first = 0, chain_last = 0, chained = 0;
  std::vector<std::vector<size_t>> before(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    for (size_t j : nodes[i].next) before[j].push_back(i);
  std::vector<RegisterMask> ahead;  // found where an entry has other ways out
  std::map<std::pair<size_t, size_t>, std::vector<bool>> members;  // by range
  auto members_of = [&](size_t first, size_t last) -> const std::vector<bool>& {
    auto [at, added] = members.try_emplace({first, last});
    if (added) at->second = LoopMembers(nodes, before, first, last);
    return at->second;
  };
  for (const auto& [first, last] : loops) {
    const bool on_every_turn = CallsOnEveryTurn(nodes, members_of(first, last), first, last);
    if (chained && on_every_turn && first > chain_first && first <= chain_last && last > chain_last) {
      chain_last = last;
      if (++chained == 2) ranges.emplace_back(chain_first, chain_last);
      else ranges.back().second = chain_last;
      continue;
    }
    chain_first = first;
    chain_last = last;
    chained = on_every_turn ? 1 : 0;
  }
  for (const auto& [first, last] : ranges) {
    const std::vector<bool>& member = members_of(first, last);
    if (!CallsOnEveryTurn(nodes, member, first, last)) continue;
    size_t entry = nodes.size();
    bool single = true;
    for (size_t i = 0; i < nodes.size() && single; ++i) {
      if (member[i]) continue;
      for (size_t j : nodes[i].next) {
        if (!member[j]) continue;
        single = entry == nodes.size() || entry == i;
        entry = i;
      }
    }
    if (!single || entry == nodes.size() || !can_store[entry] || nodes[entry].exits) continue;
    // The entry's other ways out take the stores too (they stand in front
    // of its branch): only what those ways store anyway.
    RegisterMask elsewhere_stored = kAllRegisters;
    const RegisterNode& way_in = nodes[entry];
    for (size_t k = 0; k < way_in.next.size(); ++k) {
      if (member[way_in.next[k]]) continue;
      if (ahead.empty()) ahead = StoredAhead(nodes, callees, return_keep);
      elsewhere_stored &= ahead[way_in.next[k]] | (k < way_in.next_stores.size() ? way_in.next_stores[k] : 0);
    }
    RegisterMask out = dirty[entry];
    for (const RegisterOp& op : nodes[entry].ops) out = DirtyAfter(op, out, callees);
    const LoopEffect effect = EffectOf(nodes, member, callees);
    stores[entry] |= out & local & effect.call_reads & ~effect.writes & elsewhere_stored;
  }
  return stores;
}

namespace {

bool Calls(const RegisterNode& node) {
  for (const RegisterOp& op : node.ops)
    if (op.kind == RegisterOp::kRecord || op.kind == RegisterOp::kStore ||
        (op.kind == RegisterOp::kMark && (op.sync == SyncKind::kBeforeCall || HelperMark(op.sync))))
      return true;
  return false;
}

// The nodes from which every path reaches a return, a tail call or the end
// through words alone, and the copies each such path writes for certain.
void ExitPaths(const std::vector<RegisterNode>& nodes, std::vector<bool>& to_exit, std::vector<RegisterMask>& must) {
  to_exit.assign(nodes.size(), false);
  must.assign(nodes.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = nodes.size(); i-- > 0;) {
      const RegisterNode& node = nodes[i];
      if (to_exit[i] || Calls(node)) continue;
      bool all = true;
      RegisterMask after = kAllRegisters;
      for (size_t j : node.next) {
        all = all && to_exit[j];
        after &= must[j];
      }
      if (!all) continue;
      if (node.exits || node.next.empty()) after = 0;
      for (size_t k = node.ops.size(); k-- > 0;)
        if (node.ops[k].kind == RegisterOp::kText) after |= node.ops[k].must;
      to_exit[i] = true;
      must[i] = after;
      changed = true;
    }
  }
}

// The copies that every path from an op on stores into the record before
// it writes them, or a callee writes over them: a call that the callee
// reads them at, a text on the record, the stores in front of a loop, a
// return (those it keeps whatever its address) or a tail call.
RegisterMask StoredAheadOf(const RegisterOp& op, RegisterMask ahead, const RegisterSummaries& callees,
                           RegisterMask return_keep) {
  switch (op.kind) {
    case RegisterOp::kText: return ahead & ~op.may;
    case RegisterOp::kRecord:
    case RegisterOp::kStore: return ahead | op.read;
    case RegisterOp::kMark: break;
  }
  switch (op.sync) {
    case SyncKind::kBeforeCall: return ahead | Reads(callees, op.target);
    case SyncKind::kAfterCall: return ahead & ~Writes(callees, op.target);
    case SyncKind::kBeforeHelper: return ahead | op.target;
    case SyncKind::kAfterHelper: return ahead & ~op.target;
    case SyncKind::kReturn: return return_keep;
    case SyncKind::kTailCall: break;
  }
  return kAllRegisters;
}

// Per node, the copies stored ahead on every path from its start (a
// greatest fixed point: a loop that never stores one keeps it out).
std::vector<RegisterMask> StoredAhead(const std::vector<RegisterNode>& nodes, const RegisterSummaries& callees,
                                      RegisterMask return_keep) {
  std::vector<RegisterMask> ahead(nodes.size(), kAllRegisters);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = nodes.size(); i-- > 0;) {
      const RegisterNode& node = nodes[i];
      RegisterMask mask = kAllRegisters;
      if (!node.exits)
        for (size_t k = 0; k < node.next.size(); ++k)
          mask &= ahead[node.next[k]] | (k < node.next_stores.size() ? node.next_stores[k] : 0);
      for (size_t k = node.ops.size(); k-- > 0;) mask = StoredAheadOf(node.ops[k], mask, callees, return_keep);
      if (mask != ahead[i]) {
        ahead[i] = mask;
        changed = true;
      }
    }
  }
  return ahead;
}

}  // namespace

std::vector<std::vector<RegisterMask>> JoinStores(const std::vector<RegisterNode>& nodes,
                                                      const std::vector<RegisterMask>& dirty,
                                                      const RegisterSummaries& callees, RegisterMask local,
                                                      RegisterMask return_keep,
                                                      const std::function<bool(size_t, size_t)>& can_store) {
  std::vector<bool> to_exit;
  std::vector<RegisterMask> must;
  ExitPaths(nodes, to_exit, must);
  std::vector<RegisterMask> out(nodes.size());
  std::vector<std::vector<size_t>> preds(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    out[i] = dirty[i];
    for (const RegisterOp& op : nodes[i].ops) out[i] = DirtyAfter(op, out[i], callees);
    for (size_t j : nodes[i].next) preds[j].push_back(i);
  }
  std::vector<std::vector<size_t>> next;
  for (const RegisterNode& node : nodes) next.push_back(node.next);
  const std::vector<bool> cycle = OnCycles(next);
  const std::vector<RegisterMask> ahead = StoredAhead(nodes, callees, return_keep);
  // The stores the ways have already.
  std::vector<std::vector<RegisterMask>> stores(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) stores[i] = nodes[i].next_stores;
  auto stored = [&](size_t i, size_t k) { return k < stores[i].size() ? stores[i][k] : 0; };
  for (size_t j = 0; j < nodes.size(); ++j) {
    if (preds[j].size() < 2) continue;
    // On the ways to an end through words alone, what is not written again;
    // elsewhere, off the cycles, what every path on stores anyway.
    const RegisterMask wanted = to_exit[j] ? ~must[j] & return_keep : cycle[j] ? 0 : ahead[j];
    if (!wanted) continue;
    RegisterMask clean_somewhere = 0;
    for (size_t i : preds[j])
      for (size_t k = 0; k < nodes[i].next.size(); ++k)
        if (nodes[i].next[k] == j) clean_somewhere |= ~(out[i] & ~stored(i, k));
    for (size_t i : preds[j]) {
      const RegisterNode& node = nodes[i];
      for (size_t k = 0; k < node.next.size(); ++k) {
        if (node.next[k] != j || !can_store(i, k)) continue;
        stores[i].resize(node.next.size(), 0);
        stores[i][k] |= out[i] & local & clean_somewhere & wanted;
      }
    }
  }
  return stores;
}

// Tarjan's strongly connected components, without recursion.
std::vector<bool> OnCycles(const std::vector<std::vector<size_t>>& next) {
  const size_t n = next.size(), unseen = ~size_t{0};
  std::vector<size_t> index(n, unseen), low(n, 0), stack;
  std::vector<bool> on_stack(n, false), cycle(n, false);
  size_t next_index = 0;
  for (size_t root = 0; root < n; ++root) {
    if (index[root] != unseen) continue;
    std::vector<std::pair<size_t, size_t>> walk{{root, 0}};  // node, its next successor
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!walk.empty()) {
      auto& [i, k] = walk.back();
      if (k < next[i].size()) {
        const size_t j = next[i][k++];
        if (j == i) cycle[i] = true;
        if (index[j] == unseen) {
          index[j] = low[j] = next_index++;
          stack.push_back(j);
          on_stack[j] = true;
          walk.emplace_back(j, 0);
        } else if (on_stack[j]) {
          low[i] = std::min(low[i], index[j]);
        }
        continue;
      }
      const size_t done = i;
      walk.pop_back();
      if (!walk.empty()) low[walk.back().first] = std::min(low[walk.back().first], low[done]);
      if (low[done] != index[done]) continue;
      const bool several = stack.back() != done;
      for (size_t member = unseen; member != done;) {
        member = stack.back();
        stack.pop_back();
        on_stack[member] = false;
        if (several) cycle[member] = true;
      }
    }
  }
  return cycle;
}

namespace {

// The copies still holding the start's value, unloaded, after an op: a
// read loads them (where they are late), a write, a callee's writes and a
// text on the record end it. A helper's reloads do not: a helper runs on one
// way of its word only (where a native attempt gave up, or a call through a
// register whose target is not the plain function its slot holds), so on
// the other way the copy is still unloaded, while the record holds what the
// register holds on both.
RegisterMask UnloadedAfter(const RegisterOp& op, RegisterMask unloaded, const RegisterSummaries& callees) {
  switch (op.kind) {
    case RegisterOp::kText: return unloaded & ~op.read & ~op.may;
    case RegisterOp::kRecord: return unloaded & ~op.read;
    case RegisterOp::kStore: return unloaded;
    case RegisterOp::kMark: break;
  }
  if (op.sync == SyncKind::kAfterCall) return unloaded & ~Writes(callees, op.target);
  return unloaded;
}

// The copies an op reads: its text's reads, or the dirty copies it stores.
RegisterMask CopiesReadBy(const RegisterOp& op, RegisterMask dirty, const RegisterSummaries& callees) {
  switch (op.kind) {
    case RegisterOp::kText: return op.read;
    case RegisterOp::kRecord:
    case RegisterOp::kStore: return dirty & op.read;
    case RegisterOp::kMark: break;
  }
  switch (op.sync) {
    case SyncKind::kBeforeCall: return dirty & Reads(callees, op.target);
    case SyncKind::kBeforeHelper: return dirty & op.target;
    case SyncKind::kReturn:
    case SyncKind::kTailCall: return dirty;
    case SyncKind::kAfterCall:
    case SyncKind::kAfterHelper: break;
  }
  return 0;
}

}  // namespace

LateLoads LoadsAtFirstReads(const std::vector<RegisterNode>& nodes, const std::vector<RegisterMask>& dirty,
                            const RegisterSummaries& callees, RegisterMask local) {
  LateLoads late;
  const size_t n = nodes.size();
  late.before.resize(n);
  local &= kGeneralRegisters;
  if (n == 0 || !local) return late;
  // Unloaded on every path (`must`) and on some path (`may`) before each node.
  std::vector<RegisterMask> must(n, kAllRegisters), may(n, 0);
  must[0] = may[0] = local;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      RegisterMask must_out = must[i], may_out = may[i];
      for (const RegisterOp& op : nodes[i].ops) {
        must_out = UnloadedAfter(op, must_out, callees);
        may_out = UnloadedAfter(op, may_out, callees);
      }
      for (size_t j : nodes[i].next) {
        if ((must[j] & must_out) != must[j] || (may[j] | may_out) != may[j]) changed = true;
        must[j] &= must_out;
        may[j] |= may_out;
      }
    }
  }
  // A copy read where it may be unloaded but need not be loads at the start.
  RegisterMask early = 0;
  for (size_t i = 0; i < n; ++i) {
    const RegisterNode& node = nodes[i];
    RegisterMask must_at = must[i], may_at = may[i], d = dirty[i];
    for (const RegisterOp& op : node.ops) {
      early |= CopiesReadBy(op, d, callees) & may_at & ~must_at;
      must_at = UnloadedAfter(op, must_at, callees);
      may_at = UnloadedAfter(op, may_at, callees);
      d = DirtyAfter(op, d, callees);
    }
    RegisterMask stored_at_end = node.exits ? d : 0;
    for (RegisterMask way : node.next_stores) stored_at_end |= d & way;
    early |= stored_at_end & may_at & ~must_at;
  }
  late.registers = local & ~early;
  for (size_t i = 0; i < n; ++i) {
    RegisterMask must_at = must[i];
    for (const RegisterOp& op : nodes[i].ops) {
      late.before[i].push_back(op.kind == RegisterOp::kText ? late.registers & must_at & op.read : 0);
      must_at = UnloadedAfter(op, must_at, callees);
    }
  }
  return late;
}

RegisterFlow CompactFlow(const std::vector<RegisterNode>& nodes) {
  std::vector<unsigned> preds(nodes.size(), 0);
  for (const RegisterNode& node : nodes)
    for (size_t j : node.next) ++preds[j];
  // A node joins the block before it when that block runs only into it.
  std::vector<uint32_t> block_of(nodes.size(), 0);
  uint32_t blocks = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const bool joins = i > 0 && preds[i] == 1 && !nodes[i - 1].exits && nodes[i - 1].next.size() == 1 &&
                       nodes[i - 1].next[0] == i;
    if (!joins) ++blocks;
    block_of[i] = blocks - 1;
  }
  RegisterFlow flow;
  flow.blocks.resize(blocks);
  size_t block_ops = 0;  // where the ops of the current block begin
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i == 0 || block_of[i] != block_of[i - 1]) block_ops = flow.ops.size();
    for (const RegisterOp& op : nodes[i].ops) {
      if (op.kind == RegisterOp::kText && flow.ops.size() > block_ops && flow.ops.back().kind == RegisterOp::kText) {
        RegisterOp& last = flow.ops.back();
        last.read |= op.read & ~last.must;
        last.must |= op.must;
        last.may |= op.may;
      } else {
        flow.ops.push_back(op);
      }
    }
    if (i + 1 < nodes.size() && block_of[i + 1] == block_of[i]) continue;
    // The block's last node: where it goes and whether it runs on.
    RegisterFlow::Block& block = flow.blocks[block_of[i]];
    for (size_t j : nodes[i].next) flow.next.push_back(block_of[j]);
    block.ops_end = static_cast<uint32_t>(flow.ops.size());
    block.next_end = static_cast<uint32_t>(flow.next.size());
    block.exits = nodes[i].exits;
  }
  // Every function's flow is kept until all summaries are known.
  flow.ops.shrink_to_fit();
  flow.next.shrink_to_fit();
  return flow;
}

RegisterSummaries SolveSummaries(const std::map<uint64_t, RegisterFlow>& functions) {
  RegisterSummaries summaries;
  std::map<uint64_t, std::set<uint64_t>> callers;
  for (const auto& [start, flow] : functions) {
    RegisterSummary first{0, 0, flow.flags_read, {}, kAllRegisters, {}, false};
    first.keeps_gate = flow.keeps_gate;
    first.takes_gate = flow.takes_gate;
    first.flags_read_at_calls = flow.flags_read_at_calls;
    first.hands_back_flags = flow.hands_back_flags;
    first.site_reads = 0;
    summaries.Set(start, first);
    for (const RegisterOp& op : flow.ops)
      if (op.kind == RegisterOp::kMark && op.target != kRuntime && !HelperMark(op.sync))
        callers[op.target].insert(start);
  }
  std::deque<uint64_t> pending;
  std::set<uint64_t> queued;
  for (const auto& entry : functions) {
    pending.push_back(entry.first);
    queued.insert(entry.first);
  }
  while (!pending.empty()) {
    const uint64_t start = pending.front();
    pending.pop_front();
    queued.erase(start);
    const RegisterFlow& flow = functions.at(start);
    const RegisterSummary old = summaries.Of(start);
    // Both only grow, so the iteration ends.
    RegisterSummary now = old;
    now.writes = old.writes | MayWrite(flow, summaries);
    now.reads = old.reads | ReadsAtEntry(flow, summaries, now.writes);
    now.site_reads = old.site_reads | SiteReadsAtEntry(flow, summaries, now.writes);
    if (now.reads == old.reads && now.writes == old.writes && now.site_reads == old.site_reads) continue;
    summaries.Set(start, now);
    for (uint64_t caller : callers[start])
      if (queued.insert(caller).second) pending.push_back(caller);
  }
  return summaries;
}

}  // namespace kestrune
