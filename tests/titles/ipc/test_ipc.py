"""IPC from a lifted title under ovit: a session on the named port of a
test service, requests of every form with their replies, domains, the
access list of RT_NPDM, the trace rule, and the malformed requests that
stop the run with their line."""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

CASES = {"calls": 0, "magic": 1, "type9": 2, "object": 3, "toolong": 4, "unknown": 5, "nope": 6,
         "domainids": 7, "hugebuffer": 8, "trace": 9, "bench": 10, "threads": 11, "memory": 12}


def npdm(program_id, entries):
    """An NPDM file: "META", the ACI0 offset at 0x70, ACI0 with the
    program id at +0x10 and the service list at +0x40; each entry a
    control byte (length - 1, bit 7 for a service the title serves)."""
    listing = b"".join(bytes([len(name) - 1 | (0x80 if server else 0)]) + name.encode() for server, name in entries)
    head = bytearray(0x80)
    head[0:4] = b"META"
    head[0x70:0x74] = struct.pack("<I", 0x80)
    aci0 = bytearray(0x40)
    aci0[0:4] = b"ACI0"
    aci0[0x10:0x18] = struct.pack("<Q", program_id)
    aci0[0x28:0x30] = struct.pack("<II", 0x40, len(listing))
    return bytes(head + aci0) + listing


