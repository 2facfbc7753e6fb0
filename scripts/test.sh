#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZUNT_TEST_BUILD:-build-test}
# ccache keys on paths relative to the checkout, so a fresh clone reuses the
# objects of an earlier build of the same sources.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DZUNT_SANITIZE=ON -DZUNT_WERROR=ON >/dev/null
cmake --build "$build"
cd "$build"
# Two more tests than cores: the window, audio and pacing tests spend most of
# their time waiting on the clock, which the others can use.
ctest --output-on-failure -j "$(( $(nproc) + 2 ))" "$@"
