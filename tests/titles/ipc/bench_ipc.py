"""Nanoseconds per request to a stub command from a lifted title, beside
the host reference (two 256-byte copies and a map lookup) and the same
request in-process, in one run. Use a build without sanitizers:

    cmake --build build --target ovit-test title_ipc runtime_ipc_bench
    python3 tests/titles/ipc/bench_ipc.py build
"""
import json
import os
import re
import statistics
import subprocess
import sys

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
os.environ.update(OVIT=os.path.join(build, "tests/titles/ovit-test"), TITLES=os.path.join(build, "titles"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kit"))
import titles  # noqa: E402


def title_ns(lift):
    result = titles.run("ipc", lift, {"IPC_TITLE_CASE": "10", "RT_TRACE_SVC": "0"})
    titles.cleanup(result)
    for line in result.log:
        match = re.search(r"bench: \d+ stub requests, (\d+) ns each", line)
        if match:
            return int(match.group(1))
    raise SystemExit("no bench line:\n" + "\n".join(result.log))


def host_ns():
    out = subprocess.run([os.path.join(build, "tests/runtime/ipc/runtime_ipc_bench"), "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    return {b["run_name"]: b["real_time"] for b in json.loads(out)["benchmarks"] if b["aggregate_name"] == "median"}


for lift in ("direct", "checked"):
    print("title (%s lift): %d ns per stub request (median of 3)" % (lift, statistics.median(title_ns(lift) for _ in range(3))))
for name, ns in host_ns().items():
    print("%s: %.0f ns" % (name, ns))
