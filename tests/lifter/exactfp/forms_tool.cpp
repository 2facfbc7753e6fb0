// Test tool: writes the sources of the exact floating-point bench for every
// form under test.
//
//   exactfp-forms <out_dir>
//
// writes into <out_dir>:
//   forms_meta.c        the form and word tables (exactfp.h), for both sides
//   forms_guest.S       one AArch64 routine per word that loads V0-V3, FPSR
//                       and NZCV, executes the word and stores them back
//   forms_host_fpx.c    one C function per word with the lifter's text for it
//   forms_host_nofpx.c  the same with the native path switched off
//
// Arithmetic forms take the translator's text for the word; the compare and
// step forms, whose instructions belong to other groups, wrap the exact
// emitters directly the way their instruction texts use them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "translate/fp_exact.h"
#include "translate/translate.h"

namespace {

using zunt::dudori::g_emit_fpx;

// Operand kinds, as enum ExactFpKind of exactfp.h.
enum Kind { kAdd, kMul, kFma, kDiv, kSqrt, kSelect, kStep, kMove, kImm };

using TextFn = std::function<std::string(uint32_t word, bool is_double)>;

// One instruction at one size. The position of a form in the vector from MakeForms is its index in
// the form table, and its words take consecutive places in the word, host and guest tables, so all
// writers must walk the same vector in the same order.
struct Form {
  std::string name;
  bool is_double;
  Kind kind;
  std::vector<uint32_t> words;
  TextFn text;  // empty: the translator's text
};

// ORed into a single-precision encoding to get the double one: 0x1e222820 becomes 0x1e622820.
constexpr uint32_t kDoubleType = 1u << 22;

// Extracts the five-bit register field that starts at bit `lo`, as decimal text to paste into
// generated C. For 0x1e222820, `lo` 16 gives "2" and `lo` 5 gives "1".
std::string Reg(uint32_t word, unsigned lo) { return std::to_string((word >> lo) & 31); }
// Byte count for the generated memcpy calls, as text.
const char* Size(bool is_double) { return is_double ? "8" : "4"; }

// Register choices (d, n, m, a): distinct, the destination one of the
// sources, all sources the same register.
const unsigned kRegisterSets[][4] = {{0, 1, 2, 3}, {2, 1, 2, 3}, {1, 1, 1, 3}, {3, 3, 2, 1}};

// The fields are ORed in, so `base` must have its register bits clear. For fadd the second set
// gives 0x1e202800 | 2 << 16 | 1 << 5 | 2 = 0x1e222822, where the destination is also the second
// source. The fourth number of a set is unused here.
std::vector<uint32_t> ThreeRegisterWords(uint32_t base) {
  std::vector<uint32_t> words;
  for (const auto& r : kRegisterSets) words.push_back(base | r[2] << 16 | r[1] << 5 | r[0]);
  return words;
}

// As above with the addend register at bit 10: the last set turns 0x1f000000 into 0x1f020463, that
// is d=3, n=3, m=2, a=1.
std::vector<uint32_t> FourRegisterWords(uint32_t base) {
  std::vector<uint32_t> words;
  for (const auto& r : kRegisterSets)
    words.push_back(base | r[2] << 16 | r[3] << 10 | r[1] << 5 | r[0]);
  return words;
}

// Reads V1 and writes V0 in the first word, V1 itself in the second, so the in-place case is
// covered too.
std::vector<uint32_t> TwoRegisterWords(uint32_t base) { return {base | 1 << 5 | 0, base | 1 << 5 | 1}; }

// FCMP/FCMPE: the flags compare of the emitter.
TextFn CompareFlagsText(bool signal_all, bool with_zero) {
  // Captures by value because the returned function is stored in a Form and called long after the
  // parameters are gone.
  return [=](uint32_t word, bool is_double) {
    // Against zero there is no second register, and the empty string takes the place of that
    // operand.
    return zunt::dudori::EmitFPCompareFlags(is_double, signal_all, "c->vreg[" + Reg(word, 5) + "]",
                                            with_zero ? "" : "c->vreg[" + Reg(word, 16) + "]");
  };
}

// FCMEQ, FCMGE, FCMGT (register or against zero; `swap` for FCMLE and FCMLT
// against zero): the mask compare with the scalar store.
TextFn CompareMaskText(const char* condition, bool with_zero, bool swap) {
  // The capture copies only the pointer `condition`, so callers must pass a string that outlives
  // the form, such as a literal.
  return [=](uint32_t word, bool is_double) {
    std::string d = Reg(word, 0);
    std::string a = "_n", b = with_zero ? "0" : "_m";
    // n <= 0 is expressed as 0 >= n, and n < 0 as 0 > n. This is why fcmlez and fcmltz pass "ge"
    // and "gt" with `swap` set.
    if (swap) std::swap(a, b);
    // A single-precision result may occupy only the low 32 bits of the register; the mask clears
    // the rest of the low half.
    std::string lane_mask = is_double ? "" : "&0xffffffffULL";
    // Both sources are copied to locals before the store, so a destination that is also a source
    // does not disturb the compare. Starting from zero leaves the upper half clear when only 4
    // bytes are copied. The zero forms load _m without using it, hence the (void).
    return "{ uint64_t _n=0,_m=0; memcpy(&_n,c->vreg[" + Reg(word, 5) + "]," + Size(is_double) +
           "); memcpy(&_m,c->vreg[" + Reg(word, 16) + "]," + Size(is_double) + "); (void)_m; " +
           zunt::dudori::EmitFPCompareMask(is_double, condition, a, b,
                                           "c->vreg[" + d + "][0]=_v" + lane_mask + "; c->vreg[" + d +
                                               "][1]=0;") +
           " }";
  };
}

// FRECPS, FRSQRTS (scalar): the step text in the caller's braces.
TextFn StepText(bool rsqrt) {
  return [=](uint32_t word, bool is_double) {
    std::string d = Reg(word, 0);
    // The operands go into _aa and _bb and the result is taken from _v, so these names must match
    // the emitter's text. The inner braces keep the emitter's own declarations apart from the
    // operand locals.
    return "{ uint64_t _aa=0,_bb=0; memcpy(&_aa,c->vreg[" + Reg(word, 5) + "]," + Size(is_double) +
           "); memcpy(&_bb,c->vreg[" + Reg(word, 16) + "]," + Size(is_double) + "); { " +
           zunt::dudori::EmitFPStepValue(is_double, rsqrt) + " c->vreg[" + d + "][0]=_v; c->vreg[" + d +
           "][1]=0; } }";
  };
}

std::vector<Form> MakeForms() {
  struct Base {
    const char* name;
    Kind kind;
    std::vector<uint32_t> words;
    TextFn text;
  };
  std::vector<uint32_t> immediates;
  // Covers each value of the 8-bit immediate at bit 13, with V0 as destination. An imm8 of 0x70
  // gives 0x1e2e1000, which is fmov s0, #1.0.
  for (uint32_t imm8 = 0; imm8 < 256; ++imm8) immediates.push_back(0x1e201000u | imm8 << 13);
  // Compares V1 with V2; the variants below OR in 0x10 for the signalling compare and 0x08 for the
  // compare with zero.
  const uint32_t fcmp = 0x1e202000u | 2 << 16 | 1 << 5;
  // The encodings here are the single-precision ones. A null text selects the translator in
  // TextOf.
  std::vector<Base> bases = {
      {"fmov", kMove, TwoRegisterWords(0x1e204000u), nullptr},
      {"fabs", kMove, TwoRegisterWords(0x1e20c000u), nullptr},
      {"fneg", kMove, TwoRegisterWords(0x1e214000u), nullptr},
      {"fsqrt", kSqrt, TwoRegisterWords(0x1e21c000u), nullptr},
      {"fmul", kMul, ThreeRegisterWords(0x1e200800u), nullptr},
      {"fdiv", kDiv, ThreeRegisterWords(0x1e201800u), nullptr},
      {"fadd", kAdd, ThreeRegisterWords(0x1e202800u), nullptr},
      {"fsub", kAdd, ThreeRegisterWords(0x1e203800u), nullptr},
      {"fmax", kSelect, ThreeRegisterWords(0x1e204800u), nullptr},
      {"fmin", kSelect, ThreeRegisterWords(0x1e205800u), nullptr},
      {"fmaxnm", kSelect, ThreeRegisterWords(0x1e206800u), nullptr},
      {"fminnm", kSelect, ThreeRegisterWords(0x1e207800u), nullptr},
      {"fnmul", kMul, ThreeRegisterWords(0x1e208800u), nullptr},
      {"fmadd", kFma, FourRegisterWords(0x1f000000u), nullptr},
      {"fmsub", kFma, FourRegisterWords(0x1f008000u), nullptr},
      {"fnmadd", kFma, FourRegisterWords(0x1f200000u), nullptr},
      {"fnmsub", kFma, FourRegisterWords(0x1f208000u), nullptr},
      {"fmovi", kImm, immediates, nullptr},
      // Emitter forms of other instruction groups.
      {"fcmp", kSelect, {fcmp}, CompareFlagsText(false, false)},
      {"fcmpe", kSelect, {fcmp | 0x10}, CompareFlagsText(true, false)},
      {"fcmpz", kSelect, {fcmp | 0x08}, CompareFlagsText(false, true)},
      {"fcmpez", kSelect, {fcmp | 0x18}, CompareFlagsText(true, true)},
      {"fcmeq", kSelect, ThreeRegisterWords(0x5e20e400u), CompareMaskText("eq", false, false)},
      {"fcmge", kSelect, ThreeRegisterWords(0x7e20e400u), CompareMaskText("ge", false, false)},
      {"fcmgt", kSelect, ThreeRegisterWords(0x7ea0e400u), CompareMaskText("gt", false, false)},
      {"fcmeqz", kSelect, TwoRegisterWords(0x5ea0d800u), CompareMaskText("eq", true, false)},
      {"fcmgez", kSelect, TwoRegisterWords(0x7ea0c800u), CompareMaskText("ge", true, false)},
      {"fcmgtz", kSelect, TwoRegisterWords(0x5ea0c800u), CompareMaskText("gt", true, false)},
      {"fcmlez", kSelect, TwoRegisterWords(0x7ea0d800u), CompareMaskText("ge", true, true)},
      {"fcmltz", kSelect, TwoRegisterWords(0x5ea0e800u), CompareMaskText("gt", true, true)},
      {"frecps", kStep, ThreeRegisterWords(0x5e20fc00u), StepText(false)},
      {"frsqrts", kStep, ThreeRegisterWords(0x5ea0fc00u), StepText(true)},
  };
  std::vector<Form> forms;
  for (const Base& base : bases) {
    // Single comes first, so base number b yields forms 2b and 2b+1: fmov/s is 0, fmov/d is 1,
    // fabs/s is 2.
    for (bool is_double : {false, true}) {
      Form form{std::string(base.name) + (is_double ? "/d" : "/s"), is_double, base.kind, base.words,
                base.text};
      // Changes the form's own copy of the words; the base list must stay single precision for its
      // other use.
      for (uint32_t& word : form.words) {
        // The scalar vector forms (bit 28 set) keep their size in bit 22 too.
        if (is_double) word |= kDoubleType;
      }
      forms.push_back(form);
    }
  }
  return forms;
}

std::string TextOf(const Form& form, uint32_t word) {
  if (form.text) return "    " + form.text(word, form.is_double) + "\n";
  std::string out;
  bool unhandled = false;
  // Each word is translated at the same fixed address.
  zunt::dudori::Translate(word, 0x1000, out, &unhandled);
  return out;
}

std::string HostSource(const std::vector<Form>& forms, bool fpx, std::vector<bool>* native) {
  // The switch is a global that stays set after the return, so it has to be assigned before the
  // first TextOf call of each pass.
  g_emit_fpx = fpx;
  std::string table = fpx ? "exactfp_host_fpx" : "exactfp_host_nofpx";
  std::string text = "/* Generated by exactfp-forms: the lifter's text of every word, native path " +
                     std::string(fpx ? "on" : "off") + ". */\n#include <stdint.h>\n";
  if (fpx) {
    // The probe macro is defined ahead of the runtime header so that it is already in force when
    // the header is read.
    text += "extern unsigned long exactfp_native_probe[3];\n"
            "#define DUDORI_FPX_PROBE(k) (exactfp_native_probe[k]++)\n";
  }
  text += "#include \"dudori_runtime.h\"\n\n";
  std::string entries;
  // Counts across all forms without restarting, so w_N is the function of entry N in
  // exactfp_words.
  unsigned index = 0;
  for (const Form& form : forms) {
    bool has_native = false;
    for (uint32_t word : form.words) {
      std::string body = TextOf(form, word);
      // A form counts as native as soon as one of its words has text that mentions a dudori_fpx_
      // name.
      has_native = has_native || body.find("dudori_fpx_") != std::string::npos;
      char name[32];
      std::snprintf(name, sizeof name, "w_%u", index++);
      text += "/* " + form.name + " */\nstatic void " + name + "(GuestContext* c) {\n" + body + "}\n";
      entries += std::string("  ") + name + ",\n";
    }
    // One entry per form, in form order, as MetaSource indexes it.
    if (native) native->push_back(has_native);
  }
  text += "\nvoid (*const " + table + "[])(GuestContext*) = {\n" + entries + "};\n";
  return text;
}

std::string MetaSource(const std::vector<Form>& forms, const std::vector<bool>& native) {
  std::string text = "/* Generated by exactfp-forms. */\n#include \"exactfp.h\"\n\n"
                     "const ExactFpForm exactfp_forms[] = {\n";
  std::string words;
  // Running start of each form's words: fmov/s starts at 0 with two words, so fmov/d starts at 2.
  // The reference program adds set % word_count to this start.
  unsigned first = 0;
  for (size_t i = 0; i < forms.size(); ++i) {
    const Form& form = forms[i];
    char line[160];
    std::snprintf(line, sizeof line, "  {\"%s\", %d, %d, %u, %zu, %d},\n", form.name.c_str(),
                  form.is_double ? 1 : 0, static_cast<int>(form.kind), first, form.words.size(),
                  native[i] ? 1 : 0);
    text += line;
    for (uint32_t word : form.words) {
      // The second field is the low five bits, the destination register where the instruction
      // writes one. In the flag compares these bits belong to the opcode, so fcmpe gives 16.
      std::snprintf(line, sizeof line, "  {0x%08xu, %uu},\n", word, word & 31);
      words += line;
    }
    first += static_cast<unsigned>(form.words.size());
  }
  text += "};\nconst unsigned exactfp_form_count = " + std::to_string(forms.size()) +
          ";\n\nconst ExactFpWord exactfp_words[] = {\n" + words + "};\n";
  return text;
}

// Each routine: x0 points at the input state, x1 at the output state.
std::string GuestSource(const std::vector<Form>& forms) {
  std::string text = "/* Generated by exactfp-forms. */\n    .text\n";
  std::string table;
  unsigned index = 0;
  for (const Form& form : forms) {
    for (uint32_t word : form.words) {
      char routine[640];
      // The offsets follow ExactFpState: four 16-byte registers, then FPSR at 64 and NZCV at 72.
      // The word sits directly between the status writes and reads, so that nothing else affects
      // the flags. Only caller-saved registers are used, so no stack frame is needed. FPCR is left
      // as the caller set it.
      std::snprintf(routine, sizeof routine,
                    "    .p2align 2\n"
                    "exactfp_stub_%u:  // %s\n"
                    "    ldp q0, q1, [x0]\n"
                    "    ldp q2, q3, [x0, #32]\n"
                    "    ldp x9, x10, [x0, #64]\n"
                    "    msr fpsr, x9\n"
                    "    msr nzcv, x10\n"
                    "    .inst 0x%08x\n"
                    "    mrs x9, fpsr\n"
                    "    mrs x10, nzcv\n"
                    "    stp q0, q1, [x1]\n"
                    "    stp q2, q3, [x1, #32]\n"
                    "    stp x9, x10, [x1, #64]\n"
                    "    ret\n",
                    index, form.name.c_str(), word);
      text += routine;
      // One 8-byte address per word, in word order, which lets C index the table as an array of
      // function pointers.
      table += "    .quad exactfp_stub_" + std::to_string(index) + "\n";
      ++index;
    }
  }
  text += "\n    .section .rodata\n    .p2align 3\n    .globl exactfp_guest_stubs\nexactfp_guest_stubs:\n" +
          table;
  return text;
}

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only at the flush is
  // reported as well.
  out.close();
  if (!out) std::cerr << "exactfp-forms: cannot write " << path.string() << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: exactfp-forms <out_dir>\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code error;
  // A directory that already exists is not an error, and this overload reports failures through
  // `error` instead of throwing.
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::cerr << "exactfp-forms: cannot create " << dir.string() << ": " << error.message() << "\n";
    return 1;
  }
  std::vector<Form> forms = MakeForms();
  std::vector<bool> native;
  // Fills `native`, which MetaSource needs, so this pass must come before the meta file is built.
  std::string fpx = HostSource(forms, true, &native);
  // Passes no vector: a second set of entries, taken with the native path off, would not belong in
  // the meta table.
  std::string nofpx = HostSource(forms, false, nullptr);
  // The chain stops at the first failed write, leaving the later files unwritten and the exit
  // status 1.
  bool ok = Write(dir / "forms_host_fpx.c", fpx) && Write(dir / "forms_host_nofpx.c", nofpx) &&
            Write(dir / "forms_meta.c", MetaSource(forms, native)) &&
            Write(dir / "forms_guest.S", GuestSource(forms));
  return ok ? 0 : 1;
}
