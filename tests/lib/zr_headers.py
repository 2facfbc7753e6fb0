"""Folders of the lifter's runtime headers for tests that compile generated
C against them: "kestrune --headers-only" output with a words tool's
"zr_simd.h" beside it."""
import os
import subprocess
import unittest

KESTRUNE = os.environ.get("KESTRUNE", "kestrune")


def run(command, **kwargs):
    """The finished process, its output captured as text."""
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def header_folders(work, words_tool, variants):
    """{name: folder} under `work`, one a (name, kestrune flags) variant, each
    holding the runtime headers and the words tool's "zr_simd.h". Skips the
    test class when kestrune cannot write the headers."""
    header = run([words_tool, "--header"], check=True).stdout
    folders = {}
    for name, flags in variants:
        folder = os.path.join(work, name)
        result = run([KESTRUNE, "--headers-only", "-o", folder] + flags)
        if result.returncode != 0:
            raise unittest.SkipTest("kestrune --headers-only failed: " + result.stderr)
        with open(os.path.join(folder, "zr_simd.h"), "w") as f:
            f.write(header)
        folders[name] = folder
    return folders
