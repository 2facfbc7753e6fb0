#!/usr/bin/env python3
"""GCC's execution tests (gcc.c-torture/execute) under qemu and lifted.

Every program is built with tests/guest/cc at each optimisation level, first
with -mgeneral-regs-only (an integer program) and, when that does not build,
without it (a program that needs floating point or vectors). A program that
builds and exits 0 under qemu-aarch64 is then run with tests/guest/lift-run in
each memory mode and must exit 0 there too.

    torture.py [--sample FILE] [--only NAME]... [--opt O2] [--mode direct] [--jobs N]
               [--game-flags] [--work DIR] [--sources DIR] [--failures FILE] [--update]

--game-flags lifts and compiles every program as the game build does
(lift-run --game-flags: function-level trace points, clang-16 with the game
build's options, strict aliasing); the stored list is the same.

Outcomes per program and level: passed (every mode exits 0), failed (exits
otherwise lifted), or left out with the reason: does not build against the
test library, fails under qemu, reaches words the lifter refuses (listed),
runs code made at run time (a nested function's trampoline on the stack, which
no lifter sees beforehand), jumps to a label address that only a relocation
would mark as a start (these programs carry no MOD0 header, so the lifter sees
no relocations), or longjmps (the return to the point after the setjmp call
unwinds to the runtime, and that point is no function start). The failures are compared with the stored list
(--failures); --update rewrites the stored entries of the programs, levels
and modes that ran. Each outcome is appended to
progress.txt in the work folder as soon as it is known. Exit status 1 when a
program fails or the list changed.
"""
import argparse
import concurrent.futures
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SOURCE_TAR = "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz"  # Debian's gcc-12-source
EXECUTE = "gcc/testsuite/gcc.c-torture/execute/"
MODES = {"direct": [], "no-direct-mem": ["--no-direct-mem"], "inline-mem": ["--inline-mem"]}
BUILD_SECONDS = 120
QEMU_SECONDS = 20
LIFT_SECONDS = 300

FAILED = "fail"            # an integer program fails lifted
FAILED_FP = "fail-fp"      # a program that needs floating point or vectors fails lifted
UNHANDLED = "unhandled"    # the lifted program reached words the lifter refuses
RUNTIME_CODE = "runtime-code"
# A jump to a label's address: a program without a MOD0 header gives the
# lifter no relocations, so a label address kept as a data word is no start
# (in a module the word is relocated and becomes one; a difference of two
# labels is a plain constant even there).
LABEL_ADDRESS = "label-address"
# longjmp returns to the point after a setjmp call, which no frame on the
# host stack expects any more: the return unwinds to the runtime, which can
# enter only function starts, and that point is none.
LONGJMP_RESUME = "longjmp-resume"
# lift-run's report of a jump into the code where no lifted function starts.
NO_START = "no lifted function starts there"
# lift-run's report of a jump to an address outside the program's code.
OUTSIDE_CODE = "outside the program's code"


class Outcome:
    def __init__(self, name, opt):
        self.name, self.opt = name, opt
        self.status = None  # "passed", "failed" or "left out"
        self.reason = ""
        self.integer = False
        self.modes = []
        self.entries = []  # stored-list lines: "<name> -<opt> <mode> <kind>: <detail>"


def extract(target, tar_path):
    """The folder holding the execute/*.c programs, unpacked once into
    target. Runs that share the folder (the CI test's two, started at once)
    unpack it once: the first takes the lock and the others wait for it."""
    done = os.path.join(target, ".complete")
    if os.path.exists(done):
        return target
    if not os.path.isfile(tar_path):
        sys.exit("torture: %s not found (Debian package gcc-12-source)" % tar_path)
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(done):
            unpack(target, tar_path)
            open(done, "w").close()
    return target


