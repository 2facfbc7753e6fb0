"""The reverberation time of a recorded click response: Schroeder's backward
integral of the squared samples from the response's onset, in dB, and a
least-squares line through its -5 to -25 dB stretch extended to -60 dB.

Usage: rt60.py <raw file: 48 kHz stereo signed 16-bit> -> prints the RT60
in seconds (left channel)."""
import sys

import numpy as np

RATE = 48000


def rt60(samples, rate=RATE):
    x = samples.astype(np.float64)
    peak = np.max(np.abs(x))
    if peak == 0:
        raise ValueError("silent capture")
    onset = int(np.argmax(np.abs(x) >= 0.01 * peak))
    energy = x[onset:] ** 2
    remaining = np.cumsum(energy[::-1])[::-1]
    with np.errstate(divide="ignore"):
        edc = 10 * np.log10(remaining / remaining[0])
    fit = np.nonzero((edc <= -5) & (edc >= -25))[0]
    if len(fit) < rate // 100:
        raise ValueError("no -5 to -25 dB stretch in the decay")
    slope, _ = np.polyfit(fit / rate, edc[fit], 1)  # dB per second
    return -60.0 / slope


def main(path):
    stereo = np.fromfile(path, dtype="<i2").reshape(-1, 2)
    print("%.4f" % rt60(stereo[:, 0]))


if __name__ == "__main__":
    main(sys.argv[1])
