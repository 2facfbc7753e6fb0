#!/usr/bin/env python3
"""Benchmark (not a test): a scalar floating-point kernel under qemu-aarch64
and lifted, with the native path and without it ("--no-fpx").

    fp_kernel_bench.py --build DIR [--steps N] [--repeat R]

Builds fp_kernel.c with tests/guest/cc, lifts it with tests/guest/lift-run
(which checks that it runs), rebuilds the lifted program with -O2 and, when
the host has FMA, with -O2 -mfma (the double-precision fused operations keep
a native result only with a hardware FMA), and times N steps of each, the
median of R runs. Every run must print what the program prints under qemu.
The start-up of each run (measured with 0 steps) is taken off its time.
"""
import argparse
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "bench"))
from bench_tools import GUEST, host_has_fma, lift as lift_program, run, timed  # noqa: E402


def lift(build, elf, options, flags, work, steps, expected):
    """The lifted program built with `flags`, checked on a short run."""
    keep = os.path.join(work, "lift" + "".join(options) + "".join(flags).replace(" ", ""))
    return lift_program(build, elf, options, flags, keep, [str(steps)], expected)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="build folder with the lifter")
    parser.add_argument("--steps", type=int, default=200000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--qemu", default=shutil.which("qemu-aarch64") or "qemu-aarch64")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="fp-kernel-bench-")
    try:
        elf = os.path.join(work, "fp_kernel.elf")
        run([os.path.join(GUEST, "cc"), "-O2", "-fno-tree-vectorize", "-fno-math-errno",
             os.path.join(HERE, "fp_kernel.c"), "-o", elf])
        expected = run([args.qemu, elf, str(args.steps)])
        short = run([args.qemu, elf, "10"])
        nothing = run([args.qemu, elf, "0"])
        qemu_startup = timed([args.qemu, elf, "0"], None, nothing, args.repeat)
        rows = [("qemu-aarch64",
                 timed([args.qemu, elf, str(args.steps)], None, expected, args.repeat) - qemu_startup)]
        flag_sets = [["-O2"]] + ([["-O2", "-mfma"]] if host_has_fma() else [])
        for flags in flag_sets:
            for options, name in (([], "native path"), (["--no-fpx"], "--no-fpx")):
                command, env = lift(build, elf, options, flags, work, 10, short)
                startup = timed(command + ["0"], env, nothing, args.repeat)
                total = timed(command + [str(args.steps)], env, expected, args.repeat)
                rows.append(("lifted, %s, %s" % (name, " ".join(flags)), total - startup))
        print("%d steps, median of %d runs, start-up taken off" % (args.steps, args.repeat))
        for name, seconds in rows:
            print("  %-34s %7.2f s  %5.2fx qemu" % (name, seconds, seconds / rows[0][1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
