"""Helpers of the guest tests: building programs with tests/guest/cc and
running them under qemu-aarch64, natively or through tests/guest/lift-run."""
import os
import resource
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CC = os.path.join(HERE, "cc")
LIFT_RUN = os.path.join(HERE, "lift-run")
QEMU = os.environ.get("QEMU") or "qemu-aarch64"
LINKS = {"fixed": [], "pie": ["-static-pie"]}


def _no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(args, cwd=None, env=None):
    """(exit code or minus the signal, stdout bytes, stderr text)."""
    result = subprocess.run([str(a) for a in args], capture_output=True, cwd=cwd, env=env, preexec_fn=_no_core,
                            timeout=600)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def build(sources, out, *flags):
    code, stdout, stderr = run([CC, "-O2", "-Wall", "-Werror", *flags, *sources, "-o", out])
    if code != 0:
        raise AssertionError("cc %s failed:\n%s%s" % (" ".join(sources), stdout.decode(), stderr))
    return out


class Workspace:
    """A temporary folder for built programs; qemu runs in it, so a core
    file could never land in the source tree."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="guest-test-")
        self.path = self._dir.name

    def file(self, name):
        return os.path.join(self.path, name)

    def qemu(self, program, *args):
        return run([QEMU, program, *args], cwd=self.path)

    def lift_run(self, options, program, *args, keep=None, kestrune=None):
        """Lifts, builds and runs the program; with `keep` the build stays in
        that folder, to run again with kept_run; with `kestrune`, lifted by
        that lifter."""
        env = dict(os.environ)
        if keep:
            env["LIFT_RUN_KEEP"] = keep
        if kestrune:
            env["KESTRUNE"] = kestrune
        return run([LIFT_RUN, *options, program, *args], cwd=self.path, env=env)

    def kept_run(self, keep, base, program, *args):
        """Runs a build that lift_run kept again, with other arguments (the
        image at `base`, as lift-run maps it)."""
        env = dict(os.environ, LIFT_RUN_IMAGE=os.path.join(keep, "out", "image.bin"), LIFT_RUN_BASE=base)
        return run([os.path.join(keep, "program"), program, *args], cwd=self.path, env=env)

    def close(self):
        self._dir.cleanup()
