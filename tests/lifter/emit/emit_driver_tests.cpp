// The emission driver: function files cut at the limit with their
// declarations, FP helper files, the vector header, the table source, the
// symbol list, and removal of an earlier lift's leftover files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "emit_output.h"
#include "emit_test_util.h"
#include "emit_text.h"
#include "register_liveness.h"
#include "scratch_file.h"

namespace {

using namespace emit_test;
namespace fs = std::filesystem;

std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

void Touch(const fs::path& path) { std::ofstream(path) << "stale"; }

TEST(FunctionFiles, DeclareEveryCalledNameOnce) {
  EXPECT_EQ(kestrune::FunctionFileText("f_5(c); f_5(c); xf_6(c); _fp_A1(c); fp_7 (c); f_(c); f_8g(c);"),
            "#include \"zr_funcs.h\"\n\n"
            "void f_5(GuestContext* c);\n"
            "ZR_FP_HELPER_CALLED void fp_A1(GuestContext* c);\n"
            "\nf_5(c); f_5(c); xf_6(c); _fp_A1(c); fp_7 (c); f_(c); f_8g(c);");
  EXPECT_EQ(kestrune::FunctionFileText("{ zrv_u8x16 r; }\n"),
            "#include \"zr_funcs.h\"\n#include \"zr_simd.h\"\n\n\n{ zrv_u8x16 r; }\n");
  EXPECT_EQ(kestrune::HelperFileText("x"), "#include \"zr_funcs.h\"\n\nx");
  // The register copies' macros, defined in the files whose texts use them.
  EXPECT_EQ(kestrune::FunctionFileText("XS(3)\n"),
            "#include \"zr_funcs.h\"\n\n\n" + kestrune::RegisterCopyMacros() + "\nXS(3)\n");
}

// `marked` is `text` with the line `mark` in front of f_10's signature, and
// a file of it twice defines the mark once, as `definition`.
void ExpectMarkedOnce(const std::string& marked, const std::string& text, const std::string& mark,
                      const std::string& definition, const char* what) {
  const size_t signature = text.find("void f_10(");
  EXPECT_EQ(marked, text.substr(0, signature) + mark + "\n" + text.substr(signature)) << what;
  const std::string file = kestrune::FunctionFileText(marked + marked);
  EXPECT_NE(file.find("#define " + mark + " " + definition + "\n"), std::string::npos) << what;
  EXPECT_EQ(file.find("#define " + mark), file.rfind("#define " + mark)) << what;
}

// A function that calls or jumps to another is never inlined; a leaf
// (returns, system calls, shared FP helpers) may be, and a function lifted
// from data or inlined always keeps its own mark.
TEST(FunctionFiles, FunctionsThatReachOthersAreNotInlined) {
  const struct {
    const char* what;
    std::string text;
    bool marked;
  } cases[] = {
      {"leaf", "void f_10(GuestContext* c) {\n    c->pc = c->x[30]; return;\n}\n\n", false},
      {"system call and FP helper", "void f_10(GuestContext* c) {\n    rt_svc(c, 0x0u); fp_1e622820(c);\n}\n\n",
       false},
      {"call", "void f_10(GuestContext* c) {\n    f_20(c);\n    if (c->pc != 4) return;\n}\n\n", true},
      {"runs on into the next function", "void f_10(GuestContext* c) {\n    f_14(c); return;\n}\n\n", true},
      {"itself", "void f_10(GuestContext* c) {\n    f_10(c); return;\n}\n\n", true},
      {"indirect", "void f_10(GuestContext* c) {\n    { rt_jump(c, c->x[1]); return; }\n}\n\n", true},
      {"after the symbol", "/* memcpy */\nvoid f_10(GuestContext* c) {\n    f_14(c); return;\n}\n\n", true},
      {"data-like", "/* table */\nZR_DATA_LIKE\nvoid f_10(GuestContext* c) {\n    f_14(c); return;\n}\n\n",
       false},
      {"inlined always", "ZR_INLINED\nvoid f_10(GuestContext* c) {\n    f_14(c); return;\n}\n\n", false},
  };
  for (const auto& k : cases) {
    const std::string marked = kestrune::InliningMarked(k.text);
    if (!k.marked) {
      EXPECT_EQ(marked, k.text) << k.what;
      continue;
    }
    ExpectMarkedOnce(marked, k.text, "ZR_NOINLINE", "__attribute__((noinline))", k.what);
  }
  EXPECT_EQ(kestrune::FunctionFileText("f_5(c);").find("ZR_NOINLINE"), std::string::npos);
}

// A function holding the window copy of a counted loop starts on a 64-byte
// line (after its other marks); one inlined always, or without such a loop
// (a loop of the masked accesses alone), stays as it is.
TEST(FunctionFiles, FunctionsWithCountedLoopsStartOnALine) {
  const std::string loop = "{\nL_14:;\n    if (!(t)) goto LM_14;\nLW_14:;\n    goto LW_14;\nLM_14:;\n}\n\n";
  const struct {
    const char* what;
    std::string text;
    bool marked;
  } cases[] = {
      {"counted loop", "void f_10(GuestContext* c) " + loop, true},
      {"after the symbol and the inlining mark", "/* dot */\nZR_NOINLINE\nvoid f_10(GuestContext* c) " + loop, true},
      {"masked loop alone", "void f_10(GuestContext* c) {\nL_14:;\n    goto L_14;\n}\n\n", false},
      {"inlined always", "ZR_INLINED\nvoid f_10(GuestContext* c) " + loop, false},
  };
  for (const auto& k : cases) {
    const std::string marked = kestrune::LineStartMarked(k.text);
    if (!k.marked) {
      EXPECT_EQ(marked, k.text) << k.what;
      continue;
    }
    ExpectMarkedOnce(marked, k.text, "ZR_LINE_START", "__attribute__((aligned(64)))", k.what);
  }
  EXPECT_EQ(kestrune::FunctionFileText("f_5(c);").find("ZR_LINE_START"), std::string::npos);
}

// Three functions of about 200 bytes of text each, and one FP word.
Program ThreeFunctions() {
  Program p(0x1000, {Bl(0x1000, 0x1010), kRet, kFadd, kRet, kVectorAdd, kRet});
  p.Function(0x1000, 0x1008);
  p.Function(0x1008, 0x1010);
  p.Function(0x1010, 0x1018);
  p.options.trace_pc = 0;
  return p;
}

// A body that another file calls gets the module's linkage, its definition
// and prototype alike; the other file's calls of it hand the registers it
// takes (the record's where the caller holds no copy) and its flags' word
// as 0, and declare it as its file defines it. A body that only its own
// file calls keeps its head.
TEST(FunctionFiles, FilesCallTheBodiesOfOtherFiles) {
  const std::string earlier =
      "static void fa_10(GuestContext* c, uint64_t zra0, uint64_t zra2, uint64_t zrhf);\n"
      "ZR_NOINLINE\nstatic void fa_10(GuestContext* c, uint64_t zra0, uint64_t zra2, uint64_t zrhf) {\n    XS(0)\n}\n"
      "static uint64_t fa_18(GuestContext* c, uint64_t zra1) {\n    return _x1;\n}\n";
  const std::string shared = kestrune::WithSharedHeads(earlier, {"10"});
  EXPECT_EQ(shared.find("static void fa_10"), std::string::npos) << shared;
  EXPECT_NE(shared.find("\nZR_NOINLINE\nZR_SHARED void fa_10(GuestContext* c, uint64_t zra0, uint64_t zra2, uint64_t zrhf) {"),
            std::string::npos)
      << shared;
  EXPECT_EQ(shared.rfind("ZR_SHARED void fa_10(GuestContext* c, uint64_t zra0, uint64_t zra2, uint64_t zrhf);\n", 0), 0u);
  EXPECT_NE(shared.find("\nstatic uint64_t fa_18("), std::string::npos);
  kestrune::SharedBodies bodies;
  kestrune::AddSharedBodies(shared, bodies);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies["10"].handed, 0b101u);
  EXPECT_TRUE(bodies["10"].flags);
  EXPECT_FALSE(bodies["10"].value);

