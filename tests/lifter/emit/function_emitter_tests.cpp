// The function emitter: frame, labels, direct branches, calls, the words it
// writes itself, jump tables, import stubs, shared FP helpers and mods.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emit_output.h"
#include "emit_text.h"
#include "emit_test_util.h"
#include "function_emitter.h"
#include "param_names.h"
#include "translate/translate.h"

namespace {

using namespace emit_test;
using kestrune::FunctionEmitter;

// These cases check the texts on the register record; the function's own
// copies of the registers have their cases in register_liveness_tests.cpp.
std::string EmitOne(Program& program, uint64_t start,
                     kestrune::WordEmitters emitters = kestrune::WordEmitters::Lifter()) {
  program.options.register_locals = false;
  FunctionEmitter emitter(program.image, program.analysis, program.options, program.stats, emitters);
  return emitter.Emit(program.At(start));
}

std::string ErrorOf(Program& program, uint64_t start,
                    kestrune::WordEmitters emitters = kestrune::WordEmitters::Lifter()) {
  try {
    EmitOne(program, start, emitters);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(FunctionFrame, LabelsAndDirectBranches) {
  Program p(0x1000, {Cbz(0x1000, 0x100c, 1, false, false), Tbz(0x1004, 0x1000, 2, 33, true),
                     BCond(0x1008, 0x2000, 1), B(0x100c, 0x3000)});
  p.SetWord(0x2000, kRet);
  p.Function(0x1000, 0x1010);
  p.Function(0x2000, 0x2004);
  p.options.trace_pc = 0;
  p.image.symbols[0x1000] = "evil*/name\nx";
  p.image.symbols[0x1004] = "inside";  // not at the start: no comment
  EXPECT_EQ(EmitOne(p, 0x1000),
            "/* evil* /name?x */\n"
            "void f_1000(GuestContext* c) {\n"
            "L_1000:;\n"
            "    /* 1000: 34000061 */\n"
            "    if (((uint32_t)c->x[1]) == 0) goto L_100c;\n"
            "    /* 1004: b70fffe2 */\n"
            "    if (((c->x[2] >> 33) & 1) != 0) goto L_1000;\n"
            "    /* 1008: 54007fc1 */\n"
            "    if " + zunt::dudori::Cond(1) + " { f_2000(c); return; }\n"
            "L_100c:;\n"
            "    /* 100c: 140007fd */\n"
            "    { rt_jump(c, (g_module_base+0x3000ULL)); return; }\n"
            "}\n\n");
  EXPECT_EQ(p.stats.functions, 1u);
  EXPECT_EQ(p.stats.instructions, 4u);
  EXPECT_EQ(p.stats.tail_calls, 2u);
}

TEST(FunctionFrame, CallsWithFunctionTracePointsFallIntoTheNextFunction) {
  Program p(0x1000, {Bl(0x1000, 0x2000), Bl(0x1004, 0x3000), kBlrX30, 0xd65f0060 /* ret x3 */});
  p.SetWord(0x2000, kRet);
  p.Function(0x1000, 0x100c);
  p.Function(0x100c, 0x1010);
  p.Function(0x2000, 0x2004);
  p.options.trace_pc = 1;
  EXPECT_EQ(EmitOne(p, 0x1000),
            "void f_1000(GuestContext* c) {\n"
            "    RT_PC(0x1000ULL);\n"
            "    /* 1000: 94000400 */\n"
            "    c->x[30] = (g_module_base+0x1004ULL);\n"
            "    f_2000(c);\n"
            "    if (c->pc != (g_module_base+0x1004ULL)) return; RT_PC_BACK(0x1000);\n"
            "    /* 1004: 940007ff */\n"
            "    c->x[30] = (g_module_base+0x1008ULL);\n"
            "    rt_jump(c, (g_module_base+0x3000ULL));\n"
            "    if (c->pc != (g_module_base+0x1008ULL)) return; RT_PC_BACK(0x1004);\n"
            "    /* 1008: d63f03c0 */\n"
            "    { uint64_t _t = c->x[30]; c->x[30] = (g_module_base+0x100cULL); RT_SLOT(_t); if (RT_SLOT_PLAIN()) "
            "RT_SLOT_CALL(c); else { RT_SLOT_JUMP(c); } }\n"
            "    if (c->pc != (g_module_base+0x100cULL)) return; RT_PC_BACK(0x1008);\n"
            "    f_100c(c); return;\n"
            "}\n\n");
  EXPECT_EQ(EmitOne(p, 0x100c),
            "void f_100c(GuestContext* c) {\n"
            "    RT_PC(0x100cULL);\n"
            "    /* 100c: d65f0060 */\n"
            "    c->pc = c->x[3]; return;\n"
            "}\n\n");
  EXPECT_EQ(p.stats.calls, 2u);
  EXPECT_EQ(p.stats.indirect, 1u);
  EXPECT_EQ(p.stats.tail_calls, 1u);
}

TEST(FunctionFrame, RunsIntoPaddingWithInstructionTracePoints) {
  Program p(0x1000, {kSvc0, kIsb});
  p.Function(0x1000, 0x1008);
  EXPECT_EQ(EmitOne(p, 0x1000),
            "void f_1000(GuestContext* c) {\n"
            "    RT_PC(0x1000ULL); /* 1000: d4000001 */\n"
            "    c->pc = (g_module_base+0x1004ULL); rt_svc(c, 0x0u);\n"
            "    RT_PC(0x1004ULL); /* 1004: d5033fdf */\n"
            "    dudori_barrier();\n"
            "    rt_break(c, 0xFFFFu, (g_module_base+0x1008ULL)); return; /* runs into padding */\n"
            "}\n\n");
  EXPECT_EQ(p.stats.svc, 1u);
  EXPECT_EQ(p.stats.tail_calls, 0u);
}

TEST(FunctionFrame, RunsThroughTrimmedNopsIntoTheNextStart) {
  // f_1000 keeps one ISB; the words after it up to 0x1010 lie outside every
  // function (discovery trims NOPs off an end). Only NOPs fall through.
  struct Gap {
    const char* what;
    std::vector<uint32_t> words;  // at 0x1004
    bool next_function;           // a function starts at 0x1004 + 4 * size
    std::string end_line;
  } gaps[] = {
      {"nops into a start", {kNop, kNop}, true, "f_100c(c); return;"},
      {"nothing between", {}, true, "f_1004(c); return;"},
      {"a brk between", {kNop, 0xd4200000}, true,
       "rt_break(c, 0xFFFFu, (g_module_base+0x1004ULL)); return; /* runs into padding */"},
      {"nops to the code end", {kNop, kNop}, false,
       "rt_break(c, 0xFFFFu, (g_module_base+0x1004ULL)); return; /* runs into padding */"},
  };
  for (const Gap& g : gaps) {
    SCOPED_TRACE(g.what);
    std::vector<uint32_t> words = {kIsb};
    words.insert(words.end(), g.words.begin(), g.words.end());
    uint64_t next = 0x1004 + 4 * g.words.size();
    if (g.next_function) words.push_back(kRet);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1004);
    if (g.next_function) p.Function(next, next + 4);
    p.options.trace_pc = 0;
    EXPECT_EQ(EmitOne(p, 0x1000),
              "void f_1000(GuestContext* c) {\n"
              "    /* 1000: d5033fdf */\n"
              "    dudori_barrier();\n"
              "    " + g.end_line + "\n"
              "}\n\n");
    EXPECT_EQ(p.stats.tail_calls, g.end_line.rfind("f_", 0) == 0 ? 1u : 0u);
  }
}

// One word at 0x1000 followed by a function at 0x1004: the lines of the word.
struct WordCase {
  const char* what;
  uint32_t word;
  std::vector<std::string> lines;
  bool ends_function;
  bool labelled = false;  // branches to its own start
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.what; }

class InterceptedWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(InterceptedWords, WriteTheirOwnLines) {
  const WordCase& w = GetParam();
  Program p(0x1000, {w.word, kRet});
  p.Function(0x1000, 0x1004);
  p.Function(0x1004, 0x1008);
  p.options.trace_pc = 0;
  char comment[32];
  std::snprintf(comment, sizeof comment, "    /* 1000: %08x */\n", w.word);
  std::string expected = std::string("void f_1000(GuestContext* c) {\n") +
                         (w.labelled ? "L_1000:;\n" : "") + comment;
  for (const std::string& line : w.lines) expected += "    " + line + "\n";
  if (!w.ends_function) expected += "    f_1004(c); return;\n";
  EXPECT_EQ(EmitOne(p, 0x1000), expected + "}\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Emitter, InterceptedWords,
    ::testing::Values(
        WordCase{"svc", 0xd4001001, {"c->pc = (g_module_base+0x1004ULL); rt_svc(c, 0x80u);"}, false},
        WordCase{"brk", 0xd4207d00, {"rt_break(c, 0x3e8u, (g_module_base+0x1000ULL)); return;"}, false},
        WordCase{"trap", kTrap, {"rt_break(c, 0xDEFEu, (g_module_base+0x1000ULL)); return;"}, false},
        WordCase{"isb", kIsb, {"dudori_barrier();"}, false},
        WordCase{"ic ivau", kIcIvauX5, {"/* ic ivau */"}, false},
        WordCase{"mrs dczid", kMrsX3Dczid, {"c->x[3] = 4;"}, false},
        WordCase{"mrs dczid into xzr", kMrsXzrDczid, {}, false},
        WordCase{"ret", kRet, {"c->pc = c->x[30]; return;"}, true},
        WordCase{"br", kBrX9, {"RT_JUMP_CACHED(c, c->x[9]); return;"}, true},
        WordCase{"cbnz x", Cbz(0x1000, 0x1000, 7, true, true), {"if ((c->x[7]) != 0) goto L_1000;"}, false, true},
        WordCase{"tbz w", Tbz(0x1000, 0x1000, 4, 5, false),
                 {"if (((c->x[4] >> 5) & 1) == 0) goto L_1000;"}, false, true},
        WordCase{"b to itself", B(0x1000, 0x1000), {"goto L_1000;"}, true, true}),
    TestNames::ByWhat{});

TEST(FunctionFrame, BytesAfterTheLastWholeWordAreNoInstruction) {
  // Data that shares the code segment ends the image two bytes after a word.
  Program p(0x1000, {kIsb});
  p.image.bytes.resize(0x1006);
  p.Function(0x1000, 0x1006);
  p.options.trace_pc = 0;
  EXPECT_EQ(EmitOne(p, 0x1000),
            "void f_1000(GuestContext* c) {\n"
            "    /* 1000: d5033fdf */\n"
            "    dudori_barrier();\n"
            "    rt_break(c, 0xFFFFu, (g_module_base+0x1004ULL)); return; /* runs into padding */\n"
            "}\n\n");
  EXPECT_EQ(p.stats.instructions, 1u);
}

TEST(FunctionFrame, BranchToTheStartGetsALabelBeforeTheFirstWord) {
  Program p(0x1000, {B(0x1000, 0x1000)});
  p.Function(0x1000, 0x1004);
  p.options.trace_pc = 0;
  EXPECT_EQ(EmitOne(p, 0x1000),
            "void f_1000(GuestContext* c) {\nL_1000:;\n    /* 1000: 14000000 */\n    goto L_1000;\n}\n\n");
}

TEST(FunctionFrame, ModuleHeaderAfterTheFirstBranchIsData) {
  // A module's first words: a branch over the MOD0 offset word and the
  // header, as every module starts.
  Program p(0x0, {B(0x0, 0x14), 0x8, 0x30444f4d /* "MOD0" */, 0x1000, 0, kRet});
  p.Function(0x0, 0x18);
  p.options.trace_pc = 0;
  EXPECT_EQ(EmitOne(p, 0x0),
            "void f_0(GuestContext* c) {\n"
            "    /* 0: 14000005 */\n"
            "    goto L_14;\n"
            "    /* 4-10: data, no path reaches these words */\n"
            "L_14:;\n"
            "    /* 14: d65f03c0 */\n"
            "    c->pc = c->x[30]; return;\n"
            "}\n\n");
  EXPECT_EQ(p.stats.instructions, 2u);
  EXPECT_EQ(p.stats.unhandled, 0u);
}

// A run of words not translated is one table; the game build's function
// files report it through their own helper, a trace point at every word
// keeps the loop (and the trace point of each word) in the function.
TEST(FunctionFrame, RunsOfWordsNotTranslatedReportEachWordInOrder) {
  Program p(0x1000, {0, 0, 0xffffffff, 0, kRet});
  p.Function(0x1000, 0x1014);
  p.options.trace_pc = 1;
  const std::string table = "    /* 1000-100c: 4 words not translated */\n"
                            "    { static const uint32_t _w[4] = {0x0,0x0,0xffffffff,0x0}; ";
  const std::string helper_call = table + "if (dudori_unhandled_words(c,_w,4u,g_module_base+0x1000ULL)) return; }\n";
  const std::string text = EmitOne(p, 0x1000);
  EXPECT_NE(text.find(helper_call), std::string::npos) << text;
  EXPECT_EQ(p.stats.unhandled, 4u);
  // The file that holds it defines the helper once; one without none.
  const std::string file = kestrune::FunctionFileText(text + text);
  EXPECT_EQ(file.find("static __attribute__((noinline, cold)) int dudori_unhandled_words("),
            file.rfind("static __attribute__((noinline, cold)) int dudori_unhandled_words("));
  EXPECT_NE(file.find("dudori_unhandled(c, w[i], at + 4ULL * i);\n        if (c->halted) return 1;"),
            std::string::npos);
  EXPECT_EQ(kestrune::FunctionFileText("f_5(c);").find("dudori_unhandled_words"), std::string::npos);
  // Such a function is data decoded as code: the file compiles it without
  // optimization and defines the macro that says so once.
  EXPECT_EQ(text.rfind("ZR_DATA_LIKE\nvoid f_1000(GuestContext* c) {\n", 0), 0u) << text;
  EXPECT_EQ(file.find("#define ZR_DATA_LIKE __attribute__((noinline, optnone))"),
            file.rfind("#define ZR_DATA_LIKE __attribute__((noinline, optnone))"));
  EXPECT_NE(file.find("#define ZR_DATA_LIKE"), std::string::npos);
  EXPECT_EQ(kestrune::FunctionFileText("f_5(c);").find("ZR_DATA_LIKE"), std::string::npos);
  Program traced(0x1000, {0, 0, 0xffffffff, 0, kRet});
  traced.Function(0x1000, 0x1014);
  traced.options.trace_pc = 2;
  EXPECT_NE(EmitOne(traced, 0x1000)
                .find(table + "for (unsigned _i = 0; _i < 4u; ++_i) { RT_PC(0x1000ULL+4ULL*_i); "
                              "dudori_unhandled(c,_w[_i],g_module_base+0x1000ULL+4ULL*_i); if(c->halted) return; } }\n"),
            std::string::npos);
}

// Through the helper a run of two is a table already; with a trace point
// at every word it takes four. A word alone is always its own line.
TEST(FunctionFrame, ShortestRunsOfWordsNotTranslated) {
  for (int trace_pc : {1, 2}) {
    Program p(0x1000, {0, 0xffffffff, kRet, 0, kRet});
    p.Function(0x1000, 0x100c);
    p.Function(0x100c, 0x1014);
    p.options.trace_pc = trace_pc;
    const std::string two = EmitOne(p, 0x1000), one = EmitOne(p, 0x100c);
    EXPECT_EQ(two.find("{ static const uint32_t _w[2] = {0x0,0xffffffff}; if (dudori_unhandled_words(c,_w,2u,") !=
                  std::string::npos,
              trace_pc == 1)
        << two;
    EXPECT_EQ(two.find("dudori_unhandled(c,0x00000000U,") == std::string::npos, trace_pc == 1) << two;
    EXPECT_NE(one.find("dudori_unhandled(c,0x00000000U,g_module_base+0x100cULL); if(c->halted) return;"),
              std::string::npos)
        << one;
    // Two in a row make the function data-like in either form; one alone
    // (an instruction the translator lacks, in code) does not.
    EXPECT_EQ(two.rfind("ZR_DATA_LIKE\nvoid f_1000(", 0), 0u) << two;
    EXPECT_EQ(one.find("ZR_DATA_LIKE"), std::string::npos) << one;
  }
}

// Data-like takes a run and a quarter of the function's words untranslated:
// code with two such words in a row among many that translate (glibc's
// malloc) stays optimized.
TEST(FunctionFrame, DataLikeTakesAQuarterOfTheWordsUntranslated) {
  for (int trace_pc : {1, 2}) {
    for (size_t translated : {6u, 7u}) {
      std::vector<uint32_t> words{0, 0};
      words.insert(words.end(), translated - 1, kNop);
      words.push_back(kRet);
      Program p(0x1000, words);
      p.Function(0x1000, 0x1000 + 4 * words.size());
      p.options.trace_pc = trace_pc;
      const std::string text = EmitOne(p, 0x1000);
      // 2 of 8 words is a quarter; 2 of 9 is less.
      EXPECT_EQ(text.rfind("ZR_DATA_LIKE\n", 0) == 0, translated == 6) << trace_pc << " " << text;
    }
  }
}

// Unoptimized, a function lifted from data accesses guest memory through
// the file's cold helpers, which make the same access with the same
// context; the file defines the helpers its functions call, once each.
TEST(FunctionFrame, DataLikeAccessesGoThroughColdHelpers) {
  constexpr uint32_t kLdrX1X0 = 0xf9400001, kStrX1X0Plus8 = 0xf9000401, kLdrbW2X0 = 0x39400002;
  Program p(0x1000, {0, 0, kLdrX1X0, kStrX1X0Plus8, kLdrbW2X0, kRet});
  p.Function(0x1000, 0x1018);
  p.options.trace_pc = 1;
  const std::string text = EmitOne(p, 0x1000);
  EXPECT_EQ(text.rfind("ZR_DATA_LIKE\n", 0), 0u) << text;
  for (const char* access : {"c->x[1]=zr_cold_load64(c,c->x[0]);", "zr_cold_store64(c,c->x[0]+8,c->x[1]);",
                             "zr_cold_load8(c,c->x[0])"})
    EXPECT_NE(text.find(access), std::string::npos) << access << " in\n" << text;
  EXPECT_EQ(text.find("dudori_load"), std::string::npos) << text;
  const std::string file = kestrune::FunctionFileText(text + text);
  const std::string helper = "static __attribute__((noinline, cold)) uint64_t zr_cold_load64(GuestContext* c, "
                             "uint64_t a) { return dudori_load64(c, a); }\n";
  EXPECT_NE(file.find(helper), std::string::npos) << file;
  EXPECT_EQ(file.find(helper), file.rfind(helper));
  EXPECT_NE(file.find("void zr_cold_store64(GuestContext* c, uint64_t a, uint64_t v) { dudori_store64(c, a, v); }"),
            std::string::npos);
  EXPECT_EQ(file.find("zr_cold_load16"), std::string::npos) << file;
  // Code accesses memory as before.
  p.SetWord(0x1004, kNop);
  EXPECT_EQ(EmitOne(p, 0x1000).find("zr_cold_"), std::string::npos);
}

TEST(FunctionFrame, OnlyWordsThatExecutionReachesAreEmitted) {
  constexpr uint32_t kData = 0x12345678;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;  // from 0x1000, one function
    std::vector<uint64_t> emitted;
    std::map<uint64_t, std::vector<uint64_t>> jump_tables;
    std::vector<std::pair<uint64_t, uint32_t>> mod_words;  // mod 0 replaces the word
  } cases[] = {
      {"padding after a return before a branch target",
       {Cbz(0x1000, 0x100c, 0, true, false), kRet, kData, kIsb, kRet},
       {0x1000, 0x1004, 0x100c, 0x1010}, {}, {}},
      {"a jump table's target is reached", {kBrX9, kData, kData, kRet},
       {0x1000, 0x1008, 0x100c}, {{0x1000, {0x1008}}}, {}},
      {"a backward branch reaches nothing new", {kIsb, B(0x1004, 0x1000), kData},
       {0x1000, 0x1004}, {}, {}},
      {"a mod turning a branch into a fall-through reaches the next word",
       {B(0x1000, 0x1008), kIsb, kRet}, {0x1000, 0x1004, 0x1008}, {}, {{0x1000, kNop}}},
      {"a call returns to the next word", {Bl(0x1000, 0x2000), kRet, kData},
       {0x1000, 0x1004}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(0x1000, c.words);
    p.Function(0x1000, 0x1000 + 4 * c.words.size());
    p.options.trace_pc = 0;
    p.analysis.jump_tables = c.jump_tables;
    p.options.mods = {{"m", {}}};
    for (const auto& [at, word] : c.mod_words) p.options.modded_words[at] = {{0, word}};
    std::string text = EmitOne(p, 0x1000);
    std::vector<uint64_t> emitted;
    for (uint64_t at = 0x1000; at < 0x1000 + 4 * c.words.size(); at += 4)
      if (text.find("/* " + kestrune::Hex(at) + ": ") != std::string::npos) emitted.push_back(at);
    EXPECT_EQ(emitted, c.emitted) << text;
    EXPECT_EQ(p.stats.instructions, c.emitted.size());
    EXPECT_EQ(p.stats.unhandled, 0u);
    // Nothing runs past a last word that no path reaches.
    EXPECT_EQ(text.find("runs into padding"), std::string::npos) << text;
  }
}

TEST(JumpTables, SwitchOverTheTargetsInsideTheFunction) {
  Program p(0x1000, {kBrX9, kIsb, kIcIvauX5, kRet});
  p.Function(0x1000, 0x1010);
  p.options.trace_pc = 0;
  p.analysis.jump_tables[0x1000] = {0x100c, 0x1004, 0x100c, 0x2000};
  EXPECT_EQ(EmitOne(p, 0x1000),
            "void f_1000(GuestContext* c) {\n"
            "    /* 1000: d61f0120 */\n"
            "    switch (c->x[9] - g_module_base) { case 0x1004ULL: goto L_1004; case 0x100cULL: goto L_100c; }\n"
            "    rt_jump(c, c->x[9]); return; /* not a known case */\n"
            "L_1004:;\n"
            "    /* 1004: d5033fdf */\n"
            "    dudori_barrier();\n"
            "    /* 1008: d50b7525 */\n"
            "    /* ic ivau */\n"
            "L_100c:;\n"
            "    /* 100c: d65f03c0 */\n"
            "    c->pc = c->x[30]; return;\n"
            "}\n\n");
  EXPECT_EQ(p.stats.jump_tables, 1u);
  EXPECT_EQ(p.stats.indirect, 0u);

  p.analysis.jump_tables[0x1000] = {0x2000, 0x3000};
  std::string text = EmitOne(p, 0x1000);
  EXPECT_NE(text.find("    switch (c->x[9] - g_module_base) { }\n"
                      "    rt_jump(c, c->x[9]); return; /* not a known case */\n"),
            std::string::npos);
  EXPECT_EQ(text.find("L_"), std::string::npos);
}

struct StubCase {
  const char* what;
  uint32_t add;       // the ADD before the BR
  uint64_t slot;      // bound slot
  uint64_t target;    // its target
  bool direct;
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.what; }

class ImportStubs : public ::testing::TestWithParam<StubCase> {};

TEST_P(ImportStubs, CallTheBoundTargetDirectly) {
  const StubCase& s = GetParam();
  // adrp x16, 0x4000; ldr x17, [x16, #0x18]; add x16, x16, #...; br x17
  Program p(0x1000, {0xf0000010, 0xf9400e11, s.add, kBrX17});
  p.SetWord(0x2000, kRet);
  p.SetWord(0x2004, kRet);
  p.Function(0x1000, 0x1010);
  p.Function(0x2000, 0x2008);
  p.options.trace_pc = 0;
  p.image.bound_slots[s.slot] = s.target;
  std::string text = EmitOne(p, 0x1000);
  std::string tail = s.direct ? "    if (c->x[17] == (g_module_base+0x2000ULL)) { f_2000(c); return; }\n"
                                "    rt_jump(c, c->x[17]); return;\n}\n\n"
                              : "    /* 100c: d61f0220 */\n    RT_JUMP_CACHED(c, c->x[17]); return;\n}\n\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(p.stats.plt_direct, s.direct ? 1u : 0u);
  EXPECT_EQ(p.stats.indirect, s.direct ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Emitter, ImportStubs,
    ::testing::Values(StubCase{"bound", 0x91006210, 0x4018, 0x2000, true},
                      StubCase{"unbound", 0x91006210, 0x4020, 0x2000, false},
                      StubCase{"target not a function start", 0x91006210, 0x4018, 0x2004, false},
                      StubCase{"add differs from the load", 0x91008210, 0x4018, 0x2000, false}),
    TestNames::ByWhat{});

// fadd at three sites over two functions, fmul once by chance naming its
// own offset, once shared.
Program FpProgram() {
  Program p(0x1000, {kFmul, kFadd, kFadd, kFmul, kFadd, kRet});
  p.Function(0x1000, 0x100c);
  p.Function(0x100c, 0x1018);
  p.options.trace_pc = 0;
  return p;
}

TEST(FpHelpers, OneHelperPerWordAndOneCallPerSite) {
  Program p = FpProgram();
  FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats,
                          {FakeTranslate, DecliningVector, DecliningVectorFp, nullptr});
  std::string first = emitter.Emit(p.At(0x1000));
  std::string second = emitter.Emit(p.At(0x100c));
  EXPECT_EQ(first,
            "void f_1000(GuestContext* c) {\n"
            "    /* 1000: 1e250883 */\n"
            "    { _v = 0x210004; }\n"
            "    /* 1004: 1e622820 */\n"
            "    fp_1e622820(c);\n"
            "    /* 1008: 1e622820 */\n"
            "    fp_1e622820(c);\n"
            "    f_100c(c); return;\n"
            "}\n\n");
  EXPECT_NE(second.find("    /* 100c: 1e250883 */\n    fp_1e250883(c);\n"), std::string::npos);
  EXPECT_NE(second.find("    /* 1010: 1e622820 */\n    fp_1e622820(c);\n"), std::string::npos);
  std::map<uint32_t, std::string> expected{{kFadd, "    { fadd(c); }\n"}, {kFmul, "    { _v = 0x7; }\n"}};
  EXPECT_EQ(emitter.Helpers(), expected);
  EXPECT_EQ(p.stats.fp_helper_calls, 4u);
  EXPECT_EQ(p.stats.fp_left_inline, 1u);
  EXPECT_EQ(p.stats.fp_fast_path, 0u);
}

TEST(FpHelpers, NoneWithoutTheSwitch) {
  Program p = FpProgram();
  p.options.fp_helpers = false;
  FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats, FakeEmitters());
  std::string text = emitter.Emit(p.At(0x1000)) + emitter.Emit(p.At(0x100c));
  EXPECT_EQ(text.find("fp_"), std::string::npos);
  EXPECT_TRUE(emitter.Helpers().empty());
  EXPECT_EQ(p.stats.fp_helper_calls + p.stats.fp_left_inline, 0u);
}

TEST(FpHelpers, NativeFastPathWrapsTheCall) {
  for (bool fpx : {true, false}) {
    for (bool simd : {true, false}) {
      Program p = FpProgram();
      p.options.fpx = fpx;
      p.options.simd = simd;
      std::string text = EmitOne(p, 0x1000, FakeEmitters());
      bool fast = fpx && simd;
      EXPECT_EQ(text.find("    /* 1004: 1e622820 */\n"
                          "{ if (!native(c, zrv_g)) { fp_1e622820(c); zrv_g = ZRV_FPX_STATE(c); } }\n") !=
                    std::string::npos,
                fast);
      EXPECT_EQ(text.find("void f_1000(GuestContext* c) {\n    unsigned zrv_g = ZRV_FPX_STATE(c);\n") !=
                    std::string::npos,
                fast);
      EXPECT_EQ(p.stats.fp_fast_path, fast ? 2u : 0u);
      EXPECT_EQ(p.stats.fp_helper_calls, 2u);
    }
  }
}

// The gate state is taken at the function's start and again after every
// call, runtime call, write of FPCR or FPSR and exact helper, not at labels.
TEST(FpHelpers, OneGateStatePerFunction) {
  const uint32_t kMsrFpcrX1 = 0xd51b4401, kMsrFpsrX1 = 0xd51b4421, kAddX0 = 0x91000400;
  const struct {
    const char* name;
    std::vector<uint32_t> between;  // words between two FADDs
    bool new_state;
  } cases[] = {
      {"nothing", {}, false},
      {"integer word", {kAddX0}, false},
      {"a word the helpers take", {kFmul}, false},
      {"call", {Bl(0x1004, 0x1000)}, true},
      {"supervisor call", {kSvc0}, true},
      {"msr fpcr", {kMsrFpcrX1}, true},
      {"msr fpsr", {kMsrFpsrX1}, true},
  };
  for (const auto& test : cases) {
    std::vector<uint32_t> words{kFadd};
    words.insert(words.end(), test.between.begin(), test.between.end());
    words.push_back(kFadd);
    words.push_back(kRet);
    Program p(0x1000, words);
    p.Function(0x1000, 0x1000 + 4 * words.size());
    p.options.trace_pc = 0;
    std::string text = EmitOne(p, 0x1000, FakeEmitters());
    EXPECT_NE(text.find("void f_1000(GuestContext* c) {\n    unsigned zrv_g = ZRV_FPX_STATE(c);\n"),
              std::string::npos) << test.name << "\n" << text;
    EXPECT_EQ(text.find("\n    zrv_g = ZRV_FPX_STATE(c);\n    /* " + kestrune::Hex(0x1004 + 4 * test.between.size())) !=
                  std::string::npos,
              test.new_state) << test.name << "\n" << text;
    EXPECT_EQ(text.find("const unsigned"), std::string::npos) << test.name;
  }
  // A branch target between the two: every path that joins there brings a
  // state taken since the last change, which the second word tests.
  Program p(0x1000, {kFadd, kFadd, BCond(0x1008, 0x1004, 1), kRet});
  p.Function(0x1000, 0x1010);
  p.options.trace_pc = 0;
  std::string text = EmitOne(p, 0x1000, FakeEmitters());
  EXPECT_NE(text.find("L_1004:;\n    /* 1004: 1e622820 */\n{ if (!native(c, zrv_g)) { fp_1e622820(c); "
                      "zrv_g = ZRV_FPX_STATE(c); } }\n"),
            std::string::npos) << text;
  // Words the exact helpers take without an attempt keep the state of the
  // words before: a function with none has no state.
  Program none = FpProgram();
  EXPECT_EQ(EmitOne(none, 0x1000, {FakeTranslate, DecliningVector, DecliningVectorFp, nullptr}).find("zrv_g"),
            std::string::npos);
}

int g_translate_calls = 0;

bool TextsThatDiffer(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled) {
  if (insn != kFadd) return FakeTranslate(insn, pc, out, unhandled);
  *unhandled = false;
  out += "    { fadd_" + std::to_string(g_translate_calls++) + "(c); }\n";
  return true;
}

bool UnhandledFp(uint32_t insn, uint64_t, std::string& out, bool* unhandled) {
  *unhandled = true;
  out += "    { plain_" + std::to_string(insn & 0xff) + "(c); }\n";
  return true;
}

TEST(FpHelpers, TextsThatCannotBeSharedStayInline) {
  {
    Program p = FpProgram();  // a second text for the same word
    g_translate_calls = 0;
    std::string text = EmitOne(p, 0x1000, {TextsThatDiffer, DecliningVector, DecliningVectorFp, nullptr});
    EXPECT_NE(text.find("    fp_1e622820(c);\n"), std::string::npos);
    EXPECT_NE(text.find("    { fadd_1(c); }\n"), std::string::npos);
    EXPECT_EQ(p.stats.fp_left_inline, 2u);  // fmul naming its offset, and fadd_1
  }
  {
    Program p = FpProgram();  // the translator could not translate the word
    std::string text = EmitOne(p, 0x1000, {UnhandledFp, DecliningVector, DecliningVectorFp, nullptr});
    EXPECT_EQ(text.find("fp_"), std::string::npos);
    EXPECT_EQ(p.stats.unhandled, 3u);
    EXPECT_EQ(p.stats.fp_left_inline, 3u);
  }
}

bool MarkedTranslate(uint32_t, uint64_t, std::string& out, bool* unhandled) {
  static const char* kMarkers[] = {"goto", "return", "L_", "c->pc", "rt_", "g_module_base"};
  *unhandled = false;
  out += std::string("    { ") + kMarkers[g_translate_calls++ % 6] + "; }\n";
  return true;
}

TEST(FpHelpers, TextsNamingControlFlowOrAddressesStayInline) {
  Program p(0x1000, {kFadd, kFadd, kFadd, kFadd, kFadd, kFadd, kRet});
  p.Function(0x1000, 0x101c);
  g_translate_calls = 0;
  EmitOne(p, 0x1000, {MarkedTranslate, DecliningVector, DecliningVectorFp, nullptr});
  EXPECT_EQ(p.stats.fp_left_inline, 6u);
  EXPECT_EQ(p.stats.fp_helper_calls, 0u);
}

TEST(VectorWords, GoToTheVectorEmitterFirst) {
  Program p(0x1000, {kVectorAdd, kVectorAdd, kRet});
  p.Function(0x1000, 0x100c);
  p.options.trace_pc = 0;
  p.options.register_locals = false;
  FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats, FakeEmitters());
  EXPECT_EQ(emitter.Emit(p.At(0x1000)),
            "void f_1000(GuestContext* c) {\n"
            "    /* 1000: 4e228420 */\n{ zrv_u8x16 r; }\n"
            "    /* 1004: 4e228420 */\n{ zrv_u8x16 r; }\n"
            "    /* 1008: d65f03c0 */\n    c->pc = c->x[30]; return;\n"
            "}\n\n");
  EXPECT_EQ(p.stats.simd_sites, 2u);
  EXPECT_EQ(emitter.VectorEncodings(), 1u);

  Program off(0x1000, {kVectorAdd, kRet});
  off.Function(0x1000, 0x1008);
  off.options.simd = false;
  std::string text = EmitOne(off, 0x1000, FakeEmitters());
  EXPECT_NE(text.find("    fp_4e228420(c);\n"), std::string::npos);
  EXPECT_EQ(off.stats.simd_sites, 0u);
}

bool EndsBlock(uint32_t, uint64_t, std::string&, bool*) { return false; }

TEST(Errors, TranslatorEndingABlock) {
  Program p(0x1000, {0x8b030041, kRet});  // add x1, x2, x3
  p.Function(0x1000, 0x1008);
  EXPECT_EQ(ErrorOf(p, 0x1000, {EndsBlock, DecliningVector, DecliningVectorFp, nullptr}),
            "Translate ended a block at 0x1000 for an instruction the emitter does not intercept");
}

Program ModProgram(std::vector<std::pair<uint64_t, uint32_t>> words) {
  Program p(0x1000, {kIsb, kRet});
  p.Function(0x1000, 0x1008);
  p.options.trace_pc = 0;
  p.options.mods = {{"alpha", {}}, {"be*/ta", {}}};
  p.options.modded_words[0x1000] = std::move(words);
  return p;
}

TEST(Mods, ChainOfAlternativesLastModFirst) {
  Program p = ModProgram({{0, kIcIvauX5}, {1, kMrsX3Dczid}});
  EXPECT_EQ(EmitOne(p, 0x1000),
            "void f_1000(GuestContext* c) {\n"
            "    { extern unsigned char zr_mod_on[];\n"
            "    if (zr_mod_on[1]) { /* mod be* /ta */\n"
            "    /* 1000: d53b00e3 */\n"
            "    c->x[3] = 4;\n"
            "    } else if (zr_mod_on[0]) { /* mod alpha */\n"
            "    /* 1000: d50b7525 */\n"
            "    /* ic ivau */\n"
            "    } else {\n"
            "    /* 1000: d5033fdf */\n"
            "    dudori_barrier();\n"
            "    } }\n"
            "    /* 1004: d65f03c0 */\n"
            "    c->pc = c->x[30]; return;\n"
            "}\n\n");
  EXPECT_EQ(p.stats.mod_words, 1u);
  EXPECT_EQ(p.stats.instructions, 2u);
}

TEST(Mods, RefuseReplacementsThatChangeControlFlow) {
  for (uint32_t word : {B(0x1000, 0x1004), Bl(0x1000, 0x1004), BCond(0x1000, 0x1004, 0),
                        Cbz(0x1000, 0x1004, 0, true, false), Tbz(0x1000, 0x1004, 0, 1, false), kRet,
                        kBrX9, kBlrX30, kSvc0, 0xd4200000u /* brk */, kTrap}) {
    Program p = ModProgram({{0, kNop}, {1, word}});
    EXPECT_EQ(ErrorOf(p, 0x1000),
              "mod be*/ta: the word at 0x1000 becomes a branch, call or exception: it cannot be "
              "switched at run time (bake it in with --patch)")
        << std::hex << word;
  }
}

TEST(Mods, RefuseChangingAFunctionsLastTransfer) {
  Program p(0x1000, {kIsb, kRet});
  p.Function(0x1000, 0x1008);
  p.options.mods = {{"m", {}}};
  p.options.modded_words[0x1004] = {{0, kNop}};
  EXPECT_EQ(ErrorOf(p, 0x1000),
            "mods change the function's last word at 0x1004 into one that falls through: bake them "
            "in with --patch");
}

}  // namespace
