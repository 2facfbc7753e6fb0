"""The lifter's command line: usage and help, every kind of rejected command
line with its message and exit code, and that a rejected command line writes
nothing."""
import os
import re
import shutil
import unittest

from zunt_test import KESTRUNE, TempDir, fixture, run

# The usage names the program without the folder it was started from.
PROGRAM = os.path.basename(KESTRUNE)

SYNOPSIS = ("usage: {0} <input>... -o <out_dir> [--validate] [--no-address-seeds] [--no-export-seeds] "
            "[--extra-seeds <file>] [--no-trace-pc | --trace-pc=func] [--no-fpx] [--no-fp-helpers] "
            "[--no-simd] [--no-direct-mem | --inline-mem] [--base <hex>] [--link-only] "
            "[--patch <file | dir>]... [--mod <file | dir>]... [--dispatch <name | 0xoffset>]...\n"
            "       {0} --headers-only -o <out_dir> [--no-fpx] [--no-direct-mem | --inline-mem]\n")


def rejected(program, message):
    """What a rejected command line prints on standard error."""
    return (message + "\n" + SYNOPSIS.format(program) +
            f"Run '{program} --help' for a description of each option.\n")


def help_options(text):
    """The options the help describes: (name, value placeholder or None)."""
    options = []
    for line in text.split("\noptions:\n")[1].split("\n\n")[0].splitlines():
        match = re.match(r"  (-h, --help|\S+)(?: (<[^>]+>))?  +\S", line)
        if not match:
            raise AssertionError(f"option line without a description: {line!r}")
        options.append((match.group(1), match.group(2)))
    return options


