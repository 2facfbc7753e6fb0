#!/usr/bin/env python3
"""Benchmark (not a test): CPU kernels natively, lifted and under qemu-aarch64.

    bench/run.py [--build DIR] [--runs N] [--kernel NAME]... [--quick] [--no-count] [--cpu N]

Every kernel of bench/ (one C file each, printing a checksum) is built
(a) for x86-64 with the host's cc, once against glibc ("native glibc") and
once freestanding with the test library's own string functions compiled for
x86-64 ("native"), as the guest build uses them; (b) for AArch64 with
tests/guest/cc, then lifted with tests/guest/lift-run as the game build
lifts and compiles ("lifted": --game-flags, function-level trace points,
clang-16 -O1, strict aliasing), the same without trace points ("lifted, no
trace"), and in the old set-up ("lifted gcc -O2": gcc -O2,
-fno-strict-aliasing, a trace point per instruction); and (c) the AArch64
build runs under qemu-aarch64. The integer and floating-point
kernels are built at -O2, the vectorised loops at -O3; all with
-ffp-contract=off (x86-64 has no fused multiply-add at -O2, so no build may
fuse) and -fno-math-errno. The vectorised kernels are also lifted with
"--no-simd" (game flags; the instruction translator alone, no host vector
code).

The game-frame kernel (frame.c) is built as a game's compiler builds it:
-O3 -ffp-contract=fast for AArch64, fused and vectorised, and natively with
-O3 -ffp-contract=fast -mfma (where the host has FMA). The two compilers fuse
different operations, so its lifted runs must print qemu-aarch64's bits and
the native build's checksum is only shown; it is also lifted without the
host CPU flags of the game build ("lifted, no host FMA"). --cpu N runs every
timed program on processor N (taskset), one kernel after the other.

Every run must print the same checksum as the native build. The report gives
per kernel the median wall time of --runs runs, the processor time (user and
system) of the same runs, the instructions of one run on a smaller size
(about a tenth of the work) counted by callgrind (for qemu-aarch64 its own
instructions), and the ratios lifted/native and qemu/lifted, and a summary line with the
geometric means of those ratios over every kernel of the run. --quick runs each kernel on a tiny size once and only checks
the checksums (the CI smoke test).
"""
import argparse
import concurrent.futures
import math
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_tools import GUEST, ROOT, check_output, host_has_fma, instructions, lift, run, timed_runs  # noqa: E402

HERE = os.path.join(ROOT, "bench")
COMMON_FLAGS = ["-ffp-contract=off", "-fno-math-errno"]
OLD_LIFTED_FLAGS = ["-O2"]
# The test host's own flags beside the game build's (the host is not timed).
HOST_FLAGS = ["-O2"]
GAME = ["--game-flags"]
# The test library's string functions as the guest build compiles them.
GUEST_STRING = os.path.join(GUEST, "libc", "string.c")
# Its libm, linked into both native builds, so that they print the guest's bits.
GUEST_MATH = os.path.join(GUEST, "libc", "math.c")
GUEST_LIBRARY_FLAGS = ["-O2", "-ffreestanding", "-isystem", os.path.join(GUEST, "include")]


def library_flags(host_cc):
    """The string functions' flags: gcc would otherwise turn their loops into
    calls to themselves; clang's -ffreestanding already keeps them loops."""
    if "clang" in os.path.basename(host_cc):
        return GUEST_LIBRARY_FLAGS
    return GUEST_LIBRARY_FLAGS + ["-fno-tree-loop-distribute-patterns"]

# (name, group, size for --quick, size for the instruction counts); the
# timed size is each kernel's default. Counting runs at about a tenth of the
# work, as callgrind runs some fifty times slower than the program.
KERNELS = [
    ("sort", "integer", "20000", "300000"),
    ("hash", "integer", "1", "4"),
    ("crc32", "integer", "1", "4"),
    ("lz", "integer", "1", "2"),
    ("msort", "integer", "2000", "20000"),
    ("mont64", "integer", "200", "30000"),
    ("aes", "integer", "1", "4"),
    ("sha256", "integer", "1", "6"),
    ("idct", "integer", "1", "20"),
    ("data_words", "integer", "1", "12"),
    ("state_machine", "integer", "1", "25"),
    ("matmul", "float", "40", "140"),
    ("nbody", "float", "20000", "500000"),
    ("vec_saxpy", "vector", "200", "20000"),
    ("vec_dot", "vector", "200", "20000"),
    ("vec_bytes", "vector", "100", "4000"),
    ("frame", "frame", "4", "300"),
    ("regex", "integer", "200", "2500"),
    ("interp", "integer", "20", "3000"),
    ("bitsets", "integer", "20", "50"),
    ("linked", "integer", "2", "25"),
    ("lu", "float", "2", "20"),
    ("stats", "float", "20", "250"),
    ("cubic", "float", "10000", "150000"),
    ("scene", "frame", "4", "400"),
]
FRAME_FLAGS = ["-ffp-contract=fast", "-fno-math-errno"]


