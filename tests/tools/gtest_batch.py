#!/usr/bin/env python3
"""GoogleTest programs run in batches, each case still its own CTest test.

Starting a sanitizer build's test program costs about half a second of CPU
(the sanitizer runtime maps its shadow and registers every global; the leak
checker scans memory at exit), more than most cases take. So the cases of a
program run in batches of a few dozen per process, and each case's CTest
test only reports the result its batch recorded: the names, the number of
tests and what each checks stay as they were.

  gtest_batch.py list --exe PROGRAM --prefix P --out FILE --results DIR
                      --props FILE --workdir DIR [--batch-size N]
      lists the program's cases (at build time) and writes the CTest file
      that adds the batches and the cases.
  gtest_batch.py run --exe PROGRAM --results DIR --cases FILE
                     [--case-timeout S]
      runs one batch and writes one result file per case: its output, named
      after the case and its outcome (passed, skipped or failed).
  --case-processes (to both): the program runs each case in a child of its
      own, forked before any case ran (tests/lib/case_process_main.cpp), for
      programs whose cases need a fresh process.

A case that crashes or hangs its process fails alone: the batch starts the
program again with the cases left. A batch that exits with an error after
all its cases passed (the leak checker, a fault at exit) runs each of them
again in its own process, so the failure lands on the case that caused it.
"""
import argparse
import os
import subprocess
import sys
import threading
import time

RUN, OK, FAILED, SKIPPED = "[ RUN      ] ", "[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "
OUTCOMES = {OK: "passed", FAILED: "failed", SKIPPED: "skipped"}
# tests/lib/case_process_main.cpp's line for a case whose process ended with an error.
CHILD_ENDED = "case_process_main: the process of "


def result_stem(case):
    """A case's file name: parameterized names hold slashes."""
    return case.replace("/", "%")


def list_cases(exe, timeout, workdir):
    out = subprocess.run([exe, "--gtest_list_tests"], capture_output=True, text=True, timeout=timeout,
                         cwd=workdir)
    if out.returncode != 0:
        sys.exit("gtest_batch: %s --gtest_list_tests failed (exit %d):\n%s%s" %
                 (exe, out.returncode, out.stdout, out.stderr))
    cases, suite = [], None
    for line in out.stdout.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        name = line.split("#", 1)[0].strip()
        if not line.startswith(" "):
            suite = name
        elif suite:
            cases.append(suite + name)
    return cases


def disabled(case):
    return case.startswith("DISABLED_") or ".DISABLED_" in case or "/DISABLED_" in case


def quoted(text):
    return "[==[" + text + "]==]"


def write_ctest_file(args):
    with open(args.props) as f:
        environment, case_timeout = (f.read().split("\n") + ["", ""])[:2]
    batch_props = "TIMEOUT 3600" + (" ENVIRONMENT " + quoted(environment) if environment else "")
    cases = list_cases(args.exe, args.timeout, args.workdir)
    os.makedirs(args.results, exist_ok=True)
    batches = [cases[i:i + args.batch_size] for i in range(0, len(cases), args.batch_size)]
    me, checker = os.path.realpath(__file__), os.path.join(os.path.dirname(os.path.realpath(__file__)),
                                                           "gtest_case_result.sh")
    out = ["# Written by gtest_batch.py from %s --gtest_list_tests." % os.path.basename(args.exe)]
    for index, batch in enumerate(batches, 1):
        cases_file = os.path.join(args.results, "batch-%d.txt" % index)
        with open(cases_file, "w") as f:  # disabled cases stay CTest tests, disabled
            f.write("".join(case + "\n" for case in batch if not disabled(case)))
        # Several programs can share a prefix: the batch is named after its program too.
        name = "%s%s.batch-%d-of-%d" % (args.prefix, os.path.basename(args.exe), index, len(batches))
        fixture = "%s:batch-%d" % (args.exe, index)
        out.append("add_test(%s %s %s run --exe %s --results %s --cases %s --case-timeout %s%s)" % (
            quoted(name), quoted(sys.executable), quoted(me), quoted(args.exe), quoted(args.results),
            quoted(cases_file), case_timeout or "1500", " --case-processes" if args.case_processes else ""))
        out.append("set_tests_properties(%s PROPERTIES FIXTURES_SETUP %s WORKING_DIRECTORY %s %s)" % (
            quoted(name), quoted(fixture), quoted(args.workdir), batch_props))
        for case in batch:
            test = args.prefix + case
            out.append("add_test(%s /bin/sh %s %s %s %s)" % (
                quoted(test), quoted(checker), quoted(args.results), quoted(result_stem(case)), quoted(case)))
            off = " DISABLED TRUE" if disabled(case) else ""
            out.append("set_tests_properties(%s PROPERTIES FIXTURES_REQUIRED %s SKIP_RETURN_CODE 77%s)" % (
                quoted(test), quoted(fixture), off))
    with open(args.out + ".new", "w") as f:
        f.write("\n".join(out) + "\n")
    os.replace(args.out + ".new", args.out)


