#!/usr/bin/env python3
"""Checks the renderer's topological sort of mix graphs against Python's
graphlib: 200 random graphs of 1 to 24 mixes (acyclic ones and ones that may
close cycles, self-loops included). An order must hold every mix once and put
every mix before the mixes it feeds; a cycle must be reported exactly when
graphlib raises CycleError."""
import graphlib
import random
import subprocess
import sys

def graphs(rng):
    for i in range(200):
        n = rng.randint(1, 24)
        edges = set()
        if i % 2 == 0:  # acyclic: edges only forward in a shuffled order
            order = list(range(n))
            rng.shuffle(order)
            for a in range(n):
                for b in range(a + 1, n):
                    if rng.random() < 0.2:
                        edges.add((order[a], order[b]))
        else:  # anything, cycles likely but not certain
            for _ in range(rng.randint(0, n * 2)):
                edges.add((rng.randrange(n), rng.randrange(n)))
        yield n, sorted(edges)

def main():
    tool = sys.argv[1]
    cases = list(graphs(random.Random(76)))
    lines = "".join(f"{n} " + " ".join(f"{a} {b}" for a, b in e) + "\n" for n, e in cases)
    out = subprocess.run([tool], input=lines, capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(cases), (len(out), len(cases))
    cycles = 0
    for (n, edges), answer in zip(cases, out):
        sorter = graphlib.TopologicalSorter({b: set() for b in range(n)})
        for a, b in edges:
            sorter.add(b, a)  # a feeds b: a comes first
        try:
            sorter.prepare()
            has_cycle = False
        except graphlib.CycleError:
            has_cycle = True
        if has_cycle:
            cycles += 1
            assert answer == "cycle", f"graph {n} {edges}: graphlib finds a cycle, got {answer}"
            continue
        assert answer != "cycle", f"graph {n} {edges}: no cycle, but one was reported"
        order = [int(x) for x in answer.split()]
        assert sorted(order) == list(range(n)), f"graph {n} {edges}: not every mix once: {order}"
        position = {mix: i for i, mix in enumerate(order)}
        for a, b in edges:
            assert position[a] < position[b], f"graph {n} {edges}: {a} feeds {b} but comes after it in {order}"
    print(f"{len(cases)} graphs, {cycles} with cycles: all agree with graphlib")

main()
