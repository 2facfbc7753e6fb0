// A forward pass over a function's nodes: what each stack slot holds of the
// start's registers, which copies and record entries still hold the start's
// values, and the stack pointer's offset from its start.
#include "stack_restores.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "a64.h"

namespace kestrune {
namespace {

int64_t SignedField(uint32_t w, unsigned low, unsigned bits) {
  return static_cast<int64_t>(a64::SignExtend(a64::Bits(w, low, bits), bits));
}

// What a word does to memory and the stack pointer, as far as the pass
// needs: anything it cannot tell is kUnknown.
struct WordEffect {
  enum Kind { kNoMemory, kLoad, kStore, kUnknown } kind = kUnknown;
  int registers[2] = {-1, -1};  // the 64-bit general registers moved (Xt), -1 for none
  unsigned bytes = 0;           // the whole access
  int base = -1;                // 31: the stack pointer
  bool address_known = false;   // base + offset (the base before any write-back)
  int64_t offset = 0;
  bool writes_back = false;  // the base becomes base + delta
  int64_t delta = 0;
};

// The address of an access with an immediate: `mode` 1 post-index (the
// base, then the base plus imm), 3 pre-index, otherwise the base plus imm.
void SetAddress(WordEffect& e, int64_t imm, unsigned mode) {
  e.address_known = true;
  e.offset = mode == 1 ? 0 : imm;
  e.writes_back = mode == 1 || mode == 3;
  e.delta = imm;
}

// A load or store register (immediate forms and register offset).
WordEffect SingleAccess(uint32_t w) {
  WordEffect e;
  const unsigned size = w >> 30, opc = (w >> 22) & 3;
  const bool vector = (w >> 26) & 1;
  const bool store = vector ? (opc & 1) == 0 : opc == 0;
  const unsigned bytes = vector && (opc & 2) ? (size == 0 ? 16 : 0) : 1u << size;
  if (bytes == 0) return e;
  e.kind = store ? WordEffect::kStore : WordEffect::kLoad;
  e.bytes = bytes;
  e.base = (w >> 5) & 31;
  if (!vector && size == 3 && opc <= 1 && (w & 31) != 31) e.registers[0] = w & 31;
  if ((w & 0x3b000000) == 0x39000000) {  // unsigned offset
    e.address_known = true;
    e.offset = static_cast<int64_t>((w >> 10) & 0xfff) * bytes;
    return e;
  }
  const unsigned mode = (w >> 10) & 3;
  if (w & (1u << 21)) {  // register offset; the others here are atomics
    if (mode != 2) e.kind = WordEffect::kUnknown;
    return e;
  }
  SetAddress(e, SignedField(w, 12, 9), mode);
  return e;
}

// A load or store pair.
WordEffect PairAccess(uint32_t w) {
  WordEffect e;
  const unsigned opc = w >> 30, type = (w >> 23) & 3;
  const bool vector = (w >> 26) & 1, load = (w >> 22) & 1;
  unsigned each = 0;
  if (vector) each = opc == 3 ? 0 : 4u << opc;
  else if (opc == 0 || (opc == 1 && load)) each = 4;
  else if (opc == 2) each = 8;
  if (each == 0) return e;
  e.kind = load ? WordEffect::kLoad : WordEffect::kStore;
  e.bytes = 2 * each;
  e.base = (w >> 5) & 31;
  const unsigned first = w & 31, second = (w >> 10) & 31;
  if (!vector && opc == 2) {
    e.registers[0] = first == 31 ? -1 : static_cast<int>(first);
    e.registers[1] = second == 31 ? -1 : static_cast<int>(second);
  }
  SetAddress(e, SignedField(w, 15, 7) * each, type);
  return e;
}

bool IsPlainBranch(uint32_t w) {
  return a64::IsB(w) || a64::IsBCond(w) || (w & 0x7e000000) == 0x34000000 ||
         (w & 0x7e000000) == 0x36000000 || (w & 0xfffff01f) == 0xd503201f;
}

WordEffect EffectOf(uint32_t w) {
  if ((w & 0x3a000000) == 0x28000000) return PairAccess(w);
  if ((w & 0x3b000000) == 0x39000000 || (w & 0x3b000000) == 0x38000000) return SingleAccess(w);
  WordEffect e;
  if ((w & 0x3b000000) == 0x18000000) {  // a literal load
    e.kind = WordEffect::kLoad;
    return e;
  }
  if ((w & 0x0a000000) == 0x08000000) return e;  // other loads and stores
  const bool data = (w & 0x1c000000) == 0x10000000 || (w & 0x0e000000) == 0x0a000000 ||
                    (w & 0x0e000000) == 0x0e000000;
  if (!data && !IsPlainBranch(w)) return e;
  e.kind = WordEffect::kNoMemory;
  // ADD or SUB (immediate), 64-bit, not setting flags, sp to sp.
  if ((w & 0x3f800000) == 0x11000000 && (w >> 31) && (w & 0x3ff) == 0x3ff) {
    const int64_t imm = static_cast<int64_t>((w >> 10) & 0xfff) << ((w >> 22) & 1 ? 12 : 0);
    e.base = 31;
    e.writes_back = true;
    e.delta = (w >> 30) & 1 ? -imm : imm;
  }
  return e;
}

}  // namespace

bool WritesNoMemory(uint32_t word) {
  const WordEffect::Kind kind = EffectOf(word).kind;
  return kind == WordEffect::kNoMemory || kind == WordEffect::kLoad;
}

namespace {

RegisterMask Bit(int n) { return RegisterMask{1} << n; }
constexpr int kSp = 31;

struct State {
  bool reached = false;
  std::vector<std::pair<int64_t, int>> slots;  // offset from the start's sp: the register whose start value it holds
  RegisterMask copy_start = 0, record_start = 0;  // copies, record entries holding the start's values
  bool sp_known = false;
  int64_t sp = 0;  // the stack pointer's copy: the start's plus this
  bool behind_guarded_store = false;  // on some way from the start (SlotGuard)

