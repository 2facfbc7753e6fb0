#!/usr/bin/env python3
"""Checks that discovery keeps the function symbols of a module as starts.

    symbol_starts.py [--jobs N] MODULE_OR_FOLDER...

A folder stands for its *.elf files and its title.elf files one level down.
A module with function symbols in .symtab (defined FUNC symbols in an
executable segment) must have as a start every symbol that a call (BL, in
llvm-objdump's disassembly) or the entry reaches, and inside a function
found every symbol that a direct branch of such a symbol reaches, and so
on: a branch that stays inside its function's region jumps within it, and a
function that nothing reaches (an unused library function of a static
program) need not be found. A module without them
(a stripped library) is lifted with its defined FUNC and IFUNC dynamic
symbols as extra seeds, as scripts/lift-libs.sh lifts it, and every one must
stay a start. Prints one line per module (symbols, those that must start,
those reached, starts)
and every symbol missed; exit status 1 when one is.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

DISCOVERY_DUMP = os.environ.get("DISCOVERY_DUMP", "discovery-dump")
READELF = os.environ.get("LLVM_READELF", "llvm-readelf-16")
OBJDUMP = os.environ.get("LLVM_OBJDUMP", READELF.replace("readelf", "objdump"))
SYMBOL_HEAD = re.compile(r"^([0-9a-f]+) <(.+)>:$")
BRANCH = re.compile(r"^\s*[0-9a-f]+:\s+(bl|b|b\.\w+|cbn?z|tbn?z)\s.*\b0x([0-9a-f]+) <[^+>]+>$")


def readelf(module, *options):
    return subprocess.run([READELF, "--wide", *options, module], capture_output=True, text=True,
                          check=True).stdout


def executable_segments(module):
    ranges = []
    for line in readelf(module, "-l").splitlines():
        fields = line.split()
        # Type Offset VirtAddr PhysAddr FileSiz MemSiz Flg... Align
        if fields[:1] == ["LOAD"] and "E" in "".join(fields[6:-1]):
            start = int(fields[2], 16)
            ranges.append((start, start + int(fields[4], 16)))
    return ranges


def function_symbols(module, dynamic):
    """{address: name} of the defined function symbols of .dynsym or .symtab."""
    symbols = {}
    table = None
    for line in readelf(module, "--dyn-syms" if dynamic else "--symbols").splitlines():
        if line.startswith("Symbol table '"):
            table = line.split("'")[1]
        fields = line.split()
        if table != (".dynsym" if dynamic else ".symtab"):
            continue
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":") or fields[6] == "UND":
            continue
        if fields[3] == "FUNC" or (dynamic and fields[3] == "IFUNC"):
            symbols.setdefault(int(fields[1], 16), fields[7])
    return symbols


def branch_targets(module):
    """{symbol address: addresses its direct branches and calls go to, where
    that is a symbol's}, and the addresses that calls anywhere go to."""
    targets, called, current = {}, set(), None
    for line in subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", module], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        head = SYMBOL_HEAD.match(line)
        if head:
            current = int(head[1], 16)
            targets.setdefault(current, set())
            continue
        branch = BRANCH.match(line)
        if branch and current is not None:
            targets[current].add(int(branch[2], 16))
            if branch[1] == "bl":
                called.add(int(branch[2], 16))
    return targets, called


def reached_symbols(module, symbols, entry):
    """The symbols that calls and the entry reach, and those that the
    branches of reached symbols reach."""
    targets, called = branch_targets(module)
    reached = {a for a in called | {entry} if a in symbols}
    pending = list(reached)
    while pending:
        for t in targets.get(pending.pop(), ()):
            if t in symbols and t not in reached:
                reached.add(t)
                pending.append(t)
    return {a for a in called | {entry} if a in symbols}, reached


def entry_point(module):
    return int(re.search(r"Entry point address:\s+0x([0-9a-fA-F]+)", readelf(module, "-h"))[1], 16)


def check(module):
    """(line of figures, [symbols missed])."""
    segments = executable_segments(module)
    inside = lambda a: any(start <= a < end for start, end in segments)  # noqa: E731
    symbols = {a: n for a, n in function_symbols(module, False).items() if inside(a)}
    seeded = not symbols
    command = [DISCOVERY_DUMP, module]
    with tempfile.NamedTemporaryFile("w", suffix=".seeds") as seeds:
        if seeded:
            symbols = {a: n for a, n in function_symbols(module, True).items() if inside(a)}
            seeds.write("".join("%x\n" % a for a in sorted(symbols)))
            seeds.flush()
            command += ["--extra-seeds", seeds.name]
        result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        return "%s: discovery failed: %s" % (module, result.stderr.strip()), [module]
    functions = json.loads(result.stdout)["functions"]
    starts = {f[0] for f in functions}
    if seeded:
        must_start, must_be_inside = set(symbols), set()
    else:
        must_start, must_be_inside = reached_symbols(module, symbols, entry_point(module))
    inside_a_function = lambda a: any(f[0] <= a < f[1] for f in functions)  # noqa: E731
    missing = ["%s: %s @0x%x is no start" % (module, symbols[a], a) for a in sorted(must_start) if a not in starts]
    missing += ["%s: %s @0x%x lies in no function" % (module, symbols[a], a)
                for a in sorted(must_be_inside - must_start) if not inside_a_function(a)]
    found = len(set(symbols) & starts)
    return ("%s: %d symbols, %d must start, %d reached, %d found as starts, %d starts, %d missed"
            % (module, len(symbols), len(must_start), len(must_be_inside | must_start), found, len(starts),
               len(missing))), missing


def modules(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            found += sorted(glob.glob(os.path.join(path, "*.elf")) + glob.glob(os.path.join(path, "*", "title.elf")))
        else:
            found.append(path)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    found = modules(args.paths)
    if not found:
        sys.exit("symbol_starts: no modules in %s" % " ".join(args.paths))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for line, missing in pool.map(check, found):
            print(line)
            for m in missing:
                print("  " + m)
            failed += bool(missing)
    print("%d modules, %d with symbols that are no start" % (len(found), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
