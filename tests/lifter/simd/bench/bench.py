#!/usr/bin/env python3
"""Differential bench of the host-vector emitter against qemu-aarch64.

It walks the emitter's whole encoding space (space.py), keeps the words that
`kestrune::simd::Emit` covers, and runs each of them under qemu and on the
host from the same random states, as its emitted block compiled with
"zr_simd.h" and the generated "dudori_runtime.h", and as the instruction
translator's text alone (what `kestrune --no-simd` writes; hosts.py). Every
difference in X0-X30, SP, NZCV, FPCR, FPSR (QC included) and V0-V31 is
reported with the word, its disassembly and the text, and so is every
difference between the emitter and the translator. Words that the
translator refuses by its own rules (FMOV to or from the top half of a
vector register, moves to the zero register) are listed apart and not
compared on its side. A covered word that the
disassembler calls unallocated, and a declined word that appended text, are
failures too.

    simd-bench [--family NAME]... [--words N] [--states N] [--min-cases N] [--seed N]
               [--simd | --no-simd] [--work DIR] [--header-dir DIR] [--cc CC] [--jobs N]

Without --words every covered word runs; with it at most N words of each
family, drawn at random. --simd runs the emitter's side only, --no-simd the
translator's only. Exit status: 0 no difference, 1 differences or a failed
step, 77 skipped (no generated runtime header yet).
"""
import argparse
import concurrent.futures
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The translator bench's state layout, guest program, host frame and tools.
sys.path.insert(0, os.path.join(HERE, "..", "..", "translate", "bench"))

import guest  # noqa: E402
import state  # noqa: E402
import tools  # noqa: E402
from tools import BenchError, Skip  # noqa: E402

import hosts  # noqa: E402
from hosts import SIMD, NO_SIMD, LABELS  # noqa: E402
import space  # noqa: E402
import vstate  # noqa: E402

CHUNK_WORDS = 1500
MIN_WORDS = 100
MAX_ROUNDS = 20
SHOWN_DIFFERENCES = 40
BETWEEN = "between"  # the emitter's dump against the translator's


class Case:
    def __init__(self, family, word, text):
        self.family, self.word = family, word
        self.texts = {SIMD: text}
        self.unhandled = False  # the translator gave the unhandled line
        self.disassembly = None
        self.states = []


def covered_cases(families, rng, per_family, problems):
    """The covered words of each family (all, or a random sample of each).
    A family with few covered words is walked again with other registers
    until it has MIN_WORDS of them."""
    cases = []
    for family in families:
        chosen = []
        for _ in range(MAX_ROUNDS):
            words = space.words(family, rng)
            for word, (text, covered) in zip(words, hosts.emit(words)):
                if covered:
                    chosen.append(Case(family.name, word, text))
                elif text:
                    problems.append("0x%08x (%s) was declined but appended text:\n  %s"
                                    % (word, family.name, text.strip()))
            if not chosen or len(chosen) >= MIN_WORDS:
                break
        if per_family is not None and len(chosen) > per_family:
            chosen = rng.sample(chosen, per_family)
        cases.extend(chosen)
    return cases


def disassemble(cases, work, problems):
    texts = tools.disassemble([c.word for c in cases], work)
    for case, text in zip(cases, texts):
        case.disassembly = text
        if text is None:
            problems.append("0x%08x (%s) is covered but the disassembler calls it unallocated:\n  %s"
                            % (case.word, case.family, case.texts[SIMD].strip()))


def read_dump(path, total, what):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != total:
        raise BenchError("%s: dump size %d, expected %d" % (what, len(data), total))
    return data


