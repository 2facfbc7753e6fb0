#!/usr/bin/env python3
"""The renderer's work-buffer size against an independent formula in exact
integers, for 500 random parameter sets and the edges (every revision, the
magic form, no performance frames, no splitters, no effects)."""
import random
import subprocess
import sys


def align(value, to):
    return (value + to - 1) // to * to


def magic(number):
    return ((0x30 + number) << 24) | 0x564552


def revision_of(value):
    return value if value <= 0xFF else ((value - 0x30564552) & 0xFFFFFFFF) >> 24


def expected(p):
    rev = revision_of(p["revision"])
    splitter = rev >= 2
    splitter_bug_fixed = rev >= 5
    variadic = rev >= 5
    perf_v2 = rev >= 5
    wave_v2 = rev >= 8
    effect_v2 = rev >= 9
    m, s, v, k, e = p["mixes"], p["sub_mixes"], p["voices"], p["sinks"], p["effects"]
    n, c, f = s + 1, p["sample_count"], p["perf_frames"]
    u32 = lambda x: x & 0xFFFFFFFF

    b = align(4 * m, 64) + 1024 * s + 2368 * n + 1056 * v + align(8 * n, 16) + align(8 * v, 16)
    b += align(4 * ((s + k) * 240 + c) * (m + 6), 64)
    if splitter:
        b += align(u32(2 * (align(n, 64) // 8) + 48 * n + 4 * n * n + align(u32(n * n), 64) // 8), 16)
    if splitter:
        dest = max(p["splitter_destinations"], 0)
        b += p["splitter_infos"] * 32 + dest * 264
        if splitter_bug_fixed:
            b += align(dest * 4, 16)
    b += 32 * (e + 4 * v)
    if effect_v2:
        b += 128 * e
    size = align(b + 80, 64) + 616 * (s + k) + 352 * k + 1592 * e + align(296 * v, 64)
    if effect_v2:
        size += 128 * e
    if f > 0:
        entries = k + v + s + 1 + e
        frame = 24 * entries + 2448 if perf_v2 else 16 * entries + 1624
        size += align(frame * (f + 1) + 192, 256)
    if variadic:
        dest = max(p["splitter_destinations"], 0)
        size += v * (96 * p["splitter_infos"] + (824 if wave_v2 else 816))
        size += 64 * (v + k + e + s + 1 + 100) + 320 * k + 1592 * e + 1152 * dest + 24222
    else:
        size += 98430
    return align(size, 4096)


FIELDS = ["sample_rate", "sample_count", "mixes", "sub_mixes", "voices", "sinks", "effects", "perf_frames",
          "splitter_infos", "splitter_destinations", "revision"]


def random_params(rng):
    number = rng.randint(1, 15)
    return {
        "sample_rate": rng.choice([32000, 48000]),
        "sample_count": rng.choice([160, 240]),
        "mixes": rng.randint(0, 24),
        "sub_mixes": rng.randint(0, 24),
        "voices": rng.randint(0, 1024),
        "sinks": rng.randint(0, 8),
        "effects": rng.randint(0, 32),
        "perf_frames": rng.choice([0, 0, 1, 2, 5]),
        "splitter_infos": rng.randint(0, 64),
        "splitter_destinations": rng.randint(-2, 256),
        "revision": magic(number) if rng.random() < 0.7 else number,
    }


def edges():
    base = {"sample_rate": 48000, "sample_count": 240, "mixes": 2, "sub_mixes": 0, "voices": 1, "sinks": 1,
            "effects": 0, "perf_frames": 0, "splitter_infos": 0, "splitter_destinations": 0, "revision": magic(8)}
    out = []
    for number in range(0, 16):
        for form in (number, magic(number)):
            for frames in (0, 1):
                out.append(dict(base, revision=form, perf_frames=frames))
    out.append(dict(base, voices=0, sinks=0))
    out.append(dict(base, effects=4, sub_mixes=3, splitter_infos=2, splitter_destinations=5))
    return out


def main():
    tool = sys.argv[1]
    rng = random.Random(78)
    cases = edges() + [random_params(rng) for _ in range(500)]
    text = "".join(" ".join(str(case[f]) for f in FIELDS) + "\n" for case in cases)
    result = subprocess.run([tool], input=text, capture_output=True, text=True, check=True)
    got = [int(line) for line in result.stdout.split()]
    assert len(got) == len(cases), f"{len(got)} answers for {len(cases)} cases"
    failures = 0
    for case, size in zip(cases, got):
        want = expected(case)
        if size != want or size % 4096 != 0:
            failures += 1
            print(f"mismatch {case}: tool {size:#x}, formula {want:#x}")
    print(f"{len(cases)} parameter sets, {failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
