"""Crash reports and stack dumps, seen from outside: the report's lines on
standard error, the exit code 71, and dumps that let the process run on.
The sanitizers' own handlers step aside (ASAN_OPTIONS below): the runtime's
handler is the one under test."""
import os
import re
import signal
import subprocess
import unittest

PROBE = os.environ["CRASH_PROBE"]
ENV = dict(os.environ, RT_TRACE_SVC="1",
           ASAN_OPTIONS="handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0",
           UBSAN_OPTIONS="handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0")
# A frame as the C library writes it: the object, the symbol and offset in
# parentheses where the object exports one (a sanitizer build exports them
# all; an optimised one names few of the program's own), the address.
FRAME = re.compile(r"^\S*?(\(.*\))?\s*\[0x[0-9a-f]+\]$")


def run(what):
    return subprocess.run([PROBE, what], capture_output=True, text=True, env=ENV, timeout=60)


class CrashReport(unittest.TestCase):
    def assert_stack(self, lines, start):
        self.assertRegex(lines[start], r"^\[rt\]   host tid \d+, stack:$")
        frames = [l for l in lines[start + 1:] if FRAME.match(l)]
        self.assertGreater(len(frames), 2, lines)
        self.assertTrue(any("crash_probe" in f for f in frames), frames)
        self.assertEqual(lines[-1], "[rt]   (probe) guest state")

    def test_store_to_unmapped_guest_page(self):
        r = run("window-store")
        self.assertEqual(r.returncode, 71, r.stderr)
        lines = r.stderr.splitlines()
        self.assertEqual(lines[0], "[rt] CRASH: signal 11 (Segmentation fault), address 0x400000001000")
        self.assertEqual(lines[1], "[rt]   guest address 0x1000: not mapped by the guest")
        self.assert_stack(lines, 2)

    def test_fault_outside_the_window_has_no_guest_line(self):
        r = run("host-null")
        self.assertEqual(r.returncode, 71, r.stderr)
        lines = r.stderr.splitlines()
        self.assertEqual(lines[0], "[rt] CRASH: signal 11 (Segmentation fault), address 0x1000")
        self.assert_stack(lines, 1)

    def test_abort(self):
        r = run("abort")
        self.assertEqual(r.returncode, 71, r.stderr)
        lines = r.stderr.splitlines()
        self.assertEqual(lines[0], "[rt] CRASH: signal 6 (Aborted)")
        self.assert_stack(lines, 1)

    def test_exception_escaping_a_thread(self):
        r = run("thread-throw")
        self.assertEqual(r.returncode, 71, r.stderr)
        lines = r.stderr.splitlines()
        self.assertEqual(lines[0], "[rt] CRASH: std::terminate (an exception nobody caught, or one thrown "
                                   "through a function that may not throw)")
        self.assert_stack(lines, 1)

    def test_crash_inside_the_report_still_exits_71(self):
        r = run("nested")
        self.assertEqual(r.returncode, 71, r.stderr)
        self.assertIn("[rt] CRASH: signal 11 (Segmentation fault), address 0x400000001000", r.stderr)

    def test_write_fault_claimed_by_the_hook_resumes(self):
        r = run("write-hook")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "stored 42\n")
        self.assertNotIn("CRASH", r.stderr)


class StackDumps(unittest.TestCase):
    def test_usr2_dumps_the_thread_and_it_runs_on(self):
        p = subprocess.Popen([PROBE, "usr2"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=ENV)
        ready = p.stdout.readline().split()
        self.assertEqual(ready[0], "ready")
        os.kill(int(ready[1]), signal.SIGUSR2)
        out, err = p.communicate("go\n", timeout=60)
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(out, "running on\n")
        lines = err.splitlines()
        self.assertEqual(lines[0], "[rt] --- host tid %s" % ready[1])
        self.assertTrue(any(FRAME.match(l) for l in lines[1:]), lines)

    def test_every_thread_is_dumped(self):
        r = run("dump-all")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "dumped\n")
        tids = re.findall(r"^\[rt\] --- host tid (\d+)$", r.stderr, re.M)
        self.assertEqual(len(set(tids)), 3, r.stderr)


if __name__ == "__main__":
    unittest.main()
