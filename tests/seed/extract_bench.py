"""Extraction speed: MB/s of .ucas payload at 1, 2, 4 and 8 worker threads
against `sha1sum` of the same .ucas files, in the same run. Needs a build
without sanitizers:

    OODLE_ENCODE=<oodle-encode> SEED_PROBE=<seed-probe> /usr/bin/python3 extract_bench.py [MB]
"""
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import container_writer as cw


def shader_like(rng, size):
    """Repetitive data with shader blobs every few KiB."""
    out, stages = bytearray(), [cw.make_stage(rng) for _ in range(40)]
    while len(out) < size:
        pick = rng.randrange(6)
        if pick == 0:
            out += cw.lz4_frame(cw.make_blob(*rng.choice(stages)))
        elif pick < 4 and len(out) > 4096:
            at = rng.randrange(len(out) - 2048)
            out += out[at:at + rng.randrange(16, 2048)]
        else:
            out += cw.filler(rng, rng.randrange(16, 400))
    return bytes(out[:size])


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 64
    rng = random.Random(1)
    folder = tempfile.mkdtemp()
    try:
        paks = os.path.join(folder, "game", "Paks")
        os.makedirs(paks)
        per_container = 8 << 20
        for i in range(max(1, (megabytes << 20) // per_container)):
            stream = shader_like(rng, per_container)
            chunks, at = [], 0
            while at < len(stream):
                n = min(len(stream) - at, rng.randrange(1000, 300000))
                chunks.append((at, n))
                at += n
            plan = [cw.Block(1, cw.CODECS[b % 5]) for b in range(len(stream) // 0x10000)]
            cw.write_iostore(os.path.join(paks, "c%02d" % i), stream, chunks, 0x10000, 3, plan, seed=i)
        ucas = sorted(glob.glob(os.path.join(paks, "*.ucas")))
        size = sum(os.path.getsize(u) for u in ucas) / 1e6
        start = time.monotonic()
        subprocess.run(["sha1sum"] + ucas, check=True, capture_output=True)
        sha = size / (time.monotonic() - start)
        print("payload %.1f MB in %d containers" % (size, len(ucas)))
        print("| threads | extraction MB/s | sha1sum MB/s |")
        print("| --- | --- | --- |")
        for threads in (1, 2, 4, 8):
            out = os.path.join(folder, "out%d" % threads)
            r = subprocess.run([os.environ["SEED_PROBE"], "extract", os.path.join(folder, "game"), out,
                                str(threads)], check=True, capture_output=True, text=True)
            seconds = float(r.stdout.split()[-1])
            print("| %d | %.0f | %.0f |" % (threads, size / seconds, sha))
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
