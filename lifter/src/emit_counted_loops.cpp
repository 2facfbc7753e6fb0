// Counted loops tested once against the window. In the direct memory mode
// every access masks its guest address (ZR_MEM_AT), two host instructions
// beside the access. A loop of one block that counts a register to a bound
// (an ADD of a positive immediate, or the post-index step of an access, then
// CMP and B.NE back to its start, or for a 64-bit count B.LO, B.LS, B.HI or
// B.HS while it is below or at most its bound) touches addresses that are
// affine in the count, so the range of every access over the whole loop is
// known on entry.
// Where all of them lie inside the window (no address above ZR_MEM_MASK), the
// mask changes nothing: the loop runs a copy of its text whose accesses add
// the address unmasked (ZR_MEM_IN); otherwise it runs the text as it was.
// A 32-bit count (ADD W, CMP W) may step other registers beside it, each
// by one ADD of a positive immediate or one access's writeback a pass, which
// the accesses are based on, alone or added to an invariant register.
// The test is taken again at every entry into the loop, and the copies
// compute the same registers, flags and memory, so nothing that the runtime,
// a hook or a trace can see changes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "counter_scaled_bases.h"
#include "emit_text.h"
#include "function_emitter.h"
#include "wide_passes.h"

namespace kestrune {
namespace {

constexpr unsigned kNoRegister = 32;

// A guest access's address: base + (index << shift) + offset.
struct Address {
  unsigned base = kNoRegister;
  unsigned index = kNoRegister;
  unsigned shift = 0;
  int64_t offset = 0;
  // The step a writeback adds to the base, 0 for none: after the access
  // (post-index, offset 0) or before it (pre-index, the offset).
  int64_t writeback = 0;
};

// A single-register LDR/STR (any size, general or vector) with an unsigned
// or unscaled immediate, a 64-bit register offset or a post- or pre-index
// step.
bool AddressOf(uint32_t w, Address& address) {
  address = Address{};
  address.base = a64::Rn(w);
  if ((w & 0x3b000000) == 0x39000000) {
    address.offset = int64_t{a64::Imm12(w)} << a64::AccessScale(w);
    return true;
  }
  if (a64::IsRegisterOffsetLoadStore(w)) {
    if (((w >> 13) & 7) != 3) return false;  // LSL only: a 64-bit index
    address.index = a64::Rm(w);
    address.shift = (w >> 12) & 1 ? a64::AccessScale(w) : 0;
    return true;
  }
  const int64_t imm9 = static_cast<int64_t>(a64::SignExtend(a64::Bits(w, 12, 9), 9));
  if ((w & 0x3b200c00) == 0x38000000) {
    address.offset = imm9;
    return true;
  }
  if ((w & 0x3b200c00) == 0x38000400) {
    address.writeback = imm9;
    return true;
  }
  if ((w & 0x3b200c00) == 0x38000c00) {
    address.offset = address.writeback = imm9;
    return true;
  }
  return false;
}

// LDP/STP with a signed immediate offset and no writeback (general W or X
// registers, LDPSW, vector S, D or Q): the addresses of its two elements.
bool PairAddressesOf(uint32_t w, Address& first, Address& second) {
  if ((w & 0x3b800000) != 0x29000000) return false;
  const unsigned opc = w >> 30;
  const bool vector = (w >> 26) & 1, load = (w >> 22) & 1;
  unsigned scale = 0;
  if (vector)
    scale = 2 + opc;
  else if (opc == 0 || (opc == 1 && load))
    scale = 2;
  else if (opc == 2)
    scale = 3;
  if (scale == 0 || scale > 4) return false;
  first = Address{};
  first.base = a64::Rn(w);
  first.offset = static_cast<int64_t>(a64::SignExtend(a64::Bits(w, 15, 7), 7)) * (int64_t{1} << scale);
  second = first;
  second.offset += int64_t{1} << scale;
  return true;
}

// A prefetch: in the group, but no access.
bool IsPrefetch(uint32_t w) { return (w & 0xffc00000) == 0xf9800000 || (w & 0xffe00c00) == 0xf8a00800; }

// ADD Xd, Xd, #imm (ADD Wd, Wd, #imm where not `wide`) with a positive
// immediate: the step it adds, or 0.
uint64_t SelfAddStep(uint32_t w, bool wide) {
  if ((w & 0xff800000) != (wide ? 0x91000000u : 0x11000000u) || a64::Rd(w) != a64::Rn(w)) return 0;
  return uint64_t{a64::Imm12(w)} << ((w >> 22) & 1 ? 12 : 0);
}

// AND with a mask of the low bits (64-bit, or 32-bit, which clears the top
// half), or an unsigned field taken to the bottom (UBFX, LSR by an
// immediate: UBFM with imms >= immr): the largest value it leaves, or 0
// for another word.
uint64_t LowMaskOf(uint32_t w) {
  const unsigned immr = a64::Bits(w, 16, 6), imms = a64::Bits(w, 10, 6);
  const bool ubfm = (w & 0xffc00000) == 0xd3400000 || (w & 0xffc00000) == 0x53000000;
  if (ubfm && imms >= immr && imms - immr < 38 && ((w >> 31) || imms < 32)) return (uint64_t{2} << (imms - immr)) - 1;
  if (immr != 0) return 0;
  if ((w & 0xffc00000) == 0x92400000 && imms < 39) return (uint64_t{2} << imms) - 1;
  if ((w & 0xffc00000) == 0x12000000 && imms < 31) return (uint64_t{2} << imms) - 1;
  return 0;
}

// How often the text assigns each of the general registers' locals (_xN),
// counting an address taken as an assignment. A kept floating-point run's
// line (its test, stores and jump past its words) makes the steps of the
// integer words inside the run, which the words make where it is not kept:
// once a pass either way.
std::vector<unsigned> LocalWrites(const std::string& text) {
  std::vector<unsigned> writes(kNoRegister, 0);
  size_t line_end = 0;  // of the line last looked at, which `run_line` tells
  bool run_line = false;
  for (size_t at = text.find("_x"); at != std::string::npos; at = text.find("_x", at + 2)) {
    if (at > 0 && IdentifierChar(text[at - 1])) continue;
    if (at >= line_end) {
      const size_t line = text.rfind('\n', at);
      line_end = std::min(text.find('\n', at), text.size());
      const size_t from = line == std::string::npos ? 0 : line + 1;
      run_line = text.substr(from, line_end - from).find("goto R_") != std::string::npos;
    }
    if (run_line) continue;
    size_t end = at + 2;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == at + 2 || (end < text.size() && IdentifierChar(text[end]))) continue;
    const unsigned reg = std::stoul(text.substr(at + 2, end - at - 2));
    if (reg >= kNoRegister) continue;
    const bool assigned = AssignmentAt(text, end) != 0;
    const bool taken = at > 0 && text[at - 1] == '&' && (at < 2 || text[at - 2] != '&');
    const bool stepped = at > 1 && (text.compare(at - 2, 2, "++") == 0 || text.compare(at - 2, 2, "--") == 0);
    if (assigned || taken || stepped) ++writes[reg];
  }
  return writes;
}


std::string Signed(int64_t value) {
  return value < 0 ? " - " + std::to_string(-static_cast<uint64_t>(value)) + "ULL"
                   : " + " + std::to_string(value) + "ULL";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Whether the loop's text jumps only back to its start (`jump`, its last
// jump) and past the words of its floating-point runs ("goto R_...;" to a
// label "R_...:;" of its own), and has no other label.
bool OnlyRunJumps(const std::string& text, const std::string& jump) {
  const size_t last = text.rfind(jump);
  if (last == std::string::npos) return false;
  for (size_t at = text.find("goto "); at != std::string::npos; at = text.find("goto ", at + 5)) {
    if (at == last) continue;
    const size_t end = text.find(';', at);
    if (text.compare(at, 7, "goto R_") != 0 || end == std::string::npos) return false;
    if (text.find("\n" + text.substr(at + 5, end - at - 5) + ":;\n") == std::string::npos) return false;
  }
  for (size_t at = text.find(":;\n"); at != std::string::npos; at = text.find(":;\n", at + 3)) {
    const size_t line = text.rfind('\n', at);
    if (line == std::string::npos || text.compare(line + 1, 2, "R_") != 0) return false;
  }
  return true;
}

// A floating-point or vector data-processing word that writes no general
// register and no flags (its exact fallback, fp_<word>, reads and writes the
// vector registers, FPSR and the gate state only): not a conversion or move
// between a general register and a floating-point one, not a compare to the
// flags, not a move of a lane to a general register.
bool VectorOnlyWord(uint32_t w) {
  if ((w & 0x0e000000) != 0x0e000000) return false;
  if ((w & 0x5f20fc00) == 0x1e200000) return false;  // FCVT*, SCVTF, FMOV general
  if ((w & 0x5f203c00) == 0x1e202000 || (w & 0x5f200c00) == 0x1e200400) return false;  // FCMP, FCCMP
  return (w & 0xbfe0fc00) != 0x0e002c00 && (w & 0xbfe0fc00) != 0x0e003c00;  // SMOV, UMOV
}

// Whether every call in the loop's text at [first, branch] that passes the
// context is the gate state's read, an access (checked apart) or the exact
// fallback of a word of the loop that VectorOnlyWord admits: no call of a
// lifted function or of another helper.
bool VectorOnlyCalls(const Image& image, uint64_t first, uint64_t branch, const std::string& text) {
  for (size_t at = text.find("(c"); at != std::string::npos; at = text.find("(c", at + 2)) {
    if (at + 2 >= text.size() || (text[at + 2] != ')' && text[at + 2] != ',')) continue;
    size_t start = at;
    while (start > 0 && IdentifierChar(text[start - 1])) --start;
    const std::string name = text.substr(start, at - start);
    if (text[at + 2] == ',') {
      if (name.rfind("dudori_load", 0) != 0 && name.rfind("dudori_store", 0) != 0 &&
          name.rfind("dudori_ldp", 0) != 0 && name.rfind("dudori_stp", 0) != 0 &&
          name.rfind("zr_in_load", 0) != 0 && name.rfind("zr_in_store", 0) != 0)
        return false;
      continue;
    }
    if (name == "ZRV_FPX_STATE") continue;
    if (name.size() != 11 || name.rfind("fp_", 0) != 0 ||
        name.find_first_not_of("0123456789abcdef", 3) != std::string::npos)
      return false;
    const uint32_t word = static_cast<uint32_t>(std::stoul(name.substr(3), nullptr, 16));
    bool found = false;
    for (uint64_t p = first; p < branch && !found; p += 4) found = image.Word(p) == word;
    if (!found || !VectorOnlyWord(word)) return false;
  }
  return true;
}

// How a loop's compare and branch back end it, for a count that goes up:
// B.NE runs until the count equals the bound; the unsigned conditions run
// while it is below the bound (`strict`) or at most the bound.
enum class LoopEnd { kNone, kEquals, kBelow, kAtMost };

// The end that branching back on condition `cond` of a compare makes, with
// the counter as its first operand (`counter_first`) or its second.
LoopEnd LoopEndOf(unsigned cond, bool counter_first) {
  constexpr unsigned kNe = 1, kHs = 2, kLo = 3, kHi = 8, kLs = 9;
  if (cond == kNe) return LoopEnd::kEquals;
  if (counter_first) return cond == kLo ? LoopEnd::kBelow : cond == kLs ? LoopEnd::kAtMost : LoopEnd::kNone;
  return cond == kHi ? LoopEnd::kBelow : cond == kHs ? LoopEnd::kAtMost : LoopEnd::kNone;
}

// What the window test found of a loop: its count, the pointers stepped
// beside it and its accesses (the word's address, what it reads or writes).
struct LoopShape {
  unsigned counter = kNoRegister;
  uint64_t step = 0;
  bool wide = false, exact_end = false;
  std::string end;  // the bound's value, as the window test names it
  std::vector<std::pair<unsigned, uint64_t>> pointers;
  std::vector<std::pair<uint64_t, Address>> accesses;
};

// The test that every access of the loop at [first, branch] stays inside the
// window on every pass, or "" when the loop is not one this pass knows.
// A loop may leave by one B.cond besides its end (`exit_at`, or 0) and be
// entered at one label inside it (`middle`, or 0).
std::string WindowTest(const Image& image, uint64_t first, uint64_t branch, uint64_t exit_at, uint64_t middle,
                       const std::string& text, LoopShape& shape) {
  const std::vector<unsigned> writes = LocalWrites(text);
  // Whether the words strictly between `from` and `to` assign `reg`.
  auto written_between = [&](uint64_t from, uint64_t to, unsigned reg) {
    const size_t begin = text.find("/* " + Hex(from + 4) + ": "), end = text.find("/* " + Hex(to) + ": ");
    return begin == std::string::npos || end == std::string::npos || end < begin ||
           LocalWrites(text.substr(begin, end - begin))[reg] != 0;
  };
  const uint32_t compare = image.Word(branch - 4);
  const bool wide = (compare & 0x80000000) != 0;
  const bool compare_reg = (compare & 0x7fe0fc1f) == 0x6b00001f;
  const bool compare_imm = (compare & 0x7f80001f) == 0x7100001f;
  if (!compare_reg && !compare_imm) return "";
  // The counter: the register the compare reads that one word steps. A
  // 32-bit counter is stepped by an ADD of W registers; the registers that
  // 64-bit ADDs step beside it are the pointers (register, step).
  unsigned counter = kNoRegister;
  uint64_t step = 0;
  std::vector<std::pair<unsigned, uint64_t>> pointers;
  std::vector<std::pair<uint64_t, Address>> accesses;
  std::vector<std::pair<uint64_t, uint32_t>> masks;  // bounded registers: (where, word)
  std::vector<std::pair<uint64_t, uint32_t>> sums;   // ADD Xd, Xn, Xm: (where, word)
  // Entered at `middle`, the loop must step every register as often as its
  // count: all their steps lie on one side of the label.
  unsigned steps_before = 0, steps_after = 0;
  auto stepped_at = [&](uint64_t p) { ++(p < middle ? steps_before : steps_after); };
  for (uint64_t p = first; p < branch - 4; p += 4) {
    if (p == exit_at) continue;
    const uint32_t w = image.Word(p);
    if (!a64::IsLoadStore(w)) {
      if (const uint64_t add = SelfAddStep(w, true)) {
        pointers.push_back({a64::Rd(w), add});
        stepped_at(p);
      } else if (const uint64_t add32 = wide ? 0 : SelfAddStep(w, false)) {
        if (counter != kNoRegister) return "";
        counter = a64::Rd(w);
        step = add32;
        stepped_at(p);
      } else if (LowMaskOf(w) != 0) {
        masks.push_back({p, w});
      } else if ((w & 0xffe0fc00) == 0x8b000000) {
        sums.push_back({p, w});
      } else if ((w & 0x1c000000) == 0x14000000) {
        return "";  // branches, exceptions, system words
      }
      continue;
    }
    if (IsPrefetch(w)) continue;
    Address address, second;
    if (PairAddressesOf(w, address, second)) {
      accesses.push_back({p, address});
      accesses.push_back({p, second});
      continue;
    }
    if (!AddressOf(w, address)) return "";
    if (address.writeback != 0) {
      if (address.writeback < 0) return "";
      if (!wide) {
        // Beside a 32-bit count, a pointer's step.
        pointers.push_back({address.base, static_cast<uint64_t>(address.writeback)});
      } else {
        if (address.offset != 0 || counter != kNoRegister || !pointers.empty()) return "";
        counter = address.base;
        step = static_cast<uint64_t>(address.writeback);
      }
      stepped_at(p);
    }
    accesses.push_back({p, address});
  }
  if (middle != 0 && steps_before != 0 && steps_after != 0) return "";
  const unsigned n = a64::Rn(compare), m = a64::Rm(compare);
  // A 64-bit count set by now is a post-index step, which steps no pointer
  // beside it.
  if (wide && counter != kNoRegister && !pointers.empty()) return "";
  if (wide && counter == kNoRegister) {
    // A 64-bit count is the stepped register the compare reads; the others
    // are pointers stepped beside it.
    for (auto at = pointers.begin(); at != pointers.end(); ++at)
      if (at->first == n || (compare_reg && at->first == m)) {
        if (counter != kNoRegister) return "";
        std::tie(counter, step) = *at;
      }
    pointers.erase(std::remove_if(pointers.begin(), pointers.end(), [&](const auto& p) { return p.first == counter; }),
                   pointers.end());
  }
  if (counter == kNoRegister || counter == 31 || writes[counter] != 1) return "";
  const LoopEnd kind = LoopEndOf(image.Word(branch) & 15, n == counter);
  if (kind == LoopEnd::kNone || (!wide && kind != LoopEnd::kEquals)) return "";
  std::string end;
  if (compare_imm) {
    if (n != counter) return "";
    end = std::to_string(uint64_t{a64::Imm12(compare)} << ((compare >> 22) & 1 ? 12 : 0)) + (wide ? "ULL" : "U");
  } else {
    const unsigned bound = n == counter ? m : n;
    if ((n != counter && m != counter) || bound == counter || bound == 31 || writes[bound] != 0) return "";
    end = wide ? GeneralRegisterLocal(bound) : "(uint32_t)" + GeneralRegisterLocal(bound);
  }
  const std::string bound_value = end;
  if (kind == LoopEnd::kAtMost) end = "(" + end + " + 1ULL)";
  // The count runs from its value on entry up to the bound in whole steps.
  // Every value below must stay at or under the mask, which is a mask of low
  // bits: so must their or, one test. The sums cannot wrap once their terms
  // (the bases, the bound, an invariant index) are in that or too.
  // A 32-bit count compares W registers: the loop runs (end - i0) / step
  // passes in 32-bit values, none of which wraps once i0 < end. A pointer
  // stepped beside it spans [p0, p0 + passes * its step] (a product below
  // 2^56), its accesses that plus their offsets.
  // A loop that runs while the count is below (or at most) the bound runs
  // its passes rounded up, and its count ends up to a step past the bound:
  // that last value (`last`) is tested with the rest.
  const std::string i0 = wide ? GeneralRegisterLocal(counter) : "(uint32_t)" + GeneralRegisterLocal(counter);
  std::string counted = i0 + " < " + end;
  const bool exact_end = kind == LoopEnd::kEquals;
  if (step > 1 && exact_end) counted += " && (" + end + " - " + i0 + ") % " + std::to_string(step) + "ULL == 0";
  std::vector<std::string> values;
  if (wide) values.push_back(exact_end ? "(" + end + " - 1ULL)" : bound_value);
  const std::string passes =
      exact_end ? "((uint64_t)(" + end + " - " + i0 + ") / " + std::to_string(step) + "ULL)"
                : "((" + end + " - " + i0 + " + " + std::to_string(step - 1) + "ULL) / " + std::to_string(step) + "ULL)";
  const std::string last = exact_end ? end : "(" + i0 + " + " + passes + " * " + std::to_string(step) + "ULL)";
  if (!exact_end) values.push_back(last);
  for (const auto& [reg, by] : pointers)
    if (reg == 31 || reg == counter || writes[reg] != 1) return "";
  auto pointer_step = [&](unsigned reg) {
    for (const auto& [stepped, by] : pointers)
      if (stepped == reg) return by;
    return uint64_t{0};
  };
  auto invariant = [&](unsigned reg) { return reg != kNoRegister && writes[reg] == 0; };
  auto add = [&](const std::string& value) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  };
  // The ADD in front of the access at `p` that sets `reg`, its only write
  // in the loop, to a stepped pointer plus an invariant register: (pointer,
  // addend), or none. Entered at a second label, the first pass could read
  // the register from before the loop.
  auto pointer_sum = [&](unsigned reg, uint64_t p) -> std::pair<unsigned, unsigned> {
    const std::pair<unsigned, unsigned> none{kNoRegister, kNoRegister};
    if (reg == 31 || writes[reg] != 1 || middle != 0) return none;
    for (const auto& [at, w] : sums) {
      if (a64::Rd(w) != reg || at >= p) continue;
      const unsigned n = a64::Rn(w), m = a64::Rm(w);
      if (n == 31 || m == 31) return none;
      if (pointer_step(n) != 0 && invariant(m)) return {n, m};
      if (pointer_step(m) != 0 && invariant(n)) return {m, n};
      return none;
    }
    return none;
  };
  for (const auto& [p, address] : accesses) {
    if (!wide && (address.base == counter || address.index == counter)) return "";
    if (const uint64_t by = pointer_step(address.base)) {
      if (address.index != kNoRegister) return "";
      const std::string p0 = GeneralRegisterLocal(address.base), span = "(" + passes + " * " + std::to_string(by) + "ULL)";
      add(p0);
      add(span);
      if (address.offset != 0) add("(" + p0 + Signed(address.offset) + ")");
      add("(" + p0 + " + " + span + Signed(address.offset) + ")");
      continue;
    }
    if (address.base == counter) {
      if (address.index != kNoRegister) return "";
      add(address.offset == 0 ? i0 : "(" + i0 + Signed(address.offset) + ")");
      add("(" + last + Signed(address.offset) + ")");
      continue;
    }
    if (const auto [pointer, addend] = pointer_sum(address.base, p); pointer != kNoRegister) {
      // pointer + addend (+ index) + offset, each sum taken modulo 2^64 as
      // the words take it: at most the mask on the first pass and with the
      // pointer's whole span added, it is every pass's address.
      if (address.index != kNoRegister && !invariant(address.index)) return "";
      std::string start = "(" + GeneralRegisterLocal(pointer) + " + " + GeneralRegisterLocal(addend);
      if (address.index != kNoRegister)
        start += " + (" + GeneralRegisterLocal(address.index) + " << " + std::to_string(address.shift) + ")";
      start += (address.offset != 0 ? Signed(address.offset) : "") + ")";
      const std::string span = "(" + passes + " * " + std::to_string(pointer_step(pointer)) + "ULL)";
      add(span);
      add(start);
      add("(" + start + " + " + span + ")");
      continue;
    }
    const uint64_t pass_start = middle != 0 && p >= middle ? middle : first;
    if (const auto scaled = wide && address.index == kNoRegister
                                ? CounterScaledBaseOf(image, pass_start, p, address.base, counter, invariant,
                                                      written_between)
                                : std::nullopt) {
      // base + (count << s) + offset, the count anywhere from its entry
      // value to its last (both at most the mask): every pass's address is
      // the first end's plus less than 2^44, so the two ends bound them all.
      const std::string base = GeneralRegisterLocal(scaled->base), shift = std::to_string(scaled->shift);
      const std::string offset = address.offset != 0 ? Signed(address.offset) : "";
      add("(" + base + " + (" + i0 + " << " + shift + ")" + offset + ")");
      add("(" + base + " + (" + last + " << " + shift + ")" + offset + ")");
      continue;
    }
    if (!invariant(address.base)) return "";
    const std::string base = GeneralRegisterLocal(address.base);
    add(base);
    if (address.index == kNoRegister) {
      if (address.offset != 0) add("(" + base + Signed(address.offset) + ")");
    } else if (address.index == counter) {
      add("(" + base + " + (" + last + " << " + std::to_string(address.shift) + "))");
    } else if (invariant(address.index)) {
      const std::string index = GeneralRegisterLocal(address.index);
      add(index);
      add("(" + base + " + (" + index + " << " + std::to_string(address.shift) + "))");
    } else {
      // A register that a mask of its low bits sets before this access on
      // every pass, with no word between them writing it.
      uint64_t largest = 0;
      for (const auto& [at, w] : masks)
        if (a64::Rd(w) == address.index && at < p && !written_between(at, p, address.index)) largest = LowMaskOf(w);
      if (largest == 0) return "";
      add("(" + base + " + " + std::to_string(largest << address.shift) + "ULL)");
    }
  }
  if (accesses.empty()) return "";
  shape = {counter, step, wide, exact_end, end, pointers, accesses};
  std::string all;
  for (const std::string& value : values) all += (all.empty() ? "" : " | ") + value;
  return counted + " && (" + all + ") <= ZR_MEM_MASK";
}

// The closing parenthesis of the one that opens at `open`, or npos.
size_t ClosingParenthesis(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t at = open; at < text.size(); ++at) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')' && --depth == 0) return at;
    if (text[at] == '\n') break;
  }
  return std::string::npos;
}

