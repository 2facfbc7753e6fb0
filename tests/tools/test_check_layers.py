"""The layer check on small trees: an upward include fails it, an allowed or
excepted one passes, an exception that no longer occurs fails it, and so do
an include beside the file and a folder of no layer."""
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

    def problems(self, files, exceptions=None):
        saved = check_layers.EXCEPTIONS
        check_layers.EXCEPTIONS = exceptions or {}
        try:
            return check_layers.check(self.tree(files))
        finally:
            check_layers.EXCEPTIONS = saved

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


if __name__ == "__main__":
    unittest.main()
