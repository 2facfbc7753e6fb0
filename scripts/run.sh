#!/usr/bin/env bash
# Installs what is needed, builds, and runs the road a player's game takes on
# the built-in sample title (samples/title): `ovit --build` of its game
# folder, then `ovit` playing it, its first frame captured as PNG and its
# sound written through SDL's disk driver (scripts/play-sample.sh).
#
#   scripts/run.sh                      build, then build and play the sample game in build/sample
#   scripts/run.sh --lift-only [opts]   build, then only lift the sample module into build/sample-out
#   scripts/run.sh --help               print this usage
set -euo pipefail

usage() {
  cat <<TEXT
usage: scripts/run.sh [--lift-only [kestrune options...]]
       scripts/run.sh -h | --help

Installs what is needed (scripts/setup.sh), builds the project into build/,
then builds the sample game with ovit --build and plays it (in a window when
there is a display, else headless), its first frame and its sound written to
build/sample. --lift-only only lifts the sample module into build/sample-out,
passing the options after it to kestrune.
TEXT
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  ""|--lift-only) ;;
  *) echo "run.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DZUNT_TESTS=OFF >/dev/null
cmake --build build
if [ "${1:-}" != "--lift-only" ]; then
  exec bash scripts/play-sample.sh build build/sample
fi
shift
out=build/sample-out
build/lifter/kestrune build/samples/sample_module.elf -o "$out" --validate "$@"
cat <<TEXT

Lifted into $out: one C function per guest function (funcs_*.c), the
function table (zr_table.c), the runtime source and headers, the image bytes
(image.bin) and the symbol list (symbols.txt).
Next:
  compile it:      (cd $out && cc -O2 -c *.c)
  lift your own:   build/lifter/kestrune <module>... -o <folder>   (--help lists the options)
  run a program:   tests/guest/lift-run prog.elf   (README: "Running lifted test programs")
TEXT