def unpack(target, tar_path):
    """GNU tar reads the archive in about half the time of Python's tarfile,
    which parses every member's header itself."""
    if shutil.which("tar") and shutil.which("xz"):
        r = subprocess.run(["tar", "-xJf", tar_path, "-C", target, "--wildcards", "--no-wildcards-match-slash",
                            "--strip-components=%d" % (EXECUTE.count("/") + 1), "*/%s*.c" % EXECUTE],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            sys.exit("torture: unpacking %s failed:\n%s" % (tar_path, r.stdout.decode(errors="replace")))
        return
    with tarfile.open(tar_path) as tar:
        for member in tar:
            path = member.name.split("/", 1)[-1]
            if member.isfile() and path.startswith(EXECUTE) and "/" not in path[len(EXECUTE):] \
                    and path.endswith(".c"):
                with tar.extractfile(member) as src, open(os.path.join(target, path[len(EXECUTE):]), "wb") as dst:
                    shutil.copyfileobj(src, dst)


OPTION_LINE = re.compile(r'\{\s*dg-(?:additional-)?options\s+(?:"([^"]*)"|\{\s*"([^"]*)"\s*\})\s*(\{[^}]*\})?')


def dg_options(path):
    """Flags of the dg-options lines that apply to every target."""
    with open(path, errors="replace") as f:
        text = f.read()
    flags = []
    for m in OPTION_LINE.finditer(text):
        selector = m.group(3)
        if selector and "aarch64" not in selector and "*-*-*" not in selector:
            continue
        flags += (m.group(1) or m.group(2)).split()
    return flags


def run(command, seconds, cwd=None):
    """(exit code or "timeout", stdout + stderr)."""
    try:
        r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=seconds,
                           cwd=cwd, stdin=subprocess.DEVNULL)
        return r.returncode, r.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def last_line(text):
    lines = [l for l in text.strip().splitlines() if l.strip()]
    return lines[-1][:160] if lines else ""


def unhandled_words(text):
    return sorted(set(re.findall(r"unhandled insn (0x[0-9a-f]{8})", text)))


# "&&label" as an operand: after "=", "(", "{" or ",", or starting a line of
# an initialiser list (a binary "&&" there ends with ")" instead).
LABEL_ADDRESS_TAKEN = re.compile(r"[=({,]\s*&&\s*[A-Za-z_]\w*|^\s*&&\s*[A-Za-z_]\w*\s*[,;}]", re.MULTILINE)


def limit_kind(source, details):
    """LABEL_ADDRESS or LONGJMP_RESUME when every failure is a jump to no start
    and the program takes label addresses or calls longjmp; otherwise None."""
    if not details or not all(NO_START in d for d in details):
        return None
    with open(source, errors="replace") as f:
        text = f.read()
    if "label_values" in text or LABEL_ADDRESS_TAKEN.search(text):
        return LABEL_ADDRESS
    if "longjmp" in text:
        return LONGJMP_RESUME
    return None


LIMIT_REASONS = {
    LABEL_ADDRESS: "jumps to a label address that no relocation marks as a start",
    LONGJMP_RESUME: "longjmps to the point after a setjmp call, which is no function start",
}


def build(tools, source, opt, out_dir):
    """(elf path, integer program) or (None, reason) when it does not build."""
    name = os.path.basename(source)[:-2]
    flags = ["-" + opt, "-w", "-fno-diagnostics-color"] + dg_options(source)
    elf = os.path.join(out_dir, "%s.%s.elf" % (name, opt))
    code, text = run([tools.cc] + flags + ["-mgeneral-regs-only", source, "-o", elf], BUILD_SECONDS)
    if code == 0:
        return elf, True
    code, text = run([tools.cc] + flags + [source, "-o", elf], BUILD_SECONDS)
    if code == 0:
        return elf, False
    # On a loaded machine a build can run out of time: say so, as the reason
    # would otherwise be empty.
    return None, "ran out of time after %d s" % BUILD_SECONDS if code == "timeout" else last_line(text)


