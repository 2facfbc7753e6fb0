// Flags only where read: the flag effect of each word, the text edits, the
// liveness pass and what a lifted function writes into the record.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emit_test_util.h"
#include "emit_text.h"
#include "flag_liveness.h"
#include "function_emitter.h"

namespace {

using namespace emit_test;
using kestrune::kAllFlags;
using kestrune::kFlagC;
using kestrune::kFlagN;
using kestrune::kFlagV;
using kestrune::kFlagZ;

// Case names are written as identifiers already.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.what;
}

struct EffectCase {
  const char* what;
  uint32_t word;
  uint8_t reads, writes;
};

class FlagEffects : public testing::TestWithParam<EffectCase> {};

TEST_P(FlagEffects, FollowTheArchitecture) {
  kestrune::FlagEffect effect = kestrune::ArchFlagEffect(GetParam().word);
  EXPECT_EQ(effect.reads, GetParam().reads);
  EXPECT_EQ(effect.writes, GetParam().writes);
}

// Each setting form beside its form without S (bit 29 or opc 3).
INSTANTIATE_TEST_SUITE_P(
    Words, FlagEffects,
    testing::Values(EffectCase{"adds_immediate", 0xb1000421, 0, kAllFlags},
                    EffectCase{"add_immediate", 0x91000421, 0, 0},
                    EffectCase{"subs_register", 0x6b040062, 0, kAllFlags},
                    EffectCase{"sub_register", 0x4b040062, 0, 0},
                    EffectCase{"cmp_extended", 0xeb22c03f, 0, kAllFlags},
                    EffectCase{"ands_immediate", 0xf2401c20, 0, kAllFlags},
                    EffectCase{"and_immediate", 0x92401c20, 0, 0},
                    EffectCase{"bics_register", 0x6a220020, 0, kAllFlags},
                    EffectCase{"orr_register", 0x2a020020, 0, 0},
                    EffectCase{"adc", 0x9a020020, kFlagC, 0},
                    EffectCase{"sbcs", 0x7a020020, kFlagC, kAllFlags},
                    EffectCase{"ccmp_ne", 0xfa441804, kFlagZ, kAllFlags},
                    EffectCase{"csel_hi", 0x9a828020, kFlagC | kFlagZ, 0},
                    EffectCase{"csinc_al", 0x1a82e420, 0, 0},
                    EffectCase{"mrs_nzcv", 0xd53b4203, kAllFlags, 0},
                    EffectCase{"msr_nzcv", 0xd51b4203, 0, kAllFlags},
                    EffectCase{"mrs_fpsr", 0xd53b4423, 0, 0},
                    EffectCase{"cfinv", 0xd500401f, kAllFlags, 0},
                    EffectCase{"fcmp", 0x1e612000, 0, kAllFlags},
                    EffectCase{"fcmpe_zero", 0x1e202018, 0, kAllFlags},
                    EffectCase{"fccmp_ge", 0x1e61a400, kFlagN | kFlagV, kAllFlags},
                    EffectCase{"fcsel_eq", 0x1e220c20, kFlagZ, 0},
                    EffectCase{"fadd", 0x1e622820, 0, 0},
                    EffectCase{"b_eq", 0x54000000, kFlagZ, 0},
                    EffectCase{"b_vs", 0x54000006, kFlagV, 0}),
    CaseName<EffectCase>);

struct TextCase {
  const char* what;
  std::string text;
  uint8_t dead;
  std::string kept;
};

class FlagStores : public testing::TestWithParam<TextCase> {};

TEST_P(FlagStores, DropOnlyTheDeadAssignments) {
  EXPECT_EQ(kestrune::DropFlagStores(GetParam().text, GetParam().dead), GetParam().kept);
}

const std::string kSubs =
    "{ uint64_t _a=c->x[1],_b=8,_r=_a-_b; { uint64_t _fa=_a,_fb=_b,_fr=_r; "
    "c->z=_fr==0; c->n=_fr>>63; c->c=_fa>=_fb; c->v=((_fa^_fb)&(_fa^_fr))>>63; } }";