  const std::string later = "void f_30(GuestContext* c) {\n    XS(0)XS(5) f_10(c);\n    XS(2) f_40(c);\n}\n";
  const std::string calls = kestrune::WithHandedCalls(later, &bodies);
  EXPECT_NE(calls.find("    XS(5) fa_10(c, _x0, c->x[2], 0);\n    XS(2) f_40(c);\n"), std::string::npos) << calls;
  EXPECT_EQ(kestrune::SharedPrototypes(calls, &bodies),
            "\n#define ZR_SHARED __attribute__((visibility(\"hidden\")))\n"
            "ZR_SHARED void fa_10(GuestContext* c, uint64_t zra0, uint64_t zra2, uint64_t zrhf);\n");
  EXPECT_EQ(kestrune::SharedPrototypes(later, &bodies), "");

  // A file written in front of the body's takes its calls of it once all
  // files are closed, declaring it behind its includes; one that declares
  // it already (or defines it) stays as it is.
  const std::string written = "#include \"zr_funcs.h\"\n\nvoid f_40(GuestContext* c);\n\n" + later;
  EXPECT_EQ(kestrune::WithCallsIntoLaterFiles(written, bodies),
            "#include \"zr_funcs.h\"\n\n#define ZR_SHARED __attribute__((visibility(\"hidden\")))\n"
            "ZR_SHARED void fa_10(GuestContext* c, uint64_t zra0, uint64_t zra2, uint64_t zrhf);\n"
            "\nvoid f_40(GuestContext* c);\n\nvoid f_30(GuestContext* c) {\n    XS(5) fa_10(c, _x0, c->x[2], 0);\n"
            "    XS(2) f_40(c);\n}\n");
  EXPECT_EQ(kestrune::WithCallsIntoLaterFiles(shared + later, bodies), shared + later);

