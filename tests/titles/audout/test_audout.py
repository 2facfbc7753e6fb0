"""Audio out under ovit: a lifted title keeps four buffers of a 1 kHz sine
queued on an audio-out session for 2 seconds. With RT_AUDIO=1 and SDL's
disk driver the device's bytes land in a file, which sox reads as 48 kHz
stereo: about 1 kHz at half the full scale. Headless without RT_AUDIO the
session is paced as fast as the device took them, and no device is
opened."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

SOX = os.environ.get("SOX", "")
PLAYED = re.compile(r"\[rt\] debug: played (\d+) buffers in order, (\d+) frames, in (\d+) ms")


class AudoutTitle(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="audout-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def run_title(self, raw, **env):
        result = titles.run("audout", "direct", dict(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw, **env))
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: failures 0", result.log, text)
        self.assertIn("[rt] debug: outputs 1: DeviceOut", result.log, text)
        self.assertIn("[rt] debug: opened DeviceOut: 48000 Hz, 2 channels, format 2, state 1", result.log, text)
        # Started; some of the 4 may already have played on a slow start.
        self.assertTrue(any(re.fullmatch(r"\[rt\] debug: state 0, [1-4] buffers", line) for line in result.log),
                        text)
        self.assertIn("[rt] audout session 0: DeviceOut, 48000 Hz, 2 channels", result.log, text)
        played = [m for m in map(PLAYED.search, result.log) if m]
        self.assertEqual(len(played), 1, text)
        # 50 buffers of 1920 frames are the 2 seconds, tags in append order.
        self.assertEqual(played[0].group(1), "50", text)
        return result, text, int(played[0].group(3))

    def stat(self, raw):
        wav = os.path.join(self.folder, "out.wav")
        subprocess.run([SOX, "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2", raw, wav],
                       check=True)
        text = subprocess.run([SOX, wav, "-n", "stat"], capture_output=True, text=True, check=True).stderr
        values = {}
        for line in text.splitlines():
            name, _, value = line.partition(":")
            values[" ".join(name.split())] = value.strip()
        return values, text

    @unittest.skipUnless(SOX, "sox is not installed")
    def test_sine_reaches_the_device_and_headless_takes_as_long(self):
        raw = os.path.join(self.folder, "out.raw")
        result, text, host_ms = self.run_title(raw, RT_AUDIO="1")
        self.assertIn("[rt] audio: host output through SDL, driver disk", result.log, text)
        values, stat = self.stat(raw)
        print("\n" + stat)
        self.assertGreaterEqual(float(values["Rough frequency"]), 990, stat)
        self.assertLessEqual(float(values["Rough frequency"]), 1010, stat)
        self.assertAlmostEqual(float(values["Maximum amplitude"]), 0.50, delta=0.01, msg=stat)
        # About the 2 seconds played (the device may start a little late).
        self.assertGreater(float(values["Length (seconds)"]), 1.9, stat)

        # The device's own time: the bytes it took (S16LE stereo, 48 kHz).
        # The disk driver sleeps 5 ms after each block, so on a loaded host
        # its wall-clock pace falls behind and the title's wall time with it.
        device_ms = os.path.getsize(raw) / 192000 * 1000

        silent = os.path.join(self.folder, "silent.raw")
        result, text, paced_ms = self.run_title(silent)
        self.assertFalse(any(line.startswith("[rt] audio: ") for line in result.log), text)
        self.assertFalse(os.path.exists(silent), text)
        print("host output %d ms (device time %d ms), paced %d ms" % (host_ms, device_ms, paced_ms))
        self.assertAlmostEqual(paced_ms, device_ms, delta=device_ms * 0.1)


if __name__ == "__main__":
    unittest.main()