// The fast copy (`inside`) of a loop whose floating-point runs are the only
// words that may call: each run's text leaves at its failed test for the
// matching place in the exact copy (`outside`), in front of the run's own
// words, instead of running them. A run defers its stores and register
// copies until its test passes, so at a failed test the machine is where it
// was in front of the run, and the exact copy runs its words and the rest
// of the loop with their fallbacks. The gate is tested once, on entry (the
// fast copy then makes no call that could change it), for FPSR.IXC too
// (`ixc`) unless every run is exact and needs FPCR at its default alone.
// False, with both texts as they were, where the fast copy would still hold
// a call.
bool LeaveAtFailedRuns(std::string& inside, std::string& outside, bool& ixc) {
  const std::string gated = "    if (DUDORI_LIKELY((zrv_g) & 2u)) {\n", exact_gated = "    if (DUDORI_LIKELY((zrv_g) & 1u)) {\n";
  std::string fast = inside, exact = outside;
  size_t runs = 0;
  bool needs_ixc = false;
  auto next_run = [&](size_t from) { return std::min(fast.find(gated, from), fast.find(exact_gated, from)); };
  for (size_t at = next_run(0); at != std::string::npos; at = next_run(at)) {
    needs_ixc = needs_ixc || fast.compare(at, gated.size(), gated) == 0;
    // The run's end: "        if (TEST) { STORES goto RW_<p>; }\n    }\n",
    // then its words up to the label "RW_<p>:;".
    const size_t go = fast.find(" goto RW_", at);
    const size_t name_end = go == std::string::npos ? go : fast.find(';', go);
    if (name_end == std::string::npos) return false;
    const std::string p = fast.substr(go + 9, name_end - go - 9);
    const std::string block_end = "; }\n    }\n";
    const size_t line = fast.rfind("\n        if (", go);
    if (line == std::string::npos || line < at || fast.compare(name_end, block_end.size(), block_end) != 0)
      return false;
    const size_t open = line + 12, close = ClosingParenthesis(fast, open);
    if (close == std::string::npos || fast.compare(close, 3, ") {") != 0 || close > go) return false;
    const std::string test = fast.substr(open + 1, close - open - 1);
    const std::string kept = fast.substr(close + 3, go - close - 3);
    const size_t words = name_end + block_end.size();
    const std::string label = "RW_" + p + ":;\n";
    const size_t label_at = fast.find("\n" + label, words - 1);
    if (label_at == std::string::npos) return false;
    // The exact copy's place in front of the run's words.
    const std::string exact_end = "goto R_" + p + block_end;
    const size_t exact_at = exact.find(exact_end);
    if (exact_at == std::string::npos) return false;
    exact.insert(exact_at + exact_end.size(), "RF_" + p + ":;\n");
    const std::string leave = "        if (!(" + test + ")) goto RF_" + p + ";\n       " + kept + "\n    }\n";
    fast.replace(line + 1, label_at + 1 + label.size() - (line + 1), leave);
    fast.replace(at, gated.size(), "RX_" + p + ":;\n    {\n");
    ++runs;
  }
  if (runs == 0 || fast.find("(c)") != std::string::npos || fast.find("zrv_g") != std::string::npos) return false;
  inside = std::move(fast);
  outside = std::move(exact);
  ixc = needs_ixc;
  return true;
}

