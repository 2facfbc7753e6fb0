"""Runs of floating-point words tested once (programs/fp_runs.c): special
values in every register and lane, FPCR modes and FPSR.IXC clear and set
give the same registers and FPSR lifted as under qemu-aarch64, in every
memory mode with the game build's flags, with and without the host FMA
flags and with --no-fpx."""
import os
import re
import subprocess
import tempfile
import unittest

from guest_compare import GUEST, compare_programs

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "programs", "fp_runs.c")
# Vector registers in a function's copies across exact fallbacks in a loop,
# a call in the loop and FPCR changed in the middle of the function.
LOCALS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_locals.S")
# A leaf's FCMPE flags and run registers at returns to its known calls,
# which overwrite them, and to a return address set by hand, which reads them.
RETURNS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_return_flags.S")
# A run right in front of its small loop's compare and branch, kept or
# falling back at the first, a middle or the last pass.
LOOP_END = os.path.join(HERE, "..", "..", "guest", "asm", "fp_loop_end.S")
# Vector loops whose unmasked copy runs two passes at once (and a scalar
# double loop, which runs them one by one), failing in every lane of the
# first, a middle and the last pass, with an odd count and a pass reading
# what the one in front of it stored.
VECTOR_LOOPS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_vector_loops.S")
# The same loops two passes at once on eight lanes where the host has them:
# a NaN, an infinity, a denormal, a tiny or an overflowing result in one high
# lane, and one inexact product among exact ones with FPSR.IXC clear.
WIDE_PASSES = os.path.join(HERE, "..", "..", "guest", "asm", "fp_wide_passes.S")
# Leaves whose failed runs may start them again from their entry, or may
# not: a store, a loop's earlier pass or a call in front of the run.
RESTARTS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_restarts.S")
# Leaves that may start again, whose bases the entry may test once: inside
# the window, tagged, at negative offsets, two bases, a base the leaf steps;
# with arguments at the top of the 39-bit space, where the first load faults.
ENTRY_BASES = os.path.join(HERE, "..", "..", "guest", "asm", "entry_bases.S")
# Words that set the flags from general registers inside runs (a loop's
# count among them), in front of and behind a compare of the run, and in a
# leaf that returns with them.
FLAG_WORDS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_run_flags.S")
# FCVTZS and FCVTZU into SIMD&FP registers inside a run, at each integer's
# range ends, on NaNs, infinities and results that overflow or underflow.
CONVERSIONS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_run_conversions.S")
# Polynomial loops run at once in front of the loop (stepped down, either
# operand order), failing at the first or a middle pass, and one stepped up.
HORNER_LOOPS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_horner_loops.S")
# FCVTZS and FCVTZU into general registers inside runs, at each integer's
# range ends, on NaNs, infinities, fractions and results that overflow or
# underflow, and under round toward zero and flush to zero; a register read
# by the run before, by an integer word going on with it, by a later
# SCVTF, and one an integer word in front of the conversion read.
GENERAL_CONVERSIONS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_run_general_conversions.S")
# Returns of functions that direct calls of their file enter, and of the
# same functions entered by a tail call and through a register; a function
# that writes x30 and one with a loop.
CALL_ENTRIES = os.path.join(HERE, "..", "..", "guest", "asm", "call_entry_returns.S")
# Single products by constants set in front of their loops (whole, tiny, on
# 2^-86's and 2^-87's grids, made by MOVZ and MOVK, changed on one way
# through the loop or by a call), on inputs at the band's edges.
CONSTANT_GRIDS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_constant_grids.S")
# Single products whose exact values may lie below the smallest normal (by a
# whole number, by 1.5, by 2^-86 and 2^-87, a fused sum that cancels), on
# subnormal inputs and at the band's edges.
SUBNORMAL_GRIDS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_subnormal_grids.S")
# Double products by integers' conversions made in the run and on both ways
# into a join, and by factors that may not be whole: raw bits on one way, a
# fixed-point conversion, a load over the conversion, a call; by FMOV's
# constants 3.0 and 0.5.
WHOLE_FACTORS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_whole_factors.S")
# Blends of two transforms (a product and a fused product each) by a weight
# and one less it, scalar and by element, under a weight on 2^-24's grid and
# one on 2^-33's, on inputs that cancel at 2^-36's and 2^-40's edges.
RAISED_BANDS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_raised_bands.S")
# Single-precision runs of sixteen results on more than one chain of finite
# tests, whose results overflow (just outside and just inside), divide by
# zero, take a negative's root, multiply infinity by zero or carry a NaN's
# payload, in a leaf's straight line and in a loop.
NONFINITE_RESULTS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_nonfinite_results.S")
# Scalar single and double results of runs written over other bits and
# then read whole: by vector words, lane moves, FMOV of a single's D
# register, Q stores, a callee and a leaf's caller; after one run, after a
# second run and behind a loop.
SCALAR_UPPER_LANES = os.path.join(HERE, "..", "..", "guest", "asm", "fp_scalar_upper_lanes.S")
# Double products d*m in runs that square d (scalar, by element through a
# lane copy, n-body's pass in a loop) and where the square is of another
# value or of a changed copy, on rows where d*m or d*m*f underflows while
# d^2 does not (m tiny, subnormal, just above and below 2^-511).
FACTOR_TERMS = os.path.join(HERE, "..", "..", "guest", "asm", "fp_factor_terms.S")
GAME = ["--game-flags"]
MODES = {"direct": GAME, "no-direct-mem": GAME + ["--no-direct-mem"], "inline-mem": GAME + ["--inline-mem"],
         "no-fpx": GAME + ["--no-fpx"], "trace-per-word": []}


