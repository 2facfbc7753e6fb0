"""The call tap and the capture through ovit-test on the nvn_tap title,
which runs its own stand-in SDK (checked lift, the layer off): the census
rows equal the title's fixed call pattern, the device information lines
carry the stand-in's answers, the argument samples keep 256 tuples and an
"(other)" row; nvn_submits.bin, read by the parser below, holds the title's
five lists item by item, with the cut of a kind-16 chunk, of a jump cycle
and of 0xFFFFFFFF command words (each with its line); the shader files
are named by the FNV-1a-64 of their control bytes. An answer inside a
function stops the run, and so does the tap beside the NVN layer. Over 60
frames presented through the display's loop (nvn_tap_frames), calls count
per frame and RT_NVN_CAPTURE=2:3 keeps the lists of frames 2 to 4."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

# (name, calls) in the order of first calls.
PATTERN = [("nvnDeviceGetProcAddress", 6), ("nvnDeviceBuilderSetDefaults", 1), ("nvnDeviceInitialize", 1),
           ("nvnDeviceGetInteger", 5), ("nvnCommandBufferBarrier", 300), ("nvnProgramSetShaders", 1),
           ("nvnQueueSubmitCommands", 1)]
CUT_KIND = 0xFFFF


def fnv1a64(data):
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


def parse_submits(data):
    """[(frame, [[items]])] of an "NVSB" version 1 file; items are
    ("segment", first, address, words), ("chunk", kind, bytes) or
    ("cut", bytes)."""
    assert data[:4] == b"NVSB", data[:4]
    assert struct.unpack_from("<I", data, 4)[0] == 1
    at = 8
    submissions = []
    while at < len(data):
        assert data[at:at + 4] == b"SUBM", (at, data[at:at + 4])
        frame, count = struct.unpack_from("<II", data, at + 4)
        at += 12
        lists = []
        for _ in range(count):
            assert data[at:at + 4] == b"LIST"
            items_count = struct.unpack_from("<I", data, at + 4)[0]
            at += 8
            items = []
            for _ in range(items_count):
                kind = struct.unpack_from("<I", data, at)[0]
                if kind == 3:
                    first, address, words = struct.unpack_from("<QQI", data, at + 4)
                    body = data[at + 24:at + 24 + 4 * words]
                    items.append(("segment", first, address, list(struct.unpack("<%dI" % words, body))))
                    at += 24 + 4 * words
                elif kind == CUT_KIND:
                    length = struct.unpack_from("<I", data, at + 4)[0]
                    items.append(("cut", data[at + 8:at + 8 + length]))
                    at += 8 + length
                else:
                    size = struct.unpack_from("<I", data, at + 4)[0]
                    items.append(("chunk", kind, data[at + 8:at + 8 + size]))
                    at += 8 + size
            lists.append(items)
        submissions.append((frame, lists))
    assert at == len(data)
    return submissions


class NvnTapTitle(unittest.TestCase):
    def run_title(self, name, env):
        result = titles.run(name, "checked", {"RT_NVN_TAP": "0", **env})
        self.addCleanup(titles.cleanup, result)
        return result, "\n".join(result.log)

    def test_census_capture_and_shaders_of_a_fixed_pattern(self):
        result, text = self.run_title("nvn_tap", {"RT_NVN_CAPTURE": "0:1"})
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] nvn tap: on (nvn_census.tsv, nvn_args.tsv every 10 s)", result.log, text)
        info = [line for line in result.log if line.startswith("[rt] nvn tap: device info")]
        self.assertEqual(len(info), 7, text)
        numbers = [pair.split("=") for line in info for pair in line[len("[rt] nvn tap: device info "):].split(" ")]
        self.assertEqual([(int(i), int(v, 16)) for i, v in numbers], [(i, i * 16 + 3) for i in range(106)])

        with open(os.path.join(result.cwd, "nvn_census.tsv")) as file:
            census = file.read().split("\n")
        self.assertTrue(census[0].startswith("# NVN tap: 7 functions called, 0 frames presented, t="), census[0])
        self.assertEqual(census[1], "order\tname\tcalls\tframes\tper_frame_mean\tper_frame_max\tfirst_frame\t"
                                    "last_frame\tfirst_s\tlast_s\tthreads")
        rows = [line.split("\t") for line in census[2:] if line]
        self.assertEqual(len(rows), len(PATTERN), census)
        for order, (row, (name, calls)) in enumerate(zip(rows, PATTERN), 1):
            self.assertEqual(row[:8], [str(order), name, str(calls), "1", "%.2f" % calls, str(calls), "0", "0"], row)
            self.assertLessEqual(float(row[8]), float(row[9]))
            self.assertTrue(row[10] and not row[10].startswith("thread "), row)

        with open(os.path.join(result.cwd, "nvn_args.tsv")) as file:
            args = [line.split("\t") for line in file.read().split("\n")[1:] if line]
        barriers = [row for row in args if row[0] == "nvnCommandBufferBarrier"]
        self.assertEqual(len(barriers), 257)
        self.assertEqual(sorted(int(row[2], 16) for row in barriers[:256]), list(range(256)))
        self.assertEqual(barriers[256], ["nvnCommandBufferBarrier", "bits", "(other)", "44"])
        self.assertEqual([row for row in args if row[0] == "nvnDeviceGetInteger"],
                         [["nvnDeviceGetInteger", "which", "0x7", "3"], ["nvnDeviceGetInteger", "which", "0x9", "1"],
                          ["nvnDeviceGetInteger", "which", "0xb", "1"]])
        self.assertEqual([row for row in args if row[0] == "nvnProgramSetShaders"],
                         [["nvnProgramSetShaders", "count", "0x8", "1"]])

        self.assertIn("[rt] nvn capture: saving the command lists of frames 0..0 to nvn_submits.bin", result.log, text)
        cut_lines = [line for line in result.log if line.startswith("[rt] nvn capture: list 0x")]
        self.assertEqual(len(cut_lines), 3, text)
        self.assertRegex(cut_lines[0], r"unknown control kind 16 at 0x[0-9a-f]+; list cut there \(raw bytes saved\)$")
        self.assertRegex(cut_lines[1], r"more than 100000 jumps at 0x[0-9a-f]+; list cut there \(raw bytes saved\)$")
        self.assertRegex(cut_lines[2], r"command words at 0x[0-9a-f]+ \(count 4294967295\) lie past their mapping; "
                                       r"list cut there \(raw bytes saved\)$")
        with open(os.path.join(result.cwd, "nvn_submits.bin"), "rb") as file:
            submissions = parse_submits(file.read())
        self.assertEqual(len(submissions), 1)
        frame, lists = submissions[0]
        self.assertEqual(frame, 0)
        self.assertEqual(len(lists), 5)
        words = [0x1000 + i for i in range(16)]
        segment = lists[0][0]
        self.assertEqual((segment[0], segment[1], segment[3]), ("segment", 0xA1, words[0:4]))
        self.assertEqual(lists[0][1], ("chunk", 12, bytes([12]) + bytes([0x5C] * 23)))
        self.assertEqual(len(lists[0]), 2)  # the jump and the end add no item
        self.assertEqual([(item[0], item[1], item[3]) for item in lists[1]],
                         [("segment", 0xB1, words[4:6]), ("segment", 0xB2, words[6:9])])
        self.assertEqual(lists[1][1][2] - lists[1][0][2], 8)  # word addresses 2 words apart
        self.assertEqual(lists[2][0], ("chunk", 22, bytes([0x16] * 8)))
        self.assertEqual(lists[2][1][0], "cut")
        # The raw bytes start 16 bytes before the list: they hold its chunks at 16.
        self.assertEqual(lists[2][1][1][16:25], bytes([0x16] * 8) + bytes([16]))
        self.assertEqual(len(lists[2]), 2)
        self.assertEqual([item[0] for item in lists[3]], ["cut"])
        self.assertEqual([item[0] for item in lists[4]], ["cut"])

        folder = os.path.join(result.cwd, "nvn_shaders")
        with open(os.path.join(folder, "index.tsv")) as file:
            index = [line.split("\t") for line in file.read().split("\n") if line]
        self.assertEqual(len(index), 6)
        for i, line in enumerate(index):
            self.assertEqual(line[1:8], [str(i), "8", line[3], "0x%x" % (0x100000 * (i + 1)), "0x0", "2048", "0"])
            with open(os.path.join(folder, line[0] + ".ctrl"), "rb") as file:
                control = file.read()
            self.assertEqual(control[:1796], bytes([0x40 + i]) * 1796)
            self.assertEqual(line[0], "%016x" % fnv1a64(control))
            self.assertEqual(os.path.getsize(os.path.join(folder, line[0] + ".code")), 0)
        self.assertEqual(len(os.listdir(folder)), 13)

    def test_calls_are_counted_per_presented_frame(self):
        """nvn_tap_frames: 60 frames presented through the display's loop."""
        result, text = self.run_title("nvn_tap_frames", {"RT_NVN_CAPTURE": "2:3"})
        self.assertEqual(result.code, 0, text)
        with open(os.path.join(result.cwd, "nvn_census.tsv")) as file:
            census = file.read().split("\n")
        rows = [line.split("\t")[:8] for line in census[2:] if line]
        self.assertEqual(rows, [
            ["1", "nvnDeviceGetProcAddress", "3", "1", "3.00", "3", "0", "0"],
            ["2", "nvnDeviceGetInteger", "120", "60", "2.00", "2", "0", "59"],
            ["3", "nvnQueueSubmitCommands", "60", "60", "1.00", "1", "0", "59"],
            ["4", "nvnCommandBufferBarrier", "6", "2", "3.00", "5", "3", "7"],
        ], census)
        self.assertIn("[rt] nvn capture: saving the command lists of frames 2..4 to nvn_submits.bin", result.log, text)
        with open(os.path.join(result.cwd, "nvn_submits.bin"), "rb") as file:
            submissions = parse_submits(file.read())
        # Each frame's list holds one segment whose one word is the frame.
        self.assertEqual([(frame, [[(item[0], item[3]) for item in items] for items in lists])
                          for frame, lists in submissions],
                         [(f, [[("segment", [f])]]) for f in (2, 3, 4)])

    def test_an_answer_inside_a_function_stops(self):
        result, text = self.run_title("nvn_tap_bad", {})
        self.assertEqual(result.code, 70, text)
        self.assertTrue(any(line.startswith("[rt] FATAL: nvn tap: nvnTapBadEntry is at 0x") and
                            line.endswith(" (nvn_sdk_get_integer+0x4), which is not a lifted function start")
                            for line in result.log), text)

    def test_the_tap_beside_the_nvn_layer_stops(self):
        result, text = self.run_title("nvn_tap", {"RT_GPU": "nvn"})
        self.assertEqual(result.code, 70, text)
        self.assertIn("[rt] FATAL: hle: nvnBootstrapLoader is overridden twice", result.log, text)


if __name__ == "__main__":
    unittest.main()