// The labels "RX_<p>:;" in front of the fast copy's runs, left out.
std::string WithoutRunLabels(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find("\nRX_"); at != std::string::npos; at = text.find("\nRX_", from)) {
    const size_t end = text.find(":;\n", at);
    if (end == std::string::npos) break;
    out.append(text, from, at + 1 - from);
    from = end + 3;
  }
  return out + text.substr(from);
}

// The fast copy with its runs' products tested roughly first: a zero
// factor's lanes stay in the minimum, so the test fails there too, and
// leaves for the same run in a second fast copy (labels RX_) with the
// exact test, which runs the rest of the loop. A factor that is never
// zero then costs no zero test; one that is costs one pass's rough test
// at each entry. "" where no run has such a product.
std::string RoughCopy(const std::string& fast) {
  std::string rough = fast;
  for (const char* name : {"zrv_fpx_fv32(ZRV_FMUL", "zrv_fpx_fv32(ZRV_FDIV", "zrv_fpx_fv64(ZRV_FMUL",
                           "zrv_fpx_fv64(ZRV_FDIV", "zrv_fpx_fvfma32(", "zrv_fpx_fvfma64("}) {
    const std::string from = name, helper = from.substr(0, from.find('('));
    rough = Replaced(rough, from, helper + "_rough" + from.substr(helper.size()));
  }
  if (rough == fast) return "";
  return WithoutRunLabels(Replaced(rough, "goto RF_", "goto RX_"));
}

