// Shifts by immediate (vector forms), with the narrowing and saturating
// shifts, and the shift and clamp texts that the two-register group shares.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// One decoded shift-by-immediate word.
struct ShiftFields {
  unsigned q, u, opcode, rd, rn;
  unsigned e;      // lane width of the (narrow) elements
  unsigned right;  // 1 to e
  unsigned left;   // 0 to e - 1
};

std::string RightShifts(const ShiftFields& f) {
  const bool is_signed = !f.u;
  const std::string te = T(is_signed, f.e, 16), tu = T(false, f.e, 16);
  const std::string x = (f.opcode & 4) ? RoundShr("a", te, is_signed, f.e, f.right)
                                       : Shr("a", te, is_signed, f.e, f.right);
  std::string text = Load(te, "a", f.rn, 0);
  if (f.opcode & 2) {  // SSRA, USRA, SRSRA, URSRA accumulate
    text += Load(tu, "d", f.rd, 0) + tu + " r = d + (" + tu + ")" + x + "; ";
  } else {
    text += tu + " r = (" + tu + ")" + x + "; ";
  }
  return text + Store(f.rd, "r", f.q);
}

std::string LeftShift(const ShiftFields& f) {
  const std::string tu = T(false, f.e, 16);
  return Load(tu, "a", f.rn, 0) + tu + " r = a << " + std::to_string(f.left) + "; " + Store(f.rd, "r", f.q);
}

// SHRN, RSHRN and the saturating narrowing shifts, opcodes 16 to 19.
std::string NarrowingShifts(const ShiftFields& f) {
  const bool plain = f.opcode < 18 && !f.u;
  const bool source_signed = plain ? false : (f.opcode < 18 || !f.u);
  const bool result_signed = f.opcode >= 18 && !f.u;
  const unsigned wide = 2 * f.e;
  const std::string tx = T(source_signed, wide, 16);
  const std::string y = (f.opcode & 1) ? RoundShr("a", tx, source_signed, wide, f.right)
                                       : Shr("a", tx, source_signed, wide, f.right);
  std::string text = Load(tx, "a", f.rn, 0) + tx + " t = " + y + "; ";
  if (plain) {
    const std::string nu = T(false, f.e, 8);
    return text + nu + " n = __builtin_convertvector(t, " + nu + "); " + StoreNarrow(f.rd, "n", f.q);
  }
  const int64_t lo = result_signed ? -(int64_t{1} << (f.e - 1)) : 0;
  const int64_t hi = result_signed ? (int64_t{1} << (f.e - 1)) - 1 : (int64_t{1} << f.e) - 1;
  const std::string nr = T(result_signed, f.e, 8);
  return text + Clamp("t", tx, source_signed, wide, lo, hi, source_signed, source_signed) + nr +
         " n = __builtin_convertvector(r, " + nr + "); " + Qc("m", 16) + StoreNarrow(f.rd, "n", f.q);
}

// SSHLL / USHLL (SXTL / UXTL with a zero shift): always a 16-byte result.
std::string WideningShift(const ShiftFields& f) {
  const bool is_signed = !f.u;
  const std::string tw = T(is_signed, 2 * f.e, 16);
  const std::string twu = T(false, 2 * f.e, 16);
  return LoadHalf(is_signed, f.e, "n", f.rn, f.q) + twu + " r = (" + twu + ")__builtin_convertvector(n, " + tw +
         ") << " + std::to_string(f.left) + "; " + Store(f.rd, "r", true);
}

}  // namespace

std::string Shr(const std::string& x, const std::string& type, bool is_signed, unsigned bits,
                unsigned shift) {
  if (shift == bits) {
    // A C shift by the full lane width is undefined: fill with the sign, or zero.
    return is_signed ? "(" + x + " >> " + std::to_string(bits - 1) + ")" : "(" + type + "){0}";
  }
  return "(" + x + " >> " + std::to_string(shift) + ")";
}