class CommandLine(unittest.TestCase):
    def run_in_empty_folder(self, args):
        """Runs the lifter in a fresh folder; returns the result and what the
        folder holds afterwards."""
        with TempDir() as tmp:
            shutil.copy(fixture("loader_gcc.elf"), os.path.join(tmp, "m.elf"))
            result = run([KESTRUNE, *args], cwd=tmp)
            return result, sorted(os.listdir(tmp))

    def test_rejected_command_lines(self):
        # Run in a folder holding the module as m.elf: each gives exit code 2,
        # the reason and the usage, and writes nothing.
        cases = [
            ([], "no input: name the modules to lift"),
            (["m.elf"], "nothing to do: give -o <out_dir> or --validate"),
            (["-o", "out"], "no input: name the modules to lift"),
            (["--headers-only", "-o", "out", "m.elf"], "--headers-only takes no input: m.elf"),
            (["--headers-only"], "--headers-only needs -o <out_dir>"),
            (["--headers-only", "-o", "out", "--validate"], "--headers-only and --validate cannot go together"),
            (["--headers-only", "-o", "out", "--patch", "p.ips"], "--headers-only and --patch cannot go together"),
            (["m.elf", "--link-only", "-o", "out"], "--link-only is for two inputs or more"),
            (["m.elf", "--bogus", "-o", "out"], "unknown argument --bogus"),
            (["m.elf", "-x", "-o", "out"], "unknown argument -x"),
            (["m.elf", "-"], "unknown argument -"),
            (["m.elf", "-o"], "-o needs an output folder"),
            (["m.elf", "--validate", "--extra-seeds"], "--extra-seeds needs a file"),
            (["m.elf", "m.elf", "--base"], "--base needs a hexadecimal address"),
            (["m.elf", "--validate", "--patch"], "--patch needs a patch file or folder"),
            (["m.elf", "--validate", "--mod"], "--mod needs a mod file or folder"),
            (["m.elf", "--base", "zz", "-o", "out"], '--base needs a hexadecimal address, not "zz"'),
            (["m.elf", "--base", "0x", "-o", "out"], '--base needs a hexadecimal address, not "0x"'),
            (["m.elf", "--base", "0x1000g", "-o", "out"], '--base needs a hexadecimal address, not "0x1000g"'),
            (["m.elf", "--base", "-1", "-o", "out"], '--base needs a hexadecimal address, not "-1"'),
            (["m.elf", "--base", "10000000000000000", "-o", "out"],
             '--base needs a hexadecimal address, not "10000000000000000"'),
            (["m.elf", "--validate", "--dispatch"], "--dispatch needs a function"),
            (["m.elf", "--dispatch", "0x", "-o", "out"],
             '--dispatch needs a symbol or "0x" and a hexadecimal offset, not "0x"'),
            (["m.elf", "--dispatch", "0x12g", "-o", "out"],
             '--dispatch needs a symbol or "0x" and a hexadecimal offset, not "0x12g"'),
            (["m.elf", "m.elf", "-o", "out"], "input given twice: m.elf"),
            (["m.elf", "./m.elf", "-o", "out"], "input given twice: ./m.elf (the same file as m.elf)"),
            (["x.elf", "x.elf", "--validate"], "input given twice: x.elf"),
        ]
        for args, message in cases:
            with self.subTest(args):
                result, written = self.run_in_empty_folder(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, rejected(PROGRAM, message))
                self.assertEqual(result.stdout, "")
                self.assertEqual(written, ["m.elf"])

    def test_each_option_alone(self):
        # A value option without its value says what it needs; a flag alone
        # leaves the lift without an input; help is the one that stands alone.
        for name, value in help_options(run([KESTRUNE, "--help"]).stdout):
            for option in name.split(", "):
                with self.subTest(option):
                    result, written = self.run_in_empty_folder([option])
                    first = result.stderr.split("\n")[0]
                    if option in ("-h", "--help"):
                        self.assertEqual((result.returncode, first), (0, ""))
                    elif value is not None:
                        self.assertEqual(result.returncode, 2)
                        self.assertTrue(first.startswith(option + " needs "), first)
                    else:
                        expected = ("--headers-only needs -o <out_dir>" if option == "--headers-only"
                                    else "no input: name the modules to lift")
                        self.assertEqual((result.returncode, first), (2, expected))
                    self.assertEqual(written, ["m.elf"])

    def test_run_errors_name_the_file(self):
        # Past the command line: exit code 1 and "error: ..." naming the file
        # and what is wrong with it.
        cases = [
            (["m.elf", "--patch", "nope", "-o", "out"], "error: nope: no such file or folder"),
            (["m.elf", "--mod", "nope.pchtxt", "-o", "out"], "error: nope.pchtxt: no such file or folder"),
            (["m.elf", "--patch", "m.elf", "-o", "out"], "error: m.elf: not a .pchtxt / .ips file or a directory"),
            (["nope.elf", "--validate"], "error: cannot open nope.elf: No such file or directory"),
        ]
        for args, line in cases:
            with self.subTest(args):
                result, written = self.run_in_empty_folder(args)
                first = result.stderr.split("\n")[0]
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(first, line)
                self.assertEqual(written, ["m.elf"])

    def test_dispatch_counts_only_the_functions_it_reaches(self):
        # A name without a symbol and an offset where no function starts
        # (inside one, or odd) are reported and left out of the count.
        with TempDir() as tmp:
            module = os.path.join(tmp, "m.elf")
            shutil.copy(fixture("loader_gcc.elf"), module)
            out = os.path.join(tmp, "out")
            self.assertEqual(run([KESTRUNE, module, "-o", out]).returncode, 0)
            with open(os.path.join(out, "symbols.txt")) as f:
                starts = {name: int(at, 16) for at, name in (line.split(" ", 1) for line in f.read().splitlines())}
            start = starts["exported_one"]
            inside, odd = "0x%x" % (start + 4), "0x%x" % (start + 1)
            result = run([KESTRUNE, module, "-o", out, "--dispatch", "module_main", "--dispatch", "0x%x" % start,
                          "--dispatch", "no_such_function", "--dispatch", inside, "--dispatch", odd])
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = [line for line in result.stdout.splitlines() if line.startswith("dispatch: ")]
            self.assertEqual(lines, ["dispatch: no symbol no_such_function",
                                     "dispatch: no function starts at " + inside,
                                     "dispatch: no function starts at " + odd,
                                     "dispatch: 2 functions only through the runtime's dispatch"])

    def test_help_describes_every_option_on_standard_output(self):
        for flag in ["--help", "-h"]:
            with self.subTest(flag):
                result, written = self.run_in_empty_folder([flag])
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.startswith(SYNOPSIS.format(PROGRAM)))
                self.assertEqual(written, ["m.elf"])
        text = run([KESTRUNE, "--help"]).stdout
        options = help_options(text)
        # Every option of the synopsis has its line.
        names = {name for name, _ in options}
        for name in re.findall(r"(--?[a-z][a-z=-]*)", SYNOPSIS):
            self.assertIn(name, names)
        # Every option described is one the parser takes, with a value where
        # the help shows one.
        for name, value in options:
            if name == "-h, --help":
                continue
            with self.subTest(name):
                result = run([KESTRUNE, fixture("loader_gcc.elf"), "--validate", name])
                self.assertNotIn("unknown argument", result.stderr)
                self.assertEqual(result.stderr.startswith(name + " needs "), value is not None, result.stderr)

    def test_usage_names_the_program_as_invoked(self):
        # By the name it was started by, without the folder.
        with TempDir() as tmp:
            link = os.path.join(tmp, "lift")
            os.symlink(KESTRUNE, link)
            self.assertEqual(run([link]).stderr, rejected("lift", "no input: name the modules to lift"))
            self.assertTrue(run([link, "-h"]).stdout.startswith(SYNOPSIS.format("lift")))
            self.assertNotIn(tmp, run([link, "--bogus"]).stderr)

    def test_validate_alone_writes_nothing(self):
        result, written = self.run_in_empty_folder(["m.elf", "--validate"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(written, ["m.elf"])
        self.assertIn("m.elf: elf, .text 0x0-0x", result.stdout)

    def test_output_folder_is_created_with_parents(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "a", "b", "out")
            result = run([KESTRUNE, fixture("loader_gcc.elf"), "-o", out])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.isdir(out))

    def test_repeated_value_option_keeps_the_last(self):
        result, written = self.run_in_empty_folder(["m.elf", "-o", "first", "-o", "second"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(written, ["m.elf", "second"])


if __name__ == "__main__":
    unittest.main()
