"""Shared parts of the guest commands `cc` and `lift-run`: where the build
and the cache are, and the test C library built on demand."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CROSS_GCC = os.environ.get("GUEST_GCC", "aarch64-linux-gnu-gcc")
CROSS_AR = os.environ.get("GUEST_AR", "aarch64-linux-gnu-ar")

# Every guest file is compiled freestanding against the test library's
# headers and the compiler's own (stdarg.h, stdint.h, limits.h ...).
GUEST_CFLAGS = ["-ffreestanding", "-nostdinc", "-fno-stack-protector", "-mno-outline-atomics"]
LIBRARY_CFLAGS = ["-O2", "-fPIE", "-g", "-fno-tree-loop-distribute-patterns", "-Wall", "-Werror"]


def fail(message, code=125):
    sys.stderr.write("%s: %s\n" % (os.path.basename(sys.argv[0]), message))
    sys.exit(code)


def build_dir():
    """The build folder: $ZUNT_BUILD, else build/ of the repository."""
    return os.path.abspath(os.environ.get("ZUNT_BUILD") or os.path.join(REPO, "build"))


def launcher():
    """The compiler launcher that compiles go through: $ZUNT_CC_LAUNCHER, a
    ";" list (the build's ccache, set by CMake for the tests), or none."""
    return [part for part in os.environ.get("ZUNT_CC_LAUNCHER", "").split(";") if part]


def include_flags():
    try:
        compiler_include = subprocess.run([CROSS_GCC, "-print-file-name=include"], capture_output=True,
                                          text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        fail("cannot run %s (install gcc-aarch64-linux-gnu)" % CROSS_GCC)
    return ["-isystem", os.path.join(HERE, "include"), "-isystem", compiler_include]


def _library_sources():
    sources = []
    for folder in ("libc", "include"):
        for name in sorted(os.listdir(os.path.join(HERE, folder))):
            sources.append(os.path.join(HERE, folder, name))
    return sources


def _library_key(sources, flags):
    digest = hashlib.sha256()
    digest.update(" ".join([CROSS_GCC] + flags).encode())
    digest.update(subprocess.run([CROSS_GCC, "--version"], capture_output=True).stdout)
    for path in sources:
        with open(path, "rb") as f:
            digest.update(path.encode() + b"\0" + f.read())
    return digest.hexdigest()[:20]


def library():
    """The folder that holds crt1.o and libguest.a, built when missing.

    The build is keyed by the sources and flags and moved into place in one
    rename, so concurrent callers never see a half-built library."""
    flags = GUEST_CFLAGS + include_flags() + LIBRARY_CFLAGS
    sources = _library_sources()
    cache = os.path.join(build_dir(), "guest-cache")
    final = os.path.join(cache, "lib-" + _library_key(sources, flags))
    if os.path.exists(os.path.join(final, "libguest.a")):
        return final
    os.makedirs(cache, exist_ok=True)
    work = tempfile.mkdtemp(prefix="lib-build-", dir=cache)
    try:
        objects = []
        for path in sources:
            if not path.endswith((".c", ".S")) or "/include/" in path:
                continue
            name = os.path.splitext(os.path.basename(path))[0]
            out = os.path.join(work, ("crt1" if name == "start" and path.endswith(".S") else name + "_" + path[-1]) + ".o")
            result = subprocess.run([CROSS_GCC] + flags + ["-c", path, "-o", out], capture_output=True, text=True)
            if result.returncode != 0:
                fail("building the test C library failed:\n" + result.stderr)
            if not out.endswith("crt1.o"):
                objects.append(out)
        subprocess.run([CROSS_AR, "rcs", os.path.join(work, "libguest.a")] + objects, check=True)
        try:
            os.rename(work, final)
        except OSError:
            if not os.path.exists(os.path.join(final, "libguest.a")):
                raise
    finally:
        if os.path.exists(work):
            shutil.rmtree(work, ignore_errors=True)
    return final
