#!/usr/bin/env python3
"""make_frame_rate_mod.py <title.nso> <title.elf> <mod folder>: writes the
frame-rate mod's exefs/60fps.pchtxt for the game-hook title: "mov w0, #60"
over frame_rate's first instruction ("mov w0, #30")."""
import os
import subprocess
import sys

NSO_HEADER = 0x100  # patch offsets count from the start of the NSO file's header
MOV_W0_60 = 0x52800780


def symbol(elf, name):
    nm = os.environ.get("AARCH64_NM", "aarch64-linux-gnu-nm")
    out = subprocess.run([nm, "--defined-only", elf], capture_output=True, text=True, check=True).stdout
    for parts in (line.split() for line in out.splitlines()):
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    sys.exit("make_frame_rate_mod: no symbol %s in %s" % (name, elf))


def main(nso, elf, folder):
    with open(nso, "rb") as f:
        build_id = f.read(0x60)[0x40:0x60].hex()
    lines = ["@nsobid-" + build_id, "@enabled",
             "%x %s" % (symbol(elf, "frame_rate") + NSO_HEADER, MOV_W0_60.to_bytes(4, "little").hex())]
    os.makedirs(os.path.join(folder, "exefs"), exist_ok=True)
    with open(os.path.join(folder, "exefs", "60fps.pchtxt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