def run_chunk(index, cases, work, setup):
    """The qemu dump and each side's host dump of one chunk of cases."""
    folder = os.path.join(work, "chunk%03d" % index)
    os.makedirs(folder, exist_ok=True)
    states_path = os.path.join(folder, "states.bin")
    with open(states_path, "wb") as f:
        for case in cases:
            for fields in case.states:
                f.write(state.pack(fields))
    elf = tools.build_guest(guest.program([(c.word, len(c.states)) for c in cases], states_path),
                            folder, "guest")
    guest_dump = os.path.join(folder, "guest.dump")
    tools.run_guest(elf, guest_dump)
    total = sum(len(c.states) for c in cases) * state.SIZE
    expected = read_dump(guest_dump, total, "chunk %d, qemu" % index)
    got = {}
    for side in setup["sides"]:
        hosts.check_syntax(side, cases, folder, setup["dirs"], setup["cc"])
        exe = hosts.build(side, hosts.program(side, cases, setup["estimate"]), folder,
                          setup["dirs"], setup["cc"])
        dump = os.path.join(folder, "lifted-%s.dump" % side)
        tools.run([exe, states_path, dump], "running the %s text" % LABELS[side])
        got[side] = read_dump(dump, total, "chunk %d, %s" % (index, LABELS[side]))
    return expected, got


def describe(case, before, want, have, names, sides):
    """One difference: the fields of want (names[0]) and have (names[1]) that
    differ, the word's inputs and the texts of the sides."""
    lines = ["%s  0x%08x  %s" % (case.family, case.word, case.disassembly)]
    if NO_SIMD in sides and case.unhandled:
        lines.append("  the translator gave the unhandled line")
    for i in range(state.FIELDS):
        if want[i] != have[i]:
            lines.append("  %-10s %s 0x%016x  %s 0x%016x"
                         % (state.field_name(i), names[0], want[i], names[1], have[i]))
    rd, rn, rm = case.word & 31, (case.word >> 5) & 31, (case.word >> 16) & 31
    inputs = []
    for r in sorted({rd, rn, rm}):
        inputs.append("v%d=%016x:%016x" % (r, before[state.V0 + 2 * r + 1], before[state.V0 + 2 * r]))
        if r != 31:
            inputs.append("x%d=%x" % (r, before[r]))
    inputs.append("fpcr=%x fpsr=%x nzcv=%x" % (before[state.FPCR], before[state.FPSR], before[state.NZCV]))
    lines.append("  input: " + " ".join(inputs))
    for side in sides:
        lines.append("  %s text: %s" % (LABELS[side], case.texts[side].strip().replace("\n", "\n    ")))
    return "\n".join(lines)


def compare(cases, expected, got, report):
    """Differences of one chunk as (family, kind, report text): each side
    against qemu, and with both sides the emitter against the translator."""
    sides = list(got)
    pairs = [(side, ("qemu", "host"), [side]) for side in sides]
    if len(sides) == 2:
        pairs.append((BETWEEN, (LABELS[SIMD], LABELS[NO_SIMD]), sides))
    differences, index = [], 0
    for case in cases:
        for before in case.states:
            lo, hi = index * state.SIZE, (index + 1) * state.SIZE
            for kind, names, shown in pairs:
                if case.unhandled and kind != SIMD:
                    continue  # refused by the translator's rules: listed apart
                want = expected[lo:hi] if kind != BETWEEN else got[SIMD][lo:hi]
                have = got[kind if kind != BETWEEN else NO_SIMD][lo:hi]
                if want != have:
                    text = "%s: %s" % (kind, describe(case, before, state.unpack(want, 0),
                                                      state.unpack(have, 0), names, shown))
                    differences.append((case.family, kind, text))
                    report.write(text + "\n\n")
            index += 1
    return differences


