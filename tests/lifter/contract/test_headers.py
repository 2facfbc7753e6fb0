"""`kestrune --headers-only`: the three interface headers, their variants,
and C that includes them."""
import os
import re
import subprocess
import tempfile
import unittest

KESTRUNE = os.environ["KESTRUNE"]
COMPILERS = [os.environ["CC_GCC"], os.environ["CC_CLANG"]]

FUNCS_HEADER = (
    "#pragma once\n"
    "#include \"dudori_runtime.h\"\n"
    "\n"
    "/* The image's base is the module's own (dudori_runtime.c): declared\n"
    " * hidden, each function's entry reads it in one load, not through the\n"
    " * global offset table. */\n"
    "#if defined(__GNUC__)\n"
    "extern uint64_t g_module_base __attribute__((visibility(\"hidden\")));\n"
    "#endif\n"
    "\n"
    "/* Supplied by the runtime. */\n"
    "void rt_svc(GuestContext* c, uint32_t imm);\n"
    "void rt_jump(GuestContext* c, uint64_t target); /* call whatever lives at target */\n"
    "void rt_break(GuestContext* c, uint32_t imm, uint64_t pc);\n"
    "/* The game module is loaded at run time: the general model would call\n"
    " * __tls_get_addr in every function that sets the slot, where the\n"
    " * initial-exec model is one load; the slot's 8 bytes fit the static block\n"
    " * the loader keeps for such modules. */\n"
    "#if defined(__GNUC__)\n"
    "extern _Thread_local uint64_t rt_trace_pc __attribute__((tls_model(\"initial-exec\")));\n"
    "#else\n"
    "extern _Thread_local uint64_t rt_trace_pc;\n"
    "#endif\n"
    "#define RT_PC(off) (rt_trace_pc = (off))\n"
    "/* The trace point set back behind a call takes the slot's address itself,\n"
    " * out of the compiler's sight: shared with the entry's, the address would\n"
    " * be computed at every caller's entry and held in a register to the calls. */\n"
    "#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)\n"
    "#define RT_PC_BACK(off) do { uint64_t _tp; __asm__ volatile(\"movq rt_trace_pc@gottpoff(%%rip), %0\\n\\t\" "
    "\"movq %1, %%fs:(%0)\" : \"=&r\"(_tp) : \"er\"((uint64_t)(off))); } while (0)\n"
    "#else\n"
    "#define RT_PC_BACK(off) RT_PC(off)\n"
    "#endif\n"
    "\n"
    "/* A word's exact helper runs only where its native attempt gave up: it\n"
    " * keeps every register of its caller, whose values then stay in registers\n"
    " * across the call instead of going to the stack around every attempt. */\n"
    "#if defined(__clang__) && defined(__x86_64__)\n"
    "#define ZR_FP_HELPER __attribute__((preserve_all))\n"
    "#else\n"
    "#define ZR_FP_HELPER\n"
    "#endif\n"
    "/* Its callers declare it cold: the host compiler then keeps what only the\n"
    " * failed attempt's way needs (spills, copies) off the way where the\n"
    " * attempt holds. The helper's own code is compiled as any other. */\n"
    "#if defined(__GNUC__)\n"
    "#define ZR_FP_HELPER_CALLED ZR_FP_HELPER __attribute__((cold))\n"
    "#else\n"
    "#define ZR_FP_HELPER_CALLED ZR_FP_HELPER\n"
    "#endif\n"
    "\n"
    "typedef struct RtFunc { uint64_t offset; void (*fn)(GuestContext*); } RtFunc;\n"
    "extern const RtFunc rt_funcs[];\n"
    "extern const unsigned long rt_func_count;\n"
    "/* Image segments; perm bits: 1 read, 2 write, 4 execute. */\n"
    "typedef struct RtSegment { uint64_t offset, size; uint32_t perm; } RtSegment;\n"
    "extern const RtSegment rt_segments[];\n"
    "extern const unsigned long rt_segment_count;\n"
    "/* rt_load_base: 0 if the image relocates itself, else the address it was linked at. */\n"
    "extern const uint64_t rt_image_size, rt_entry, rt_load_base;\n"
    "\n"
    "/* An indirect branch's site keeps the function it reached last: the same\n"
    " * target again costs one compare; any other goes through rt_jump_slot, which\n"
    " * jumps as rt_jump does and may keep the target's function in the slot. A\n"
    " * slot starts at rt_jump_none, whose offset only its own target matches; the\n"
    " * slots lie in one section, so that a host can set them all back to it. */\n"
    "void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot);\n"
    "extern const RtFunc rt_jump_none;\n"
    "void rt_jump_slots_clear(void);\n"
    "#define RT_JUMP_CACHED(c, target) do { "
    "static const RtFunc* _js __attribute__((section(\"zr_jump_slots\"))) = &rt_jump_none; "
    "const uint64_t _jt = (target); const RtFunc* _jf = __atomic_load_n(&_js, __ATOMIC_RELAXED); "
    "if (_jf->offset == _jt - g_module_base) _jf->fn(c); else rt_jump_slot(c, _jt, &_js); } while (0)\n"
    "/* The same for a call through a register, in pieces: RT_SLOT declares the\n"
    " * site's slot and reads it; RT_SLOT_PLAIN tells whether it holds the target's\n"
    " * function and that function is plain (zr_plain_funcs, by rt_funcs' order: it\n"
    " * reads and writes only the registers the procedure call standard lets a\n"
    " * callee clobber and writes the flags before it reads them), which\n"
    " * RT_SLOT_CALL then calls; RT_SLOT_JUMP goes as RT_JUMP_CACHED does. */\n"
    "extern const unsigned char zr_plain_funcs[];\n"
    "/* A site also keeps the last function it found plain (_jp, none at first):\n"
    " * the same in its slot again needs no look-up in the tables. */\n"
    "static inline int zr_slot_plain(const RtFunc* f, const RtFunc** seen) {\n"
    "    if ((uintptr_t)f - (uintptr_t)rt_funcs >= rt_func_count * sizeof(RtFunc) || !zr_plain_funcs[f - rt_funcs]) "
    "return 0;\n"
    "    __atomic_store_n(seen, f, __ATOMIC_RELAXED);\n"
    "    return 1;\n"
    "}\n"
    "#define RT_SLOT(target) "
    "static const RtFunc* _js __attribute__((section(\"zr_jump_slots\"))) = &rt_jump_none; static const RtFunc* _jp; "
    "const uint64_t _jt = (target); const RtFunc* _jf = __atomic_load_n(&_js, __ATOMIC_RELAXED)\n"
    "#define RT_SLOT_PLAIN() (_jf->offset == _jt - g_module_base && "
    "(_jf == __atomic_load_n(&_jp, __ATOMIC_RELAXED) || zr_slot_plain(_jf, &_jp)))\n"
    "#define RT_SLOT_CALL(c) _jf->fn(c)\n"
    "#define RT_SLOT_JUMP(c) do { "
    "if (_jf->offset == _jt - g_module_base) _jf->fn(c); else rt_jump_slot(c, _jt, &_js); } while (0)\n")

