#!/usr/bin/env bash
# Installs what is needed, builds, and runs the lifter on the built-in sample
# module (an AArch64 module built from samples/module with the cross compiler).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DZUNT_TESTS=OFF >/dev/null
cmake --build build
build/lifter/kestrune build/samples/sample_module.elf -o build/sample-out --validate "$@"