  // A file may open with such a body (no symbol, no mark in front of it):
  // it is found there too, as another file's callee or starting from the
  // record's registers.
  const std::string opening = "void f_10(GuestContext* c) {\n    uint64_t _x0 = zra0, _x1;\n    XS(0) return;\n}\n";
  EXPECT_EQ(kestrune::WithHandedArguments(opening),
            "void f_10(GuestContext* c) {\n    uint64_t _x0 = c->x[0], _x1;\n    XS(0) return;\n}\n");
  const std::set<std::string> called_elsewhere{"10"};
  EXPECT_EQ(kestrune::WithHandedArguments(opening, &called_elsewhere).rfind("static void fa_10(GuestContext* c, uint64_t zra0) {\n", 0),
            0u);
}

// Functions that take the gate state at their start get an entry taking it
// as an argument; the file's callers that hold the state hand theirs over.
// A caller without it, a callee in another file or without the state at its
// start, and a copy's own opening keep the plain call.
TEST(FunctionFiles, GateStateHandedToTheFilesCallees) {
  const std::string gate = "    unsigned zrv_g = ZRV_FPX_STATE(c);\n", word = "    /* 10: 0 */\n";
  auto function = [&](const std::string& opening, const std::string& head, const std::string& body) {
    return opening + "(GuestContext* c) {\n" + head + word + body + "}\n";
  };
  const std::string text =
      function("void f_10", "    RT_PC(0x10ULL);\n" + gate, "    f_20(c); f_30(c); f_40(c); f_50(c); xf_20(c);\n") +
      function("void f_20", gate, "    { f_10(c); return; }\n") +
      function("void f_40", "", "    f_10(c);\n") +
      function("void f_50", "", gate + "    f_20(c);\n") +
      function("static __attribute__((noinline)) void zr_again_20", gate, "    f_10(c);\n");
  const std::string expected =
      "static void fg_10(GuestContext* c, unsigned zrv_g);\n"
      "static void fg_20(GuestContext* c, unsigned zrv_g);\n"
      "static void fg_10(GuestContext* c, unsigned zrv_g) {\n    RT_PC(0x10ULL);\n" + word +
      "    fg_20(c, zrv_g); f_30(c); f_40(c); f_50(c); xf_20(c);\n}\n"
      "void f_10(GuestContext* c) { fg_10(c, ZRV_FPX_STATE(c)); }\n"
      "static void fg_20(GuestContext* c, unsigned zrv_g) {\n" + word + "    { fg_10(c, zrv_g); return; }\n}\n"
      "void f_20(GuestContext* c) { fg_20(c, ZRV_FPX_STATE(c)); }\n" +
      function("void f_40", "", "    f_10(c);\n") + function("void f_50", "", gate + "    f_20(c);\n") +
      function("static __attribute__((noinline)) void zr_again_20", gate, "    fg_10(c, zrv_g);\n");
  EXPECT_EQ(kestrune::WithGateEntries(text), expected);
  const std::string plain = function("void f_40", "", "    f_10(c);\n");
  EXPECT_EQ(kestrune::WithGateEntries(plain), plain);
}

