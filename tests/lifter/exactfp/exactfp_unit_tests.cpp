// Texts of the exact floating-point generators and of the scalar
// floating-point arithmetic forms of the translator. What the texts compute
// is checked against qemu-aarch64 by the bench (exactfp_bench.py); these
// tests hold the interfaces: the native attempt around the exact bodies, the
// variables the callers rely on, the lines of each form and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "translate/fp_exact.h"
#include "translate/translate.h"

namespace zunt::dudori {
namespace {

// Sets the native-path switch for one test and restores it.
class FpxSwitch {
 public:
  // The initialiser list saves the old value before the body overwrites the global; the other
  // order would lose it.
  explicit FpxSwitch(bool on) : saved_(g_emit_fpx) { g_emit_fpx = on; }
  // Running in the destructor restores the switch even when a failed ASSERT leaves the test early.
  // Nested switches unwind in reverse order, so an inner one puts back the outer one's setting.
  ~FpxSwitch() { g_emit_fpx = saved_; }

 private:
  bool saved_;
};

struct Translation {
  std::string text;
  bool unhandled;
};

// The address 0x1000 also appears in the text that Unhandled() builds, so the two must change
// together.
Translation TranslateWord(uint32_t word) {
  Translation t;
  Translate(word, 0x1000, t.text, &t.unhandled);
  return t;
}

// Drops the newlines and adds no empty entry after the last one, so back() is the last line of
// text: "a\nb\n" gives "a" and "b". Each line, the last included, is expected to end in a newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The one line that a refused word translates to. With eight hex digits it has 83 characters, so
// it fits the buffer with its terminator.
std::string Unhandled(uint32_t word) {
  char line[96];
  std::snprintf(line, sizeof line,
                "    dudori_unhandled(c,0x%08xU,g_module_base+0x1000ULL); if(c->halted) return;\n", word);
  return line;
}

// A native success stores into _v and breaks out of the do block, which skips the exact body
// placed after this opening; a failure runs on into that body. The probe numbers 1 and 2 are the
// indices the bench's checker reads as kept and fell back.
TEST(NativeAttempt, OpeningAndClosingTexts) {
  FpxSwitch on(true);
  EXPECT_EQ(EmitFPNativeValue(false, "sqrt"),
            "do{if(DUDORI_FPX_OPEN(c)&&DUDORI_LIKELY(dudori_fpx_sqrt32(_a,&_v))){DUDORI_FPX_PROBE(1);"
            "break;}DUDORI_FPX_PROBE(2);");
  // The operand list depends on the operation: the steps take the caller's _aa and _bb, the fused
  // form adds _z, and the others here take _a and _b. The operation's name is pasted into the call
  // as given, so even an unknown one yields text.
  struct Case {
    bool is_double;
    const char* op;
    const char* call;
  } cases[] = {
      {true, "recps", "dudori_fpx_recps64(_aa,_bb,&_v)"},
      {false, "rsqrts", "dudori_fpx_rsqrts32(_aa,_bb,&_v)"},
      {true, "fma", "dudori_fpx_fma64(_a,_b,_z,&_v)"},
      {false, "add", "dudori_fpx_add32(_a,_b,&_v)"},
      {true, "div", "dudori_fpx_div64(_a,_b,&_v)"},
      {false, "frobnicate", "dudori_fpx_frobnicate32(_a,_b,&_v)"},  // outside the table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EmitFPNativeValue(c.is_double, c.op),
              std::string("do{if(DUDORI_FPX_OPEN(c)&&DUDORI_LIKELY(") + c.call +
                  ")){DUDORI_FPX_PROBE(1);break;}DUDORI_FPX_PROBE(2);")
        << c.op;
    // The closing is the same for each operation and must pair with the opening, whose do block is
    // still unclosed.
    EXPECT_EQ(EmitFPNativeSuffix(c.is_double, c.op), "}while(0);");
  }
}

// Both halves have to vanish together: a closing without its opening would leave unbalanced braces
// in the generated C.
TEST(NativeAttempt, EmptyWithTheSwitchOff) {
  FpxSwitch off(false);
  EXPECT_EQ(EmitFPNativeValue(true, "fma"), "");
  EXPECT_EQ(EmitFPNativeSuffix(true, "fma"), "");
}

// With the switch on, every arithmetic text is the native opening, the exact
// body (the whole text with the switch off) and the closing.
TEST(NativeAttempt, WrapsTheExactBodyUnchanged) {
  struct Case {
    const char* what;
    bool is_double;
    const char* op;
    // The lambdas capture nothing, so they convert to a plain function pointer. Their fixed second
    // argument picks the operation: subtract for the add/subtract generator, plain multiply for
    // the multiply-add one.
    std::string (*make)(bool is_double);
  } cases[] = {
      {"add", false, "add", [](bool d) { return EmitFPAddSubValue(d, false); }},
      {"sub", true, "sub", [](bool d) { return EmitFPAddSubValue(d, true); }},
      {"mul", false, "mul", [](bool d) { return EmitFPMulAddValue(d, true); }},
      {"fma", true, "fma", [](bool d) { return EmitFPMulAddValue(d, false); }},
      {"div", true, "div", [](bool d) { return EmitFPDivideValue(d); }},
  };
  for (const Case& c : cases) {
    std::string exact, wrapped, opening, closing;
    {
      // The generators read the switch when they are called, so each text is made inside the scope
      // of its own setting.
      FpxSwitch off(false);
      exact = c.make(c.is_double);
    }
    {
      FpxSwitch on(true);
      wrapped = c.make(c.is_double);
      opening = EmitFPNativeValue(c.is_double, c.op);
      closing = EmitFPNativeSuffix(c.is_double, c.op);
    }
    EXPECT_EQ(wrapped, opening + exact + closing) << c.what;
    // Guards the comparison above: if the switch-off text still held an attempt, the concatenation
    // could match with the attempt in it twice.
    EXPECT_FALSE(Contains(exact, "dudori_fpx_")) << c.what;
    EXPECT_FALSE(Contains(exact, "do{")) << c.what;
  }
  // The multiply and the fused multiply-add share the exact body.
  FpxSwitch off(false);
  // The flag that tells multiply from fused multiply-add may change only the native call. With the
  // switch on the two texts would differ, which is why this runs with it off.
  EXPECT_EQ(EmitFPMulAddValue(true, true), EmitFPMulAddValue(true, false));
  EXPECT_TRUE(Contains(EmitFPMulAddValue(false, false), "dudori_fp_top_bit("));
  EXPECT_TRUE(Contains(EmitFPMulAddValue(false, false), "dudori_fp_sticky("));
}

// The step text declares _a (the first operand negated), _b and _v before
// the native attempt, which works on the caller's _aa and _bb.
TEST(NativeAttempt, StepTextDeclaresItsOperandsFirst) {
  FpxSwitch on(true);
  for (bool rsqrt : {false, true}) {
    std::string text = EmitFPStepValue(true, rsqrt);
    // The step operations subtract the product (FRECPS is 2 - a*b), so the exact body works on a
    // negated first operand. The native helper gets the operands before that negation.
    size_t operands = text.find("uint64_t _a=_aa^_sign,_b=_bb,_v=0;");
    size_t native = text.find(rsqrt ? "dudori_fpx_rsqrts64(_aa,_bb,&_v)" : "dudori_fpx_recps64(_aa,_bb,&_v)");
    // These must stop the test: a missing native call gives npos, which is larger than any offset
    // and would let the order check below pass.
    ASSERT_NE(operands, std::string::npos);
    ASSERT_NE(native, std::string::npos);
    // _v has to be declared outside the do block, since the native call takes its address and the
    // result is still needed after the block closes.
    EXPECT_LT(operands, native);
    EXPECT_TRUE(text.ends_with("}while(0);"));
  }
  // Declared while the first switch is still alive; it is destroyed first and sets the switch back
  // to on, then the first restores the original value.
  FpxSwitch off(false);
  EXPECT_FALSE(Contains(EmitFPStepValue(false, true), "dudori_fpx_"));
}

TEST(SelectTexts, FrameAndStoreOfTheCompareAndMinMaxBlocks) {
  FpxSwitch on(true);  // none of them has a native attempt
  // The operands and the store are pasted in as C text. The store has to come inside the closing
  // braces because _v exists only in that block.
  std::string minmax = EmitFPMinMax(false, true, true, "_n", "_m", "_r=_v;");
  EXPECT_TRUE(minmax.starts_with("{ uint64_t _a=_n,_b=_m,_v; ")) << minmax;
  EXPECT_TRUE(minmax.ends_with("_r=_v; } }")) << minmax;
  EXPECT_TRUE(Contains(minmax, "\n    "));
  std::string mask = EmitFPCompareMask(true, "ge", "_n[_lane]", "0", "_r[_lane]=_v;");
  EXPECT_TRUE(mask.starts_with("{ uint64_t _a=_n[_lane],_b=0,_v=0; ")) << mask;
  EXPECT_TRUE(mask.ends_with(" } _r[_lane]=_v; }")) << mask;
  // The copies take 4 or 8 bytes into zeroed 64-bit variables, so a single-precision operand
  // arrives with its upper half clear.
  std::string flags = EmitFPCompareFlags(false, true, "c->vreg[3]", "c->vreg[4]");
  EXPECT_TRUE(flags.starts_with("{ uint64_t _a=0,_b=0; memcpy(&_a,c->vreg[3],4);  memcpy(&_b,c->vreg[4],4);"))
      << flags;
  // The compare with zero loads only the first operand; _b keeps its initial 0, which is the bit
  // pattern of +0.0.
  std::string against_zero = EmitFPCompareFlags(true, false, "c->vreg[3]", "");
  EXPECT_TRUE(against_zero.starts_with("{ uint64_t _a=0,_b=0; memcpy(&_a,c->vreg[3],8); "));
  EXPECT_FALSE(Contains(against_zero, "memcpy(&_b"));
  for (const std::string& text : {minmax, mask, flags, against_zero})
    EXPECT_FALSE(Contains(text, "dudori_fpx_")) << text;
}

// Words of the scalar arithmetic forms, d=0 n=1 m=2 a=3, single precision;
// kDouble selects double precision.
constexpr uint32_t kDouble = 1u << 22;
// The registers sit in bits 0-4 (d), 5-9 (n), 16-20 (m) and 10-14 (a). In kFadd, 0x20 is n=1,
// 0x20000 is m=2 and the 2 in bits 12-15 is the opcode. The fused words differ only in bit 15 and
// bit 21, the one-source words in the opcode from bit 15 up.
constexpr uint32_t kFmovReg = 0x1e204020, kFabs = 0x1e20c020, kFneg = 0x1e214020,
                   kFsqrt = 0x1e21c020, kFmul = 0x1e220820, kFdiv = 0x1e221820, kFadd = 0x1e222820,
                   kFsub = 0x1e223820, kFmax = 0x1e224820, kFmin = 0x1e225820, kFmaxnm = 0x1e226820,
                   kFminnm = 0x1e227820, kFnmul = 0x1e228820, kFmadd = 0x1f020c20, kFmsub = 0x1f028c20,
                   kFnmadd = 0x1f220c20, kFnmsub = 0x1f228c20, kFmovImm = 0x1e201000;

// Drives both the switch-off test and the refusal test, so a word added here must translate in
// single and double precision and be refused with the type, M and S changes made there.
const uint32_t kArithmetic[] = {kFmovReg, kFabs, kFneg, kFsqrt, kFmul, kFdiv, kFadd,
                                kFsub, kFmax, kFmin, kFmaxnm, kFminnm, kFnmul, kFmadd,
                                kFmsub, kFnmadd, kFnmsub, kFmovImm};

// The source is copied to _a before the destination is cleared, so the text also works when d and
// n are the same register. Clearing both halves first leaves zero above the scalar.
TEST(ScalarFp, SignOperationsUseHostTypes) {
  EXPECT_EQ(TranslateWord(kFabs).text,
            "    { float _a,_b,_r; memcpy(&_a,&c->vreg[1][0],4); (void)_b; _r = fabsf(_a); "
            "c->vreg[0][0]=0; c->vreg[0][1]=0; memcpy(&c->vreg[0][0],&_r,4); }\n");
  EXPECT_EQ(TranslateWord(kFneg | kDouble).text,
            "    { double _a,_b,_r; memcpy(&_a,&c->vreg[1][0],8); (void)_b; _r = -_a; "
            "c->vreg[0][0]=0; c->vreg[0][1]=0; memcpy(&c->vreg[0][0],&_r,8); }\n");
  EXPECT_TRUE(Contains(TranslateWord(kFmovReg | kDouble).text, "_r = _a;"));
  EXPECT_TRUE(Contains(TranslateWord(kFabs | kDouble).text, "_r = fabs(_a);"));
}

TEST(ScalarFp, ImmediateMoves) {
  struct Case {
    uint32_t imm8;
    bool is_double;
    const char* value;
  } cases[] = {
      {0x00, false, "0x40000000ULL"},          {0x00, true, "0x4000000000000000ULL"},
      {0x70, false, "0x3f800000ULL"},          {0x70, true, "0x3ff0000000000000ULL"},
      {0xf0, false, "0xbf800000ULL"},          {0xf0, true, "0xbff0000000000000ULL"},  // -1.0
      {0x80, true, "0xc000000000000000ULL"},   {0x40, false, "0x3e000000ULL"},         // 0.125
  };
  for (const Case& c : cases) {
    // imm8 goes into bits 13-20 and the destination is register 7. Worked example: 0x40 has sign
    // 0, exponent bits 100 and fraction 0; the first exponent bit is inverted and then repeated,
    // giving the single-precision exponent 01111100, which is 124, so 2^-3 = 0.125.
    uint32_t word = kFmovImm | c.imm8 << 13 | (c.is_double ? kDouble : 0) | 7;
    // The immediate is expanded during translation, so the text holds a finished constant and no
    // arithmetic.
    EXPECT_EQ(TranslateWord(word).text, std::string("    c->vreg[7][0]=") + c.value + "; c->vreg[7][1]=0;\n")
        << std::hex << word;
  }
}

TEST(ScalarFp, LaneFrameOfAddSubtractAndSquareRoot) {
  FpxSwitch on(true);
  std::vector<std::string> add = Lines(TranslateWord(kFadd).text);
  // The scalar forms use the frame of the four-lane vector forms. _r starts at zero and only lane
  // 0 is computed, so copying back 16 bytes also clears the rest of the register.
  EXPECT_EQ(add.front(), "    { uint32_t _n[4],_m[4],_r[4]={0};memcpy(_n,c->vreg[1],16);memcpy(_m,c->vreg[2],16);");
  EXPECT_EQ(add.back(), "    memcpy(c->vreg[0],_r,16);}");
  EXPECT_TRUE(Contains(add[1], "{uint64_t _a=_n[0],_b=_m[0],_v=0;do{if(DUDORI_FPX_OPEN(c)"));
  EXPECT_TRUE(Contains(TranslateWord(kFadd).text, "}while(0);_r[0]=(uint32_t)_v;}\n"));
  std::vector<std::string> sqrt = Lines(TranslateWord(kFsqrt | kDouble).text);
  // The one-operand form fills _m from the same source register, but its lane takes _b=0. The loop
  // bound of 1 keeps it to the scalar lane.
  EXPECT_EQ(sqrt.front(), "    { uint64_t _n[2],_m[2],_r[2]={0}; memcpy(_n,c->vreg[1],16); memcpy(_m,c->vreg[1],16);");
  EXPECT_TRUE(sqrt[1].starts_with(
      "    for(unsigned _lane=0;_lane<1;++_lane) { uint64_t _a=_n[_lane],_b=0,_v=0;do{if(DUDORI_FPX_OPEN(c)"
      "&&DUDORI_LIKELY(dudori_fpx_sqrt64(_a,&_v)))"));
  // The result reaches the register only after the loop, through _r, so a destination equal to the
  // source is not overwritten while it is being read.
  EXPECT_EQ(sqrt.back(), "    }while(0);_r[_lane]=(uint64_t)(_v); } memcpy(c->vreg[0],_r,16); }");
}

TEST(ScalarFp, ProductQuotientAndFusedFrames) {
  FpxSwitch on(true);
  std::vector<std::string> mul = Lines(TranslateWord(kFmul).text);
  // The product goes through the multiply-add body with a zero addend that carries the product's
  // sign. For -1 * 0 the addend is -0 and the sum stays -0; a +0 addend would turn it into +0.
  EXPECT_EQ(mul.front(),
            "    {uint64_t _a=0,_b=0,_z,_v;memcpy(&_a,c->vreg[1],4);memcpy(&_b,c->vreg[2],4);_z=(_a^_b)&0x80000000ULL;");
  EXPECT_EQ(mul.back(), "    c->vreg[0][0]=_v;c->vreg[0][1]=0;}");
  EXPECT_TRUE(Contains(TranslateWord(kFmul).text, "dudori_fpx_mul32(_a,_b,&_v)"));
  // FNMUL negates after the closing, so either result is negated.
  std::string nmul = TranslateWord(kFnmul | kDouble).text;
  // The flip also applies to a NaN: the edge table expects FNMUL of 0x7fc00001 and 1 to give
  // 0xffc00001.
  EXPECT_TRUE(Contains(nmul, "}while(0);\n    _v^=0x8000000000000000ULL;\n    c->vreg[0][0]=_v;")) << nmul;
  EXPECT_TRUE(Contains(nmul, "dudori_fpx_mul64(_a,_b,&_v)"));
  std::vector<std::string> div = Lines(TranslateWord(kFdiv).text);
  // Division shares the product's frame, which declares _z; the cast marks it as deliberately
  // unused.
  EXPECT_EQ(div[1], "    (void)_z;");
  EXPECT_TRUE(Contains(TranslateWord(kFdiv).text, "dudori_fpx_div32(_a,_b,&_v)"));
  // The three-source forms negate the first factor and the addend before
  // the body, as separate lines.
  struct Case {
    // Negating the inputs instead of the result matters for exact zeros and directed rounding.
    // FNMADD with a*b = 1 and z = -1 computes -1 + 1 = +0 to nearest, while negating 1 - 1
    // afterwards would give -0.
    uint32_t word;
    bool negate_a, negate_z;
  } fused[] = {{kFmadd, false, false}, {kFmsub, true, false}, {kFnmadd, true, true}, {kFnmsub, false, true}};
  for (const Case& c : fused) {
    std::vector<std::string> lines = Lines(TranslateWord(c.word).text);
    EXPECT_EQ(lines.front(),
              "    { uint64_t _a=0,_b=0,_z=0,_v; memcpy(&_a,c->vreg[1],4);memcpy(&_b,c->vreg[2],4);"
              "memcpy(&_z,c->vreg[3],4);");
    // Steps over the optional sign lines, so the native opening is expected right after however
    // many there are, with the factor's line before the addend's.
    size_t next = 1;
    if (c.negate_a) {
      EXPECT_EQ(lines[next++], "    _a^=0x80000000ULL;");
    }
    if (c.negate_z) {
      EXPECT_EQ(lines[next++], "    _z^=0x80000000ULL;");
    }
    EXPECT_TRUE(lines[next].starts_with("    do{if(DUDORI_FPX_OPEN(c)&&DUDORI_LIKELY(dudori_fpx_fma32(_a,_b,_z,&_v))"))
        << std::hex << c.word;
  }
}

TEST(ScalarFp, MinMaxFrame) {
  std::vector<std::string> lines = Lines(TranslateWord(kFminnm | kDouble).text);
  // _r is declared in the outer block, because the inner block's _v is gone by the time the
  // register is written.
  EXPECT_EQ(lines.front(), "    { uint64_t _n=0,_m=0,_r; memcpy(&_n,c->vreg[1],8); memcpy(&_m,c->vreg[2],8);");
  EXPECT_TRUE(lines[1].starts_with("    { uint64_t _a=_n,_b=_m,_v; "));
  EXPECT_EQ(lines.back(), "    c->vreg[0][0]=_r; c->vreg[0][1]=0; }");
}

TEST(ScalarFp, NativeAttemptsOnlyWhereTheFormHasOne) {
  FpxSwitch on(true);
  struct Case {
    // FNMUL expects the multiply helper and FNMSUB the fused one, since their sign changes happen
    // outside the attempt.
    uint32_t word;
    const char* native;  // empty: none
  } cases[] = {
      {kFadd, "dudori_fpx_add32("},  {kFsub | kDouble, "dudori_fpx_sub64("}, {kFmul, "dudori_fpx_mul32("},
      {kFnmul, "dudori_fpx_mul32("}, {kFdiv | kDouble, "dudori_fpx_div64("}, {kFsqrt, "dudori_fpx_sqrt32("},
      {kFmadd | kDouble, "dudori_fpx_fma64("}, {kFnmsub, "dudori_fpx_fma32("},
      {kFmax, ""}, {kFminnm | kDouble, ""}, {kFabs, ""}, {kFneg, ""}, {kFmovReg, ""}, {kFmovImm, ""},
  };
  for (const Case& c : cases) {
    Translation t = TranslateWord(c.word);
    EXPECT_FALSE(t.unhandled) << std::hex << c.word;
    if (*c.native) {
      EXPECT_TRUE(Contains(t.text, c.native)) << std::hex << c.word;
    } else {
      EXPECT_FALSE(Contains(t.text, "dudori_fpx_")) << std::hex << c.word;
    }
  }
}

// "--no-fpx": no native attempt anywhere, for every register choice.
TEST(ScalarFp, NoNativeAttemptWithTheSwitchOff) {
  FpxSwitch off(false);
  for (uint32_t word : kArithmetic) {
    for (uint32_t type : {0u, kDouble}) {
      // The three patterns set n and d to the same register: 0, 31 and 10.
      for (uint32_t registers : {0u, 0x3ffu, 0x14au}) {  // n and d
        uint32_t w = word | type;
        // In the immediate move bits 5-9 are not a register and must stay zero, or the word would
        // be refused, so only d is replaced there.
        w = word == kFmovImm ? (w & ~0x1fu) | (registers & 0x1f) : (w & ~0x3ffu) | registers;
        Translation t = TranslateWord(w);
        EXPECT_FALSE(t.unhandled) << std::hex << w;
        EXPECT_FALSE(Contains(t.text, "do{")) << std::hex << w;
        EXPECT_FALSE(Contains(t.text, "dudori_fpx_")) << std::hex << w;
      }
    }
  }
}

TEST(ScalarFp, RefusedForms) {
  std::vector<uint32_t> refused;
  for (uint32_t word : kArithmetic) {
    // The type field is cleared before it is set, so the result does not depend on the word's own
    // precision bits.
    refused.push_back((word & ~0x00c00000u) | 0x00c00000u);  // half precision
    refused.push_back((word & ~0x00c00000u) | 0x00800000u);  // reserved type
    refused.push_back(word | 0x80000000u);                    // M set
    refused.push_back(word | 0x20000000u);                    // S set
  }
  refused.push_back(kFmovImm | 1u << 5);       // imm5 not zero
  refused.push_back(kFmovImm | 0x10u << 5);
  // The two-source opcodes 0 to 8 are the ones from multiply to negated multiply, which leaves 9
  // to 15 unallocated.
  for (uint32_t opcode = 9; opcode < 16; ++opcode) refused.push_back(0x1e200820u | opcode << 12);
  refused.push_back(0x1e234020u);  // one-source opcode 6
  refused.push_back(0x1e26c020u);  // one-source opcode 13
  for (uint32_t word : refused) {
    Translation t = TranslateWord(word);
    EXPECT_TRUE(t.unhandled) << std::hex << word;
    // Comparing the whole text shows that a refused word emits nothing besides the refusal line,
    // such as an opening frame begun too early.
    EXPECT_EQ(t.text, Unhandled(word)) << std::hex << word;
  }
}

// Vector tests earlier in the chain leave bit 28 open and match some scalar
// floating-point words; those still reach their own group.
TEST(ScalarFp, WordsThatEarlierTestsAlsoMatch) {
  const uint32_t words[] = {
      0x1f020c20,  // FMADD S0,S1,S2,S3: the same-width shift test
      0x1f4ed800,  // FMSUB D0,D0,D14,D22: the by-element integer test
      0x1e214821,  // FMAX S1,S1,S1: a two-register integer test
  };
  for (uint32_t word : words) {
    Translation t = TranslateWord(word);
    EXPECT_FALSE(t.unhandled) << std::hex << word;
    // The refusal line names no vector register, so finding one shows that a generator produced
    // the text.
    EXPECT_TRUE(Contains(t.text, "c->vreg[")) << std::hex << word;
  }
}

}  // namespace
}  // namespace zunt::dudori
