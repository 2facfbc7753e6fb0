"""Exact texts of golden.txt, with the words taken from llvm-mc."""
import os
import unittest

import golden

HERE = os.path.dirname(os.path.abspath(__file__))
SIMD_WORDS = os.environ["SIMD_WORDS"]


class GoldenTexts(unittest.TestCase):
    def test_every_record(self):
        golden.check_text_file(self, os.path.join(HERE, "golden.txt"), SIMD_WORDS,
                               "+aes,+sha2,+fullfp16", minimum=200)

    def test_dup_element_word(self):
        # The word of DUP V0.4S, V1.S[1] itself, as the block is quoted.
        (text, covered), = golden.covered_texts(SIMD_WORDS, [0x4e0c0420])
        self.assertTrue(covered)
        self.assertEqual(
            text,
            "{ zrv_u32x4 vq; memcpy(&vq, (const uint8_t*)c->vreg[1], sizeof vq); uint32_t v = vq[1]; "
            "zrv_u32x4 r = (zrv_u32x4){0} + v; memcpy(c->vreg[0], &r, 16); }\n")


if __name__ == "__main__":
    unittest.main()