// A callee whose returns name ZR_ENTERED_BY_CALL gets its body once more as
// fk_, inlined into fg_ (which says it was entered by a direct call) and f_
// (which says not). Only the calls with their resume check behind them, the
// callee's loads between, take fg_ and lose the check (the callee comes
// back to the word after the call), the trace point behind it kept; fg_ is
// inlined into them. A tail call, and a call followed by anything else,
// keep f_ and their checks.
TEST(FunctionFiles, OnlyDirectCallsEnterByTheCalledEntry) {
  const std::string gate = "    unsigned zrv_g = ZRV_FPX_STATE(c);\n", word = "    /* 10: 0 */\n";
  const std::string ret = "    c->pc = _x30; { if (!(ZR_ENTERED_BY_CALL || c->pc - g_module_base == 0x24ULL)) { XS(3) } return; }\n";
  const std::string calls = "    f_10(c);\n    if (c->pc != (g_module_base+0x24ULL)) goto X_0;\n"
                            "    f_10(c); XL(2)VL(1)FL(n)\n    if (c->pc != (g_module_base+0x2cULL)) goto X_0;\n"
                            "    f_10(c);\n    if (c->pc != (g_module_base+0x30ULL)) { XS(1) return; } "
                            "RT_PC_BACK(0x2c);\n"
                            "    f_10(c); XL(2) _x4 = 1;\n    if (c->pc != (g_module_base+0x34ULL)) goto X_0;\n"
                            "    { f_10(c); return; }\n";
  const std::string text = "void f_10(GuestContext* c) {\n" + gate + word + ret + "}\n" +
                           "void f_20(GuestContext* c) {\n" + gate + word + calls + "}\n";
  const std::string rewritten = "    fg_10(c, zrv_g);\n"
                                "    fg_10(c, zrv_g); XL(2)VL(1)FL(n)\n"
                                "    fg_10(c, zrv_g);\n    RT_PC_BACK(0x2c);\n"
                                "    f_10(c); XL(2) _x4 = 1;\n    if (c->pc != (g_module_base+0x34ULL)) goto X_0;\n"
                                "    { f_10(c); return; }\n";
  const std::string inlined = "static inline __attribute__((always_inline)) void fk_10(GuestContext* restrict c, "
                              "unsigned zrv_g, int zrv_called)";
  const std::string expected =
      "static inline __attribute__((always_inline)) void fg_10(GuestContext* restrict c, unsigned zrv_g);\n" +
      inlined +
      ";\n" +
      "static void fg_20(GuestContext* c, unsigned zrv_g);\n" + inlined +
      " {\n#pragma push_macro(\"ZR_ENTERED_BY_CALL\")\n#undef ZR_ENTERED_BY_CALL\n"
      "#define ZR_ENTERED_BY_CALL zrv_called\n" + word + ret + "#pragma pop_macro(\"ZR_ENTERED_BY_CALL\")\n}\n"
      "static inline __attribute__((always_inline)) void fg_10(GuestContext* restrict c, unsigned zrv_g) "
      "{ fk_10(c, zrv_g, 1); }\n"
      "void f_10(GuestContext* c) { fk_10(c, ZRV_FPX_STATE(c), 0); }\n"
      "static void fg_20(GuestContext* c, unsigned zrv_g) {\n" + word + rewritten + "}\n"
      "void f_20(GuestContext* c) { fg_20(c, ZRV_FPX_STATE(c)); }\n";
  EXPECT_EQ(kestrune::WithGateEntries(text), expected);
  // Behind attribute lines the body stays one: fk_ is inlined always.
  const std::string marked = "ZR_NOINLINE\n" + text;
  EXPECT_EQ(kestrune::WithGateEntries(marked).find("fk_"), std::string::npos);
  // Outside such a body the name is 0: the test stays as it was.
  EXPECT_NE(kestrune::FunctionFileText(text).find("#define ZR_ENTERED_BY_CALL 0\n"), std::string::npos);
}

