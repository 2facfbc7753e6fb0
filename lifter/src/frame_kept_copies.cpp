// A forward pass over a function's words: which registers hold a known image
// offset (ADRP and ADD of an immediate), the stack pointer's offset from its
// start, the slots that hold the start's x29 and x30, and the image range the
// stores reach while those slots hold. Anything the pass cannot tell ends
// the function's chance of a kept frame.
#include "frame_kept_copies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "a64.h"

namespace kestrune {
namespace {

constexpr int kKeptSp = 31;
constexpr int64_t kNoKeptSlot = INT64_MIN;

// A general-register load or store of the forms the pass follows.
struct KeptAccess {
  bool store = false;
  int base = -1;                // 31: the stack pointer
  bool address_known = false;   // base + offset (the base before any write-back)
  int64_t offset = 0;
  unsigned bytes = 0;           // the whole access
  unsigned each = 0;            // one register's bytes
  int rt = -1, rt2 = -1;        // the registers moved (31: the zero register)
  bool writes_back = false;
  int64_t delta = 0;
};

int64_t KeptSignedField(uint32_t w, unsigned low, unsigned bits) {
  return static_cast<int64_t>(a64::SignExtend(a64::Bits(w, low, bits), bits));
}

// Returns whether `w` is such an access; `a` gets it.
bool KeptAccessOf(uint32_t w, KeptAccess& a) {
  if ((w >> 26) & 1) return false;  // a vector register's
  if ((w & 0x3a000000) == 0x28000000) {  // a pair
    const unsigned opc = w >> 30, type = (w >> 23) & 3;
    const bool load = (w >> 22) & 1;
    if (opc == 3 || (opc == 1 && !load)) return false;
    a.each = opc == 2 ? 8 : 4;
    a.bytes = 2 * a.each;
    a.store = !load;
    a.base = static_cast<int>(a64::Rn(w));
    a.rt = static_cast<int>(w & 31);
    a.rt2 = static_cast<int>(a64::Rt2(w));
    a.address_known = true;
    const int64_t imm = KeptSignedField(w, 15, 7) * a.each;
    a.offset = type == 1 ? 0 : imm;
    a.writes_back = type == 1 || type == 3;
    a.delta = imm;
    return true;
  }
  const unsigned size = w >> 30, opc = (w >> 22) & 3;
  const bool single = (w & 0x3b000000) == 0x39000000 || (w & 0x3b000000) == 0x38000000;
  // PRFM and the unallocated sign-extending forms stay out.
  if (!single || (size == 3 && opc >= 2) || (size == 2 && opc == 3)) return false;
  a.each = a.bytes = 1u << size;
  a.store = opc == 0;
  a.base = static_cast<int>(a64::Rn(w));
  a.rt = static_cast<int>(w & 31);
  if ((w & 0x3b000000) == 0x39000000) {  // unsigned offset
    a.address_known = true;
    a.offset = static_cast<int64_t>(a64::Imm12(w)) * a.bytes;
    return true;
  }
  const unsigned mode = (w >> 10) & 3;
  if (w & (1u << 21)) return mode == 2;  // register offset: the address is not known
  const int64_t imm = KeptSignedField(w, 12, 9);
  a.address_known = true;
  a.offset = mode == 1 ? 0 : imm;
  a.writes_back = mode == 1 || mode == 3;
  a.delta = imm;
  return true;
}

// What the pass knows before a word.
struct KeptState {
  bool reached = false;
  uint32_t known = 0;  // registers holding an image offset
  std::array<uint64_t, 31> value{};
  bool sp_known = true;
  int64_t sp = 0;
  bool start29 = true, start30 = true;                 // x29, x30 hold the start's values
  int64_t slot29 = kNoKeptSlot, slot30 = kNoKeptSlot;  // where they are saved

