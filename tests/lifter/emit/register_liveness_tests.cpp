// The general registers in each function's own copies: what a text does
// with the record's registers, the summaries of what callees read and
// write, and the stores and loads at calls, returns and the runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emit_test_util.h"
#include "fastmem.h"
#include "function_emitter.h"
#include "register_liveness.h"
#include "simd/simd.h"
#include "translate/runtime_text.h"

namespace {

using namespace emit_test;
using kestrune::RegisterMask;

constexpr RegisterMask X(unsigned n) { return RegisterMask{1} << n; }
constexpr RegisterMask V(unsigned n) { return RegisterMask{1} << (32 + n); }

struct ScanCase {
  const char* name;
  const char* text;
  RegisterMask read, may, must;
  bool plain;
  bool vectors_through_record = false;
};

TEST(RegisterText, ReadsWritesAndGuardedWrites) {
  const ScanCase cases[] = {
      {"read and plain write", "{ uint64_t _r=c->x[1]+c->x[31]; c->x[2]=_r; }", X(1) | X(31), X(2), X(2), true},
      {"read after its write", "c->x[3] = 4; c->x[5] = c->x[3];", X(3), X(3) | X(5), X(3) | X(5), true},
      {"compound", "c->x[3] &= 0xFFFFFFFFULL; c->x[4] <<= 2;", X(3) | X(4), X(3) | X(4), 0, true},
      {"comparisons read", "if (c->x[7] == 0 && c->x[8] >= c->x[9]) goto L_10;", X(7) | X(8) | X(9), 0, 0, true},
      {"guarded by a condition", "if (c->halted) return; c->x[6] = 1;", 0, X(6), 0, true},
      {"guarded in its statement", "_t = _c ? (c->x[6] = 1) : 0;", 0, X(6), 0, true},
      {"address taken", "dudori_ldp64(c,a,&c->x[1],&c->x[2]);", X(1) | X(2), X(1) | X(2), 0, true},
      {"other fields", "c->pc = c->xz; c->vregs = 0; c->x30 = 1;", 0, 0, 0, true},
      {"vector halves", "c->vreg[1][0] = c->vreg[2][1]; c->vreg[3][0] |= 1;", V(2) | V(3), V(1) | V(3), 0, true},
      {"whole vectors", "memcpy(c->vreg[4], &r, 16); memcpy(&a, (const uint8_t*)c->vreg[5], 16); "
                        "memcpy(d, c->vreg[6], 16); f(c->vreg[7]);",
       V(5) | V(6) | V(7), V(4) | V(7), V(4), true},
      {"both halves written", "{ uint64_t a = c->vreg[3][0]; c->vreg[4][0] = a; c->vreg[4][1] = 0; }", V(3), V(4),
       V(4), true},
      {"one half guarded", "if (_a) c->vreg[4][0] = 0; c->vreg[4][1] = 0; memcpy(c->vreg[5], &r, 8);", 0,
       V(4) | V(5), 0, true},
      {"a native attempt writes its destination whole",
       "/* 1000: 1e610841 */\n{ if (!zrv_fpx_s64(zrv_g, ZRV_FMUL, c->vreg[1], c->vreg[2][0], c->vreg[1][0])) { ",
       V(1) | V(2), V(1), V(1), true},
      {"an attempt's destination is not read",
       "{ if (!zrv_fpx_v64(zrv_g, ZRV_FSUB, c->vreg[3], c->vreg[6], c->vreg[3], 2)) { ", V(3) | V(6),
       V(3) | V(6), V(3), true},
      {"a fused attempt's destination is its accumulator",
       "{ if (!zrv_fpx_vfma64(zrv_g, c->vreg[3], c->vreg[4], c->vreg[5], 0)) { ", V(3) | V(4) | V(5),
       V(3) | V(4) | V(5), V(3), true},
      {"a destination no operand names", "{ if (!zrv_fpx_sqrt64(zrv_g, c->vreg[7], c->vreg[2][0])) { ", V(2), V(7),
       V(7), true},
      {"the compare's test writes no register",
       "{ if (zrv_fpx_fcmp64(zrv_g, c->vreg[3][0], 0)) { c->n=zrv_fpx_lt64(c->vreg[3][0], 0); ", V(3), 0, 0, true},
      {"an attempt behind a condition", "if (_a) x(); { if (!zrv_fpx_sqrt64(zrv_g, c->vreg[1], c->vreg[2][0])) { ",
       V(2), V(1), 0, true},
      {"vector halves by address", "dudori_ldp64(c,a,&c->vreg[8][0],&c->vreg[8][1]);", V(8), V(8), 0, true},
      {"the record given to a callee that may reach them", "if (!zrv_fpx_fma64(c, zrv_g0, 0, c->vreg[0][0])) { fp_1f410800(c); }", V(0), 0,
       0, true, true},
      {"a native attempt takes registers whole",
       "if (!zrv_fpx_s64(zrv_g0, ZRV_FMUL, c->vreg[1], c->vreg[2][0], c->vreg[1][0])) { fp_1e610841(c); }",
       V(1) | V(2), V(1), 0, true},
      {"the compare's flags come back after its helper",
       "if (zrv_fpx_fcmp64(zrv_g0, c->vreg[3][0], 0)) { c->z=zrv_fpx_eq64(c->vreg[3][0], 0); } else { "
       "fp_1e602068(c); FL(n)FL(z)FL(c)FL(v) }",
       V(3), 0, 0, true},
      {"the helpers' gate", "if (DUDORI_FPX_OPEN(c)) c->vreg[4][0] = 1;", 0, V(4), 0, true},
      {"memory and the gate leave them", "const unsigned g = ZRV_FPX_STATE(c); c->x[1]=dudori_load8(c,a);", 0, X(1),
       X(1), true},
      {"the carry flag is no record", "c->c=_cf; _cf=c->c; f_1000(c);", 0, 0, 0, true},
      {"nor is the carry flag's copy macro", "FS(n)FS(c) FL(c) c->vreg[1][0]=0;", 0, V(1), 0, true},
      {"the record given to an unknown callee", "FSX(c); c->vreg[1][0]=0;", 0, V(1), 0, true, true},
      {"a vector index past the record", "c->vreg[32][0] = 0;", 0, 0, 0, false},
      {"variable index", "c->x[_i] = 0;", 0, 0, 0, false},
      {"index past the record", "c->x[32] = 0;", 0, 0, 0, false},
      {"the record itself", "memset(c->x, 0, 8);", 0, 0, 0, false},
      {"a name a copy would take", "{ uint64_t _x1=_a; c->x[2]=_x1; }", 0, X(2), X(2), true},
  };
  for (const ScanCase& k : cases) {
    kestrune::RegisterText scan = kestrune::ScanRegisterText(k.text);
    EXPECT_EQ(scan.read, k.read) << k.name;
    EXPECT_EQ(scan.may_write, k.may) << k.name;
    EXPECT_EQ(scan.must_write, k.must) << k.name;
    EXPECT_EQ(scan.plain, k.plain) << k.name;
    EXPECT_EQ(scan.vectors_through_record, k.vectors_through_record) << k.name;
    EXPECT_EQ(scan.names_a_copy, std::string(k.name) == "a name a copy would take") << k.name;
  }
  EXPECT_EQ(kestrune::RegistersToLocals("c->x[1]=c->x[31]+c->xz; c->vreg[2][1]=0;"),
            "_x1=_x31+c->xz; _vr2[1]=0;");
  EXPECT_EQ(kestrune::RegisterCopies(X(3) | V(4), true), "XS(3)VS(4)");
  EXPECT_EQ(kestrune::RegisterLocals(X(3) | V(4)), "uint64_t XD(3), VD(4);");
}

TEST(RegisterText, MarksSplitAndStrip) {
  const std::string text = "a " + kestrune::SyncMark(kestrune::SyncKind::kBeforeCall, 0x2000) + "f_2000(c);" +
                           kestrune::SyncMark(kestrune::SyncKind::kAfterCall) + " b";
  std::vector<kestrune::SyncPiece> pieces = kestrune::SplitAtMarks(text);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0].text, "a ");
  EXPECT_TRUE(pieces[1].mark);
  EXPECT_EQ(pieces[1].target, 0x2000u);
  EXPECT_EQ(pieces[3].target, kestrune::kRuntime);
  EXPECT_EQ(kestrune::StripMarks(text), "a f_2000(c); b");
}