TEST(Driver, CutsFilesAtTheLimitAndWritesHelpersAndVectorHeader) {
  TempDir dir;
  Program p = ThreeFunctions();
  p.options.out_dir = dir.path().string();
  p.options.file_limit = 300;
  kestrune::EmitStats stats = kestrune::EmitWith(p.image, p.analysis, p.options, FakeEmitters());
  std::set<std::string> expected{"dudori_runtime.h", "zr_mem.h",  "zr_funcs.h", "dudori_runtime.c",
                                 "funcs_0000.c",     "funcs_0001.c", "funcs_fp_0000.c", "zr_simd.h",
                                 "zr_table.c",       "image.bin",  "symbols.txt"};
  EXPECT_EQ(FilesIn(dir.path()), expected);
  std::string first = ReadText(dir.path() / "funcs_0000.c");
  // The native attempt's gate state comes from the vector header.
  EXPECT_EQ(first.rfind("#include \"zr_funcs.h\"\n#include \"zr_simd.h\"\n\nvoid f_1010(GuestContext* c);\n"
                        "ZR_FP_HELPER_CALLED void fp_1e622820(GuestContext* c);\n\n#define ZR_NOINLINE __attribute__((noinline))\n\n" +
                            kestrune::RegisterCopyMacros() + "\n" + kestrune::BaseCopyMacro() +
                            "\nstatic void fg_1008(GuestContext* c, unsigned zrv_g);\n"
                            "ZR_NOINLINE\nvoid f_1000(GuestContext* c) {\n    ZR_BASE_COPY\n#pragma push_macro(\"g_module_base\")\n"
                            "#undef g_module_base\n#define g_module_base zr_base\n",
                        0),
            0u)
      << first;
  // The function that calls out names its copy of the image's base up to its
  // end; the leaf after it takes none (its body is the entry that takes the
  // gate state as an argument).
  const size_t leaf = first.find("static void fg_1008(GuestContext* c, unsigned zrv_g) {\n");
  ASSERT_NE(leaf, std::string::npos);
  EXPECT_NE(first.rfind("\n#pragma pop_macro(\"g_module_base\")\n}\n", leaf), std::string::npos) << first;
  EXPECT_EQ(first.find(kestrune::kBaseCopy, leaf), std::string::npos);
  std::string second = ReadText(dir.path() / "funcs_0001.c");
  EXPECT_EQ(second.rfind("#include \"zr_funcs.h\"\n#include \"zr_simd.h\"\n\n\n" + kestrune::RegisterCopyMacros() +
                             "\nvoid f_1010(",
                         0),
            0u)
      << second;
  EXPECT_EQ(ReadText(dir.path() / "funcs_fp_0000.c"),
            "#include \"zr_funcs.h\"\n\nZR_FP_HELPER void fp_1e622820(GuestContext* c) {\n    { fadd(c); }\n}\n\n");
  EXPECT_EQ(stats.files, 3u);
  EXPECT_EQ(stats.functions, 3u);
  EXPECT_EQ(stats.fp_helper_count, 1u);
  EXPECT_EQ(stats.simd_sites, 1u);
  EXPECT_EQ(stats.simd_encodings, 1u);
}

