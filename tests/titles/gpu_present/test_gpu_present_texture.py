"""An ASTC 8x8 texture through the emulated GPU's 3D engine, headless
under ovit (RT_GPU=driver RT_GPU_RENDERER=vulkan, lavapipe with the
validation layer): each frame the title clears its display buffer to (64,
128, 192, 255) / 255 and draws over the left half a point-sampled quad of
its 640 x 720 texture, one texel a pixel (texture header and sampler in
guest pools, the handle in a constant buffer); after the first frame it
rewrites the texture's guest bytes with a second image. RT_CAPTURE=1,2
writes frame_1.png and frame_2.png: the right half exactly the clear, the
left half within 1 of `astcenc -dl` of the first and the second image
(the .astc files the build made with `astcenc -cl`). Validation says
nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import present_run  # noqa: E402

WIDTH, HEIGHT = present_run.WIDTH, present_run.HEIGHT
TEXTURE_WIDTH = WIDTH // 2
CLEARED = bytes((64, 128, 192, 255))
IMAGES = {1: "first", 2: "second"}


def rgba(path):
    """The picture's RGBA bytes, row after row (ImageMagick's convert)."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


def differences(frame, reference):
    """Right-half pixels not the clear and left-half pixels off the reference
    by more than 1 in a component, with the first few of each."""
    right, left = [], []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            got = frame[4 * (y * WIDTH + x):4 * (y * WIDTH + x) + 4]
            if x >= TEXTURE_WIDTH:
                if got != CLEARED:
                    right.append(((x, y), tuple(got)))
                continue
            want = reference[4 * (y * TEXTURE_WIDTH + x):4 * (y * TEXTURE_WIDTH + x) + 4]
            if any(abs(g - w) > 1 for g, w in zip(got, want)):
                left.append(((x, y), tuple(got), tuple(want)))
    return right, left


class GpuPresentTexture(present_run.PresentTest):
    TITLE = "gpu_present_texture"

    def test_captured_frames_show_both_images_beside_the_clear(self):
        for tool in ("astcenc", "convert"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing")
        out = tempfile.mkdtemp(prefix="gpu_present_texture-out-")
        self.addCleanup(shutil.rmtree, out, True)
        env = {"RT_HEADLESS": "1", "RT_CAPTURE": "1,2", "RT_OUTPUT_DIR": out,
               "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation"}
        log, text, _ = self.run_title(env)
        reports = [line for line in log if "VUID" in line or "validation" in line.lower()]
        self.assertEqual(reports, [], text)
        stages = os.path.join(os.environ["TITLES"], self.TITLE, "stages")
        for number, image in IMAGES.items():
            with self.subTest(frame=number):
                decoded = os.path.join(out, image + ".png")
                subprocess.run(["astcenc", "-dl", os.path.join(stages, image + ".astc"), decoded, "-silent"],
                               check=True)
                reference = rgba(decoded)
                self.assertEqual(len(reference), TEXTURE_WIDTH * HEIGHT * 4)
                frame = rgba(os.path.join(out, "frame_%d.png" % number))
                self.assertEqual(len(frame), WIDTH * HEIGHT * 4, text)
                right, left = differences(frame, reference)
                self.assertEqual((len(right), right[:4]), (0, []))
                self.assertEqual((len(left), left[:4]), (0, []))


if __name__ == "__main__":
    unittest.main()