constexpr uint32_t kMovX9Imm5 = 0xd28000a9, kMovX0Imm1 = 0xd2800020, kAddX0X0X9 = 0x8b090000,
                   kAddX0Imm1 = 0x91000400, kBlrX9 = 0xd63f0120;

kestrune::RegisterSummaries Summaries(Program& p) {
  return kestrune::SummarizeRegisters(p.image, p.analysis, p.options, kestrune::WordEmitters::Lifter());
}

std::string EmitWith(Program& p, uint64_t start, const kestrune::RegisterSummaries& summaries) {
  p.options.trace_pc = 0;
  kestrune::FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats);
  emitter.UseSummaries(&summaries);
  return emitter.Emit(p.At(start));
}

TEST(RegisterSummaries, ReadsIncludeWhatAPathLeavesUnwritten) {
  // 1000: cbz x0 -> 1008; mov x9, #5; ret. x9 is written on one path only,
  // so its value on entry may reach the caller.
  Program p(0x1000, {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, kRet,
                     // 100c: mov x9, #5; ret: written on every path.
                     kMovX9Imm5, kRet,
                     // 1014: blr x9; ret: the runtime reads and writes all.
                     kBlrX9, kRet,
                     // 101c: add x0, x0, #1; bl 101c (itself); ret.
                     kAddX0Imm1, Bl(0x1020, 0x101c), kRet});
  p.Function(0x1000, 0x100c);
  p.Function(0x100c, 0x1014);
  p.Function(0x1014, 0x101c);
  p.Function(0x101c, 0x1028);
  kestrune::RegisterSummaries s = Summaries(p);
  EXPECT_EQ(s.Of(0x1000).reads, X(0) | X(9) | X(30));
  EXPECT_EQ(s.Of(0x1000).writes, X(9));
  EXPECT_EQ(s.Of(0x100c).reads, X(30));
  EXPECT_EQ(s.Of(0x100c).writes, X(9));
  // All but the link register, which the call writes first.
  EXPECT_EQ(s.Of(0x1014).reads, kestrune::kAllRegisters & ~X(30));
  EXPECT_EQ(s.Of(0x1014).writes, kestrune::kAllRegisters);
  // The recursion ends: x30 is written before the call reads it.
  EXPECT_EQ(s.Of(0x101c).reads, X(0));
  EXPECT_EQ(s.Of(0x101c).writes, X(0) | X(30));
  EXPECT_EQ(s.Of(0x4000).reads, kestrune::kAllRegisters);  // no such function
}