// The names a floating-point run's text gives its locals (FpRunLocals): its
// registers' values, deferred stores, lane and flag tests, band, compare
// results and minima.
bool RunLocal(const std::string& name) {
  static const std::set<std::string> kNamed = {"_ok", "_okn", "_bf", "_bfr", "_fln", "_flz", "_ld", "_lvd", "_lvf", "_lf"};
  auto numbered = [&name](const char* prefix) {
    const size_t from = std::char_traits<char>::length(prefix);
    return name.rfind(prefix, 0) == 0 && name.size() > from &&
           name.find_first_not_of("0123456789", from) == std::string::npos;
  };
  return kNamed.count(name) != 0 || numbered("_v") || numbered("_s") || numbered("_lf");
}

bool Names(const std::string& text, const std::string& name) {
  bool found = false;
  RenamedIdentifiers(text, [&](const std::string& n) {
    found = found || n == name;
    return n;
  });
  return found;
}

// The bytes of each element a load or store word accesses.
unsigned AccessBytes(uint32_t w) {
  Address first, second;
  if (PairAddressesOf(w, first, second)) return static_cast<unsigned>(second.offset - first.offset);
  return 1u << a64::AccessScale(w);
}

// Whether `w` writes memory: a store has bit 22 clear (a sign-extending
// load that has it clear too only adds a test).
bool MayStore(uint32_t w) { return !((w >> 22) & 1); }

