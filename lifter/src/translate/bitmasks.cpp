// The logical-immediate decoder (DecodeBitMasks of the architecture, the
// element mask only).
#include "translate.h"

namespace zunt::dudori {

namespace {

int HighestSetBit(unsigned value) {
  int index = -1;
  for (int bit = 0; bit < 32; ++bit)
    if ((value >> bit) & 1u) index = bit;
  return index;
}

uint64_t RotateRight(uint64_t value, unsigned amount, unsigned esize) {
  if (amount == 0) return value;
  uint64_t mask = esize == 64 ? ~0ULL : (1ULL << esize) - 1;
  return ((value >> amount) | (value << (esize - amount))) & mask;
}

}  // namespace

bool DecodeBitMasks(unsigned n, unsigned imms, unsigned immr, bool is64, uint64_t& mask) {
  if (n != 0 && !is64) return false;
  int len = HighestSetBit(((n & 1u) << 6) | (~imms & 0x3fu));
  if (len < 1) return false;
  unsigned esize = 1u << len;
  unsigned levels = esize - 1;
  unsigned s = imms & levels;
  unsigned r = immr & levels;
  if (s == levels) return false;  // an all-ones element is reserved
  uint64_t welem = (1ULL << (s + 1)) - 1;  // s + 1 is at most 63 here
  uint64_t element = RotateRight(welem, r, esize);
  uint64_t replicated = 0;
  for (unsigned pos = 0; pos < 64; pos += esize) replicated |= element << pos;
  mask = is64 ? replicated : (replicated & 0xffffffffULL);
  return true;
}

}  // namespace zunt::dudori
