#!/usr/bin/env python3
"""Checks the includes of runtime/src against the table of its layers, and
the includes between the rooms of a layer's folder against their order.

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

A folder in the ROOMS table (nvn/) keeps its files in rooms, its
subfolders, in an order from the lowest (nvn/objects/) to the highest
(nvn/diag/); the files directly in the folder (nvn/layer.h, nvn/vk_core.h)
lie beneath every room, except the folder's own entry named in ROOM_TOPS
(video_core/renderer_vulkan/renderer_vulkan.h), which stands above every
room. A file includes only files of its own room, of the rooms beneath it
and of the folder's root; anything else in the folder is an upward include
between rooms and fails the check unless it is one of the EXCEPTIONS, and so
does a subfolder that is no room of the table. The Vulkan renderer's rooms
are checked under src/ (--rooms).

    check_layers.py [runtime/src]      exit 0 clean, 1 violations
    check_layers.py --rooms ROOT       only the rooms of the ROOMS folders
                                       under ROOT (a source root such as src/)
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

# Folders whose files stand in rooms: the folder, as the includes of the
# root it is checked under name it -> its rooms, lowest first. A second
# folder's rooms are one more row (with `--rooms` for a root other than
# runtime/src).
ROOMS = {
    # The NVN layer: the game's objects and the host objects behind them
    # (images, render passes); shaders and pipelines; command recording,
    # queues, submission, the draw translation and the profiles it feeds;
    # windows and the display; the diagnostics nothing on the game's path
    # calls. At the root: the entry registry, the object header, the
    # Vulkan core, the guest reads, the interfaces to the other layers.
    "nvn": ("objects", "pipelines", "commands", "present", "diag"),
    # The Vulkan renderer (checked under src/): the texture-cache runtime
    # with its blits and passes; the buffer-cache runtime; the query-cache
    # runtime; fixed state, pipelines and their cache; the rasterizer with
    # its dynamic state and fences; the swapchain, present manager, screen
    # blit and its passes. At the root: the scheduler, the pools, the state
    # tracker, the conversions, the compute passes' base, the device-level
    # pieces; and the renderer (ROOM_TOPS).
    "video_core/renderer_vulkan": ("texture_cache", "buffer_cache", "query_cache", "pipelines", "rasterizer",
                                   "present"),
}
ROOT_ROOM = "root"
# Files at a folder's root that stand above every room: the folder's own
# entry, which owns what the rooms build. Folder -> file names.
ROOM_TOPS = {
    "video_core/renderer_vulkan": {"renderer_vulkan.h", "renderer_vulkan.cpp"},
}
TOP_ROOM = "top"

# Upward includes of today's code, kept because removing them would change
# behaviour or take a rework. Each is a call the lower layer (or room) makes
# into the higher one, so these layers are one library (ovit_runtime; see
# runtime/CMakeLists.txt), and the rooms of a folder are in one library too.
# (including file, included file) -> why.
KERNEL_RUNS_GUEST_CODE = "guest threads enter lifted code through the bridge's hooks and the game module"
KERNEL_FEEDS_DIAG = "supervisor calls and waits feed the wait trace, the statistics and the call chains"
KERNEL_SERVES_IPC = "the session calls hand requests to the IPC layer and its services"
NVN_FEEDS_DIAG = ("the NVN queue's GPU waits and submissions, and the window's presents and present waits, feed the "
                  "wait trace and the thread statistics")
SCHEDULER_BINDS = ("the Vulkan scheduler begins a framebuffer's render pass and binds a graphics pipeline "
                   "through their inline accessors")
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
    ("nvn/commands/queue.cpp", "diag/thread_stats.h"): NVN_FEEDS_DIAG,
    ("nvn/commands/queue_retire.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/diag/heavy_threshold.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/diag/tap_write.cpp", "diag/diag.h"): "the NVN call census names its callers as the diagnostics name guest threads",
    ("nvn/commands/queue_submit.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/present/window.cpp", "diag/thread_stats.h"): NVN_FEEDS_DIAG,
    ("nvn/present/window.cpp", "diag/wait_trace.h"): NVN_FEEDS_DIAG,
    ("nvn/present/display.cpp", "diag/thread_stats.h"): NVN_FEEDS_DIAG,
    ("nvn/pipelines/pipeline_lookup.cpp", "nvn/commands/draw_profile.h"):
        "the pipeline lookup times its key, lookup and check parts of a draw in the draw profile",
    ("video_core/renderer_vulkan/vk_scheduler.cpp", "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"):
        SCHEDULER_BINDS,
    ("video_core/renderer_vulkan/vk_scheduler.cpp", "video_core/renderer_vulkan/pipelines/vk_graphics_pipeline.h"):
        SCHEDULER_BINDS,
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


def room_of(path):
    """The folder with rooms a path lies in and its room there, or None."""
    for folder, rooms in ROOMS.items():
        if path.startswith(folder + "/"):
            parts = path[len(folder) + 1:].split("/")
            if len(parts) > 1:
                return folder, parts[0]
            return folder, TOP_ROOM if parts[0] in ROOM_TOPS.get(folder, ()) else ROOT_ROOM
    return None


def room_rank(folder, room):
    """0 for the folder's root files, then the rooms from the lowest, then its
    top files; None for no room."""
    if room == ROOT_ROOM:
        return 0
    rooms = ROOMS[folder]
    if room == TOP_ROOM:
        return len(rooms) + 1
    return rooms.index(room) + 1 if room in rooms else None


def in_scope(root, pair, layers):
    """Whether an exception is one this check meets: one between the rooms of
    a folder under root, or (checking the layers) any other."""
    place, target = room_of(pair[0]), room_of(pair[1])
    if place and target and place[0] == target[0]:
        return os.path.isdir(os.path.join(root, place[0]))
    return layers


def layer_problem(path, included):
    """The upward include between layers, or None."""
    layer, target = layer_of(path), layer_of(included)
    if target == layer or target in ALLOWED[layer]:
        return None
    return f'{path} ({layer}) includes "{included}" ({target}): upward include'


def room_problem(path, included):
    """The upward include between two rooms of one folder, or None."""
    place, target = room_of(path), room_of(included)
    if not place or not target or place[0] != target[0]:
        return None
    folder = place[0]
    if room_rank(folder, target[1]) > room_rank(folder, place[1]):
        return (f'{path} ({place[1]}) includes "{included}" ({target[1]}): '
                f"upward include between the rooms of {folder}/")
    return None


def sources(root, layers):
    """The source files the check reads, relative to root."""
    tops = [root] if layers else [os.path.join(root, folder) for folder in ROOMS
                                  if os.path.isdir(os.path.join(root, folder))]
    for top in tops:
        for folder, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def check(root, layers=True):
    """The problems of the tree at root: its layers and rooms, or only its rooms."""
    problems = []
    seen_exceptions = set()
    root_name = "runtime/src" if layers else root
    for path in sources(root, layers):
        if layers and layer_of(path) not in ALLOWED:
            problems.append(f"{path}: folder of no layer (add it to ALLOWED in {__file__})")
            continue
        place = room_of(path)
        if place and room_rank(*place) is None:
            problems.append(f"{path}: folder of no room of {place[0]}/ (add it to ROOMS in {__file__})")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as text:
            includes = INCLUDE.findall(text.read())
        for included in includes:
            if not os.path.isfile(os.path.join(root, included)):
                if os.path.isfile(os.path.join(root, os.path.dirname(path), included)):
                    problems.append(f'{path}: "{included}" is not relative to {root_name}')
                continue  # a header of another library
            problem = (layers and layer_problem(path, included)) or room_problem(path, included)
            if not problem:
                continue
            if (path, included) in EXCEPTIONS:
                seen_exceptions.add((path, included))
                continue
            problems.append(problem)
    in_this_check = {pair for pair in EXCEPTIONS if in_scope(root, pair, layers)}
    for stale in sorted(in_this_check - seen_exceptions):
        problems.append(f"exception {stale[0]} -> {stale[1]} no longer occurs: remove it from the table")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    layers = args[:1] != ["--rooms"]
    if not layers:
        args = args[1:]
    root = args[0] if args else os.path.join(here, "..", "..", "runtime", "src")
    problems = check(os.path.normpath(root), layers)
    for problem in problems:
        print(problem)
    print(f"layers: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
