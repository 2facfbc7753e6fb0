"""The page table and page reservations seen from outside the process:
its system calls under strace, its resident size in /proc, and its stop
under an address-space limit."""
import os
import re
import resource
import shutil
import signal
import subprocess
import unittest

PROBE = os.environ["PAGE_TABLE_PROBE"]
TABLE_BYTES = (1 << 24) * 4  # 2^(40-16) entries of 4 bytes


class PageTableProbe(unittest.TestCase):
    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_one_reservation_and_its_release(self):
        run = subprocess.run(["strace", "-f", "-e", "trace=mmap,munmap", PROBE, "reserve"],
                             capture_output=True, text=True, check=True)
        trace = run.stderr
        # Only the calls between the probe's two markers belong to the table.
        inside = trace[trace.index("probe: building table"):trace.index("probe: table dropped")]
        maps = re.findall(r"mmap\(NULL, (\d+), PROT_READ\|PROT_WRITE, "
                          r"MAP_PRIVATE\|MAP_ANONYMOUS, -1, 0\) += (0x[0-9a-f]+)", inside)
        big = [(size, addr) for size, addr in maps if int(size) == TABLE_BYTES]
        self.assertEqual(len(big), 1, inside)
        address = big[0][1]
        self.assertRegex(inside, r"munmap\(%s, %d\) += 0" % (address, TABLE_BYTES))

    def test_only_touched_entries_cost_memory(self):
        run = subprocess.run([PROBE, "touch"], capture_output=True, text=True, check=True)
        pages = int(run.stdout.strip())
        # 1000 entries 64 KiB apart: one page each, give or take the
        # probe's own small allocations.
        self.assertGreaterEqual(pages, 990)
        self.assertLess(pages, 1100)

    def test_refused_reservation_stops_after_its_log_line(self):
        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (200000 * 1024, 200000 * 1024))

        run = subprocess.run([PROBE, "allocate", str(10**9)], capture_output=True, text=True,
                             preexec_fn=limit_address_space)
        self.assertEqual(run.returncode, -signal.SIGABRT, run.stderr)
        self.assertIn("Critical: ", run.stderr)
        self.assertIn("common/virtual_buffer.cpp: unreachable "
                      "Unable to allocate 1000000000 bytes of virtual memory", run.stderr)
        self.assertNotIn("allocated", run.stdout)

    def test_allowed_reservation_succeeds(self):
        run = subprocess.run([PROBE, "allocate", str(1 << 20)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), "allocated")


if __name__ == "__main__":
    unittest.main()