// What one pass adds to `reg`: the count's step, a pointer's, or 0.
uint64_t StepOf(const LoopShape& shape, unsigned reg) {
  if (reg == shape.counter) return shape.step;
  for (const auto& [r, by] : shape.pointers)
    if (r == reg) return by;
  return 0;
}

// The test that no load of a pass reads bytes that a store of the pass in
// front of it writes, for the copy that runs two passes at once (which
// makes the first pass's stores after the second's loads): "1" where every
// pair is apart by its offsets, "" where one cannot be told on entry (bases
// that move apart from pass to pass, other indexes).
std::string PassesApart(const Image& image, const LoopShape& shape, const std::vector<unsigned>& writes) {
  auto stepped = [&](unsigned reg) { return StepOf(shape, reg); };
  auto invariant = [&](unsigned reg) { return reg == kNoRegister || (reg < kNoRegister && writes[reg] == 0); };
  std::string test = "1";
  for (const auto& [ps, store] : shape.accesses) {
    const uint32_t ws = image.Word(ps);
    if (!MayStore(ws)) continue;
    // Every access counts as a load here (a store too: one that is not may
    // have bit 22 clear).
    for (const auto& [pl, load] : shape.accesses) {
      const uint32_t wl = image.Word(pl);
      if (load.index != store.index || load.shift != store.shift) return "";
      if (load.index != kNoRegister && load.index != shape.counter && !invariant(load.index)) return "";
      const uint64_t index_step = load.index == shape.counter ? shape.step << load.shift : 0;
      const uint64_t base_step = stepped(load.base);
      if (base_step != stepped(store.base) || (base_step == 0 && !(invariant(load.base) && invariant(store.base))))
        return "";
      // The load one pass on less the store, apart from the bases'
      // difference: both bytes ranges apart where it is at least the store's
      // size or at most minus the load's.
      const int64_t sizes = static_cast<int64_t>(AccessBytes(ws) + AccessBytes(wl)) - 1;
      const int64_t shift = load.offset - store.offset + static_cast<int64_t>(index_step + base_step) +
                            static_cast<int64_t>(AccessBytes(wl)) - 1;
      if (load.base == store.base) {
        if (static_cast<uint64_t>(shift) < static_cast<uint64_t>(sizes)) return "";
        continue;
      }
      test += " && (uint64_t)(" + GeneralRegisterLocal(load.base) + " - " + GeneralRegisterLocal(store.base) + Signed(shift) + ") >= " +
              std::to_string(sizes) + "ULL";
    }
  }
  return test;
}