def check(tools, source, opt, modes, out_dir):
    outcome = Outcome(os.path.basename(source)[:-2], opt)
    outcome.modes = modes
    elf, detail = build(tools, source, opt, out_dir)
    if elf is None:
        outcome.status, outcome.reason = "left out", "does not build against the test library (%s)" % detail
        return outcome
    outcome.integer = detail
    code, text = run([tools.qemu, elf], QEMU_SECONDS)
    if code != 0:
        outcome.status, outcome.reason = "left out", "fails under qemu (exit %s)" % code
        return outcome
    failures = []
    for mode in modes:
        code, text = run([tools.lift_run] + tools.lift_options + MODES[mode] + [elf], LIFT_SECONDS)
        if code != 0:
            words = unhandled_words(text)
            detail = ("unhandled " + " ".join(words[:6])) if words else "exit %s: %s" % (code, last_line(text))
            failures.append((mode, detail))
    runtime_code = failures and all(OUTSIDE_CODE in detail for _, detail in failures)
    limit = limit_kind(source, [detail for _, detail in failures])
    for mode, detail in failures:
        kind = RUNTIME_CODE if runtime_code else limit if limit else UNHANDLED if detail.startswith("unhandled ") \
            else FAILED if outcome.integer else FAILED_FP
        outcome.entries.append("%s -%s %s %s: %s" % (outcome.name, opt, mode, kind, detail))
    if not failures:
        outcome.status = "passed"
    elif runtime_code:
        outcome.status = "left out"
        outcome.reason = "runs code made at run time: " + failures[0][1]
    elif limit:
        outcome.status = "left out"
        outcome.reason = "%s: %s" % (LIMIT_REASONS[limit], failures[0][1])
    elif all(detail.startswith("unhandled ") for _, detail in failures):
        outcome.status = "left out"
        outcome.reason = "reaches words the lifter refuses: " + failures[0][1]
    else:
        outcome.status, outcome.reason = "failed", "; ".join("%s: %s" % f for f in failures)
    return outcome


class Tools:
    def __init__(self, args):
        self.cc = args.cc
        self.lift_run = args.lift_run
        self.lift_options = ["--game-flags"] if args.game_flags else []
        self.qemu = shutil.which("qemu-aarch64") or "qemu-aarch64"
        for path in (self.cc, self.lift_run):
            if not os.access(path, os.X_OK):
                sys.exit("torture: %s is missing or not executable" % path)


def read_list(path):
    if not path or not os.path.isfile(path):
        return []
    with open(path) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def stored_key(line):
    """The part of a stored line that identifies it: name, level, mode, kind."""
    return line.split(":", 1)[0]


def runs_of(outcomes):
    """(name, -level, mode) of every lifted run that took place."""
    return {(o.name, "-" + o.opt, mode) for o in outcomes for mode in o.modes}


def compare_with_stored(outcomes, stored_path):
    """Lines of changes against the stored list, for the programs that ran."""
    ran = runs_of(outcomes)
    stored = {stored_key(l) for l in read_list(stored_path) if tuple(l.split()[:3]) in ran}
    now = {stored_key(e) for o in outcomes for e in o.entries}
    return (["new:   " + k for k in sorted(now - stored)] +
            ["fixed: " + k for k in sorted(stored - now)])


def write_list(outcomes, path):
    """Replaces the stored entries of the programs and levels that ran."""
    ran = runs_of(outcomes)
    kept = [l for l in read_list(path) if tuple(l.split()[:3]) not in ran]
    with open(path, "w") as f:
        f.write("# GCC torture programs that fail lifted: name, level, memory mode, kind\n"
                "# (\"fail\" for an integer program, \"fail-fp\" for a program that needs\n"
                "# floating point or vectors, \"unhandled\" for a program that reaches words\n"
                "# the lifter refuses, \"runtime-code\" for a jump into code made at run\n"
                "# time, \"label-address\" for a jump to a label address kept as a data\n"
                "# word, which a program without relocations does not mark as a start,\n"
                "# \"longjmp-resume\" for a longjmp to the point after a setjmp call, which\n"
                "# is no function start) and the first lines of the failure.\n"
                "# Written by tests/lifter/torture/torture.py --update.\n")
        for line in sorted(kept + [e for o in outcomes for e in o.entries]):
            f.write(line + "\n")


