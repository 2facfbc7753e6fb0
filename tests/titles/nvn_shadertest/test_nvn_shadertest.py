"""The offline shader test (RT_NVN_SHADERTEST) run by ovit-test on lavapipe
from the nvn_triangle title's first nvnBootstrapLoader call: folders made
from the hand-encoded vertex, fragment and compute stages of
nvn_stage_writer --files, with broken copies beside them. The SPIR-V it
writes is checked by spirv-val; the link test (RT_NVN_SHADERTEST_GPL) runs
with the validation layers on and must draw no report from them."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

CONTROL_SIZE = 2048


def lavapipe_only():
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class Stages(unittest.TestCase):
    """Stage files written by nvn_stage_writer and runs over folders of them."""

    def setUp(self):
        self.env = lavapipe_only()
        if self.env is None:
            self.skipTest("lavapipe is not installed")
        self.stages = self.folder("stages")
        subprocess.run([os.environ["NVN_STAGE_WRITER"], "--files", self.stages], check=True)

    def folder(self, what):
        path = tempfile.mkdtemp(prefix="nvn_shadertest-%s-" % what)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def read(self, stage, kind):
        with open(os.path.join(self.stages, "%s.%s" % (stage, kind)), "rb") as f:
            return f.read()

    def put(self, folder, name, control, code):
        with open(os.path.join(folder, name + ".ctrl"), "wb") as f:
            f.write(control)
        with open(os.path.join(folder, name + ".code"), "wb") as f:
            f.write(code)

    def copy(self, folder, name, stage, code=None):
        self.put(folder, name, self.read(stage, "ctrl"), self.read(stage, "code") if code is None else code)

    def run_test(self, folder, **extra):
        env = {**self.env, "RT_GPU": "nvn", "RT_HEADLESS": "1", "RT_NVN_SHADERTEST": folder, **extra}
        result = titles.run("nvn_triangle", "direct", env, timeout=600)
        self.addCleanup(titles.cleanup, result)
        return result.code, result.log, "\n".join(result.log)


class ShaderTest(Stages):
    def test_a_folder_of_good_and_broken_stages(self):
        folder, out = self.folder("mixed"), self.folder("out")
        self.copy(folder, "Bx", "compute")
        self.copy(folder, "ax", "vertex")
        self.copy(folder, "frag", "fragment")
        self.copy(folder, "comp2", "compute")
        self.put(folder, "short", self.read("vertex", "ctrl")[:CONTROL_SIZE - 1], self.read("vertex", "code"))
        self.put(folder, "magic", b"\x00" * 4 + self.read("vertex", "ctrl")[4:], self.read("vertex", "code"))
        self.put(folder, "", b"", b"")  # ".ctrl" alone names no shader
        code, log, text = self.run_test(folder, RT_NVN_SHADERTEST_OUT=out)
        self.assertEqual(code, 0, text)
        self.assertIn("[rt] shadertest: 6 shaders from %s" % folder, log, text)
        self.assertIsNone(titles.lines_in_order(log, [
            "[rt] shadertest: vertex             1 of    1 translated",
            "[rt] shadertest: fragment           1 of    1 translated",
            "[rt] shadertest: compute            2 of    2 translated",
            "[rt] shadertest: FAILED 1x: control section shorter than 0x800 bytes (e.g. short)",
            "[rt] shadertest: failed: short",
            "[rt] shadertest: FAILED 1x: not parsed: control section magic 0x0 (e.g. magic)",
            "[rt] shadertest: failed: magic",
            "[rt] shadertest: translated shaders reading constant buffers at translation time (bank:shaders): none",
            "[rt] shadertest: 0 with textures (0 texture handles asked), 0 using NVN storage buffers",
            "[rt] shadertest: 2 compute pipelines built by the Vulkan driver",
            "[rt] shadertest: 4 of 4 translated"]), text)
        self.assertFalse([line for line in log if line.startswith("[rt] shadertest gpl:")], text)
        self.assertEqual(sorted(os.listdir(out)), ["Bx.spv", "ax.spv", "comp2.spv", "frag.spv"])
        for name in os.listdir(out):
            path = os.path.join(out, name)
            with open(path, "rb") as f:
                version = f.read(8)[4:8]
            # The layer emits the SPIR-V version the device takes (1.6 on
            # lavapipe's Vulkan 1.3); each is checked under its Vulkan rules,
            # with the scalar block layout the layer's constant buffers use.
            target = {b"\x00\x03\x01\x00": "vulkan1.1", b"\x00\x05\x01\x00": "vulkan1.2",
                      b"\x00\x06\x01\x00": "vulkan1.3"}.get(version, "vulkan1.1")
            check = subprocess.run(["spirv-val", "--target-env", target, "--scalar-block-layout", path], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, name + ": " + check.stdout + check.stderr)

    def test_a_compute_stage_cut_short_fails_its_translation(self):
        folder = self.folder("cut")
        self.copy(folder, "cut", "compute", code=self.read("compute", "code")[:0x88])
        self.copy(folder, "whole", "vertex")
        ir = os.path.join(self.folder("ir"), "made", "here")
        code, log, text = self.run_test(folder, RT_NVN_SHADERTEST_IR=ir)
        self.assertEqual(code, 1, text)
        # The IR dump reads the same cut code, so it fails too, with its own line.
        self.assertTrue([line for line in log if line.startswith("[rt] shadertest: cut: no IR: instruction at 0x")],
                        text)
        self.assertTrue([line for line in log
                         if line.startswith("[rt] shadertest: FAILED 1x: compute: instruction at 0x")
                         and line.endswith("past the code memory (0x88 bytes) (e.g. cut)")], text)
        self.assertIn("[rt] shadertest: 1 of 2 translated", log, text)

    def test_a_compute_stage_failing_after_the_front_end_leaves_its_ir(self):
        folder = self.folder("bindless")
        self.copy(folder, "bindless", "compute-bindless")
        self.copy(folder, "plain", "compute")
        ir = os.path.join(self.folder("ir"), "made", "here")
        code, log, text = self.run_test(folder, RT_NVN_SHADERTEST_IR=ir)
        self.assertEqual(code, 1, text)
        self.assertTrue([line for line in log if line.startswith(
            "[rt] shadertest: FAILED 1x: compute: Failed to track bindless texture constant buffer")
            and line.endswith("(e.g. bindless)")], text)
        self.assertFalse([line for line in log if " no IR: " in line], text)
        # Only the failed stage is dumped: its IR before the texture pass,
        # with the bindless sample still reading the immediate handle.
        self.assertEqual(os.listdir(ir), ["bindless.ir.txt"])
        with open(os.path.join(ir, "bindless.ir.txt")) as f:
            dump = f.read()
        self.assertIn("BindlessImageSampleImplicitLod", dump)
        self.assertIn("#4660", dump)  # 0x1234
        self.assertIn("[rt] shadertest: 1 of 2 translated", log, text)

    def test_a_missing_code_file_of_a_vertex_stage_is_fatal(self):
        folder = self.folder("nocode")
        with open(os.path.join(folder, "v.ctrl"), "wb") as f:
            f.write(self.read("vertex", "ctrl"))
        code, log, text = self.run_test(folder)
        self.assertEqual(code, 70, text)
        self.assertIn("[rt] FATAL: nvn: shader code memory too small for its SPH", log, text)

    def test_a_folder_without_stages_is_fatal(self):
        for folder in (self.folder("empty"), "/nonexistent/stages"):
            code, log, text = self.run_test(folder)
            self.assertEqual(code, 70, text)
            self.assertIn("[rt] FATAL: shadertest: no <hash>.ctrl files in %s" % folder, log, text)

    def test_one_failure_of_150_shaders_is_one_line_and_100_names(self):
        folder = self.folder("many")
        for i in range(150):
            self.put(folder, "s%03d" % i, b"\x01" * (CONTROL_SIZE - 1), b"")
        code, log, text = self.run_test(folder)
        self.assertEqual(code, 0, text)  # nothing parsed, so nothing failed to translate
        self.assertIn("[rt] shadertest: FAILED 150x: control section shorter than 0x800 bytes (e.g. s000)", log, text)
        failed = [line for line in log if line.startswith("[rt] shadertest: failed: ")]
        self.assertEqual(failed, ["[rt] shadertest: failed: s%03d" % i for i in range(100)], text)
        self.assertIn("[rt] shadertest: 0 of 0 translated", log, text)


class LinkTest(Stages):
    """5 vertex and 3 fragment stages built as libraries and linked."""

    def gpl_folder(self):
        folder = self.folder("gpl")
        for i in range(5):
            self.copy(folder, "v%d" % i, "vertex")
        for i in range(3):
            self.copy(folder, "f%d" % i, "fragment")
        return folder

    def run_gpl(self, **extra):
        return self.run_test(self.gpl_folder(), RT_NVN_SHADERTEST_GPL="1", RT_VK_VALIDATION="1", **extra)

    def assert_no_reports(self, log, text):
        self.assertFalse([line for line in log if "VUID" in line or "Render_Vulkan" in line
                          or "Validation" in line], text)

    def test_three_pairs_link_fast_and_optimised(self):
        for extra in ({}, {"RT_NVN_SHADERTEST_OTHER_PASS": "1"}):
            code, log, text = self.run_gpl(**extra)
            if "[rt] FATAL: shadertest gpl: no graphics pipeline library with fast linking" in log:
                self.skipTest("the driver has no graphics pipeline library with fast linking")
            self.assertEqual(code, 0, text)
            self.assertIsNone(titles.lines_in_order(log, [
                "[rt] shadertest gpl: vertex translation 5: mean ",
                "[rt] shadertest gpl: vertex driver (library) 5: mean ",
                "[rt] shadertest gpl: fragment translation 3: mean ",
                "[rt] shadertest gpl: fragment driver (library) 3: mean ",
                "[rt] shadertest gpl: fast links 3: mean ",
                "[rt] shadertest gpl: optimised links 3: mean ",
                "[rt] shadertest: 8 of 8 translated"]), text)
            self.assertEqual(len([line for line in log if re.match(
                r"\[rt\] shadertest gpl: [vf]\d (vertex|fragment) translation [\d.]+ ms, driver [\d.]+ ms, \d+ SPIR-V",
                line)]), 8, text)
            self.assertFalse([line for line in log if "another render pass" in line], text)
            self.assert_no_reports(log, text)

    def test_shaders_are_taken_in_byte_order_of_their_names(self):
        # "Bx" sorts before "ax" byte-wise only (not by locale, nor by
        # stage), so its line coming first shows the order itself.
        folder = self.folder("order")
        self.copy(folder, "Bx", "fragment")
        self.copy(folder, "ax", "vertex")
        code, log, text = self.run_test(folder, RT_NVN_SHADERTEST_GPL="1")
        if code == 70:
            self.skipTest("no graphics pipeline library with fast linking")
        self.assertEqual(code, 0, text)
        per_shader = [line.split()[3] for line in log if re.match(r"\[rt\] shadertest gpl: \w+ \w+ translation ", line)]
        self.assertEqual(per_shader, ["Bx", "ax"], text)

    def test_worker_threads_build_after_the_translation_loop(self):
        folder = self.gpl_folder()
        self.copy(folder, "c0", "compute")
        code, log, text = self.run_test(folder, RT_NVN_SHADERTEST_GPL="1", RT_NVN_SHADERTEST_THREADS="0")
        if code == 70:
            self.skipTest("no graphics pipeline library with fast linking")
        self.assertEqual(code, 0, text)
        built_here = [line for line in log if re.match(r"\[rt\] shadertest gpl: \w+ \w+ translation ", line)]
        self.assertEqual(len(built_here), 9, text)
        self.assertTrue(all(", driver -1.00 ms, " in line for line in built_here), text)
        self.assertIsNone(titles.lines_in_order(log, [
            "[rt] shadertest: 0 compute pipelines built by the Vulkan driver",
            "[rt] shadertest gpl: 9 driver builds on 1 threads in ",
            "[rt] shadertest gpl: compute driver (whole pipeline) 1: mean ",
            "[rt] shadertest gpl: fast links 3: mean ",
            "[rt] shadertest: 9 of 9 translated"]), text)

    def test_a_fragment_library_gets_set_1_while_its_spv_keeps_set_0(self):
        folder, out, dumped = self.folder("sets"), self.folder("sets-out"), self.folder("sets-driver")
        self.copy(folder, "f0", "fragment")
        self.copy(folder, "v0", "vertex")
        code, log, text = self.run_test(
            folder, RT_NVN_SHADERTEST_GPL="1", RT_NVN_SHADERTEST_OUT=out, ZUNT_MODULE_DUMP=dumped,
            VK_LAYER_PATH=os.environ["MODULE_DUMP_LAYERS"], VK_INSTANCE_LAYERS="VK_LAYER_ZUNT_module_dump")
        if code == 70:
            self.skipTest("no graphics pipeline library with fast linking")
        self.assertEqual(code, 0, text)

        def sets(path):
            listing = subprocess.run(["spirv-dis", path], capture_output=True, text=True, check=True).stdout
            return re.findall(r"OpDecorate %\S+ DescriptorSet (\d+)", listing), "OriginUpperLeft" in listing

        self.assertEqual(sets(os.path.join(out, "f0.spv")), (["0"], True))
        driver = [sets(os.path.join(dumped, name)) for name in sorted(os.listdir(dumped))]
        self.assertIn((["1"], True), driver, text)  # the fragment library's module
        self.assertNotIn((["0"], True), driver, text)

    def test_a_device_without_libraries_stops_the_run(self):
        code, log, text = self.run_test(
            self.gpl_folder(), RT_NVN_SHADERTEST_GPL="1", ZUNT_HIDE_GPL="1",
            VK_LAYER_PATH=os.environ["MODULE_DUMP_LAYERS"], VK_INSTANCE_LAYERS="VK_LAYER_ZUNT_module_dump")
        self.assertEqual(code, 70, text)
        self.assertIn("[rt] FATAL: shadertest gpl: no graphics pipeline library with fast linking", log, text)
        self.assertFalse([line for line in log if line.startswith("[rt] shadertest gpl: v")], text)

    def test_a_count_without_digits_links_nothing(self):
        code, log, text = self.run_gpl(RT_NVN_SHADERTEST_LINKS="abc")
        if code == 70:
            self.skipTest("no graphics pipeline library with fast linking")
        self.assertEqual(code, 0, text)
        self.assertIn("[rt] shadertest gpl: fast links none", log, text)
        self.assertIn("[rt] shadertest gpl: optimised links none", log, text)

    def test_the_pass_check_times_every_library_twice_more(self):
        code, log, text = self.run_gpl(RT_NVN_SHADERTEST_PASS_CHECK="1")
        if code == 70:
            self.skipTest("no graphics pipeline library with fast linking")
        self.assertEqual(code, 0, text)
        self.assertIsNone(titles.lines_in_order(log, [
            "[rt] shadertest gpl: the same stage libraries for another render pass 8: mean ",
            "[rt] shadertest gpl: ... and for the first render pass again 8: mean ",
            "[rt] shadertest gpl: fast links 3: mean "]), text)
        self.assert_no_reports(log, text)


if __name__ == "__main__":
    unittest.main()
