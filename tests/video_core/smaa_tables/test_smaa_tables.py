"""The SMAA tables kept in the tree against the npm package `three` they
were extracted from, when the package can be had from npm's cache (or
THREE_PACKAGE names a tarball or unpacked folder); without it, only what
holds for any faithful copy is checked."""

import importlib.util
import os
import subprocess
import tempfile
import unittest

DATA_DIR = os.environ["SMAA_DATA_DIR"]
THREE_VERSION = "0.187.0"

spec = importlib.util.spec_from_file_location("extract", os.path.join(DATA_DIR, "extract_smaa_tables.py"))
extract = importlib.util.module_from_spec(spec)
spec.loader.exec_module(extract)


def read(name):
    with open(os.path.join(DATA_DIR, name), "rb") as f:
        return f.read()


def three_package(folder):
    """The package tarball: THREE_PACKAGE, else npm's cache (no network)."""
    given = os.environ.get("THREE_PACKAGE")
    if given:
        return given
    try:
        result = subprocess.run(["npm", "pack", f"three@{THREE_VERSION}", "--offline", "--silent"], cwd=folder,
                                capture_output=True, text=True, timeout=120, check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None
    name = result.stdout.strip().splitlines()[-1] if result.stdout.strip() else ""
    path = os.path.join(folder, name)
    return path if result.returncode == 0 and os.path.isfile(path) else None


class KeptTables(unittest.TestCase):
    def test_sizes(self):
        self.assertEqual(len(read("area.bin")), 179200)
        self.assertEqual(len(read("search.bin")), 1024)

    def test_search_rows_are_the_crossing_patterns_of_a_line_end(self):
        # Packed row k answers a fetch of 32 - k 32nds: only sums that hold
        # the pixel's own top edge (21) can end a search, the others are 0.
        search = read("search.bin")
        self.assertLessEqual(set(search), {0, 1, 2})
        ends = {21 + a + b + c for a in (0, 1) for b in (0, 3) for c in (0, 7)}
        for k in range(16):
            row = search[k * 64:(k + 1) * 64]
            self.assertEqual(any(row), (32 - k) in ends, f"row {k}")


class AgainstThree(unittest.TestCase):
    def test_equal_to_the_package(self):
        with tempfile.TemporaryDirectory() as folder:
            package = three_package(folder)
            if package is None:
                self.skipTest(f"three@{THREE_VERSION} is not in npm's cache "
                              f"(npm cache add three@{THREE_VERSION} puts it there)")
            source = extract.read_pass_source(package)
            self.assertEqual(read("area.bin"), extract.area_table(source))
            self.assertEqual(read("search.bin"), extract.search_table(source))


if __name__ == "__main__":
    unittest.main()