class Ipc(unittest.TestCase):
    def run_case(self, case, lift="direct", env=None):
        result = titles.run("ipc", lift, dict(env or {}, IPC_TITLE_CASE=str(CASES[case])))
        self.addCleanup(titles.cleanup, result)
        return result

    def values(self, result):
        return titles.debug_values(result.log)

    def test_requests_of_every_form_get_their_replies(self):
        for lift in ("direct", "checked"):
            with self.subTest(lift=lift):
                result = self.run_case("calls", lift)
                log = "\n".join(result.log)
                self.assertEqual(result.code, 0, log)
                expected = {
                    "session": 0x30001, "add": 6 << 32 | 0x105, "stub words": 8, "direct words": 3,
                    "direct result": 0, "fail": 0x2a8c02, "fail words": 6, "pointer buffer": 0x8000,
                    "new handles": 3, "child add": 6 << 32 | 0x105, "may access fsp-srv": 1, "may access sm:": 1,
                    "domain id": 1, "domain id again": 1, "domain add": 6 << 32 | 0x105,
                    "domain objects": 2 << 32 | 2 << 16 | 3, "domain close": 0, "object 3 add": 6 << 32 | 0x105,
                    "close": 0, "close message kept": 2, "not a session": 0xE401,
                }
                self.assertEqual({k: self.values(result).get(k) for k in expected}, expected)
                self.assertIn("[rt] debug: copied sreffub", result.log)
                self.assertIn('[rt] svc ConnectToNamedPort("ipc:t") -> 0x30001', result.log)
                self.assertIn("[rt] ipc  ipc:t.Nothing(1) [stub] -> 0x0", result.log)
                self.assertIn("[rt] ipc  ipc:t control.QueryPointerBufferSize", result.log)
                self.assertIn("[rt] ipc  ipc:t.child (domain object 2) closed", result.log)
                self.assertIn("[rt] ipc  ipc:t closed by client", result.log)
                self.assertTrue(any(line.startswith("[rt] ipc: slow request ipc:t.Sleep(6): ")
                                    for line in result.log), log)
                self.assertTrue(any(line.startswith("[rt] ipc  SendSyncRequest on thread:main from ")
                                    for line in result.log), log)

    def test_threads_share_a_session_while_handlers_wait(self):
        for lift, env in (("direct", {}), ("checked", {"RT_GIL": "1"})):
            with self.subTest(lift=lift, env=env):
                result = self.run_case("threads", lift, env)
                log = "\n".join(result.log)
                self.assertEqual(result.code, 0, log)
                values = self.values(result)
                self.assertEqual(values.get("mismatches"), 0, log)
                # Both threads' handlers were waiting at the same time.
                self.assertGreaterEqual(values.get("most in flight", 0), 2, log)

    def test_shared_and_transfer_memory(self):
        result = self.run_case("memory", env={"RT_TRACE_SVC": "1"})
        log = "\n".join(result.log)
        self.assertEqual(result.code, 0, log)
        expected = {"shared copies": 1, "map": 0, "shared word": 0x1234abcd, "unmap": 0, "map a thread": 0xE401,
                    "transfer memory": 0, "lent at its address": 1, "lent size": 0x2000}
        self.assertEqual({k: self.values(result).get(k) for k in expected}, expected)
        self.assertIn("[rt] debug: shared reads shared!", result.log)
        self.assertIn("[rt] svc MapSharedMemory(shmem:title, 0x60000000, 0x1000, 1)", result.log)
        self.assertIn("[rt] svc UnmapSharedMemory(shmem:title, 0x60000000)", result.log)
        self.assertTrue(any(l.startswith("[rt] svc CreateTransferMemory(0x") and l.endswith(", 0x2000, 0) -> 0x50001")
                            for l in result.log), log)

    def test_the_access_list_comes_from_rt_npdm(self):
        folder = tempfile.mkdtemp(prefix="npdm-")
        path = os.path.join(folder, "main.npdm")
        with open(path, "wb") as out:
            out.write(npdm(0x0100000000001000, [(False, "fsp-*"), (True, "ipc:t"), (False, "hid")]))
        result = self.run_case("calls", env={"RT_NPDM": path})
        os.remove(path)
        os.rmdir(folder)
        self.assertEqual(result.code, 0, "\n".join(result.log))
        self.assertIn("[rt] npdm program id 0100000000001000, 2 services allowed", result.log)
        values = self.values(result)
        self.assertEqual((values["may access fsp-srv"], values["may access sm:"]), (1, 0))
        with tempfile.NamedTemporaryFile(suffix=".npdm") as short:
            short.write(b"META" + bytes(96))
            short.flush()
            stopped = self.run_case("calls", env={"RT_NPDM": short.name})
        self.assertEqual(stopped.code, 70, "\n".join(stopped.log))
        self.assertIn("[rt] FATAL: RT_NPDM: %s is not an NPDM" % short.name, stopped.log)

    def test_trace_shows_every_failure_and_the_first_100_successes(self):
        result = self.run_case("trace")
        self.assertEqual(result.code, 0, "\n".join(result.log))
        self.assertEqual(result.log.count("[rt] ipc  ipc:t.Fail(2) -> 0x2a8c02"), 150)
        self.assertEqual(result.log.count("[rt] ipc  ipc:t.Nothing(1) [stub] -> 0x0"), 100)
        quiet = self.run_case("trace", env={"RT_TRACE_SVC": "0"})
        self.assertFalse(any(line.startswith("[rt] ipc  ") for line in quiet.log))

    def test_malformed_requests_stop_with_their_line(self):
        cases = [
            ("magic", "CMIF request to ipc:t has magic 0x12345678"),
            ("type9", "unsupported IPC message type 9 on ipc:t"),
            ("object", "domain request to unknown object 5 on ipc:t"),
            ("toolong", "IPC response does not fit the 0x100-byte message buffer"),
            ("unknown", "unimplemented command 99 on ipc:t (4 payload bytes, 1/0/0/0/0 x/a/b/w/c buffers)"),
            ("nope", 'ConnectToNamedPort("nope"): no HLE implementation'),
            ("domainids", "IPC request to ipc:t is malformed: its domain object ids pass byte 256 of the message"),
            ("hugebuffer", "IPC a buffer 0 of ipc:t.CopyBuffer(3) at 0x"),
        ]
        for case, line in cases:
            with self.subTest(case=case):
                result = self.run_case(case)
                self.assertEqual(result.code, 70, "\n".join(result.log))
                self.assertTrue(any(l.startswith("[rt] FATAL: " + line) for l in result.log), "\n".join(result.log))


if __name__ == "__main__":
    unittest.main()
