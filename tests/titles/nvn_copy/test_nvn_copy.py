"""Texture copies and clears from a lifted title under ovit-test on
lavapipe, submitted through an NVN queue: the checksums of the buffers the
title copied B and T into equal ours, and the saved PNGs equal our expected
images (ImageMagick's compare counts the differing pixels)."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

PREFIX = "[rt] debug: nvn_copy: "


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def image(width, height, texel):
    return b"".join(bytes(texel(x, y)) for y in range(height) for x in range(width))


def expected_b(x, y):
    if 8 <= x < 24 and 8 <= y < 24:
        return (16 * (x - 8), 16 * (y - 8), 128, 255)
    return (255, 0, 0, 255)


def expected_t(x, y):
    return (0, 0, 255, 255) if 200 <= x < 264 and 100 <= y < 132 else (0, 0, 0, 255)


def differing_pixels(folder, raw, width, height, png, resize=None):
    path = os.path.join(folder, "expected.raw")
    with open(path, "wb") as out:
        out.write(raw)
    expected = os.path.join(folder, "expected.png")
    command = ["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "rgba:" + path]
    command += ["-filter", "point", "-resize", resize] if resize else []
    subprocess.run(command + [expected], check=True)
    result = subprocess.run(["compare", "-metric", "AE", expected, os.path.join(folder, png), "null:"],
                            capture_output=True, text=True)
    return result.stderr.strip()


class NvnCopyTitle(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")

    def run_title(self, extra):
        result = titles.run("nvn_copy", "direct", {**self.env, "RT_GPU": "nvn", **extra})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        return result, text

    def test_copies_and_clears(self):
        result, text = self.run_title({})
        b = image(64, 64, expected_b)
        t = image(640, 360, expected_t)
        self.assertIn(PREFIX + "B 0x%08x T 0x%08x" % (fnv1a(b), fnv1a(t)), result.log, text)
        self.assertEqual(differing_pixels(result.cwd, b, 64, 64, "texture1.png"), "0", text)
        self.assertEqual(differing_pixels(result.cwd, t, 640, 360, "texture2.png"), "0", text)
        self.assertIn("[rt] nvn: NVN layer on (RT_GPU=nvn): 422 of 527 functions implemented", result.log, text)

    def test_census_counts_each_use(self):
        result, text = self.run_title({"RT_NVN_LOG_TARGETS": "1"})
        with open(os.path.join(result.cwd, "targets.csv")) as census:
            rows = [line.strip().split(",") for line in census]
        header = rows[0]
        counts = {}
        for row in rows[1:]:
            fields = dict(zip(header, row))
            key = (fields["width"], fields["height"], fields["address"])
            counts[key] = tuple(int(fields[name]) for name in ("clear", "upload", "copy_src", "copy_dst", "to_buffer"))
        by_size = sorted(counts.items())
        # A (the lower address of the two 64 x 64), B, then T: clears (T: its
        # ClearTexture and the scissored ClearColor), uploads, copies,
        # read-backs.
        self.assertEqual([value for _, value in by_size],
                         [(1, 1, 1, 0, 0), (0, 0, 0, 1, 1), (2, 0, 0, 0, 1)], text)

    def test_scaled_target(self):
        result, text = self.run_title({"RT_RES": "1440p"})
        t = image(640, 360, expected_t)
        self.assertIn("[rt] resolution: 640x360 images of format 0x25 are drawn at 1280x720", result.log, text)
        # The guest buffers hold the game's size whatever the scale.
        self.assertIn(PREFIX + "B 0x%08x T 0x%08x" % (fnv1a(image(64, 64, expected_b)), fnv1a(t)), result.log, text)
        self.assertIn("[rt] nvn:t: wrote texture2.png (1280x720)", result.log, text)
        self.assertEqual(differing_pixels(result.cwd, t, 640, 360, "texture2.png", "200%"), "0", text)


if __name__ == "__main__":
    unittest.main()
