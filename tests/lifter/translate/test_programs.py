"""Integer C programs built with -mgeneral-regs-only, and the field forms at
their limits: the same output and exit status under qemu-aarch64 and
lifted, in every memory mode."""
import os
import unittest

from guest_compare import compare_programs

HERE = os.path.dirname(os.path.abspath(__file__))


class IntegerPrograms(unittest.TestCase):
    def test_integer_programs(self):
        compare_programs(self, [os.path.join(HERE, "programs", "integer_ops.c")],
                         {"O2": ["-O2", "-mgeneral-regs-only"], "Os": ["-Os", "-mgeneral-regs-only"]})

    def test_field_limits(self):
        """The bit-field, extract and shift forms at their largest and
        smallest fields (inline assembly: one build is enough)."""
        compare_programs(self, [os.path.join(HERE, "programs", "field_limits.c")], {"O1": ["-O1"]})


if __name__ == "__main__":
    unittest.main()
