#!/usr/bin/env bash
# Lifts Debian's AArch64 libc.so.6 and libstdc++.so.6 with their dynamic
# symbols as extra seeds, compiles every output file with clang-16 -O1 and
# compares the unhandled words with tests/lifter/reallibs/unhandled.txt.
# Uses the lifter of the build folder $ZUNT_BUILD (default build/); options
# go to the script (--help), e.g. --measure for the figures in docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
export ZUNT_BUILD="${ZUNT_BUILD:-$PWD/build}"
exec python3 tests/lifter/reallibs/reallibs.py "$@"
