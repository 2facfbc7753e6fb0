#!/usr/bin/env python3
"""Differential bench of the host-vector emitter against qemu-aarch64.

It walks the emitter's whole encoding space (space.py), keeps the words that
`kestrune::simd::Emit` covers, and runs each of them under qemu and as its
emitted block compiled on the host with "zr_simd.h" and the generated
"dudori_runtime.h", from the same random states; every difference in X0-X30,
SP, NZCV, FPCR, FPSR (QC included) and V0-V31 is reported with the word, its
disassembly and the text. A covered word that the disassembler calls
unallocated, and a declined word that appended text, are failures too.

    simd-bench [--family NAME]... [--words N] [--states N] [--min-cases N] [--seed N]
               [--work DIR] [--header-dir DIR] [--cc CC] [--jobs N]

Without --words every covered word runs; with it at most N words of each
family, drawn at random. Exit status: 0 no difference, 1 differences or a
failed step, 77 skipped (no generated runtime header yet).
"""
import argparse
import concurrent.futures
import os
import random
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The translator bench's state layout, guest program and tool wrappers.
sys.path.insert(0, os.path.join(HERE, "..", "..", "translate", "bench"))

import guest  # noqa: E402
import host  # noqa: E402
import state  # noqa: E402
import tools  # noqa: E402
from tools import BenchError, Skip  # noqa: E402

import space  # noqa: E402
import vstate  # noqa: E402

CHUNK_WORDS = 1500
MIN_WORDS = 100
MAX_ROUNDS = 20
SHOWN_DIFFERENCES = 40

# A generated function source includes "zr_simd.h" right after "zr_funcs.h";
# the syntax check compiles the texts that way, warnings as errors.
SYNTAX_PRELUDE = """#include "zr_funcs.h"
#include "zr_simd.h"
"""
RUNTIME_INCLUDE = '#include "dudori_runtime.h"\n'


class Case:
    def __init__(self, family, word, text):
        self.family, self.word, self.text = family, word, text
        self.disassembly = None
        self.states = []


def emit(words):
    """(text, covered) for each word from simd-words."""
    request = "".join("%08x\n" % w for w in words)
    out = tools.run([tools.tool("SIMD_WORDS", "simd-words")], "simd-words",
                    stdin=request.encode()).decode()
    results, lines = [], []
    for line in out.split("\n")[:-1]:
        m = re.fullmatch(r"@@ covered=([01])", line)
        if m:
            results.append(("".join(l + "\n" for l in lines), m.group(1) == "1"))
            lines = []
        else:
            lines.append(line)
    if len(results) != len(words):
        raise BenchError("simd-words answered %d of %d words" % (len(results), len(words)))
    return results


def covered_cases(families, rng, per_family, problems):
    """The covered words of each family (all, or a random sample of each).
    A family with few covered words is walked again with other registers
    until it has MIN_WORDS of them."""
    cases = []
    for family in families:
        chosen = []
        for _ in range(MAX_ROUNDS):
            words = space.words(family, rng)
            for word, (text, covered) in zip(words, emit(words)):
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
                            % (case.word, case.family, case.text.strip()))


def simd_header(work):
    folder = os.path.join(work, "simd-header")
    os.makedirs(folder, exist_ok=True)
    text = tools.run([tools.tool("SIMD_WORDS", "simd-words"), "--header"], "simd-words --header")
    with open(os.path.join(folder, "zr_simd.h"), "wb") as f:
        f.write(text)
    return folder


def functions(cases):
    # (void)c: a block that only writes the zero register does not use c.
    return ["    (void)c;\n    " + case.text for case in cases]


def host_program(cases):
    """The translator bench's host program around the emitted blocks, with
    "zr_simd.h" included after the runtime header."""
    text = host.program([(body, len(c.states)) for body, c in zip(functions(cases), cases)], 0)
    if RUNTIME_INCLUDE not in text:
        raise BenchError("the host program of the translator bench no longer includes "
                         "dudori_runtime.h as expected")
    return text.replace(RUNTIME_INCLUDE, RUNTIME_INCLUDE + '#include "zr_simd.h"\n', 1)


