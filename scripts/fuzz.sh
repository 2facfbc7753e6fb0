#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs one of them.
#
#   scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh fuzz_loader 600
#
# The corpus starts from the test fixtures (the loader's modules packed as
# ELF, NRO and NSO) and is kept in build-fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target name}
seconds=${2:-600}
bash scripts/setup.sh
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DZUNT_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "$target" pack-module loader_gcc loader_clang
corpus=build-fuzz/corpus/$target
mkdir -p "$corpus"
if [ "$target" = fuzz_loader ]; then
  for elf in build-fuzz/tests/lifter/image/loader_*.elf; do
    cp "$elf" "$corpus/"
    build-fuzz/tests/tools/pack-module --nro "$elf" "$corpus/$(basename "$elf" .elf).nro"
    build-fuzz/tests/tools/pack-module --nso "$elf" "$corpus/$(basename "$elf" .elf).nso"
  done
fi
seeds="tests/fuzz/seeds/$target"
[ -d "$seeds" ] && cp "$seeds"/* "$corpus/" 2>/dev/null || true
exec "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 \
  -max_len=65536 "$corpus"
