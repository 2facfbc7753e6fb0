"""The bridge inside ovit: the self-test, and the bridge probe module (a
fixture game whose entry function drives the bridge from host-side test
code after the whole start-up): slots.txt and the override's slot, the
limits with their fatal lines, the registers a guest call keeps."""
import os
import shutil
import subprocess
import tempfile
import unittest

OVIT = os.environ["OVIT"]
MODULES = os.environ["FIXTURE_MODULES"]
FILES = os.environ["FIXTURE_FILES"]
PROBE = os.path.join(MODULES, "fixture_game_bridge_probe.so")


class BridgeInOvit(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="hle-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        shutil.copy(os.path.join(FILES, "image.bin"), self.folder)

    def ovit(self, case=None, slots=None, env=None):
        if slots is not None:
            with open(os.path.join(self.folder, "slots.txt"), "w") as f:
                f.write(slots)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("RT_")}
        environment.update(RT_HEADLESS="1", RT_GAME_MODULE=PROBE, XDG_CONFIG_HOME=self.folder)
        if case:
            environment["FIXTURE_BRIDGE_CASE"] = case
        environment.update(env or {})
        result = subprocess.run([OVIT, os.path.join(self.folder, "image.bin"), os.path.join(FILES, "symbols.txt")],
                                cwd=self.folder, env=environment, capture_output=True, text=True, timeout=120)
        return result.returncode, result.stderr.splitlines()

    def test_self_test_runs_for_any_value(self):
        for value in ("0", "", "1"):
            with self.subTest(value=value):
                code, log = self.ovit(env={"RT_HLE_SELFTEST": value})
                self.assertIn("[rt] hle: self-test passed (binding, dispatch, nested CallGuest, float result)", log)
                self.assertEqual(code, 2, "\n".join(log))
        code, log = self.ovit()
        self.assertFalse(any("self-test" in line for line in log))

    def test_override_rewrites_the_bound_slot_again_after_the_guest_restores_it(self):
        code, log = self.ovit("slots", slots="2000 1000\n")
        self.assertEqual(code, 0, "\n".join(log))
        self.assertIn("probe: first host function 0xf1000010", log)
        self.assertIn("probe: slot after override 0xf1000020 (was 0x8001000)", log)
        self.assertIn("probe: sum through the override 1011, slot 0xf1000020", log)
        slot_line = "[rt] hle: 0x8001000: GOT slot 0x8002000 (FillWords+0x0) now points at the host function"
        self.assertEqual(log.count(slot_line), 2, "\n".join(log))
        self.assertFalse(any("no slots.txt" in line for line in log))

    def test_without_slots_file_the_override_is_logged_and_slots_stay(self):
        code, log = self.ovit("slots")
        self.assertEqual(code, 0, "\n".join(log))
        self.assertIn("[rt] hle: no slots.txt: PLT calls to 0x8001000 whose slot is bound may bypass the override", log)
        self.assertIn("probe: slot after override 0x8001000 (was 0x8001000)", log)

    def test_limits_stop_with_their_lines(self):
        cases = [
            ("host-functions", ["probe: 0xf10ffff0 registered", "[rt] FATAL: hle: more than 65535 host functions"]),
            ("overrides", ["probe: override 64", "[rt] FATAL: hle: more than 64 overrides"]),
            ("nine-arguments", ["[rt] FATAL: hle: CallGuest with 9 + 0 arguments (at most 8 each)"]),
        ]
        for case, lines in cases:
            with self.subTest(case=case):
                code, log = self.ovit(case, slots="")
                self.assertEqual(code, 70, "\n".join(log))
                at = 0
                for line in lines:
                    self.assertIn(line, log[at:], "\n".join(log))
                    at = log.index(line, at) + 1
                self.assertNotIn("probe: override 65", log)

    def test_image_segments_are_regions_named_by_their_permissions(self):
        cases = [
            ("store-text", 70, "[rt] FATAL: write of 8 bytes at 0x8000000 violates image .text permissions"),
            ("store-rodata", 70, "[rt] FATAL: write of 8 bytes at 0x8001000 violates image rodata permissions"),
            ("store-data", 0, "probe: stored at 0x8002800"),
        ]
        for case, code, line in cases:
            with self.subTest(case=case):
                result, log = self.ovit(case, env={"RT_NO_FASTMEM": "1"})
                self.assertIn(line, log, "\n".join(log))
                self.assertEqual(result, code)

    def test_guest_call_keeps_the_callers_registers(self):
        code, log = self.ovit("fp-state", slots="")
        self.assertIn("probe: result 0xdead0000, fp result 0x4010000000000000, caller state kept", log,
                      "\n".join(log))
        self.assertEqual(code, 0)

    def test_call_tracing_switches_are_read_at_start(self):
        code, log = self.ovit("sum-five-times", slots="", env={"RT_HLE_TRACE": "SumWords@3"})
        self.assertEqual(code, 0, "\n".join(log))
        self.assertIn("[rt] hle trace: SumWords at 0x8001000 (SumWords+0x0): every call (RT_HLE_TRACE)", log)
        calls = [line for line in log if line.startswith("[rt] hle trace: t=") and " SumWords #" in line]
        self.assertEqual(len(calls), 3, "\n".join(log))
        self.assertTrue(calls[2].endswith(" (no more logged)"), calls[2])
        self.assertIn("probe: summed five times", log)

        code, log = self.ovit("sum-five-times", slots="", env={"RT_HLE_PASSTHROUGH": "Nope"})
        self.assertEqual(code, 70, "\n".join(log))
        self.assertIn("[rt] FATAL: hle: cannot override Nope: 0 symbols.txt entries have that name", log)
        self.assertNotIn("probe: summed five times", log)


if __name__ == "__main__":
    unittest.main()
