"""The floating-point section of "zr_simd.h": compiled with gcc and with
clang after the runtime header, the header included twice, warnings as
errors; header_checks.c runs the rules of the native attempts, and with
DUDORI_NO_NATIVE_FP or -ffast-math checks that no attempt succeeds. Without
the runtime header's exact floating-point block the section is absent."""
import os
import shutil
import tempfile
import unittest

from zr_headers import header_folders, run

HERE = os.path.dirname(os.path.abspath(__file__))
FPX_WORDS = os.environ["FPX_WORDS"]
COMPILERS = [c for c in (os.environ.get("GCC", "gcc"), os.environ.get("CLANG", "clang-16"))
             if shutil.which(c)]
FLAGS = ["-std=gnu11", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsanitize=undefined",
         "-fno-sanitize-recover=all"]
PRELUDE = '#include "zr_funcs.h"\n#include "zr_simd.h"\n#include "zr_simd.h"\n'

# (name, flags): EXPECT_NATIVE tells header_checks.c which outcome to expect.
VARIANTS = [
    ("native -O0", ["-O0", "-DEXPECT_NATIVE=1"]),
    ("native -O2", ["-O2", "-DEXPECT_NATIVE=1"]),
    ("DUDORI_NO_NATIVE_FP", ["-O2", "-DEXPECT_NATIVE=0", "-DDUDORI_NO_NATIVE_FP"]),
    ("-ffast-math", ["-O2", "-DEXPECT_NATIVE=0", "-ffast-math"]),
]


def host_has_fma_and_avx2():
    try:
        with open("/proc/cpuinfo") as f:
            features = next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), [])
    except OSError:
        return False
    return "fma" in features and "avx2" in features


# The game build's flags on a processor with FMA and AVX2.
if host_has_fma_and_avx2():
    VARIANTS.append(("native -O2 -mfma", ["-O2", "-DEXPECT_NATIVE=1", "-mfma", "-mavx2"]))


class FastPathSection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="fpx-header-")
        cls.folders = header_folders(cls.work, FPX_WORDS, (("fpx", []), ("no-fpx", ["--no-fpx"])))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def build(self, compiler, folder, source_text, flags, name):
        # The source lives in its own folder so that only -I finds the headers.
        source_dir = os.path.join(self.work, "src-" + name)
        os.makedirs(source_dir, exist_ok=True)
        source = os.path.join(source_dir, "check.c")
        exe = os.path.join(source_dir, "check")
        with open(source, "w") as f:
            f.write(source_text)
        built = run([compiler] + FLAGS + flags + ["-I", folder, source, "-o", exe])
        self.assertEqual(built.returncode, 0, "%s %s:\n%s" % (compiler, name, built.stderr))
        return exe

    def test_compilers_found(self):
        self.assertEqual(len(COMPILERS), 2, "gcc and clang are both needed")

    def test_native_attempts(self):
        checks = os.path.join(HERE, "header_checks.c")
        for compiler in COMPILERS:
            for name, flags in VARIANTS:
                with self.subTest(compiler=compiler, variant=name):
                    tag = "%s-%s" % (os.path.basename(compiler), name.replace(" ", "_"))
                    exe = self.build(compiler, self.folders["fpx"],
                                     PRELUDE + '#include "%s"\n' % checks, flags, tag)
                    ran = run([exe])
                    self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)

    def test_section_absent_without_exact_floating_point(self):
        text = PRELUDE + ("#if defined(ZRV_FPX_GATE) || defined(ZRV_NAN32)\n"
                          "#error fast-path section present\n#endif\n"
                          "int main(void) { zrv_u32x4 v = {0}; return (int)zrv_qc(&v, 16); }\n")
        for compiler in COMPILERS:
            with self.subTest(compiler=compiler):
                exe = self.build(compiler, self.folders["no-fpx"], text, ["-O1"],
                                 "absent-" + os.path.basename(compiler))
                self.assertEqual(run([exe]).returncode, 0)


if __name__ == "__main__":
    unittest.main()
