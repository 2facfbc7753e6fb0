#!/usr/bin/env bash
# Installs what is needed, builds, and runs the lifter on the built-in sample
# module (an AArch64 module built from samples/module with the cross compiler).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DZUNT_TESTS=OFF >/dev/null
cmake --build build
out=build/sample-out
build/lifter/kestrune build/samples/sample_module.elf -o "$out" --validate "$@"
cat <<EOF

Lifted into $out: one C function per guest function (funcs_*.c), the
function table (zr_table.c), the runtime source and headers, the image bytes
(image.bin) and the symbol list (symbols.txt).
Next:
  compile it:      (cd $out && cc -O2 -c *.c)
  lift your own:   build/lifter/kestrune <module>... -o <folder>   (--help lists the options)
  run a program:   tests/guest/lift-run prog.elf   (README: "Running lifted test programs")
EOF