TEST(RegistersInLocals, ACallStoresWhatTheCalleeReadsAndReloadsWhatItWrites) {
  // 1000: mov x9, #5; mov x0, #1; bl 1014; add x0, x0, x9; ret.
  // 1014: add x0, x0, #1; ret.
  Program p(0x1000, {kMovX9Imm5, kMovX0Imm1, Bl(0x1008, 0x1014), kAddX0X0X9, kRet, kAddX0Imm1, kRet});
  p.Function(0x1000, 0x1014);
  p.Function(0x1014, 0x101c);
  kestrune::RegisterSummaries s = Summaries(p);
  const std::string text = EmitWith(p, 0x1000, s);
  // Each copy is written before anything reads it: none comes from the
  // record at the start.
  EXPECT_NE(text.find("void f_1000(GuestContext* c) {\n    uint64_t _x0, _x9, _x30;\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("    _x30 = (g_module_base+0x100cULL);\n"
                      "    XS(0)XS(30) f_1014(c); XL(0)\n"
                      "    if (c->pc != (g_module_base+0x100cULL)) { XS(9) return; }\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    c->pc = _x30; { XS(0)XS(9) return; }\n"), std::string::npos) << text;
  const std::string callee = EmitWith(p, 0x1014, s);
  EXPECT_NE(callee.find("    c->pc = _x30; { XS(0) return; }\n"), std::string::npos) << callee;
}

TEST(RegistersInLocals, ReturnsThatStoreTheSameCopiesShareOneExitBlock) {
  // 1000: mov x9, #5; bl 1028; bl 1028; mov x10, #5; bl 1028; bl 1028;
  // add x0, x0, x9; add x0, x0, x10; ret. 1028: add x0, x0, #1; ret.
  // The first two resume checks store x9, the last two x9 and x10: two
  // blocks, each shared by two checks; the return's set comes once and
  // stays in its place.
  constexpr uint32_t kMovX10Imm5 = 0xd28000aa, kAddX0X0X10 = 0x8b0a0000;
  Program p(0x1000, {kMovX9Imm5, Bl(0x1004, 0x1028), Bl(0x1008, 0x1028), kMovX10Imm5, Bl(0x1010, 0x1028),
                     Bl(0x1014, 0x1028), kAddX0X0X9, kAddX0X0X10, kRet, 0, kAddX0Imm1, kRet});
  p.Function(0x1000, 0x1024);
  p.Function(0x1028, 0x1030);
  const std::string text = EmitWith(p, 0x1000, Summaries(p));
  for (const char* check : {"if (c->pc != (g_module_base+0x1008ULL)) goto X_0;",
                            "if (c->pc != (g_module_base+0x100cULL)) goto X_0;",
                            "if (c->pc != (g_module_base+0x1014ULL)) goto X_1;",
                            "if (c->pc != (g_module_base+0x1018ULL)) goto X_1;",
                            "    c->pc = _x30; { XS(0)XS(9)XS(10) return; }\n"})
    EXPECT_NE(text.find(check), std::string::npos) << check << " in\n" << text;
  EXPECT_NE(text.find("    c->pc = _x30; { XS(0)XS(9)XS(10) return; }\n"
                      "X_0:; XS(9) return;\n"
                      "X_1:; XS(9)XS(10) return;\n"
                      "}\n"),
            std::string::npos)
      << text;
  // With no copies, nothing is left to share.
  p.options.register_locals = false;
  EXPECT_EQ(EmitWith(p, 0x1000, Summaries(p)).find("X_"), std::string::npos);
}