def guest_flags(group):
    if group == "frame":
        return ["-O3"] + FRAME_FLAGS
    return (["-O3"] if group == "vector" else ["-O2"]) + COMMON_FLAGS


def native_flags(group):
    if group == "frame":
        return guest_flags(group) + (["-mfma"] if host_has_fma() else [])
    return guest_flags(group)


class Build:
    """One kernel's programs: name -> (command prefix, environment)."""

    def __init__(self, name, group, quick_size, count_size):
        self.name, self.group, self.quick_size, self.count_size = name, group, quick_size, count_size
        self.variants = {}

    def expected(self, variant, size):
        """What the variant must print on `size` (a list of arguments): the
        native build's output, or for the game frame qemu's, except for the
        native builds themselves."""
        native = variant.startswith("native")
        reference = "native" if native or self.group != "frame" else "qemu"
        return run(self.variants[reference][0] + size, self.variants[reference][1])


def build_kernel(kernel, build, work, qemu):
    """Builds the native and AArch64 programs and the lifted ones (each
    lifted build is checked on the quick size against qemu-aarch64)."""
    source = os.path.join(HERE, kernel.name + ".c")
    flags = guest_flags(kernel.group)
    host_flags = native_flags(kernel.group)
    native = os.path.join(work, kernel.name + ".x86-64")
    native_glibc = os.path.join(work, kernel.name + ".x86-64-glibc")
    elf = os.path.join(work, kernel.name + ".elf")
    host_cc = os.environ.get("HOST_CC") or "cc"
    string_obj = os.path.join(work, kernel.name + ".string.o")
    math_obj = os.path.join(work, kernel.name + ".math.o")
    run([host_cc] + library_flags(host_cc) + ["-c", GUEST_STRING, "-o", string_obj])
    run([host_cc] + library_flags(host_cc) + ["-c", GUEST_MATH, "-o", math_obj])
    run([host_cc] + host_flags + ["-Wall", "-Wextra", "-Werror", source, math_obj, "-o", native_glibc])
    run([host_cc] + host_flags + ["-ffreestanding", "-Wall", "-Wextra", "-Werror", source, string_obj, math_obj,
                                  "-o", native])
    run([os.path.join(GUEST, "cc")] + flags + ["-Wall", "-Wextra", "-Werror", source, "-o", elf],
        dict(os.environ, ZUNT_BUILD=build))
    expected = run([qemu, elf, kernel.quick_size])
    native_output = run([native, kernel.quick_size])
    if kernel.group != "frame":
        check_output(kernel.name + " natively", native_output, expected)
    check_output(kernel.name + " natively against glibc", run([native_glibc, kernel.quick_size]), native_output)
    kernel.variants["native"] = ([native], None)
    kernel.variants["native glibc"] = ([native_glibc], None)
    lifts = [("lifted", GAME, HOST_FLAGS, None), ("lifted, no trace", GAME + ["--no-trace-pc"], HOST_FLAGS, None),
             ("lifted gcc -O2", [], OLD_LIFTED_FLAGS, None)]
    if kernel.group == "vector":
        lifts.append(("lifted --no-simd", GAME + ["--no-simd"], HOST_FLAGS, None))
    if kernel.group == "frame":
        lifts.append(("lifted, no host FMA", GAME, HOST_FLAGS, {"LIFT_RUN_HOST_CPU_FLAGS": "0"}))
    for variant, options, cflags, extra_env in lifts:
        keep = os.path.join(work, kernel.name + "-lift" + "".join(options) + ("-nohost" if extra_env else ""))
        kernel.variants[variant] = lift(build, elf, options, cflags, keep, [kernel.quick_size], expected,
                                        extra_env)
    kernel.variants["qemu"] = ([qemu, elf], None)
    return kernel


