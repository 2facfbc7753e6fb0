"""Diagnostics of guest threads on the stats title: the profiler finds the
busy loop, the thread report and wait statistics lines, the wait trace
file, and a thread dump on SIGUSR1 whose host frames addr2line resolves."""
import csv
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

MAIN_ID = "72"


class Stats(unittest.TestCase):
    def run_title(self, env):
        result = titles.run("stats", "direct", env)
        self.addCleanup(titles.cleanup, result)
        self.assertEqual(result.code, 0, "\n".join(result.log))
        return result

    def test_profiler_names_the_busy_loop(self):
        result = self.run_title({"RT_PROFILE_GUEST": "work", "RT_PROFILE_PERIOD": "1"})
        log = result.log
        self.assertTrue(any(re.fullmatch(r"\[rt\] profile: sampling work \(id \d+\)", l) for l in log), log)
        reports = [i for i, l in enumerate(log) if re.match(r"\[rt\] profile: work, \d+ samples: guest code ", l)]
        self.assertGreaterEqual(len(reports), 1, "\n".join(log))
        for index in reports:
            # The first function line is the hottest one.
            self.assertRegex(log[index + 1], r"^\[rt\] profile:\s+[\d.]+ %  0x[0-9a-f]+ \(busy_loop\+0x0\); sites \+0x")
        # No other thread is sampled.
        self.assertFalse(any(l.startswith("[rt] profile: mainloop") for l in log))

    def test_thread_report_and_wait_statistics_each_second(self):
        result = self.run_title({"RT_THREAD_STATS": "1", "RT_WAIT_STATS": "1"})
        threads = [l for l in result.log if l.startswith("[rt] threads: t=")]
        self.assertRegex(threads[0], r"^\[rt\] threads: t=1 s \(uptime [\d.]+ s\): ")
        self.assertTrue(any(re.search(r"work \(id \d+\) busy \d+ ms", l) for l in threads), threads)
        waits = [l for l in result.log if l.startswith("[rt] waits: t=")]
        self.assertRegex(waits[0], r"^\[rt\] waits: t=1 s: sleep \d+ \(\d+ < 1 ms; asked [\d.]+ ms, took [\d.]+ ms\); "
                                   r"timed wait [1-9]\d* \(0 < 1 ms; asked [\d.]+ ms, took [\d.]+ ms\); yield \d+$")

    def test_wait_trace_rows_of_the_chosen_thread(self):
        out = tempfile.mkdtemp(prefix="waits-")
        self.addCleanup(shutil.rmtree, out, True)
        result = self.run_title({"RT_TRACE_WAITS": MAIN_ID, "RT_OUTPUT_DIR": out})
        self.assertFalse(os.path.exists(os.path.join(result.cwd, "waits.csv")))
        with open(os.path.join(out, "waits.csv")) as f:
            header = f.readline()
            rows = list(csv.reader(f))
        self.assertEqual(header, "kind,t_ms,ms,thread,svc,what,woken_by,chain\n")
        waits = [r for r in rows if r[0] == "wait"]
        self.assertGreaterEqual(len(waits), 30)
        for row in waits:
            self.assertEqual(len(row), 8, row)
            self.assertEqual(row[3], MAIN_ID)
            self.assertIn(row[4], ("WaitSynchronization", "SleepThread"))
            self.assertRegex(row[7], r"^[0-9a-f]+(;[0-9a-f]+)*$")
        timed = [r for r in waits if r[4] == "WaitSynchronization"]
        self.assertEqual({r[5] for r in timed}, {"event:user"})
        self.assertTrue(all(float(r[2]) >= 99.0 for r in timed), timed)  # 100 ms limits, never woken
        self.assertEqual({r[6] for r in timed}, {"0"})