TEST(RegistersInLocals, ACopyNothingReadsAgainStaysInTheRecord) {
  // 1000: mov x9, #5; bl 100c; ret. 100c: mov x9, #5; ret. The callee
  // writes x9 on every path: the caller's x9 neither goes to the record nor
  // comes back, and its return stores nothing the callee wrote.
  Program p(0x1000, {kMovX9Imm5, Bl(0x1004, 0x100c), kRet, kMovX9Imm5, kRet});
  p.Function(0x1000, 0x100c);
  p.Function(0x100c, 0x1014);
  const std::string text = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_NE(text.find("    XS(30) f_100c(c);\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    c->pc = _x30; return;\n"), std::string::npos) << text;
}

TEST(RegistersInLocals, TheRuntimeSeesEveryRegisterAndMayChangeAll) {
  // mov x9, #5; svc #0; add x0, x0, x9; b 2000 (the runtime).
  Program p(0x1000, {kMovX9Imm5, kSvc0, kAddX0X0X9, B(0x100c, 0x2000)});
  p.Function(0x1000, 0x1010);
  const std::string text = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_NE(text.find("    c->pc = (g_module_base+0x1008ULL); XS(9) rt_svc(c, 0x0u); XL(0)XL(9)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    { XS(0) rt_jump(c, (g_module_base+0x2000ULL)); return; }\n"), std::string::npos)
      << text;
}

TEST(RegistersInLocals, WordsOnTheRecordGetTheirRegistersThereAndBack) {
  // mov x9, #5; an untranslated word; add x0, x0, x9; ret.
  Program p(0x1000, {kMovX9Imm5, 0x00000000, kAddX0X0X9, kRet});
  p.Function(0x1000, 0x1010);
  const std::string text = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_NE(text.find("    /* 1004: 00000000 */\n    XS(9)\n    dudori_unhandled("), std::string::npos) << text;
  EXPECT_NE(text.find("if(c->halted) return;\n    XL(0)XL(9)XL(30)\n"), std::string::npos)
      << text;
}

// Data lifted as code is compiled unoptimized: its texts stay on the
// record, with no copies to declare, store or load. A word alone that the
// translator leaves (an instruction it lacks, in code) keeps the copies.
TEST(RegistersInLocals, DataLiftedAsCodeKeepsItsTextsOnTheRecord) {
  // mov x9, #5; two untranslated words; add x0, x0, x9; bl 1014; ret.
  Program p(0x1000, {kMovX9Imm5, 0x00000000, 0x00000000, kAddX0X0X9, Bl(0x1010, 0x1018), kRet, kAddX0Imm1, kRet});
  p.Function(0x1000, 0x1018);
  p.Function(0x1018, 0x1020);
  const std::string data = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_EQ(data.rfind("ZR_DATA_LIKE\n", 0), 0u) << data;
  for (const char* copy : {"XD(", "XS(", "XL(", "_x9"}) EXPECT_EQ(data.find(copy), std::string::npos) << copy << data;
  EXPECT_NE(data.find("c->x[9] = 0x5ULL;"), std::string::npos) << data;
  EXPECT_NE(data.find("c->x[0] = c->x[0] + c->x[9];"), std::string::npos) << data;
  // One of its six words untranslated: code, with copies.
  p.SetWord(0x1008, kNop);
  const std::string code = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_EQ(code.find("ZR_DATA_LIKE"), std::string::npos) << code;
  EXPECT_NE(code.find("uint64_t _x0, _x9, _x30;"), std::string::npos) << code;
}

