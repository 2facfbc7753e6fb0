"""Extraction speed: MB/s of .ucas payload of `ovit --extract-shaders` at
1, 2, 4 and 7 worker threads (RT_SEED_THREADS) against `sha1sum` of the same
.ucas files, in the same run, each the best of three runs. Needs a build
without sanitizers:

    OODLE_ENCODE=<oodle-encode> OVIT=<ovit> /usr/bin/python3 extract_bench.py [MB] [codec,codec,...]

The blocks take the codecs in turn (all five by default).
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
    codecs = tuple(sys.argv[2].split(",")) if len(sys.argv) > 2 else cw.CODECS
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
            plan = [cw.Block(1, codecs[b % len(codecs)]) for b in range(len(stream) // 0x10000)]
            cw.write_iostore(os.path.join(paks, "c%02d" % i), stream, chunks, 0x10000, 3, plan, seed=i)
        ucas = sorted(glob.glob(os.path.join(paks, "*.ucas")))
        size = sum(os.path.getsize(u) for u in ucas) / 1e6
        subprocess.run(["cat"] + ucas, check=True, stdout=subprocess.DEVNULL)  # both read from the page cache
        print("payload %.1f MB in %d containers, blocks in %s" % (size, len(ucas), ", ".join(codecs)))
        print("| threads | extraction MB/s | sha1sum MB/s |")
        print("| --- | --- | --- |")
        game, out = os.path.join(folder, "game"), os.path.join(folder, "out")

        def best_of_three(command, env=None):
            """The shortest of three runs, each into an empty output folder."""
            best = None
            for _ in range(3):
                shutil.rmtree(out, True)
                start = time.monotonic()
                subprocess.run(command, check=True, capture_output=True, env=env)
                seconds = time.monotonic() - start
                best = seconds if best is None else min(best, seconds)
            return best

        for threads in (1, 2, 4, 7):
            sha = size / best_of_three(["sha1sum"] + ucas)
            env = dict(os.environ, RT_SEED_THREADS=str(threads))
            command = [os.environ["OVIT"], "--extract-shaders", game, out]
            print("| %d | %.0f | %.0f |" % (threads, size / best_of_three(command, env), sha))
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
