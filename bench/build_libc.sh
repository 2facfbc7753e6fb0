#!/usr/bin/env bash
# Times ovit's build of the largest lifter output at hand, Debian's AArch64
# libc.so.6 lifted, laid out as a game module: a full build and a rebuild
# with nothing changed, with 2 and 8 jobs, against xargs -P running the same
# clang commands (the reference: the compiles alone, without the build).
#   bench/build_libc.sh [build folder of the project, default build]
#   BENCH_JOBS="8" runs only the given job counts.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
OVIT="$BUILD/runtime/ovit"
TOOLS="$BUILD/runtime/tools"
WORK="$(mktemp -d /tmp/build-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

"$TOOLS/kestrune" /usr/aarch64-linux-gnu/lib/libc.so.6 -o "$WORK/lifted" --trace-pc=func > /dev/null
# A lifter that hands out the lifted files unchanged (times kept), so the
# rebuild finds nothing new; the game folder holds a main module header.
mkdir -p "$WORK/tools/llvm/bin" "$WORK/game/exefs"
cp -r "$TOOLS/game" "$WORK/tools/game"
ln -s "$(readlink -f "$TOOLS/llvm/bin/clang")" "$WORK/tools/llvm/bin/clang"
ln -s "$(readlink -f "$TOOLS/llvm/bin/ld.lld")" "$WORK/tools/llvm/bin/ld.lld"
printf '#!/bin/sh\nwhile [ "$1" != "-o" ]; do shift; done\nmkdir -p "$2"\ncp -p %s/lifted/* "$2"/\n' "$WORK" \
  > "$WORK/tools/kestrune"
chmod +x "$WORK/tools/kestrune"
{ printf 'NSO0'; head -c 60 /dev/zero; printf '\x11%.0s' $(seq 32); } > "$WORK/game/exefs/main"

seconds() { local start=$SECONDS; "$@" > /dev/null 2>&1; echo $((SECONDS - start)); }
for jobs in ${BENCH_JOBS:-2 8}; do
  export HOME="$WORK/home" RT_HEADLESS=1 RT_BUILD_DIR="$WORK/build-$jobs" RT_BUILD_TOOLS="$WORK/tools"
  export RT_BUILD_JOBS=$jobs RT_GAME_DIR="$WORK/game"
  full=$(seconds "$OVIT" --build)
  rm "$RT_BUILD_DIR/zrgame.id"
  again=$(seconds "$OVIT" --build)
  # The same compiles through xargs -P.
  obj="$RT_BUILD_DIR/obj"
  reference=$(seconds sh -c "cd '$RT_BUILD_DIR' && ls gen/funcs_*.c gen/zr_table.c gen/dudori_runtime.c src/game/libc.c |
    xargs -P $jobs -I{} sh -c 'o=-O1; case {} in *dudori_runtime.c) o=-O2;; esac;
      $WORK/tools/llvm/bin/clang @$obj/flags.rsp \$o -c {} -o $WORK/ref-\$(basename {}).o'")
  echo "jobs $jobs: full build ${full} s, no-change rebuild ${again} s, xargs -P $jobs compiles ${reference} s"
done
