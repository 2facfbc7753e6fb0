// The generated header "zr_simd.h": the host vector types of the lifted
// vector code, the native floating-point fast path and the saturation helper.
#include <string>

#include "simd/fast_path.h"
#include "simd/simd.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// "ZRV_T(name, lane type, bytes)" lines for every declared vector type.
std::string TypeDeclarations() {
  std::string text;
  for (unsigned bytes : {8u, 16u, 32u}) {
    for (bool is_signed : {true, false}) {
      for (unsigned bits : {8u, 16u, 32u, 64u}) {
        if (bytes == 32 && bits == 8) continue;  // no 32-byte type of bytes
        text += "ZRV_T(" + T(is_signed, bits, bytes) + ", " + (is_signed ? "int" : "uint") +
                std::to_string(bits) + "_t, " + std::to_string(bytes) + ")\n";
      }
    }
  }
  return text;
}

std::string BuildHeader() {
  return "/* zr_simd.h: host vector types for the lifted vector code, written by kestrune. */\n"
         "#pragma once\n"
         "#include <stdint.h>\n"
         "#include <string.h>\n"
         "\n"
         "/* Vector types of the GCC/Clang vector extension, named zrv_ + s or u +\n"
         " * lane width + x + lane count: 8 and 16 bytes for the guest's 64- and\n"
         " * 128-bit registers, 32 bytes for doubled-width intermediates of a whole\n"
         " * register. Values move to and from the register record with memcpy. */\n"
         "#define ZRV_T(name, lane, bytes) typedef lane name __attribute__((vector_size(bytes)));\n" +
         TypeDeclarations() +
         "#undef ZRV_T\n"
         "\n"
         "#ifdef DUDORI_FPX_FPCR_MASK\n" +
         FastPathHeaderSection() +
         "#endif /* DUDORI_FPX_FPCR_MASK */\n"
         "\n"
         "/* The 64-bit half i of a register's 16 bytes, read whole, and the\n"
         " * first 8 bytes of a value. */\n"
         "static inline uint64_t zrv_half64(const uint8_t* r, unsigned i) {\n"
         "    zrv_u64x2 w;\n"
         "    memcpy(&w, r, 16);\n"
         "    return w[i];\n"
         "}\n"
         "static inline uint64_t zrv_low64(const void* v) {\n"
         "    uint64_t w;\n"
         "    memcpy(&w, v, 8);\n"
         "    return w;\n"
         "}\n"
         "\n"
         "/* Lane i: a[i] * b[i] + a[i + 4] * b[i + 4], the products of 16-bit\n"
         " * signed lanes summed modulo 2^32 (both halves of a widening\n"
         " * multiply-accumulate at once). The host's multiply-add of adjacent\n"
         " * pairs wraps the same way: only four lanes of -32768 overflow. */\n"
         "static inline zrv_u32x4 zrv_dot16(zrv_s16x8 a, zrv_s16x8 b) {\n"
         "#if defined(__SSE2__)\n"
         "    zrv_s16x8 ai = __builtin_shufflevector(a, a, 0, 4, 1, 5, 2, 6, 3, 7);\n"
         "    zrv_s16x8 bi = __builtin_shufflevector(b, b, 0, 4, 1, 5, 2, 6, 3, 7);\n"
         "    return (zrv_u32x4)__builtin_ia32_pmaddwd128(ai, bi);\n"
         "#else\n"
         "    zrv_s16x4 al = __builtin_shufflevector(a, a, 0, 1, 2, 3), ah = __builtin_shufflevector(a, a, 4, 5, 6, 7);\n"
         "    zrv_s16x4 bl = __builtin_shufflevector(b, b, 0, 1, 2, 3), bh = __builtin_shufflevector(b, b, 4, 5, 6, 7);\n"
         "    return (zrv_u32x4)__builtin_convertvector(al, zrv_s32x4) * (zrv_u32x4)__builtin_convertvector(bl, zrv_s32x4) +\n"
         "           (zrv_u32x4)__builtin_convertvector(ah, zrv_s32x4) * (zrv_u32x4)__builtin_convertvector(bh, zrv_s32x4);\n"
         "#endif\n"
         "}\n"
         "\n"
         "/* FPSR.QC (bit 27) when any of the first `bytes` bytes (8 or 16) of a\n"
         " * saturation mask is set; branch-free, the mask is read with memcpy. */\n"
         "static inline uint64_t zrv_qc(const void* mask, size_t bytes) {\n"
         "    uint64_t w[2] = {0, 0};\n"
         "    memcpy(w, mask, bytes);\n"
         "    return (uint64_t)((w[0] | w[1]) != 0) << 27;\n"
         "}\n";
}

}  // namespace

const std::string& Header() {
  static const std::string text = BuildHeader();
  return text;
}

}  // namespace kestrune::simd
