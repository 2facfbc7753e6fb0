"""Shared parts of the benchmarks: running commands, timing them, counting
their instructions with callgrind, and building a lifted program once so
that it can be run many times without lifting it again."""
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GUEST = os.path.join(ROOT, "tests", "guest")


def run(command, env=None):
    """The standard output of a command that must succeed (else exits)."""
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (result.returncode, " ".join(command), result.stdout,
                                            result.stderr[-4000:]))
    return result.stdout


def check_output(name, output, expected):
    if output != expected:
        sys.exit("%s printed %r, expected %r" % (name, output, expected))


def timed_runs(command, env, expected, repeat):
    """Wall seconds and processor seconds (user and system) of `repeat`
    runs, each of which must print `expected`."""
    walls, cpus = [], []
    for _ in range(repeat):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        output = run(command, env)
        walls.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        check_output(command[0], output, expected)
    return walls, cpus


def timed(command, env, expected, repeat):
    """Median wall seconds of `repeat` runs; each must print `expected`."""
    return statistics.median(timed_runs(command, env, expected, repeat)[0])


# What valgrind prints when it stops at an instruction it cannot decode.
DECODER_LIMIT = re.compile(r"unhandled instruction bytes|Illegal opcode at address")


def instructions(command, env, expected):
    """Instructions the whole run executes on the host, by callgrind (for
    qemu-aarch64: qemu's own instructions, its translated code included);
    None where callgrind cannot decode the program."""
    with tempfile.NamedTemporaryFile(prefix="callgrind-", suffix=".out") as out:
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name] + command,
                                capture_output=True, text=True, env=env)
        if result.returncode != 0 and DECODER_LIMIT.search(result.stderr):
            # valgrind's decoder lacks some encodings clang emits (a VEX move of
            # a vector register): the run has no count, the others still do.
            print("no count for %s: callgrind cannot decode one of its instructions" % command[0], file=sys.stderr)
            return None
        if result.returncode != 0:
            sys.exit("callgrind failed (%d): %s\n%s" % (result.returncode, " ".join(command), result.stderr[-4000:]))
        check_output("callgrind " + command[0], result.stdout, expected)
        for line in open(out.name):
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    sys.exit("no instruction count in callgrind's output for %s" % " ".join(command))


def host_has_fma():
    try:
        with open("/proc/cpuinfo") as f:
            return " fma " in f.read().replace("\n", " ")
    except OSError:
        return False


def lift(build, elf, options, flags, keep, check_args, expected, extra_env=None):
    """Lifts `elf` with tests/guest/lift-run (kestrune `options`, the lifted
    C compiled with `flags`, lift-run's environment with `extra_env`) in the
    folder `keep`, checks that a run with `check_args` prints `expected`,
    and returns the command prefix and environment that run the built
    program again (arguments follow)."""
    env = dict(os.environ, ZUNT_BUILD=build, LIFT_RUN_KEEP=keep, LIFT_RUN_CFLAGS=" ".join(flags),
               **(extra_env or {}))
    output = run([os.path.join(GUEST, "lift-run")] + options + [elf] + check_args, env)
    check_output("lifted %s %s" % (os.path.basename(elf), " ".join(options)), output, expected)
    with open(elf, "rb") as f:
        header = f.read(18)
    # Position-independent programs run at the base lift-run uses for them.
    base = "8000000" if header[16] == 3 else "0"
    run_env = dict(os.environ, LIFT_RUN_IMAGE=os.path.join(keep, "out", "image.bin"), LIFT_RUN_BASE=base)
    return [os.path.join(keep, "program"), elf], run_env
