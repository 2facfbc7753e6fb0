#!/usr/bin/env python3
"""Builds a test title in two steps.

  build_title.py guest <out.nso> [-D<define>]... [<layout.ld>] <source>...
      compiles the title's C (and assembly) with aarch64-linux-gnu-gcc
      together with the kit's start code, the stand-in NVN SDK (nvn_sdk*.c:
      its nvnBootstrapLoader makes the NVN layer the title's graphics path)
      and the test C library into a console-style module (MOD0 header,
      module.ld layout unless the title gives its own) and packs it as NSO.
  build_title.py module <in.nso> <out_dir> [--lift <flag>]... [-D<define>]...
      lifts the NSO with kestrune into <out_dir> and compiles the C output
      with clang into <out_dir>/libzrgame.so with the kit's entry.c. The
      module keeps unwind tables: a guest thread's exit unwinds through
      lifted frames.

Environment: KESTRUNE, PACK_MODULE (the tools), ZUNT_SOURCE (the
repository), AARCH64_GCC, CLANG, LLD (compilers, defaults from PATH)."""
import concurrent.futures
import glob
import os
import subprocess
import sys

KIT = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.environ.get("ZUNT_SOURCE", os.path.normpath(os.path.join(KIT, "..", "..", "..")))
LIBC = os.path.join(SOURCE, "tests", "guest", "libc")
LAYOUT = os.path.join(SOURCE, "samples", "module", "module.ld")
# The stand-in NVN SDK linked into every title.
SDK_SOURCES = ["nvn_sdk.c", "nvn_sdk_state.c", "nvn_sdk_cmdbuf.c", "nvn_sdk_driver.c"]


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("build_title: %s failed (exit %d):\n%s%s" % (os.path.basename(command[0]), result.returncode,
                                                              result.stdout, result.stderr[-20000:]))


def guest(out, sources):
    gcc = os.environ.get("AARCH64_GCC", "aarch64-linux-gnu-gcc")
    elf = os.path.splitext(out)[0] + ".elf"
    layouts = [s for s in sources if s.endswith(".ld")]
    layout = layouts[-1] if layouts else LAYOUT
    sources = [s for s in sources if not s.endswith(".ld")]
    run([gcc, "-O2", "-g0", "-fPIC", "-shared", "-nostdlib", "-ffreestanding", "-fno-stack-protector",
         "-isystem", os.path.join(SOURCE, "tests", "guest", "include"), "-I", KIT,
         "-Wl,-T," + layout, "-Wl,-Bsymbolic", "-Wl,--eh-frame-hdr", "-Wl,--build-id=sha1", "-Wl,-z,max-page-size=0x1000",
         os.path.join(KIT, "crt0.S"), os.path.join(KIT, "title.c"), os.path.join(LIBC, "string.c"),
         os.path.join(LIBC, "printf.c")] + [os.path.join(KIT, f) for f in SDK_SOURCES] + sources + ["-lgcc", "-o", elf])
    run([os.environ["PACK_MODULE"], "--nso", elf, out])


def module(nso, out, lift_flags, defines):
    run([os.environ["KESTRUNE"]] + lift_flags + [nso, "-o", out])
    clang = os.environ.get("CLANG", "clang-16")
    lld = os.environ.get("LLD", "ld.lld-16")
    flags = ["-O1", "-fPIC", "-funwind-tables", "-fexceptions", "-w", "-fno-strict-aliasing", "-I", out,
             "-I", os.path.join(SOURCE, "runtime", "src")] + ["-D" + d for d in defines]
    sources = sorted(glob.glob(os.path.join(out, "*.c"))) + [os.path.join(KIT, "entry.c")]

    def compile_one(index):
        obj = os.path.join(out, "obj%d.o" % index)
        run([clang] + flags + ["-c", sources[index], "-o", obj])
        return obj

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        objects = list(pool.map(compile_one, range(len(sources))))
    run([clang, "-shared", "--ld-path=" + lld, "-o", os.path.join(out, "libzrgame.so")] + objects)


def main(args):
    if len(args) >= 3 and args[0] == "guest":
        guest(args[1], args[2:])
    elif len(args) >= 3 and args[0] == "module":
        lift_flags, defines, rest = [], [], args[3:]
        i = 0
        while i < len(rest):
            if rest[i] == "--lift" and i + 1 < len(rest):
                lift_flags.append(rest[i + 1])
                i += 2
            elif rest[i].startswith("-D"):
                defines.append(rest[i][2:])
                i += 1
            else:
                sys.exit("build_title: unknown argument %s" % rest[i])
        module(args[1], args[2], lift_flags, defines)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