TEST(Driver, OneFunctionLargerThanTheLimitIsAloneInItsFile) {
  TempDir dir;
  Program p = ThreeFunctions();
  p.options.out_dir = dir.path().string();
  p.options.file_limit = 1;
  kestrune::EmitStats stats = kestrune::EmitWith(p.image, p.analysis, p.options, FakeEmitters());
  EXPECT_EQ(stats.files, 4u);
  EXPECT_TRUE(fs::exists(dir.path() / "funcs_0002.c"));
}

TEST(Driver, RemovesOnlyItsOwnLeftoverFiles) {
  TempDir dir;
  for (const char* name : {"funcs_0007.c", "funcs_12345.c", "funcs_fp_0003.c", "zr_simd.h", "funcs_12.c",
                           "funcs_00a1.c", "funcs_0001.cc", "funcs_fp_x.c", "notes.txt"})
    Touch(dir.path() / name);
  fs::create_directory(dir.path() / "funcs_0009.c");
  Program p = ThreeFunctions();
  p.options.out_dir = dir.path().string();
  p.options.fp_helpers = false;
  kestrune::EmitWith(p.image, p.analysis, p.options,
                     {FakeTranslate, DecliningVector, DecliningVectorFp, nullptr});
  std::set<std::string> expected{"dudori_runtime.h", "zr_mem.h", "zr_funcs.h", "dudori_runtime.c",
                                 "funcs_0000.c", "zr_table.c", "image.bin", "symbols.txt",
                                 "funcs_12.c", "funcs_00a1.c", "funcs_0001.cc", "funcs_fp_x.c",
                                 "notes.txt", "funcs_0009.c"};
  EXPECT_EQ(FilesIn(dir.path()), expected);
}

TEST(Driver, NoFunctions) {
  TempDir dir;
  Program p(0x0, {});
  p.options.out_dir = dir.path().string();
  kestrune::EmitStats stats = kestrune::EmitWith(p.image, p.analysis, p.options, FakeEmitters());
  EXPECT_EQ(stats.files, 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "funcs_0000.c"));
  std::string table = ReadText(dir.path() / "zr_table.c");
  EXPECT_NE(table.find("\nconst RtFunc rt_funcs[] = {\n};\nconst unsigned long rt_func_count = 0;\n"),
            std::string::npos);
}

TEST(Driver, ReportsAFolderItCannotWrite) {
  Program p = ThreeFunctions();
  p.options.out_dir = "/nonexistent-folder/out";
  try {
    kestrune::EmitWith(p.image, p.analysis, p.options, FakeEmitters());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write /nonexistent-folder/out/dudori_runtime.h: No such file or directory");
  }
}