  void Forget() {
    slots.clear();
    copy_start = record_start = 0;
    sp_known = false;
  }
  // Returns whether the state changed.
  bool Meet(const State& o) {
    if (!o.reached) return false;
    if (!reached) {
      *this = o;
      return true;
    }
    const size_t had = slots.size();
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const auto& s) { return !std::binary_search(o.slots.begin(), o.slots.end(), s); }),
                slots.end());
    const RegisterMask copies = copy_start & o.copy_start, record = record_start & o.record_start;
    const bool sp_same = sp_known && o.sp_known && sp == o.sp;
    const bool behind = behind_guarded_store || o.behind_guarded_store;
    const bool changed = slots.size() != had || copies != copy_start || record != record_start ||
                         sp_same != sp_known || behind != behind_guarded_store;
    behind_guarded_store = behind;
    copy_start = copies;
    record_start = record;
    sp_known = sp_same;
    return changed;
  }
  void ForgetOverlapping(int64_t from, int64_t to) {
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const auto& s) { return s.first < to && s.first + 8 > from; }),
                slots.end());
  }
  void ForgetBelow(int64_t at) {
    slots.erase(std::remove_if(slots.begin(), slots.end(), [&](const auto& s) { return s.first < at; }), slots.end());
  }
  int SlotHolds(int64_t offset) const {
    for (const auto& s : slots)
      if (s.first == offset) return s.second;
    return -1;
  }
};

// A stored register's copy going into the record: the record keeps its start
// value only where the copy held it.
void RecordStores(State& s, RegisterMask stored) { s.record_start &= ~(stored & ~s.copy_start); }

// Whether the guard lets the store `e` by the slots: based on a register
// whose copy holds its start value, at an immediate offset. It then widens
// the guard's range for that register.
bool LetByGuard(const State& s, const WordEffect& e, SlotGuard* guard) {
  if (guard == nullptr || e.base < 0 || e.base == kSp || !e.address_known || !(s.copy_start & Bit(e.base)) ||
      s.slots.empty())
    return false;
  const auto [at, added] = guard->stores.emplace(e.base, std::make_pair(e.offset, e.offset + e.bytes));
  if (!added) {
    at->second.first = std::min(at->second.first, e.offset);
    at->second.second = std::max(at->second.second, e.offset + static_cast<int64_t>(e.bytes));
  }
  return true;
}

void WidenGuardedSlots(SlotGuard& guard, int64_t slot) {
  const bool none = guard.slots_from >= guard.slots_to;
  guard.slots_from = none ? slot : std::min(guard.slots_from, slot);
  guard.slots_to = none ? slot + 8 : std::max(guard.slots_to, slot + 8);
}