INSTANTIATE_TEST_SUITE_P(
    Texts, FlagStores,
    testing::Values(
        TextCase{"nothing_dead", kSubs, 0, kSubs},
        TextCase{"all_but_carry",
                 kSubs, kFlagN | kFlagZ | kFlagV,
                 "{ uint64_t _a=c->x[1],_b=8,_r=_a-_b; { uint64_t _fa=_a,_fb=_b,_fr=_r; c->c=_fa>=_fb; } }"},
        TextCase{"all_dead_drops_the_block", kSubs, kAllFlags, "{ uint64_t _a=c->x[1],_b=8,_r=_a-_b; }"},
        TextCase{"assignments_without_a_block",
                 "{ uint64_t _r=c->x[1] & c->x[2]; c->z=_r==0; c->n=_r>>63; c->c=0; c->v=0; }", kFlagC | kFlagV,
                 "{ uint64_t _r=c->x[1] & c->x[2]; c->z=_r==0; c->n=_r>>63; }"},
        TextCase{"carry_in_is_read_not_dropped",
                 "{ uint64_t _a=c->x[1], _ci=(uint64_t)c->c, _r; _r = _a + _ci; c->z = (_r == 0); "
                 "c->c = (_r < _a) || (_ci && _r == _a); c->x[2] = _r; }",
                 kFlagC,
                 "{ uint64_t _a=c->x[1], _ci=(uint64_t)c->c, _r; _r = _a + _ci; c->z = (_r == 0); "
                 "c->x[2] = _r; }"},
        TextCase{"both_branches_of_a_conditional_compare",
                 "{ if (c->z) { c->n=0; c->z=1; } else { c->n=1; c->z=0; } }", kFlagN,
                 "{ if (c->z) { c->z=1; } else { c->z=0; } }"},
        TextCase{"vector_registers_and_comparisons_stay",
                 "{ c->vreg[1][0]=c->v; if (c->v == 1) { c->v=0; } }", kFlagV,
                 "{ c->vreg[1][0]=c->v; if (c->v == 1) { } }"}),
    CaseName<TextCase>);

TEST(FlagText, ReadsAndAssignmentsAreTold) {
  const std::string text = "_x=c->c; c->n=(c->z==1); c->v |= 1; c->vreg[0][0]=0; d->n=1;";
  EXPECT_EQ(kestrune::FlagsInText(text, false), kFlagC | kFlagZ | kFlagV);
  EXPECT_EQ(kestrune::FlagsInText(text, true), kFlagN | kFlagV);
  EXPECT_EQ(kestrune::FlagsToLocals(text, kFlagC | kFlagN),
            "_x=_cf; _nf=(c->z==1); c->v |= 1; c->vreg[0][0]=0; d->n=1;");
}

kestrune::FlagNode Node(uint8_t reads, uint8_t writes, bool exposes, bool exits, std::vector<size_t> next) {
  kestrune::FlagNode node;
  node.reads = reads;
  node.writes = writes;
  node.exposes = exposes;
  node.exits = exits;
  node.next = std::move(next);
  return node;
}

TEST(FlagLiveness, FollowsBranchesLoopsAndExposures) {
  // 0 writes all; 1 reads Z and branches to 3 or on; 2 writes all and
  // loops back to 1; 3 is a return (the record is seen there).
  std::vector<kestrune::FlagNode> nodes = {Node(0, kAllFlags, false, false, {1}),
                                           Node(kFlagZ, 0, false, false, {2, 3}),
                                           Node(0, kAllFlags, false, false, {1}),
                                           Node(0, 0, true, false, {})};
  std::vector<uint8_t> live = kestrune::LiveFlagsAfter(nodes);
  EXPECT_EQ(live, (std::vector<uint8_t>{kAllFlags, kAllFlags, kAllFlags, 0}));
  // 3 reads C and writes all instead: only Z and C reach back.
  nodes[3] = Node(kFlagC, kAllFlags, false, false, {});
  live = kestrune::LiveFlagsAfter(nodes);
  EXPECT_EQ(live, (std::vector<uint8_t>{kFlagZ | kFlagC, kFlagC, kFlagZ | kFlagC, 0}));
  // Leaving the function after 3 (running on into the next one).
  nodes[3].exits = true;
  EXPECT_EQ(kestrune::LiveFlagsAfter(nodes)[3], kAllFlags);
}