// A call, a condition folded into its compare, an FP helper, a mod, an
// untranslated word and a function that runs on into the next with its
// flags and registers in copies: each is translated once, then written with
// the summaries of all. The files hold what Emit writes with them.
TEST(Driver, WritesEachFunctionAsEmitDoesWithTheSummaries) {
  constexpr uint32_t kMovX9Imm5 = 0xd28000a9, kCmpX2X3 = 0xeb03005f, kAddX0X0X9 = 0x8b090000,
                     kCselHi = 0x9a828020, kAddX0Imm1 = 0x91000400, kFcvtzsX0D1 = 0x9e780020;
  Program p(0x1000, {kMovX9Imm5, kCmpX2X3, BCond(0x1008, 0x1014, 0), Bl(0x100c, 0x102c), kFcvtzsX0D1, kAddX0X0X9,
                     0x00000000, kAddX0Imm1, kCmpX2X3,
                     // 1024: the function the first runs on into.
                     kCselHi, kRet,
                     // 102c: the callee.
                     kAddX0Imm1, kRet});
  p.Function(0x1000, 0x1024);
  p.Function(0x1024, 0x102c);
  p.Function(0x102c, 0x1034);
  p.options.mods = {{"m", {}}};
  p.options.modded_words[0x1014] = {{0, kNop}};
  p.options.trace_pc = 0;
  TempDir dir;
  p.options.out_dir = dir.path().string();
  const kestrune::EmitStats stats = kestrune::EmitWith(p.image, p.analysis, p.options, kestrune::WordEmitters::Lifter());

  const kestrune::RegisterSummaries summaries =
      kestrune::SummarizeRegisters(p.image, p.analysis, p.options, kestrune::WordEmitters::Lifter());
  kestrune::FunctionEmitter emitter(p.image, p.analysis, p.options, p.stats);
  emitter.UseSummaries(&summaries);
  std::string functions;
  for (const kestrune::Function& f : p.analysis.functions) functions += kestrune::InliningMarked(emitter.Emit(f));
  for (const char* used : {"_ka=", "fp_9e780020(c)", "zr_mod_on[0]", "dudori_unhandled",
                           "FS(n)FS(z)FS(c)FS(v)\n    XS(0)\n    f_1024(c); return;"})
    EXPECT_NE(functions.find(used), std::string::npos) << used << " in\n" << functions;
  EXPECT_EQ(ReadText(dir.path() / "funcs_0000.c"), kestrune::FunctionFileText(functions));
  EXPECT_EQ(stats.functions, p.stats.functions);
  EXPECT_EQ(stats.instructions, p.stats.instructions);
  EXPECT_EQ(stats.tail_calls, p.stats.tail_calls);
  EXPECT_EQ(stats.fp_helper_count, emitter.Helpers().size());
}

TEST(ScratchFile, GivesBackItsRecordsInOrderAndNoMore) {
  TempDir dir;
  const std::string path = (dir.path() / "scratch").string();
  kestrune::ScratchFile file(path);
  EXPECT_FALSE(fs::exists(path));  // nameless from the start
  const std::string large(3 << 20, 'x');  // more than one piece of the reader
  file.PutText("first");
  file.PutNumber(~uint64_t{0});
  file.PutText("");
  file.PutText(large);
  file.Rewind();
  EXPECT_EQ(file.TakeText(), "first");
  EXPECT_EQ(file.TakeNumber(), ~uint64_t{0});
  EXPECT_EQ(file.TakeText(), "");
  EXPECT_EQ(file.TakeText(), large);
  try {
    file.TakeNumber();
    FAIL() << "read past the end";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + path + ": it ends before its last record");
  }
  EXPECT_THROW(kestrune::ScratchFile("/nonexistent-folder/scratch"), std::runtime_error);
}

Program TableProgram() {
  Program p(0x0, {kRet});
  p.image.bytes.resize(0x4010);
  p.image.entry = 0x0;
  p.image.segments = {{0x0, 4, 0x1000, true, false},
                      {0x1000, 0x10, 0x2000, true, true},
                      {0x3000, 0x10, 0x1000, false, true},
                      {0x4000, 0x10, 0x10, false, false}};
  p.Function(0x0, 0x4);
  return p;
}