def check_syntax(cases, folder, include_dirs, cc):
    """The emitted blocks compile warning-free as a generated source does."""
    source = os.path.join(folder, "syntax.c")
    with open(source, "w") as f:
        f.write(SYNTAX_PRELUDE)
        for index, body in enumerate(functions(cases)):
            f.write("void w_%d(GuestContext* c);\nvoid w_%d(GuestContext* c) {\n%s}\n"
                    % (index, index, body))
    command = [cc, "-std=gnu11", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"]
    for folder_name in include_dirs:
        command += ["-I", folder_name]
    tools.run(command + [source], "compiling the emitted text with %s, warnings as errors" % cc)


def build_host(source_text, folder, include_dirs, cc):
    source = os.path.join(folder, "lifted.c")
    exe = os.path.join(folder, "lifted")
    with open(source, "w") as f:
        f.write(source_text)
    # Undefined behaviour in the emitted text stops the run.
    command = [cc, "-std=gnu11", "-O1", "-fsanitize=undefined", "-fno-sanitize-recover=all"]
    for folder_name in include_dirs:
        command += ["-I", folder_name]
    tools.run(command + [source, "-o", exe], "compiling the emitted text with " + cc)
    return exe


def run_chunk(index, cases, work, include_dirs, cc):
    """The qemu dump and the host dump of one chunk of cases."""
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
    check_syntax(cases, folder, include_dirs, cc)
    exe = build_host(host_program(cases), folder, include_dirs, cc)
    host_dump = os.path.join(folder, "lifted.dump")
    tools.run([exe, states_path, host_dump], "running the emitted text")
    with open(guest_dump, "rb") as f:
        expected = f.read()
    with open(host_dump, "rb") as f:
        got = f.read()
    total = sum(len(c.states) for c in cases) * state.SIZE
    if len(expected) != total or len(got) != total:
        raise BenchError("chunk %d: dump sizes %d (qemu) and %d (host), expected %d"
                         % (index, len(expected), len(got), total))
    return expected, got


def describe(case, before, want, have):
    lines = ["%s  0x%08x  %s" % (case.family, case.word, case.disassembly)]
    for i in range(state.FIELDS):
        if want[i] != have[i]:
            lines.append("  %-10s qemu 0x%016x  host 0x%016x" % (state.field_name(i), want[i], have[i]))
    rd, rn, rm = case.word & 31, (case.word >> 5) & 31, (case.word >> 16) & 31
    inputs = []
    for r in sorted({rd, rn, rm}):
        inputs.append("v%d=%016x:%016x" % (r, before[state.V0 + 2 * r + 1], before[state.V0 + 2 * r]))
        if r != 31:
            inputs.append("x%d=%x" % (r, before[r]))
    inputs.append("fpsr=%x nzcv=%x" % (before[state.FPSR], before[state.NZCV]))
    lines.append("  input: " + " ".join(inputs))
    lines.append("  text: " + case.text.strip())
    return "\n".join(lines)


def compare(cases, expected, got, report):
    """Differences of one chunk, as report texts; counts per family in stats."""
    differences, index = [], 0
    for case in cases:
        for before in case.states:
            offset = index * state.SIZE
            if expected[offset:offset + state.SIZE] != got[offset:offset + state.SIZE]:
                text = describe(case, before, state.unpack(expected, index), state.unpack(got, index))
                differences.append((case.family, text))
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
    return args


def main(argv):
    args = parse_args(argv)
    if args.list:
        print("\n".join(space.NAMES))
        return 0
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    cc = args.cc or os.environ.get("HOST_CC") or "cc"
    problems = []
    try:
        families = space.select(args.family)
        work = args.work or tempfile.mkdtemp(prefix="simd-bench-")
        os.makedirs(work, exist_ok=True)
        print("seed %d, %s, files in %s" % (seed, cc, work))
        rng = random.Random(seed)
        cases = covered_cases(families, rng, args.words, problems)
        if not cases:
            raise BenchError("no covered word in the chosen families")
        disassemble(cases, work, problems)
        counts = {f.name: states_per_word(cases, f.name, args) for f in families}
        for case in cases:
            case.states = [vstate.random_state(rng, case.word) for _ in range(counts[case.family])]
        include_dirs = [tools.runtime_header(work, args.header_dir), simd_header(work)]
        chunks = [cases[i:i + CHUNK_WORDS] for i in range(0, len(cases), CHUNK_WORDS)]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            dumps = list(pool.map(lambda ic: run_chunk(ic[0], ic[1], work, include_dirs, cc),
                                  enumerate(chunks)))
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
    for family in families:
        words = sum(1 for c in cases if c.family == family.name)
        diffs = sum(1 for f, _ in differences if f == family.name)
        count = sum(len(c.states) for c in cases if c.family == family.name)
        print("%-20s %6d words %7d cases %5d differences" % (family.name, words, count, diffs))
    for _, text in differences[:SHOWN_DIFFERENCES]:
        print("\nDIFFERENCE " + text)
    if len(differences) > SHOWN_DIFFERENCES:
        print("\n... %d more in %s" % (len(differences) - SHOWN_DIFFERENCES,
                                       os.path.join(work, "differences.txt")))
    for text in problems:
        print("\nPROBLEM " + text)
    total = sum(len(c.states) for c in cases)
    print("\n%d words, %d cases, %d differences, %d problems" % (
        len(cases), total, len(differences), len(problems)))
    return 1 if differences or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
