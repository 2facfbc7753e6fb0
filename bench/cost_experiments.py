#!/usr/bin/env python3
"""Benchmark (not a test): what in the lifted text costs the most.

    bench/cost_experiments.py [--build DIR] [--kernel NAME]... [--jobs N] [--runs N] [--quick]

Every kernel of bench/ is built for AArch64 as bench/run.py builds it and
lifted as the game build lifts and compiles (lift-run --game-flags, direct
memory). Copies of the kept lifted C are then rewritten by hand
(bench/text_rewrites.py), one habit of the generated text taken out each,
recompiled with the same commands and run:

  registers   x0-x30 and sp in local variables of each lifted function
              instead of the context record (stored back around calls and
              returns)
  gate        the floating-point gate without its test of FPSR and FPCR (as
              it runs once the first inexact result has opened it)
  all         both

The lifter itself now keeps the flags in locals, computes only the flags
that can be read and moves whole vector registers in one 16-byte access,
which earlier rewrites measured ("flags", "both", "vector" in
docs/performance.md).

Each program must print the checksum the native build prints. The report
gives the instructions of one run on the kernel's counting size (callgrind,
as bench/run.py counts them) and the median wall time of --runs runs of the
same size, both beside the unchanged lifted text. A rewrite that finds
nothing to change in a kernel is left out of its row; one that changes
nothing in any kernel is an error (the lifted text changed its shape).
--quick runs tiny sizes once and only checks the checksums.
"""
import argparse
import concurrent.futures
import glob
import importlib.machinery
import os
import shutil
import statistics
import sys
import tempfile
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import text_rewrites  # noqa: E402
from bench_tools import GUEST, ROOT, check_output, instructions, lift, run, timed_runs  # noqa: E402
from run import HOST_FLAGS, KERNELS, guest_flags  # noqa: E402

# The game frame prints other bits natively than lifted (the compilers fuse
# differently): the rewrites are checked against the native checksum.
KERNELS = [k for k in KERNELS if k[1] != "frame"]

GAME = ["--game-flags"]
# Each step: the files it rewrites and a function of (text, lifted folder).
EXPERIMENTS = {
    "registers": [("funcs", lambda t, out: text_rewrites.cache_in_locals(t, True, False, fp_helpers(out)))],
    "gate": [("headers", lambda t, out: text_rewrites.open_gate(t))],
}
EXPERIMENTS["all"] = EXPERIMENTS["registers"] + EXPERIMENTS["gate"]


def fp_helpers(out):
    """The text of the lifted floating-point helpers."""
    text = ""
    for path in sorted(glob.glob(os.path.join(out, "funcs_fp_*.c"))):
        with open(path) as f:
            text += f.read()
    return text


def load_lift_run():
    """tests/guest/lift-run as a module, to compile the rewritten text with
    its own commands."""
    path = os.path.join(GUEST, "lift-run")
    loader = importlib.machinery.SourceFileLoader("lift_run", path)
    module = types.ModuleType(loader.name)
    module.__file__ = path
    loader.exec_module(module)
    return module


def rewrite(out, steps):
    """Applies the rewrite steps to the lifted files in `out`; the number of
    places changed."""
    changed = 0
    for kind, function in steps:
        pattern = "funcs_*.c" if kind == "funcs" else "*.h"
        for path in sorted(glob.glob(os.path.join(out, pattern))):
            with open(path) as f:
                text, count = function(f.read(), out)
            with open(path, "w") as f:
                f.write(text)
            changed += count
    return changed


def build_experiment(lift_run, base_keep, keep, steps, run_env):
    """A copy of the lifted program with the steps applied, built with
    lift-run's compile commands; (command prefix, environment, places
    changed)."""
    shutil.copytree(os.path.join(base_keep, "out"), os.path.join(keep, "out"))
    out = os.path.join(keep, "out")
    changed = rewrite(out, steps)
    if not changed:
        return None, None, 0
    executable = lift_run.build(out, keep, game=True)
    env = dict(run_env, LIFT_RUN_IMAGE=os.path.join(out, "image.bin"))
    return [executable], env, changed


def prepare(kernel, build, work, qemu, lift_run, size):
    """Builds the kernel natively and for AArch64, lifts it and builds every
    experiment; returns (variants, expected output, changes)."""
    name, group = kernel[0], kernel[1]
    source = os.path.join(ROOT, "bench", name + ".c")
    flags = guest_flags(group)
    native = os.path.join(work, name + ".x86-64")
    elf = os.path.join(work, name + ".elf")
    run([os.environ.get("HOST_CC") or "cc"] + flags + [source, "-o", native])
    run([os.path.join(GUEST, "cc")] + flags + [source, "-o", elf], dict(os.environ, ZUNT_BUILD=build))
    expected = run([native, size])
    check_output(name + " under qemu-aarch64", run([qemu, elf, size]), expected)
    base_keep = os.path.join(work, name + "-lifted")
    command, env = lift(build, elf, GAME, HOST_FLAGS, base_keep, [size], expected)
    variants, changes = {"lifted": (command, env)}, {}
    for experiment, steps in EXPERIMENTS.items():
        keep = os.path.join(work, "%s-%s" % (name, experiment))
        prefix, exp_env, changed = build_experiment(lift_run, base_keep, keep, steps, env)
        changes[experiment] = changed
        if prefix:
            variants[experiment] = (prefix + command[1:], exp_env)
    return variants, expected, changes