def states_per_word(cases, family, args):
    """--states, or more for a small family so that it gets --min-cases."""
    words = sum(1 for c in cases if c.family == family)
    return max(args.states, -(-args.min_cases // words)) if words else args.states


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--family", action="append", help="family to run (repeatable; default all)")
    parser.add_argument("--words", type=int, help="at most this many covered words per family")
    parser.add_argument("--states", type=int, default=4, help="random states per word (default 4)")
    parser.add_argument("--min-cases", type=int, default=0,
                        help="at least this many cases per family (more states per word)")
    parser.add_argument("--seed", type=int, help="random seed (default: random, printed)")
    only = parser.add_mutually_exclusive_group()
    only.add_argument("--simd", dest="sides", action="store_const", const=[SIMD],
                      help="run the emitter's blocks only")
    only.add_argument("--no-simd", dest="sides", action="store_const", const=[NO_SIMD],
                      help="run the translator's text only (what kestrune --no-simd writes)")
    parser.add_argument("--work", help="folder for the generated files (default: a temporary one)")
    parser.add_argument("--header-dir", help="use this folder's dudori_runtime.h instead of kestrune's")
    parser.add_argument("--cc", help="host C compiler (default $HOST_CC or cc)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="parallel chunks")
    parser.add_argument("--list", action="store_true", help="list the families")
    args = parser.parse_args(argv)
    if args.states < 1 or (args.words is not None and args.words < 1) or args.jobs < 1:
        parser.error("--states, --words and --jobs must be at least 1")
    if args.min_cases < 0:
        parser.error("--min-cases must not be negative")
    args.sides = args.sides or [SIMD, NO_SIMD]
    return args


def summary(families, cases, differences, kinds):
    """A line per family: its words and cases, and the differences of each kind."""
    print("%-20s %6s %7s %s" % ("", "words", "cases", " ".join("%9s" % k for k in kinds)))
    for family in families:
        words = sum(1 for c in cases if c.family == family.name)
        count = sum(len(c.states) for c in cases if c.family == family.name)
        diffs = [sum(1 for f, k, _ in differences if f == family.name and k == kind) for kind in kinds]
        print("%-20s %6d %7d %s" % (family.name, words, count, " ".join("%9d" % d for d in diffs)))


def main(argv):
    args = parse_args(argv)
    if args.list:
        print("\n".join(space.NAMES))
        return 0
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    cc = args.cc or os.environ.get("HOST_CC") or "cc"
    kinds = args.sides + ([BETWEEN] if len(args.sides) == 2 else [])
    problems = []
    try:
        families = space.select(args.family)
        work = args.work or tempfile.mkdtemp(prefix="simd-bench-")
        os.makedirs(work, exist_ok=True)
        print("seed %d, %s, %s, files in %s" % (seed, cc, " and ".join(LABELS[s] for s in args.sides), work))
        rng = random.Random(seed)
        cases = covered_cases(families, rng, args.words, problems)
        if not cases:
            raise BenchError("no covered word in the chosen families")
        disassemble(cases, work, problems)
        counts = {f.name: states_per_word(cases, f.name, args) for f in families}
        for case in cases:
            case.states = [vstate.random_state(rng, case.word) for _ in range(counts[case.family])]
        setup = {"sides": args.sides, "cc": cc, "dirs": hosts.include_dirs(work, args.header_dir),
                 "estimate": tools.runtime_estimate() if NO_SIMD in args.sides else ""}
        if NO_SIMD in args.sides:
            hosts.translate(cases)
        chunks = [cases[i:i + CHUNK_WORDS] for i in range(0, len(cases), CHUNK_WORDS)]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            dumps = list(pool.map(lambda ic: run_chunk(ic[0], ic[1], work, setup), enumerate(chunks)))
        differences = []
        with open(os.path.join(work, "differences.txt"), "w") as report:
            for chunk, (expected, got) in zip(chunks, dumps):
                differences += compare(chunk, expected, got, report)
    except Skip as skip:
        print("skipped: %s" % skip)
        return 77
    except (BenchError, ValueError) as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    summary(families, cases, differences, kinds)
    for _, _, text in differences[:SHOWN_DIFFERENCES]:
        print("\nDIFFERENCE " + text)
    if len(differences) > SHOWN_DIFFERENCES:
        print("\n... %d more in %s" % (len(differences) - SHOWN_DIFFERENCES,
                                       os.path.join(work, "differences.txt")))
    refused = [c for c in cases if c.unhandled]
    if refused:
        # Words the emitter covers and the translator refuses by its own
        # rules (top-half FMOV, moves to the zero register): without the
        # emitter they end as the unhandled line.
        forms = sorted({c.disassembly.split()[0] if c.disassembly else "?" for c in refused})
        print("\nrefused by the translator (not compared): %d words, %s; e.g. %s" % (
            len(refused), " ".join(forms), "; ".join("0x%08x %s" % (c.word, c.disassembly)
                                                    for c in refused[:4])))
    for text in problems:
        print("\nPROBLEM " + text)
    total = sum(len(c.states) for c in cases)
    print("\n%d words, %d cases, %s, %d problems" % (len(cases), total, ", ".join(
        "%d differences %s" % (sum(1 for d in differences if d[1] == k), k) for k in kinds), len(problems)))
    return 1 if differences or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
