"""Threads, memory and waiting under ovit, in both lock modes: the edge
cases of the thread, memory and arbitration calls, the heap's limit, the
stress cases (a mutex, a condition-variable queue, address arbitration),
timeouts and cancellation."""
import concurrent.futures
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

MODES = [("direct", {}), ("checked", {}), ("checked", {"RT_GIL": "1"})]


def values(log):
    found = {}
    for line in log:
        if line.startswith("[rt] debug: "):
            what, _, value = line[len("[rt] debug: "):].rpartition(" ")
            if value.startswith("0x"):
                found[what] = int(value, 16)
    return found


def record(log, what):
    """The fields of a logged memory record: base, size, kind, attributes,
    permissions, the two reference counts and the padding."""
    line = debug_line(log, what + " ")
    return line[len(what) + 1:].split() if line else None


def debug_line(log, prefix):
    for line in log:
        if line.startswith("[rt] debug: " + prefix):
            return line[len("[rt] debug: "):]
    return None


class Sync(unittest.TestCase):
    def run_title(self, name, lift="direct", env=None):
        result = titles.run(name, lift, env, timeout=300)
        self.addCleanup(titles.cleanup, result)
        return result

    def each_mode(self, name, check):
        # The modes run at once: each is a process of its own.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(MODES)) as pool:
            results = list(pool.map(lambda mode: self.run_title(name, *mode), MODES))
        for (lift, env), result in zip(MODES, results):
            with self.subTest(lift=lift, env=env):
                check(result, "\n".join(result.log[-60:]))

    def test_edge_cases(self):
        expected = {
            "create priority 64": 0xE001, "first handle": 0x30001, "first id": 0x49, "core mask": 4,
            "start": 0, "start again": 0xFA01, "exited handle still valid": 0, "main priority": 44,
            "set priority": 0, "processor": 0, "activity": 0, "bad handle": 0xE401,
            "contended word": 0x20001 | 0x40000000, "lock on a changed word": 0, "first waiter saw": 1,
            "second waiter saw": 1, "mutex at the end": 0,
            "heap 8 GiB": 0, "heap base": 0x100000000, "heap 0": 0, "heap again": 0, "map 0x2001 bytes": 0xD401,
            "map": 0, "unmap": 0, "contents back": 1, "map physical half": 0, "map physical whole": 0,
            "info 7 grew by": 0x20000, "info 22 grew by": 0x20000, "unmap physical": 0, "info 22 back": 0,
            "unmap physical below": 0xD401,
        }

        def check(result, log):
            self.assertEqual(result.code, 0, log)
            found = values(result.log)
            for key, value in expected.items():
                self.assertEqual(found.get(key), value, key)
            self.assertTrue(any(line.startswith("[rt] svc CreateThread(entry ") and
                                line.endswith(", prio 44, core 2) -> 0x30001 (id 0x49)") for line in result.log), log)
            self.assertIn("[rt] svc StartThread(thread:0x49)", result.log)
            zero = "00000000"
            mapped = record(result.log, "source while mapped")
            self.assertEqual(mapped[2], "00000004", log)  # the image's data
            self.assertEqual(mapped[3:], [zero] * 5, log)  # no permissions
            self.assertEqual(record(result.log, "source after unmap")[3:], [zero, "00000003", zero, zero, zero], log)
            self.assertEqual(record(result.log, "beyond"),
                             ["0000008000000000", "ffffff8000000000", "00000010"] + [zero] * 5)
            # The gap around the alias's old place runs from the heap's end
            # (4 MiB) to the window's end.
            self.assertEqual(record(result.log, "gap"), ["0000000100400000", "0000007effc00000"] + [zero] * 6, log)

        self.each_mode("sync", check)

    def test_heap_above_its_region_stops(self):
        result = self.run_title("sync_heap_limit")
        self.assertEqual(result.code, 70, "\n".join(result.log))
        self.assertIsNone(titles.lines_in_order(result.log, [
            "[rt] debug: heap 8 GiB 0x0", "[rt] FATAL: SetHeapSize(0x200001000) exceeds the heap region"]))

    def test_mutex_counts_exactly(self):
        def check(result, log):
            self.assertEqual(result.code, 0, log)
            line = debug_line(result.log, "mutex: ")
            self.assertIsNotNone(line, log)
            counted, _, total = line[len("mutex: "):-len(" increments")].partition(" of ")
            self.assertEqual(counted, total, log)

        self.each_mode("sync_mutex", check)

    def test_condition_variable_queue_delivers_in_order(self):
        def check(result, log):
            self.assertEqual(result.code, 0, log)
            self.assertIn(" 0 out of order, sum right", debug_line(result.log, "condvar: ") or "", log)

        self.each_mode("sync_condvar", check)

    def test_address_arbitration_in_all_forms(self):
        expected = {
            "wait type 3": 0xF001, "signal type 3": 0xF001, "wait equal, differs": 0xFA01,
            "wait less, not less": 0xFA01, "decrement, not less": 0xFA01, "word unchanged": 5,
            "decrement, timeout 0": 0xEA01, "word decremented": 4, "increment, differs": 0xFA01,
            "modify, 3 waiters, count 2": 0, "word after 3 waiters": 5, "modify, 1 waiter, count 1": 0,
            "word after 1 waiter": 4, "equal waiters": 0, "modify, no waiters": 0, "word with no waiters": 5,
            "word while decremented": 0xFFFFFFFF, "increment if equal": 0, "decrement waiter": 0,
            "word incremented": 0, "signal all": 0, "less waiters": 0,
        }

        def check(result, log):
            self.assertEqual(result.code, 0, log)
            found = values(result.log)
            for key, value in expected.items():
                self.assertEqual(found.get(key), value, key)
            self.assertIn(", 0 failed signals", debug_line(result.log, "address: ") or "", log)

        self.each_mode("sync_address", check)

    def test_timeouts_and_cancellation(self):
        def check(result, log):
            self.assertEqual(result.code, 0, log)
            for what in ("wait-synchronization", "wait-for-address", "condition"):
                line = debug_line(result.log, "timeout %s " % what)
                self.assertIsNotNone(line, log)
                _, _, code, overshoot_us = line.split()
                self.assertEqual(code, "0xea01", line)
                # Never early; late by less than 20 ms at best of three.
                self.assertTrue(0 <= int(overshoot_us) < 20000, line)
            found = values(result.log)
            self.assertEqual(found.get("cancel"), 0)
            self.assertEqual(found.get("cancelled before"), 0xEC01)
            self.assertEqual(found.get("cancelled during wait"), 0xEC01)
            self.assertEqual(found.get("cancelled during address wait"), 0xEC01)
            self.assertEqual(found.get("cancel bad handle"), 0xE401)

        self.each_mode("sync_timeouts", check)


if __name__ == "__main__":
    unittest.main()