def report(outcomes, work):
    by_status = {"passed": [], "failed": [], "left out": []}
    for o in outcomes:
        by_status[o.status].append(o)
    with open(os.path.join(work, "results.txt"), "w") as f:
        for o in sorted(outcomes, key=lambda o: (o.name, o.opt)):
            f.write("%s -%s %s%s\n" % (o.name, o.opt, o.status, (": " + o.reason) if o.reason else ""))
    for o in sorted(by_status["failed"], key=lambda o: (o.name, o.opt)):
        print("FAILED %s -%s: %s" % (o.name, o.opt, o.reason))
    reasons = {}
    for o in by_status["left out"]:
        key = o.reason.split(" (")[0].split(":")[0]
        reasons[key] = reasons.get(key, 0) + 1
    for key, count in sorted(reasons.items()):
        print("left out: %4d  %s" % (count, key))
    print("details per program in %s" % os.path.join(work, "results.txt"))
    print("%d passed, %d failed, %d left out" % (len(by_status["passed"]), len(by_status["failed"]),
                                                  len(by_status["left out"])))
    return len(by_status["failed"])


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sample", help="file with the program names to run (one a line)")
    p.add_argument("--only", action="append", help="run this program (repeatable)")
    p.add_argument("--opt", action="append", choices=["O0", "O1", "O2", "O3", "Os"],
                   help="optimisation level (repeatable; default O2 and O0)")
    p.add_argument("--mode", action="append", choices=list(MODES),
                   help="memory mode of the lifted program (repeatable; default all three)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("--game-flags", action="store_true",
                   help="lift and compile with the game build's options (lift-run --game-flags)")
    build = os.path.abspath(os.environ.get("ZUNT_BUILD") or os.path.join(ROOT, "build"))
    p.add_argument("--work", default=os.path.join(build, "torture"),
                   help="folder for the programs and results (default $ZUNT_BUILD/torture)")
    p.add_argument("--source", default=SOURCE_TAR, help="the GCC source archive")
    p.add_argument("--sources", help="folder the programs are unpacked into, which runs may share "
                   "(default: execute/ in the work folder)")
    p.add_argument("--cc", default=os.path.join(ROOT, "tests", "guest", "cc"))
    p.add_argument("--lift-run", default=os.path.join(ROOT, "tests", "guest", "lift-run"))
    p.add_argument("--failures", default=os.path.join(HERE, "failures.txt"),
                   help="the stored list of failures to compare with")
    p.add_argument("--update", action="store_true",
                   help="rewrite the stored entries of the programs that ran")
    return p.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    tools = Tools(args)
    os.makedirs(args.work, exist_ok=True)
    source_dir = extract(args.sources or os.path.join(args.work, "execute"), args.source)
    names = sorted(f[:-2] for f in os.listdir(source_dir) if f.endswith(".c"))
    chosen = args.only or read_list(args.sample) or names
    missing = [n for n in chosen if n not in names]
    if missing:
        sys.exit("torture: no such program: %s" % " ".join(missing))
    opts = args.opt or ["O2", "O0"]
    out_dir = os.path.join(args.work, "elf")
    os.makedirs(out_dir, exist_ok=True)
    modes = args.mode or list(MODES)
    jobs = [(os.path.join(source_dir, n + ".c"), opt) for n in chosen for opt in opts]
    print("torture: %d programs at %s%s, %d jobs, files in %s" % (
        len(chosen), " ".join(opts), " with the game build's flags" if args.game_flags else "", args.jobs,
        args.work), flush=True)
    progress = open(os.path.join(args.work, "progress.txt"), "w")

    def check_and_log(job):
        o = check(tools, job[0], job[1], modes, out_dir)
        progress.write("%s -%s %s%s\n" % (o.name, o.opt, o.status, (": " + o.reason) if o.reason else ""))
        progress.flush()
        return o

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        outcomes = list(pool.map(check_and_log, jobs))
    progress.close()
    failed = report(outcomes, args.work)
    if args.update:
        write_list(outcomes, args.failures)
        print("wrote %s" % args.failures)
        return 1 if failed else 0
    changes = compare_with_stored(outcomes, args.failures)
    for line in changes:
        print("list " + line)
    return 1 if failed or changes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
