#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs one of them.
#
#   scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh fuzz_loader 600
#
# The corpus starts from the test fixtures (the loader's modules packed as
# ELF, NRO and NSO), the seeds in tests/fuzz/seeds/<target> and, for the
# loader and the patch reader, small forms of the hostile inputs of
# tests/lifter/hostile; it is kept in build-fuzz/corpus/<target>.
# The loader and the patch reader run with their memory tied to the input:
# no one allocation of 256 MiB or more, at most 1.5 GiB in all (the sanitizer
# runtime's own share included) from inputs of at most 256 or 64 KiB, so
# that a small input that asks for gigabytes is a finding. The IoStore and
# pak readers may make at most 256 times their input, so no allocation of
# theirs may reach 17 MiB from an input of at most 64 KiB.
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
    build-fuzz/samples/pack-module --nro "$elf" "$corpus/$(basename "$elf" .elf).nro"
    build-fuzz/samples/pack-module --nso "$elf" "$corpus/$(basename "$elf" .elf).nso"
  done
fi
seeds="tests/fuzz/seeds/$target"
[ -d "$seeds" ] && cp "$seeds"/* "$corpus/" 2>/dev/null || true
limits=(-rss_limit_mb=4096 -max_len=65536)
case "$target" in
  fuzz_loader | fuzz_patch)
    python3 tests/lifter/hostile/hostile.py --seeds "$target" "$corpus"
    max_len=65536
    [ "$target" = fuzz_loader ] && max_len=262144
    limits=(-malloc_limit_mb=256 -rss_limit_mb=1536 -max_len="$max_len")
    ;;
  fuzz_iostore | fuzz_pak)
    # The container readers make at most 256 times their input (their
    # output bound): no allocation of theirs goes past that of the longest
    # input, and a larger one is a fault.
    max_len=65536
    limits=(-malloc_limit_mb=$((256 * max_len / 1048576 + 1)) -rss_limit_mb=1024 -max_len="$max_len")
    ;;
esac
exec "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" "${limits[@]}" "$corpus"
