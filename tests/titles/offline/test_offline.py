"""The log, error-context, network, module-loading and add-on services
under ovit: a title logs through "lm", tries every way online, asks for
add-on content and finally maps a module, which stops the run. strace
watches for any network system call of the whole process tree."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

STRACE = shutil.which("strace") or "strace"  # installed by scripts/setup.sh
PROGRAM_ID = 0x0100ABCD00C0E000


def network_calls(trace_path):
    """The system calls in an strace output file (its exit and signal lines
    are not calls)."""
    with open(trace_path) as stream:
        return [line for line in stream.read().splitlines()
                if line and not re.match(r"^(\d+\s+)?(\+\+\+|---)", line)]


def npdm(program_id):
    """An NPDM file allowing every service, with the given program id."""
    listed = bytes([0]) + b"*"
    aci0 = 0x80
    data = bytearray(aci0 + 0x40 + len(listed))
    data[0:4] = b"META"
    data[0x70:0x74] = aci0.to_bytes(4, "little")
    data[aci0:aci0 + 4] = b"ACI0"
    data[aci0 + 0x10:aci0 + 0x18] = program_id.to_bytes(8, "little")
    data[aci0 + 0x28:aci0 + 0x2C] = (0x40).to_bytes(4, "little")
    data[aci0 + 0x2C:aci0 + 0x30] = len(listed).to_bytes(4, "little")
    data[aci0 + 0x40:] = listed
    return bytes(data)


class OfflineTitle(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="title-offline-test-")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work], check=False)

    def strace(self, *command, output):
        return [STRACE, "-f", "-e", "trace=network", "-o", os.path.join(self.work, output), *command]

    def test_strace_sees_a_socket(self):
        # The oracle itself: a process that makes a socket shows up.
        subprocess.run(self.strace(sys.executable, "-c", "import socket; socket.socket().close()", output="py.trace"),
                       check=True, capture_output=True)
        calls = network_calls(os.path.join(self.work, "py.trace"))
        self.assertTrue(any("socket(" in call for call in calls), calls)

    def test_offline_services_without_a_network_call(self):
        result = titles.run("offline", "direct", wrapper=self.strace(output="ovit.trace"))
        self.addCleanup(titles.cleanup, result)
        log, text = result.log, "\n".join(result.log)
        self.assertEqual(result.code, 70, text)
        self.assertEqual(network_calls(os.path.join(self.work, "ovit.trace")), [])
        expected = [
            "[rt] lm   [sev 2] Main hello",
            "[rt] lm   [sev 2] \\x1b[2Jcleared?",
            "[rt] debug: ectx:aw session open",
        ]
        for port in ("bsd:u", "bsd:s"):
            expected += ["[rt] debug: %s %u: 0x0 ret -1 errno 50" % (port, command) for command in (2, 3, 14)]
            expected.append("[rt] debug: %s close: ret 0 errno 0" % port)
        expected += [
            "[rt] debug: nifm state 1 result 0x1a906e",
            "[rt] debug: nifm events wait: 0xea01",
            "[rt] debug: ssl context made",
            "[rt] debug: aoc count 0 list 0 base 0100000000011000",
            "[rt] debug: aoc events distinct, wait: 0xea01",
            "[rt] debug: ldr:ro 4: 0x0",
            "[rt] debug: ldr:ro 3: 0x0",
            "[rt] debug: ldr:ro 2: 0x0",
            "[rt] debug: ldr:ro 1: 0x0",
            "[rt] debug: mapping a module",
            "[rt] FATAL: the game loads an NRO at run time: it must be lifted ahead of time",
        ]
        self.assertIsNone(titles.lines_in_order(log, expected), text)
        self.assertNotIn("[rt] debug: still running after the module was mapped", log)
        self.assertFalse(any("\x1b" in line for line in log), text)

    def test_add_on_base_id_follows_the_npdm(self):
        path = os.path.join(self.work, "main.npdm")
        with open(path, "wb") as stream:
            stream.write(npdm(PROGRAM_ID))
        result = titles.run("offline", "direct", {"RT_NPDM": path})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertIn("[rt] debug: aoc count 0 list 0 base %016x" % (PROGRAM_ID + 0x1000), result.log, text)


if __name__ == "__main__":
    unittest.main()
