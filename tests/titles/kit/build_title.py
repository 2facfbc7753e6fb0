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

Every C and assembly file is compiled on its own through TITLE_LAUNCHER
(the build's compiler launcher, a CMake list, e.g. ccache; empty for none),
so a warm compiler cache rebuilds a title with only its links; the guest
objects go to title-objects/ beside the NSO.

Environment: KESTRUNE, PACK_MODULE (the tools), ZUNT_SOURCE (the
repository), AARCH64_GCC, CLANG, LLD (compilers, defaults from PATH),
TITLE_LAUNCHER."""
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


# The build's compiler launcher; compiles only, links are not cached.
LAUNCHER = [part for part in os.environ.get("TITLE_LAUNCHER", "").split(";") if part]
# Flags of every guest compile and of the guest link.
GUEST_FLAGS = ["-O2", "-g0", "-fPIC", "-nostdlib", "-ffreestanding", "-fno-stack-protector"]


def run(command, launcher=()):
    result = subprocess.run(list(launcher) + command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("build_title: %s failed (exit %d):\n%s%s" % (os.path.basename(command[0]), result.returncode,
                                                              result.stdout, result.stderr[-20000:]))


def compile_all(compiler, flags, sources, object_dir):
    """Compiles each source to <object_dir>/obj<index>.o, two at a time,
    through the launcher; returns the objects in the order of the sources
    (the order they are linked in)."""
    os.makedirs(object_dir, exist_ok=True)

    def compile_one(index):
        obj = os.path.join(object_dir, "obj%d.o" % index)
        run([compiler] + flags + ["-c", sources[index], "-o", obj], LAUNCHER)
        return obj

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        return list(pool.map(compile_one, range(len(sources))))


def guest(out, args):
    gcc = os.environ.get("AARCH64_GCC", "aarch64-linux-gnu-gcc")
    base = os.path.splitext(out)[0]
    layouts = [a for a in args if a.endswith(".ld")]
    layout = layouts[-1] if layouts else LAYOUT
    # -D and -I options from the title's definition apply to every file.
    options = [a for a in args if a.startswith("-")]
    sources = [os.path.join(KIT, "crt0.S"), os.path.join(KIT, "title.c"), os.path.join(LIBC, "string.c"),
               os.path.join(LIBC, "printf.c")] + [os.path.join(KIT, f) for f in SDK_SOURCES] + \
              [a for a in args if not a.endswith(".ld") and not a.startswith("-")]
    flags = GUEST_FLAGS + ["-isystem", os.path.join(SOURCE, "tests", "guest", "include"), "-I", KIT] + options
    objects = compile_all(gcc, flags, sources, base + "-objects")
    run([gcc] + GUEST_FLAGS + ["-shared", "-Wl,-T," + layout, "-Wl,-Bsymbolic", "-Wl,--eh-frame-hdr",
                               "-Wl,--build-id=sha1", "-Wl,-z,max-page-size=0x1000"] +
        objects + ["-lgcc", "-o", base + ".elf"])
    run([os.environ["PACK_MODULE"], "--nso", base + ".elf", out])


def module(nso, out, lift_flags, defines):
    run([os.environ["KESTRUNE"]] + lift_flags + [nso, "-o", out])
    clang = os.environ.get("CLANG", "clang-16")
    lld = os.environ.get("LLD", "ld.lld-16")
    flags = ["-O1", "-fPIC", "-funwind-tables", "-fexceptions", "-w", "-fno-strict-aliasing", "-I", out,
             "-I", os.path.join(SOURCE, "runtime", "src")] + ["-D" + d for d in defines]
    sources = sorted(glob.glob(os.path.join(out, "*.c"))) + [os.path.join(KIT, "entry.c")]
    objects = compile_all(clang, flags, sources, out)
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
