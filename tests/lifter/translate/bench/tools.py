"""The outside programs the bench runs, found through environment variables."""
import os
import re
import shutil
import subprocess


class BenchError(Exception):
    """A step of the bench failed; the message says which and why."""


class Skip(Exception):
    """Something the bench needs is not there yet; the run is skipped."""


def tool(variable, default):
    path = os.environ.get(variable) or shutil.which(default)
    if not path:
        raise BenchError("%s is not set and %s is not on PATH" % (variable, default))
    return path


def run(command, what, stdin=None, stdout=None, env=None):
    result = subprocess.run(command, input=stdin, stdout=stdout or subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    if result.returncode != 0:
        raise BenchError("%s failed (exit %d): %s\n%s" % (
            what, result.returncode, " ".join(command), result.stderr.decode(errors="replace")[-4000:]))
    return result.stdout


def disassemble(words, work):
    """Disassembly text of each word, None where the word is not a valid encoding."""
    source = os.path.join(work, "candidates.s")
    obj = os.path.join(work, "candidates.o")
    with open(source, "w") as f:
        f.write("".join(".inst 0x%08x\n" % w for w in words))
    run([tool("LLVM_MC", "llvm-mc-16"), "-triple=aarch64", "-filetype=obj", source, "-o", obj],
        "assembling candidate words")
    listing = run([tool("LLVM_OBJDUMP", "llvm-objdump-16"), "-d", "--mattr=+crc,+aes,+sha2", obj],
                  "disassembling candidate words").decode()
    texts = {}
    for line in listing.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+([0-9a-f]{8})\s+(.*)$", line)
        if m:
            texts[int(m.group(1), 16) // 4] = m.group(3).strip().replace("\t", " ")
    if len(texts) != len(words):
        raise BenchError("llvm-objdump listed %d of %d candidate words" % (len(texts), len(words)))
    return [None if "<unknown>" in texts[i] else texts[i] for i in range(len(words))]


def translate(words_and_pcs):
    """The translator's text and unhandled flag for each (word, pc)."""
    request = "".join("%08x %x\n" % wp for wp in words_and_pcs).encode()
    out = run([tool("TRANSLATE_WORDS", "translate-words")], "translate-words", stdin=request).decode()
    results, lines = [], []
    for line in out.split("\n")[:-1]:
        m = re.fullmatch(r"@@ unhandled=([01]) result=([01])", line)
        if m:
            results.append(("".join(l + "\n" for l in lines), m.group(1) == "1"))
            lines = []
        else:
            lines.append(line)
    if len(results) != len(words_and_pcs):
        raise BenchError("translate-words answered %d of %d words" % (len(results), len(words_and_pcs)))
    return results


def runtime_header(work, header_dir):
    """The folder holding dudori_runtime.h: given, or written by kestrune."""
    if header_dir:
        if not os.path.isfile(os.path.join(header_dir, "dudori_runtime.h")):
            raise BenchError("no dudori_runtime.h in %s" % header_dir)
        return header_dir
    out = os.path.join(work, "headers")
    os.makedirs(out, exist_ok=True)
    kestrune = tool("KESTRUNE", "kestrune")
    result = subprocess.run([kestrune, "--headers-only", "-o", out], capture_output=True, text=True)
    if result.returncode != 0 or not os.path.isfile(os.path.join(out, "dudori_runtime.h")):
        raise Skip("kestrune --headers-only wrote no dudori_runtime.h (exit %d): %s" % (
            result.returncode, result.stderr.strip()[-500:]))
    return out


ESTIMATE_SECTION = "/* ---- FRECPE and FRSQRTE ---- */"


def runtime_estimate():
    """The generated runtime source's FRECPE and FRSQRTE section (the function
    dudori_fp_estimate), for a host program that defines the rest itself."""
    text = run([tool("TRANSLATE_WORDS", "translate-words"), "--runtime-source"],
               "translate-words --runtime-source").decode()
    start = text.find(ESTIMATE_SECTION)
    if start < 0:
        raise BenchError("the generated runtime source has no section %r" % ESTIMATE_SECTION)
    end = text.find("/* ---- ", start + len(ESTIMATE_SECTION))
    return text[start:end if end >= 0 else len(text)]


def symbol_addresses(elf, prefix):
    """Addresses of the symbols whose names start with prefix, by name."""
    listing = run([tool("LLVM_NM", "llvm-nm-16"), elf], "listing symbols").decode()
    found = {}
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2].startswith(prefix):
            found[parts[2]] = int(parts[0], 16)
    return found


def build_guest(source_text, work, name):
    source = os.path.join(work, name + ".s")
    elf = os.path.join(work, name + ".elf")
    with open(source, "w") as f:
        f.write(source_text)
    run([tool("AARCH64_CC", "aarch64-linux-gnu-gcc"), "-nostdlib", "-static", "-no-pie",
         source, "-o", elf], "building the AArch64 program")
    return elf


def run_guest(elf, output, cpu=None):
    env = dict(os.environ, QEMU_CPU=cpu) if cpu else None
    with open(output, "wb") as f:
        run([tool("QEMU_AARCH64", "qemu-aarch64"), elf], "running the AArch64 program under qemu",
            stdout=f, env=env)


def text_bytes(elf, work):
    """The path of a file with the bytes of the program's .text section."""
    path = os.path.join(work, "text.bin")
    run([tool("LLVM_OBJCOPY", "llvm-objcopy-16"), "-O", "binary", "--only-section=.text", elf, path],
        "extracting the program's text")
    return path


def build_host(source_text, work, name, include_dir):
    source = os.path.join(work, name + ".c")
    exe = os.path.join(work, name)
    with open(source, "w") as f:
        f.write(source_text)
    # Undefined behaviour in the translated text (a shift by the width, a
    # signed overflow) stops the run instead of passing silently. -O0: the
    # bench compares the text's results with qemu's, and UBSan checks the
    # same at every level; the optimiser's view of the lifted code is the
    # torture and lift-run suites' (-O2, the game build's flags), and this
    # one generated file took twice as long at -O1.
    run([tool("HOST_CC", "cc"), "-std=gnu11", "-O0", "-fsanitize=undefined",
         "-fno-sanitize-recover=all", "-I", include_dir, source, "-o", exe],
        "compiling the translated text")
    return exe
