"""Transfers, events and syncs through the NVN layer's own queue, from a
lifted title under ovit (RT_HEADLESS=1) on lavapipe: the title checks every
byte and the event word itself and prints "failures 0"; the run's coverage
lines register every entry point of the command path."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES_CHECK = os.path.join(HERE, "..", "..", "tools", "nvn_entry_names.py")
PREFIX = "[rt] debug: nvn_queue: "


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class NvnQueueTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")

    def test_transfers_events_and_syncs(self):
        result = titles.run("nvn_queue", "direct", {**self.env, "RT_GPU": "nvn"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn(PREFIX + "failures 0", result.log, text)
        self.assertTrue(PREFIX + "sync wait 0, event 42" in result.log or PREFIX + "sync wait 1, event 42" in result.log,
                        text)
        log = os.path.join(result.cwd, "run.log")
        with open(log, "w") as out:
            out.write(text)
        check = subprocess.run([sys.executable, NAMES_CHECK, os.path.join(HERE, "command_path_names.md"), log],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("56 names, 56 registered", check.stdout)


if __name__ == "__main__":
    unittest.main()
