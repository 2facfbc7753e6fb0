"""The layer check on small trees: an upward include fails it, an allowed or
excepted one passes, an exception that no longer occurs fails it, and so do
an include beside the file and a folder of no layer; the same for the rooms
of nvn/, of a second folder with rooms and of the Vulkan renderer's."""
import os
import tempfile
import unittest

import check_layers


class CheckLayers(unittest.TestCase):
    def tree(self, files):
        root = tempfile.TemporaryDirectory()
        self.addCleanup(root.cleanup)
        for path, text in files.items():
            full = os.path.join(root.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        return root.name

    def problems(self, files, exceptions=None, rooms=None, layers=True):
        saved = check_layers.EXCEPTIONS, check_layers.ROOMS
        check_layers.EXCEPTIONS = exceptions or {}
        check_layers.ROOMS = rooms or check_layers.ROOMS
        try:
            return check_layers.check(self.tree(files), layers)
        finally:
            check_layers.EXCEPTIONS, check_layers.ROOMS = saved

    def test_includes_against_the_table(self):
        headers = {"rt.h": "", "frontend/window.h": "", "kernel/threads.h": "", "memory/memory.h": ""}
        cases = [
            ('#include "memory/memory.h"\n#include "rt.h"\n', []),
            ('#include <vector>\n#include "core/memory.h"\n', []),
            ('#include "frontend/window.h"\n',
             ['kernel/svc.cpp (kernel) includes "frontend/window.h" (frontend): upward include']),
            ('  #  include "kernel/threads.h"\n#include "frontend/window.h" // x\n',
             ['kernel/svc.cpp (kernel) includes "frontend/window.h" (frontend): upward include']),
            ('#include "svc.h"\n', ['kernel/svc.cpp: "svc.h" is not relative to runtime/src']),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                files = dict(headers, **{"kernel/svc.cpp": text, "kernel/svc.h": ""})
                self.assertEqual(self.problems(files), expected)

    def test_exceptions_are_kept_exact(self):
        files = {"frontend/window.h": "", "kernel/svc.cpp": '#include "frontend/window.h"\n'}
        self.assertEqual(self.problems(files, {("kernel/svc.cpp", "frontend/window.h"): "why"}), [])
        files["kernel/svc.cpp"] = ""
        self.assertEqual(self.problems(files, {("kernel/svc.cpp", "frontend/window.h"): "why"}),
                         ["exception kernel/svc.cpp -> frontend/window.h no longer occurs: "
                          "remove it from the table"])

    def test_root_files_and_unknown_folders(self):
        files = {"frontend/window.h": "", "entry.h": "",
                 "main.cpp": '#include "frontend/window.h"\n',
                 "log.cpp": '#include "frontend/window.h"\n',
                 "gadgets/thing.cpp": ""}
        problems = self.problems(files)
        self.assertIn('log.cpp (base) includes "frontend/window.h" (frontend): upward include', problems)
        self.assertTrue(any(p.startswith("gadgets/thing.cpp: folder of no layer") for p in problems))
        self.assertEqual(len(problems), 2)

    def test_includes_between_the_rooms_of_nvn(self):
        headers = {"nvn/layer.h": "", "nvn/objects/texture.h": "", "nvn/pipelines/shaders.h": "",
                   "nvn/commands/queue.h": "", "nvn/diag/tap.h": ""}
        upward = ' includes "nvn/commands/queue.h" (commands): upward include between the rooms of nvn/'
        cases = [
            # A room takes its own room, the rooms beneath it and the root.
            ("nvn/commands/draws.cpp",
             '#include "nvn/commands/queue.h"\n#include "nvn/pipelines/shaders.h"\n'
             '#include "nvn/objects/texture.h"\n#include "nvn/layer.h"\n', []),
            ("nvn/diag/tap.cpp", '#include "nvn/commands/queue.h"\n', []),
            # A lower room, or the root, including a higher room fails.
            ("nvn/objects/texture.cpp", '#include "nvn/commands/queue.h"\n',
             ["nvn/objects/texture.cpp (objects)" + upward]),
            ("nvn/pipelines/shaders.cpp", '#include "nvn/objects/texture.h"\n#include "nvn/commands/queue.h"\n',
             ["nvn/pipelines/shaders.cpp (pipelines)" + upward]),
            ("nvn/layer.cpp", '#include "nvn/commands/queue.h"\n', ["nvn/layer.cpp (root)" + upward]),
            # Spelled beside the file, not from the root.
            ("nvn/commands/draws.cpp", '#include "queue.h"\n',
             ['nvn/commands/draws.cpp: "queue.h" is not relative to runtime/src']),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                self.assertEqual(self.problems(dict(headers, **{path: text})), expected)

    def test_room_exceptions_and_folders_of_no_room(self):
        files = {"nvn/commands/draw_profile.h": "",
                 "nvn/pipelines/lookup.cpp": '#include "nvn/commands/draw_profile.h"\n'}
        kept = {("nvn/pipelines/lookup.cpp", "nvn/commands/draw_profile.h"): "why"}
        self.assertEqual(self.problems(files, kept), [])
        files["nvn/pipelines/lookup.cpp"] = ""
        self.assertEqual(self.problems(files, kept), ["exception nvn/pipelines/lookup.cpp -> "
                                                      "nvn/commands/draw_profile.h no longer occurs: "
                                                      "remove it from the table"])
        problems = self.problems({"nvn/gadgets/thing.cpp": ""})
        self.assertEqual(len(problems), 1)
        self.assertTrue(problems[0].startswith("nvn/gadgets/thing.cpp: folder of no room of nvn/"))

    def test_a_second_folder_of_rooms_under_another_root(self):
        rooms = {"nvn": ("objects", "commands"), "video_core/renderer_vulkan": ("present", "rasterizer")}
        files = {"video_core/renderer_vulkan/present/util.h": "",
                 "video_core/renderer_vulkan/rasterizer/raster.h": "",
                 "video_core/renderer_vulkan/present/blit.cpp": '#include "video_core/renderer_vulkan/rasterizer/raster.h"\n',
                 "video_core/renderer_vulkan/rasterizer/raster.cpp":
                     '#include "video_core/renderer_vulkan/present/util.h"\n',
                 "video_core/gpu.cpp": '#include "video_core/renderer_vulkan/rasterizer/raster.h"\n'}
        # The layer exceptions of runtime/src are not this check's to meet.
        kept = {("kernel/svc.cpp", "diag/diag.h"): "why"}
        self.assertEqual(self.problems(files, kept, rooms, layers=False),
                         ['video_core/renderer_vulkan/present/blit.cpp (present) includes '
                          '"video_core/renderer_vulkan/rasterizer/raster.h" (rasterizer): '
                          'upward include between the rooms of video_core/renderer_vulkan/'])

    def test_includes_between_the_rooms_of_the_vulkan_renderer(self):
        rv = "video_core/renderer_vulkan/"
        headers = {rv + name: "" for name in ("vk_scheduler.h", "texture_cache/vk_texture_cache.h",
                                              "pipelines/vk_graphics_pipeline.h", "rasterizer/vk_rasterizer.h",
                                              "present/vk_swapchain.h", "renderer_vulkan.h")}

        def includes(*names):
            return "".join(f'#include "{rv}{name}"\n' for name in names)

        def upward(path, room, name, target):
            return (f'{rv}{path} ({room}) includes "{rv}{name}" ({target}): '
                    f"upward include between the rooms of {rv[:-1]}/")
        cases = [
            # The renderer at the root stands above every room; a room takes
            # the rooms beneath it and the core at the root.
            ("renderer_vulkan.cpp", includes("renderer_vulkan.h", "rasterizer/vk_rasterizer.h",
                                             "present/vk_swapchain.h", "vk_scheduler.h"), []),
            ("rasterizer/vk_rasterizer.cpp", includes("pipelines/vk_graphics_pipeline.h",
                                                      "texture_cache/vk_texture_cache.h", "vk_scheduler.h"), []),
            # A lower room including a higher one fails, and so does the
            # core including a room or the renderer.
            ("texture_cache/vk_texture_cache.cpp", includes("rasterizer/vk_rasterizer.h"),
             [upward("texture_cache/vk_texture_cache.cpp", "texture_cache", "rasterizer/vk_rasterizer.h",
                     "rasterizer")]),
            ("present/vk_swapchain.cpp", includes("renderer_vulkan.h"),
             [upward("present/vk_swapchain.cpp", "present", "renderer_vulkan.h", "top")]),
            ("vk_staging_buffer_pool.cpp", includes("texture_cache/vk_texture_cache.h"),
             [upward("vk_staging_buffer_pool.cpp", "root", "texture_cache/vk_texture_cache.h",
                     "texture_cache")]),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                files = dict(headers, **{rv + path: text})
                self.assertEqual(self.problems(files, layers=False), expected)


if __name__ == "__main__":
    unittest.main()
