#!/usr/bin/env python3
"""Differential bench of the instruction translator against qemu-aarch64.

For random words of the chosen forms and random register states it runs
each word under qemu and the translator's text for it through the host C
compiler from the same state, and reports every difference in X0-X30, SP,
NZCV, FPCR, FPSR and V0-V31 with the word, its disassembly and the state.

    translate-bench [--group NAME]... [--cases N] [--seed N] [--work DIR]

NAME is "all", a group (see --list) or a form such as "sdiv/64" or "sdiv".
Exit status: 0 no difference, 1 differences or a failed step, 77 skipped
(no generated runtime header yet).
"""
import argparse
import os
import random
import sys
import tempfile

import crc
import forms
import guest
import host
import state
from tools import BenchError, Skip
import tools

STATES_PER_WORD = 4
SPECIAL_SHARE = 0.3
SHOWN_DIFFERENCES = 40


class Case:
    """One word with its states."""

    def __init__(self, form, word, text):
        self.form, self.word, self.text = form, word, text
        self.states = []
        self.prefix, self.suffix = [], []  # words run before and after it


def states_per_word(form):
    return form.states_per_word or STATES_PER_WORD


def make_cases(chosen, cases_per_form, rng, work):
    """Valid random words of every form, each with up to STATES_PER_WORD states."""
    words_needed = {f.name: -(-cases_per_form // states_per_word(f)) for f in chosen}
    result = {f.name: [] for f in chosen}
    for _ in range(50):
        pending = [f for f in chosen if len(result[f.name]) < words_needed[f.name]]
        if not pending:
            break
        candidates = [(f, f.make(rng)) for f in pending
                      for _ in range(2 * (words_needed[f.name] - len(result[f.name])) + 4)]
        texts = tools.disassemble([w for _, w in candidates], work)
        for (f, word), text in zip(candidates, texts):
            if text is not None and len(result[f.name]) < words_needed[f.name]:
                case = Case(f, word, text)
                if f.around:
                    case.prefix, case.suffix = f.around(rng, word)
                result[f.name].append(case)
    cases = []
    for f in chosen:
        if len(result[f.name]) < words_needed[f.name]:
            raise BenchError("form %s: too few valid encodings were drawn" % f.name)
        left = cases_per_form
        for case in result[f.name]:
            for _ in range(min(states_per_word(f), left)):
                case.states.append(random_state_for(case, rng))
            left -= len(case.states)
            cases.append(case)
    return cases


def random_state_for(case, rng):
    fields = state.random_state(rng)
    if case.form.pairs and rng.random() < SPECIAL_SHARE:
        a, b = case.form.pairs(rng, case.form.width)
        rn, rm = (case.word >> 5) & 31, (case.word >> 16) & 31
        if rm != 31:
            fields[rm] = b
        if rn != 31 and rn != rm:
            fields[rn] = a
    if case.form.prepare:
        case.form.prepare(rng, case.word, fields)
    return fields


def run_both(cases, work, header_dir):
    """The dumps of qemu and of the translated text, in case order."""
    states_path = os.path.join(work, "states.bin")
    with open(states_path, "wb") as f:
        for case in cases:
            for fields in case.states:
                f.write(state.pack(fields))
    counts = [(case.word, len(case.states), case.prefix, case.suffix) for case in cases]
    elf = tools.build_guest(guest.program(counts, states_path), work, "guest")
    guest_dump = os.path.join(work, "guest.dump")
    cpus = {case.form.qemu_cpu for case in cases if case.form.qemu_cpu}
    if len(cpus) > 1:
        raise BenchError("the chosen forms ask for different CPUs: %s" % ", ".join(sorted(cpus)))
    tools.run_guest(elf, guest_dump, cpus.pop() if cpus else None)

    addresses = tools.symbol_addresses(elf, "at_")
    pcs = [addresses["at_%d" % i] for i in range(len(cases))]
    module_base = min(pcs) & ~0xFFFFF  # page-aligned, as a loaded image is
    # Prefix and suffix words are translated at the word's own offset.
    requests = [(w, pc - module_base) for c, pc in zip(cases, pcs) for w in c.prefix + [c.word] + c.suffix]
    answers = iter(tools.translate(requests))
    for case in cases:
        parts = [next(answers) for _ in range(len(case.prefix) + 1 + len(case.suffix))]
        case.translation = "".join(text for text, _ in parts)
        case.unhandled = any(unhandled for _, unhandled in parts)
    include = tools.runtime_header(work, header_dir)
    exe = tools.build_host(host.program([(c.translation, len(c.states)) for c in cases], module_base,
                                        tools.runtime_estimate()),
                           work, "lifted", include)
    host_dump = os.path.join(work, "lifted.dump")
    text_address = tools.symbol_addresses(elf, "_start")["_start"]
    tools.run([exe, states_path, host_dump, tools.text_bytes(elf, work), "%x" % text_address],
              "running the translated text")
    with open(guest_dump, "rb") as f:
        expected = f.read()
    with open(host_dump, "rb") as f:
        got = f.read()
    total = sum(len(c.states) for c in cases) * state.SIZE
    if len(expected) != total or len(got) != total:
        raise BenchError("dump sizes %d (qemu) and %d (lifted), expected %d" % (
            len(expected), len(got), total))
    return expected, got


def describe(case, before, want, have):
    """The report of one difference."""
    lines = ["%s  0x%08x  %s" % (case.form.name, case.word, case.text)]
    if have[state.FLAG_BYTES] == state.MASK64:
        lines.append("  the translator gave the unhandled line")
    for i in range(state.FIELDS):
        if want[i] != have[i] and i != state.FLAG_BYTES:
            lines.append("  %-8s qemu 0x%016x  lifted 0x%016x" % (state.field_name(i), want[i], have[i]))
    if have[state.FLAG_BYTES] not in (0, state.MASK64):
        lines.append("  flag bytes other than 0 or 1: 0x%08x" % have[state.FLAG_BYTES])
    named = {case.word & 31, (case.word >> 5) & 31, (case.word >> 16) & 31}
    if case.form.group == "multiply":
        named.add((case.word >> 10) & 31)  # Ra
    named = sorted(named)
    if case.form.group.startswith("vector"):
        inputs = ["v%d=0x%016x%016x" % (r, before[state.V0 + 2 * r + 1], before[state.V0 + 2 * r]) for r in named]
        inputs.append("fpsr=0x%x" % before[state.FPSR])
    else:
        inputs = ["x%d=0x%x" % (r, before[r]) for r in named if r != 31]
        inputs += ["sp=0x%x" % before[state.SP], "nzcv=0x%x" % before[state.NZCV]]
    lines.append("  input: " + " ".join(inputs))
    lines.append("  text: " + case.translation.strip().replace("\n", "\n        "))
    return "\n".join(lines)


def full_state(fields):
    return " ".join("%s=%x" % (state.field_name(i), v) for i, v in enumerate(fields))


def compare(cases, expected, got, report_path):
    """Prints a line per form and every difference; returns the count."""
    differences, index = [], 0
    per_form = {}
    with open(report_path, "w") as report:
        for case in cases:
            stats = per_form.setdefault(case.form.name, {"cases": 0, "diffs": 0, "words": 0,
                                                         "coverage": {k: 0 for k in case.form.coverage}})
            stats["words"] += 1
            for before in case.states:
                offset = index * state.SIZE
                stats["cases"] += 1
                for name, reached in case.form.coverage.items():
                    stats["coverage"][name] += reached(case.word, before)
                if case.unhandled or expected[offset:offset + state.SIZE] != got[offset:offset + state.SIZE]:
                    want, have = state.unpack(expected, index), state.unpack(got, index)
                    text = describe(case, before, want, have)
                    differences.append(text)
                    stats["diffs"] += 1
                    report.write(text + "\n  full input: " + full_state(before) + "\n\n")
                index += 1
    for name, stats in per_form.items():
        coverage = "".join("  %s: %d" % kv for kv in stats["coverage"].items())
        print("%-22s %5d cases %4d words %4d differences%s" % (
            name, stats["cases"], stats["words"], stats["diffs"], coverage))
    for text in differences[:SHOWN_DIFFERENCES]:
        print("\nDIFFERENCE " + text)
    if len(differences) > SHOWN_DIFFERENCES:
        print("\n... %d more in %s" % (len(differences) - SHOWN_DIFFERENCES, report_path))
    return len(differences)


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--group", action="append", help="group or form to run (repeatable; default all)")
    parser.add_argument("--cases", type=int, default=500, help="random cases per form (default 500)")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: random, printed)")
    parser.add_argument("--work", help="folder for the generated files (default: a temporary one)")
    parser.add_argument("--header-dir", help="use this folder's dudori_runtime.h instead of kestrune's")
    parser.add_argument("--list", action="store_true", help="list the groups and forms")
    args = parser.parse_args(argv)
    if args.cases < 1:
        parser.error("--cases must be at least 1")
    return args


def main(argv):
    args = parse_args(argv)
    if args.list:
        for group in forms.GROUPS:
            print("%s: %s" % (group, " ".join(f.name for f in forms.FORMS if f.group == group)))
        return 0
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    names = args.group or ["all"]
    try:
        chosen = forms.select(names)
        work = args.work or tempfile.mkdtemp(prefix="translate-bench-")
        os.makedirs(work, exist_ok=True)
        print("seed %d, %d forms, %d cases each, files in %s" % (seed, len(chosen), args.cases, work))
        rng = random.Random(seed)
        cases = make_cases(chosen, args.cases, rng, work)
        expected, got = run_both(cases, work, args.header_dir)
        count = compare(cases, expected, got, os.path.join(work, "differences.txt"))
        if any(f.group == "crc" for f in chosen):
            count += crc.check(rng, work, args.header_dir)
    except Skip as skip:
        print("skipped: %s" % skip)
        return 77
    except (BenchError, ValueError) as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    total = sum(len(c.states) for c in cases)
    print("\n%d cases, %d differences" % (total, count))
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
