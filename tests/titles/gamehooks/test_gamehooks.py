"""The game hooks on the game-hook title, whose engine pieces stand at the
supported game's addresses: under ovit-test (whose code table is the
title's own code) every hook acts and the title sees it; under ovit (the
built-in table, not filled in) every hook logs its off line and the title
runs its own code."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

HOOKED = {"RT_FPS": "60", "RT_BLOOM": "off", "RT_SPEEDUP": "2x", "RT_BP_TRACE": "all"}
OFF_LINES = [
    "[rt] sequencer fix: off (the game's code at 0x9e4f7e0 is not 1.0.1's)",
    "[rt] bt pacing: off (the game's code at 0xb173df0 is not 1.0.1's)",
    "[rt] bramock fix: off (the game's code at 0xaee565c is not 1.0.1's)",
    "[rt] bp trace: off (the game's code at 0x8d921f8 is not 1.0.1's)",
    "[rt] cvars: off (the game's code at 0x8a76fac is not 1.0.1's): the effect options do nothing",
    "[rt] speed-up: off (the game's code at 0xaf53be8 is not 1.0.1's)",
]


class GameHooks(unittest.TestCase):
    def run_title(self, program, lift="modded", env=None):
        saved = titles.OVIT
        titles.OVIT = program
        try:
            result = titles.run("gamehooks", lift, env)
        finally:
            titles.OVIT = saved
        self.addCleanup(titles.cleanup, result)
        return result

    def test_every_hook_acts_under_the_test_runtime(self):
        result = self.run_title(os.environ["OVIT_TEST"], env=HOOKED)
        log = "\n".join(result.log)
        self.assertEqual(result.code, 0, log)
        for line in ["[rt] mods: [60FPS v1.0.1] on for RT_FPS=60",
                     "[rt] sequencer fix: on (repeater events every frame above 30 fps)",
                     "[rt] bt pacing: on (behaviour-tree steps at most every 1/30 s above 30 fps; RT_BT_PACING=0: off)",
                     "[rt] bramock fix: on (Mega Bramock stays home after its rush attack; RT_BRAMOCK_FIX=0: off)",
                     "[rt] speed-up: on (x2 while rstick is held; RT_SPEEDUP, RT_SPEEDUP_BUTTON)",
                     "[rt] cvars: set before the game started: r.BloomQuality=0",
                     "[rt] sequencer fix: update #1 swept (10+0.2, 10+0.7] within tick 10: from the tick",
                     "[rt] bt pacing: step #1 of a behaviour tree held one frame (1 steps taken so far)",
                     "[rt] debug: cvars: r.BloomQuality 0, set by 0x9000000"]:
            self.assertIn(line, result.log, log)
        self.assertTrue(any(re.fullmatch(r"\[rt\] bramock fix: Mega Bramock's UnHideBone patched \(script at 0x[0-9a-f]+\): "
                                         r"no teleport after the attack has ended", line) for line in result.log), log)
        traced = [line for line in result.log if line.startswith("[rt] bp: ")]
        self.assertEqual(len(traced), 2, log)
        for line in traced:
            self.assertRegex(line, r"^\[rt\] bp: f\d+ BP_Hero_0 Hero_C: Hero_C::Attack\(5\)$")

    def test_every_hook_is_off_under_ovit(self):
        result = self.run_title(os.environ["OVIT"], env=HOOKED)
        log = "\n".join(result.log)
        self.assertEqual(result.code, 30, log)
        self.assertEqual([line for line in result.log if ": off (the game's code at" in line], OFF_LINES, log)

    def test_without_the_frame_rate_mod_no_fix_is_tried(self):
        result = self.run_title(os.environ["OVIT_TEST"], lift="direct", env={"RT_FPS": "60"})
        log = "\n".join(result.log)
        self.assertEqual(result.code, 99, log)  # the frame rate stays 30
        self.assertFalse(any(line.startswith(("[rt] sequencer fix:", "[rt] bt pacing:", "[rt] bramock fix:"))
                             for line in result.log), log)


if __name__ == "__main__":
    unittest.main()
