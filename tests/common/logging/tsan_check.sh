#!/bin/sh
# Runs log_probe built with ThreadSanitizer, 8 threads x 10,000 lines
# through the console and the log file: no report, every line whole.
# usage: tsan_check.sh PROBE
set -eu
probe=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
(cd "$home" && env -i PATH="$PATH" HOME="$home" TSAN_OPTIONS="$TSAN_OPTIONS" \
    "$probe" threads 8 10000 >"$home/out.txt" 2>"$home/err.txt") || {
    cat "$home/err.txt"; echo "log_probe_tsan failed"; exit 1; }
if grep -q ThreadSanitizer "$home/err.txt"; then cat "$home/err.txt"; exit 1; fi
pattern='^.\[0;37m\[ *[0-9]+\.[0-9]{6}\] Common <Info> [^:]+:[0-9]+:Worker: thread [0-7] line [0-9]+ x{40}.\[0m$'
whole=$(grep -cE "$pattern" "$home/out.txt")
total=$(wc -l <"$home/out.txt")
echo "console: $whole whole lines of $total"
if [ "$whole" -ne 80000 ] || [ "$total" -ne 80000 ]; then exit 1; fi
log="$home/.local/share/zunt/log/zunt_log.txt"
filepattern='^\[ *[0-9]+\.[0-9]{6}\] Common <Info> [^:]+:[0-9]+:Worker: thread [0-7] line [0-9]+ x{40}$'
filewhole=$(grep -cE "$filepattern" "$log")
filetotal=$(wc -l <"$log")
echo "log file: $filewhole whole lines of $filetotal"
if [ "$filewhole" -ne 80000 ] || [ "$filetotal" -ne 80000 ]; then exit 1; fi
