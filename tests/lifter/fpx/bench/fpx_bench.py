#!/usr/bin/env python3
"""Differential bench of the native floating-point fast path.

Every word of the bench (each operation of the fast path, scalar and
vector, single and double precision, every arrangement and element index,
with distinct and with shared registers) runs under qemu-aarch64 on its
operand sets, and on the host as the fast-path text in front of the exact
text (on) and as the exact text alone (off): both must give qemu's V0-V3,
FPSR and NZCV. Then every word runs on and off on the host alone from the
same inputs, FPCR bits that only the host may set included, and the whole
register record must agree. Counts show how often the native path kept its
result, by kind of input.

    fpx_bench.py [--build DIR | --qemu Q --ref R --check C] [--sets N] [--seed S] [--jobs J]

--sets 5000 runs about a million operations each way. Exit status 0: no
difference and the counts as the rules give; 1 otherwise.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", help="build folder holding tests/lifter/fpx")
    parser.add_argument("--qemu", help="qemu-aarch64 (default: from PATH)")
    parser.add_argument("--ref", help="the reference program fpx-ref.elf")
    parser.add_argument("--check", help="the checker fpx-check")
    parser.add_argument("--sets", type=int, default=5000, help="operand sets per word (default 5000)")
    parser.add_argument("--seed", type=int, help="random seed (default: random, printed)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="word chunks run at once")
    args = parser.parse_args(argv)
    if args.build:
        folder = os.path.join(args.build, "tests", "lifter", "fpx")
        args.ref = args.ref or os.path.join(folder, "fpx-ref.elf")
        args.check = args.check or os.path.join(folder, "fpx-check")
    args.qemu = args.qemu or shutil.which("qemu-aarch64")
    if not (args.qemu and args.ref and args.check):
        parser.error("give --build, or --ref and --check (and qemu-aarch64 on PATH or --qemu)")
    if args.sets < 1 or args.jobs < 1:
        parser.error("--sets and --jobs must be at least 1")
    return args


def run_chunk(args, seed, first, count):
    """qemu's records of words first.. into the checker; (status, output)."""
    span = [str(first), str(count), str(args.sets), str(seed)]
    ref = subprocess.Popen([args.qemu, args.ref, "run"] + span, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    check = subprocess.run([args.check, "run"] + span, stdin=ref.stdout, capture_output=True,
                           text=True)
    ref.stdout.close()
    ref_error = ref.stderr.read().decode(errors="replace")
    if ref.wait() != 0:
        return 1, check.stdout + "reference program failed: %s\n" % ref_error
    return check.returncode, check.stdout + check.stderr


def main(argv):
    args = parse_args(argv)
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    try:
        words = len(subprocess.run([args.check, "list"], capture_output=True, text=True,
                                   check=True).stdout.splitlines())
        print("seed %d, %d words, %d operand sets each" % (seed, words, args.sets))
        size = -(-words // (4 * args.jobs))
        chunks = [(first, min(size, words - first)) for first in range(0, words, size)]
        failures = 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for status, output in pool.map(lambda c: run_chunk(args, seed, *c), chunks):
                sys.stdout.write(output)
                sys.stdout.flush()
                failures += status != 0
        own = subprocess.run([args.check, "self", str(args.sets), str(seed)], capture_output=True,
                             text=True)
        sys.stdout.write(own.stdout + own.stderr)
        failures += own.returncode != 0
    except (OSError, subprocess.CalledProcessError) as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    print("no differences" if failures == 0 else "%d runs with differences or wrong counts" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
