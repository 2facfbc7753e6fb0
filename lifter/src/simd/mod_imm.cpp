// The modified-immediate group: MOVI, MVNI, ORR, BIC and the vector FMOV.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

uint64_t BothWords(uint64_t word32) { return word32 | word32 << 32; }

uint64_t AllQuarters(uint64_t quarter) { return quarter * 0x0001000100010001ULL; }

// The 64-bit pattern of imm8 under cmode and op; false for the encoding
// without a 64-bit form (FMOV of a double with Q clear).
bool Expand(unsigned q, unsigned op, unsigned cmode, uint64_t imm8, uint64_t& pattern) {
  if (cmode < 8) {
    pattern = BothWords(imm8 << (8 * (cmode / 2)));
  } else if (cmode < 12) {
    pattern = AllQuarters(imm8 << (cmode < 10 ? 0 : 8));
  } else if (cmode == 12) {
    pattern = BothWords(imm8 << 8 | 0xFF);
  } else if (cmode == 13) {
    pattern = BothWords(imm8 << 16 | 0xFFFF);
  } else if (cmode == 14 && !op) {
    pattern = imm8 * 0x0101010101010101ULL;
  } else if (cmode == 14) {
    pattern = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (imm8 & (1u << i)) pattern |= 0xFFULL << (8 * i);
    }
  } else if (!op) {
    pattern = BothWords(ExpandFpImm(static_cast<unsigned>(imm8), false));
  } else {
    if (!q) return false;
    pattern = ExpandFpImm(static_cast<unsigned>(imm8), true);
  }
  return true;
}

}  // namespace

uint64_t ExpandFpImm(unsigned imm8, bool is_double) {
  uint64_t sign = (imm8 >> 7) & 1, b = (imm8 >> 6) & 1, low = imm8 & 0x3F;
  if (is_double) {
    return sign << 63 | (b ^ 1) << 62 | (b ? 0xFFULL : 0) << 54 | low << 48;
  }
  return sign << 31 | (b ^ 1) << 30 | (b ? 0x1FULL : 0) << 25 | low << 19;
}

std::string ModImm(unsigned q, unsigned op, unsigned cmode, unsigned imm8, unsigned rd) {
  uint64_t pattern = 0;
  if (!Expand(q, op, cmode, imm8, pattern)) return "";
  std::string literal = std::to_string(pattern) + "ULL";
  std::string constant = Init("zrv_u64x2", {literal, literal});
  std::string text;
  if (cmode < 12 && (cmode & 1)) {  // ORR, BIC
    text = Load("zrv_u64x2", "d", rd, 0) + "zrv_u64x2 r = d " + (op ? "& ~" : "| ") + constant + "; ";
  } else {  // MOVI, MVNI, FMOV
    text = std::string("zrv_u64x2 r = ") + (op && cmode < 14 ? "~" : "") + constant + "; ";
  }
  return text + Store(rd, "r", q);
}

}  // namespace kestrune::simd