def lifted_functions(source):
    """The symbols (address -> name) and the lifted functions' C text of an
    assembly program lifted with a trace point per function."""
    with tempfile.TemporaryDirectory() as work:
        elf = os.path.join(work, "program.elf")
        subprocess.run([os.path.join(GUEST, "cc"), "-nostdlib", source, "-o", elf], check=True)
        out = os.path.join(work, "out")
        subprocess.run([os.environ["KESTRUNE"], "--trace-pc=func", elf, "-o", out], check=True,
                       capture_output=True)
        with open(os.path.join(out, "symbols.txt")) as f:
            names = dict(line.split(None, 1) for line in f.read().splitlines() if line.strip())
        text = ""
        for name in sorted(os.listdir(out)):
            if name.startswith("funcs_"):
                with open(os.path.join(out, name)) as f:
                    text += f.read()
    return names, text


class FloatingPointRuns(unittest.TestCase):
    def test_runs_match_qemu(self):
        compare_programs(self, [PROGRAM], {"O2": ["-O2"]}, MODES)

    def test_copies_across_fallbacks_match_qemu(self):
        compare_programs(self, [LOCALS], {"asm": ["-nostdlib"]}, MODES)

    def test_runs_ending_small_loops_match_qemu(self):
        compare_programs(self, [LOOP_END], {"asm": ["-nostdlib"]}, MODES)

    def test_vector_loops_match_qemu(self):
        compare_programs(self, [VECTOR_LOOPS], {"asm": ["-nostdlib"]}, MODES)

    def test_wide_passes_match_qemu(self):
        compare_programs(self, [WIDE_PASSES], {"asm": ["-nostdlib"]}, MODES)
        # Both loops' pairs of passes have their 8-lane text beside the 4-lane one.
        _, text = lifted_functions(WIDE_PASSES)
        self.assertEqual(len(re.findall(r"zrv_fpx_fw32\(ZRV_FMUL, ", text)), 2)

    def test_returns_from_runs_match_qemu(self):
        compare_programs(self, [RETURNS], {"asm": ["-nostdlib"]}, MODES)

    def test_restarts_match_qemu(self):
        compare_programs(self, [RESTARTS], {"asm": ["-nostdlib"]}, MODES)

    def test_flag_words_in_runs_match_qemu(self):
        compare_programs(self, [FLAG_WORDS], {"asm": ["-nostdlib"]}, MODES)

    def test_only_leaves_with_nothing_seen_in_front_start_again(self):
        # Of the five leaves only `plain` and `seeded` read nothing but memory
        # before their runs' tests (`seeded` sets singles as floats): they
        # alone get the copy that a failed run starts.
        names, text = lifted_functions(RESTARTS)
        copies = re.findall(r"void zr_again_([0-9a-f]+)\(GuestContext\* c\) \{", text)
        self.assertEqual([names[a].strip() for a in copies], ["plain", "seeded"])

    def test_entry_bases_match_qemu(self):
        compare_programs(self, [ENTRY_BASES], {"asm": ["-nostdlib"]}, MODES)
        with tempfile.TemporaryDirectory() as work:
            elf = os.path.join(work, "entry_bases.elf")
            subprocess.run([os.path.join(GUEST, "cc"), "-nostdlib", ENTRY_BASES, "-o", elf], check=True)
            for args in (["a"], ["a", "b"]):
                expected = subprocess.run([os.environ.get("QEMU_AARCH64", "qemu-aarch64"), elf] + args,
                                          capture_output=True)
                for mode, options in MODES.items():
                    with self.subTest(args=args, mode=mode):
                        got = subprocess.run([os.path.join(GUEST, "lift-run")] + options + [elf] + args,
                                             capture_output=True)
                        self.assertEqual((got.returncode, got.stdout), (expected.returncode, expected.stdout),
                                         got.stderr[-3000:])

    def test_only_bases_never_written_are_tested_at_entry(self):
        # `moments_at_x0` and `below` test their one base, `scaled` both;
        # `stepped` writes its base and keeps its masks.
        names, text = lifted_functions(ENTRY_BASES)
        tests = re.findall(r"if \(!DUDORI_LIKELY\((.*)\)\) \{ zr_again_([0-9a-f]+)\(c\); return; \}", text)
        self.assertEqual({names[a].strip(): test for test, a in tests}, {
            "moments_at_x0": "_x0 <= ZR_MEM_MASK - 16ULL",
            "below": "(uint64_t)(_x1 - 24ULL) <= ZR_MEM_MASK - 16ULL",
            "scaled": "_x0 <= ZR_MEM_MASK - 16ULL && c->x[1] <= ZR_MEM_MASK - 8ULL"})

    def test_only_loop_free_leaves_take_the_direct_calls_entry(self):
        # `leaf` alone: `hopper` writes x30, `halves` loops. `tail`'s tail
        # call takes the record's entry, `direct`'s calls the direct one.
        names, text = lifted_functions(CALL_ENTRIES)
        bodies = re.findall(r"void fk_([0-9a-f]+)\(GuestContext\* restrict c, unsigned zrv_g, int zrv_called\) \{",
                            text)
        self.assertEqual([names[a].strip() for a in bodies], ["leaf"])
        self.assertEqual(len(re.findall(r"\bf_%s\(c\); return; \}" % bodies[0], text)), 1)
        self.assertEqual(len(re.findall(r"\bfg_%s\(c, zrv_g\);" % bodies[0], text)), 2)

    def test_conversions_to_integers_in_runs_match_qemu(self):
        compare_programs(self, [CONVERSIONS], {"asm": ["-nostdlib"]}, MODES)
        # All four conversions stand inside `convert`'s one run.
        _, text = lifted_functions(CONVERSIONS)
        self.assertEqual(sorted(set(re.findall(r"zrv_fpx_rcvtz(\d\d)\(zrv_fpx_half\(_v\d+, 0\), (\d)", text))),
                         [("32", "0"), ("32", "1"), ("64", "2"), ("64", "3")])

    def test_horner_loops_match_qemu(self):
        compare_programs(self, [HORNER_LOOPS], {"asm": ["-nostdlib"]}, MODES)
        # Both loops stepped down are tried at once in front of their words;
        # the one stepped up is the counted loops' (its window-tested copy).
        names, text = lifted_functions(HORNER_LOOPS)
        tried = re.findall(r"_hl = _hp == 0\.0 \?.*?\n(?:.*\n)*?LC_([0-9a-f]+):;", text)
        self.assertEqual(sorted({names[a].strip() for a in tried}), ["down", "down_swapped"])

    def test_conversions_into_general_registers_in_runs_match_qemu(self):
        compare_programs(self, [GENERAL_CONVERSIONS], {"asm": ["-nostdlib"]}, MODES)
        # The eight conversions stand in one run, the one into x12 in the
        # next; the SCVTF of x12 and the conversion into w13 behind the
        # integer word that read x13 start new runs.
        _, text = lifted_functions(GENERAL_CONVERSIONS)
        found = re.findall(r"zrv_fpx_gcvtz(\d\d)\(zrv_fpx_half\(_v\d+, 0\), (\d), &_g(\d+)\)", text)
        self.assertEqual(sorted(set(found)), sorted([("64", "0", "2"), ("64", "1", "3"), ("64", "2", "4"),
                                                     ("64", "3", "5"), ("32", "0", "7"), ("32", "1", "9"),
                                                     ("32", "2", "10"), ("32", "3", "11"), ("64", "2", "12"),
                                                     ("64", "1", "13"), ("64", "2", "16")]))
        # A kept run stores the conversion in front of the integer word that
        # reads it; the word that read x13 stays out of the run into it.
        self.assertIn("_x12 = _g12; _x14 = _x12 + 3; goto", text)
        self.assertIn("{ _x15 = _x13 + 5; goto", text)
        self.assertIn("{ _x13 = _g13; goto", text)

    def function_bodies(self, source):
        """Each lifted function's C body, by name."""
        names, text = lifted_functions(source)
        # The body stands in the entry handed the gate state where there is one.
        return {name.strip(): re.split(r"void fg?_%s\(GuestContext\* c(?:, unsigned zrv_g)?\) \{\n" % address,
                                       text)[-1].split("\n}\n")[0] for address, name in names.items()}

    def band_tested(self, source):
        """The registers each function's runs give the band test, by name."""
        tested = {}
        for name, body in self.function_bodies(source).items():
            bands = " ".join(re.findall(r"zrv_fpx_band32x4\(([^;]*)\);", body))
            tested[name] = sorted(set(re.findall(r"_v(\d+)", bands)))
        return tested

    def test_products_by_constants_match_qemu(self):
        compare_programs(self, [CONSTANT_GRIDS], {"asm": ["-nostdlib"]}, MODES)
        # The band tests of each kernel's run: the input's where its partner
        # is not whole, and the constant's only where the product's grid is
        # finer than 2^-149's or a way into the loop may change it.
        tested = self.band_tested(CONSTANT_GRIDS)
        kernels = {"by_three": [], "by_tiny": ["0", "5"], "by_high_half": ["0", "5"], "by_grid_edge": ["0", "6"],
                   "by_huge": ["0"], "changed_on_a_way": ["0", "5"], "changed_by_a_call": ["0", "5"]}
        self.assertEqual({name: tested.get(name) for name in kernels}, kernels)

    def test_products_on_the_subnormal_grid_match_qemu(self):
        compare_programs(self, [SUBNORMAL_GRIDS], {"asm": ["-nostdlib"]}, MODES)
        # A whole factor's partner and a fused addend take no test; a factor
        # of 1.5 does, and so does 2^-87 behind a tested partner.
        tested = self.band_tested(SUBNORMAL_GRIDS)
        kernels = {"by_whole": [], "by_half": ["0"], "by_small": ["0", "6"]}
        self.assertEqual({name: tested.get(name) for name in kernels}, kernels)

    def test_blends_of_transforms_match_qemu(self):
        compare_programs(self, [RAISED_BANDS], {"asm": ["-nostdlib"]}, MODES)
        # The blends' transform inputs take the test at 2^-36 and the
        # transforms none; under the finer weight the transforms take it at
        # 2^-40 and their inputs too.
        tested = {}
        for name, body in self.function_bodies(RAISED_BANDS).items():
            calls = re.findall(r"zrv_fpx_band32(?:x4)?\(&(_bfr?), ([^;]*)\);", body)
            tested[name] = sorted({(band, reg) for band, operands in calls for reg in re.findall(r"_v(\d+)", operands)})
        raised = lambda *regs: [("_bfr", r) for r in regs]
        kernels = {"blend": raised("0", "1", "2", "4"), "blend_by_element": raised("0", "1", "4"),
                   "fine_weight": [("_bf", r) for r in ("0", "1", "2", "3", "4", "5")]}
        self.assertEqual({name: tested.get(name) for name in kernels}, kernels)

    def test_products_by_whole_numbers_match_qemu(self):
        compare_programs(self, [WHOLE_FACTORS], {"asm": ["-nostdlib"]}, MODES)
        # The products whose factor is whole on every way to them take no
        # magnitude into the minimum; those whose factor may not be, and the
        # product of a whole number's product, do.
        products = r"_v(\d+) = zrv_fpx_fs64\(ZRV_FMUL, zrv_fpx_half\(_v\d+, 0\), zrv_fpx_half\(_v\d+, 0\), 4,"
        bodies = self.function_bodies(WHOLE_FACTORS)
        kernels = {"in_one_run": ["5"], "joined": ["5"], "joined_swapped": ["5"], "raw_on_a_way": [],
                   "fixed_point": [], "loaded_over": [], "changed_by_a_call": [], "by_three": ["5"], "by_half": []}
        self.assertEqual({name: re.findall(products, bodies.get(name, "")) for name in kernels}, kernels)

    def test_products_by_factors_of_held_squares_match_qemu(self):
        compare_programs(self, [FACTOR_TERMS], {"asm": ["-nostdlib"]}, MODES)
        # The products whose other factor's square the scalar minimum holds
        # take its term there, and n-body's pass scales no vector minimum;
        # a square of another value or of a changed copy gives no term.
        bodies = self.function_bodies(FACTOR_TERMS)
        kernels = {"scalar_terms": (True, False), "other_square": (False, False), "vector_terms": (True, False),
                   "copy_changed": (False, False), "body_pass": (True, False)}
        found = {name: ("zrv_fpx_factor_term64(" in bodies.get(name, ""), "zrv_fpx_vscale64(" in bodies.get(name, ""))
                 for name in kernels}
        self.assertEqual(found, kernels)

    def test_runs_with_results_not_finite_match_qemu(self):
        compare_programs(self, [NONFINITE_RESULTS], {"asm": ["-nostdlib"]}, MODES)
        # Both kernels are one run each, kept on the summed test of its chains.
        bodies = self.function_bodies(NONFINITE_RESULTS)
        summed = {name: "zrv_fpx_finite32_sum(_lf + _lf1" in bodies.get(name, "") for name in ("straight", "looped")}
        self.assertEqual(summed, {"straight": True, "looped": True})

    def test_scalar_results_read_whole_match_qemu(self):
        compare_programs(self, [SCALAR_UPPER_LANES], {"asm": ["-nostdlib"]}, MODES)

    def test_runs_match_qemu_without_host_fma(self):
        saved = os.environ.get("LIFT_RUN_HOST_CPU_FLAGS")
        os.environ["LIFT_RUN_HOST_CPU_FLAGS"] = "0"
        try:
            compare_programs(self, [PROGRAM], {"O2": ["-O2"]}, {"direct": GAME})
        finally:
            if saved is None:
                del os.environ["LIFT_RUN_HOST_CPU_FLAGS"]
            else:
                os.environ["LIFT_RUN_HOST_CPU_FLAGS"] = saved

    def test_both_runs_are_tested_once(self):
        # Each asm function's words form one run, the lane moves and the
        # accesses at negative offsets inside it, the pairs of D and S
        # registers, the compares, and the loads after stores at another
        # base; a load into its own stores' bytes and a read of NZCV start
        # a second run (twice each); the conversions from integers and
        # those into W and X stand inside their run. With a trace point at
        # every word loads and stores split runs. Integer words, base
        # register steps and an ADDS stand inside their run until a word
        # names their registers again (three runs); integer words
        # stand in front of a run's first attempt too, and a run whose word
        # reads what they wrote starts again behind them (four runs); an
        # ADRP that sets its register to the address it holds goes on with
        # its run, while a conversion of a register a MOV set inside the run
        # starts the next one (three runs); a base register stepped between
        # two stores ends a run, the next starting behind them (two runs).
        with tempfile.TemporaryDirectory() as work:
            elf = os.path.join(work, "fp_runs.elf")
            subprocess.run([os.path.join(GUEST, "cc"), "-O2", PROGRAM, "-o", elf], check=True)
            counts = {}
            for trace in ("--trace-pc=func", ""):
                out = os.path.join(work, "out" + trace)
                report = subprocess.run([os.environ["KESTRUNE"]] + ([trace] if trace else []) + [elf, "-o", out],
                                        check=True, capture_output=True, text=True).stdout
                found = re.search(r"FP fast path at \d+ sites \((\d+) runs tested once\)", report)
                self.assertIsNotNone(found, report)
                counts[trace] = int(found[1])
            self.assertEqual(counts["--trace-pc=func"], 34)
            self.assertGreater(counts[""], 8)

if __name__ == "__main__":
    unittest.main()