TEST(RegistersInLocals, AnExactHelperInALoopGetsItsRegistersThereAndBack) {
  // 1000: fmul d1, d2, d1; subs x0, x0, #1; b.ne 1000; ret. The attempt
  // runs on the copies; where it fails, the helper finds in the record the
  // copy of d1 the loop changed (d2's is the record's) and d1 comes back.
  Program p(0x1000, {0x1e610841, 0xf1000400, BCond(0x1008, 0x1000, 1), kRet});
  p.Function(0x1000, 0x1010);
  const std::string text = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_NE(text.find("VD(1), VD(2);"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("{ if (!zrv_fpx_s64(zrv_g, ZRV_FMUL, _vr1, _vr2[0], _vr1[0])) { "
                      "VS(1) fp_1e610841(c); VL(1) "
                      "zrv_g = ZRV_FPX_STATE(c); } }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("VS(1) return; }"), std::string::npos) << text;
  // The same with the copies off: the attempt and the helper on the record.
  p.options.register_locals = false;
  const std::string record = EmitWith(p, 0x1000, Summaries(p));
  EXPECT_NE(record.find("{ if (!zrv_fpx_s64(zrv_g, ZRV_FMUL, c->vreg[1], c->vreg[2][0], c->vreg[1][0])) { "
                        "fp_1e610841(c); zrv_g = ZRV_FPX_STATE(c); } }"),
            std::string::npos)
      << record;
}

// A loop that calls out on every turn: the copies its calls would store at
// every turn and the loop never writes go to the record once, in front of
// it; those it writes still go at each call.
TEST(RegistersInLocals, ALoopThatCallsOnEveryTurnStoresItsUnchangedCopiesOnce) {
  constexpr uint32_t kSubsX0Imm1 = 0xf1000400, kMovX10Imm5 = 0xd28000aa;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at 1000; the callee at 2000
    const char* in_front;         // nullptr: no stores in front of the loop
    const char* call;             // the loop's call
  };
  const Case cases[] = {
      // mov x9, #5; mov x0, #1; loop: bl 2000; subs x0, x0, #1; b.ne loop;
      // ret: x9 once in front, x0 (the loop writes it) at every call.
      {"entered by running on",
       {kMovX9Imm5, kMovX0Imm1, Bl(0x1008, 0x2000), kSubsX0Imm1, BCond(0x1010, 0x1008, 1), kRet},
       "    _x0 = 0x1ULL;\n    XS(9)\n", "XS(0)XS(30) f_2000(c);"},
      // mov x9, #5; b test; loop: bl 2000; test: subs x0, x0, #1; b.ne loop;
      // ret: the stores go in front of the branch.
      {"entered by a branch",
       {kMovX9Imm5, B(0x1004, 0x100c), Bl(0x1008, 0x2000), kSubsX0Imm1, BCond(0x1010, 0x1008, 1), kRet},
       "    XS(9)\n    /* 1004: ", "XS(0)XS(30) f_2000(c);"},
      // The call only where x0 is odd: the turns without it store nothing.
      {"a turn without the call",
       {kMovX9Imm5, kMovX0Imm1, Tbz(0x1008, 0x1010, 0, 0, false), Bl(0x100c, 0x2000), kSubsX0Imm1,
        BCond(0x1014, 0x1008, 1), kRet},
       nullptr, "XS(0)XS(9)XS(30) f_2000(c);"},
      // Entered from two places: the second (cbz x10 into the loop) would
      // miss the stores.
      {"entered from two places",
       {kMovX9Imm5, kMovX10Imm5, Cbz(0x1008, 0x1010, 10, true, false), kMovX0Imm1, Bl(0x1010, 0x2000),
        kSubsX0Imm1, BCond(0x1018, 0x1010, 1), kRet},
       nullptr, "XS(0)XS(9)XS(30) f_2000(c);"},
      // mov x9, #5; cbz x10, end; mov x0, #1; loop: tbnz x0, #1, rare;
      // bl 2000; back: subs x0, x0, #1; b.ne loop; end: ret; rare: bl 2000;
      // b back: the turn's rarer way behind the loop is the loop's too (the
      // ret is not, which the cbz reaches), so x9 goes once in front.
      {"a turn's way behind the loop",
       {kMovX9Imm5, Cbz(0x1004, 0x101c, 10, true, false), kMovX0Imm1, Tbz(0x100c, 0x1020, 0, 1, true),
        Bl(0x1010, 0x2000), kSubsX0Imm1, BCond(0x1018, 0x100c, 1), kRet, Bl(0x1020, 0x2000),
        B(0x1024, 0x1014)},
       "    _x0 = 0x1ULL;\n    XS(9)\n", "XS(0)XS(30) f_2000(c);"},
      // The same with that way writing x9: stored at every call.
      {"a way behind the loop that writes the copy",
       {kMovX9Imm5, Cbz(0x1004, 0x101c, 10, true, false), kMovX0Imm1, Tbz(0x100c, 0x1020, 0, 1, true),
        Bl(0x1010, 0x2000), kSubsX0Imm1, BCond(0x1018, 0x100c, 1), kRet, kMovX9Imm5, Bl(0x1024, 0x2000),
        B(0x1028, 0x1014)},
       nullptr, "XS(0)XS(9)XS(30) f_2000(c);"},
      // mov x9, #5; mov x0, #1; cbz x10, end; loop: bl 2000; subs x0, x0,
      // #1; b.ne loop; end: ret: the test's other way returns, which stores
      // x9 anyway, so x9 goes in front of the test.
      {"entered behind a test whose other way returns",
       {kMovX9Imm5, kMovX0Imm1, Cbz(0x1008, 0x1018, 10, true, false), Bl(0x100c, 0x2000), kSubsX0Imm1,
        BCond(0x1014, 0x100c, 1), kRet},
       "    XS(9)\n    /* 1008: ", "XS(0)XS(30) f_2000(c);"},
      // The same with the other way writing x9 before its return: there
      // the store would be one more, so x9 is stored at every call.
      {"entered behind a test whose other way writes the copy",
       {kMovX9Imm5, kMovX0Imm1, Cbz(0x1008, 0x1018, 10, true, false), Bl(0x100c, 0x2000), kSubsX0Imm1,
        BCond(0x1014, 0x100c, 1), kMovX9Imm5, kRet},
       nullptr, "XS(0)XS(9)XS(30) f_2000(c);"},
      // The loop writes x9 itself: stored at every call, not in front.
      {"a copy the loop writes",
       {kMovX9Imm5, kMovX0Imm1, kMovX9Imm5, Bl(0x100c, 0x2000), kSubsX0Imm1, BCond(0x1014, 0x1008, 1), kRet},
       nullptr, "XS(0)XS(9)XS(30) f_2000(c);"},
  };
  for (const Case& k : cases) {
    // 2000, the callee: add x0, x0, x9; ret. It reads x0 and x9.
    std::vector<uint32_t> words = k.words;
    words.resize((0x2000 - 0x1000) / 4, kNop);
    words.push_back(kAddX0X0X9);
    words.push_back(kRet);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1000 + 4 * k.words.size());
    p.Function(0x2000, 0x2008);
    const kestrune::RegisterSummaries s = Summaries(p);
    ASSERT_EQ(s.Of(0x2000).reads, X(0) | X(9) | X(30)) << k.name;
    const std::string text = EmitWith(p, 0x1000, s);
    const size_t call = text.find(k.call);
    EXPECT_NE(call, std::string::npos) << k.name << "\n" << text;
    if (k.in_front != nullptr)
      EXPECT_LT(text.find(k.in_front), call) << k.name << "\n" << text;
    else
      EXPECT_EQ(text.find("    XS(9)\n"), std::string::npos) << k.name << "\n" << text;
    // The callee does not write x9: it comes back nowhere.
    EXPECT_EQ(text.find("XL(9)"), std::string::npos) << k.name << "\n" << text;
  }
}

