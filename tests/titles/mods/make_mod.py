#!/usr/bin/env python3
"""make_mod.py <title.nso> <title.elf> <mod folder>: writes the mod's
exefs/answers.pchtxt for the title's module: "mov w0, #2" over answer_a's
first instruction and "mov w0, #20" over answer_b's (two writes)."""
import os
import subprocess
import sys

NSO_HEADER = 0x100  # patch offsets count from the start of the NSO file's header
MOV_W0 = {"answer_a": 0x52800040, "answer_b": 0x52800280}


def symbols(elf):
    nm = os.environ.get("AARCH64_NM", "aarch64-linux-gnu-nm")
    out = subprocess.run([nm, "--defined-only", elf], capture_output=True, text=True, check=True).stdout
    return {parts[2]: int(parts[0], 16) for parts in (line.split() for line in out.splitlines()) if len(parts) == 3}


def main(nso, elf, folder):
    with open(nso, "rb") as f:
        build_id = f.read(0x60)[0x40:0x60].hex()
    found = symbols(elf)
    lines = ["@nsobid-" + build_id, "@enabled"]
    for name, word in MOV_W0.items():
        lines.append("%x %s" % (found[name] + NSO_HEADER, word.to_bytes(4, "little").hex()))
    os.makedirs(os.path.join(folder, "exefs"), exist_ok=True)
    with open(os.path.join(folder, "exefs", "answers.pchtxt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