TEST(FlagLiveness, CopiesDifferFromTheRecordUntilSynchronised) {
  std::vector<kestrune::FlagNode> nodes = {Node(0, kFlagC, false, false, {1}),
                                           Node(kFlagC, 0, false, false, {2, 3}),
                                           Node(0, kFlagZ, false, false, {1}),
                                           Node(0, 0, true, false, {})};
  // 0 writes C into its copy, 2 writes Z, 1 copies C to the record (a
  // helper reading it), 3 copies everything (a call).
  std::vector<kestrune::FlagSync> syncs = {{0, kFlagC}, {kFlagC, 0}, {0, kFlagZ}, {kAllFlags, 0}};
  EXPECT_EQ(kestrune::DirtyFlagsBefore(nodes, syncs),
            (std::vector<uint8_t>{0, kFlagC | kFlagZ, kFlagZ, kFlagZ}));
}

// The flags' cases read the texts on the register record.
std::string EmitFunction(Program& program, uint64_t start) {
  program.options.register_locals = false;
  kestrune::FunctionEmitter emitter(program.image, program.analysis, program.options, program.stats);
  return emitter.Emit(program.At(start));
}

constexpr uint32_t kCmpX1Imm8 = 0xf100203f, kCmpX2X3 = 0xeb03005f, kCselHi = 0x9a828020,
                   kAddX1 = 0x91000421;

TEST(FlagsInLocals, OverwrittenFlagsAreNotComputedAndTheRecordIsExactAtCallsAndReturns) {
  // cmp x1, #8 (all overwritten); cmp x2, x3; csel ... hi; bl; ret.
  Program p(0x1000, {kCmpX1Imm8, kCmpX2X3, kCselHi, Bl(0x100c, 0x2000), kRet});
  p.SetWord(0x2000, kRet);
  p.Function(0x1000, 0x1014);
  p.Function(0x2000, 0x2004);
  p.options.trace_pc = 0;
  std::string text = EmitFunction(p, 0x1000);
  EXPECT_NE(text.find("void f_1000(GuestContext* c) {\n    uint8_t FD(n), FD(z), FD(c), FD(v);\n"),
            std::string::npos)
      << text;
  // The first compare's flags are all overwritten: no flag update at all.
  EXPECT_NE(text.find("{ uint64_t _a=c->x[1],_b=8,_r=_a-_b; }"), std::string::npos) << text;
  // The CSEL right after the compare tests its operands, not the flags,
  // which are still computed for the record at the call.
  EXPECT_NE(text.find("_r=_a-_b; _ka=_a; _kb=_b; _zf=_r==0;"), std::string::npos) << text;
  EXPECT_NE(text.find("c->x[0] = (_ka>_kb) ?"), std::string::npos) << text;
  // Before the call the record gets the flags; after it the record holds
  // the callee's, which the return leaves there.
  EXPECT_NE(text.find("    /* 100c: 940003fd */\n    FS(n)FS(z)FS(c)FS(v)\n"
                      "    c->x[30] = (g_module_base+0x1010ULL);\n    f_2000(c);\n"
                      "    if (c->pc != (g_module_base+0x1010ULL)) return;\n"
                      "    /* 1010: d65f03c0 */\n    c->pc = c->x[30]; return;\n"),
            std::string::npos)
      << text;
}

// Where the ways to a return join, the flags a compare on one way left
// dirty go to the record on that way, and the return stores none: the way
// that kept the caller's flags neither loads them nor stores them back. Not
// where every way on writes them again, nor at a join inside a loop.
TEST(FlagsInLocals, AWayIntoAReturnStoresTheFlagsItAloneLeftDirty) {
  constexpr uint32_t kSubX0Imm1 = 0xd1000400;  // sub x0, x0, #1 (no flags)
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at 1000
    const char* way;              // the stores on the way (nullptr: none there)
    const char* elsewhere;        // where the flags go instead (nullptr: nowhere else)
  };
  const Case cases[] = {
      // cbz x0, ret; cmp x2, x3; ret.
      {"a compare on one way", {Cbz(0x1000, 0x1008, 0, true, false), kCmpX2X3, kRet},
       "_b); }\n    FS(n)FS(z)FS(c)FS(v)\nL_1008:;", nullptr},
      // cbz x0, 1008; cmp x2, x3; 1008: cmp x2, x3; ret.
      {"written again on every way", {Cbz(0x1000, 0x1008, 0, true, false), kCmpX2X3, kCmpX2X3, kRet}, nullptr,
       "/* 100c: d65f03c0 */\n    FS(n)FS(z)FS(c)FS(v)\n"},
      // loop: cbz x0, call; cmp x2, x3; call: bl 2000; sub x0, x0, #1;
      // cbnz x0, loop; ret.
      {"a join in a loop",
       {Cbz(0x1000, 0x1008, 0, true, false), kCmpX2X3, Bl(0x1008, 0x2000), kSubX0Imm1,
        Cbz(0x1010, 0x1000, 0, true, true), kRet},
       nullptr, "/* 1008: 940003fe */\n    FS(n)FS(z)FS(c)FS(v)\n"},
  };
  for (const Case& k : cases) {
    std::vector<uint32_t> words = k.words;
    Program p(0x1000, words);
    p.SetWord(0x2000, kRet);
    p.Function(0x1000, 0x1000 + 4 * words.size());
    p.Function(0x2000, 0x2004);
    p.options.trace_pc = 0;
    const std::string text = EmitFunction(p, 0x1000);
    if (k.way != nullptr) {
      EXPECT_NE(text.find(k.way), std::string::npos) << k.name << "\n" << text;
    }
    if (k.elsewhere != nullptr) {
      EXPECT_NE(text.find(k.elsewhere), std::string::npos) << k.name << "\n" << text;
    }
    // The flags go to the record once on each path.
    const size_t first = text.find("FS(n)");
    EXPECT_NE(first, std::string::npos) << k.name << "\n" << text;
    EXPECT_EQ(text.find("FS(n)", first + 1), std::string::npos) << k.name << "\n" << text;
  }
}

