"""Textures under ovit: a lifted title builds the worked-example textures
through the builder entry points and prints their storage sizes,
alignments, view offsets and zcull size; every value is the one the
game's driver gives. It registers them in a texture pool and samplers in a
sampler pool and exits 0."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

EXPECTED = [
    "2d-1024 size 5594112 alignment 512",
    "2d-1024 level 1 offset 4194304",
    "2d-1024 level 2 offset 5242880",
    "2d-1024 level 3 offset 5505024",
    "2d-1024 level 4 offset 5570560",
    "2d-100x60 size 28672 alignment 512",
    "array-256x3 size 786432 alignment 512",
    "3d-64x64x16 size 262144 alignment 512",
    "depth-64-flag8 size 65536 alignment 65536",
    "sparse-200 size 319488 alignment 512",
    "sparse-200 level 1 offset 262144",
    "plain-200 size 270336 alignment 512",
    "plain-200 level 1 offset 212992",
    "depth-1280x720 size 3932160 alignment 512",
    "zcull 29664",
    "8 textures, sampler pool of 4",
]


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class NvnTextureTitle(unittest.TestCase):
    def test_worked_examples(self):
        env = lavapipe_only()
        if env is None:
            self.skipTest("lavapipe is not installed")
        result = titles.run("nvn_texture", "direct", {**env, "RT_GPU": "nvn"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        missing = titles.lines_in_order(result.log, ["[rt] debug: nvn_texture: " + line for line in EXPECTED])
        self.assertIsNone(missing, text)


if __name__ == "__main__":
    unittest.main()