class Running:
    """The long title in the background: its log lines as they come, the
    time each watched text first arrived, and its threads' names."""
    WATCHED = ("ready", "thread dump at", "end of thread dump")

    def __init__(self, test, env=None):
        self.process, cwd = titles.start("stats_long", env=env)
        test.addCleanup(shutil.rmtree, cwd, True)
        test.addCleanup(self.process.wait)
        test.addCleanup(self.process.kill)
        self.lines, self.arrived = [], {}
        self.dumped = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + 120  # a loaded machine starts the sanitizer build slowly
        while "ready" not in self.arrived and time.monotonic() < deadline and self.process.poll() is None:
            time.sleep(0.05)
        test.assertIn("ready", self.arrived, "\n".join(self.lines))

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))
            for key in self.WATCHED:
                if key in line and key not in self.arrived:
                    self.arrived[key] = time.monotonic()
            if "end of thread dump" in line:
                self.dumped.set()
        self.dumped.set()

    def stop(self):
        self.process.kill()
        self.process.wait()

    def thread_names(self):
        """The kernel's names of the process's threads (/proc); stops the
        title."""
        task = "/proc/%d/task" % self.process.pid
        names = set()
        for tid in os.listdir(task):
            try:
                with open(os.path.join(task, tid, "comm")) as f:
                    names.add(f.read().strip())
            except FileNotFoundError:
                pass
        self.stop()
        return names


class Threads(unittest.TestCase):
    def test_thread_statistics_switch_starts_the_report_thread(self):
        for value, on in (("1", True), ("yes", True), ("0", False), ("00", False), ("", False)):
            with self.subTest(value=value):
                names = Running(self, {"RT_THREAD_STATS": value}).thread_names()
                self.assertIn("rt diagnostics", names)
                self.assertEqual("rt thread stats" in names, on, names)
                self.assertNotIn("rt profiler", names)

    def test_profile_words_start_the_profiler(self):
        for value, profiler in (("work", True), (",,work,", True), ("", False)):
            with self.subTest(value=value):
                names = Running(self, {"RT_PROFILE_GUEST": value}).thread_names()
                self.assertIn("rt thread stats", names)  # statistics come on with the profile switch
                self.assertEqual("rt profiler" in names, profiler, names)


class Dump(unittest.TestCase):
    def test_sigusr1_dumps_guest_threads_and_host_stacks(self):
        running = Running(self)
        lines, arrived = running.lines, running.arrived
        mutex = int(re.search(r"ready, mutex at (0x[0-9a-f]+)", "\n".join(lines)).group(1), 16)
        waiting = "    waiting: cv key 0x0, mutex 0x%x, arbiter 0x0" % mutex
        # The locker thread may not have reached its wait when the title says
        # it is ready: a dump without the wait is asked for again.
        sent = time.monotonic()
        for _ in range(5):
            running.dumped.clear()
            running.process.send_signal(signal.SIGUSR1)
            self.assertTrue(running.dumped.wait(60), "\n".join(lines))
            if any(waiting in line for line in lines):
                break
            time.sleep(0.5)
        log = "\n".join(lines)
        print("dump: first line %.0f ms, last line %.0f ms after the signal"
              % ((arrived["thread dump at"] - sent) * 1000, (arrived["end of thread dump"] - sent) * 1000))
        self.assertIsNone(titles.lines_in_order(lines, [
            "[rt] thread dump at t=", '[rt] --- guest thread main "mainloop" (host tid ',
            "[rt] host stacks (resolve ovit frames with addr2line -f -C -e ovit <offset>):",
            "[rt] end of thread dump"]), log)
        self.assertRegex(log, r'--- guest thread 0x[0-9a-f]+ "work" \(host tid \d+\), running, ')
        self.assertIn(waiting, log)
        memory = [l for l in lines if l.startswith("[rt]     memory at 0x%x-0x40:" % mutex)]
        self.assertEqual(len(memory), 1, log)
        words = memory[0].split(":", 1)[1].split(" ")[1:]
        self.assertEqual(len(words), 32)
        self.assertTrue(words[16].startswith("[") and int(words[16][1:], 16) & 0x40000000, words)

        # A host frame of ovit, resolved the way the dump line says.
        offsets = re.findall(r"/ovit\(\+(0x[0-9a-f]+)\)", log)
        self.assertTrue(offsets, log)
        resolved = subprocess.run(["addr2line", "-f", "-C", "-e", titles.OVIT] + offsets, capture_output=True,
                                  text=True, check=True).stdout.splitlines()[::2]
        self.assertTrue(any("rt::" in name for name in resolved), resolved)


if __name__ == "__main__":
    unittest.main()
