"""The lifter's command line: usage, unknown arguments, exit codes, and
that a rejected command line writes nothing."""
import os
import unittest

from zunt_test import KESTRUNE, TempDir, fixture, run

USAGE = ("usage: {0} <input>... -o <out_dir> [--validate] [--no-address-seeds] [--no-export-seeds] "
         "[--extra-seeds <file>] [--no-trace-pc | --trace-pc=func] [--no-fpx] [--no-fp-helpers] "
         "[--no-simd] [--no-direct-mem | --inline-mem] [--base <hex>] [--link-only] "
         "[--patch <file | dir>]... [--mod <file | dir>]...\n"
         "       {0} --headers-only -o <out_dir> [--no-fpx] [--no-direct-mem | --inline-mem]\n")


class CommandLine(unittest.TestCase):
    def run_in_empty_folder(self, args):
        """Runs the lifter in a fresh folder; returns the result and what the
        folder holds afterwards."""
        with TempDir() as tmp:
            result = run([KESTRUNE, *args], cwd=tmp)
            return result, os.listdir(tmp)

    def test_rejected_command_lines(self):
        module = fixture("loader_gcc.elf")
        cases = [
            ([], USAGE.format(KESTRUNE)),
            ([module], USAGE.format(KESTRUNE)),
            (["-o", "out"], USAGE.format(KESTRUNE)),
            (["--headers-only", "-o", "out", module], USAGE.format(KESTRUNE)),
            (["--headers-only"], USAGE.format(KESTRUNE)),
            ([module, "--bogus", "-o", "out"], "unknown argument --bogus\n"),
            ([module, "-o"], "unknown argument -o\n"),
            ([module, "--validate", "--extra-seeds"], "unknown argument --extra-seeds\n"),
        ]
        for args, message in cases:
            with self.subTest(args):
                result, written = self.run_in_empty_folder(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, message)
                self.assertEqual(written, [])

    def test_usage_names_the_program_as_invoked(self):
        with TempDir() as tmp:
            link = os.path.join(tmp, "lift")
            os.symlink(KESTRUNE, link)
            result = run([link])
        self.assertEqual(result.stderr, USAGE.format(link))

    def test_validate_alone_writes_nothing(self):
        result, written = self.run_in_empty_folder([fixture("loader_gcc.elf"), "--validate"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(written, [])
        self.assertIn("loader_gcc.elf: elf, .text 0x0-0x", result.stdout)

    def test_output_folder_is_created_with_parents(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "a", "b", "out")
            result = run([KESTRUNE, fixture("loader_gcc.elf"), "-o", out])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.isdir(out))

    def test_repeated_value_option_keeps_the_last(self):
        with TempDir() as tmp:
            result = run([KESTRUNE, fixture("loader_gcc.elf"), "-o", "first", "-o", "second"], cwd=tmp)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(tmp), ["second"])


if __name__ == "__main__":
    unittest.main()
