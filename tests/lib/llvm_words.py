"""Instruction words of assembly lines, from llvm-mc: the words of the
golden-text tests."""
import os
import re
import subprocess

LLVM_MC = os.environ.get("LLVM_MC", "llvm-mc-16")


def assemble(lines, features=""):
    """The encoding of each assembly line, in order. `features` is llvm-mc's
    -mattr value ("+crc", "+aes,+sha2", ...)."""
    if not lines:
        return []
    command = [LLVM_MC, "-triple=aarch64", "-show-encoding"] + (["-mattr=" + features] if features else [])
    result = subprocess.run(command, input="\n".join(lines) + "\n", capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("llvm-mc failed:\n" + result.stderr)
    words = [int.from_bytes(bytes(int(b, 16) for b in m.group(1).split(",")), "little")
             for m in re.finditer(r"encoding: \[([^\]]*)\]", result.stdout)]
    if len(words) != len(lines):
        raise AssertionError("llvm-mc gave %d encodings for %d lines" % (len(words), len(lines)))
    return words


def words_of(asm_lines, features=""):
    """The word of each line: ".inst 0x..." lines as written, the others
    assembled."""
    encoded = iter(assemble([a for a in asm_lines if not a.startswith(".inst")], features))
    return [int(a.split()[1], 16) if a.startswith(".inst") else next(encoded) for a in asm_lines]
