#!/usr/bin/env python3
"""A 1 kHz sine made by sox at 32000 Hz, played through a 16-bit data source
into a 48000 Hz renderer by audio_core_resample_tool in normal and high
quality (the interpolating ones), keeps its frequency within 1 % and its RMS
level within 0.5 dB, as sox measures them (the middle half second of each
file, away from the start's history). Low quality picks the nearest sample:
its steps throw sox's rough frequency (an estimate from the sample deltas)
off, so it is not measured here.

Usage: resample_sox.py path/to/audio_core_resample_tool
"""
import math
import os
import re
import subprocess
import sys
import tempfile

RAW = ["-t", "raw", "-c", "1", "-b", "16", "-e", "signed-integer"]


def stat(path, rate):
    result = subprocess.run(["sox", *RAW, "-r", str(rate), path, "-n", "trim", "0.25", "0.5", "stat"],
                            capture_output=True, text=True, check=True)
    values = dict(re.findall(r"^(.+?):\s+(\S+)$", result.stderr, re.M))
    return float(values["Rough   frequency"]), float(values["RMS     amplitude"])


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "sine.raw")
        subprocess.run(["sox", "-n", "-r", "32000", *RAW, source, "synth", "1", "sine", "1000", "vol", "0.5"],
                       check=True)
        _, source_rms = stat(source, 32000)
        for quality, name in ((0, "normal"), (1, "high")):
            output = os.path.join(folder, f"out{quality}.raw")
            subprocess.run([tool, source, output, str(quality)], check=True)
            frequency, rms = stat(output, 48000)
            db = 20 * math.log10(rms / source_rms)
            ok = abs(frequency - 1000) <= 10 and abs(db) <= 0.5
            failures += not ok
            print(f"{name} quality: {frequency:.0f} Hz, {db:+.3f} dB against the source {'ok' if ok else 'FAILED'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
