// Test tool: writes the sources of the fast-path bench.
//
//   fpx-forms <out_dir> [--translator]
//
// writes into <out_dir>:
//   fpx_words.c   the word table (fpx.h), for both sides
//   fpx_guest.S   one AArch64 routine per word that loads V0-V3, FPCR, FPSR
//                 and NZCV, executes the word and stores them back
//   fpx_host.c    per word on_N, the fast-path text of
//                 kestrune::simd::EmitFp whose fallback counts the refusal
//                 and runs the exact text with the native attempts of the
//                 exact bodies (the lifter's default), and off_N, the exact
//                 text alone ("--no-fpx"); the exact texts are functions of
//                 the registers, one pair per form
//   zr_simd.h     the generated vector header
//
// The exact text of a word is composed from the exact floating-point
// generators lane by lane, the way the guest defines the instruction. With
// --translator the words that the instruction translator translates take
// its texts instead, as a lifted build has them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "simd/simd.h"
#include "translate/fp_exact.h"
#include "translate/translate.h"

namespace {

enum class Op {
  kAdd, kSub, kAddP, kAbd, kMul, kDiv, kMax, kMin, kMaxNm, kMinNm,
  kCmEq, kCmGe, kCmGt, kAcGe, kAcGt, kRecps, kRsqrts, kCmp, kCmpE,
  // Checked against the instruction translator's text of the word.
  kFused, kSqrt, kAddPScalar, kConvert,
};

// Where the second operand of each lane comes from.
enum class Source { kRegister, kElement, kZero, kZeroFirst };

struct Form {
  std::string name;
  Op op;
  bool is_double;
  unsigned lanes;  // 1 for the scalar forms
  Source source;
  unsigned index;  // element index
  uint32_t base;   // the word without registers
  unsigned registers = 3;  // 1: Rd and Rn; 3: also Rm; 4: also Ra (bits 10-14)
  // A general register in place of Rn (kFromGeneral) or Rd (kToGeneral):
  // X(12 + n) takes Vn's low half before the word, Vd X(12 + d) after it.
  enum { kNone, kFromGeneral, kToGeneral } general = kNone;
};

constexpr unsigned kGeneralBase = 12;

struct Word {
  const Form* form;
  uint32_t word;
  unsigned d, n, m;
};

// Compares, minimum and maximum: no rounding, no flag without NaN operands.
bool IsQuiet(Op op) { return (op >= Op::kMax && op <= Op::kAcGt) || op == Op::kCmp || op == Op::kCmpE; }

struct VectorOp {
  const char* name;
  Op op;
  unsigned opcode, u, bit23;
};

const VectorOp kVectorOps[] = {
    {"fmaxnm", Op::kMaxNm, 24, 0, 0}, {"fminnm", Op::kMinNm, 24, 0, 1}, {"fadd", Op::kAdd, 26, 0, 0},
    {"fsub", Op::kSub, 26, 0, 1},     {"faddp", Op::kAddP, 26, 1, 0},   {"fabd", Op::kAbd, 26, 1, 1},
    {"fmul", Op::kMul, 27, 1, 0},     {"fcmeq", Op::kCmEq, 28, 0, 0},   {"fcmge", Op::kCmGe, 28, 1, 0},
    {"fcmgt", Op::kCmGt, 28, 1, 1},   {"facge", Op::kAcGe, 29, 1, 0},   {"facgt", Op::kAcGt, 29, 1, 1},
    {"fmax", Op::kMax, 30, 0, 0},     {"fmin", Op::kMin, 30, 0, 1},     {"frecps", Op::kRecps, 31, 0, 0},
    {"frsqrts", Op::kRsqrts, 31, 0, 1}, {"fdiv", Op::kDiv, 31, 1, 0},
};

// FMADD, FMSUB, FNMADD, FNMSUB; FMLA and FMLS by vector, by element and
// scalar by element; FSQRT scalar and vector; FADDP of a scalar; SCVTF,
// UCVTF, FCVTZS and FCVTZU of vectors.
void AddFusedAndSquareRoot(std::vector<Form>& forms) {
  const char* const fused[] = {"fmadd", "fmsub", "fnmadd", "fnmsub"};
  const struct {
    const char* suffix;
    bool dbl;
    unsigned q, lanes;
  } arrangements[] = {{".2s", false, 0, 2}, {".4s", false, 1, 4}, {".2d", true, 1, 2}};
  for (bool dbl : {false, true}) {
    const std::string p = dbl ? ".d" : ".s";
    const uint32_t type = dbl ? 1u << 22 : 0;
    for (unsigned k = 0; k < 4; ++k) {
      Form f{fused[k] + p, Op::kFused, dbl, 1, Source::kRegister, 0,
             0x1f000000u | type | (k >> 1) << 21 | (k & 1) << 15};
      f.registers = 4;
      forms.push_back(f);
    }
    Form root{"fsqrt" + p, Op::kSqrt, dbl, 1, Source::kRegister, 0, 0x1e21c000u | type};
    root.registers = 1;
    forms.push_back(root);
    Form pair{"faddp" + p, Op::kAddPScalar, dbl, 1, Source::kRegister, 0, 0x7e30d800u | type};
    pair.registers = 1;
    forms.push_back(pair);
    for (unsigned minus = 0; minus < 2; ++minus) {
      for (unsigned index = 0; index < (dbl ? 2u : 4u); ++index) {
        const unsigned h = dbl ? index : index >> 1, l = dbl ? 0 : index & 1;
        forms.push_back({std::string(minus ? "fmls" : "fmla") + p + "[" + std::to_string(index) + "]",
                         Op::kFused, dbl, 1, Source::kElement, index,
                         0x5f801000u | type | minus << 14 | l << 21 | h << 11});
      }
    }
  }
  for (const auto& a : arrangements) {
    const uint32_t shape = a.q << 30 | (a.dbl ? 1u << 22 : 0);
    for (unsigned minus = 0; minus < 2; ++minus) {
      const std::string name = std::string(minus ? "fmls" : "fmla") + a.suffix;
      forms.push_back({name, Op::kFused, a.dbl, a.lanes, Source::kRegister, 0,
                       0x0e20cc00u | shape | minus << 23});
      for (unsigned index = 0; index < (a.dbl ? 2u : 4u); ++index) {
        const unsigned h = a.dbl ? index : index >> 1, l = a.dbl ? 0 : index & 1;
        forms.push_back({name + "[" + std::to_string(index) + "]", Op::kFused, a.dbl, a.lanes,
                         Source::kElement, index, 0x0f801000u | shape | minus << 14 | l << 21 | h << 11});
      }
    }
    Form root{std::string("fsqrt") + a.suffix, Op::kSqrt, a.dbl, a.lanes, Source::kRegister, 0,
              0x2ea1f800u | shape};
    root.registers = 1;
    forms.push_back(root);
    const struct {
      const char* name;
      uint32_t base;
    } conversions[] = {{"scvtf", 0x0e21d800u}, {"ucvtf", 0x2e21d800u}, {"fcvtzs", 0x0ea1b800u},
                       {"fcvtzu", 0x2ea1b800u}};
    for (const auto& k : conversions) {
      Form f{k.name + std::string(a.suffix), Op::kConvert, a.dbl, a.lanes, Source::kRegister, 0, k.base | shape};
      f.registers = 1;
      forms.push_back(f);
    }
  }
}

// SCVTF, UCVTF, FCVTZS and FCVTZU of a scalar, and between a general
// register (W or X) and a scalar one.
void AddScalarConversions(std::vector<Form>& forms) {
  const struct {
    const char* name;
    uint32_t scalar, general;  // the scalar form; the general one with sf clear
    bool to_float;
  } conversions[] = {{"scvtf", 0x5e21d800u, 0x1e220000u, true}, {"ucvtf", 0x7e21d800u, 0x1e230000u, true},
                     {"fcvtzs", 0x5ea1b800u, 0x1e380000u, false}, {"fcvtzu", 0x7ea1b800u, 0x1e390000u, false}};
  for (const auto& k : conversions) {
    for (bool dbl : {false, true}) {
      const std::string p = dbl ? ".d" : ".s";
      Form scalar{k.name + p, Op::kConvert, dbl, 1, Source::kRegister, 0, k.scalar | (dbl ? 1u << 22 : 0)};
      scalar.registers = 1;
      forms.push_back(scalar);
      for (bool wide : {false, true}) {
        Form f{k.name + p + (wide ? ".x" : ".w"), Op::kConvert, dbl, 1, Source::kRegister, 0,
               k.general | (dbl ? 1u << 22 : 0) | (wide ? 1u << 31 : 0)};
        f.registers = 1;
        f.general = k.to_float ? Form::kFromGeneral : Form::kToGeneral;
        forms.push_back(f);
      }
    }
  }
}

std::vector<Form> MakeForms() {
  std::vector<Form> forms;
  const struct {
    const char* name;
    Op op;
    unsigned opcode;
  } scalar[] = {{"fmul", Op::kMul, 0},   {"fdiv", Op::kDiv, 1},      {"fadd", Op::kAdd, 2},
                {"fsub", Op::kSub, 3},   {"fmax", Op::kMax, 4},      {"fmin", Op::kMin, 5},
                {"fmaxnm", Op::kMaxNm, 6}, {"fminnm", Op::kMinNm, 7}};
  for (bool dbl : {false, true}) {
    const std::string p = dbl ? ".d" : ".s";
    const uint32_t type = dbl ? 1u << 22 : 0;
    for (const auto& s : scalar)
      forms.push_back({s.name + p, s.op, dbl, 1, Source::kRegister, 0, 0x1e200800u | type | s.opcode << 12});
    forms.push_back({"fcmp" + p, Op::kCmp, dbl, 1, Source::kRegister, 0, 0x1e202000u | type});
    forms.push_back({"fcmpe" + p, Op::kCmpE, dbl, 1, Source::kRegister, 0, 0x1e202010u | type});
    forms.push_back({"fcmp0" + p, Op::kCmp, dbl, 1, Source::kZero, 0, 0x1e202008u | type});
    forms.push_back({"fcmpe0" + p, Op::kCmpE, dbl, 1, Source::kZero, 0, 0x1e202018u | type});
  }
  const struct {
    const char* suffix;
    bool dbl;
    unsigned q, lanes;
  } arrangements[] = {{".2s", false, 0, 2}, {".4s", false, 1, 4}, {".2d", true, 1, 2}};
  for (const auto& a : arrangements) {
    const uint32_t shape = a.q << 30 | (a.dbl ? 1u << 22 : 0);
    for (const VectorOp& v : kVectorOps) {
      if (a.dbl && (v.op == Op::kRecps || v.op == Op::kRsqrts)) continue;
      forms.push_back({v.name + std::string(a.suffix), v.op, a.dbl, a.lanes, Source::kRegister, 0,
                       0x0e200400u | shape | v.u << 29 | v.bit23 << 23 | v.opcode << 11});
    }
    const struct {
      const char* name;
      Op op;
      unsigned u, opcode;
      bool swap;
    } zero[] = {{"fcmgt0", Op::kCmGt, 0, 12, false}, {"fcmge0", Op::kCmGe, 1, 12, false},
                {"fcmeq0", Op::kCmEq, 0, 13, false}, {"fcmle0", Op::kCmGe, 1, 13, true},
                {"fcmlt0", Op::kCmGt, 0, 14, true}};
    for (const auto& z : zero)
      forms.push_back({z.name + std::string(a.suffix), z.op, a.dbl, a.lanes,
                       z.swap ? Source::kZeroFirst : Source::kZero, 0,
                       0x0ea00800u | shape | z.u << 29 | z.opcode << 12});
    for (unsigned index = 0; index < (a.dbl ? 2u : 4u); ++index) {
      const unsigned h = a.dbl ? index : index >> 1, l = a.dbl ? 0 : index & 1;
      forms.push_back({"fmul" + std::string(a.suffix) + "[" + std::to_string(index) + "]", Op::kMul,
                       a.dbl, a.lanes, Source::kElement, index,
                       0x0f809000u | shape | l << 21 | h << 11});
    }
  }
  for (bool dbl : {false, true}) {
    for (unsigned index = 0; index < (dbl ? 2u : 4u); ++index) {
      const unsigned h = dbl ? index : index >> 1, l = dbl ? 0 : index & 1;
      forms.push_back({std::string(dbl ? "fmul.d[" : "fmul.s[") + std::to_string(index) + "]", Op::kMul,
                       dbl, 1, Source::kElement, index,
                       0x5f809000u | (dbl ? 1u << 22 : 0) | l << 21 | h << 11});
    }
  }
  AddFusedAndSquareRoot(forms);
  AddScalarConversions(forms);
  return forms;
}

// Two register choices per form, among V0-V3: distinct registers, and in
// turn the destination as the first or second source, or both sources the
// same register.
std::vector<Word> MakeWords(const std::vector<Form>& forms) {
  const unsigned aliased[3][3] = {{1, 1, 2}, {2, 1, 2}, {0, 3, 3}};
  std::vector<Word> words;
  unsigned turn = 0;
  for (const Form& f : forms) {
    for (int k = 0; k < 2; ++k) {
      unsigned d = 0, n = 1, m = 2;
      if (k == 1) {
        d = aliased[turn % 3][0], n = aliased[turn % 3][1], m = aliased[turn % 3][2];
        ++turn;
      }
      const bool compare = f.op == Op::kCmp || f.op == Op::kCmpE;
      if (compare) d = 0;
      if (f.source == Source::kZero || f.source == Source::kZeroFirst || f.registers < 3) m = 0;
      const unsigned rn = f.general == Form::kFromGeneral ? kGeneralBase + n : n;
      const unsigned rd = f.general == Form::kToGeneral ? kGeneralBase + d : d;
      uint32_t word = f.base | rn << 5 | (compare ? 0 : rd) | m << 16;
      // The addend: V3, or the destination itself.
      if (f.registers == 4) word |= (k == 0 ? 3u : d) << 10;
      words.push_back({&f, word, d, n, m});
    }
  }
  return words;
}

// The exact text of a form is one function over the register numbers d, n,
// m and the element index, shared by the form's words.
std::string R(const char* name) { return std::string("c->vreg[") + name + "]"; }

// The body of one lane: reads _fxn[_fxi] and _fxm[_fxi], writes _fxr[_fxi].
std::string LaneBody(const Form& f) {
  const char* type = f.is_double ? "uint64_t" : "uint32_t";
  const std::string sign = f.is_double ? "0x8000000000000000ULL" : "0x80000000ULL";
  const std::string store = std::string("_fxr[_fxi]=(") + type + ")_v;";
  std::string a = "_fxn[_fxi]", b = "_fxm[_fxi]";
  if (f.op == Op::kAddP) {
    const std::string half = std::to_string(f.lanes / 2);
    const std::string src = "(_fxi<" + half + "?_fxn:_fxm)";
    a = src + "[2*(_fxi%" + half + ")]";
    b = src + "[2*(_fxi%" + half + ")+1]";
  }
  if (f.op == Op::kAcGe || f.op == Op::kAcGt) {
    a = "((uint64_t)" + a + "&~" + sign + ")";
    b = "((uint64_t)" + b + "&~" + sign + ")";
  }
  using namespace zunt::dudori;
  switch (f.op) {
    case Op::kAdd:
    case Op::kSub:
    case Op::kAddP:
    case Op::kAbd:
      return "{uint64_t _a=" + a + ",_b=" + b + ",_v=0;" +
             EmitFPAddSubValue(f.is_double, f.op == Op::kSub || f.op == Op::kAbd) +
             (f.op == Op::kAbd ? "_v&=~" + sign + ";" : "") + store + "}";
    case Op::kMul:
      return "{uint64_t _a=" + a + ",_b=" + b + ",_z=(_a^_b)&" + sign + ",_v=0;" +
             EmitFPMulAddValue(f.is_double, true) + store + "}";
    case Op::kDiv:
      return "{uint64_t _a=" + a + ",_b=" + b + ",_v=0;" + EmitFPDivideValue(f.is_double) + store + "}";
    case Op::kRecps:
    case Op::kRsqrts:
      return "{uint64_t _aa=" + a + ",_bb=" + b + ";{" + EmitFPStepValue(f.is_double, f.op == Op::kRsqrts) +
             store + "}}";
    case Op::kMax:
    case Op::kMin:
    case Op::kMaxNm:
    case Op::kMinNm:
      return EmitFPMinMax(f.is_double, f.op == Op::kMin || f.op == Op::kMinNm,
                          f.op == Op::kMaxNm || f.op == Op::kMinNm, a, b, store);
    case Op::kCmEq:
      return EmitFPCompareMask(f.is_double, "eq", a, b, store);
    case Op::kCmGe:
    case Op::kAcGe:
      return EmitFPCompareMask(f.is_double, "ge", a, b, store);
    default:
      return EmitFPCompareMask(f.is_double, "gt", a, b, store);
  }
}

// The exact text of a form, with the native attempts of the exact bodies
// when zunt::dudori::g_emit_fpx is set.
std::string ExactText(const Form& f) {
  if (f.op == Op::kCmp || f.op == Op::kCmpE) {
    return "    (void)d; (void)m; (void)index;\n    " +
           zunt::dudori::EmitFPCompareFlags(f.is_double, f.op == Op::kCmpE, R("n"),
                                            f.source == Source::kZero ? "" : R("m")) +
           "\n";
  }
  const char* type = f.is_double ? "uint64_t" : "uint32_t";
  const std::string count = f.is_double ? "2" : "4";
  std::string text = std::string("    { ") + type + " _fxn[" + count + "],_fxm[" + count + "],_fxr[" +
                     count + "]={0}; unsigned _fxi; (void)index;\n    memcpy(_fxn," + R("n") + ",16); ";
  switch (f.source) {
    case Source::kRegister: text += "memcpy(_fxm," + R("m") + ",16);\n"; break;
    case Source::kElement:
      text += "memcpy(_fxm," + R("m") + ",16); for(_fxi=0;_fxi<" + count +
              ";++_fxi) _fxm[_fxi]=_fxm[index];\n";
      break;
    case Source::kZero: text += "(void)m; memset(_fxm,0,16);\n"; break;
    case Source::kZeroFirst: text += "(void)m; memcpy(_fxm,_fxn,16); memset(_fxn,0,16);\n"; break;
  }
  text += "    for(_fxi=0;_fxi<" + std::to_string(f.lanes) + ";++_fxi) {\n    " + LaneBody(f) + "\n    }\n";
  const unsigned bytes = f.lanes == 1 ? 16 : f.lanes * (f.is_double ? 8 : 4);
  if (bytes == 16) {
    text += "    memcpy(" + R("d") + ",_fxr,16); }\n";
  } else {
    text += "    memcpy(" + R("d") + ",_fxr,8); " + R("d") + "[1]=0; }\n";
  }
  return text;
}

// The key of a form's exact text: its name, with "[i]" for every element
// index ("fmul.4s[i]" apart from the three-register "fmul.4s").
std::string ExactKey(const Form& f) {
  return f.source == Source::kElement ? f.name.substr(0, f.name.find('[')) + "[i]" : f.name;
}

// The instruction translator's text of the word as the lifter writes it,
// with the exact bodies' native attempts (fpx) or without; false when the
// translator does not translate the word.
bool TranslatorText(uint32_t word, bool fpx, std::string& text) {
  bool unhandled = false;
  text.clear();
  zunt::dudori::g_emit_fpx = fpx;
  zunt::dudori::Translate(word, 0x1000, text, &unhandled);
  return !unhandled;
}

// What the guest routine does around a word with a general register
// (GeneralBefore, GeneralAfter), on the record.
std::string GeneralBefore(const Word& w) {
  if (w.form->general != Form::kFromGeneral) return "";
  return "c->x[" + std::to_string(kGeneralBase + w.n) + "] = c->vreg[" + std::to_string(w.n) + "][0]; ";
}

std::string GeneralAfter(const Word& w) {
  if (w.form->general != Form::kToGeneral) return "";
  const std::string d = std::to_string(w.d);
  return " c->vreg[" + d + "][0] = c->x[" + std::to_string(kGeneralBase + w.d) + "]; c->vreg[" + d + "][1] = 0;";
}

bool HostSource(const std::vector<Word>& words, bool translator, std::string& text) {
  text = "/* Generated by fpx-forms: per word the fast path in front of the exact\n"
         " * text (on_N), with the exact text of its form with the exact bodies'\n"
         " * native attempts (exact_) and without them (off_)" +
         std::string(translator ? ", or the translator's\n * texts of the word where it has them" : "") +
         ". */\n"
         "#include \"dudori_runtime.h\"\n#include \"zr_simd.h\"\n\n"
         "extern unsigned long fpx_refused;\n\n";
  std::map<std::string, std::string> exact_names;
  std::string on_table, off_table;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const std::string n = std::to_string(i);
    std::string name, args, with_fpx, without_fpx;
    const bool translator_only = w.form->op == Op::kFused || w.form->op == Op::kSqrt ||
                                 w.form->op == Op::kAddPScalar || w.form->op == Op::kConvert;
    if ((translator || translator_only) && TranslatorText(w.word, true, with_fpx) &&
        TranslatorText(w.word, false, without_fpx)) {
      name = "word_" + n;
      args = "(c);";
      text += "static void exact_" + name + "(GuestContext* c) {\n" + with_fpx + "}\nstatic void off_" + name +
              "(GuestContext* c) {\n" + without_fpx + "}\n";
    } else {
      const std::string key = ExactKey(*w.form);
      auto [entry, added] = exact_names.emplace(key, "form_" + std::to_string(exact_names.size()));
      name = entry->second;
      if (added) {
        const std::string params = "(GuestContext* c, unsigned d, unsigned n, unsigned m, unsigned index) {\n";
        zunt::dudori::g_emit_fpx = true;
        text += "/* " + key + " */\nstatic void exact_" + name + params + ExactText(*w.form) + "}\n";
        zunt::dudori::g_emit_fpx = false;
        text += "static void off_" + name + params + ExactText(*w.form) + "}\n";
      }
      args = "(c, " + std::to_string(w.d) + ", " + std::to_string(w.n) + ", " + std::to_string(w.m) + ", " +
             std::to_string(w.form->index) + ");";
    }
    std::string fast;
    if (!kestrune::simd::EmitFp(w.word, "fpx_refused++; exact_" + name + args, fast)) {
      std::fprintf(stderr, "fpx-forms: no fast path for %s (0x%08x)\n", w.form->name.c_str(), w.word);
      return false;
    }
    text += "/* " + w.form->name + " */\nstatic void on_" + n + "(GuestContext* c) {\n    " + GeneralBefore(w) +
            fast + GeneralAfter(w) + "}\nstatic void off_" + n + "(GuestContext* c) { " + GeneralBefore(w) + "off_" +
            name + args + GeneralAfter(w) + " }\n";
    on_table += "  on_" + n + ",\n";
    off_table += "  off_" + n + ",\n";
  }
  text += "\nvoid (*const fpx_on[])(GuestContext*) = {\n" + on_table + "};\n" +
          "void (*const fpx_off[])(GuestContext*) = {\n" + off_table + "};\n";
  return true;
}