TEST(TableSource, FunctionsImageAndSegments) {
  Program p = TableProgram();
  p.options.direct_mem = false;
  EXPECT_EQ(kestrune::TableSource(p.image, p.analysis, p.options),
            "#include \"zr_funcs.h\"\n\n"
            "void f_0(GuestContext* c);\n"
            "\nconst RtFunc rt_funcs[] = {\n"
            "    {0x0ULL, f_0},\n"
            "};\nconst unsigned long rt_func_count = 1;\n"
            "const unsigned char zr_plain_funcs[] = {\n    0, 0};\n"
            "\nstatic void rt_jump_none_fn(GuestContext* c) { rt_jump(c, g_module_base + ~0ULL); }\n"
            "const RtFunc rt_jump_none = {~0ULL, rt_jump_none_fn};\n"
            "__attribute__((weak)) void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot) "
            "{ (void)slot; rt_jump(c, target); }\n"
            "extern const RtFunc* __start_zr_jump_slots[] __attribute__((weak));\n"
            "extern const RtFunc* __stop_zr_jump_slots[] __attribute__((weak));\n"
            "void rt_jump_slots_clear(void) {\n"
            "    for (const RtFunc** s = __start_zr_jump_slots; s < __stop_zr_jump_slots; ++s)\n"
            "        __atomic_store_n(s, &rt_jump_none, __ATOMIC_SEQ_CST);\n"
            "}\n"
            "const uint64_t rt_image_size = 0x4010ULL;\n"
            "const uint64_t rt_entry = 0x0ULL;\n"
            "const uint64_t rt_load_base = 0x0ULL;\n"
            "const RtSegment rt_segments[] = {\n"
            "    {0x0ULL, 0x1000ULL, 5},\n"
            "    {0x1000ULL, 0x2000ULL, 7},\n"
            "    {0x3000ULL, 0x1000ULL, 3},\n"
            "    {0x4000ULL, 0x10ULL, 3},\n"
            "};\nconst unsigned long rt_segment_count = 4;\n");
  p.options.load_base = 0x8000000;
  p.options.direct_mem = true;
  std::string linked = kestrune::TableSource(p.image, p.analysis, p.options);
  EXPECT_NE(linked.find("const uint64_t rt_load_base = 0x8000000ULL;\n"), std::string::npos);
  EXPECT_NE(linked.find("    {0x4000ULL, 0x10ULL, 1},\n"), std::string::npos);
  EXPECT_NE(linked.find("    {0x3000ULL, 0x1000ULL, 3},\n"), std::string::npos);
  EXPECT_NE(linked.find("};\nconst unsigned long rt_segment_count = 4;\n"
                        "const unsigned long long zr_mem_direct_base = 0x400000000000ULL;\n"),
            std::string::npos);
}

TEST(TableSource, ModTables) {
  Program p = TableProgram();
  p.options.direct_mem = false;
  p.options.mods = {{"a\"b\\c\nd", {{0x10, {1, 255}}, {0x3000, {7}}}}, {"empty", {}}, {"z", {{0x4, {0}}}}};
  std::string text = kestrune::TableSource(p.image, p.analysis, p.options);
  std::string mods = text.substr(text.find("\n/* Mods"));
  EXPECT_EQ(mods,
            "\n/* Mods switched at run time (--mod): the runtime sets zr_mod_on and writes the enabled "
            "ones' bytes. */\n"
            "typedef struct ZrModWrite { unsigned long long offset; unsigned long long size; const "
            "unsigned char* bytes; } ZrModWrite;\n"
            "typedef struct ZrMod { const char* name; unsigned long long first_write, write_count; } "
            "ZrMod;\n"
            "typedef struct ZrModTable { unsigned long long count; const ZrMod* mods; const "
            "ZrModWrite* writes; unsigned char* on; } ZrModTable;\n"
            "unsigned char zr_mod_on[3];\n"
            "static const unsigned char zr_mod_bytes_0[] = {1,255,};\n"
            "static const unsigned char zr_mod_bytes_1[] = {7,};\n"
            "static const unsigned char zr_mod_bytes_2[] = {0,};\n"
            "static const ZrModWrite zr_mod_writes[] = {\n"
            "    {0x10ULL, 2, zr_mod_bytes_0},\n"
            "    {0x3000ULL, 1, zr_mod_bytes_1},\n"
            "    {0x4ULL, 1, zr_mod_bytes_2},\n"
            "};\n"
            "static const ZrMod zr_mods[] = {\n"
            "    {\"a\\\"b\\\\c?d\", 0, 2},\n"
            "    {\"empty\", 2, 0},\n"
            "    {\"z\", 2, 1},\n"
            "};\n"
            "const ZrModTable zr_mod_table = {3, zr_mods, zr_mod_writes, zr_mod_on};\n");
}

TEST(SymbolList, OneLinePerSymbolWithControlCharactersReplaced) {
  kestrune::Image image;
  image.symbols = {{0x20, "b\nfake 1"}, {0x0, "a"}, {0x1f0, "c\td\r"}};
  EXPECT_EQ(kestrune::SymbolList(image), "0 a\n20 b?fake 1\n1f0 c?d?\n");
}

}  // namespace