class Batch:
    """One run of the program over the cases left; records each case's end."""

    def __init__(self, args, cases):
        self.args, self.cases = args, cases
        self.current, self.lines, self.started = None, [], time.monotonic()
        self.ended, self.failed_any, self.timed_out = [], False, False

    def record(self, case, outcome, text):
        for other in ("passed", "skipped", "failed"):
            path = os.path.join(self.args.results, "%s.%s" % (result_stem(case), other))
            if os.path.exists(path):
                os.remove(path)
        with open(os.path.join(self.args.results, "%s.%s" % (result_stem(case), outcome)), "w") as f:
            f.write(text)
        self.ended.append(case)
        self.failed_any |= outcome == "failed"

    def child_ended(self, line, since_last_case):
        """A case's own process ended with an error (--case-processes): the
        case fails, also when it had passed (a fault at its exit)."""
        case = line[len(CHILD_ENDED):].split(" ")[0]
        if case == self.current:
            self.record(case, "failed", "".join(self.lines) + line)
            self.current = None
            return
        passed = os.path.join(self.args.results, result_stem(case) + ".passed")
        if case in self.ended and os.path.exists(passed):
            with open(passed) as f:
                text = f.read()
            self.record(case, "failed", text + "".join(since_last_case) + line)

    def watch(self, proc):
        while proc.poll() is None:
            if self.current and time.monotonic() - self.started > self.args.case_timeout:
                self.timed_out = True
                proc.kill()
                return
            time.sleep(0.5)

    def run(self):
        command = [self.args.exe, "--gtest_color=no", "--gtest_filter=" + ":".join(self.cases)]
        environment = dict(os.environ, ZUNT_GTEST_CASE_PROCESSES="1") if self.args.case_processes else None
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                errors="replace", text=True, bufsize=1, env=environment)
        watcher = threading.Thread(target=self.watch, args=(proc,), daemon=True)
        watcher.start()
        outside, since_last_case = [], []
        for line in proc.stdout:
            if line.startswith(RUN):
                self.current, self.lines, self.started = line[len(RUN):].split()[0], [line], time.monotonic()
                since_last_case = []
                continue
            if line.startswith(CHILD_ENDED):
                self.child_ended(line, since_last_case)
                continue
            if self.current:
                self.lines.append(line)
                for mark, outcome in OUTCOMES.items():
                    if line.startswith(mark) and line[len(mark):].split(" ")[0].rstrip(",") == self.current:
                        self.record(self.current, outcome, "".join(self.lines))
                        self.current = None
                        break
            else:
                outside.append(line)
                since_last_case.append(line)
        code = proc.wait()
        watcher.join()
        if self.current:
            why = ("it ran longer than %d s and was stopped" % self.args.case_timeout if self.timed_out
                   else "the program ended (exit code %d) during this case" % code)
            self.record(self.current, "failed", "".join(self.lines) + "\ngtest_batch: %s\n" % why)
        return code, "".join(outside)


def run_batch(args):
    with open(args.cases) as f:
        cases = [line.strip() for line in f if line.strip()]
    for case in cases:  # no result of an earlier run survives this one
        for outcome in ("passed", "skipped", "failed"):
            path = os.path.join(args.results, "%s.%s" % (result_stem(case), outcome))
            if os.path.exists(path):
                os.remove(path)
    left = cases
    while left:
        batch = Batch(args, left)
        code, outside = batch.run()
        if not batch.ended:
            for case in left:
                batch.record(case, "failed", "%s\ngtest_batch: the program ran no case (exit code %d)\n" %
                             (outside, code))
            break
        if code != 0 and (not batch.failed_any or "Sanitizer" in outside):
            # The program failed at its end (the leak checker, a fault at
            # exit), not in a case: find the case by running each passed one
            # alone.
            found = False
            passed = [case for case in batch.ended
                      if os.path.exists(os.path.join(args.results, result_stem(case) + ".passed"))]
            for case in passed:
                alone = Batch(args, [case])
                alone_code, alone_outside = alone.run()
                found |= alone_code != 0
                if alone_code != 0 and not alone.failed_any:
                    text = open(os.path.join(args.results, result_stem(case) + ".passed")).read()
                    alone.record(case, "failed", text + alone_outside +
                                 "\ngtest_batch: the program exited with code %d after this case\n" % alone_code)
            if not found:
                for case in passed:
                    batch.record(case, "failed", "%s\ngtest_batch: the batch exited with code %d after all its "
                                 "cases passed, and no case alone does\n" % (outside, code))
        left = [case for case in left if case not in set(batch.ended)]
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    lister = sub.add_parser("list")
    lister.add_argument("--exe", required=True)
    lister.add_argument("--prefix", default="")
    lister.add_argument("--out", required=True)
    lister.add_argument("--results", required=True)
    lister.add_argument("--props", required=True)
    lister.add_argument("--workdir", required=True)
    lister.add_argument("--batch-size", type=int, default=24)
    lister.add_argument("--timeout", type=float, default=120)
    runner = sub.add_parser("run")
    runner.add_argument("--exe", required=True)
    runner.add_argument("--results", required=True)
    runner.add_argument("--cases", required=True)
    runner.add_argument("--case-timeout", type=float, default=1500)
    for command in (lister, runner):
        command.add_argument("--case-processes", action="store_true")
    args = parser.parse_args(argv)
    if args.command == "list":
        write_ctest_file(args)
        return 0
    return run_batch(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
