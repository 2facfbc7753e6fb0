"""The first whole road: a title that writes one line with the debug-string
call and returns 3 from main runs under ovit in each memory mode; the
image checks of start-up stop with clear lines."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

START_LINES = {
    "direct": "[rt] memory: direct (lifted code reaches the window itself; exclusives through the helpers)",
    "fastmem": "[rt] memory: fastmem (plain pages inline, GPU-cached pages through the callbacks)",
    "callbacks": "[rt] memory: every access through the callbacks",
}


class Hello(unittest.TestCase):
    def run_title(self, *args, **kwargs):
        result = titles.run("hello", *args, **kwargs)
        self.addCleanup(titles.cleanup, result)
        return result

    def test_runs_in_each_memory_mode(self):
        cases = [("direct", {}, "direct"), ("checked", {}, "fastmem"),
                 ("checked", {"RT_NO_FASTMEM": "0"}, "callbacks")]
        for lift, env, mode in cases:
            with self.subTest(lift=lift, env=env):
                result = self.run_title(lift, env)
                log = "\n".join(result.log)
                self.assertEqual(result.code, 3, log)
                missing = titles.lines_in_order(result.log, [
                    START_LINES[mode], "[rt] threads: parallel (kernel lock only in SVCs)",
                    "[rt] image 0x", "[rt] debug: hello from the title (x0 0, main thread 0x20001)",
                    "[rt] guest exited with code 3"])
                self.assertIsNone(missing, log)
                image_line = [line for line in result.log if line.startswith("[rt] image 0x")][0]
                self.assertRegex(image_line, r"^\[rt\] image 0x[0-9a-f]+ bytes at 0x8000000, \d+ functions, "
                                             r"entry 0x8000000 \(_start\+0x0\)$")

    def test_one_lock_mode_runs_a_checked_lift(self):
        for value in ("1", "0", ""):
            with self.subTest(RT_GIL=value):
                result = self.run_title("checked", {"RT_GIL": value})
                self.assertEqual(result.code, 3, "\n".join(result.log))
                self.assertIn("[rt] threads: one global lock (RT_GIL=1)", result.log)
                self.assertIn(START_LINES["callbacks"], result.log)

    def test_direct_lift_refuses_what_it_cannot_serve(self):
        cases = [({"RT_GIL": "1"}, "RT_GIL=1 (a spin-wait would never reach a preemption point)"),
                 ({"RT_NO_FASTMEM": ""}, "RT_NO_FASTMEM")]
        for env, reason in cases:
            with self.subTest(env=env):
                result = self.run_title("direct", env)
                self.assertEqual(result.code, 70)
                self.assertIn("[rt] FATAL: this lift (direct memory, the kestrune default) does not support %s: "
                              "re-lift with --no-direct-mem" % reason, result.log)

    def test_other_direct_memory_base_stops(self):
        result = self.run_title("wrongbase")
        self.assertEqual(result.code, 70)
        self.assertIn("[rt] FATAL: the lift expects guest memory at host 0x500000000000, the runtime puts it at "
                      "0x400000000000: re-lift", result.log)

    def test_truncated_or_missing_image_stops(self):
        source = os.path.join(titles.title_dir("hello"), "image.bin")
        size = os.path.getsize(source)
        probe = self.run_title("direct", image="/nonexistent/image.bin")
        self.assertIn("[rt] FATAL: game: the image file /nonexistent/image.bin does not exist", probe.log)
        short = os.path.join(probe.cwd, "image.bin")
        with open(source, "rb") as f, open(short, "wb") as out:
            out.write(f.read()[:-1])
        result = self.run_title("direct", image=short)
        self.assertEqual(result.code, 70)
        self.assertIn("[rt] FATAL: game: the image file %s is 0x%x bytes, but the lifted code expects 0x%x"
                      % (short, size - 1, size),
                      result.log)


if __name__ == "__main__":
    unittest.main()
