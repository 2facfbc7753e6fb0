#!/usr/bin/env python3
"""Programs nobody here wrote, on the bench's road: built with
tests/guest/cc -O2 and lifted with tests/guest/lift-run --game-flags,
native with the host's cc -O2, then native, lifted and qemu-aarch64 run
by turns on one processor. Every run must print what the native build
prints (and qemu what the lifted build printed on its check).

  zlib's example enough.c (from zlib1g-dev's documentation);
  bzip2's library, compressing and expanding text in memory
  (bench/outside/bzip2_harness.c);
  zlib's deflate and inflate, the same way at three levels
  (bench/outside/zlib_harness.c; Z_SOLO: the harness hands the allocator);
  LZ4's fast and high-compression compressors and its decoder
  (bench/outside/lz4_harness.c);
  xxHash's hashes, long and short inputs (bench/outside/xxhash_harness.c);
  zstd's compressor at four levels and its decoder
  (bench/outside/zstd_harness.c);
  expat parsing a generated XML document in chunks, its handlers counting
  and hashing what they see (bench/outside/expat_harness.c, with
  expat_compat.c and a few headers for the test library);
  Lua 5.4's interpreter running a script of tables, sorting, strings and
  calls (bench/outside/lua_harness.c, with lua_compat.c for the few C
  library pieces the test library lacks).

The libraries' and Lua's sources come from Debian's source packages (`apt-get
source`, which needs a deb-src line in the apt sources); a program whose
sources cannot be had is left out with a note. Lua is built with its
switch dispatch: its computed-goto table holds label addresses that no
relocation marks in a program without a MOD0 header.

  bench/outside.py [--build build-release] [--work DIR] [--runs 5] [--cpu 11]
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

from bench_tools import GUEST, ROOT, check_output, lift, run

HERE = os.path.dirname(os.path.abspath(__file__))
OUTSIDE = os.path.join(HERE, "outside")
ENOUGH = "/usr/share/doc/zlib1g-dev/examples/enough.c"
BZIP2_FILES = ["blocksort", "huffman", "crctable", "randtable", "compress", "decompress", "bzlib"]
ZLIB_FILES = ["adler32", "crc32", "deflate", "inflate", "inftrees", "inffast", "trees", "zutil"]
ZSTD_COMMON_FILES = ["entropy_common", "error_private", "fse_decompress", "xxhash", "zstd_common", "pool",
                     "threading", "debug"]
# expat's configuration, as its configure script would write it here.
EXPAT_CONFIG = {"expat_config.h": "#define BYTEORDER 1234\n#define XML_CONTEXT_BYTES 1024\n#define XML_DTD 1\n"
                                  "#define XML_NS 1\n#define XML_GE 1\n#define XML_POOR_ENTROPY 1\n"
                                  "#define HAVE_MEMMOVE 1\n"}
# The headers expat includes that the test C library lacks.
EXPAT_GUEST_HEADERS = {"sys/time.h": "struct timeval { long tv_sec; long tv_usec; };\n"
                                     "int gettimeofday(struct timeval* tv, void* tz);\n",
                       "sys/types.h": "typedef int pid_t;\n",
                       "fcntl.h": "#define O_RDONLY 0\n",
                       "extra.h": "#define isnan(x) __builtin_isnan(x)\n"}
LUA_FILES = ["lapi", "lcode", "lctype", "ldebug", "ldo", "ldump", "lfunc", "lgc", "llex", "lmem", "lobject",
             "lopcodes", "lparser", "lstate", "lstring", "ltable", "ltm", "lundump", "lvm", "lzio", "lauxlib",
             "lbaselib", "lstrlib", "ltablib"]


def source_package(package, work):
    """The unpacked source folder of a Debian source package, or None."""
    folder = os.path.join(work, "src")
    os.makedirs(folder, exist_ok=True)
    found = sorted(glob.glob(os.path.join(folder, package + "-*/")))
    if not found:
        result = subprocess.run(["apt-get", "source", "-qq", package], cwd=folder, capture_output=True, text=True)
        found = sorted(glob.glob(os.path.join(folder, package + "-*/")))
        if result.returncode != 0 or not found:
            print("outside: %s left out: `apt-get source %s` failed:\n%s" % (package, package, result.stderr.strip()),
                  file=sys.stderr)
            return None
    return found[-1]


def write_files(folder, files):
    """Writes each text of `files` (path inside `folder`: text)."""
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def enough(work):
    if not os.path.exists(ENOUGH):
        print("outside: enough.c left out: %s is missing (zlib1g-dev)" % ENOUGH, file=sys.stderr)
        return None
    return {"sources": [ENOUGH], "flags": [], "guest_flags": [], "args": ["286", "9", "13"]}


def bzip2(work):
    src = source_package("bzip2", work)
    if src is None:
        return None
    sources = [os.path.join(OUTSIDE, "bzip2_harness.c")] + [os.path.join(src, f + ".c") for f in BZIP2_FILES]
    return {"sources": sources, "flags": ["-DBZ_NO_STDIO", "-I" + src], "guest_flags": [],
            "args": ["1000000", "8"]}


def zlib(work):
    src = source_package("zlib", work)
    if src is None:
        return None
    sources = [os.path.join(OUTSIDE, "zlib_harness.c")] + [os.path.join(src, f + ".c") for f in ZLIB_FILES]
    return {"sources": sources, "flags": ["-DZ_SOLO", "-I" + src], "guest_flags": [], "args": ["1000000", "2"]}


def lz4(work):
    src = source_package("lz4", work)
    if src is None:
        return None
    lib = os.path.join(src, "lib")
    sources = [os.path.join(OUTSIDE, "lz4_harness.c"), os.path.join(lib, "lz4.c"), os.path.join(lib, "lz4hc.c")]
    return {"sources": sources, "flags": ["-I" + lib], "guest_flags": [], "args": ["1000000", "6"]}


def xxhash(work):
    src = source_package("xxhash", work)
    if src is None:
        return None
    return {"sources": [os.path.join(OUTSIDE, "xxhash_harness.c")], "flags": ["-I" + src], "guest_flags": [],
            "args": ["100000", "600"]}


def zstd(work):
    src = source_package("libzstd", work)
    if src is None:
        return None
    lib = os.path.join(src, "lib")
    sources = [os.path.join(OUTSIDE, "zstd_harness.c")]
    sources += [os.path.join(lib, "common", f + ".c") for f in ZSTD_COMMON_FILES]
    for part in ("compress", "decompress"):
        sources += sorted(glob.glob(os.path.join(lib, part, "*.c")))
    flags = ["-DZSTD_DISABLE_ASM", "-DZSTD_NO_TRACE", "-DXXH_NAMESPACE=ZSTD_", "-I" + lib,
             "-I" + os.path.join(lib, "common")]
    return {"sources": sources, "flags": flags, "guest_flags": [], "args": ["1000000", "2"]}


def expat(work):
    src = source_package("expat", work)
    if src is None:
        return None
    lib = os.path.join(src, "expat", "lib")
    config, compat = os.path.join(work, "expat-config"), os.path.join(work, "expat-compat")
    write_files(config, EXPAT_CONFIG)
    write_files(compat, EXPAT_GUEST_HEADERS)
    sources = [os.path.join(OUTSIDE, "expat_harness.c"), os.path.join(OUTSIDE, "expat_compat.c")]
    sources += [os.path.join(lib, f + ".c") for f in ("xmlparse", "xmlrole", "xmltok")]
    return {"sources": sources, "flags": ["-DHAVE_EXPAT_CONFIG_H", "-I" + config, "-I" + lib],
            "guest_flags": ["-I" + compat, "-include", os.path.join(compat, "extra.h")], "args": ["200", "30"]}


def lua(work):
    src = source_package("lua5.4", work)
    if src is None:
        return None
    compat = os.path.join(work, "lua-compat")
    # Debian's luaconf.h names a header of its multiarch build.
    write_files(compat, {"lua5.4-deb-multiarch.h": '#define DEB_HOST_MULTIARCH "none"\n'})
    for name in ("locale.h", "time.h", "extra.h"):
        shutil.copy(os.path.join(OUTSIDE, "lua_" + name), os.path.join(compat, name))
    lua_src = os.path.join(src, "src")
    sources = [os.path.join(OUTSIDE, "lua_harness.c"), os.path.join(OUTSIDE, "lua_compat.c")]
    sources += [os.path.join(lua_src, f + ".c") for f in LUA_FILES]
    return {"sources": sources, "flags": ["-DLUA_USE_JUMPTABLE=0", "-I" + compat, "-I" + lua_src],
            "guest_flags": ["-DGUEST", "-include", os.path.join(compat, "extra.h")], "args": ["600"]}


PROGRAMS = [("enough", enough), ("bzip2", bzip2), ("zlib", zlib), ("lz4", lz4), ("xxhash", xxhash), ("zstd", zstd),
            ("expat", expat), ("lua", lua)]


def build(name, program, build_dir, work):
    """The native program, the AArch64 one and the lifted one's command."""
    native = os.path.join(work, name + ".x86-64")
    elf = os.path.join(work, name + ".elf")
    run(["cc", "-O2", "-w"] + program["flags"] + program["sources"] + ["-lm", "-o", native])
    run([os.path.join(GUEST, "cc"), "-O2", "-w"] + program["flags"] + program["guest_flags"] + program["sources"] +
        ["-o", elf], dict(os.environ, ZUNT_BUILD=build_dir))
    expected = run([native] + program["args"])
    check_output(name + " under qemu-aarch64", run(["qemu-aarch64", elf] + program["args"]), expected)
    lifted = lift(build_dir, elf, ["--game-flags"], ["-O2"], os.path.join(work, name + "-lift"), program["args"],
                  expected)
    return expected, {"native": ([native], None), "lifted": lifted, "qemu": (["qemu-aarch64", elf], None)}


def by_turns(variants, args, expected, runs, cpu):
    """Median wall seconds of each variant, one run of each in turn."""
    seconds = {name: [] for name in variants}
    for _ in range(runs):
        for name, (command, env) in variants.items():
            start = time.perf_counter()
            output = run(["taskset", "-c", str(cpu)] + command + args, env)
            seconds[name].append(time.perf_counter() - start)
            check_output(name, output, expected)
    return {name: statistics.median(times) for name, times in seconds.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build-release", "outside"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=11)
    args = parser.parse_args()
    build_dir, work = os.path.abspath(args.build), os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    print("| Program | Native | Lifted | qemu | Lifted/native | qemu/lifted |")
    print("|---|---|---|---|---|---|")
    for name, make in PROGRAMS:
        program = make(work)
        if program is None:
            continue
        expected, variants = build(name, program, build_dir, work)
        t = by_turns(variants, program["args"], expected, args.runs, args.cpu)
        print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |" % (name, t["native"], t["lifted"], t["qemu"],
                                                             t["lifted"] / t["native"], t["qemu"] / t["lifted"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