def measure(kernel, size, runs, report, pin):
    """Runs every variant `runs` times on `size` (under the command prefix
    `pin`), by turns: one run of each, then the next round, so that a
    while when the machine is slower weighs on every variant alike. All
    must print what the native build prints. Fills
    report[(kernel, variant)]."""
    sizes = [size] if size else []
    outputs = {}
    samples = {variant: ([], []) for variant in kernel.variants}
    for _ in range(runs):
        for variant, (command, env) in kernel.variants.items():
            expected = outputs.setdefault(variant.startswith("native"), kernel.expected(variant, sizes))
            walls, cpus = timed_runs(pin + command + sizes, env, expected, 1)
            samples[variant][0].extend(walls)
            samples[variant][1].extend(cpus)
    for variant, (walls, cpus) in samples.items():
        report[(kernel.name, variant)] = {"wall": statistics.median(walls), "cpu": statistics.median(cpus)}
    print("  %s: %s; wall %s" % (kernel.name, " / ".join(sorted({o.strip() for o in outputs.values()})), ", ".join(
        "%s %.2f" % (v, report[(kernel.name, v)]["wall"]) for v in kernel.variants)), flush=True)


def count_all(kernels, jobs, report):
    """Instructions of one run of every variant on the kernel's counting
    size, `jobs` callgrind runs at once (counts do not depend on the load,
    unlike times)."""
    expected = {(k.name, native): k.expected("native" if native else "lifted", [k.count_size])
                for k in kernels for native in (True, False)}
    tasks = [(k, variant, command, env) for k in kernels for variant, (command, env) in k.variants.items()]

    def count(task):
        k, variant, command, env = task
        return instructions(command + [k.count_size], env, expected[(k.name, variant.startswith("native"))])

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for (k, variant, _, _), n in zip(tasks, pool.map(count, tasks)):
            report[(k.name, variant)]["instructions"] = n


def cell(report, name, variant, key):
    """Seconds, or 10^9 instructions; "-" where callgrind gave no count."""
    value = report[(name, variant)][key]
    if value is None:
        return "-"
    return "%.2f" % (value / 1e9 if key == "instructions" else value)


def ratio(report, name, top, bottom, key):
    a, b = report.get((name, top), {}).get(key), report.get((name, bottom), {}).get(key)
    return "%.2f" % (a / b) if a and b else "-"


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def print_summary(kernels, report):
    """The summary line: the geometric means over every row of the table."""
    def means(top, bottom, key):
        return geometric_mean([report[(k.name, top)][key] / report[(k.name, bottom)][key] for k in kernels
                               if report[(k.name, top)][key] and report[(k.name, bottom)][key]])

    print("\nGeometric mean over the %d rows: lifted/native %.2f (processor time %.2f), qemu/lifted %.2f (%.2f)" % (
        len(kernels), means("lifted", "native", "wall"), means("lifted", "native", "cpu"),
        means("qemu", "lifted", "wall"), means("qemu", "lifted", "cpu")))


def print_tables(kernels, report, runs, counted):
    print("\nMedian of %d runs; wall seconds (processor seconds)%s\n" %
          (runs, "; instructions of one run on the counting size (10^9, callgrind)" if counted else ""))
    header = "| Kernel | Native | Lifted | qemu | Lifted/native | qemu/lifted |"
    print(header)
    print("|---" * (header.count("|") - 1) + "|")
    for k in kernels:
        cells = ["%.2f (%.2f)" % (report[(k.name, v)]["wall"], report[(k.name, v)]["cpu"])
                 for v in ("native", "lifted", "qemu")]
        print("| %s | %s | %s | %s | %s (%s) | %s (%s) |" % (
            k.name, *cells, ratio(report, k.name, "lifted", "native", "wall"),
            ratio(report, k.name, "lifted", "native", "cpu"), ratio(report, k.name, "qemu", "lifted", "wall"),
            ratio(report, k.name, "qemu", "lifted", "cpu")))
    print_summary(kernels, report)
    if counted:
        print("\n" + header)
        print("|---" * (header.count("|") - 1) + "|")
        for k in kernels:
            cells = [cell(report, k.name, v, "instructions") for v in ("native", "lifted", "qemu")]
            print("| %s | %s | %s | %s | %s | %s |" % (
                k.name, *cells, ratio(report, k.name, "lifted", "native", "instructions"),
                ratio(report, k.name, "qemu", "lifted", "instructions")))
    print("\nThe other set-ups (wall seconds; instructions in 10^9 where counted): native against glibc, "
          "lifted without trace points, lifted in the old set-up\n")
    print("| Kernel | Native glibc | Lifted, no trace | Lifted gcc -O2 | native/native glibc | "
          "lifted/lifted, no trace | lifted gcc -O2/lifted |")
    print("|---|---|---|---|---|---|---|")
    for k in kernels:
        for key in ["wall"] + (["instructions"] if counted else []):
            cells = [cell(report, k.name, v, key) for v in ("native glibc", "lifted, no trace", "lifted gcc -O2")]
            print("| %s%s | %s | %s | %s | %s | %s | %s |" % (
                k.name, "" if key == "wall" else " (instr.)", *cells,
                ratio(report, k.name, "native", "native glibc", key),
                ratio(report, k.name, "lifted", "lifted, no trace", key),
                ratio(report, k.name, "lifted gcc -O2", "lifted", key)))
    vector = [k for k in kernels if "lifted --no-simd" in k.variants]
    if vector:
        print("\nVectorised kernels: lifted with the vector emitter (default) and with --no-simd\n")
        print("| Kernel | Measure | Lifted | Lifted --no-simd | qemu | --no-simd/lifted | qemu/--no-simd |")
        print("|---|---|---|---|---|---|---|")
        keys = [("wall", "wall s"), ("cpu", "processor s")]
        if counted:
            keys.append(("instructions", "10^9 instructions"))
        for k in vector:
            for key, label in keys:
                cells = [cell(report, k.name, v, key) for v in ("lifted", "lifted --no-simd", "qemu")]
                print("| %s | %s | %s | %s | %s | %s | %s |" % (
                    k.name, label, *cells, ratio(report, k.name, "lifted --no-simd", "lifted", key),
                    ratio(report, k.name, "qemu", "lifted --no-simd", key)))


