#include "simd/text.h"

#include <cstdio>

namespace kestrune::simd {

std::string Reg(unsigned n) { return "c->vreg[" + std::to_string(n) + "]"; }

std::string Gpr(unsigned n) {
  return n == 31 ? std::string("0ULL") : "c->x[" + std::to_string(n) + "]";
}

std::string Lane(const std::string& expression, unsigned index) {
  return expression + "[" + std::to_string(index) + "]";
}

std::string T(bool is_signed, unsigned lane_bits, unsigned bytes) {
  return std::string("zrv_") + (is_signed ? "s" : "u") + std::to_string(lane_bits) + "x" +
         std::to_string(bytes * 8 / lane_bits);
}

std::string K(int64_t value, bool is_signed, unsigned lane_bits) {
  if (lane_bits != 64) return std::to_string(value);
  if (is_signed) return std::to_string(value) + "LL";
  return std::to_string(static_cast<uint64_t>(value)) + "ULL";
}

std::string Init(const std::string& type, const std::vector<std::string>& elements) {
  std::string text = "(" + type + "){";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i) text += ", ";
    text += elements[i];
  }
  return text + "}";
}

std::string Qc(const std::string& mask, unsigned bytes) {
  return "c->fpsr |= zrv_qc(&" + mask + ", " + std::to_string(bytes) + "); ";
}

namespace {

// The bytes of a "zrv_" vector type by its name, 0 for any other type.
unsigned VectorBytes(const std::string& type) {
  unsigned bits = 0, lanes = 0;
  char sign = 0;
  if (std::sscanf(type.c_str(), "zrv_%c%ux%u", &sign, &bits, &lanes) != 3 || (sign != 's' && sign != 'u'))
    return 0;
  return bits * lanes / 8;
}

}  // namespace

// Registers move whole: a half is taken from or put into all 16 bytes
// (zrv_half64 and zrv_low64 of "zr_simd.h"), so that a function's copy of a
// register stays one vector for the compiler rather than two 64-bit halves
// that travel through general registers. A compound literal with a comma
// stands in parentheses, as memcpy may be a macro.
std::string Load(const std::string& type, const std::string& name, unsigned n, unsigned offset) {
  if (VectorBytes(type) == 8 && (offset == 0 || offset == 8))
    return type + " " + name + "; memcpy(&" + name + ", &(uint64_t){zrv_half64((const uint8_t*)" + Reg(n) + ", " +
           std::to_string(offset / 8) + ")}, 8); ";
  std::string at = offset ? " + " + std::to_string(offset) : std::string();
  return type + " " + name + "; memcpy(&" + name + ", (const uint8_t*)" + Reg(n) + at +
         ", sizeof " + name + "); ";
}

std::string LoadHalf(bool is_signed, unsigned lane_bits, const std::string& name, unsigned n, bool high) {
  const unsigned lanes = 64 / lane_bits;
  std::string text = Load(T(is_signed, lane_bits, 16), name + "q", n, 0) + T(is_signed, lane_bits, 8) + " " +
                     name + " = __builtin_shufflevector(" + name + "q, " + name + "q";
  for (unsigned i = 0; i < lanes; ++i) text += ", " + std::to_string(high ? lanes + i : i);
  return text + "); ";
}

std::string Store(unsigned n, const std::string& name, bool q) {
  if (q) return "memcpy(" + Reg(n) + ", &" + name + ", 16); ";
  return "memcpy(" + Reg(n) + ", &((zrv_u64x2){zrv_low64(&" + name + "), 0}), 16); ";
}

std::string StoreNarrow(unsigned n, const std::string& name, bool q) {
  if (q)
    return "memcpy(" + Reg(n) + ", &((zrv_u64x2){zrv_half64((const uint8_t*)" + Reg(n) + ", 0), zrv_low64(&" +
           name + ")}), 16); ";
  return Store(n, name, false);
}

}  // namespace kestrune::simd