  bool SlotsHeld() const { return slot29 != kNoKeptSlot || slot30 != kNoKeptSlot; }
  void Written(int r) {
    if (r < 0 || r >= kKeptSp) return;
    known &= ~(uint32_t{1} << r);
    if (r == 29) start29 = false;
    if (r == 30) start30 = false;
  }
  void SetKnown(int r, uint64_t v) {
    Written(r);
    if (r < 0 || r >= kKeptSp) return;
    known |= uint32_t{1} << r;
    value[r] = v;
  }
  bool Known(int r, uint64_t& v) const {
    if (r < 0 || r >= kKeptSp || !(known & (uint32_t{1} << r))) return false;
    v = value[r];
    return true;
  }
  void ForgetSlotsAt(int64_t from, int64_t to) {
    for (int64_t* slot : {&slot29, &slot30})
      if (*slot != kNoKeptSlot && *slot < to && *slot + 8 > from) *slot = kNoKeptSlot;
  }
  void ForgetSlotsBelowSp() {
    for (int64_t* slot : {&slot29, &slot30})
      if (*slot != kNoKeptSlot && (!sp_known || *slot < sp)) *slot = kNoKeptSlot;
  }
  // Returns whether the state changed.
  bool Meet(const KeptState& o) {
    if (!reached) {
      *this = o;
      return true;
    }
    const KeptState old = *this;
    for (int r = 0; r < kKeptSp; ++r)
      if ((known & (uint32_t{1} << r)) && (!(o.known & (uint32_t{1} << r)) || value[r] != o.value[r]))
        known &= ~(uint32_t{1} << r);
    sp_known = sp_known && o.sp_known && sp == o.sp;
    start29 = start29 && o.start29;
    start30 = start30 && o.start30;
    if (slot29 != o.slot29) slot29 = kNoKeptSlot;
    if (slot30 != o.slot30) slot30 = kNoKeptSlot;
    return known != old.known || sp_known != old.sp_known || start29 != old.start29 || start30 != old.start30 ||
           slot29 != old.slot29 || slot30 != old.slot30;
  }
};

// The image range a function's stores reach, widened store by store.
struct KeptRange {
  uint64_t from = 0, to = 0;
  void Add(uint64_t a, uint64_t b) {
    if (from >= to) {
      from = a;
      to = b;
      return;
    }
    from = std::min(from, a);
    to = std::max(to, b);
  }
};

// A callee the kept frame can call: its stores' image range.
struct KeptCallee {
  bool fits = false;
  KeptRange stores;
};

class KeptFramePass {
 public:
  KeptFramePass(const Image& image, const RegisterSummaries& summaries,
                const std::map<uint64_t, uint64_t>& ends, std::map<uint64_t, KeptCallee>& callees)
      : image_(image), summaries_(summaries), ends_(ends), callees_(callees) {}

  // `leaf`: a callee's pass (no calls, no stack pointer, every store at a
  // known image offset, x30 never written). Returns whether the function
  // fits; `frame` (not for a leaf) gets its kept frame.
  bool Run(uint64_t start, uint64_t end, bool leaf, KeptRange& stores, KeptFrame* frame) {
    start_ = start;
    end_ = end;
    leaf_ = leaf;
    stores_ = KeptRange{};
    restores_.clear();
    slots_from_ = slots_to_ = 0;
    callees_keep_x29_ = true;
    const size_t n = static_cast<size_t>((end - start) / 4);
    if (n == 0) return false;
    std::vector<KeptState> before(n);
    before[0].reached = true;
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < n; ++i) {
        if (!before[i].reached) continue;
        KeptState out = before[i];
        std::vector<uint64_t> next;
        if (!Step(start + 4 * i, out, next)) return false;
        for (uint64_t p : next) changed = before[(p - start) / 4].Meet(out) || changed;
      }
    }
    // The restores and the ranges from the states that hold.
    for (size_t i = 0; i < n; ++i) {
      if (!before[i].reached) continue;
      KeptState out = before[i];
      std::vector<uint64_t> next;
      recording_ = true;
      const bool fits = Step(start + 4 * i, out, next);
      recording_ = false;
      if (!fits) return false;
    }
    stores = stores_;
    if (frame != nullptr) {
      if (restores_.empty()) return false;
      frame->stores_from = stores_.from;
      frame->stores_to = stores_.to;
      frame->slots_from = slots_from_;
      frame->slots_to = slots_to_;
      frame->restores = restores_;
      frame->callees_keep_x29 = callees_keep_x29_;
    }
    return true;
  }

 private:
  bool Inside(uint64_t p) const { return p >= start_ && p < end_; }

