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
  (cd $out && cc -O2 -c *.c)            # compile the lifted C
  build/lifter/kestrune --help          # lift your own modules: the options
  tests/guest/lift-run prog.elf         # lift and run a static AArch64 Linux program
                                        # (README: "Running lifted test programs")
EOF
