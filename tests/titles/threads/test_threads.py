"""Guest threads under ovit: two threads running at once in both lock
modes, a thread that exits deep in lifted code, and the main thread's
own exit."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

MODES = [("direct", {}), ("checked", {}), ("checked", {"RT_GIL": "1"})]


class Threads(unittest.TestCase):
    def run_title(self, *args, **kwargs):
        result = titles.run(*args, **kwargs)
        self.addCleanup(titles.cleanup, result)
        return result

    def test_two_threads_each_finish_their_jumps(self):
        for lift, env in MODES:
            with self.subTest(lift=lift, env=env):
                result = self.run_title("threads", lift, dict(env, RT_TRACE_SVC="1"))
                log = "\n".join(result.log)
                self.assertEqual(result.code, 0, log)
                self.assertIn("[rt] debug: sums 3000000 3000000", result.log)
                self.assertIn("[rt] svc StartThread(thread:0x4a)", result.log)

    def test_thread_exit_unwinds_lifted_frames(self):
        for lift, env in MODES:
            with self.subTest(lift=lift, env=env):
                result = self.run_title("threads_deep_exit", lift, env)
                log = "\n".join(result.log)
                self.assertEqual(result.code, 7, log)
                self.assertIsNone(titles.lines_in_order(result.log, [
                    "[rt] thread 0x49 (id 0x49) exited", "[rt] debug: the thread is gone, marks 0",
                    "[rt] guest exited with code 7"]), log)

    def test_main_thread_exit_ends_the_process_with_0(self):
        result = self.run_title("threads_main_exit")
        self.assertEqual(result.code, 0, "\n".join(result.log))
        self.assertIsNone(titles.lines_in_order(result.log, ["[rt] svc ExitThread (main)",
                                                             "[rt] guest exited with code 0"]))


if __name__ == "__main__":
    unittest.main()
