#!/usr/bin/env python3
"""Checks the includes of runtime/src against the table of its layers.

Every file under runtime/src belongs to the layer of its first folder
(services/<name>/ to "services"); the files at the root are the program
("program": main, the entry and the exits) or its base headers and their
definitions ("base": the log, the environment, the options, the records
shared with lifted code). A quoted include is read relative to runtime/src
(the include rule: "kernel/threads.h", "rt.h"). It is allowed when the
including file's layer may use the included file's layer (ALLOWED), or when
the pair is one of the EXCEPTIONS kept with their reason. Anything else is an
upward include and fails the check, and so does an exception that no longer
occurs (the table is kept exact) and an include that only resolves beside
the including file.

    check_layers.py [runtime/src]      exit 0 clean, 1 violations
"""
import os
import re
import sys

# The program's own files at the root; every other root file is base.
PROGRAM_FILES = {"main.cpp", "entry.cpp", "entry.h", "exit.cpp"}

# Layer -> the layers it may include (besides itself), lowest layers first.
# The base and the platform layer lean on each other (the log takes the
# platform's standard-error lock; the platform logs), so they are one
# library, ovit_platform, and may include each other.
BENEATH_KERNEL = {"base", "platform", "memory"}
ALLOWED = {
    "base": {"platform"},
    "platform": {"base"},
    "memory": {"base", "platform"},
    "kernel": BENEATH_KERNEL,
    "hle": BENEATH_KERNEL | {"kernel"},
    "ipc": BENEATH_KERNEL | {"kernel", "hle"},
    "frontend": BENEATH_KERNEL | {"kernel", "hle"},
    # The GPU bridge (core_shims/gpu_bridge*) opens the GPU on the window,
    # captures frames and names the title's program id.
    "core_shims": BENEATH_KERNEL | {"kernel", "hle", "ipc", "frontend"},
    # nvdrv's devices bring the GPU up through the bridge.
    "services": BENEATH_KERNEL | {"kernel", "hle", "ipc", "frontend", "core_shims"},
    "seed": {"base", "platform"},
    "build": {"base", "platform", "seed"},
    "nvn": BENEATH_KERNEL | {"kernel", "hle", "ipc", "frontend", "core_shims", "services"},
    "ui": BENEATH_KERNEL | {"kernel", "hle", "ipc", "frontend", "core_shims", "services", "nvn", "build", "seed"},
    "diag": BENEATH_KERNEL | {"kernel", "hle", "ipc", "frontend", "services"},
    "program": BENEATH_KERNEL | {"kernel", "hle", "ipc", "frontend", "core_shims", "services", "seed", "build",
                                 "nvn", "ui", "diag"},
}

# Upward includes of today's code, kept because removing them would change
# behaviour or take a rework. Each is a call the lower layer makes into the
# higher one, so these layers are one library (ovit_runtime; see
# runtime/CMakeLists.txt). (including file, included file) -> why.
KERNEL_RUNS_GUEST_CODE = "guest threads enter lifted code through the bridge's hooks and the game module"
KERNEL_FEEDS_DIAG = "supervisor calls and waits feed the wait trace, the statistics and the call chains"
KERNEL_SERVES_IPC = "the session calls hand requests to the IPC layer and its services"
NVN_FEEDS_DIAG = ("the NVN queue's GPU waits and submissions, and the window's presents and present waits, feed the "
                  "wait trace and the thread statistics")