// The vector minima, which the second of two passes run at once goes on
// with (PairedPasses): a sign mask and branch less for the pair.
bool SharedMinimum(const std::string& name) { return name == "_lvd" || name == "_lvf"; }

// The products that may set a vector minimum, whose second pass's forms
// (zrv_fpx_fv64_on) take their magnitudes into it instead.
bool ContinuedProduct(const std::string& name) {
  return name == "zrv_fpx_fv64" || name == "zrv_fpx_fv64_rough" || name == "zrv_fpx_fv32" ||
         name == "zrv_fpx_fv32_rough";
}

// The second pass's text without the lines that start a shared minimum
// afresh.
std::string WithoutMinimumStarts(const std::string& text) {
  std::string out;
  for (size_t from = 0; from < text.size();) {
    const size_t eol = std::min(text.find('\n', from), text.size() - 1);
    const std::string line = text.substr(from, eol + 1 - from);
    if (line.rfind("        _lvd = ", 0) != 0 && line.rfind("        _lvf = ", 0) != 0) out += line;
    from = eol + 1;
  }
  return out;
}

// A copy of the loop's unmasked copy `fast` (labels LW_<h>) that runs two
// passes at once while two or more are left: both passes' loads and
// products, the second going on with the first's vector minimum, one test
// of both, then the first pass's stores and the second's, and the loop's
// steps twice. Where the test fails, the single copy runs from the first of
// the two passes, whose registers, memory and FPSR are as they were in front
// of it (a run makes its stores, its register copies read by the run and its
// integer words only behind its test). The
// second pass's text is the first's with its run locals renamed (`renamed`
// gets their names) and the stepped registers one step on. "" where the
// loop is not one run followed by its steps, compare and branch alone, or
// the second pass could read what the first writes behind its test.
std::string PairedPasses(const Image& image, const LoopShape& shape, const std::string& fast, const std::string& h,
                         std::string& apart, std::set<std::string>& renamed) {
  if (!shape.wide || !shape.exact_end) return "";
  const std::string open = "    {\n", close = "\n    }\n", test_line = "        if (!(";
  const size_t block = fast.find(open), comment_end = fast.find('\n');
  if (block == std::string::npos || fast.rfind("    /* ", 0) != 0 || comment_end + 1 != block) return "";
  const size_t block_end = fast.find(close, block);
  if (block_end == std::string::npos) return "";
  const std::string body = fast.substr(block + open.size(), block_end + 1 - block - open.size());
  const size_t test_at = body.find(test_line), eol = body.find('\n', test_at);
  if (test_at == std::string::npos || eol == std::string::npos) return "";
  const std::string line = body.substr(test_at, eol - test_at);
  const size_t go = line.rfind(")) goto R");
  if (go == std::string::npos || go < test_line.size() || body.find("goto ") != test_at + go + 3 ||
      body.find("goto ", test_at + go + 4) != std::string::npos)
    return "";
  // A scalar minimum's test is one compare and branch, which two passes at
  // once did not make faster (matmul's inner loop: 0.237 -> 0.240 s, its
  // counters and pointers stepped apart); a vector minimum's compare, sign
  // mask and branch they share.
  const std::string test = line.substr(test_line.size(), go - test_line.size());
  if (test.find("zrv_fpx_vfine") == std::string::npos) return "";
  const std::string front = body.substr(0, test_at), behind = body.substr(eol + 1);
  // Behind the block: the steps and the compare, then the branch back.
  const std::string tail = fast.substr(block_end + close.size());
  const std::string back = " goto LW_" + h + ";\n";
  if (tail.size() < back.size() || tail.compare(tail.size() - back.size(), back.size(), back) != 0) return "";
  const size_t branch = tail.rfind('\n', tail.size() - back.size()) + 1;
  const std::string steps = tail.substr(0, branch), branch_line = tail.substr(branch);
  for (const char* other : {"goto", ":;", "ZR_MEM", "zr_in_", "c->", "memcpy"})
    if (steps.find(other) != std::string::npos) return "";
  if (front.find("memcpy((void*)") != std::string::npos || front.find("zr_in_st") != std::string::npos ||
      front.find(":;") != std::string::npos)
    return "";
  // The registers the steps write are the count and the pointers alone, the
  // block writes none of them and none in front of its test, and nothing it
  // writes behind the test does the second pass read in front of it.
  std::vector<bool> moved(kNoRegister, false);
  moved[shape.counter] = true;
  for (const auto& [reg, by] : shape.pointers) moved[reg] = true;
  const std::vector<unsigned> step_writes = LocalWrites(steps), block_writes = LocalWrites(body),
                              behind_writes = LocalWrites(behind);
  const std::vector<unsigned> front_writes = LocalWrites(front);
  for (unsigned r = 0; r < kNoRegister; ++r) {
    if (front_writes[r] != 0) return "";
    if (step_writes[r] != 0 && !moved[r]) return "";
    if (block_writes[r] != 0 && moved[r]) return "";
    if (behind_writes[r] != 0 && Names(front, GeneralRegisterLocal(r))) return "";
  }
  bool shared_copy = false;
  RenamedIdentifiers(behind, [&](const std::string& n) {
    shared_copy = shared_copy || (n.rfind("_vr", 0) == 0 && Names(front, n));
    return n;
  });
  if (shared_copy) return "";
  apart = PassesApart(image, shape, LocalWrites(fast));
  if (apart.empty()) return "";
  auto second = [&](const std::string& text) {
    return RenamedIdentifiers(text, [&](const std::string& n) {
      if (SharedMinimum(n)) return n;
      if (ContinuedProduct(n)) return n + "_on";
      if (RunLocal(n)) {
        renamed.insert(n);
        return n + "_b";
      }
      for (unsigned r = 0; r < kNoRegister; ++r)
        if (moved[r] && n == GeneralRegisterLocal(r)) return "(" + n + " + " + std::to_string(StepOf(shape, r)) + "ULL)";
      return n;
    });
  };
  // Two passes or more left: tested on entry and at the end of each two,
  // where the loop's own end test then only tells the last single pass
  // from none.
  const std::string two_left = "((" + shape.end + " - " + GeneralRegisterLocal(shape.counter) + ") >= " +
                               std::to_string(2 * shape.step) + "ULL)";
  const std::string both = second(test) == test ? test : "(" + test + ") & (" + second(test) + ")";
  std::string passes = front + WithoutMinimumStarts(second(front)) + test_line + both + ")) goto LW_" + h + ";\n" +
                       behind + second(behind);
  // With 256-bit host vectors the two passes run as one on 8 lanes.
  const std::string wide = WidePasses(front, second(front), behind, second(behind), test, "goto LW_" + h + ";");
  if (!wide.empty()) passes = "#if defined(__AVX__)\n" + wide + "#else\n" + passes + "#endif\n";
  return "    if (!" + two_left + ") goto LW_" + h + ";\nLP_" + h + ":;\n" + open + passes + "    }\n" + steps + steps +
         "    if " + two_left + " goto LP_" + h + ";\n" + branch_line + "    goto LE_" + h + ";\n";
}