// The word's text: its restores (those behind a store the guard let by in
// `guarded`), and the state after it.
RegisterMask WordStep(State& s, const RegisterOp& op, uint32_t word, RegisterMask allowed, SlotGuard* guard,
                      RegisterMask& guarded) {
  guarded = 0;
  const WordEffect e = EffectOf(word);
  if (e.kind == WordEffect::kUnknown) {
    s.Forget();
    return 0;
  }
  const bool on_sp = e.base == kSp && s.sp_known && e.address_known;
  const int64_t address = s.sp + e.offset;
  // The stack pointer after the word.
  const bool sp_written = (op.may & Bit(kSp)) || (e.base == kSp && e.writes_back);
  const bool sp_known = s.sp_known && (!sp_written || (e.base == kSp && e.writes_back));
  const int64_t sp = sp_written ? s.sp + e.delta : s.sp;
  RegisterMask restores = 0;
  int64_t slot_of[2] = {0, 0};
  int slot_register[2] = {-1, -1};
  if (e.kind == WordEffect::kStore) {
    if (!on_sp) {
      if (LetByGuard(s, e, guard))
        s.behind_guarded_store = true;
      else
        s.slots.clear();
    } else {
      s.ForgetOverlapping(address, address + e.bytes);
      // A slot below the stack pointer is not the function's to keep.
      for (int k = 0; k < 2; ++k)
        if (e.registers[k] >= 0 && (s.copy_start & Bit(e.registers[k])) && sp_known && address >= sp)
          s.slots.emplace_back(address + 8 * k, e.registers[k]);
      std::sort(s.slots.begin(), s.slots.end());
    }
  } else if (e.kind == WordEffect::kLoad && on_sp && e.registers[0] != e.registers[1]) {
    for (int k = 0; k < 2; ++k) {
      const int r = e.registers[k];
      if (r >= 0 && s.SlotHolds(address + 8 * k) == r && (s.record_start & Bit(r))) {
        restores |= Bit(r);
        slot_of[k] = address + 8 * k;
        slot_register[k] = r;
      }
    }
  }
  s.sp_known = sp_known;
  s.sp = sp;
  if (!sp_known) s.slots.clear();
  else s.ForgetBelow(sp);
  const bool sp_at_start = sp_known && sp == 0;
  if (sp_written && sp_at_start && (s.record_start & Bit(kSp))) restores |= Bit(kSp);
  restores &= allowed & op.must & op.may;
  if (s.behind_guarded_store) {
    guarded = restores & ~Bit(kSp);
    for (int k = 0; k < 2; ++k)
      if (slot_register[k] >= 0 && (guarded & Bit(slot_register[k]))) WidenGuardedSlots(*guard, slot_of[k]);
  }
  s.copy_start = (s.copy_start & ~op.may) | restores;
  if (sp_written && sp_at_start) s.copy_start |= Bit(kSp);
  return restores;
}

// Whether a node is a direct call of a lifted function, its marks around
// the call and its resume check: its callee's summary then tells what the
// call may change of the copies and the record.
bool IsLiftedCall(const RegisterNode& node, uint32_t word, bool single) {
  if (!single || !a64::IsBl(word)) return false;
  bool before = false, after = false;
  for (const RegisterOp& op : node.ops) {
    if (op.kind != RegisterOp::kMark) continue;
    const bool lifted = op.target != kRuntime && op.target != kPlainCallee;
    if (op.sync == SyncKind::kBeforeCall && lifted) before = true;
    else if (op.sync == SyncKind::kAfterCall && lifted && before) after = true;
    else if (op.sync != SyncKind::kReturn || op.target == kRuntime) return false;
  }
  return after;
}

// A direct call's op: the copies it stores for the callee, what the callee
// may write of the record (the copies of those come back from it) and of
// memory. The resume check behind it leaves the state as it is: the way on
// is the one where the callee came back.
void CallStep(State& s, const RegisterOp& op, const RegisterSummaries& summaries) {
  if (op.kind == RegisterOp::kText) {  // the return address in x30
    s.copy_start &= ~op.may;
    if (op.may & Bit(kSp)) s.Forget();
    return;
  }
  if (op.kind != RegisterOp::kMark) return s.Forget();
  const RegisterSummary& callee = summaries.Of(op.target);
  if (op.sync == SyncKind::kBeforeCall) {
    RecordStores(s, callee.reads);
  } else if (op.sync == SyncKind::kAfterCall) {
    s.copy_start &= ~callee.writes;
    s.record_start &= ~callee.writes;
    // A callee that stores nothing leaves the frame's slots as they were,
    // where it leaves the stack pointer as it was too.
    if (callee.stores_memory || (callee.writes & Bit(kSp))) s.slots.clear();
    if (callee.writes & Bit(kSp)) s.sp_known = false;
  }
}

