#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZUNT_TEST_BUILD:-build-test}
# ccache keys on paths relative to the checkout, so a fresh clone reuses the
# objects of an earlier build of the same sources. In depend mode it takes a
# compile's headers from the compiler's own -MD list instead of running the
# preprocessor first: a miss costs the compile alone (compiles without -MD
# keep the preprocessor).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
# clang compiles the sanitizer build in about half gcc's time (the tests'
# own code at -O0 most of all); CC and CXX choose other compilers.
compilers=()
if [ -z "${CC:-}${CXX:-}" ] && command -v clang-16 >/dev/null && command -v clang++-16 >/dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
fi
cmake -S . -B "$build" -G Ninja -DZUNT_SANITIZE=ON -DZUNT_WERROR=ON "${compilers[@]}" >/dev/null
cmake --build "$build"
cd "$build"
# Two more tests than cores: the window, audio and pacing tests spend most of
# their time waiting on the clock, which the others can use.
ctest --output-on-failure -j "$(( $(nproc) + 2 ))" "$@"