PROTOTYPES = [
    "uint64_t dudori_smulh(uint64_t,uint64_t);",
    "uint64_t dudori_umulh(uint64_t,uint64_t);",
    "uint64_t dudori_fp_estimate(GuestContext*,uint64_t,unsigned,int);",
    "uint64_t dudori_load8(GuestContext*,uint64_t);",
    "uint64_t dudori_load16(GuestContext*,uint64_t);",
    "uint64_t dudori_load32(GuestContext*,uint64_t);",
    "uint64_t dudori_load64(GuestContext*,uint64_t);",
    "void dudori_store8(GuestContext*,uint64_t,uint64_t);",
    "void dudori_store16(GuestContext*,uint64_t,uint64_t);",
    "void dudori_store32(GuestContext*,uint64_t,uint64_t);",
    "void dudori_store64(GuestContext*,uint64_t,uint64_t);",
    "void dudori_ldp32(GuestContext*,uint64_t,uint64_t*,uint64_t*);",
    "void dudori_ldp64(GuestContext*,uint64_t,uint64_t*,uint64_t*);",
    "void dudori_stp32(GuestContext*,uint64_t,uint64_t,uint64_t);",
    "void dudori_stp64(GuestContext*,uint64_t,uint64_t,uint64_t);",
    "void dudori_unhandled(GuestContext*,uint32_t,uint64_t);",
    "void dudori_barrier(void);",
    "const uint8_t* dudori_aes_sbox(int inverse);",
    "uint64_t dudori_ldxr(GuestContext* c, uint64_t addr, uint32_t size);",
    "uint32_t dudori_stxr(GuestContext* c, uint64_t addr, uint32_t size, uint64_t value);",
    "void dudori_clrex(GuestContext* c);",
    "uint64_t dudori_cntpct(GuestContext* c);",
    "void dudori_ldxp(GuestContext* c, uint64_t addr, uint32_t size, uint64_t* lo, uint64_t* hi);",
    "uint32_t dudori_stxp(GuestContext* c, uint64_t addr, uint32_t size, uint64_t lo, uint64_t hi);",
]