std::string RoundShr(const std::string& x, const std::string& type, bool is_signed,
                     unsigned bits, unsigned shift) {
  if (shift == bits) {
    // Rounding away the whole lane leaves 0 for signed lanes and the top bit
    // for unsigned ones.
    return is_signed ? "(" + type + "){0}"
                     : "((" + x + " >> " + std::to_string(bits - 1) + ") & 1)";
  }
  // Adding the last bit shifted out rounds without overflowing the lane.
  return "((" + x + " >> " + std::to_string(shift) + ") + ((" + x + " >> " +
         std::to_string(shift - 1) + ") & 1))";
}

std::string Clamp(const std::string& x, const std::string& type, bool is_signed, unsigned bits,
                  int64_t lo, int64_t hi, bool lower, bool lower_signed) {
  const std::string high = K(hi, is_signed, bits), low = K(lo, is_signed, bits);
  std::string text = type + " m_hi = (" + type + ")(" + x + " > " + high + "); ";
  if (lower) {
    text += type + " m_lo = (" + type + ")(" + x + " < " + K(lo, lower_signed, bits) + "); " + type +
            " m = m_hi | m_lo; " + type + " r = (" + x + " & ~m) | (m_hi & " + high + ") | (m_lo & " +
            low + "); ";
  } else {
    text += type + " m = m_hi; " + type + " r = (" + x + " & ~m) | (m_hi & " + high + "); ";
  }
  return text;
}

std::string ShiftImm(unsigned q, unsigned u, unsigned immhb, unsigned opcode, unsigned rd,
                     unsigned rn) {
  const unsigned immh = immhb >> 3;
  if (immh == 0) return "";
  const unsigned e = (immh & 8) ? 64 : (immh & 4) ? 32 : (immh & 2) ? 16 : 8;
  const ShiftFields f{q, u, opcode, rd, rn, e, 2 * e - immhb, immhb - e};
  if (e == 64) {
    // Only the full-width SHL and the plain right shifts exist for 2D here.
    const bool covered = opcode == 0 || opcode == 2 || opcode == 4 || opcode == 6 ||
                         (opcode == 10 && !u);
    if (!covered || !q) return "";
  }
  switch (opcode) {
    case 0:  // SSHR / USHR
    case 2:  // SSRA / USRA
    case 4:  // SRSHR / URSHR
    case 6:  // SRSRA / URSRA
      return RightShifts(f);
    case 10:  // SHL; SLI is left to the translator
      return u ? "" : LeftShift(f);
    case 16:
    case 17:
    case 18:
    case 19:
      return NarrowingShifts(f);
    case 20:
      return WideningShift(f);
    default:
      return "";
  }
}

// The scalar forms on the register's low 64 bits as an integer (which the
// conversions that often follow take from a general register anyway); the
// high half becomes zero, as the scalar forms write it.
std::string ScalarShiftImm(unsigned u, unsigned immhb, unsigned opcode, unsigned rd, unsigned rn) {
  // immh 1xxx: the 64-bit shifts; the narrower immh are the saturating and
  // narrowing scalar forms, left to the translator.
  if (!(immhb & 0x40)) return "";
  const unsigned right = 128 - immhb, left = immhb - 64;
  const bool is_signed = !u;
  const std::string type = is_signed ? "int64_t" : "uint64_t";
  const std::string store = "memcpy(" + Reg(rd) + ", &((zrv_u64x2){r, 0}), 16); ";
  switch (opcode) {
    case 0:  // SSHR / USHR
    case 2:  // SSRA / USRA
    case 4:  // SRSHR / URSHR
    case 6: {  // SRSRA / URSRA
      const std::string x =
          (opcode & 4) ? RoundShr("a", type, is_signed, 64, right) : Shr("a", type, is_signed, 64, right);
      std::string text = Load(type, "a", rn, 0);
      if (opcode & 2) return text + Load("uint64_t", "d", rd, 0) + "uint64_t r = d + (uint64_t)" + x + "; " + store;
      return text + "uint64_t r = (uint64_t)" + x + "; " + store;
    }
    case 10:  // SHL; SLI is left to the translator
      if (u) return "";
      return Load("uint64_t", "a", rn, 0) + "uint64_t r = a << " + std::to_string(left) + "; " + store;
    default:
      return "";
  }
}

}  // namespace kestrune::simd
