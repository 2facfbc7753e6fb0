#!/usr/bin/env bash
# GCC's execution tests under qemu-aarch64 and lifted with tests/guest/lift-run
# in every memory mode. Uses the build folder $ZUNT_BUILD (default build/,
# which must hold a built kestrune); options go to the runner (--help).
set -euo pipefail
cd "$(dirname "$0")/.."
export ZUNT_BUILD="${ZUNT_BUILD:-$PWD/build}"
exec python3 tests/lifter/torture/torture.py "$@"
