"""The common logger seen from outside: console lines, filter rules,
repeat suppression, assertions and many threads, through log_probe."""
import os
import re
import signal
import subprocess
import tempfile
import unittest

LOG_PROBE = os.environ.get("LOG_PROBE", "log_probe")

CONSOLE_LINE = re.compile(
    r"^\x1b\[(?P<colour>[0-9;]+)m\[ *(?P<sec>[0-9]+)\.(?P<us>[0-9]{6})\] (?P<cls>\S+) "
    r"<(?P<level>[^>]+)> (?P<file>[^:]+):(?P<line>[0-9]+):(?P<func>[^:]+): (?P<text>.*)\x1b\[0m$")


def probe(*args, env=None):
    """Runs log_probe in a fresh home folder (so the log file stays there)."""
    with tempfile.TemporaryDirectory() as home:
        run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                   "LOGNAME": "nobody-here"}
        run_env.update(env or {})
        return subprocess.run([LOG_PROBE, *map(str, args)], capture_output=True, cwd=home,
                              env=run_env, timeout=300)


def lines(result):
    return result.stdout.decode().splitlines()


def parsed(result):
    out = []
    for line in lines(result):
        m = CONSOLE_LINE.match(line)
        if m:
            out.append(m)
    return out


class ConsoleTest(unittest.TestCase):
    def test_info_line_in_colour_and_debug_dropped(self):
        result = probe("hello")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = lines(result)
        self.assertEqual(len(out), 1, out)
        self.assertRegex(out[0], r"^\x1b\[0;37m\[ {3}0\.[0-9]{6}\] Common <Info> "
                                 r"[^:]+:[0-9]+:[^:]+: hello 42\x1b\[0m$")
        m = CONSOLE_LINE.match(out[0])
        self.assertTrue(m["file"].endswith("tests/common/logging/log_probe.cpp"), m["file"])
        self.assertEqual(m["func"], "Hello")

    def test_level_colours_and_unknown_level(self):
        colours = {0: ("1;30", "Trace"), 1: ("0;36", "Debug"), 2: ("0;37", "Info"),
                   3: ("1;33", "Warning"), 4: ("1;31", "Error"), 5: ("1;35", "Critical"),
                   6: ("1;30", "?"), 200: ("1;30", "?")}
        for level, (colour, name) in colours.items():
            m = parsed(probe("level", level))
            if level < 2:
                self.assertEqual(m, [], "dropped by the default filter *:Info")
                continue
            self.assertEqual(len(m), 1)
            self.assertEqual((m[0]["colour"], m[0]["level"]), (colour, name))

    def test_colour_codes_below_info_through_a_filter(self):
        m = parsed(probe("filter", "*:Trace"))
        seen = {(x["level"], x["colour"]) for x in m}
        self.assertIn(("Trace", "1;30"), seen)
        self.assertIn(("Debug", "0;36"), seen)


class FilterTest(unittest.TestCase):
    def passed(self, text):
        result = probe("filter", text)
        self.assertEqual(result.returncode, 0, result.stderr)
        m = parsed(result)
        return ({(x["cls"], x["level"]) for x in m if x["func"] == "Probe"},
                [x["text"] for x in m if x["func"] == "ParseFilterRule"], m)

    def test_class_rule_over_star_rule(self):
        passed, errors, _ = self.passed("*:Info Render.Vulkan:Trace")
        self.assertEqual(errors, [])
        self.assertIn(("Render.Vulkan", "Trace"), passed)
        self.assertIn(("Common", "Info"), passed)
        self.assertNotIn(("Common", "Debug"), passed)
        self.assertNotIn(("Render", "Debug"), passed, "Render does not cover Render.Vulkan")

    def test_the_four_error_lines(self):
        _, errors, m = self.passed(
            "*:Info Render.Vulkan:trace Kernel Foo:Info :Info  Render:Warning")
        self.assertEqual(errors, [
            "Unknown log level in filter: Render.Vulkan:trace",
            "Invalid log filter. Must specify a log level after `:`: Kernel",
            "Unknown log class in filter: Foo:Info",
            "Unknown log class in filter: :Info",
        ])
        for x in m:
            if x["func"] == "ParseFilterRule":
                self.assertEqual((x["cls"], x["level"]), ("Log", "Error"))
        passed, _, _ = self.passed("*:Info Render:Warning")
        self.assertNotIn(("Render", "Info"), passed)
        self.assertIn(("Render", "Warning"), passed)


class RepeatTest(unittest.TestCase):
    def test_one_site_gives_32_lines_then_the_suppressed_count(self):
        texts = [x["text"] for x in parsed(probe("repeat"))]
        self.assertEqual(texts[:32], [f"call {i}" for i in range(32)])
        self.assertEqual(texts[32:], ["[68 repeats suppressed] call 100", "call 101"])


class AssertTest(unittest.TestCase):
    def test_soft_assertions_log_and_continue(self):
        result = probe("soft-assert")
        self.assertEqual(result.returncode, 0, result.stderr)
        m = parsed(result)
        self.assertEqual([(x["cls"], x["level"]) for x in m], [("Debug", "Critical")] * 3)
        self.assertRegex(m[0]["text"], r"log_probe\.cpp: assert three == 4$")
        self.assertRegex(m[1]["text"], r"log_probe\.cpp: assert three is 3$")
        self.assertRegex(m[2]["text"],
                         r'log_probe\.cpp: assert \(!\(three == 3\)\) && "Unimplemented!"$')
        self.assertEqual(m[0]["func"], "operator()")
        self.assertEqual(lines(result)[-1], "continued")

    def test_unreachable_aborts_with_its_line_on_a_pipe(self):
        result = probe("unreachable")
        self.assertEqual(result.returncode, -signal.SIGABRT)
        m = parsed(result)
        self.assertEqual(len(m), 1, result.stdout)
        self.assertRegex(m[0]["text"], r"log_probe\.cpp: unreachable state 7$")
        self.assertEqual(m[0]["level"], "Critical")


class ThreadsTest(unittest.TestCase):
    def test_lines_of_many_threads_stay_whole(self):
        result = probe("threads", 8, 10000)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = lines(result)
        self.assertEqual(len(out), 80000)
        seen = set()
        for line in out:
            m = CONSOLE_LINE.match(line)
            self.assertIsNotNone(m, line)
            t = re.fullmatch(r"thread ([0-9]+) line ([0-9]+) x{40}", m["text"])
            self.assertIsNotNone(t, line)
            seen.add((t[1], t[2]))
        self.assertEqual(len(seen), 80000)


if __name__ == "__main__":
    unittest.main()