STAND_IN = "a stand-in's interface (nvn, ui) that start-up parts of lower layers call"
EXCEPTIONS = {
    ("memory/memory_bridge.cpp", "kernel/threads.h"): "the memory bridge's callbacks run on the calling guest thread",
    ("kernel/threads.cpp", "hle/hooks.h"): KERNEL_RUNS_GUEST_CODE,
    ("kernel/svc.cpp", "hle/hooks.h"): KERNEL_RUNS_GUEST_CODE,
    ("kernel/svc.cpp", "hle/load.h"): KERNEL_RUNS_GUEST_CODE,
    ("kernel/svc_thread.cpp", "hle/hooks.h"): KERNEL_RUNS_GUEST_CODE,
    ("kernel/svc_thread.cpp", "hle/load.h"): KERNEL_RUNS_GUEST_CODE,
    ("kernel/svc.cpp", "ipc/ipc.h"): KERNEL_SERVES_IPC,
    ("kernel/svc_ipc.cpp", "ipc/service.h"): KERNEL_SERVES_IPC,
    ("kernel/kernel_handles.cpp", "ipc/service.h"): "a session handle holds its service object",
    ("kernel/arbiter.cpp", "diag/wait_trace.h"): KERNEL_FEEDS_DIAG,
    ("kernel/svc.cpp", "diag/diag.h"): KERNEL_FEEDS_DIAG,
    ("kernel/svc.cpp", "diag/thread_stats.h"): KERNEL_FEEDS_DIAG,
    ("kernel/svc.cpp", "diag/wait_trace.h"): KERNEL_FEEDS_DIAG,
    ("kernel/svc_thread.cpp", "diag/wait_trace.h"): KERNEL_FEEDS_DIAG,
    ("kernel/svc_wait.cpp", "diag/wait_trace.h"): KERNEL_FEEDS_DIAG,
    ("kernel/threads.cpp", "diag/wait_trace.h"): KERNEL_FEEDS_DIAG,
    ("nvn/queue.cpp", "diag/thread_stats.h"): NVN_FEEDS_DIAG,
    ("nvn/queue_retire.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/heavy_threshold.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/tap_write.cpp", "diag/diag.h"): "the NVN call census names its callers as the diagnostics name guest threads",
    ("nvn/queue_submit.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/window.cpp", "diag/thread_stats.h"): NVN_FEEDS_DIAG,
    ("nvn/window.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/display.cpp", "diag/thread_stats.h"): NVN_FEEDS_DIAG,
    ("hle/image.cpp", "nvn/nvn.h"): STAND_IN + ": direct memory needs to know whether the NVN layer is on",
    ("hle/image.cpp", "ui/ui.h"): STAND_IN + ": the image applies the enabled mods",
    ("core_shims/gpu_bridge.cpp", "nvn/nvn.h"): "the GPU bridge draws with Vulkan only when the NVN layer is off",
    ("build/plan.cpp", "ui/ui.h"): STAND_IN + ": the build plan takes the mods folder",
    ("services/fs/romfs_read.cpp", "ui/ui.h"): STAND_IN + ": the RomFS layers of the enabled mods",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")


def layer_of(path):
    """The layer of a path relative to runtime/src."""
    parts = path.split("/")
    if len(parts) == 1:
        return "program" if parts[0] in PROGRAM_FILES else "base"
    return parts[0]


def check(root):
    problems = []
    seen_exceptions = set()
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            layer = layer_of(path)
            if layer not in ALLOWED:
                problems.append(f"{path}: folder of no layer (add it to ALLOWED in {__file__})")
                continue
            with open(os.path.join(root, path), encoding="utf-8") as text:
                includes = INCLUDE.findall(text.read())
            for included in includes:
                if not os.path.isfile(os.path.join(root, included)):
                    if os.path.isfile(os.path.join(folder, included)):
                        problems.append(f'{path}: "{included}" is not relative to runtime/src')
                    continue  # a header of another library
                target = layer_of(included)
                if target == layer or target in ALLOWED[layer]:
                    continue
                if (path, included) in EXCEPTIONS:
                    seen_exceptions.add((path, included))
                    continue
                problems.append(f'{path} ({layer}) includes "{included}" ({target}): upward include')
    for stale in sorted(set(EXCEPTIONS) - seen_exceptions):
        problems.append(f"exception {stale[0]} -> {stale[1]} no longer occurs: remove it from the table")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "runtime", "src")
    problems = check(os.path.normpath(root))
    for problem in problems:
        print(problem)
    print(f"layers: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
