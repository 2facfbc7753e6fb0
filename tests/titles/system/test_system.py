"""The system services under ovit: a title opens each through "sm:" and
logs the user, language, docked mode, firmware and local time; the run's
environment and date(1) say what it must see."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402


def date_text(zone, t):
    return subprocess.run(["date", "-d", "@%d" % t, "+%Y-%m-%d %H:%M:%S %Z %z"], env=dict(os.environ, TZ=zone),
                          capture_output=True, text=True, check=True).stdout.strip()


def offset_text(seconds):
    sign = "-" if seconds < 0 else "+"
    return "%s%02d%02d" % (sign, abs(seconds) // 3600, abs(seconds) // 60 % 60)


class SystemTitle(unittest.TestCase):
    def run_title(self, **env):
        result = titles.run("system", "direct", env)
        self.addCleanup(titles.cleanup, result)
        return result

    def check_time(self, log, zone):
        line = next((l for l in log if l.startswith("[rt] debug: time ")), None)
        self.assertIsNotNone(line, "\n".join(log))
        match = re.match(r"\[rt\] debug: time (-?\d+) is (\S+ \S+) (\S+) (-?\d+)$", line)
        self.assertIsNotNone(match, line)
        t = int(match.group(1))
        self.assertLessEqual(abs(t - int(subprocess.check_output(["date", "+%s"]))), 2)
        shown = "%s %s %s" % (match.group(2), match.group(3), offset_text(int(match.group(4))))
        self.assertEqual(shown, date_text(zone, t))

    def test_docked_french_in_kolkata(self):
        result = self.run_title(TZ="Asia/Kolkata", RT_LANGUAGE="fr", RT_DOCKED="1")
        log, text = result.log, "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        for name in ("acc:u0", "appletOE", "apm", "set:sys", "time:u"):
            self.assertIn("[rt] debug: sm %s: session" % name, log, text)
            self.assertTrue(any(l.startswith('[rt] ipc  sm: GetServiceHandle("%s") from ' % name) for l in log), name)
        self.assertIn("[rt] debug: sm nosuch: 0xe15", log, text)
        self.assertIn('[rt] ipc  sm: GetServiceHandle("nosuch"): no HLE implementation', log, text)
        self.assertIn("[rt] debug: users 1, id 4f564954555300010000000000000001", log, text)
        self.assertIn("[rt] debug: user Player", log, text)
        self.assertIn("[rt] debug: message 15", log, text)
        self.assertIn("[rt] debug: docked 1, 1920x1080", log, text)
        self.assertEqual(log.count("[rt] am: reporting docked mode (RT_DOCKED)"), 1, text)
        self.assertIn("[rt] debug: language fr", log, text)
        self.assertIn("[rt] debug: performance configuration 0x10000", log, text)
        self.assertIn("[rt] debug: firmware 18.1.0 18.1.0", log, text)
        self.check_time(log, "Asia/Kolkata")
        line = next((l for l in log if l.startswith("[rt] debug: clock memory ")), "")
        match = re.match(r"\[rt\] debug: clock memory 0x0 quellbarrow-rt wall (-?\d+)$", line)
        self.assertIsNotNone(match, text)
        self.assertLessEqual(abs(int(match.group(1)) - int(subprocess.check_output(["date", "+%s"]))), 2)
        self.assertIsNone(titles.lines_in_order(log, ["[rt] debug: exiting", "[rt] am: application requested exit",
                                                      "[rt] guest exited with code 0"]), text)
        self.assertNotIn("[rt] debug: still running after Exit", log)

    def test_handheld_default_language_utc(self):
        result = self.run_title(TZ="UTC")
        log, text = result.log, "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: docked 0, 1280x720", log, text)
        self.assertIn("[rt] debug: language en-US", log, text)
        self.assertNotIn("[rt] am: reporting docked mode (RT_DOCKED)", log)
        self.check_time(log, "UTC")

    def test_npdm_limits_the_services(self):
        work = tempfile.mkdtemp(prefix="title-system-npdm-")
        path = os.path.join(work, "main.npdm")
        with open(path, "wb") as stream:
            stream.write(npdm(["sm:", "acc:*", "appletOE", "apm", "set:sys"]))
        result = self.run_title(TZ="UTC", RT_NPDM=path)
        os.remove(path)
        os.rmdir(work)
        log, text = result.log, "\n".join(result.log)
        self.assertIn("[rt] debug: user Player", log, text)
        self.assertIn("[rt] debug: sm time:u: 0x1015", log, text)
        self.assertIn('[rt] ipc  sm: GetServiceHandle("time:u"): not allowed by the NPDM', log, text)


def npdm(names):
    """An NPDM file whose ACI0 section lists the client service names."""
    listed = b"".join(bytes([len(n) - 1]) + n.encode() for n in names)
    aci0 = 0x80
    data = bytearray(aci0 + 0x40 + len(listed))
    data[0:4] = b"META"
    data[0x70:0x74] = aci0.to_bytes(4, "little")
    data[aci0:aci0 + 4] = b"ACI0"
    data[aci0 + 0x28:aci0 + 0x2C] = (0x40).to_bytes(4, "little")
    data[aci0 + 0x2C:aci0 + 0x30] = len(listed).to_bytes(4, "little")
    data[aci0 + 0x40:] = listed
    return bytes(data)


if __name__ == "__main__":
    unittest.main()
