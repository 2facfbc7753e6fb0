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


def probe_in(home, *args, env=None):
    """Runs log_probe with `home` as its home and working folder; the log
    file goes to home/.local/share/zunt/log."""
    run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "LOGNAME": "nobody-here"}
    run_env.update(env or {})
    os.makedirs(home, exist_ok=True)
    return subprocess.run([LOG_PROBE, *map(str, args)], capture_output=True, cwd=home,
                          env=run_env, timeout=300)


def probe(*args, env=None):
    """Runs log_probe in a fresh home folder (so the log file stays there)."""
    with tempfile.TemporaryDirectory() as home:
        return probe_in(home, *args, env=env)


def log_path(home):
    return os.path.join(home, ".local", "share", "zunt", "log", "zunt_log.txt")


def read_log(home):
    with open(log_path(home), "rb") as f:
        return f.read().decode()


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


class LifecycleTest(unittest.TestCase):
    def test_second_initialize_warns_and_stop_only_flushes(self):
        m = parsed(probe("reinit"))
        self.assertEqual([(x["cls"], x["level"], x["func"], x["text"]) for x in m], [
            ("Log", "Warning", "Initialize", "Reinitializing logging backend"),
            ("Common", "Info", "Reinit", "after stop")])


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

    def test_debug_asserts_end_the_process_at_the_first_check(self):
        result = probe("soft-assert", "--debug-asserts")
        self.assertEqual(result.returncode, 1)
        m = parsed(result)
        self.assertEqual(len(m), 1)
        self.assertRegex(m[0]["text"], r"log_probe\.cpp: assert three == 4$")
        self.assertNotIn("continued", result.stdout.decode())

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


FILE_LINE = re.compile(r"^\[ *[0-9]+\.[0-9]{6}\] (\S+) <([^>]+)> [^:]+:[0-9]+:[^:]+: (.*)$")


class LogFileTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.home = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def file_texts(self):
        return [FILE_LINE.match(line).group(3) for line in read_log(self.home).splitlines()]

    def test_appears_on_a_fresh_machine_with_the_console_line(self):
        home = os.path.join(self.home, "new", "home")  # no folder of it exists yet
        result = probe_in(home, "hello")
        self.assertEqual(result.returncode, 0, result.stderr)
        log = read_log(home).splitlines()
        self.assertEqual(len(log), 1)
        self.assertRegex(log[0], r"^\[ {3}0\.[0-9]{6}\] Common <Info> [^:]+:[0-9]+:Hello: hello 42$")
        console = CONSOLE_LINE.match(lines(result)[0])
        self.assertEqual(FILE_LINE.match(log[0]).group(3), console["text"])

    def test_second_run_keeps_the_first_log_as_old(self):
        probe_in(self.home, "hello")
        with open(log_path(self.home), "rb") as f:
            first = f.read()
        probe_in(self.home, "level", 3)
        with open(log_path(self.home) + ".old.txt", "rb") as f:
            self.assertEqual(f.read(), first)
        self.assertEqual(self.file_texts(), ["raw"])
        probe_in(self.home, "level", 4)
        self.assertEqual(self.file_texts(), ["raw"])
        with open(log_path(self.home) + ".old.txt", "rb") as f:
            self.assertIn(b"<Warning>", f.read())

    def test_user_name_is_replaced_in_the_file_only(self):
        result = probe_in(self.home, "censor", "alice", env={"LOGNAME": "alice"})
        console = CONSOLE_LINE.match(lines(result)[0])["text"]
        self.assertEqual(console, "name=alice home=/home/alice/x.txt chalice aliceed _alice alice")
        self.assertEqual(self.file_texts(),
                         ["name=user home=/home/user/x.txt chalice aliceed _alice user"])

    def test_short_name_leaves_other_words_alone(self):
        probe_in(self.home, "censor", "root", env={"LOGNAME": "root"})
        self.assertEqual(self.file_texts(),
                         ["name=user home=/home/user/x.txt chroot rooted _root user"])

    def test_name_from_the_first_variable_that_is_set(self):
        censored = "name=user home=/home/user/x.txt ch{0} {0}ed _{0} user"
        cases = [  # environment, name in the text, expected file text
            ({"USERNAME": "bob", "USER": "carol"}, "bob", censored.format("bob")),
            ({"USER": "carol"}, "carol", censored.format("carol")),
            ({"LOGNAME": "", "USER": "carol"}, "carol",
             "name=carol home=/home/carol/x.txt chcarol caroled _carol carol"),
        ]
        for env, name, expected in cases:
            run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, **env}
            result = subprocess.run([LOG_PROBE, "censor", name], cwd=self.home, env=run_env,
                                    capture_output=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.file_texts(), [expected], env)

    def test_file_stops_at_the_cap_and_the_console_goes_on(self):
        cap = 104_857_600
        result = probe_in(self.home, "cap", 100_000, 1000)
        self.assertEqual(result.returncode, 0, result.stderr)
        size = os.path.getsize(log_path(self.home))
        with open(log_path(self.home), "rb") as f:
            log = f.read().splitlines(keepends=True)
        line_length = len(log[0])
        self.assertGreater(size, cap)
        self.assertLessEqual(size, cap + line_length)
        self.assertEqual(sum(len(line) for line in log[:-1]) <= cap, True)
        self.assertTrue(all(line.endswith(b"c" * 1000 + b"\n") for line in log))
        self.assertEqual([CONSOLE_LINE.match(x)["text"] for x in lines(result)], ["after cap"])

    def test_settings_filter_flush_and_censoring(self):
        result = probe_in(self.home, "settings", 1, "*:Error Render.Vulkan:Debug Common:Info")
        self.assertEqual([x["text"] for x in parsed(result)], ["info line", "debug line"])
        # flush_line: both lines are on disk although the process skipped exit.
        self.assertEqual(self.file_texts(), ["info line", "debug line"])
        probe_in(self.home, "settings", 0, "*:Info")
        self.assertEqual(self.file_texts(), [])
        probe_in(self.home, "censor", "alice", "--no-censor", env={"LOGNAME": "alice"})
        self.assertEqual(self.file_texts(),
                         ["name=alice home=/home/alice/x.txt chalice aliceed _alice alice"])

    def test_extended_logging_raises_the_cap(self):
        result = probe_in(self.home, "cap", 100_000, 1000, "--extended")
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = self.file_texts()
        self.assertEqual(len(texts), 100_001)
        self.assertEqual(texts[-1], "after cap")
        self.assertGreater(os.path.getsize(log_path(self.home)), 104_857_600)

    def test_error_line_reaches_the_file_at_once(self):
        probe_in(self.home, "exit-after", 4)
        self.assertEqual(self.file_texts(), ["info line", "last line"])
        probe_in(self.home, "exit-after", 5)
        self.assertEqual(self.file_texts(), ["info line", "last line"])
        probe_in(self.home, "exit-after", 3)  # a Warning is left in the buffer
        self.assertEqual(self.file_texts(), [])


if __name__ == "__main__":
    unittest.main()