// fpx.h's `conversion`: 2 for a single and an X register, whose integer
// spans two lanes.
int ConversionKind(const Form& f) {
  if (f.op != Op::kConvert) return 0;
  return f.general != Form::kNone && (f.base >> 31) && !f.is_double ? 2 : 1;
}

std::string WordTable(const std::vector<Word>& words) {
  std::string text = "/* Generated by fpx-forms. */\n#include \"fpx.h\"\n\nconst FpxWord fpx_words[] = {\n";
  for (const Word& w : words) {
    char line[128];
    const bool fused = w.form->op == Op::kFused;
    std::snprintf(line, sizeof line, "  {0x%08xu, \"%s\", %d, %d, %d, %d, %d},\n", w.word, w.form->name.c_str(),
                  w.form->is_double ? 1 : 0, IsQuiet(w.form->op) ? 1 : 0, fused && w.form->is_double ? 1 : 0,
                  w.form->op == Op::kSqrt ? 1 : 0, ConversionKind(*w.form));
    text += line;
  }
  return text + "};\nconst unsigned fpx_word_count = " + std::to_string(words.size()) + ";\n";
}

// Each routine: x0 points at the input state, x1 at the output state.
std::string GuestSource(const std::vector<Word>& words) {
  std::string text = "/* Generated by fpx-forms. */\n    .text\n";
  std::string table;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    char before[64] = "", after[64] = "";
    if (w.form->general == Form::kFromGeneral)
      std::snprintf(before, sizeof before, "    fmov x%u, d%u\n", kGeneralBase + w.n, w.n);
    if (w.form->general == Form::kToGeneral)
      std::snprintf(after, sizeof after, "    fmov d%u, x%u\n", w.d, kGeneralBase + w.d);
    char routine[896];
    std::snprintf(routine, sizeof routine,
                  "    .p2align 2\n"
                  "fpx_stub_%zu:  // %s\n"
                  "    ldp q0, q1, [x0]\n"
                  "    ldp q2, q3, [x0, #32]\n"
                  "    ldr x9, [x0, #64]\n"
                  "    msr fpcr, x9\n"
                  "    ldp x9, x10, [x0, #72]\n"
                  "    msr fpsr, x9\n"
                  "    msr nzcv, x10\n"
                  "%s"
                  "    .inst 0x%08x\n"
                  "%s"
                  "    mrs x9, fpsr\n"
                  "    mrs x10, nzcv\n"
                  "    msr fpcr, xzr\n"
                  "    stp q0, q1, [x1]\n"
                  "    stp q2, q3, [x1, #32]\n"
                  "    ldr x11, [x0, #64]\n"
                  "    str x11, [x1, #64]\n"
                  "    stp x9, x10, [x1, #72]\n"
                  "    ret\n",
                  i, words[i].form->name.c_str(), before, words[i].word, after);
    text += routine;
    table += "    .quad fpx_stub_" + std::to_string(i) + "\n";
  }
  return text + "\n    .section .rodata\n    .p2align 3\n    .globl fpx_guest_stubs\nfpx_guest_stubs:\n" + table;
}

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::cerr << "fpx-forms: cannot write " << path.string() << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool translator = argc == 3 && std::string(argv[2]) == "--translator";
  if (argc != 2 && !translator) {
    std::cerr << "usage: fpx-forms <out_dir> [--translator]\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::cerr << "fpx-forms: cannot create " << dir.string() << ": " << error.message() << "\n";
    return 1;
  }
  const std::vector<Form> forms = MakeForms();
  const std::vector<Word> words = MakeWords(forms);
  std::string host;
  if (!HostSource(words, translator, host)) return 1;
  bool ok = Write(dir / "fpx_host.c", host) && Write(dir / "fpx_words.c", WordTable(words)) &&
            Write(dir / "fpx_guest.S", GuestSource(words)) &&
            Write(dir / "zr_simd.h", kestrune::simd::Header());
  return ok ? 0 : 1;
}
