"""A mod built into the game module is switched by RT_MODS: its writes go
into the image, its switch byte makes the lifted code take the mod's code,
and start-up logs the mods line."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402


class Mods(unittest.TestCase):
    def run_title(self, *args, **kwargs):
        result = titles.run("mods", *args, **kwargs)
        self.addCleanup(titles.cleanup, result)
        return result

    def mods_lines(self, result):
        return [line for line in result.log if line.startswith("[rt] mods: ")]

    def test_an_enabled_mod_switches_its_code_on(self):
        result = self.run_title("modded", env={"RT_MODS": "M"})
        self.assertEqual(result.code, 22, "\n".join(result.log))
        self.assertEqual(self.mods_lines(result),
                         ["[rt] mods: enabled: M; exefs patches on: M (2 writes); built in: 1"])

    def test_a_mod_not_chosen_keeps_the_games_code(self):
        for env in ({}, {"RT_MODS": "none"}, {"RT_MODS": ",,"}):
            with self.subTest(env=env):
                result = self.run_title("modded", env=env)
                self.assertEqual(result.code, 11, "\n".join(result.log))
                self.assertEqual(self.mods_lines(result), ["[rt] mods: enabled: none; exefs patches on: none; built in: 1"])

    def test_all_enables_every_built_in_mod(self):
        result = self.run_title("modded", env={"RT_MODS": "all"})
        self.assertEqual(result.code, 22, "\n".join(result.log))

    def test_an_unknown_mod_is_a_fatal_stop(self):
        result = self.run_title("modded", env={"RT_MODS": "M,Other"})
        self.assertEqual(result.code, 70)
        self.assertTrue(any(line.startswith("[rt] FATAL: RT_MODS: no mod named Other (mods: M (in the build); the "
                                            "folder: RT_MODS_DIR=") for line in result.log), "\n".join(result.log))

    def test_a_module_without_mods_logs_nothing(self):
        result = self.run_title("direct")
        self.assertEqual(result.code, 11, "\n".join(result.log))
        self.assertEqual(self.mods_lines(result), [])


if __name__ == "__main__":
    unittest.main()
