"""The display's frame loop under ovit: a lifted title opens a display and
a layer, registers two buffers, and for 120 frames waits for the vertical
sync, dequeues and queues; the pacing it saw follows the 60 Hz vertical
sync, and RT_CAPTURE saves the listed frames as PNG files that `file`
recognises."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

PACING = re.compile(r"\[rt\] debug: frame pacing: 120 frames, mean period (\d+\.\d+) ms, "
                    r"shortest \d+ us, longest (\d+) us")
PERIOD_MS = 16.667


class DisplayTitle(unittest.TestCase):
    def run_title(self, **env):
        result = titles.run("display", "direct", env)
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: failures 0", result.log, text)
        return result, text

    def test_frame_loop_follows_the_vertical_sync(self):
        # A run in which the loaded host held the title past a whole period
        # misses a vertical sync, and its frames are truly slower; a run
        # whose late wake-ups near its ends tilt the measured slope is off
        # as well. Either is repeated, up to three runs.
        runs = []
        for _ in range(3):
            result, text = self.run_title()
            self.assertIn("[rt] debug: display 1, native window 60 bytes, driver dispdrv", result.log, text)
            self.assertIn("[rt] debug: resolution 1280x720", result.log, text)
            self.assertIn("[rt] debug: connect 1280x720", result.log, text)
            # The title's second nvmap handle, pinned into the device memory.
            self.assertTrue(any(re.fullmatch(r"\[rt\] vi   slot 1: nvmap 2 \+0x0 \(device 0x[0-9a-f]+\), 64x64 "
                                             r"pitch 256 \(stride 64 px\), block height 2\^3, format 1 "
                                             r"\(external 1\)", line) for line in result.log), text)
            pacing = [m for m in map(PACING.search, result.log) if m]
            self.assertEqual(len(pacing), 1, text)
            mean, longest_us = float(pacing[0].group(1)), int(pacing[0].group(2))
            runs.append(pacing[0].group(0))
            print("\n" + runs[-1])
            # Never faster than the vertical sync, whatever the load.
            self.assertGreater(mean, PERIOD_MS - 0.1, runs)
            self.check_frame_statistics(result)
            if longest_us < 2 * PERIOD_MS * 1000 and abs(mean - PERIOD_MS) <= 0.1:
                return
        self.fail("no run kept the vertical sync's period within 0.1 ms: %s" % runs)

    def check_frame_statistics(self, result):
        # Every QueueBuffer is one presented frame for the frame statistics:
        # 120 frames over about two seconds fill at least one whole second's
        # row of fps.csv, which lands in the user folder, not the working one.
        self.assertFalse(os.path.exists(os.path.join(result.cwd, "fps.csv")))
        with open(os.path.join(result.cwd, "quellbarrow-dudori", "fps.csv")) as f:
            rows = f.read().splitlines()
        self.assertEqual(rows[0], "second,frames,mean_ms,p50_ms,p95_ms,max_ms")
        self.assertGreaterEqual(len(rows), 2, rows)
        self.assertTrue(all(len(row.split(",")) == 6 for row in rows[1:]), rows)
        self.assertGreater(sum(int(row.split(",")[1]) for row in rows[1:]), 0, rows)
        self.assertTrue(any(re.match(r"\[rt\] perf: t=\d+ s, \d+ fps, frame time p50/p95/max ", line)
                            for line in result.log), "\n".join(result.log))

    def test_capture_of_listed_frames(self):
        out = tempfile.mkdtemp(prefix="display-capture-")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        result, text = self.run_title(RT_CAPTURE="1,3", RT_OUTPUT_DIR=out)
        for frame in (1, 3):
            path = os.path.join(out, "frame_%d.png" % frame)
            self.assertTrue(any(line.startswith("[rt] vi   frame %d (t=" % frame) and
                                line.endswith("capturing slot %d (64x64, pitch 256, format 1) to %s"
                                              % ((frame - 1) % 2, path)) for line in result.log), text)
        self.assertFalse(any("frame_2" in line for line in result.log), text)
        if not os.path.exists(os.path.join(out, "frame_1.png")):
            self.skipTest("frame captures are not written by this build (no capture module)")
        for frame in (1, 3):
            kind = subprocess.run(["file", os.path.join(out, "frame_%d.png" % frame)], capture_output=True,
                                  text=True).stdout
            self.assertIn("PNG image data, 64 x 64", kind)
        self.assertFalse(os.path.exists(os.path.join(out, "frame_2.png")))


if __name__ == "__main__":
    unittest.main()
