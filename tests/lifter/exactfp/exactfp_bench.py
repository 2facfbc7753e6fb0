#!/usr/bin/env python3
"""Differential bench of the exact floating-point texts against qemu-aarch64.

For every form (FADD, FSUB, FMUL, FNMUL, FDIV, FSQRT, FMAX, FMIN, FMAXNM,
FMINNM, FMADD, FMSUB, FNMADD, FNMSUB, FABS, FNEG, FMOV register and
immediate, and the compare and step forms of the exact emitters, single and
double) the reference program runs each operand set under qemu-aarch64 under
all 16 combinations of rounding mode, FZ and DN, and the checker runs the
lifter's text for the same word from the same state, once with the native
path and once without it ("--no-fpx"), and compares registers V0-V3, FPSR
and NZCV. The edge cases with architecturally fixed results run as well.

    exactfp_bench.py [--build DIR | --qemu Q --ref R --check C]
                     [--sets N] [--seed S] [--form NAME]... [--jobs J] [--edges-only]

NAME is a form ("fadd/s") or an instruction ("fadd": both precisions).
Exit status 0: no difference; 1: differences or a failed step.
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
    parser.add_argument("--build", help="build folder holding tests/lifter/exactfp")
    parser.add_argument("--qemu", help="qemu-aarch64 (default: from PATH)")
    parser.add_argument("--ref", help="the reference program exactfp-ref.elf")
    parser.add_argument("--check", help="the checker exactfp-check")
    parser.add_argument("--sets", type=int, default=50000,
                        help="operand sets per form, each under 16 settings (default 50000)")
    parser.add_argument("--seed", type=int, help="random seed (default: random, printed)")
    parser.add_argument("--form", action="append", help="form or instruction to run (repeatable)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="forms run at once")
    parser.add_argument("--edges-only", action="store_true", help="run only the edge cases")
    args = parser.parse_args(argv)
    if args.build:
        folder = os.path.join(args.build, "tests", "lifter", "exactfp")
        args.ref = args.ref or os.path.join(folder, "exactfp-ref.elf")
        args.check = args.check or os.path.join(folder, "exactfp-check")
    args.qemu = args.qemu or shutil.which("qemu-aarch64")
    if not (args.qemu and args.ref and args.check):
        parser.error("give --build, or --ref and --check (and qemu-aarch64 on PATH or --qemu)")
    if args.sets < 1 or args.jobs < 1:
        parser.error("--sets and --jobs must be at least 1")
    return args


def list_forms(check):
    """(index, name, has native path) of every form the checker knows."""
    out = subprocess.run([check, "list"], capture_output=True, text=True, check=True).stdout
    forms = []
    for line in out.splitlines():
        index, name, native = line.split()
        forms.append((int(index), name, native == "1"))
    return forms


def select(forms, names):
    if not names:
        return forms
    chosen = [f for f in forms if f[1] in names or f[1].split("/")[0] in names]
    unknown = [n for n in names if not any(n in (f[1], f[1].split("/")[0]) for f in forms)]
    if unknown:
        raise ValueError("unknown form %s" % ", ".join(unknown))
    return chosen


def pipe(args, ref_args, check_args):
    """Runs the reference under qemu into the checker; (status, output)."""
    ref = subprocess.Popen([args.qemu, args.ref] + ref_args, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    check = subprocess.run([args.check] + check_args, stdin=ref.stdout, capture_output=True,
                           text=True)
    ref.stdout.close()
    ref_error = ref.stderr.read().decode(errors="replace")
    ref_status = ref.wait()
    output = check.stdout + check.stderr
    if ref_status != 0:
        return 1, output + "reference program failed (%d): %s" % (ref_status, ref_error)
    return check.returncode, output


def run_form(args, seed, form):
    index = form[0]
    return pipe(args, ["run", str(index), str(args.sets), str(seed)],
                ["run", str(index), str(args.sets), str(seed)])


def main(argv):
    args = parse_args(argv)
    try:
        failures = 0
        status, output = pipe(args, ["edge"], ["edge"])
        sys.stdout.write(output)
        failures += status != 0
        if not args.edges_only:
            seed = args.seed if args.seed is not None else random.randrange(1 << 32)
            forms = select(list_forms(args.check), args.form)
            print("seed %d, %d forms, %d operand sets each under 16 settings" % (
                seed, len(forms), args.sets))
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                for status, output in pool.map(lambda f: run_form(args, seed, f), forms):
                    sys.stdout.write(output)
                    sys.stdout.flush()
                    failures += status != 0
    except (OSError, ValueError, subprocess.CalledProcessError) as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    print("%s" % ("no differences" if failures == 0 else "%d runs with differences" % failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