// A node's ops from the state before it; its restores go to `restores`.
State NodeStep(State s, const RegisterNode& node, uint32_t word, bool single, RegisterMask allowed,
               const RegisterSummaries& summaries, SlotGuard* guard, RegisterMask& restores, RegisterMask& guarded) {
  restores = 0;
  guarded = 0;
  const bool call = IsLiftedCall(node, word, single);
  for (const RegisterOp& op : node.ops) {
    if (op.kind == RegisterOp::kStore) {
      RecordStores(s, op.read);
    } else if (call) {
      CallStep(s, op, summaries);
    } else if (op.kind == RegisterOp::kText && single) {
      RegisterMask behind = 0;
      restores |= WordStep(s, op, word, allowed, guard, behind);
      guarded |= behind;
    } else {
      s.Forget();
    }
  }
  return s;
}

std::string RecordRead(int n) { return "c->x[" + std::to_string(n) + "]"; }

// The general register of the copy named at `at` ("_xN" followed by
// `after`), or -1; `end` is set behind `after`.
int CopyAt(const std::string& text, size_t at, const std::string& after, size_t& end) {
  if (text.compare(at, 2, "_x") != 0) return -1;
  size_t digits = at + 2;
  int n = 0;
  while (digits < text.size() && digits < at + 4 && std::isdigit(static_cast<unsigned char>(text[digits])))
    n = n * 10 + (text[digits++] - '0');
  if (digits == at + 2 || n >= kSp || text.compare(digits, after.size(), after) != 0) return -1;
  end = digits + after.size();
  return n;
}

// A pair load "dudori_ldp64(c,A,&_p0,&_p1); _xM=_p0; _xN=_p1; " with both
// restored: the call becomes the record's reads (behind the entry's test
// where both are guarded).
bool PairFromRecord(std::string& text, RegisterMask restores, RegisterMask guarded) {
  const size_t at = text.find("dudori_ldp64(c,");
  const size_t call_end = at == std::string::npos ? at : text.find(';', at);
  static const std::string kTail = ",&_p0,&_p1)";
  if (call_end == std::string::npos || call_end < kTail.size() ||
      text.compare(call_end - kTail.size(), kTail.size(), kTail) != 0 || text.compare(call_end, 2, "; ") != 0)
    return false;
  size_t end = 0;
  const int low = CopyAt(text, call_end + 2, "=_p0; ", end);
  const int high = low < 0 ? -1 : CopyAt(text, end, "=_p1;", end);
  if (high < 0 || !(restores & Bit(low)) || !(restores & Bit(high))) return false;
  const bool behind = (guarded & Bit(low)) && (guarded & Bit(high));
  if ((guarded & (Bit(low) | Bit(high))) && !behind) return false;
  if (!behind) {
    text.replace(at, call_end + 1 - at, "_p0=" + RecordRead(low) + "; _p1=" + RecordRead(high) + ";");
    return true;
  }
  // The load stays a statement of its own (the window's pair load is a
  // do-while macro), and no braces: the stack window's copy reads blocks
  // of one level.
  const std::string load = text.substr(at, call_end - at);
  text.replace(at, call_end + 1 - at,
               "if (DUDORI_LIKELY(!_zg)) _p0=" + RecordRead(low) + ", _p1=" + RecordRead(high) + "; else " + load +
                   "; if (_zg) " + RecordRead(low) + "=_p0, " + RecordRead(high) + "=_p1;");
  return true;
}

// A single load "_xN=dudori_load64(c,A);" of a restored register (behind
// the entry's test where it is guarded).
bool SingleFromRecord(std::string& text, RegisterMask restores, RegisterMask guarded) {
  static const std::string kLoad = "=dudori_load64(c,";
  const size_t at = text.find(kLoad);
  if (at == std::string::npos) return false;
  const size_t copy = text.rfind("_x", at);
  size_t end = 0;
  const int n = copy == std::string::npos ? -1 : CopyAt(text, copy, kLoad, end);
  const size_t close = text.find(';', at);
  if (n < 0 || end != at + kLoad.size() || close == std::string::npos || text[close - 1] != ')' ||
      !(restores & Bit(n)))
    return false;
  const std::string read = RecordRead(n);
  const std::string load = text.substr(at + 1, close - at - 1);
  text.replace(copy, close - copy,
               "_x" + std::to_string(n) + "=" +
                   (guarded & Bit(n) ? "DUDORI_LIKELY(!_zg)?" + read + ":(" + read + "=" + load + ")" : read));
  return true;
}