def print_frame_table(kernels, report, counted):
    frame = [k for k in kernels if "lifted, no host FMA" in k.variants]
    if not frame:
        return
    print("\nGame frame: lifted with the game build's host CPU flags (default) and without\n")
    print("| Kernel | Measure | Native | Lifted | Lifted, no host FMA | qemu | lifted/native | "
          "no host FMA/lifted | qemu/lifted |")
    print("|---|---|---|---|---|---|---|---|---|")
    keys = [("wall", "wall s"), ("cpu", "processor s")] + ([("instructions", "10^9 instructions")] if counted else [])
    for k in frame:
        for key, label in keys:
            cells = [cell(report, k.name, v, key) for v in ("native", "lifted", "lifted, no host FMA", "qemu")]
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                k.name, label, *cells, ratio(report, k.name, "lifted", "native", key),
                ratio(report, k.name, "lifted, no host FMA", "lifted", key),
                ratio(report, k.name, "qemu", "lifted", key)))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("ZUNT_BUILD") or os.path.join(ROOT, "build"),
                        help="build folder with the lifter (default $ZUNT_BUILD or build/)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per program (default 5)")
    parser.add_argument("--kernel", action="append", choices=[k[0] for k in KERNELS],
                        help="only this kernel (repeatable)")
    parser.add_argument("--quick", action="store_true", help="tiny sizes, one run, checksums only")
    parser.add_argument("--no-count", action="store_true", help="leave out the callgrind counts")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="parallel builds and counts")
    parser.add_argument("--qemu", default=os.environ.get("QEMU") or shutil.which("qemu-aarch64") or "qemu-aarch64")
    parser.add_argument("--cpu", type=int, help="run every timed program on this processor (taskset -c)")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    if args.quick:
        args.runs, args.no_count = 1, True
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not args.no_count and not shutil.which("valgrind"):
        sys.exit("valgrind is not installed (scripts/setup.sh installs it), or give --no-count")
    kernels = [Build(*k) for k in KERNELS if not args.kernel or k[0] in args.kernel]
    work = tempfile.mkdtemp(prefix="kernel-bench-")
    try:
        print("building and lifting %d kernels" % len(kernels), flush=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            list(pool.map(lambda k: build_kernel(k, build, work, args.qemu), kernels))
        report = {}
        print("timing (native, lifted, qemu)", flush=True)
        pin = ["taskset", "-c", str(args.cpu)] if args.cpu is not None else []
        for k in kernels:
            measure(k, k.quick_size if args.quick else None, args.runs, report, pin)
        if not args.no_count:
            print("counting instructions with callgrind", flush=True)
            count_all(kernels, args.jobs, report)
        print_tables(kernels, report, args.runs, not args.no_count)
        print_frame_table(kernels, report, not args.no_count)
        print("\nall checksums agree (native, lifted, qemu-aarch64)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