TEST(FlagsInLocals, FlagsReadAfterACallComeBackFromTheRecord) {
  // cmp x2, x3; bl; csel ... hi (reads C and Z); cmp x2, x3; ret.
  Program p(0x1000, {kCmpX2X3, Bl(0x1004, 0x2000), kCselHi, kCmpX2X3, kRet});
  p.SetWord(0x2000, kRet);
  p.Function(0x1000, 0x1014);
  p.Function(0x2000, 0x2004);
  p.options.trace_pc = 0;
  std::string text = EmitFunction(p, 0x1000);
  EXPECT_NE(text.find("return;\n    FL(z)FL(c)\n    /* 1008: 9a828020 */\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    /* 1010: d65f03c0 */\n    FS(n)FS(z)FS(c)FS(v)\n"), std::string::npos)
      << text;
}

TEST(FlagsInLocals, FunctionsWithoutFlagWritesReadTheRecord) {
  Program p(0x1000, {kAddX1, kCselHi, kRet});
  p.Function(0x1000, 0x100c);
  p.options.trace_pc = 0;
  std::string text = EmitFunction(p, 0x1000);
  EXPECT_EQ(text.find("_nf"), std::string::npos) << text;
  EXPECT_NE(text.find("(c->c && !c->z) ?"), std::string::npos) << text;
}

TEST(FlagsInLocals, ABranchOutOfTheFunctionKeepsTheCopiesForTheWordsAfterIt) {
  // cmp; bl; b.eq to another function; csel ... hi; cmp; ret: the csel's
  // C comes back after the call even though a branch out stands between.
  Program p(0x1000, {kCmpX2X3, Bl(0x1004, 0x2000), BCond(0x1008, 0x2000, 0), kCselHi, kCmpX2X3, kRet});
  p.SetWord(0x2000, kRet);
  p.Function(0x1000, 0x1018);
  p.Function(0x2000, 0x2004);
  p.options.trace_pc = 0;
  std::string text = EmitFunction(p, 0x1000);
  EXPECT_NE(text.find("return;\n    FL(z)FL(c)\n    /* 1008: 54007fc0 */\n"
                      "    if (_zf) { f_2000(c); return; }\n    /* 100c: 9a828020 */\n"),
            std::string::npos)
      << text;
}

TEST(FlagsInLocals, RunningOnIntoTheNextFunctionStoresAfterTheLastWord) {
  Program p(0x1000, {kAddX1, kCmpX2X3, kRet});
  p.Function(0x1000, 0x1008);
  p.Function(0x1008, 0x100c);
  p.options.trace_pc = 0;
  std::string text = EmitFunction(p, 0x1000);
  EXPECT_NE(text.find("_vf=DUDORI_VSUB64(_a,_b); }\n"
                      "    FS(n)FS(z)FS(c)FS(v)\n    f_1008(c); return;\n"),
            std::string::npos)
      << text;
}