// A guarded restore whose load is neither form above: the copy, loaded from
// the slot, goes to the record behind the text.
std::string WithGuardedCopiesStored(const std::string& text, RegisterMask guarded) {
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string stores;
  for (int n = 0; n < kSp; ++n)
    if (guarded & Bit(n)) stores += " " + RecordRead(n) + "=_x" + std::to_string(n) + ";";
  return text.substr(0, end) + stores + text.substr(end);
}

std::string SignedTerm(int64_t k) { return (k < 0 ? " - " : " + ") + std::to_string(k < 0 ? -k : k) + "ULL"; }

}  // namespace

std::string RestoredFromRecord(const std::string& text, RegisterMask restores, RegisterMask guarded) {
  // The texts of load_store.cpp and load_store_pair.cpp on the copies (an
  // address holds no ';').
  std::string out = text;
  if (PairFromRecord(out, restores, guarded) || SingleFromRecord(out, restores, guarded) || !guarded) return out;
  return WithGuardedCopiesStored(out, guarded);
}

std::string SlotGuardTest(const SlotGuard& guard) {
  const bool restored = std::any_of(guard.restores.begin(), guard.restores.end(), [](RegisterMask m) { return m; });
  if (!restored || guard.slots_from >= guard.slots_to) return "";
  // [x, x+n) meets [y, y+m) as the window masks both where
  // (x - y + n - 1) & ZR_MEM_MASK < n + m - 1.
  const int64_t m = guard.slots_to - guard.slots_from;
  std::string test;
  for (const auto& [base, range] : guard.stores) {
    const int64_t n = range.second - range.first;
    test += std::string(test.empty() ? "" : " || ") + "((c->x[" + std::to_string(base) + "] - c->x[31]" +
            SignedTerm(range.first - guard.slots_from + n - 1) + ") & ZR_MEM_MASK) < " + std::to_string(n + m - 1) +
            "ULL";
  }
  return test;
}

std::vector<RegisterMask> StackRestores(const std::vector<RegisterNode>& nodes, const std::vector<uint32_t>& words,
                                        const std::vector<bool>& single, const std::vector<RegisterMask>& allowed,
                                        const RegisterSummaries& summaries, SlotGuard* guard) {
  const size_t n = nodes.size();
  std::vector<RegisterMask> restores(n, 0);
  if (guard) *guard = SlotGuard{{}, 0, 0, std::vector<RegisterMask>(n, 0)};
  if (n == 0) return restores;
  // Nothing to find where no word may reload a register from the stack.
  bool candidates = false;
  for (size_t i = 0; i < n && !candidates; ++i) {
    const WordEffect e = EffectOf(words[i]);
    candidates = allowed[i] && single[i] && e.base == kSp && (e.kind == WordEffect::kLoad || e.writes_back);
  }
  if (!candidates) return restores;
  std::vector<State> before(n);
  before[0].reached = true;
  before[0].copy_start = before[0].record_start = kGeneralRegisters;
  before[0].sp_known = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      if (!before[i].reached) continue;
      RegisterMask unused, unused_guarded;
      const State out =
          NodeStep(before[i], nodes[i], words[i], single[i], allowed[i], summaries, guard, unused, unused_guarded);
      const RegisterNode& node = nodes[i];
      for (size_t k = 0; k < node.next.size(); ++k) {
        // The entry has no state of its own to meet: a way back into it
        // meets the start's.
        if (k < node.next_stores.size() && node.next_stores[k]) {
          State way = out;
          RecordStores(way, node.next_stores[k]);
          changed = before[node.next[k]].Meet(way) || changed;
        } else {
          changed = before[node.next[k]].Meet(out) || changed;
        }
      }
    }
  }
  RegisterMask unused_guarded = 0;
  for (size_t i = 0; i < n; ++i)
    if (before[i].reached)
      NodeStep(before[i], nodes[i], words[i], single[i], allowed[i], summaries, guard, restores[i],
               guard ? guard->restores[i] : unused_guarded);
  return restores;
}

}  // namespace kestrune
