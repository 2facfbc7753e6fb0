"""Supervisor calls and the handle table seen from a lifted title: results
in x0 and the following registers, the trace rule of the first 100 lines,
the fatal stops and their lines, guest text escaped in the log."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402


class Svc(unittest.TestCase):
    def run_title(self, *args, **kwargs):
        result = titles.run(*args, **kwargs)
        self.addCleanup(titles.cleanup, result)
        return result

    def values(self, result):
        return titles.debug_values(result.log)

    def test_calls_return_the_console_results(self):
        result = self.run_title("svc")
        self.assertEqual(result.code, 0, "\n".join(result.log))
        v = self.values(result)
        expected = {
            "create event": 0, "event handle": 0x30001, "event handle again": 0x30001,
            "next handles": (0x40001 << 32) | 0x50001, "reset unsignalled": 0xFA01, "clear unsignalled": 0,
            "signal": 0, "reset signalled": 0, "signal a thread": 0xE401, "close unknown": 0,
            "process id": 0x51, "entropy sub-id 4": 0xF001, "image base": 0x8000000,
            "break notification": 0, "debug string": 0, "long debug string": 0xCA01,
        }
        for key, value in expected.items():
            self.assertEqual(v.get(key), value, key)
        self.assertIn("[rt] svc CreateEvent -> 0x30001", result.log)
        self.assertIn("[rt] svc ResetSignal(event:user)", result.log)
        self.assertIn("[rt] svc CloseHandle(0x1234 0x1234(invalid))", result.log)
        self.assertIn("[rt] debug: line\\x0awith \\x1b[31mcontrol\\x7f bytes", result.log)
        again = self.run_title("svc")
        self.assertEqual(self.values(again)["entropy"], v["entropy"])

    def test_fatal_stops_name_the_case(self):
        cases = [
            ("svc_unknown", ["[rt] FATAL: unimplemented svc 0x7f (x0 0x11, x1 0x22, x2 0x33, x3 0x44)"]),
            ("svc_break", ["[rt] break: result 0x2a8c02 (2002-5446)", "[rt] break: lr 0x",
                           "[rt] break:   #0 0x", "[rt] break:   #1 0x", "[rt] FATAL: svc Break(reason 0x0, 0x"]),
            ("svc_full", ["[rt] FATAL: handle table full (16382 handles open)"]),
        ]
        for name, lines in cases:
            with self.subTest(name=name):
                result = self.run_title(name)
                self.assertEqual(result.code, 70, "\n".join(result.log))
                self.assertIsNone(titles.lines_in_order(result.log, lines), "\n".join(result.log))

    def test_break_walks_the_guest_call_chain(self):
        result = self.run_title("svc_break")
        chain = [line for line in result.log if line.startswith("[rt] break: ")]
        self.assertRegex(chain[1], r"^\[rt\] break: lr 0x[0-9a-f]+ \(break_outer\+0x[0-9a-f]+\)$")
        # The chain starts at the leaf's caller's frame record (break_inner
        # keeps none) and ends with the return to the process-exit address.
        self.assertRegex(chain[2], r"^\[rt\] break:   #0 0x[0-9a-f]+ \(main\+0x[0-9a-f]+\)$")
        self.assertRegex(chain[3], r"^\[rt\] break:   #1 0x[0-9a-f]+ \(_start\+0x[0-9a-f]+\)$")
        self.assertEqual(chain[4:], ["[rt] break:   #2 0xfffffffffffff000"])

    def test_trace_shows_the_first_100_of_a_kind(self):
        result = self.run_title("svc_close")
        self.assertEqual(result.code, 0)
        self.assertEqual(sum(line.startswith("[rt] svc CloseHandle(") for line in result.log), 100)
        everything = self.run_title("svc_close", env={"RT_TRACE_SVC": "1"})
        self.assertEqual(sum(line.startswith("[rt] svc CloseHandle(") for line in everything.log), 150)
        quiet = self.run_title("svc_close", env={"RT_TRACE_SVC": "0"})
        self.assertFalse(any(line.startswith("[rt] svc ") for line in quiet.log))


if __name__ == "__main__":
    unittest.main()