  // The word at `p` on the state; `next` gets its successors. Returns
  // whether the pass can follow it.
  bool Step(uint64_t p, KeptState& s, std::vector<uint64_t>& next) {
    current_ = p;
    const uint32_t w = image_.Word(p);
    if (a64::IsRet(w)) return a64::Rn(w) == 30 && s.start30;
    if (a64::IsB(w) || a64::IsConditionalBranch(w)) {
      uint64_t target = 0;
      if (!DirectTarget(w, p, target) || !Inside(target)) return false;
      next.push_back(target);
      if (a64::IsB(w)) return true;
      return FallsThrough(p, next);
    }
    if (a64::IsBl(w)) {
      uint64_t target = 0;
      if (leaf_ || !DirectTarget(w, p, target) || !Call(target, s)) return false;
      return FallsThrough(p, next);
    }
    if ((w & 0xfffff01f) == 0xd503201f) return FallsThrough(p, next);  // NOP and hints
    KeptAccess a;
    if (KeptAccessOf(w, a)) return Access(a, s) && FallsThrough(p, next);
    if ((w & 0x3b000000) == 0x18000000 && !((w >> 26) & 1)) {  // a literal load
      s.Written(static_cast<int>(w & 31));
      return FallsThrough(p, next);
    }
    return DataProcessing(p, w, s) && FallsThrough(p, next);
  }

  bool FallsThrough(uint64_t p, std::vector<uint64_t>& next) const {
    if (!Inside(p + 4)) return false;
    next.push_back(p + 4);
    return true;
  }

  // Data processing on general registers: the stack pointer only by an
  // immediate added or subtracted, x30 not in a leaf.
  bool DataProcessing(uint64_t p, uint32_t w, KeptState& s) const {
    const bool immediate = (w & 0x1c000000) == 0x10000000, registers = (w & 0x0e000000) == 0x0a000000;
    if (!immediate && !registers) return false;
    const int rd = static_cast<int>(a64::Rd(w)), rn = static_cast<int>(a64::Rn(w));
    if (leaf_ && rd == 30) return false;
    if (a64::IsAdrp(w)) {
      s.SetKnown(rd, a64::AdrpTarget(w, p));
      return true;
    }
    const bool add_sub_immediate = (w & 0x1f000000) == 0x11000000 && !((w >> 29) & 1);
    const bool logical_immediate = (w & 0x1f800000) == 0x12000000 && ((w >> 29) & 3) != 3;
    const bool add_sub_extended = (w & 0x1f200000) == 0x0b200000 && !((w >> 29) & 1);
    if (add_sub_immediate && (w >> 31)) {
      const int64_t imm = static_cast<int64_t>(a64::Imm12(w)) << ((w >> 22) & 1 ? 12 : 0);
      const int64_t delta = (w >> 30) & 1 ? -imm : imm;
      if (rd == kKeptSp) {
        if (rn != kKeptSp || leaf_) return false;
        s.sp += delta;
        s.ForgetSlotsBelowSp();
        return true;
      }
      uint64_t base = 0;
      if (s.Known(rn, base)) s.SetKnown(rd, base + static_cast<uint64_t>(delta));
      else s.Written(rd);
      return true;
    }
    if (rd == kKeptSp && (add_sub_immediate || logical_immediate || add_sub_extended)) return false;
    s.Written(rd);
    return true;
  }

  // A store where the slots hold must reach a known image offset or the
  // stack beside the slots; a load of x29 or x30 from its slot restores it.
  bool Access(const KeptAccess& a, KeptState& s) {
    const bool on_sp = a.base == kKeptSp;
    if (leaf_ && (on_sp || (!a.store && (a.rt == 30 || a.rt2 == 30)))) return false;
    uint64_t base = 0;
    const bool image = a.address_known && s.Known(a.base, base);
    if (a.store) Store(a, s, on_sp, image, base);
    else Load(a, s, on_sp);
    if (leaf_ && a.store && !image) return false;
    if (a.writes_back) {
      if (on_sp) {
        s.sp += a.delta;
        s.ForgetSlotsBelowSp();
      } else if (image) {
        s.SetKnown(a.base, base + static_cast<uint64_t>(a.delta));
      } else {
        s.Written(a.base);
      }
    }
    return true;
  }

