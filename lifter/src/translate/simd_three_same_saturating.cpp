// The saturating members of the integer three-same group and its shifts by
// register: lanes are held zero-extended in 64-bit temporaries, overflow is
// found from sign bits or limits, and a saturated lane sets FPSR.QC.
#include "simd_three_same.h"

namespace zunt::dudori {
namespace {

enum : unsigned {
  kSaturatingAdd = 0x01,
  kSaturatingSub = 0x05,
  kShift = 0x08,
  kSaturatingShift = 0x09,
  kDoublingMultiplyHigh = 0x16,
};

// Signed lanes of SQDMULH and SQRDMULH are read through memcpy, so no lane
// is seen through a pointer of the other signedness.
constexpr const char* kDoublingMultiplyHighBody =
    "${I} _sx,_sy;memcpy(&_sx,&_a[_i],sizeof(_sx));memcpy(&_sy,&_b[_i],sizeof(_sy));int64_t _p=(int64_t)_sx*_sy;"
    "${round} int64_t _d=INT64_C(1)<<${E-1},_v=_p/_d;if(_p<0&&_p%_d)--_v;"
    "if(_v>INT${E}_MAX){_v=INT${E}_MAX;c->fpsr|=UINT64_C(1)<<27;}_z=(uint64_t)_v;";

std::string ArithmeticBody(unsigned opcode, bool u) {
  if (opcode == kSaturatingAdd) {
    return u ? "uint64_t _x=_a[_i]; uint64_t _y=_b[_i]; _z=(${T})(_x+_y); "
               "if(_z<_x){_z=UINT${E}_MAX;c->fpsr|=UINT64_C(1)<<27;}"
             : "uint64_t _x=_a[_i]; uint64_t _y=_b[_i]; _z=(${T})(_x+_y); "
               "if(((~(_x^_y))&(_x^_z)&(UINT64_C(1)<<${E-1}))!=0){_z=(_x&(UINT64_C(1)<<${E-1}))?"
               "(UINT64_C(1)<<${E-1}):(UINT64_C(1)<<${E-1})-1;c->fpsr|=UINT64_C(1)<<27;}";
  }
  if (opcode == kSaturatingSub) {
    return u ? "uint64_t _x=_a[_i]; uint64_t _y=_b[_i]; _z=(${T})(_x-_y); "
               "if(_x<_y){_z=0;c->fpsr|=UINT64_C(1)<<27;}"
             : "uint64_t _x=_a[_i]; uint64_t _y=_b[_i]; _z=(${T})(_x-_y); "
               "if(((_x^_y)&(_x^_z)&(UINT64_C(1)<<${E-1}))!=0){_z=(_x&(UINT64_C(1)<<${E-1}))?"
               "(UINT64_C(1)<<${E-1}):(UINT64_C(1)<<${E-1})-1;c->fpsr|=UINT64_C(1)<<27;}";
  }
  return kDoublingMultiplyHighBody;
}

// The right-shift part of SSHL, USHL, SRSHL, URSHL for the count _t = -_s.
const char* RightShiftPart(bool rounding, bool u) {
  if (!rounding) {
    return u ? "if(_t>${E}) _z=0; else { _z=(_t==64)?0:(_v>>_t); }"
             : "if(_t>${E}) _z=(_v>>(${E}-1))?~0ULL:0; else { _z=(_t==64)?0:(_v>>_t); "
               "if(_v>>(${E}-1)) _z|=~0ULL<<(${E}-_t); }";
  }
  return u ? "if(_t>${E}) _z=0; else { _z=(_t==64)?0:(_v>>_t); _z+=(_v>>(_t-1))&1; }"
           : "if(_t>${E}) _z=0; else { _z=(_t==64)?0:(_v>>_t); if(_v>>(${E}-1)) _z|=~0ULL<<(${E}-_t); "
             "_z+=(_v>>(_t-1))&1; }";
}

const char* SaturatingLeftPart(bool u) {
  return u ? "if(_x&&(_sh>=${E}||_x>((uint64_t)UINT${E}_MAX>>_sh))){_z=UINT${E}_MAX;c->fpsr|=UINT64_C(1)<<27;}"
             "else _z=_sh>=${E}?0:_x<<_sh;"
           : "uint64_t _sign=UINT64_C(1)<<${E-1};int _neg=(_x&_sign)!=0;"
             "uint64_t _mag=_neg?(${T})((uint64_t)0-_x):_x,_lim=_neg?_sign:_sign-1; "
             "if(_mag&&(_sh>=${E}||_mag>(_lim>>_sh))){_z=_neg?_sign:_sign-1;c->fpsr|=UINT64_C(1)<<27;}"
             "else _z=_sh>=${E}?0:_x<<_sh;";
}

const char* SaturatingRightPart(bool rounding, bool u) {
  if (u) {
    return rounding ? "_z=_rsh>=${E}?0:_x>>_rsh; if(_rsh<=${E})_z+=(_x>>(_rsh-1))&1;" : "_z=_rsh>=${E}?0:_x>>_rsh;";
  }
  return rounding ? "int _neg=(_x&(UINT64_C(1)<<${E-1}))!=0; if(_rsh>=${E})_z=0;else{_z=_x>>_rsh;"
                    "if(_neg)_z|=UINT${E}_MAX^(UINT${E}_MAX>>_rsh); _z+=(_x>>(_rsh-1))&1; }"
                  : "int _neg=(_x&(UINT64_C(1)<<${E-1}))!=0; if(_rsh>=${E})_z=_neg?UINT${E}_MAX:0;else{_z=_x>>_rsh;"
                    "if(_neg)_z|=UINT${E}_MAX^(UINT${E}_MAX>>_rsh); }";
}

}  // namespace

std::string SaturatingArithmeticText(unsigned opcode, const SimdFields& f, const Lanes& lanes) {
  LaneText t = ArrangementText(lanes, !f.u, f);
  t.Set("round", opcode == kDoublingMultiplyHigh && f.u ? " _p+=INT64_C(1)<<" + std::to_string(lanes.bits - 2) + ";"
                                                        : "");
  return t.Fill(std::string("{ ${T} _a[${L}]; ${T} _r[${L}]; ${T} _b[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                            "memcpy(_b,c->vreg[${m}],${W}); for(int _i=0;_i<${L};++_i){ uint64_t _z; ") +
                ArithmeticBody(opcode, f.u) +
                " _r[_i]=(${T})_z;} memset(c->vreg[${d}],0,16); memcpy((uint8_t*)c->vreg[${d}]+0,_r,${W}); }");
}

std::string ShiftByRegisterText(unsigned opcode, const SimdFields& f, const Lanes& lanes) {
  LaneText t = ArrangementText(lanes, !f.u, f);
  return t.Fill(std::string("{ ${T} _a[${L}],_m[${L}],_r[${L}]; memcpy(_a,c->vreg[${n}],${W}); "
                            "memcpy(_m,c->vreg[${m}],${W}); for(int _i=0;_i<${L};_i++){ int _s=(int)(_m[_i]&0xFF); "
                            "if(_s>=128) _s-=256; uint64_t _v=_a[_i],_z; if(_s>=0) _z=(_s>=${E})?0:(_v<<_s); "
                            "else { int _t=-_s; ") +
                RightShiftPart(opcode != kShift, f.u) +
                " } _r[_i]=(${T})_z; } c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; memcpy(c->vreg[${d}],_r,${W}); }");
}

std::string SaturatingShiftByRegisterText(unsigned opcode, const SimdFields& f, const Lanes& lanes) {
  LaneText t = ArrangementText(lanes, !f.u, f);
  return t.Fill(std::string("{ ${T} _a[${L}],_b[${L}],_r[${L}]; memcpy(_a,c->vreg[${n}],${W});"
                            "memcpy(_b,c->vreg[${m}],${W}); for(int _i=0;_i<${L};++_i){uint64_t _x=_a[_i],_z;"
                            "int _sh=(int)(_b[_i]&255);if(_sh>=128)_sh-=256; if(_sh>=0){ ") +
                SaturatingLeftPart(f.u) + " }else{unsigned _rsh=(unsigned)-_sh; " +
                SaturatingRightPart(opcode != kSaturatingShift, f.u) +
                " }_r[_i]=(${T})_z;}memset(c->vreg[${d}],0,16);memcpy(c->vreg[${d}],_r,${W});}");
}

}  // namespace zunt::dudori
