#!/bin/sh
# One GoogleTest case's CTest test: prints the output its batch recorded
# (tests/tools/gtest_batch.py) and exits with its result.
# usage: gtest_case_result.sh RESULTS STEM CASE
for outcome in passed skipped failed; do
  if [ -f "$1/$2.$outcome" ]; then
    cat "$1/$2.$outcome"
    case $outcome in
      passed) exit 0 ;;
      skipped) exit 77 ;;
      *) exit 1 ;;
    esac
  fi
done
echo "gtest_batch: no result for $3: its batch did not run it (the batch's case list is in $1)"
exit 1