HEADERS = ["dudori_runtime.h", "zr_funcs.h", "zr_mem.h"]

# A function as the emitter writes it, touching every kind of helper.
LIFTED = """#include "zr_funcs.h"
void f_1000(GuestContext* c) {
    RT_PC(0x1000);
    { uint64_t _p0,_p1; dudori_ldp64(c,c->x[31],&_p0,&_p1); c->x[29]=_p0; c->x[30]=_p1; }
    dudori_stp32(c,c->x[1]+8,c->x[2],c->x[3]);
    c->x[4] = dudori_load16(c,c->x[5]) + dudori_load8(c,c->x[5]);
    dudori_store64(c,c->x[6],dudori_umulh(c->x[7],c->x[8]));
    c->x[9] = dudori_ldxr(c,c->x[10],8); c->x[11] = dudori_stxr(c,c->x[10],8,c->x[9]);
    dudori_barrier();
    c->x[12] = dudori_fp_estimate(c,c->vreg[1][0],32,0);
    c->x[13] = dudori_fp_to_int(c->vreg[2][0]&UINT64_MAX,64,64,1,4,c->fpcr,&c->fpsr);
    c->vreg[3][0] = dudori_fixed_to_fp(c->x[14],32,64,12,0,c->fpcr,&c->fpsr);
#ifdef DUDORI_FPX_FPCR_MASK
    { uint64_t _a=c->vreg[4][0],_b=c->vreg[5][0],_v=0;
      do{if(DUDORI_FPX_OPEN(c)&&DUDORI_LIKELY(dudori_fpx_add64(_a,_b,&_v))){DUDORI_FPX_PROBE(1);break;}DUDORI_FPX_PROBE(2);
      _v=0;}while(0); c->vreg[6][0]=_v; }
#endif
    dudori_unhandled(c,0x00000000U,g_module_base+0x1004ULL); if(c->halted) return;
    f_1000(c); if (c->pc != (g_module_base+0x1008ULL)) return; RT_PC_BACK(0x1004);
    if (c->x[15] != 0) { RT_JUMP_CACHED(c, c->x[15]); return; }
    rt_jump(c, c->x[30]);
}
"""


def lift_headers(out, *options):
    return subprocess.run([KESTRUNE, "--headers-only", "-o", out, *options],
                          capture_output=True, text=True)


def read(path):
    with open(path) as f:
        return f.read()


