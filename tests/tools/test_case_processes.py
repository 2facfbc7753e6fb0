"""gtest_batch.py's batches with each case in a forked child
(tests/lib/case_process_main.cpp): every case starts from a fresh state, and
a case that is killed, fails or ends its process with an error fails alone."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.environ["CASE_PROCESS_FIXTURE"]
CASES = ["Fresh.First", "Fresh.Second", "Fresh.NoBatchVariable", "Ends.Killed", "Ends.PassesThenExitsWith3",
         "Ends.FailsItsCheck"]


def run_batch(case_processes):
    """{case: (outcome, recorded text)} of one batch of every case."""
    with tempfile.TemporaryDirectory() as results:
        cases = os.path.join(results, "cases.txt")
        with open(cases, "w") as f:
            f.write("".join(case + "\n" for case in CASES))
        subprocess.run([sys.executable, os.path.join(HERE, "gtest_batch.py"), "run", "--exe", FIXTURE, "--results",
                        results, "--cases", cases] + (["--case-processes"] if case_processes else []),
                       check=True, capture_output=True)
        found = {}
        for name in os.listdir(results):
            stem, _, outcome = name.rpartition(".")
            if outcome in ("passed", "failed", "skipped"):
                with open(os.path.join(results, name)) as f:
                    found[stem] = (outcome, f.read())
        return found


class CaseProcesses(unittest.TestCase):
    def test_each_case_in_its_own_child(self):
        found = run_batch(case_processes=True)
        self.assertEqual(sorted(found), sorted(CASES))
        outcomes = {case: found[case][0] for case in CASES}
        self.assertEqual(outcomes, {"Fresh.First": "passed", "Fresh.Second": "passed",
                                    "Fresh.NoBatchVariable": "passed", "Ends.Killed": "failed",
                                    "Ends.PassesThenExitsWith3": "failed", "Ends.FailsItsCheck": "failed"})
        self.assertIn("was ended by signal %d" % 9, found["Ends.Killed"][1])
        self.assertIn("exited with code 3", found["Ends.PassesThenExitsWith3"][1])
        self.assertIn("Expected equality", found["Ends.FailsItsCheck"][1])

    def test_without_children_the_cases_share_the_process(self):
        # The fixture's check of a fresh state has teeth.
        found = run_batch(case_processes=False)
        self.assertEqual(found["Fresh.First"][0], "passed")
        self.assertEqual(found["Fresh.Second"][0], "failed")

    def test_a_filter_that_names_no_single_case_is_refused(self):
        for pattern in ("Fresh.*", "Fresh.First:Nope.Missing", ""):
            with self.subTest(filter=pattern):
                result = subprocess.run([FIXTURE, "--gtest_filter=" + pattern], capture_output=True, text=True,
                                        env=dict(os.environ, ZUNT_GTEST_CASE_PROCESSES="1"))
                self.assertEqual(result.returncode, 1)
                self.assertIn("case_process_main: ", result.stdout)
                self.assertNotIn("[ RUN      ]", result.stdout)


if __name__ == "__main__":
    unittest.main()