// Where the ways to a return join, a copy one way leaves dirty and another
// clean goes to the record on its own way: the return stores only what is
// dirty on every way, or written after the join.
TEST(RegistersInLocals, AWayIntoAReturnStoresWhatItAloneLeftDirty) {
  constexpr uint32_t kMovX9Imm7 = 0xd28000e9;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at 1000, ending at the return
    const char* way;              // the stores on the way in ("" for none)
    const char* end;              // the return
  };
  const Case cases[] = {
      // cbz x0, ret; mov x9, #5; add x0, x0, x9; ret: x0 and x9 go to the
      // record where the add runs on into the return.
      {"running on into the return",
       {Cbz(0x1000, 0x100c, 0, true, false), kMovX9Imm5, kAddX0X0X9, kRet},
       "_x0 = _x0 + _x9;\n    XS(0)XS(9)\nL_100c:;", "c->pc = _x30; return;"},
      // cbz x0, ret; mov x9, #5; b ret; ret: in front of the jump.
      {"jumping to the return",
       {Cbz(0x1000, 0x100c, 0, true, false), kMovX9Imm5, B(0x1008, 0x100c), kRet},
       "{ XS(9) goto L_100c; }", "c->pc = _x30; return;"},
      // cbz x0, add; mov x9, #5; cbz x1, ret; add: add x0, x0, #1; ret:
      // the way into the first join takes x9, so the second join's way
      // from the add is clean and the jump past the add takes it too.
      {"two joins one after the other",
       {Cbz(0x1000, 0x100c, 0, true, false), kMovX9Imm5, Cbz(0x1008, 0x1010, 1, true, false), kAddX0Imm1, kRet},
       "{ XS(9) goto L_1010; }", "c->pc = _x30; return;"},
      // cbz x0, tail; mov x9, #5; tail: mov x9, #7; ret: every way on
      // writes x9 again.
      {"written again after the join",
       {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, kMovX9Imm7, kRet}, "",
       "c->pc = _x30; { XS(9) return; }"},
      // cbz x0, tail; mov x9, #5; tail: bl 2000; ret: a call on the way
      // that leaves x9 alone; the return stores it on every way, so its
      // own way takes it.
      {"a call after the join",
       {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, Bl(0x1008, 0x2000), kRet}, "_x9 = 0x5ULL;\n    XS(9)\nL_1008:;",
       "c->pc = _x30; return;"},
  };
  for (const Case& k : cases) {
    std::vector<uint32_t> words = k.words;
    words.resize((0x2000 - 0x1000) / 4, kNop);
    words.push_back(kRet);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1000 + 4 * k.words.size());
    p.Function(0x2000, 0x2004);
    const std::string text = EmitWith(p, 0x1000, Summaries(p));
    EXPECT_NE(text.find(k.end), std::string::npos) << k.name << "\n" << text;
    if (*k.way)
      EXPECT_NE(text.find(k.way), std::string::npos) << k.name << "\n" << text;
    else
      EXPECT_EQ(text.find("    XS(9)\n"), std::string::npos) << k.name << "\n" << text;
  }
}

