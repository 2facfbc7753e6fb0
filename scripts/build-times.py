#!/usr/bin/env python3
"""Where a build's time went.

  scripts/build-times.py BUILD_DIR [--cpu STEP_TIMES] [--top N] [--cores N]

Reads BUILD_DIR/.ninja_log (each step's wall time; on a shared machine they
grow with its load) and, with --cpu, the CPU time of each compile and link
recorded by scripts/timed-step. Prints the sums by kind of step, the
costliest steps and, from CPU times, the estimate of a build on N cores:
CPU time / N (steps ninja ran without the launcher, such as the AArch64
test modules and generated sources, count with their wall time).
"""
import argparse
import collections
import os


def kind(output):
    name = os.path.basename(output)
    if output.endswith('.o'):
        return 'compile'
    if output.endswith('.a'):
        return 'archive'
    if output.endswith('.elf'):
        return 'AArch64 module'
    if output.endswith('.so') or ('.' not in name and 'CMakeFiles' not in output):
        return 'link'
    return 'other'


def ninja_steps(build):
    """{output: wall seconds} of the last run of each step."""
    steps = {}
    with open(os.path.join(build, '.ninja_log')) as log:
        for line in log:
            if line.startswith('#'):
                continue
            start, end, _, output, command = line.rstrip('\n').split('\t')
            steps[output] = (int(start), int(end), command)
    # A step with several outputs is listed once per output: keep one.
    seen, result = set(), {}
    for output, (start, end, command) in sorted(steps.items(), key=lambda i: len(i[0])):
        if (start, end, command) in seen:
            continue
        seen.add((start, end, command))
        result[output] = (end - start) / 1000
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('--cpu')
    parser.add_argument('--top', type=int, default=10)
    parser.add_argument('--cores', type=int, default=2)
    args = parser.parse_args()
    wall = ninja_steps(args.build)
    cpu = {}
    if args.cpu:
        with open(args.cpu) as times:
            for line in times:
                seconds, output = line.rstrip('\n').split('\t')
                cpu[output] = float(seconds)  # the last run of a step counts
    cost = {output: cpu.get(output, seconds) for output, seconds in wall.items()}
    label = 'CPU' if cpu else 'wall'
    sums, counts = collections.Counter(), collections.Counter()
    for output, seconds in cost.items():
        sums[kind(output)] += seconds
        counts[kind(output)] += 1
    print(f'{len(cost)} steps, {sum(cost.values()) / 60:.1f} min of {label} time')
    for name, seconds in sums.most_common():
        print(f'  {name:15} {counts[name]:5} steps {seconds / 60:7.1f} min')
    print(f'costliest {args.top} steps ({label} seconds):')
    for output, seconds in sorted(cost.items(), key=lambda i: -i[1])[:args.top]:
        print(f'  {seconds:7.1f}  {output}')
    if cpu:
        print(f'estimate on {args.cores} cores: {sum(cost.values()) / args.cores / 60:.1f} min')


if __name__ == '__main__':
    main()