// Past the function's declarations of the run locals `names` (the line of
// each one's first name after the opening lines, in front of any block), or
// npos where one is not declared there.
size_t PastDeclarations(const std::string& body, size_t frame_end, const std::set<std::string>& names) {
  const size_t block = body.find('{', frame_end);
  size_t after = frame_end;
  for (const std::string& name : names) {
    size_t at = body.find(name, frame_end);
    while (at != std::string::npos &&
           ((at > 0 && IdentifierChar(body[at - 1])) || IdentifierChar(body[at + name.size()])))
      at = body.find(name, at + 1);
    if (at == std::string::npos || at > block) return std::string::npos;
    after = std::max(after, body.find('\n', at) + 1);
  }
  return after;
}

// The declarations of the second pass's run locals (PairedPasses), each of
// its first pass's type, behind the function's declarations of them.
void DeclareSecondPass(std::string& body, size_t frame_end, const std::set<std::string>& renamed) {
  const size_t after = PastDeclarations(body, frame_end, renamed);
  std::string declarations;
  for (const std::string& name : renamed) declarations += " __typeof__(" + name + ") " + name + "_b;";
  if (!declarations.empty() && after != std::string::npos) body.insert(after, "   " + declarations + "\n");
}

}  // namespace

void FunctionEmitter::TestCountedLoopsOnce() {
  // A short function (a byte loop of a string function) is one a compiler
  // inlines into its callers, where it often runs a few passes: a second
  // copy of its loop would cost it that. A loop with a floating-point run
  // is not such a loop (vec_saxpy's whole function is 15 words).
  if (!options_.direct_mem) return;
  const bool short_function = function_.end - function_.start < kShortFunctionBytes;
  const std::set<uint64_t> labels = Labels();
  std::set<std::string> second_pass;  // run locals of paired passes
  auto next_branch = [this](uint64_t p) {
    while (p < function_.end && Reached(p) && (image_.Word(p) & 0x1c000000) != 0x14000000) p += 4;
    return p;
  };
  auto branch_target = [this](uint64_t p) {
    uint64_t target = 0;
    return DirectTarget(image_.Word(p), p, target) ? target : ~uint64_t{0};
  };
  for (auto it = labels.begin(); it != labels.end(); ++it) {
    const uint64_t first = *it;
    // The loop's block: from its label to a branch back to its start, with
    // no branch between but one B.cond out of the loop (its second exit)
    // and no label between but one (a second entry).
    uint64_t branch = next_branch(first), exit_at = 0, middle = 0;
    if (branch < function_.end && Reached(branch) && branch_target(branch) != first) {
      exit_at = branch;
      branch = next_branch(exit_at + 4);
    }
    if (branch >= function_.end || branch < first + 12 || !Reached(branch)) continue;
    const uint64_t exit_to = exit_at == 0 ? 0 : branch_target(exit_at);
    if (exit_at != 0 && (!a64::IsBCond(image_.Word(exit_at)) || (exit_to >= first && exit_to <= branch))) continue;
    auto next = std::next(it);
    if (next != labels.end() && *next < branch) middle = *next++;
    if (next != labels.end() && *next <= branch) continue;
    const uint32_t w = image_.Word(branch);
    if (!a64::IsBCond(w) || first != branch_target(branch)) continue;
    const std::string label = "L_" + Hex(first) + ":;\n";
    const size_t label_at = body_.find(label, frame_end_);
    const std::string jump = "goto L_" + Hex(first) + ";";
    const size_t comment_at = body_.find("/* " + Hex(branch) + ": ", label_at);
    if (label_at == std::string::npos || comment_at == std::string::npos) continue;
    const size_t jump_at = body_.find(jump, comment_at);
    const size_t line_end = jump_at == std::string::npos ? jump_at : body_.find('\n', jump_at);
    if (line_end == std::string::npos) continue;
    const size_t text_at = label_at + label.size();
    const std::string text = body_.substr(text_at, line_end + 1 - text_at);
    // Only the loop's own words: no other label, jump, return, call or
    // copy of the record but the second exit and entry, a floating-point
    // run's own jump past its words, and the vector copies stored for and
    // loaded after an exact helper, which computes on the record's vector
    // registers alone. A loop with a second entry holds no run, whose
    // labels its fast copies would repeat.
    const std::string exit_jump = exit_at == 0 ? "" : "goto L_" + Hex(exit_to) + ";";
    const std::string entry = middle == 0 ? "" : "\nL_" + Hex(middle) + ":;\n";
    if ((exit_at != 0 && Occurrences(text, exit_jump) != 1) || (middle != 0 && Occurrences(text, entry) != 1)) continue;
    std::string own = text;
    if (middle != 0) own = Replaced(own, entry, "\n");
    if (exit_at != 0) own = Replaced(own, exit_jump, "");
    const bool runs = text.find("goto R_") != std::string::npos;
    bool plain = OnlyRunJumps(own, jump) && (!short_function || runs) && (middle == 0 || !runs) &&
                 VectorOnlyCalls(image_, first, branch, text);
    for (uint64_t p = first; p <= branch; p += 4) plain = plain && !options_.modded_words.count(p);
    for (const char* other : {"return", "c->", "XS(", "XL(", "FS(", "FL(", "__asm", "zr_window", "dudori_unhandled"})
      plain = plain && text.find(other) == std::string::npos;
    if (!plain) continue;
    LoopShape shape;
    const std::string test = WindowTest(image_, first, branch, exit_at, middle, text, shape);
    if (test.empty()) continue;
    std::string inside = Replaced(Replaced(Replaced(text, jump, "goto LW_" + Hex(first) + ";"), "goto R_", "goto RW_"),
                                 "\nR_", "\nRW_");
    inside = Replaced(inside, "dudori_ldp", "zr_in_ldp");
    inside = Replaced(inside, "dudori_stp", "zr_in_stp");
    inside = Replaced(inside, "dudori_load", "zr_in_load");
    inside = Replaced(inside, "dudori_store", "zr_in_store");
    inside = Replaced(inside, "ZR_MEM_AT(", "ZR_MEM_IN(");
    if (inside.find("dudori_") != std::string::npos || inside.find("ZR_MEM_AT") != std::string::npos) continue;
    const std::string h = Hex(first);
    std::string outside = Replaced(text, jump, "goto LM_" + h + ";");
    // Entered at its second label, the loop takes the test there too: the
    // label leads to the copy it picks, each copy's own label renamed.
    std::string second_entry;
    if (middle != 0) {
      inside = Replaced(inside, entry, "\nLN_" + h + ":;\n");
      outside = Replaced(outside, entry, "\nLO_" + h + ":;\n");
      second_entry = entry.substr(1) + "    if (" + test + ") goto LN_" + h + ";\n    goto LO_" + h + ";\n";
    }
    bool ixc = true;
    const bool no_calls = LeaveAtFailedRuns(inside, outside, ixc);
    const std::string gate = !no_calls ? "" : ixc ? "(zrv_g & 2u) && " : "(zrv_g & 1u) && ";
    // The exact fast copy behind the rough one, where there is one.
    std::string exact_inside;
    if (no_calls) {
      const std::string rough = RoughCopy(inside);
      if (!rough.empty()) {
        exact_inside = "LT_" + h + ":;\n" + Replaced(inside, "goto LW_" + h + ";", "goto LT_" + h + ";") +
                       "    goto LE_" + h + ";\n";
        inside = rough;
      } else {
        inside = WithoutRunLabels(inside);
      }
    }
    // Two passes at once in front of the single copy, where the loop runs
    // as many as two.
    std::string apart;
    std::set<std::string> renamed;
    std::string paired = no_calls ? PairedPasses(image_, shape, inside, h, apart, renamed) : "";
    if (PastDeclarations(body_, frame_end_, renamed) == std::string::npos) paired.clear();
    if (!paired.empty()) {
      second_pass.insert(renamed.begin(), renamed.end());
      paired = (apart == "1" ? "" : "    if (!(" + apart.substr(5) + ")) goto LW_" + h + ";\n") + paired;
    }
    const std::string loop = "    if (!(" + gate + test + ")) goto LM_" + h + ";\n" + paired + "LW_" + h + ":;\n" + inside +
                             "    goto LE_" + h + ";\n" + exact_inside + second_entry + "LM_" + h + ":;\n" + outside + "LE_" + h +
                             ":;\n";
    body_.replace(text_at, text.size(), loop);
  }
  DeclareSecondPass(body_, frame_end_, second_pass);
}

}  // namespace kestrune
