#!/usr/bin/env python3
"""Recomputes a build id from the files: id_oracle.py <game> <tools> <player mods>.

Prints "<tag>-<main's first 16 digits>-<plan hash>" as 64-bit FNV-1a hashes
over pieces that each end in a zero byte."""
import os
import sys

NAMES = ["rtld", "main"] + ["subsdk%d" % d for d in range(10)] + ["sdk"]
COMMON = ["-std=c11", "-w", "-msse4.2", "-ffreestanding", "-nostdlibinc", "-DNDEBUG",
          "-fasynchronous-unwind-tables", "--target=x86_64-unknown-linux-gnu", "-fPIC", "-fvisibility=hidden"]
LINK = ["--target=x86_64-unknown-linux-gnu", "-shared", "-nostdlib", "-fuse-ld=lld", "-o", ""]


def cpu_flags():
    """The game build's target flags for this processor, from /proc/cpuinfo."""
    try:
        with open("/proc/cpuinfo") as f:
            features = next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), [])
    except OSError:
        features = []
    return ["-mavx2", "-mfma"] if "fma" in features and "avx2" in features else []


def fnv(pieces):
    h = 0xcbf29ce484222325
    for piece in pieces:
        for byte in piece + b"\0":
            h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def identity(path):
    real = os.path.realpath(path)
    st = os.stat(real)
    return ("%s %d %d\n" % (real, st.st_size, st.st_mtime_ns)).encode()


def files_below(folder):
    out = []
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
        out += [os.path.join(root, f) for f in files if os.path.isfile(os.path.join(root, f))]
    return sorted(out, key=lambda p: os.path.relpath(p, folder).split(os.sep))


def mods_in(folder, mods):
    if not os.path.isdir(folder):
        return
    for name in os.listdir(folder):
        exefs = os.path.join(folder, name, "exefs")
        if os.path.isdir(exefs) and any(os.path.splitext(f)[1] in (".ips", ".pchtxt") for f in files_below(exefs)):
            mods[name] = os.path.join(folder, name)


game, tools, player_mods = sys.argv[1:4]
modules = []
for name in NAMES:
    path = os.path.join(game, "exefs", name)
    if not os.path.exists(path) and os.path.exists(path + ".bin"):
        path += ".bin"
    try:
        header = open(path, "rb").read(96)
    except OSError:
        continue
    if len(header) == 96 and header[:4] == b"NSO0":
        modules.append((os.path.splitext(os.path.basename(path))[0], header[0x40:0x60].hex()))
mods = {}
mods_in(os.path.join(tools, "mods"), mods)
mods_in(player_mods, mods)

plan = [b"linux", b"--trace-pc=func"] + [("%s %s" % m).encode() for m in modules]
for name in sorted(mods, key=lambda n: n.encode()):
    plan.append(b"mod " + name.encode())
    folder = os.path.realpath(mods[name])
    for f in files_below(os.path.join(mods[name], "exefs")):
        plan.append(os.path.relpath(os.path.realpath(f), folder).encode())
        plan.append(open(f, "rb").read())

tag = [b"module interface 3", b"lifter " + identity(os.path.join(tools, "kestrune"))]
game_folder = os.path.join(tools, "game")
for f in files_below(game_folder):
    tag.append(b"game/" + os.path.relpath(os.path.realpath(f), os.path.realpath(game_folder)).encode())
    tag.append(open(f, "rb").read())
tag += [flag.encode() for flag in COMMON + cpu_flags() + LINK]
tag.append(identity(os.path.join(tools, "llvm", "bin", "clang")) + identity(os.path.join(tools, "llvm", "bin", "ld.lld")))
main = [m for m in modules if m[0] == "main"][0]
print("%s-%s-%s" % (fnv(tag), main[1][:16], fnv(plan)))