// Where ways join in front of a call, off any loop, a copy one way leaves
// dirty and another clean goes to the record on its own way when every path
// on stores it anyway (here the call, whose callee reads it); not where the
// join lies in a loop (the store would run at every turn) nor where a
// callee writes it over unread.
TEST(RegistersInLocals, AWayIntoACallStoresWhatItAloneLeftDirty) {
  constexpr uint32_t kSubsX0Imm1 = 0xf1000400, kMovX9Imm7 = 0xd28000e9;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at 1000
    const char* way;              // the stores on the way in (nullptr: none)
    const char* call;             // the call
  };
  const Case cases[] = {
      // cbz x0, call; mov x9, #5; call: bl 2000; ret.
      {"a callee that reads it",
       {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, Bl(0x1008, 0x2000), kRet},
       "_x9 = 0x5ULL;\n    XS(9)\nL_1008:;", "XS(30) f_2000(c);"},
      // loop: cbz x0, call; mov x9, #5; call: bl 2000; subs x0, x0, #1;
      // b.ne loop; ret.
      {"a join in a loop",
       {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, Bl(0x1008, 0x2000), kSubsX0Imm1,
        BCond(0x1010, 0x1000, 1), kRet},
       nullptr, "XS(0)XS(9)XS(30) f_2000(c);"},
      // cbz x0, call; mov x9, #5; call: bl 3000; ret: 3000 writes x9 first.
      {"a callee that writes it over",
       {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, Bl(0x1008, 0x3000), kRet}, nullptr,
       "XS(30) f_3000(c);"},
  };
  for (const Case& k : cases) {
    // 2000: add x0, x0, x9; ret. 3000: mov x9, #7; ret.
    std::vector<uint32_t> words = k.words;
    words.resize((0x2000 - 0x1000) / 4, kNop);
    words.push_back(kAddX0X0X9);
    words.push_back(kRet);
    words.resize((0x3000 - 0x1000) / 4, kNop);
    words.push_back(kMovX9Imm7);
    words.push_back(kRet);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1000 + 4 * k.words.size());
    p.Function(0x2000, 0x2008);
    p.Function(0x3000, 0x3008);
    const std::string text = EmitWith(p, 0x1000, Summaries(p));
    EXPECT_NE(text.find(k.call), std::string::npos) << k.name << "\n" << text;
    if (k.way != nullptr)
      EXPECT_NE(text.find(k.way), std::string::npos) << k.name << "\n" << text;
    else
      EXPECT_EQ(text.find("    XS(9)\n"), std::string::npos) << k.name << "\n" << text;
  }
}

// A copy whose start value is read only where no path has written or
// reloaded it yet comes from the record at that read, not at the start: on
// a path that never reads it, it costs nothing. Where some path may reach a
// read with the start value and another with a value of its own (a join
// after a write, a loop's next turn), the copy loads at the start. The
// function is as long as those a compiler keeps out of line (nops behind
// its words).
TEST(RegistersInLocals, ACopyComesFromTheRecordAtItsFirstRead) {
  constexpr uint32_t kSubsX1Imm1 = 0xf1000421;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at 1000
    const char* declared;         // the copy of x9 in the declaration
    const char* load;             // its load (nullptr: none but the start's)
  };
  const Case cases[] = {
      // cbz x0, ret; add x0, x0, x9; ret.
      {"read on one way", {Cbz(0x1000, 0x1008, 0, true, false), kAddX0X0X9, kRet}, " _x9,",
       "    XL(9)\n    /* 1004: 8b090000 */\n"},
      // cbz x0, add; mov x9, #5; add: add x0, x0, x9; ret.
      {"read after a join with a write", {Cbz(0x1000, 0x1008, 0, true, false), kMovX9Imm5, kAddX0X0X9, kRet},
       " XD(9),", nullptr},
      // loop: add x0, x0, x9; subs x1, x1, #1; b.ne loop; ret.
      {"read at every turn", {kAddX0X0X9, kSubsX1Imm1, BCond(0x1008, 0x1000, 1), kRet}, " XD(9),", nullptr},
  };
  for (const Case& k : cases) {
    std::vector<uint32_t> words = k.words;
    words.resize(kestrune::kShortFunctionBytes / 4, kNop);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1000 + 4 * words.size());
    const std::string text = EmitWith(p, 0x1000, Summaries(p));
    const size_t declaration = text.find("    uint64_t ");
    ASSERT_NE(declaration, std::string::npos) << k.name << "\n" << text;
    const std::string line = text.substr(declaration, text.find('\n', declaration) - declaration);
    EXPECT_NE(line.find(k.declared), std::string::npos) << k.name << "\n" << text;
    if (k.load != nullptr)
      EXPECT_NE(text.find(k.load), std::string::npos) << k.name << "\n" << text;
    else
      EXPECT_EQ(text.find("XL(9)"), std::string::npos) << k.name << "\n" << text;
  }
}

