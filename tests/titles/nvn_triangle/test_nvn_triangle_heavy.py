"""The heavy-submission profiler end to end: the nvn_triangle title under
ovit-test on lavapipe with a threshold of 1 us (".001": a value starting
with "0" switches the profiler off) and the wait trace on, so that its
drawing part is heavy; heavy_subs.csv, heavy_stretches.csv and
heavy_dispatches.csv in the working folder, read with Python's csv
module, carry the part's rows, its timed vkCmdDraw calls and its
stretch, and the phase, part, reuse-census and read rows of its two
draws."""
import csv
import os
import sys
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402
from test_nvn_triangle import lavapipe_only  # noqa: E402


def read_csv(path):
    with open(path, newline="") as file:
        return list(csv.reader(file))


class NvnTriangleHeavy(unittest.TestCase):
    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")

    def test_the_drawing_part_is_written_with_its_driver_calls(self):
        result = titles.run("nvn_triangle", "direct",
                            {**self.env, "RT_GPU": "nvn", "RT_HEADLESS": "1", "RT_PROFILE_HEAVY": ".001",
                             "RT_TRACE_WAITS": "1", "RT_PROFILE_READS": "1"})
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] nvn: heavy submissions (translation or GPU 0.0 ms or more) profiled into heavy_*.csv "
                      "(RT_PROFILE_HEAVY)", result.log, text)
        timed = [line for line in result.log if line.startswith("[rt] nvn: ") and "Vulkan functions timed" in line]
        self.assertEqual(len(timed), 1, text)

        subs = read_csv(os.path.join(result.cwd, "heavy_subs.csv"))
        self.assertEqual(subs[0], ["sub", "t_ms", "kind", "name", "ms", "count"])
        parts = [row for row in subs[1:] if row[0].startswith("q1:")]
        self.assertTrue(parts, subs)
        for row in parts:
            self.assertEqual(len(row), 6, row)
            float(row[1]), float(row[4]), int(row[5])
        draws = [row for row in parts if row[2] == "driver" and row[3] == "vkCmdDraw"]
        self.assertTrue(draws, parts)
        # The title draws two triangles with one vkCmdDraw each.
        self.assertEqual(sum(int(row[5]) for row in draws), 2, draws)
        drawn = {row[0] for row in draws}
        records = {row[0]: int(row[5]) for row in parts if row[2:4] == ["records", "draw"]}
        self.assertEqual(sum(records[label] for label in drawn), 2, records)
        for label in drawn:
            totals = [row for row in parts if row[0] == label and row[2:4] == ["sub", "driver_total"]]
            self.assertEqual(len(totals), 1)
            self.assertGreaterEqual(int(totals[0][5]), 2)

        self.check_draw_rows([row for row in parts if row[0] in drawn])

        stretches = read_csv(os.path.join(result.cwd, "heavy_stretches.csv"))
        self.assertEqual(stretches[0], ["sub", "stretch", "first", "last", "cpu_end_ms", "gpu_ms", "pass_open_end",
                                        "last_safe", "draws", "dispatches", "other"])
        for label in drawn:
            rows = [row for row in stretches[1:] if row[0] == label]
            self.assertTrue(rows, stretches)
            self.assertEqual([int(row[1]) for row in rows], list(range(len(rows))))
            self.assertEqual(sum(int(row[8]) for row in rows), records[label])
            translate = [row for row in parts if row[0] == label and row[2:4] == ["sub", "translate"]][0]
            self.assertEqual(sum(int(row[8]) + int(row[9]) + int(row[10]) for row in rows), int(translate[5]))
            self.assertGreaterEqual(float(rows[-1][5]), 0.0)
        dispatches = read_csv(os.path.join(result.cwd, "heavy_dispatches.csv"))
        self.assertEqual(dispatches[0][:3], ["sub", "record", "hash"])


    def check_draw_rows(self, rows):
        """The draws' phases, parts, census and reads, summed over the parts
        that drew (the census compares draws within one part)."""
        def total(kind, name, column):
            return sum(float(row[column]) if column == 4 else int(row[column])
                       for row in rows if row[2] == kind and row[3] == name)

        for phase in ("targets", "pipeline", "cbufs", "vertex", "record"):
            self.assertGreater(total("phase.draw", phase, 4), 0.0, (phase, rows))
        for part in ("targets/key", "pipeline/key", "pipeline/lookup", "pipeline/checks", "cbufs/uniform hit"):
            self.assertGreater(total("part.draw", part, 4), 0.0, (part, rows))
        # Every counted kind saw both draws; bookkeeping is never counted.
        kinds = ["targets", "pipeline", "cbufs", "storage", "texel", "textures", "images", "vertex", "index",
                 "record", "cbufs but c0 draw words", "cbufs: c0", "cbufs: c2", "cbufs: c1 + uniform buffers",
                 "no GPU write since"]
        for kind in kinds:
            self.assertEqual(total("reuse.all", kind, 5), 2, (kind, rows))
        self.assertEqual(total("reuse.all", "bookkeeping", 5), 0)
        # The second draw has its own first vertex and uniform binding.
        for kind in ("vertex", "cbufs", "cbufs: c1 + uniform buffers"):
            self.assertEqual(total("reuse.same", kind, 5), 0, (kind, rows))
        if len({row[0] for row in rows}) == 1:
            for kind in ("targets", "pipeline", "index", "no GPU write since"):
                self.assertEqual(total("reuse.same", kind, 5), 1, (kind, rows))
        # Kind 1 is charged the draws' whole pipeline phase, kind 2 the cbufs phase.
        self.assertEqual(total("reuse.all", "pipeline", 4), total("phase.draw", "pipeline", 4))
        self.assertEqual(total("reuse.all", "cbufs", 4), total("phase.draw", "cbufs", 4))
        # Reads (RT_PROFILE_READS): two uniform ranges 256 bytes apart in one
        # window, the second finding the window as the first left it; two
        # vertex ranges.
        self.assertEqual(total("reads", "uniform/all", 5), 2, rows)
        self.assertEqual(total("reads", "uniform/window clean", 5), 1, rows)
        self.assertEqual(total("reads", "vertex/all", 5), 2, rows)
        self.assertEqual(total("reads", "uniform/repeat clean", 5), 0, rows)


if __name__ == "__main__":
    unittest.main()
