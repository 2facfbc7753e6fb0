// Conversions between floating point and integers, with and without a
// fixed-point scale, and FMOV between general and floating-point registers.
// The conversions call the exact helpers of the generated runtime header,
// which round, saturate and raise FPSR flags as the guest does.
#include <string>

#include "scalar_fp_groups.h"
#include "translate.h"

namespace zunt::dudori {
namespace {

// The fields every conversion shares. Only single and double precision are
// translated, and S (bit 29) must be clear.
struct ConversionFields {
  bool sf;         // 64-bit general register
  bool is_double;  // type 1
  unsigned rmode, opcode, d, n;
};

bool ReadConversion(const Emission& e, ConversionFields& f) {
  unsigned type = e.Field(22, 2);
  if (type > 1 || e.Bit(29)) return false;
  f = {e.Bit(31), type == 1, e.Field(19, 2), e.Field(16, 3), e.Field(0, 5), e.Field(5, 5)};
  return true;
}

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

const char* FpBits(const ConversionFields& f) { return f.is_double ? "64" : "32"; }
const char* IntBits(const ConversionFields& f) { return f.sf ? "64" : "32"; }

// "c->x[d]=" or, for the zero register, "(void)" so that the flags are kept.
std::string IntegerDestination(unsigned d) {
  return d == kRegister31 ? "(void)" : "c->x[" + std::to_string(d) + "]=";
}

// FCVTNS to FCVTAU: rounding mode code 0 to 4 of the runtime helper.
void EmitToInteger(Emission& e, const ConversionFields& f, unsigned rounding, bool is_signed) {
  e.EmitLine(IntegerDestination(f.d) + "dudori_fp_to_int(c->vreg[" + std::to_string(f.n) + "][0]&" +
             (f.is_double ? "UINT64_MAX" : "UINT64_C(0xffffffff)") + "," + FpBits(f) + "," +
             IntBits(f) + "," + (is_signed ? "1" : "0") + "," + std::to_string(rounding) +
             ",c->fpcr,&c->fpsr);");
}

// SCVTF, UCVTF from the whole X register; the helper reads its low bits.
void EmitFromInteger(Emission& e, const ConversionFields& f, bool is_signed) {
  std::string d = std::to_string(f.d);
  e.EmitLine("{ uint64_t _r=dudori_fixed_to_fp(" + Xz(f.n) + "," + FpBits(f) + "," + IntBits(f) +
             ",0," + (is_signed ? "1" : "0") + ",c->fpcr,&c->fpsr); c->vreg[" + d +
             "][0]=0; c->vreg[" + d + "][1]=0; c->vreg[" + d + "][0]=_r; }");
}

// FMOV Wd, Sn / Xd, Dn (opcode 6) and FMOV Sd, Wn / Dd, Xn (opcode 7): bits
// copied, the rest of the destination cleared.
Outcome EmitMove(Emission& e, const ConversionFields& f) {
  if (f.sf != f.is_double) return Refuse(e);  // W with D, X with S: unallocated
  const char* size = f.is_double ? "8" : "4";
  std::string d = std::to_string(f.d), n = std::to_string(f.n);
  if (f.opcode == 6) {
    if (f.d == kRegister31) return Refuse(e);
    e.EmitLine(std::string("{ uint64_t _r=0; memcpy(&_r,&c->vreg[") + n + "][0]," + size +
               "); c->x[" + d + "]=_r; }");
  } else {
    std::string source = f.n == kRegister31 ? "(uint64_t){0}" : "c->x[" + n + "]";
    e.EmitLine("{ c->vreg[" + d + "][0]=0; c->vreg[" + d + "][1]=0; memcpy(&c->vreg[" + d +
               "][0],&" + source + "," + size + "); }");
  }
  return Outcome::kDone;
}

}  // namespace

// Bit 21 set, bits 15-10 clear: rmode (bits 20-19) and opcode (18-16) pick
// the form. FMOV to and from the top half (rmode 1), FJCVTZS and every
// unallocated pair are refused.
Outcome TranslateFpIntegerConversion(Emission& e) {
  ConversionFields f{};
  if (!ReadConversion(e, f)) return Refuse(e);
  switch (f.opcode) {
    case 0:
    case 1: EmitToInteger(e, f, f.rmode, f.opcode == 0); return Outcome::kDone;
    case 4:
    case 5:
      if (f.rmode != 0) return Refuse(e);
      EmitToInteger(e, f, 4, f.opcode == 4);  // FCVTAS, FCVTAU: ties away
      return Outcome::kDone;
    case 2:
    case 3:
      if (f.rmode != 0) return Refuse(e);
      EmitFromInteger(e, f, f.opcode == 2);
      return Outcome::kDone;
    default:
      if (f.rmode != 0) return Refuse(e);
      return EmitMove(e, f);
  }
}

// Bit 21 clear: FCVTZS, FCVTZU (rmode 3, opcodes 0 and 1) and SCVTF, UCVTF
// (rmode 0, opcodes 2 and 3) with fbits = 64 - scale; a 32-bit integer takes
// at most 32 fraction bits.
Outcome TranslateFpFixedConversion(Emission& e) {
  ConversionFields f{};
  if (!ReadConversion(e, f)) return Refuse(e);
  unsigned scale = e.Field(10, 6);
  if (!f.sf && scale < 32) return Refuse(e);
  std::string fbits = std::to_string(64 - scale);
  bool to_integer = f.rmode == 3 && f.opcode <= 1;
  bool from_integer = f.rmode == 0 && (f.opcode == 2 || f.opcode == 3);
  if (to_integer) {
    e.EmitLine(IntegerDestination(f.d) + "dudori_fp_to_fixed(c->vreg[" + std::to_string(f.n) +
               "][0]," + FpBits(f) + "," + IntBits(f) + "," + fbits + "," +
               (f.opcode == 0 ? "1" : "0") + ",c->fpcr,&c->fpsr);");
  } else if (from_integer) {
    std::string d = std::to_string(f.d);
    e.EmitLine("{ uint64_t _r=dudori_fixed_to_fp(" + Xz(f.n) + "," + FpBits(f) + "," + IntBits(f) +
               "," + fbits + "," + (f.opcode == 2 ? "1" : "0") + ",c->fpcr,&c->fpsr); c->vreg[" +
               d + "][0]=_r; c->vreg[" + d + "][1]=0; }");
  } else {
    return Refuse(e);
  }
  return Outcome::kDone;
}

}  // namespace zunt::dudori
