// The cryptographic extension's AES and SHA-1/SHA-256 steps, computed in
// plain C over c->vreg. Every source, the old destination included, is
// copied into locals before the single write to Vd, so Vd may equal Vn or
// Vm. The only runtime function used is the AES S-box.
#include "simd_data_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

std::string AesRound(bool decrypt) {
  std::string text =
      "{ uint8_t _s[16],_k[16],_t[16]; const uint8_t* _sb=dudori_aes_sbox(";
  text += decrypt ? "1" : "0";
  text +=
      "); memcpy(_s,c->vreg[${d}],16); memcpy(_k,c->vreg[${n}],16); "
      "for(int _i=0;_i<16;_i++) _s[_i]=(uint8_t)(_s[_i]^_k[_i]); for(int _i=0;_i<16;_i++) ";
  text += decrypt ? "_t[_i]=_s[(_i+16-4*(_i&3))&15];" : "_t[_i]=_s[(_i+4*(_i&3))&15];";
  text += " for(int _i=0;_i<16;_i++) _t[_i]=_sb[_t[_i]]; memcpy(c->vreg[${d}],_t,16); }";
  return text;
}

// MixColumns (or its inverse): each column of Vn times the fixed matrix in
// GF(2^8), by shift-and-add with the reduction constant 0x1B.
std::string AesMix(bool inverse) {
  std::string text = "{ uint8_t _s[16],_r[16]; static const uint8_t _mx[4][4]=";
  text += inverse ? "{{14,11,13,9},{9,14,11,13},{13,9,14,11},{11,13,9,14}}"
                  : "{{2,3,1,1},{1,2,3,1},{1,1,2,3},{3,1,1,2}}";
  text +=
      "; memcpy(_s,c->vreg[${n}],16); for(int _cl=0;_cl<16;_cl+=4) for(int _o=0;_o<4;_o++){ "
      "uint8_t _acc=0; for(int _k=0;_k<4;_k++){ uint8_t _x=_s[_cl+_k],_y=_mx[_o][_k],_pp=0; "
      "while(_y){ if(_y&1) _pp=(uint8_t)(_pp^_x); _x=(uint8_t)((_x<<1)^((_x>>7)*0x1B)); _y=(uint8_t)(_y>>1); } "
      "_acc=(uint8_t)(_acc^_pp); } _r[_cl+_o]=_acc; } memcpy(c->vreg[${d}],_r,16); }";
  return text;
}

// SHA1C, SHA1P, SHA1M with the choose, parity or majority function.
std::string Sha1Hash(const char* function) {
  return std::string(
             "{ uint32_t _v[4],_w[4],_x,_y; memcpy(_v,c->vreg[${d}],16); memcpy(_w,c->vreg[${m}],16); "
             "memcpy(&_y,c->vreg[${n}],4); _x=_v[0]; for(int _e=0;_e<4;_e++){ uint32_t _b=_v[1],_cc=_v[2],_dd=_v[3]; "
             "uint32_t _t=((_x<<5)|(_x>>27))+") +
         function +
         "+_y+_w[_e]; _y=_dd; _v[3]=_cc; _v[2]=(_b<<30)|(_b>>2); _v[1]=_x; _x=_t; _v[0]=_t; } "
         "memcpy(c->vreg[${d}],_v,16); }";
}

// Four SHA-256 rounds; SHA256H takes X = ABCD from Vd and Y = EFGH from Vn
// and writes the new X, SHA256H2 takes them the other way and writes Y.
std::string Sha256Hash(bool second) {
  std::string text = "{ uint32_t _X[4],_Y[4],_W[4],_NX[4],_NY[4]; ";
  text += second ? "memcpy(_X,c->vreg[${n}],16); memcpy(_Y,c->vreg[${d}],16); "
                 : "memcpy(_X,c->vreg[${d}],16); memcpy(_Y,c->vreg[${n}],16); ";
  text +=
      "memcpy(_W,c->vreg[${m}],16); for(int _e=0;_e<4;_e++){ uint32_t _y0=_Y[0],_x0=_X[0]; "
      "uint32_t _ch=(_y0&_Y[1])^(~_y0&_Y[2]); "
      "uint32_t _s1=((_y0>>6)|(_y0<<26))^((_y0>>11)|(_y0<<21))^((_y0>>25)|(_y0<<7)); "
      "uint32_t _maj=(_x0&_X[1])^(_x0&_X[2])^(_X[1]&_X[2]); "
      "uint32_t _s0=((_x0>>2)|(_x0<<30))^((_x0>>13)|(_x0<<19))^((_x0>>22)|(_x0<<10)); "
      "uint32_t _t=_Y[3]+_s1+_ch+_W[_e]; "
      "_NX[0]=_t+_s0+_maj; _NX[1]=_X[0]; _NX[2]=_X[1]; _NX[3]=_X[2]; "
      "_NY[0]=_t+_X[3]; _NY[1]=_Y[0]; _NY[2]=_Y[1]; _NY[3]=_Y[2]; "
      "memcpy(_X,_NX,16); memcpy(_Y,_NY,16); } ";
  text += second ? "memcpy(c->vreg[${d}],_Y,16); }" : "memcpy(c->vreg[${d}],_X,16); }";
  return text;
}