  void Store(const KeptAccess& a, KeptState& s, bool on_sp, bool image, uint64_t base) {
    if (image) {
      const uint64_t at = base + static_cast<uint64_t>(a.offset);
      if (s.SlotsHeld() || leaf_) Widen(at, at + a.bytes);
      return;
    }
    if (!on_sp || !s.sp_known || !a.address_known) {
      s.slot29 = s.slot30 = kNoKeptSlot;
      return;
    }
    const int64_t at = s.sp + a.offset;
    s.ForgetSlotsAt(at, at + a.bytes);
    if (a.each != 8) return;
    const int moved[2] = {a.rt, a.bytes == 16 ? a.rt2 : -1};
    const int64_t after = a.writes_back ? s.sp + a.delta : s.sp;
    for (int k = 0; k < 2; ++k) {
      const int64_t slot = at + 8 * k;
      if (slot < after) continue;  // below the stack pointer: not the function's to keep
      if (moved[k] == 29 && s.start29) s.slot29 = slot;
      if (moved[k] == 30 && s.start30) s.slot30 = slot;
    }
  }

  void Load(const KeptAccess& a, KeptState& s, bool on_sp) {
    const bool pair = a.rt2 >= 0;
    const bool from_slot = on_sp && s.sp_known && a.address_known && a.each == 8;
    const int64_t at = s.sp + a.offset;
    const bool x29 = from_slot && a.rt == 29 && s.slot29 == at;
    const bool x30 = from_slot && ((a.rt == 30 && s.slot30 == at) || (pair && a.rt2 == 30 && s.slot30 == at + 8));
    const bool pair_restore = pair && x29 && a.rt2 == 30 && x30;
    s.Written(a.rt);
    if (pair) s.Written(a.rt2);
    if (x29) s.start29 = true;
    if (x30) s.start30 = true;
    if (pair_restore && recording_) {
      restores_.insert(current_);
      const int64_t from = std::min(s.slot29, s.slot30), to = std::max(s.slot29, s.slot30) + 8;
      const bool none = slots_from_ >= slots_to_;
      slots_from_ = none ? from : std::min(slots_from_, from);
      slots_to_ = none ? to : std::max(slots_to_, to);
    }
  }

  void Widen(uint64_t from, uint64_t to) {
    if (recording_) stores_.Add(from, to);
  }

  // A direct call: a callee that fits as a leaf, whose stores widen the
  // range where the slots hold; what it may write is no longer known.
  bool Call(uint64_t target, KeptState& s) {
    const auto end = ends_.find(target);
    if (end == ends_.end()) return false;
    auto [callee, added] = callees_.emplace(target, KeptCallee{});
    if (added) {
      KeptFramePass pass(image_, summaries_, ends_, callees_);
      KeptRange range;
      const bool fits = pass.Run(target, end->second, true, range, nullptr);
      callee = callees_.find(target);
      callee->second = KeptCallee{fits, range};
    }
    if (!callee->second.fits) return false;
    if (s.SlotsHeld() && callee->second.stores.from < callee->second.stores.to)
      Widen(callee->second.stores.from, callee->second.stores.to);
    const RegisterMask writes = summaries_.Of(target).writes;
    if (writes & (RegisterMask{1} << 29)) callees_keep_x29_ = false;
    for (int r = 0; r < kKeptSp; ++r)
      if (writes & (RegisterMask{1} << r)) s.Written(r);
    s.Written(30);
    return true;
  }

  const Image& image_;
  const RegisterSummaries& summaries_;
  const std::map<uint64_t, uint64_t>& ends_;
  std::map<uint64_t, KeptCallee>& callees_;
  uint64_t start_ = 0, end_ = 0, current_ = 0;
  bool leaf_ = false, recording_ = false, callees_keep_x29_ = true;
  KeptRange stores_;
  std::set<uint64_t> restores_;
  int64_t slots_from_ = 0, slots_to_ = 0;
};

}  // namespace

std::map<uint64_t, KeptFrame> KeptFrames(const Image& image, const Analysis& analysis,
                                         const RegisterSummaries& summaries, const std::set<uint64_t>& candidates) {
  std::map<uint64_t, uint64_t> ends;
  for (const Function& f : analysis.functions) ends[f.start] = f.end;
  std::map<uint64_t, KeptCallee> callees;
  std::map<uint64_t, KeptFrame> kept;
  for (uint64_t start : candidates) {
    const auto end = ends.find(start);
    if (end == ends.end()) continue;
    KeptFramePass pass(image, summaries, ends, callees);
    KeptRange range;
    KeptFrame frame;
    if (pass.Run(start, end->second, false, range, &frame)) kept[start] = frame;
  }
  return kept;
}

}  // namespace kestrune
