#!/usr/bin/env python3
"""Checks that a text's NVN entry-point names are all registered by the layer.

Usage: nvn_entry_names.py TEXT LOG [NAMES_INC]

TEXT is any text naming entry points in backticks (`nvnQueueFinish`); LOG is
a run's log with the layer's coverage lines ("nvn: not implemented: ...");
NAMES_INC is the layer's name table (runtime/src/nvn/names.inc by default).
The registered names are the table's less the ones the log lists as not
implemented. Prints a diff of the text's names against the registered ones
among them; exit code 0 when they are equal, 1 when any is missing.
"""
import difflib
import pathlib
import re
import sys


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    text = pathlib.Path(argv[1]).read_text()
    log = pathlib.Path(argv[2]).read_text(errors="replace")
    table = pathlib.Path(argv[3] if len(argv) == 4 else
                         pathlib.Path(__file__).resolve().parents[2] / "runtime/src/nvn/names.inc").read_text()
    wanted = sorted(set(re.findall(r"`(nvn[A-Za-z0-9]+)`", text)))
    names = set(re.findall(r'"(nvn[A-Za-z0-9]+)"', table))
    missing_lines = re.findall(r"nvn: not implemented:([^\n]*)", log)
    if not missing_lines:
        print("no coverage line (\"nvn: not implemented:\") in the log", file=sys.stderr)
        return 2
    missing = set(missing_lines[-1].split())
    registered = sorted(n for n in wanted if n in names and n not in missing)
    diff = list(difflib.unified_diff(wanted, registered, "named", "registered", lineterm=""))
    for line in diff:
        print(line)
    print(f"{len(wanted)} names, {len(registered)} registered")
    return 1 if diff else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
