#!/usr/bin/env python3
"""Writes the SMAA lookup tables (area.bin, search.bin of this folder) as a
C++ source defining Vulkan::areaTexBytes and Vulkan::searchTexBytes.
Usage: write_tables_source.py DATA_DIR OUTPUT_CPP"""

import os
import sys


def array(name, data):
    lines = [", ".join(str(b) for b in data[at:at + 32]) for at in range(0, len(data), 32)]
    body = ",\n    ".join(lines)
    return f"const std::array<u8, {len(data)}> {name}{{{{\n    {body}}}}};\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(os.path.join(argv[1], "area.bin"), "rb") as f:
        area = f.read()
    with open(os.path.join(argv[1], "search.bin"), "rb") as f:
        search = f.read()
    with open(argv[2], "w", encoding="utf-8") as out:
        out.write('// Generated from smaa_data/area.bin and search.bin.\n')
        out.write('#include "video_core/renderer_vulkan/present/smaa_tables.h"\n\nnamespace Vulkan {\n\n')
        out.write(array("areaTexBytes", area))
        out.write(array("searchTexBytes", search))
        out.write("\n} // namespace Vulkan\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