class HeadersOnly(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def write(self, name, *options):
        out = os.path.join(self.tmp.name, name)
        run = lift_headers(out, *options)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "")
        return out

    def test_exactly_three_headers_in_every_variant(self):
        for options in [[], ["--no-fpx"], ["--no-direct-mem"], ["--inline-mem"],
                        ["--no-fpx", "--inline-mem"], ["--inline-mem", "--direct-mem"]]:
            with self.subTest(options=options):
                out = self.write("n/e/s/t/" + "_".join(options or ["default"]), *options)
                self.assertEqual(sorted(os.listdir(out)), HEADERS)

    def test_memory_variants(self):
        # (options, zr_funcs.h includes zr_mem.h, zr_mem.h is the direct variant)
        for options, includes, direct in [([], True, True),
                                          (["--no-direct-mem"], False, False),
                                          (["--inline-mem"], True, False),
                                          (["--no-direct-mem", "--inline-mem"], True, False),
                                          (["--inline-mem", "--direct-mem"], True, True)]:
            with self.subTest(options=options):
                out = self.write("_".join(options or ["default"]), *options)
                funcs = read(os.path.join(out, "zr_funcs.h"))
                self.assertEqual(funcs, FUNCS_HEADER + ('#include "zr_mem.h"\n' if includes else ""))
                mem = read(os.path.join(out, "zr_mem.h"))
                self.assertTrue(mem.startswith("#pragma once\n"))
                self.assertEqual("#define ZR_MEM_BASE 0x400000000000ULL" in mem, direct)
                self.assertEqual("zr_mem_ptr(GuestContext* c, uint64_t va, uint64_t bytes)" in mem,
                                 not direct)
                if direct:
                    self.assertIn("#define ZR_MEM_AT(a) ((uintptr_t)(ZR_MEM_BASE + "
                                  "((uint64_t)(a) & ZR_MEM_MASK)))\n", mem)
                    self.assertIn("#define dudori_load8(c, a) "
                                  "((uint64_t)*(const uint8_t*)ZR_MEM_AT(a))\n", mem)
                else:
                    for bits in (8, 16, 32, 64):
                        self.assertIn(f"ZR_MEM_LOAD({bits})\n", mem)
                        self.assertIn(f"#define dudori_store{bits}(c, a, v) zr_store{bits}(c, a, v)\n",
                                      mem)
                    self.assertIn("return (dudori_load##bits)(c, a);", mem)

    def test_runtime_header_versions(self):
        abi6 = read(os.path.join(self.write("six"), "dudori_runtime.h"))
        abi5 = read(os.path.join(self.write("five", "--no-fpx"), "dudori_runtime.h"))
        for text in (abi5, abi6):
            self.assertTrue(text.startswith("#include <math.h>\n#ifndef ZUNT_DUDORI_RUNTIME_H\n"))
            self.assertTrue(text.endswith("\n#endif\n"))
            lines = text.splitlines()
            for line in PROTOTYPES + ["extern uint64_t g_module_base;",
                                      "#define DUDORI_HALT_UNHANDLED 2"]:
                self.assertEqual(lines.count(line), 1, line)
        stray = re.search(r"DUDORI_FPX|dudori_fpx_|DUDORI_LIKELY|DUDORI_NOINLINE", abi5)
        self.assertIsNone(stray, "version 5 declares an FPX1 name")
        # Version 6 is version 5 with the attributes after the version line
        # and the FPX1 section before the closing #endif.
        head5, tail5 = abi5.split("#define DUDORI_IMAGE_ABI 5\n")
        head6, tail6 = abi6.split("#define DUDORI_IMAGE_ABI 6\n")
        self.assertEqual(head5, head6)
        body5 = tail5[:-len("#endif\n")]
        at = tail6.index(body5)
        attributes, fpx1 = tail6[:at], tail6[at + len(body5):-len("#endif\n")]
        self.assertRegex(attributes, r"^#if .*\n#define DUDORI_NOINLINE __declspec\(noinline\)\n")
        self.assertIn("#define DUDORI_LIKELY(x) __builtin_expect(!!(x), 1)\n", attributes)
        self.assertLess(abi6.rindex(PROTOTYPES[-1]), abi6.index("#include <float.h>"))
        self.assertIn("#include <float.h>\n", fpx1)
        for op in ("add", "sub", "mul", "div", "fma", "recps", "rsqrts", "sqrt"):
            for width in ("32", "64"):
                self.assertRegex(fpx1, rf"static DUDORI_INLINE int dudori_fpx_{op}{width}\(")

    def test_unchanged_files_are_not_rewritten(self):
        out = self.write("keep")
        paths = [os.path.join(out, name) for name in HEADERS]
        for path in paths:
            os.utime(path, (1000000000, 1000000000))
        self.write("keep")
        self.assertEqual([os.stat(p).st_mtime for p in paths], [1000000000] * 3)
        with open(paths[1], "a") as f:
            f.write("/* edited */\n")
        self.write("keep", "--no-direct-mem")
        self.assertEqual(read(paths[1]), FUNCS_HEADER)
        self.assertNotEqual(os.stat(paths[2]).st_mtime, 1000000000)  # the other variant
        self.assertEqual(os.stat(paths[0]).st_mtime, 1000000000)

    def test_command_line_errors(self):
        out = os.path.join(self.tmp.name, "never")
        for args in (["--headers-only", "input.nro", "-o", out], ["--headers-only"],
                     ["--headers-only", "--no-fpx"]):
            with self.subTest(args=args):
                run = subprocess.run([KESTRUNE, *args], capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                self.assertIn("--headers-only -o <out_dir>", run.stderr)
                self.assertFalse(os.path.exists(out))

    def test_write_failures(self):
        blocker = os.path.join(self.tmp.name, "file")
        with open(blocker, "w") as f:
            f.write("x")
        run = lift_headers(os.path.join(blocker, "sub"))
        self.assertEqual(run.returncode, 1)
        self.assertTrue(run.stderr.startswith("error: "), run.stderr)
        # A folder in place of zr_mem.h: the run fails naming it and the
        # reason, and writes none of the headers (nothing half-written).
        out = os.path.join(self.tmp.name, "partial")
        os.makedirs(os.path.join(out, "zr_mem.h"))
        run = lift_headers(out)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"error: cannot write {out}/zr_mem.h: Is a directory\n")
        self.assertEqual(os.listdir(out), ["zr_mem.h"])

    def compile(self, compiler, directory, source, *flags):
        run = subprocess.run([compiler, *flags, "-Wall", "-Wextra", "-pedantic", "-Werror",
                              "-I", directory, "-c", source, "-o", os.devnull],
                             capture_output=True, text=True)
        return run

    def test_lifted_code_and_runtime_source_compile(self):
        for options in [[], ["--no-fpx"], ["--inline-mem"], ["--no-direct-mem"]]:
            out = self.write("cc_" + "_".join(options or ["default"]), *options)
            subprocess.run([os.environ["RUNTIME_SOURCE_TOOL"], out], check=True)
            lifted = os.path.join(out, "funcs_0000.c")
            with open(lifted, "w") as f:
                f.write(LIFTED)
            for compiler in COMPILERS:
                with self.subTest(options=options, compiler=compiler):
                    for source, std in ((lifted, "-std=c11"),
                                        (os.path.join(out, "dudori_runtime.c"), "-std=c99")):
                        run = self.compile(compiler, out, source, std, "-O1")
                        self.assertEqual(run.returncode, 0, run.stderr)

    def test_trace_point_behind_a_call_in_a_shared_object(self):
        # The game module is a shared object reaching the host's slot through
        # its initial-exec entry; an offset beyond a signed 32-bit immediate
        # takes a register.
        out = self.write("trace")
        module = os.path.join(out, "module.c")
        with open(module, "w") as f:
            f.write('#include "zr_funcs.h"\n'
                    "uint64_t g_module_base;\n"
                    "void trace(int k) {\n"
                    "    RT_PC(0x10);\n"
                    "    if (k == 0) RT_PC_BACK(0x400750);\n"
                    "    if (k == 1) RT_PC_BACK(0x7fffffff);\n"
                    "    if (k == 2) RT_PC_BACK(0x80000000);\n"
                    "    if (k == 3) RT_PC_BACK(0xffffffff80000000);\n"
                    "}\n")
        host = os.path.join(out, "host.c")
        with open(host, "w") as f:
            f.write("#include <stdint.h>\n#include <stdio.h>\n"
                    "_Thread_local uint64_t rt_trace_pc;\n"
                    "void trace(int k);\n"
                    "int main(void) {\n"
                    "    for (int k = 0; k < 5; ++k) { trace(k); printf(\"%llx\\n\", (unsigned long long)rt_trace_pc); }\n"
                    "    return 0;\n"
                    "}\n")
        for compiler in COMPILERS:
            with self.subTest(compiler=compiler):
                name = os.path.basename(compiler)
                library = os.path.join(out, "lib%s.so" % name)
                program = os.path.join(out, name)
                subprocess.run([compiler, "-std=c11", "-O1", "-fPIC", "-shared", "-I", out, module,
                                "-o", library], check=True)
                subprocess.run([compiler, "-O1", host, library, "-Wl,-rpath," + out, "-o", program],
                               check=True)
                run = subprocess.run([program], capture_output=True, text=True, check=True)
                self.assertEqual(run.stdout.split(), ["400750", "7fffffff", "80000000", "ffffffff80000000", "10"])

    def test_layout_checks_catch_an_inserted_field(self):
        out = self.write("inserted")
        path = os.path.join(out, "dudori_runtime.h")
        text = read(path)
        text = text.replace("    uint64_t pc; ", "    uint64_t inserted;\n    uint64_t pc; ", 1)
        with open(path, "w") as f:
            f.write(text)
        source = os.path.join(out, "use.c")
        with open(source, "w") as f:
            f.write('#include "dudori_runtime.h"\nint unit;\n')
        for compiler in COMPILERS:
            run = self.compile(compiler, out, source, "-std=c11")
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("dudori_layout_pc", run.stderr)

    def test_barrier_is_a_full_fence(self):
        out = self.write("fence")
        subprocess.run([os.environ["RUNTIME_SOURCE_TOOL"], out], check=True)
        for compiler in COMPILERS:
            with self.subTest(compiler=compiler):
                obj = os.path.join(out, os.path.basename(compiler) + ".o")
                subprocess.run([compiler, "-O2", "-I", out, "-c",
                                os.path.join(out, "dudori_runtime.c"), "-o", obj], check=True)
                dump = subprocess.run([os.environ["LLVM_OBJDUMP"], "-d", "--no-show-raw-insn",
                                       "--disassemble-symbols=dudori_barrier", obj],
                                      capture_output=True, text=True, check=True).stdout
                self.assertIn("<dudori_barrier>:", dump)
                self.assertRegex(dump, r"\bmfence\b|\block\b")


if __name__ == "__main__":
    unittest.main()