TEST(FlagsInLocals, ATailCallStoresOnlyTheFlagsItsTargetReads) {
  // cmp x2, x3, then a conditional branch to another function or running
  // on into the next. The flags the target's summary says it may read
  // (its words: the case's, a compare, a return) reach the record: none
  // for a compare, a CSEL's condition's, all for a modded compare.
  struct Case {
    const char* what;
    uint32_t first_word;
    bool modded;
    const char* stores;
    const char* return_stores;  // where the branch is not taken: the rest
  } cases[] = {
      {"compare", kCmpX1Imm8, false, "", "FS(n)FS(z)FS(c)FS(v)"},
      {"select", kCselHi, false, "FS(z)FS(c)", "FS(n)FS(v)"},
      {"modded compare", kCmpX1Imm8, true, "FS(n)FS(z)FS(c)FS(v)", ""},
  };
  for (const Case& c : cases) {
    const std::string stores = *c.stores ? std::string(c.stores) + "\n    " : "";
    // b.eq to 0x2000; and x1 += 1 running on into 0x1008.
    Program branch(0x1000, {kCmpX2X3, BCond(0x1004, 0x2000, 0), kRet});
    Program run_on(0x1000, {kCmpX2X3, kAddX1, c.first_word, kCmpX2X3, kRet});
    for (Program* p : {&branch, &run_on}) {
      const uint64_t target = p == &branch ? 0x2000 : 0x1008;
      const uint32_t words[] = {c.first_word, kCmpX2X3, kRet};
      for (uint64_t k = 0; k < 3; ++k) p->SetWord(target + 4 * k, words[k]);
      p->Function(0x1000, p == &branch ? 0x100c : 0x1008);
      p->Function(target, target + 12);
      if (c.modded) {
        p->options.mods = {{"m", {}}};
        p->options.modded_words[target] = {{0, c.first_word}};
      }
      p->options.trace_pc = 0;
    }
    auto emit = [](Program& p) {
      p.options.register_locals = false;
      const kestrune::RegisterSummaries summaries =
          kestrune::SummarizeRegisters(p.image, p.analysis, p.options, kestrune::WordEmitters::Lifter());
      kestrune::FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats);
      emitter.UseSummaries(&summaries);
      return emitter.Emit(p.At(0x1000));
    };
    const std::string branch_text = emit(branch), run_on_text = emit(run_on);
    EXPECT_NE(branch_text.find("    /* 1004: 54007fe0 */\n    " + stores + "if (_ka==_kb) { f_2000(c); return; }\n"),
              std::string::npos)
        << c.what << "\n" << branch_text;
    const std::string return_stores = *c.return_stores ? std::string(c.return_stores) + "\n    " : "";
    EXPECT_NE(branch_text.find("    /* 1008: d65f03c0 */\n    " + return_stores + "c->pc = c->x[30]; return;\n"),
              std::string::npos)
        << c.what << "\n" << branch_text;
    EXPECT_NE(run_on_text.find("    c->x[1] = c->x[1] + 1;\n    " + stores + "f_1008(c); return;\n"),
              std::string::npos)
        << c.what << "\n" << run_on_text;
  }
}