def measure(tasks, jobs, runs):
    """Instructions (callgrind) and median wall seconds of every (kernel,
    variant) task; callgrind runs `jobs` at once, the timed runs one by one."""
    def count(task):
        _, _, command, env, expected = task
        return instructions(command, env, expected)

    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for task, n in zip(tasks, pool.map(count, tasks)):
            results[task[:2]] = {"instructions": n}
    for kernel, variant, command, env, expected in tasks:
        walls, _ = timed_runs(command, env, expected, runs)
        results[(kernel, variant)]["wall"] = statistics.median(walls)
    return results


def cell(results, kernel, variant, key, scale, form):
    value = results.get((kernel, variant), {}).get(key)
    base = results[(kernel, "lifted")][key]
    if value is None or base is None:
        return "-"
    if variant == "lifted":
        return form % (value / scale)
    return (form + " (%+.0f %%)") % (value / scale, 100.0 * (value - base) / base)


def print_tables(names, results, runs):
    variants = ["lifted"] + list(EXPERIMENTS)
    for key, title, scale, form in (("instructions", "10^9 instructions of one run (callgrind)", 1e9, "%.3f"),
                                    ("wall", "median wall seconds of %d runs" % runs, 1, "%.2f")):
        print("\n%s, counting size; in brackets the change against the unchanged lifted text\n" % title)
        print("| Kernel | " + " | ".join(variants) + " |")
        print("|---" * (len(variants) + 1) + "|")
        for name in names:
            print("| %s | %s |" % (name, " | ".join(cell(results, name, v, key, scale, form) for v in variants)))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("ZUNT_BUILD") or os.path.join(ROOT, "build"),
                        help="build folder with the lifter (default $ZUNT_BUILD or build/)")
    parser.add_argument("--kernel", action="append", choices=[k[0] for k in KERNELS],
                        help="only this kernel (repeatable)")
    parser.add_argument("--jobs", type=int, default=3, help="parallel builds and callgrind runs (default 3)")
    parser.add_argument("--runs", type=int, default=3, help="timed runs per program (default 3)")
    parser.add_argument("--quick", action="store_true", help="tiny sizes, checksums only")
    parser.add_argument("--qemu", default=os.environ.get("QEMU") or shutil.which("qemu-aarch64") or "qemu-aarch64")
    args = parser.parse_args(argv)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not args.quick and not shutil.which("valgrind"):
        sys.exit("valgrind is not installed (scripts/setup.sh installs it)")
    build = os.path.abspath(args.build)
    os.environ.setdefault("LIFT_RUN_CFLAGS", " ".join(HOST_FLAGS))
    # lift-run's own build below keeps its objects in this build's cache.
    os.environ["ZUNT_BUILD"] = build
    lift_run = load_lift_run()
    kernels = [k for k in KERNELS if not args.kernel or k[0] in args.kernel]
    work = tempfile.mkdtemp(prefix="cost-experiments-")
    try:
        print("building, lifting and rewriting %d kernels" % len(kernels), flush=True)

        def one(kernel):
            size = kernel[2] if args.quick else kernel[3]
            return kernel[0], size, prepare(kernel, build, work, args.qemu, lift_run, size)

        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            prepared = list(pool.map(one, kernels))
        unused = [e for e in EXPERIMENTS if not any(changes[e] for _, _, (_, _, changes) in prepared)]
        if unused:
            sys.exit("the lifted text no longer has the shape the rewrites expect: %s changed nothing"
                     % ", ".join(unused))
        tasks = []
        for name, size, (variants, expected, changes) in prepared:
            counts = ", ".join("%s %d" % item for item in changes.items())
            print("  %s: %s; rewritten (functions, accesses or definitions): %s" % (name, expected.strip(), counts),
                  flush=True)
            for variant, (command, env) in variants.items():
                if args.quick:
                    check_output("%s %s" % (name, variant), run(command + [size], env), expected)
                else:
                    tasks.append((name, variant, command + [size], env, expected))
        if not args.quick:
            print("counting and timing", flush=True)
            print_tables([name for name, _, _ in prepared], measure(tasks, args.jobs, args.runs), args.runs)
        print("\nevery rewritten program prints the native checksum")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
