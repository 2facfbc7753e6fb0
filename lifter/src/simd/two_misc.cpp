// Two-register miscellaneous operations (vector forms): reversals, pairwise
// widening additions, CNT, NOT, compares with zero, ABS and NEG, the sign-bit
// FABS and FNEG, and the narrowing moves.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// SADDLP / UADDLP and the accumulating SADALP / UADALP.
std::string PairwiseLong(unsigned q, unsigned u, unsigned lane, bool accumulate, unsigned rd,
                         unsigned rn) {
  const std::string wu = T(false, 2 * lane, 16), ws = T(true, 2 * lane, 16);
  const std::string l = std::to_string(lane);
  std::string text = Load(wu, "w", rn, 0);
  if (u) {
    text += wu + " sum = (w & " + K((int64_t{1} << lane) - 1, false, 2 * lane) + ") + (w >> " + l + "); ";
  } else {
    // The even element sign-extended by shifting it up and back down, the odd
    // one by an arithmetic shift.
    text += wu + " sum = (" + wu + ")((" + ws + ")(w << " + l + ") >> " + l + ") + (" + wu + ")((" +
            ws + ")w >> " + l + "); ";
  }
  if (accumulate) text += Load(wu, "d", rd, 0) + "sum += d; ";
  return text + Store(rd, "sum", q);
}

// CMGT, CMGE, CMEQ, CMLE, CMLT against zero, always on signed lanes.
std::string CompareZero(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                        unsigned rn) {
  static const char* const cmp[6] = {">", ">=", "==", "<=", "<", ""};
  const char* op = cmp[(opcode - 8) * 2 + u];
  if ((size == 3 && !q) || !*op) return "";
  const std::string ts = T(true, 8u << size, 16);
  return Load(ts, "a", rn, 0) + ts + " r = (" + ts + ")(a " + op + " 0); " + Store(rd, "r", q);
}

// ABS (wrapping, so the most negative lane stays) and NEG.
std::string AbsNeg(unsigned q, unsigned u, unsigned size, unsigned rd, unsigned rn) {
  if (size == 3 && !q) return "";
  const std::string ts = T(true, 8u << size, 16), tu = T(false, 8u << size, 16);
  std::string text = Load(ts, "a", rn, 0);
  if (u) {
    text += tu + " r = (" + tu + "){0} - (" + tu + ")a; ";
  } else {
    text += tu + " m = (" + tu + ")(a < 0); " + tu + " r = ((" + tu + ")a ^ m) - m; ";
  }
  return text + Store(rd, "r", q);
}

// FABS / FNEG change only the sign bit, so no status flag is involved.
std::string SignBit(unsigned q, unsigned u, unsigned size, unsigned rd, unsigned rn) {
  if (size < 2 || (size == 3 && !q)) return "";
  const bool is_double = size == 3;
  const std::string tu = T(false, is_double ? 64 : 32, 16);
  const std::string sign = is_double ? "0x8000000000000000ULL" : "0x80000000u";
  return Load(tu, "a", rn, 0) + tu + " r = a " + (u ? "^ " : "& ~") + sign + "; " + Store(rd, "r", q);
}

// CNT: the set bits of each byte, summed in pairs, nibbles and bytes.
std::string Count(unsigned q, unsigned rd, unsigned rn) {
  return Load("zrv_u8x16", "a", rn, 0) +
         "zrv_u8x16 p = a - ((a >> 1) & 0x55); zrv_u8x16 n = (p & 0x33) + ((p >> 2) & 0x33); "
         "zrv_u8x16 r = (n + (n >> 4)) & 0x0f; " +
         Store(rd, "r", q);
}

// XTN, SQXTUN, SQXTN and UQXTN: the 2L-bit lanes of Rn into L-bit lanes.
std::string Narrow(unsigned q, unsigned u, unsigned lane, unsigned opcode, unsigned rd,
                   unsigned rn) {
  const unsigned wide = 2 * lane;
  const std::string ws = T(true, wide, 16), wu = T(false, wide, 16);
  const std::string ns = T(true, lane, 8), nu = T(false, lane, 8);
  if (opcode == 18 && !u) {  // XTN
    return Load(ws, "a", rn, 0) + nu + " n = __builtin_convertvector((" + wu + ")a, " + nu + "); " +
           StoreNarrow(rd, "n", q);
  }
  const bool source_signed = opcode == 18 || !u;
  const bool result_signed = opcode == 20 && !u;
  const int64_t lo = result_signed ? -(int64_t{1} << (lane - 1)) : 0;
  const int64_t hi = result_signed ? (int64_t{1} << (lane - 1)) - 1 : (int64_t{1} << lane) - 1;
  const std::string source = source_signed ? ws : wu, result = result_signed ? ns : nu;
  return Load(source, "a", rn, 0) +
         Clamp("a", source, source_signed, wide, lo, hi, source_signed, source_signed) + result +
         " n = __builtin_convertvector(r, " + result + "); " + Qc("m", 16) + StoreNarrow(rd, "n", q);
}

// SHLL / SHLL2: the lanes of a half of Rn widened and shifted left by
// their own width.
std::string ShiftLeftLong(unsigned q, unsigned lane, unsigned rd, unsigned rn) {
  const std::string wide = T(false, 2 * lane, 16);
  return LoadHalf(false, lane, "n", rn, q) + wide + " r = __builtin_convertvector(n, " + wide + ") << " +
         std::to_string(lane) + "; " + Store(rd, "r", true);
}

}  // namespace

std::string TwoMisc(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd,
                    unsigned rn) {
  const unsigned lane = 8u << size;
  switch (opcode) {
    case 0:  // REV64 / REV32
      return Rev(q, size, u ? 32 : 64, rd, rn);
    case 1:  // REV16
      return u ? "" : Rev(q, size, 16, rd, rn);
    case 2:  // SADDLP / UADDLP
    case 6:  // SADALP / UADALP
      return size == 3 ? "" : PairwiseLong(q, u, lane, opcode == 6, rd, rn);
    case 5:  // CNT and NOT; RBIT is left to the translator
      if (size != 0) return "";
      return u ? Load("zrv_u64x2", "a", rn, 0) + "zrv_u64x2 r = ~a; " + Store(rd, "r", q) : Count(q, rd, rn);
    case 8:
    case 9:
    case 10:
      return CompareZero(q, u, size, opcode, rd, rn);
    case 11:  // ABS / NEG
      return AbsNeg(q, u, size, rd, rn);
    case 15:  // FABS / FNEG
      return SignBit(q, u, size, rd, rn);
    case 18:
    case 20:
      return size == 3 ? "" : Narrow(q, u, lane, opcode, rd, rn);
    case 19:  // SHLL / SHLL2
      return size == 3 || !u ? "" : ShiftLeftLong(q, lane, rd, rn);
    default:
      return "";
  }
}

}  // namespace kestrune::simd
