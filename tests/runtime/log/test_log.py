"""The runtime log line, the fatal stop and the trace notice, seen from
outside the process: exit codes, stderr text and the absence of torn lines."""
import os
import re
import subprocess
import unittest

PROBE = os.environ["PROBE"]
NOTICE = ("[rt] SVC and IPC trace: the first 100 lines of each kind, then failing IPC calls "
          "(RT_TRACE_SVC=1: all)")


def run(args, env_changes=None):
    env = dict(os.environ)
    env.pop("RT_TRACE_SVC", None)
    env.update(env_changes or {})
    return subprocess.run([PROBE] + args, capture_output=True, text=True, env=env, timeout=300)


class FatalStop(unittest.TestCase):
    def test_fatal_before_any_guest_code_says_only_what_is_wrong(self):
        r = run(["fatal", "stop 42"], {"RT_TRACE_SVC": "1"})
        self.assertEqual(r.returncode, 70)
        self.assertEqual(r.stderr.splitlines(), ["[rt] FATAL: probe: stop 42"])
        # No exit handlers, and buffered stdout is dropped, not flushed.
        self.assertEqual(r.stdout, "")

    def test_fatal_once_guest_code_started_tells_the_guest_state(self):
        r = run(["fatal-started", "stop 43"], {"RT_TRACE_SVC": "1"})
        self.assertEqual(r.returncode, 70)
        self.assertEqual(r.stderr.splitlines(), [
            "[rt] FATAL: probe: stop 43",
            "[rt]   thread (not a guest thread), guest pc ?, lr ?, sp 0x0",
        ])

    def test_message_longer_than_any_buffer_is_whole(self):
        text = "x" * 100000
        r = run(["fatal", text], {"RT_TRACE_SVC": "1"})
        self.assertEqual(r.returncode, 70)
        self.assertEqual(r.stderr.splitlines()[0], "[rt] FATAL: probe: " + text)


class TraceNotice(unittest.TestCase):
    def test_notice_by_value(self):
        cases = {None: True, "": True, "first": True, "0": False, "1": False, "all": False}
        for value, shown in cases.items():
            with self.subTest(RT_TRACE_SVC=value):
                r = run(["fatal", "x"], {} if value is None else {"RT_TRACE_SVC": value})
                lines = r.stderr.splitlines()
                self.assertEqual(lines[0] == NOTICE, shown, lines[:2])
                self.assertEqual(lines.count(NOTICE), 1 if shown else 0)


class Lines(unittest.TestCase):
    def test_threads_never_tear_lines(self):
        threads, count = 8, 10000
        r = run(["threads", str(threads), str(count)], {"RT_TRACE_SVC": "1"})
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        lines = r.stderr.split("\n")
        self.assertEqual(lines[-1], "")
        lines = lines[:-1]
        self.assertEqual(len(lines), threads * count)
        pattern = re.compile(r"\[rt\] probe: thread (\d) line (\d+) padding to make the line long enough "
                             r"to cross buffer ends\Z")
        next_line = [0] * threads
        for line in lines:
            m = pattern.match(line)
            self.assertIsNotNone(m, "torn line: %r" % line)
            thread, number = int(m.group(1)), int(m.group(2))
            self.assertEqual(number, next_line[thread])
            next_line[thread] += 1
        self.assertEqual(next_line, [count] * threads)


if __name__ == "__main__":
    unittest.main()