// A short function (one a compiler inlines into its callers) loads every
// copy it reads at its start, in front of its trace point, where the
// values its caller just stored into the record come through: a count, a
// return address. A copy it writes before any read is not loaded; one one
// word shorter than a function kept out of line already loads this way,
// and the longer one waits for its first read.
TEST(RegistersInLocals, AShortFunctionLoadsItsCopiesAtItsStart) {
  constexpr uint32_t kAddX0X1X2 = 0x8b020020, kMovX1X9 = 0xaa0903e1;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;  // at 1000, nops behind them up to `length` words
    size_t length;
    const char* declaration;  // the copies' declaration line, whole
    bool waits;               // x9's load stands at its first read
  };
  const Case cases[] = {
      // cbz x0, ret; add x0, x0, x9; ret.
      {"read on one way", {Cbz(0x1000, 0x1008, 0, true, false), kAddX0X0X9, kRet}, 3,
       "    uint64_t XD(0), XD(9), XD(30);", false},
      // cbz x0, ret; mov x1, x9; add x0, x1, x2; ret: x1 written first.
      {"written before its read", {Cbz(0x1000, 0x100c, 0, true, false), kMovX1X9, kAddX0X1X2, kRet}, 4,
       "    uint64_t XD(0), _x1, XD(2), XD(9), XD(30);", false},
      {"just inside the size", {Cbz(0x1000, 0x1008, 0, true, false), kAddX0X0X9, kRet},
       kestrune::kShortFunctionBytes / 4 - 1, "    uint64_t XD(0), XD(9), XD(30);", false},
      {"just outside the size", {Cbz(0x1000, 0x1008, 0, true, false), kAddX0X0X9, kRet},
       kestrune::kShortFunctionBytes / 4, "    uint64_t _x0, _x9, _x30;", true},
  };
  for (const Case& k : cases) {
    std::vector<uint32_t> words = k.words;
    words.resize(k.length, kNop);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1000 + 4 * words.size());
    p.options.trace_pc = 1;
    kestrune::FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats);
    const kestrune::RegisterSummaries summaries = Summaries(p);
    emitter.UseSummaries(&summaries);
    const std::string text = emitter.Emit(p.At(0x1000));
    const size_t declaration = text.find(std::string(k.declaration) + "\n");
    ASSERT_NE(declaration, std::string::npos) << k.name << "\n" << text;
    EXPECT_EQ(declaration < text.find("RT_PC("), !k.waits) << k.name << "\n" << text;
    EXPECT_EQ(text.find("XL(9)") != std::string::npos, k.waits) << k.name << "\n" << text;
  }
}

// A function the runtime may override (--dispatch) is reached through the
// runtime: its summary does not apply at its calls, which store every
// register and flag they hold and take every register back.
TEST(RegistersInLocals, ACallTheRuntimeMayOverrideKeepsTheRuntimesRule) {
  constexpr uint32_t kCmpX2X3 = 0xeb03005f;
  // 1000: mov x9, #5; cmp x2, x3; bl 2000; add x0, x0, x9; ret.
  // 2000: cmp x2, x3; ret (reads x2, x3 and x30, writes the flags first).
  std::vector<uint32_t> words = {kMovX9Imm5, kCmpX2X3, Bl(0x1008, 0x2000), kAddX0X0X9, kRet};
  words.resize((0x2000 - 0x1000) / 4, kNop);
  words.push_back(kCmpX2X3);
  words.push_back(kRet);
  for (const bool dispatched : {false, true}) {
    Program p(0x1000, words);
    p.Function(0x1000, 0x1014);
    p.Function(0x2000, 0x2008);
    if (dispatched) p.options.dispatched.insert(0x2000);
    const std::string text = EmitWith(p, 0x1000, Summaries(p));
    const char* call = dispatched ? "XS(9)XS(30) rt_jump(c, (g_module_base+0x2000ULL)); XL(0)XL(9)"
                                  : "XS(30) f_2000(c);\n";
    EXPECT_NE(text.find(call), std::string::npos) << dispatched << "\n" << text;
    EXPECT_EQ(text.find("FS(n)FS(z)FS(c)FS(v)\n    _x30") != std::string::npos, dispatched) << text;
  }
}

// The copies are right only while no inline helper of the headers that a
// word's text calls with the record reads or writes its general registers.
TEST(RegistersInLocals, NoHeaderHelperNamesTheRecordsRegisters) {
  const std::string headers[] = {kestrune::simd::Header(), zunt::dudori::BuildRuntimeH(true),
                                 zunt::dudori::BuildRuntimeH(false), kestrune::DirectMemHeader(),
                                 kestrune::PageTableMemHeader()};
  for (const std::string& header : headers) {
    EXPECT_EQ(header.find("->x["), std::string::npos);
    EXPECT_EQ(header.find("->x)"), std::string::npos);
    EXPECT_EQ(header.find("->x,"), std::string::npos);
    EXPECT_EQ(header.find("->x +"), std::string::npos);
  }
}

}  // namespace