const char* kSha1ScheduleFirst =
    "{ uint32_t _d[4],_n[4],_m[4],_r[4]; memcpy(_d,c->vreg[${d}],16); memcpy(_n,c->vreg[${n}],16); "
    "memcpy(_m,c->vreg[${m}],16); _r[0]=_d[2]; _r[1]=_d[3]; _r[2]=_n[0]; _r[3]=_n[1]; "
    "for(int _e=0;_e<4;_e++) _r[_e]^=_d[_e]^_m[_e]; memcpy(c->vreg[${d}],_r,16); }";

const char* kSha1Rotate =
    "{ uint32_t _x; memcpy(&_x,c->vreg[${n}],4); _x=(_x<<30)|(_x>>2); c->vreg[${d}][0]=0; c->vreg[${d}][1]=0; "
    "memcpy(c->vreg[${d}],&_x,4); }";

const char* kSha1ScheduleSecond =
    "{ uint32_t _d[4],_n[4],_t[4],_r[4]; memcpy(_d,c->vreg[${d}],16); memcpy(_n,c->vreg[${n}],16); "
    "_t[0]=_d[0]^_n[1]; _t[1]=_d[1]^_n[2]; _t[2]=_d[2]^_n[3]; _t[3]=_d[3]; "
    "for(int _e=0;_e<3;_e++) _r[_e]=(_t[_e]<<1)|(_t[_e]>>31); { uint32_t _v=_t[3]^_r[0]; _r[3]=(_v<<1)|(_v>>31); } "
    "memcpy(c->vreg[${d}],_r,16); }";

const char* kSha256ScheduleFirst =
    "{ uint32_t _d[4],_n[4],_t[4],_r[4]; memcpy(_d,c->vreg[${d}],16); memcpy(_n,c->vreg[${n}],16); "
    "_t[0]=_d[1]; _t[1]=_d[2]; _t[2]=_d[3]; _t[3]=_n[0]; for(int _e=0;_e<4;_e++){ uint32_t _x=_t[_e]; "
    "uint32_t _s0=((_x>>7)|(_x<<25))^((_x>>18)|(_x<<14))^(_x>>3); _r[_e]=_s0+_d[_e]; } "
    "memcpy(c->vreg[${d}],_r,16); }";

const char* kSha256ScheduleSecond =
    "{ uint32_t _d[4],_n[4],_m[4],_t0[4],_t1[2],_r[4]; memcpy(_d,c->vreg[${d}],16); "
    "memcpy(_n,c->vreg[${n}],16); memcpy(_m,c->vreg[${m}],16); _t0[0]=_n[1]; _t0[1]=_n[2]; _t0[2]=_n[3]; "
    "_t0[3]=_m[0]; _t1[0]=_m[2]; _t1[1]=_m[3]; for(int _e=0;_e<2;_e++){ uint32_t _x=_t1[_e]; "
    "uint32_t _s1=((_x>>17)|(_x<<15))^((_x>>19)|(_x<<13))^(_x>>10); _r[_e]=_s1+_d[_e]+_t0[_e]; } "
    "for(int _e=2;_e<4;_e++){ uint32_t _x=_r[_e-2]; "
    "uint32_t _s1=((_x>>17)|(_x<<15))^((_x>>19)|(_x<<13))^(_x>>10); _r[_e]=_s1+_d[_e]+_t0[_e]; } "
    "memcpy(c->vreg[${d}],_r,16); }";

LaneText Registers(const Emission& e) {
  LaneText t;
  t.Set("d", e.Field(0, 5)).Set("n", e.Field(5, 5)).Set("m", e.Field(16, 5));
  return t;
}

}  // namespace

Outcome TranslateSimdAes(Emission& e) {
  std::string text;
  switch (e.Field(12, 5)) {
    case 4: text = AesRound(false); break;
    case 5: text = AesRound(true); break;
    case 6: text = AesMix(false); break;
    case 7: text = AesMix(true); break;
    default: return Refuse(e);
  }
  e.EmitLine(Registers(e).Fill(text));
  return Outcome::kDone;
}

Outcome TranslateSimdSha(Emission& e) {
  uint32_t insn = e.insn();
  std::string text;
  if ((insn & 0xfffe0c00u) == 0x5e280800u) {  // two-register SHA
    switch (e.Field(12, 5)) {
      case 0: text = kSha1Rotate; break;
      case 1: text = kSha1ScheduleSecond; break;
      case 2: text = kSha256ScheduleFirst; break;
      default: return Refuse(e);
    }
  } else {  // three-register SHA
    switch (e.Field(12, 3)) {
      case 0: text = Sha1Hash("((_b&_cc)|(~_b&_dd))"); break;
      case 1: text = Sha1Hash("(_b^_cc^_dd)"); break;
      case 2: text = Sha1Hash("((_b&_cc)|(_b&_dd)|(_cc&_dd))"); break;
      case 3: text = kSha1ScheduleFirst; break;
      case 4: text = Sha256Hash(false); break;
      case 5: text = Sha256Hash(true); break;
      case 6: text = kSha256ScheduleSecond; break;
      default: return Refuse(e);
    }
  }
  e.EmitLine(Registers(e).Fill(text));
  return Outcome::kDone;
}

}  // namespace zunt::dudori
