"""What the settings code writes through the common logger, seen on the
colour console of settings_log_probe: the settings dump with the data
folders, the time-zone fallback line and the native-code warnings."""
import os
import re
import subprocess
import tempfile
import unittest

PROBE = os.environ.get("SETTINGS_LOG_PROBE", "settings_log_probe")

# One console entry; a message may span several lines.
ENTRY = re.compile(
    r"\x1b\[[0-9;]+m\[ *[0-9]+\.[0-9]{6}\] (?P<cls>\S+) <(?P<level>[^>]+)> "
    r"(?P<file>[^:]+):(?P<line>[0-9]+):(?P<func>[^:]+): (?P<text>.*?)\x1b\[0m\n", re.S)
DUMP_LINE = re.compile(r"^[-M][-C] [A-Za-z ]+\.[a-z0-9_]+: .*$")


def run_probe(mode, tz="UTC"):
    with tempfile.TemporaryDirectory() as root:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root, "TZ": tz,
               "XDG_DATA_HOME": os.path.join(root, "data"),
               "XDG_CACHE_HOME": os.path.join(root, "cache"),
               "XDG_CONFIG_HOME": os.path.join(root, "config")}
        result = subprocess.run([PROBE, mode], capture_output=True, cwd=root, env=env,
                                timeout=120)
        entries = list(ENTRY.finditer(result.stdout.decode()))
        return result, entries, root


class SettingsDumpTest(unittest.TestCase):
    def test_dump_then_six_folders(self):
        result, entries, root = run_probe("dump")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(entries), 7, result.stdout)
        for entry in entries:
            self.assertEqual((entry["cls"], entry["level"]), ("Config", "Info"))
            self.assertEqual(entry["func"], "LogSettings")

        text = entries[0]["text"]
        self.assertTrue(text.startswith("zunt Configuration:\n"), text[:40])
        lines = text[len("zunt Configuration:\n"):].splitlines()
        self.assertEqual(len(lines), 212)
        for line in lines:
            self.assertRegex(line, DUMP_LINE)
        self.assertEqual(lines[0], "M- Audio.volume: 150")
        self.assertEqual(lines[1], "-- Audio.output_engine: auto")
        self.assertNotIn("secret-token-value", result.stdout.decode())
        self.assertNotIn("zunt_token", text)

        data = os.path.join(root, "data", "zunt")
        folders = [entry["text"] for entry in entries[1:]]
        self.assertEqual(folders[0], "CacheDir: " + os.path.join(root, "cache", "zunt"))
        self.assertEqual(folders[1], "ConfigDir: " + os.path.join(root, "config", "zunt"))
        for folder, label in zip(folders[2:], ["LoadDir", "NANDDir", "SaveDir", "SDMCDir"]):
            name, _, path = folder.partition(": ")
            self.assertEqual(name, label)
            self.assertTrue(path.startswith(data + os.sep), folder)


class TimeZoneFallbackTest(unittest.TestCase):
    def test_half_hour_west_logs_and_keeps_whole_hours(self):
        tz = "XXX0:30"
        offset = subprocess.run(["date", "+%z"], env={"TZ": tz}, capture_output=True,
                                text=True, check=True).stdout.strip()
        self.assertEqual(offset, "-0030")
        result, entries, _ = run_probe("timezone", tz=tz)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().strip(), "Etc/GMT")
        self.assertEqual(len(entries), 1, result.stdout)
        self.assertEqual((entries[0]["cls"], entries[0]["level"]), ("Common", "Error"))
        self.assertEqual(entries[0]["text"],
                         "Time zone -30 not handled, defaulting to hour offset.")

    def test_listed_zone_logs_nothing(self):
        result, entries, _ = run_probe("timezone", tz="IST-5:30")
        self.assertEqual(result.stderr.decode().strip(), "Asia/Calcutta")
        self.assertEqual(entries, [])


class NativeCodeTest(unittest.TestCase):
    def test_both_warnings_then_nothing_for_jit(self):
        result, entries, _ = run_probe("nce")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().strip(), "0")
        self.assertEqual([(e["cls"], e["level"], e["text"]) for e in entries], [
            ("Common", "Warning", "Fastmem is required to natively execute code in a "
                                  "performant manner, falling back to Jit"),
            ("Common", "Warning", "Program does not utilize 39-bit address space, unable to "
                                  "natively execute code"),
        ])


if __name__ == "__main__":
    unittest.main()
