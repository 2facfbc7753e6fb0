"""The generated "zr_simd.h" compiles alone and included twice, after the
runtime header with and without its exact floating-point block, with gcc
and with clang; the saturation helper and the types behave as the emitted
code needs."""
import os
import shutil
import tempfile
import unittest

from zr_headers import header_folders, run

SIMD_WORDS = os.environ["SIMD_WORDS"]
COMPILERS = [c for c in (os.environ.get("GCC", "gcc"), os.environ.get("CLANG", "clang-16"))
             if shutil.which(c)]

CHECKS = r"""
#include <stdio.h>

static int failures;
#define CHECK(x) do { if (!(x)) { printf("failed: %s\n", #x); failures++; } } while (0)

int main(void) {
    zrv_u8x16 upper = {0};
    upper[12] = 1;
    CHECK(zrv_qc(&upper, 8) == 0);           /* the upper half is ignored */
    CHECK(zrv_qc(&upper, 16) == (UINT64_C(1) << 27));
    zrv_s16x8 zero = {0};
    CHECK(zrv_qc(&zero, 16) == 0);
    zrv_s32x4 low = {0, -1, 0, 0};
    CHECK(zrv_qc(&low, 8) == (UINT64_C(1) << 27));
    CHECK(sizeof(zrv_u64x1) == 8 && sizeof(zrv_s8x8) == 8 && sizeof(zrv_u16x4) == 8);
    CHECK(sizeof(zrv_u8x16) == 16 && sizeof(zrv_s64x2) == 16);
    CHECK(sizeof(zrv_s16x16) == 32 && sizeof(zrv_u32x8) == 32 && sizeof(zrv_s64x4) == 32);
    zrv_s16x8 a = {-2, 3, 32767, -32768, 0, 1, -1, 7};
    zrv_s16x8 gt = (zrv_s16x8)(a > 0);        /* comparisons give all-ones lanes */
    CHECK(gt[1] == -1 && gt[0] == 0 && gt[2] == -1);
    zrv_s32x8 wide = __builtin_convertvector(a, zrv_s32x8);
    CHECK(wide[3] == -32768);
    return failures != 0;
}
"""


class HostVectorHeader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="simd-header-")
        cls.folders = header_folders(cls.work, SIMD_WORDS, (("exact", []), ("no-fpx", ["--no-fpx"])))
        cls.folders["alone"] = os.path.join(cls.work, "alone")
        os.makedirs(cls.folders["alone"])
        with open(os.path.join(cls.folders["alone"], "zr_simd.h"), "w") as f:
            f.write(run([SIMD_WORDS, "--header"], check=True).stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def build_and_run(self, compiler, variant, prelude):
        folder = self.folders[variant]
        source = os.path.join(folder, "check.c")
        exe = os.path.join(folder, "check-" + os.path.basename(compiler))
        with open(source, "w") as f:
            f.write(prelude + '#include "zr_simd.h"\n#include "zr_simd.h"\n' + CHECKS)
        built = run([compiler, "-std=gnu11", "-Wall", "-Wextra", "-Werror", "-I", folder,
                     source, "-o", exe])
        self.assertEqual(built.returncode, 0, "%s, %s:\n%s" % (compiler, variant, built.stderr))
        ran = run([exe])
        self.assertEqual(ran.returncode, 0, "%s, %s:\n%s" % (compiler, variant, ran.stdout))

    def test_compilers_found(self):
        self.assertEqual(len(COMPILERS), 2, "gcc and clang are both needed")

    def test_alone(self):
        for compiler in COMPILERS:
            with self.subTest(compiler=compiler):
                self.build_and_run(compiler, "alone", "")

    def test_after_runtime_header_with_exact_floating_point(self):
        prelude = ('#include "zr_funcs.h"\n'
                   "#ifndef DUDORI_FPX_FPCR_MASK\n#error no exact floating-point block\n#endif\n")
        for compiler in COMPILERS:
            with self.subTest(compiler=compiler):
                self.build_and_run(compiler, "exact", prelude)

    def test_after_runtime_header_without_exact_floating_point(self):
        prelude = ('#include "zr_funcs.h"\n'
                   "#ifdef DUDORI_FPX_FPCR_MASK\n#error exact floating-point block present\n#endif\n")
        for compiler in COMPILERS:
            with self.subTest(compiler=compiler):
                self.build_and_run(compiler, "no-fpx", prelude)


if __name__ == "__main__":
    unittest.main()
