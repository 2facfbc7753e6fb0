"""A lift that fails part-way leaves the output folder as it was: the earlier
lift's files unchanged, no partial or temporary file, and no folder where
there was none. The failures are real write failures: a full disk (a small
tmpfs in a user and mount namespace, where the system allows one) and a file
size limit."""
import hashlib
import os
import resource
import shlex
import signal
import subprocess
import unittest

from zunt_test import KESTRUNE, TempDir, fixture, run

MODULE = fixture("emit_fixture.elf")
# The second lift differs from the first in the runtime header, the memory
# header and every function file, so it writes several files before the one
# that does not fit.
FIRST = ["--no-trace-pc"]
SECOND = ["--no-fpx", "--no-direct-mem"]
# Larger than the second lift's headers, smaller than its function file.
FILE_SIZE_LIMIT = 16 * 1024


def snapshot(folder):
    """Every file of the folder with a digest of its bytes."""
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = hashlib.sha256(f.read()).hexdigest()
    return files


def lift(out, options, **kwargs):
    return run([KESTRUNE, MODULE, "-o", out, *options], **kwargs)


def with_file_size_limit():
    """The lifter's writes fail with EFBIG past the limit (the signal that
    would end it instead is ignored)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


def namespaces_allowed():
    try:
        return subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode == 0
    except OSError:
        return False


class FailedRuns(unittest.TestCase):
    def assert_failed_writing(self, result, out, reason):
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stderr, rf"^error: cannot write {out}/[\w.]+: {reason}\n$")
        self.assertNotIn("emitted", result.stdout)

    def test_file_size_limit_leaves_the_earlier_output(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "out")
            self.assertEqual(lift(out, FIRST).returncode, 0)
            before = snapshot(out)
            result = lift(out, SECOND, preexec_fn=with_file_size_limit)
            self.assert_failed_writing(result, out, "File too large")
            self.assertEqual(snapshot(out), before)
            # The same lift without the limit succeeds and changes the files.
            self.assertEqual(lift(out, SECOND).returncode, 0)
            self.assertNotEqual(snapshot(out), before)

    def test_failed_run_into_a_new_folder_leaves_no_folder(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "a", "b", "out")
            result = lift(out, SECOND, preexec_fn=with_file_size_limit)
            self.assert_failed_writing(result, out, "File too large")
            self.assertEqual(os.listdir(tmp), [])

    def test_a_folder_that_cannot_be_made_fails_before_discovery(self):
        with TempDir() as tmp:
            blocker = os.path.join(tmp, "file")
            with open(blocker, "w") as f:
                f.write("x")
            out = os.path.join(blocker, "out")
            result = lift(out, [])
            self.assertEqual((result.returncode, result.stdout), (1, ""))
            self.assertEqual(result.stderr, f"error: cannot create folder {out}: Not a directory\n")

    @unittest.skipUnless(namespaces_allowed(), "no user and mount namespaces to mount a tmpfs in")
    def test_full_disk_leaves_the_earlier_output(self):
        with TempDir() as tmp:
            disk = os.path.join(tmp, "disk")
            os.mkdir(disk)
            out = os.path.join(disk, "out")
            q = shlex.quote
            lifter = " ".join(q(a) for a in [KESTRUNE, MODULE, "-o", out])
            # Inside the namespace: a 256 KiB tmpfs, the first lift, digests,
            # the disk filled up to 20 KiB, the second lift, digests again.
            script = f"""
                mount -t tmpfs -o size=256k tmpfs {q(disk)} || exit 99
                {lifter} {' '.join(FIRST)} > /dev/null || exit 98
                (cd {q(out)} && sha256sum *) > {q(tmp)}/before
                dd if=/dev/zero of={q(disk)}/spare bs=1024 count=20 2> /dev/null
                dd if=/dev/zero of={q(disk)}/filler bs=4096 2> /dev/null
                rm {q(disk)}/spare
                {lifter} {' '.join(SECOND)} > {q(tmp)}/stdout 2> {q(tmp)}/stderr
                echo $? > {q(tmp)}/status
                (cd {q(out)} && sha256sum * && ls -A) > {q(tmp)}/after
            """
            setup = subprocess.run(["unshare", "-rm", "sh", "-c", script], capture_output=True, text=True)
            self.assertEqual(setup.returncode, 0, setup.stderr)

            def read(name):
                with open(os.path.join(tmp, name)) as f:
                    return f.read()

            result = subprocess.CompletedProcess([], int(read("status")), read("stdout"), read("stderr"))
            self.assert_failed_writing(result, out, "No space left on device")
            before, after = read("before"), read("after")
            names = sorted(line.split()[1] for line in before.splitlines())
            self.assertEqual(after, before + "\n".join(names) + "\n")


if __name__ == "__main__":
    unittest.main()
