"""Programs run through tests/guest/lift-run behave as under qemu-aarch64:
the same standard output and exit status (or ending signal), for programs
linked at a fixed address and position-independent ones, in the memory mode
that LIFT_RUN_MODE names ("" direct, "--no-direct-mem", "--inline-mem")."""
import os
import re
import struct
import unittest

from guest_cases import HERE, LIFT_RUN, LINKS, Workspace, build, run

MODE = os.environ.get("LIFT_RUN_MODE", "").split()
# The lifter that writes each function into a file of its own.
FILE_EACH = os.environ.get("KESTRUNE_FILE_EACH")
# Where lift-run maps a position-independent program's image.
PIE_BASE = "8000000"
# (source, link kinds, optimisation level, argument lists). strings.c at -O2
# and -O3 reaches every case of the library printf's jump table, whose
# function a stray branch-like word in the read-only data cuts in two.
CASES = [
    ("asm/calls.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/indirect_calls.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/returns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/reloaded_returns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/loop_calls.S", ["fixed"], "-O2", [[]]),
    ("asm/loop_inlined_calls.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/kept_frames.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/return_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/zero_returns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/handed_up_registers.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/passed_registers.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/short_callee_loads.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/self_call_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/quick_returns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/tagged_stack_returns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/handed_arguments.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/handed_calls.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/handed_back_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/handed_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/handed_call_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/slot_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/slot_call_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/table_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/slot_turns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/slot_start_loads.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/exit_handlers.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/stack_restores.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/guarded_slots.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/stack_window.S", ["fixed", "pie"], "-O2", [[], ["a"], ["a", "b"]]),
    ("asm/call_reloads.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/indexed_bases.S", ["fixed", "pie"], "-O2", [[], ["a"], ["a", "b"]]),
    ("asm/counter_bounds.S", ["fixed", "pie"], "-O2", [[], ["a"], ["a", "b"], ["a", "b", "c"], ["a", "b", "c", "d"]]),
    ("asm/fp_return_flags.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/flags.S", ["fixed"], "-O2", [[]]),
    ("asm/overflow_flags.S", ["fixed"], "-O2", [[]]),
    ("asm/conditions.S", ["fixed"], "-O2", [[]]),
    ("asm/registers.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/loop_exits.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fill_loops.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/image_bases.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/image_vector_indexes.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/image_tables.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fp_locals.S", ["fixed"], "-O2", [[]]),
    ("asm/fp_gate_calls.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fp_outer_loop_calls.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fp_gate_entries.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/call_entry_returns.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/inlined_record_trips.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/entry_bases.S", ["fixed", "pie"], "-O2", [[], ["a"], ["a", "b"]]),
    ("asm/pointer_loops.S", ["fixed"], "-O2", [[], ["a"], ["a", "b"]]),
    ("asm/indexed_loops.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/written_back_loops.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/merge_loops.S", ["fixed"], "-O2", [[], ["a"], ["a", "b"]]),
    ("asm/window_spreads.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/scaled_count_loops.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/early_return_stores.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/loaded_selects.S", ["fixed"], "-O2", [[]]),
    ("asm/scalar_d_integer.S", ["fixed"], "-O2", [[]]),
    ("asm/vector_pairs.S", ["fixed"], "-O2", [[]]),
    ("asm/parked_vectors.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fp_midpoints.S", ["fixed"], "-O2", [[]]),
    ("asm/fp_run_conversions.S", ["fixed"], "-O2", [[]]),
    ("asm/fp_run_general_conversions.S", ["fixed"], "-O2", [[]]),
    ("asm/fp_conversion_loops.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/exact_double_runs.S", ["fixed", "pie"], "-O2", [[]]),
    ("asm/signals.S", ["fixed", "pie"], "-O2", [[], ["a"], ["a", "b"]]),
    ("programs/lifted.c", ["fixed"], "-O2", [["x"], ["abort"]]),
    ("programs/lifted.c", ["pie"], "-O2", [["y"]]),
    ("programs/strings.c", ["fixed"], "-O2", [[]]),
    ("programs/strings.c", ["fixed", "pie"], "-O3", [[]]),
    ("programs/bit_words.c", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fp_conditions.S", ["fixed"], "-O2", [[]]),
    ("programs/held_blocks.c", ["fixed", "pie"], "-O2", [[]]),
    ("programs/fp_branch_loops.c", ["fixed"], "-O2", [[]]),
    ("programs/held_loads.c", ["fixed", "pie"], "-O2", [[]]),
    ("asm/fp_negated_products.S", ["fixed"], "-O2", [[]]),
]


def lifted_text(keep):
    """The lifted C of a kept lift, its function files in order."""
    out = os.path.join(keep, "out")
    text = ""
    for name in sorted(os.listdir(out)):
        if name.startswith("funcs_"):
            with open(os.path.join(out, name)) as f:
                text += f.read()
    return text


def function_body(text, name):
    """The lifted C of the function whose symbol is `name`."""
    body = text[text.index("/* %s */" % name):]
    return body[:body.index("\n}\n")]


class LiftRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Workspace()

    @classmethod
    def tearDownClass(cls):
        cls.work.close()

    def program(self, source, link, level="-O2"):
        flags = LINKS[link] + [level] + (["-nostdlib"] if source.endswith(".S") else [])
        name = "%s.%s%s.elf" % (os.path.splitext(os.path.basename(source))[0], link, level)
        return build([os.path.join(HERE, source)], self.work.file(name), *flags)

    def lifted(self, source, suffix):
        """The lifted C of a fixed-address build of `source`, lifted and run
        once (it must exit 0), kept in the build's name plus `suffix`."""
        program = self.program(source, "fixed")
        keep = program + suffix
        code, _, stderr = self.work.lift_run(MODE, program, keep=keep)
        self.assertEqual(code, 0, stderr)
        return lifted_text(keep)

    def test_programs_behave_as_under_qemu(self):
        for source, links, level, arg_lists in CASES:
            for link in links:
                program = self.program(source, link, level)
                # One lift and build a program: its other argument lists run
                # that build again.
                keep = program + ".kept"
                for n, args in enumerate(arg_lists):
                    with self.subTest(program=source, link=link, level=level, args=args, mode=MODE):
                        expected = self.work.qemu(program, *args)
                        if n == 0:
                            code, stdout, stderr = self.work.lift_run(MODE, program, *args, keep=keep)
                        else:
                            code, stdout, stderr = self.work.kept_run(keep, PIE_BASE if link == "pie" else "0",
                                                                      program, *args)
                        self.assertEqual(stdout, expected[1], stderr)
                        self.assertEqual(code, expected[0], stderr)
                        self.assertNotIn("unhandled", stderr)

    @unittest.skipIf(MODE, "the unmasked copy is the direct mode's")
    def test_long_recursion_takes_the_stack_window(self):
        # A recursive function of some three hundred words unmasks its
        # frame's accesses behind one test of sp, as the short ones do.
        body = function_body(self.lifted("asm/stack_window.S", ".window"), "long_sum_down")
        self.assertIn("goto ZM_entry;", body)
        self.assertIn("zr_in_load64(c,", body)

    def test_reloads_behind_a_callee_that_stores_nothing_read_the_record(self):
        # by_reader's callee only loads: its saved x19 and x20 come back
        # from the record. by_relay's and by_tail's callees store nothing
        # themselves but reach one that does: those reload the slot.
        text = self.lifted("asm/stack_restores.S", ".restores")
        for function, reads_record in (("by_reader", True), ("by_relay", False), ("by_tail", False)):
            with self.subTest(function=function):
                body = function_body(text, function)
                self.assertEqual("_p0=c->x[19]; _p1=c->x[20];" in body, reads_record, body)

    def test_plain_calls_hand_their_arguments_in_host_registers(self):
        # print_three and outer call nothing of their own name: _start still
        # hands them the argument registers their words read at the entry,
        # as the calls of themselves of keep and twice do.
        text = self.lifted("asm/handed_arguments.S", ".handed")
        caller = function_body(text, "_start")
        # six_sum reads x0 to x5: a caller hands the five that x86-64 passes
        # in registers beside the record.
        for callee, registers in (("print_three", (1, 2)), ("outer", (0,)), ("six_sum", (0, 1, 2, 3, 4))):
            with self.subTest(callee=callee):
                body = function_body(text, callee)
                match = re.search(r"(?m)^static (?:void|uint64_t) (fa_[0-9a-f]+)\(GuestContext\* c((?:, uint64_t zra[0-7])+)\) \{$",
                                  body)
                self.assertIsNotNone(match, body)
                self.assertEqual(match[2], "".join(", uint64_t zra%d" % n for n in registers))
                call = "%s(c%s);" % (match[1], "".join(", _x%d" % n for n in registers))
                self.assertIn(call, caller)
        # No direct call reaches scaled_sum: it takes the record's registers
        # as f_ and stores at its return only the x0 it wrote.
        body = function_body(text, "scaled_sum")
        self.assertNotIn("fa_", body)
        self.assertIn("{ XS(0) return; }", body)

    def test_calls_take_x0_back_as_the_value(self):
        # A body whose every way out is a return or a tail call of such a
        # body hands x0 back; a caller that reads x0 after the call takes it
        # from there, not from the record. One that leaves through a
        # register keeps void, and so do those that never set x0 (a return
        # would only load it from the record) or tail-call only such.
        text = self.lifted("asm/handed_arguments.S", ".values")

        def head(name):
            match = re.search(r"(?m)^static (void|uint64_t) (fa_[0-9a-f]+)\(", function_body(text, name))
            self.assertIsNotNone(match, name)
            return match[1], match[2]

        kinds = {name: head(name) for name in ("six_sum", "add_seven", "keep", "jump_sum", "raise_two", "raise_one")}
        self.assertEqual({name: kind for name, (kind, _) in kinds.items()},
                         {"six_sum": "uint64_t", "add_seven": "uint64_t", "keep": "uint64_t", "jump_sum": "void",
                          "raise_two": "void", "raise_one": "void"})
        self.assertIn("XS(0)XS(1)XS(2)XS(3)XS(4) return _x0; }", function_body(text, "six_sum"))
        self.assertIn("return %s(c" % kinds["six_sum"][1], function_body(text, "add_seven"))
        self.assertIn("_x0 = %s(c" % kinds["add_seven"][1], function_body(text, "_start"))
        self.assertIn("_x0 = %s(c" % kinds["keep"][1], function_body(text, "keep"))

    @unittest.skipUnless(FILE_EACH, "KESTRUNE_FILE_EACH names no lifter")
    def test_calls_between_files_hand_their_registers(self):
        # With each function in a file of its own, a call of a body of
        # another file, earlier or later, hands it its registers and takes
        # its value, as a call in one file does; such a body is the
        # module's, hidden from other modules, and each file that calls it
        # declares it as its own file defines it.
        program = self.program("asm/file_calls.S", "fixed")
        keep = program + ".files"
        code, stdout, stderr = self.work.lift_run(MODE, program, keep=keep, kestrune=FILE_EACH)
        self.assertEqual((code, stdout), self.work.qemu(program)[:2], stderr)
        self.assertEqual(code, 125)
        self.assertEqual(len([n for n in os.listdir(os.path.join(keep, "out")) if n.startswith("funcs_0")]), 4)
        text = lifted_text(keep)

        def head(name, calling_files=1):
            match = re.search(r"(?m)^ZR_SHARED (void|uint64_t) (fa_[0-9a-f]+)\((.*)\) \{$", function_body(text, name))
            self.assertIsNotNone(match, function_body(text, name))
            self.assertEqual(text.count("\nZR_SHARED %s %s(%s);\n" % match.groups()), calling_files, name)
            return match.groups()

        kind, add_pair, parameters = head("add_pair", 2)
        self.assertEqual((kind, parameters), ("uint64_t", "GuestContext* c, uint64_t zra0, uint64_t zra1"))
        # Calls from behind: one that reads the value, and a tail call of a
        # caller without a copy of x0, which hands the record's.
        self.assertIn("_x0 = %s(c, _x0, " % add_pair, function_body(text, "scale_add"))
        self.assertIn("%s(c, c->x[0], _x1); return;" % add_pair, function_body(text, "tail_add"))
        # Calls from in front.
        start = function_body(text, "_start")
        self.assertIn(" %s(c, _x0, _x2);" % head("scale_add")[1], start)
        self.assertIn(" %s(c, _x1);" % head("tail_add")[1], start)

    @unittest.skipIf(MODE, "the host's own errors do not depend on the memory mode")
    def test_host_errors_are_clear(self):
        program = self.program("asm/unsupported.S", "fixed")
        code, _, stderr = self.work.lift_run([], program)
        self.assertEqual(code, 125)
        self.assertIn("lift-run: the program made system call 63 (read) at 0x", stderr)
        not_elf = self.work.file("text.elf")
        with open(not_elf, "w") as f:
            f.write("not a program\n")
        code, _, stderr = self.work.lift_run([], not_elf)
        self.assertEqual(code, 125)
        self.assertIn("is not a little-endian ELF64 AArch64 file", stderr)
        # The host maps the kept image file: one of the wrong size, or a base
        # off the page or above where lifted code takes the image to lie, is
        # refused before the program starts.
        kept = self.work.file("kept")
        calls = self.program("asm/calls.S", "fixed")
        self.work.lift_run([], calls, keep=kept)
        image = os.path.join(kept, "out", "image.bin")
        for size_change, base, message in [(0, "800", "LIFT_RUN_BASE must be a multiple of the 4 KiB page"),
                                           (0, "4000000000", "LIFT_RUN_BASE must lie below 0x4000000000"),
                                           (-1, "0", "does not hold the 0x")]:
            with self.subTest(size_change=size_change, base=base):
                os.truncate(image, os.path.getsize(image) + size_change)
                code, _, stderr = self.work.kept_run(kept, base, calls)
                self.assertEqual(code, 125)
                self.assertIn(message, stderr)
        # The last traced position before the stray jump: with a trace point
        # at every word the jump's own (the eighth word); with one at each
        # function's start and behind each call, the loop's call (the fifth),
        # set again behind it, not the leaf it called.
        traced = self.program("asm/trace_slot.S", "fixed")
        with open(traced, "rb") as f:
            entry = struct.unpack_from("<Q", f.read(32), 24)[0]
        for options, position in [([], entry + 28), (["--game-flags"], entry + 16)]:
            with self.subTest(options=options):
                code, _, stderr = self.work.lift_run(options, traced)
                self.assertNotEqual(code, 0)
                self.assertIn("jump to 0x10, outside the program's code (last traced position 0x%x)" % position,
                              stderr)
        code, _, stderr = run([LIFT_RUN, "--no-direct-mem"])  # no program
        self.assertEqual(code, 2)
        self.assertIn("usage", stderr.lower())


if __name__ == "__main__":
    unittest.main()
