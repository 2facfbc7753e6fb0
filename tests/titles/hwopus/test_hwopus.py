"""Opus decoding under ovit: a lifted title decodes the packets of a 2 s
1 kHz sine (opusenc, 96 kbit/s) through "hwopus" and saves the PCM. With
the pre-skip removed it must match opusdec's decoding of the same file
(RMS of the difference below -60 dBFS), and sox must read about 1 kHz in
the left channel (sox's stat takes interleaved samples as one signal)."""
import array
import math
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
OPUSDEC = os.environ.get("OPUSDEC", "")
SINE_OPUS = os.environ.get("SINE_OPUS", "")
SAVE = "0100000000001000/1_4f564954555300010000000000000001"
DECODED = re.compile(r"\[rt\] debug: decoded (\d+) packets, (\d+) frames, pre-skip (\d+)")


def wav_samples(path):
    with open(path, "rb") as stream:
        data = stream.read()
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"data":
            return array.array("h", data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    return array.array("h")


class HwopusTitle(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="title-hwopus-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def test_decoded_sine_matches_opusdec(self):
        save = os.path.join(self.work, "save")
        result = titles.run("hwopus", "direct", dict(RT_SAVE_DIR=save))
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: failures 0", result.log, text)
        decoded = [m for m in map(DECODED.search, result.log) if m]
        self.assertEqual(len(decoded), 1, text)
        packets, frames, pre_skip = (int(g) for g in decoded[0].groups())
        self.assertEqual(frames, packets * 960, text)

        raw = os.path.join(save, SAVE, "pcm.raw")
        with open(raw, "rb") as stream:
            pcm = array.array("h", stream.read())
        self.assertEqual(len(pcm), frames * 2)
        pcm = pcm[pre_skip * 2:]

        ref_wav = os.path.join(self.work, "ref.wav")
        subprocess.run([OPUSDEC, "--quiet", "--rate", "48000", "--no-dither", SINE_OPUS, ref_wav], check=True,
                       capture_output=True)
        ref = wav_samples(ref_wav)
        count = min(len(pcm), len(ref))
        self.assertGreater(count, 2 * 95000)
        rms = math.sqrt(sum((pcm[i] - ref[i]) ** 2 for i in range(count)) / count) / 32768
        db = 20 * math.log10(rms) if rms else -200.0
        print("difference from opusdec: %.1f dBFS over %d frames" % (db, count // 2))
        self.assertLess(db, -60.0)

        trimmed = os.path.join(self.work, "pcm.raw")
        with open(trimmed, "wb") as stream:
            stream.write(pcm[:count].tobytes())
        stat = subprocess.run([SOX, "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2", trimmed, "-n",
                               "remix", "1", "stat"], capture_output=True, text=True, check=True).stderr
        values = {" ".join(line.partition(":")[0].split()): line.partition(":")[2].strip()
                  for line in stat.splitlines()}
        print(stat)
        self.assertGreaterEqual(float(values["Rough frequency"]), 990, stat)
        self.assertLessEqual(float(values["Rough frequency"]), 1010, stat)


if __name__ == "__main__":
    unittest.main()