TEST(FlagsInLocals, SharedHelpersSeeTheRecord) {
  // fcmp d0, d1 in a shared helper, then b.eq: the helper writes the
  // record, the branch reads the copies, reloaded after the helper.
  Program p(0x1000, {kCmpX2X3, 0x1e612000, BCond(0x1008, 0x1000, 0), kRet});
  p.Function(0x1000, 0x1010);
  p.options.trace_pc = 0;
  p.options.simd = false;
  std::string text = EmitFunction(p, 0x1000);
  EXPECT_NE(text.find("    fp_1e612000(c);\n    FL(z)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("if (_zf) goto L_1000;"), std::string::npos) << text;
}

TEST(FlagsInLocals, ACompareAttemptSetsTheCopies) {
  // fcmp d0, d1 with its native attempt, then b.eq and ret: where the
  // attempt's test passes it sets the copy of Z itself (the other flags are
  // read only by the return, which stores the copies); where it fails, the
  // helper writes the record and the copies come back from it.
  Program p(0x1000, {0x1e612000, BCond(0x1004, 0x1000, 0), kRet});
  p.Function(0x1000, 0x100c);
  p.options.trace_pc = 0;
  std::string text = EmitFunction(p, 0x1000);
  const std::string a = "c->vreg[0][0], c->vreg[1][0])";
  EXPECT_NE(text.find("{ if (zrv_fpx_fcmp64(zrv_g, " + a + ") { _nf=zrv_fpx_lt64(" + a + "; _zf=zrv_fpx_eq64(" + a +
                      "; _cf=(uint8_t)!zrv_fpx_lt64(" + a + "; _vf=0; } else { fp_1e612000(c); zrv_g = "
                      "ZRV_FPX_STATE(c); FL(n)FL(z)FL(c)FL(v) } }\n    /* 1004: 54ffffe0 */\n    if (_zf) goto L_1000;"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("FS(n)FS(z)FS(c)FS(v)"), std::string::npos) << text;
  EXPECT_EQ(text.find("c->z"), std::string::npos) << text;
}

TEST(FlagsInLocals, AKeptRunSetsItsComparesFlags) {
  // fadd d0, d1, d2; fcmp d0, d3; b.gt 1000; ret: the two words are one
  // run, which where it is kept sets the copies from the compare's tests
  // and jumps past both words; the return stores the copies.
  Program p(0x1000, {0x1e622820, 0x1e632000, BCond(0x1008, 0x1000, 12), kRet});
  p.Function(0x1000, 0x1010);
  p.options.trace_pc = 0;
  const std::string text = EmitFunction(p, 0x1000);
  EXPECT_NE(text.find("_okn &= zrv_fpx_fcmp64(1u, zrv_fpx_half(_v0, 0), zrv_fpx_half(_v3, 0)); "
                      "_fln = zrv_fpx_lt64(zrv_fpx_half(_v0, 0), zrv_fpx_half(_v3, 0));"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("_nf=_fln; _zf=_flz; _cf=(uint8_t)!_fln; _vf=0; goto R_1000; }"), std::string::npos) << text;
  EXPECT_NE(text.find("FS(n)FS(z)FS(c)FS(v)"), std::string::npos) << text;
  EXPECT_EQ(text.find("c->n"), std::string::npos) << text;
}

// A callee that writes every flag before it reads one, on every path, sees
// none of its caller's: the caller stores none before calling it, nor
// computes them for it. One that may leave them to its caller unwritten,
// or calls out before it writes them, gets them all.
TEST(FlagsInLocals, ACalleeThatWritesTheFlagsFirstGetsNoneOfTheCallers) {
  struct Case {
    const char* name;
    std::vector<uint32_t> callee;  // at 2000
    uint8_t flags_read;
  };
  const Case cases[] = {
      {"a compare first", {kCmpX2X3, kRet}, 0},
      // cbz x0, 200c; cmp x2, x3; ret; 200c: ret.
      {"a path without a write", {Cbz(0x2000, 0x200c, 0, true, false), kCmpX2X3, kRet, kRet}, kAllFlags},
      // bl 3000; cmp x2, x3; ret: the call comes first.
      {"a call in front of the write", {Bl(0x2000, 0x3000), kCmpX2X3, kRet}, kAllFlags},
  };
  // The callers: cmp x2, x3; bl 2000; ret, and cmp x2, x3; b 2000.
  const std::vector<uint32_t> callers[] = {{kCmpX2X3, Bl(0x1004, 0x2000), kRet}, {kCmpX2X3, B(0x1004, 0x2000)}};
  for (const Case& k : cases) {
    for (const std::vector<uint32_t>& caller : callers) {
      Program p(0x1000, caller);
      for (size_t i = 0; i < k.callee.size(); ++i) p.SetWord(0x2000 + 4 * i, k.callee[i]);
      p.SetWord(0x3000, kRet);
      p.Function(0x1000, 0x1000 + 4 * caller.size());
      p.Function(0x2000, 0x2000 + 4 * k.callee.size());
      p.Function(0x3000, 0x3004);
      p.options.trace_pc = 0;
      const kestrune::RegisterSummaries summaries =
          kestrune::SummarizeRegisters(p.image, p.analysis, p.options, kestrune::WordEmitters::Lifter());
      EXPECT_EQ(summaries.Of(0x2000).flags_read, k.flags_read) << k.name;
      kestrune::FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats);
      emitter.UseSummaries(&summaries);
      const std::string text = emitter.Emit(p.At(0x1000));
      const bool stored = text.find("FS(n)FS(z)FS(c)FS(v)") != std::string::npos;
      EXPECT_EQ(stored, k.flags_read != 0) << k.name << "\n" << text;
      EXPECT_EQ(text.find("_zf=") != std::string::npos, k.flags_read != 0) << k.name << "\n" << text;
    }
  }
}

// cmp x2, x3; b.eq; then the words in between; the branch's target
// returns. The compare's flags are live where the branch is taken; the
// words after the branch overwrite them or not.
struct TakenWayCase {
  const char* what;
  std::vector<uint32_t> between;  // from 0x1008, before the return at the target
  bool on_the_taken_way;          // computed where the branch is taken, not before it
};

class FlagsOnTheTakenWay : public testing::TestWithParam<TakenWayCase> {};

TEST_P(FlagsOnTheTakenWay, AreComputedWhereOnlyThatWayReadsThem) {
  const TakenWayCase& c = GetParam();
  const uint64_t target = 0x1008 + 4 * c.between.size() + 4;
  std::vector<uint32_t> words = {kCmpX2X3, BCond(0x1004, target, 0)};
  words.insert(words.end(), c.between.begin(), c.between.end());
  words.insert(words.end(), {kRet, kRet});
  Program p(0x1000, words);
  p.Function(0x1000, 0x1000 + 4 * words.size());
  p.options.trace_pc = 0;
  const std::string text = EmitFunction(p, 0x1000);
  const std::string jump = "goto L_" + kestrune::Hex(target) + ";";
  const std::string taken = "{ { uint64_t _a=_ka,_b=_kb,_r=_a-_b; _zf=_r==0; _nf=_r>>63; _cf=_a>=_b; "
                            "_vf=DUDORI_VSUB64(_a,_b); } " + jump + " }";
  EXPECT_EQ(text.find(taken) != std::string::npos, c.on_the_taken_way) << text;
  EXPECT_EQ(text.find("_r=_a-_b; _ka=_a; _kb=_b; }\n") != std::string::npos, c.on_the_taken_way) << text;
  if (!c.on_the_taken_way) {
    EXPECT_EQ(text.find("_a=_ka"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Compares, FlagsOnTheTakenWay,
    testing::Values(TakenWayCase{"overwritten_after_the_branch", {kCmpX1Imm8}, true},
                    TakenWayCase{"read_on_both_ways", {kAddX1}, false},
                    // A loop back to the branch: other flags reach it too.
                    TakenWayCase{"a_second_way_into_the_branch", {kCmpX1Imm8, BCond(0x100c, 0x1004, 1)}, false}),
    CaseName<TakenWayCase>);

}  // namespace

// cmp x2, x3; ccmp x1, x4, #nzcv, gt; then branches on its flags.
std::string EmitConditionalCompare(unsigned nzcv, const std::vector<unsigned>& branch_conds) {
  std::vector<uint32_t> words = {kCmpX2X3, 0xfa44c020 | nzcv};
  for (const unsigned cond : branch_conds) words.push_back(BCond(0x1000 + 4 * words.size(), 0x1000, cond));
  words.push_back(kRet);
  Program p(0x1000, words);
  p.Function(0x1000, 0x1000 + 4 * words.size());
  p.options.trace_pc = 0;
  return EmitFunction(p, 0x1000);
}

TEST(FlagsInLocals, AConditionalCompareTestsAndKeepsOperands) {
  // Its own condition tests the compare's operands and is kept in _kc, its
  // operands in _ka and _kb whether it holds or not; where it fails, LE
  // takes the value its flags #4 (Z) give it: true.
  std::string text = EmitConditionalCompare(4, {13});
  EXPECT_NE(text.find("_kc=(int64_t)_ka>(int64_t)_kb; { uint64_t _a=c->x[1], _b=c->x[4], _r=_a-_b; _ka=_a; "
                      "_kb=_b; } { if (_kc) { uint64_t _a=c->x[1]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("} else { _nf=0; _zf=1; _cf=0; _vf=0; } }"), std::string::npos) << text;
  EXPECT_NE(text.find("if (!_kc||(!((int64_t)_ka>(int64_t)_kb))) goto L_1000;"), std::string::npos) << text;
  // N and Z both set, read by EQ and MI (no subtraction gives both): each
  // holds where the condition fails; LE does not with no flag set (#0).
  text = EmitConditionalCompare(12, {0, 4});
  EXPECT_NE(text.find("if (!_kc||(_ka==_kb)) goto L_1000;"), std::string::npos) << text;
  EXPECT_NE(text.find("if (!_kc||((int64_t)((_ka-_kb))<0)) goto L_1000;"), std::string::npos) << text;
  text = EmitConditionalCompare(0, {13});
  EXPECT_NE(text.find("if (_kc&&(!((int64_t)_ka>(int64_t)_kb))) goto L_1000;"), std::string::npos) << text;
}
