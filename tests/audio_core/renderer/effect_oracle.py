#!/usr/bin/env python3
"""The effect commands against references written from their descriptions.

Usage: effect_oracle.py effect-tool [group...]

Each group runs audio_core_effect_tool on noise made by sox and compares every
output sample with a Python model of the effect: exact integers for the fixed
point, numpy.float32 and glibc's float functions (through ctypes) for the
single-precision steps, Python floats (doubles) for the double-precision
biquad. The biquads' magnitudes at a few frequencies are also compared with
scipy.signal.freqz.
"""
import ctypes
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal

FRAME = 240
TOOL = None
LIBM = ctypes.CDLL("libm.so.6")
for _name in ("cosf", "powf", "log10f", "sqrtf"):
    getattr(LIBM, _name).restype = ctypes.c_float
    getattr(LIBM, _name).argtypes = [ctypes.c_float] * (2 if _name == "powf" else 1)
LIBM.sincosf.restype = None
LIBM.sincosf.argtypes = [ctypes.c_float, ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_float)]


def w64(v):
    v &= (1 << 64) - 1
    return v - (1 << 64) if v >> 63 else v


def w32(v):
    v &= (1 << 32) - 1
    return v - (1 << 32) if v >> 31 else v


def mul(a, b, f=14):
    return w64((a * b) >> f)


def div(a, b, f=14):
    if b == 0:
        return 0
    q = abs(a << f) // abs(b)
    return w64(q if (a < 0) == (b < 0) else -q)


def noise(seconds, seed_channels=1, gain_db=-1):
    """Signed 16-bit white noise from sox, as a list per channel (samples x 256 so
    that the 32-bit mix range is used)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "n.raw")
        subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-e", "signed", "-c", str(seed_channels), path,
                        "synth", str(seconds), "whitenoise", "gain", str(gain_db)], check=True)
        data = open(path, "rb").read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return [list(samples[c::seed_channels]) for c in range(seed_channels)]


def run_tool(kind, channels, parameter, planes):
    """planes: one list of samples per channel, a multiple of 240 long."""
    frames = len(planes[0]) // FRAME
    raw = bytearray()
    for f in range(frames):
        for c in range(channels):
            raw += struct.pack("<%di" % FRAME, *planes[c][f * FRAME:(f + 1) * FRAME])
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in"), os.path.join(tmp, "out")
        open(src, "wb").write(raw)
        subprocess.run([TOOL, kind, str(channels), parameter.hex(), src, dst], check=True)
        out = open(dst, "rb").read()
    values = struct.unpack("<%di" % (len(out) // 4), out)
    result = [[] for _ in range(channels)]
    for f in range(frames):
        for c in range(channels):
            start = (f * channels + c) * FRAME
            result[c].extend(values[start:start + FRAME])
    return result


def compare(name, expected, actual):
    for c, (e, a) in enumerate(zip(expected, actual)):
        if len(e) != len(a):
            raise SystemExit("%s: channel %d has %d samples, expected %d" % (name, c, len(a), len(e)))
        for i, (x, y) in enumerate(zip(e, a)):
            if x != y:
                raise SystemExit("%s: channel %d sample %d is %d, expected %d" % (name, c, i, y, x))
    print("%s: %d channels x %d samples bit-exact" % (name, len(expected), len(expected[0])))


# Biquads.

def saturate32(y):
    if y != y or y < -2147483648.0:
        return -2147483648
    if y > 2147483647.0:
        return 2147483647
    return int(y)


def biquad_float(k, xs):
    b0, b1, b2, a0, a1 = k
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for s in xs:
        x = float(s)
        y = b0 * x + b1 * x1 + b2 * x2 + a0 * y1 + a1 * y2
        out.append(saturate32(y))
        x2, x1, y2, y1 = x1, x, y1, y
    return out


def biquad_fixed(q, xs):
    b0, b1, b2, a0, a1 = q
    s0 = s1 = 0
    out = []
    for x in xs:
        y = max(-2 ** 31, min(2 ** 31 - 1, w64(s0 + b0 * x + 8192) >> 14))
        out.append(y)
        s0 = w64(a0 * y + b1 * x + s1)
        s1 = w64(b2 * x + a1 * y)
    return out


def rbj(kind, f0, q, gain_db=0.0, fs=48000.0):
    """Audio EQ cookbook coefficients, as (b0, b1, b2, a0, a1) with the feedback
    signs folded in (y += a0 y1 + a1 y2)."""
    w = 2 * math.pi * f0 / fs
    alpha = math.sin(w) / (2 * q)
    c = math.cos(w)
    amp = 10 ** (gain_db / 40)
    if kind == "lowpass":
        b, a = [(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == "highpass":
        b, a = [(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == "bandpass":
        b, a = [alpha, 0, -alpha], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == "notch":
        b, a = [1, -2 * c, 1], [1 + alpha, -2 * c, 1 - alpha]
    else:  # peaking
        b, a = [1 + alpha * amp, -2 * c, 1 - alpha * amp], [1 + alpha / amp, -2 * c, 1 - alpha / amp]
    return [b[0] / a[0], b[1] / a[0], b[2] / a[0], -a[1] / a[0], -a[2] / a[0]]


BIQUADS = [("lowpass", 1000, 0.7071), ("lowpass", 200, 2.0), ("highpass", 500, 0.7071), ("highpass", 5000, 1.0),
           ("bandpass", 2000, 1.0), ("bandpass", 300, 4.0), ("notch", 1000, 2.0), ("notch", 8000, 0.5),
           ("peaking", 3000, 1.0, 6.0), ("peaking", 100, 0.7, -9.0)]


def q14(v):
    return max(-32768, min(32767, int(v * 16384.0)))


def tone_gain(kind, coefficients, parameter, hz):
    """The filter's gain at hz measured on the C++ output of a long sine."""
    n = 48000
    xs = [int(round(2 ** 24 * math.sin(2 * math.pi * hz * i / 48000.0))) for i in range(n)]
    ys = run_tool(kind, 1, parameter, [xs])[0]
    start = n // 2  # settled; 24000 samples hold whole periods of every frequency used
    t = np.arange(start, n)
    ref = np.exp(-2j * np.pi * hz * t / 48000.0)
    return abs(np.dot(np.array(ys[start:], dtype=float), ref)) / abs(np.dot(np.array(xs[start:], dtype=float), ref))


def biquads():
    xs = noise(1)[0]
    xs = xs[:len(xs) // FRAME * FRAME]
    for spec in BIQUADS:
        k = rbj(*spec)
        q = [q14(v) for v in k]
        name = "biquad %s %g Hz" % (spec[0], spec[1])
        compare(name + " (Q14, fixed point)", [biquad_fixed(q, xs)],
                run_tool("biquad", 1, struct.pack("<5h", *q), [xs]))
        f32 = [float(np.float32(v)) for v in k]
        compare(name + " (float)", [biquad_float(f32, xs)],
                run_tool("biquad-float", 1, struct.pack("<5f", *f32), [xs]))
    # Magnitudes against freqz, the float form of two filters.
    for spec in (BIQUADS[0], BIQUADS[8]):
        f32 = [float(np.float32(v)) for v in rbj(*spec)]
        for hz in (100, 500, 1000, 3000, 10000):
            _, h = scipy.signal.freqz(f32[:3], [1.0, -f32[3], -f32[4]], worN=[hz], fs=48000)
            want = 20 * math.log10(abs(h[0]))
            got = 20 * math.log10(tone_gain("biquad-float", f32, struct.pack("<5f", *f32), hz))
            if abs(want - got) > 0.05:
                raise SystemExit("biquad %s at %d Hz: %.3f dB, freqz %.3f dB" % (spec[0], hz, got, want))
        print("biquad %s %g Hz: magnitudes at 5 frequencies within 0.05 dB of freqz" % (spec[0], spec[1]))


# Delay.

DELAY = struct.Struct("<6b6bHHIIiiiiiiiB3x")


def delay_parameter(channels, **kw):
    p = dict(time_max=500, time=100, rate=48000 << 14, in_gain=0x4000, feedback=0x2000, wet=0x3000, dry=0x2000,
             spread=0x1000, lowpass=0x2000, state=0)
    p.update(kw)
    return DELAY.pack(*range(6), *range(6), 6, channels, p["time_max"], p["time"], p["rate"], p["in_gain"],
                      p["feedback"], p["wet"], p["dry"], p["spread"], p["lowpass"], p["state"]), p


def delay_model(n, p, planes):
    rate = p["rate"]
    inner = w32(w32(rate >> 14) * p["time_max"])
    maximum = w64(inner * 0x10624DE0)
    per_ms = div(rate, 1000 << 14)
    time = w32(p["time"] << 14)
    delay = w32((time * per_ms) >> 14)
    length = min(delay << 18, maximum) >> 32
    length = max(0, min(length, 1 << 20))
    lines = [[0] * max(length, 1) for _ in range(n)]
    pos = [0] * n
    fb = (p["feedback"] * 16056) >> 14
    direct = ((0x4000 - p["spread"]) * fb) >> 14
    spread = p["spread"] >> 1 if n in (4, 6) else p["spread"]
    cross = (spread * fb) >> 14
    lp_fb = (p["lowpass"] * 15564) >> 14
    lp_in = 0x4000 - lp_fb
    D, X, F, P = direct, cross, fb, p["feedback"]
    matrix = {1: [[F]], 2: [[D, X], [X, D]],
              4: [[D, X, X, 0], [X, D, 0, X], [X, 0, D, X], [0, X, X, D]],
              6: [[D, 0, X, 0, X, 0], [0, D, X, 0, 0, X], [X, X, D, 0, 0, 0], [0, 0, 0, P, 0, 0],
                  [X, 0, 0, 0, D, X], [0, X, 0, 0, X, D]]}[n]
    z = [0] * n
    out = [[] for _ in range(n)]
    for i in range(len(planes[0])):
        x = [w32(planes[c][i] * 64) << 14 for c in range(n)]
        d = [lines[c][pos[c]] for c in range(n)]
        for c in range(n):
            f = 0
            for j in range(n):
                f = w64(f + mul(d[j], matrix[j][c]))
            f = w64(f + mul(x[c], p["in_gain"]))
            z[c] = w64(mul(f, lp_in) + mul(z[c], lp_fb))
            lines[c][pos[c]] = z[c]
            pos[c] = (pos[c] + 1) % len(lines[c])
        for c in range(n):
            v = w32(w64(mul(d[c], p["wet"]) + mul(x[c], p["dry"])) >> 14)
            out[c].append(v // 64 if v >= 0 else -((-v) // 64))
    return out


def channel_noise(n, seconds=0.5, loud=False):
    planes = noise(seconds, n)
    scale = 1 << 12 if loud else 1 << 8
    return [[s * scale for s in plane[:len(plane) // FRAME * FRAME]] for plane in planes]


def delays():
    for n in (1, 2, 4, 6):
        parameter, p = delay_parameter(n)
        planes = channel_noise(n)
        compare("delay %d channels" % n, delay_model(n, p, planes), run_tool("delay", n, parameter, planes))
    # Samples beyond 2^25 wrap when multiplied by 64; a delay of 0 is one sample.
    parameter, p = delay_parameter(2, time=0, feedback=0x3FFF, spread=0x4000, lowpass=0)
    planes = channel_noise(2, 0.1, loud=True)
    compare("delay 0 ms, loud input", delay_model(2, p, planes), run_tool("delay", 2, parameter, planes))


# Single precision.

f32 = np.float32


def F(v, f=14):
    return f32(v) * f32(1.0 / (1 << f))


def Q(x, f=14):
    return int(np.float64(x) * float(1 << f))


def powf(x, y):
    return f32(LIBM.powf(float(x), float(y)))


def cosf(x):
    return f32(LIBM.cosf(float(x)))


def sqrtf(x):
    return f32(LIBM.sqrtf(float(x)))


def toint(v, f=14):
    return w64(v + ((v & ((1 << f) - 1)) >> 1)) >> f


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


# Reverb.

REVERB = struct.Struct("<6b6bHHIIiiIiiiiiiiB3x")
T = lambda *v: [f32(x) for x in v]
EARLY_TIMES = [T("0", "3.5", "2.799988", "3.899963", "2.699951", "13.399963", "7.899963", "8.399963", "9.899963",
                 "12", "12.5"),
               T("0", "11.799988", "5.5", "11.199951", "10.399963", "38.099976", "22.199951", "29.599976",
                 "21.199951", "24.799988", "40"),
               T("0", "41.5", "20.5", "41.299988", "0", "29.5", "33.799988", "45.19995", "46.799988", "0", "50"),
               T("33.099976", "43.299988", "22.799988", "37.899963", "14.899963", "35.299988", "17.899963",
                 "34.19995", "0", "43.299988", "50"),
               T(*["0"] * 11)]
EARLY_GAINS = [T("0.699951", "0.679993", "0.699951", "0.679993", "0.699951", "0.679993", "0.699951", "0.679993",
                 "0.679993", "0.679993"),
               T("0.699951", "0.679993", "0.699951", "0.679993", "0.699951", "0.679993", "0.679993", "0.679993",
                 "0.679993", "0.679993"),
               T("0.5", "0.699951", "0.699951", "0.679993", "0.5", "0.679993", "0.679993", "0.699951", "0.679993",
                 "0"),
               T("0.929993", "0.919983", "0.869995", "0.859985", "0.939941", "0.809998", "0.799988", "0.769958",
                 "0.759949", "0.649963"),
               T(*["0"] * 10)]
FDN_TIMES = [T("53.953247", "79.192566", "116.23877", "130.6153"), T("53.953247", "79.192566", "116.23877", "170.6153"),
             T("5", "10", "5", "10"), T("47.02997", "71", "103", "170"),
             T("53.953247", "79.192566", "116.23877", "170.6153")]
DECAY_TIMES = [T("7", "9", "13", "17"), T("7", "9", "13", "17"), T("1", "1", "1", "1"), T("7", "7", "13", "9"),
               T("7", "9", "13", "17")]
FDN_MAX = T("53.953247", "79.192566", "116.23877", "170.6153")
DECAY_MAX = T("7", "9", "13", "17")


def reverb_parameter(channels, **kw):
    p = dict(rate=48 << 14, early_mode=1, early_gain=0x3000, pre_delay=10 << 14, late_mode=1, late_gain=0x3000,
             decay_time=int(1.5 * 16384), hf=int(0.5 * 16384), colouration=int(0.7 * 16384), base=0x2000,
             wet=0x3000, dry=0x2000, state=0)
    p.update(kw)
    return REVERB.pack(*range(6), *range(6), 6, channels, p["rate"], p["early_mode"], p["early_gain"],
                       p["pre_delay"], p["late_mode"], p["late_gain"], p["decay_time"], p["hf"], p["colouration"],
                       p["base"], p["wet"], p["dry"], p["state"]), p


class Line:
    def __init__(self, n):
        n = max(0, min(n, 1 << 20))
        self.buf = [0] * (n + 1)
        self.length = self.capacity = self.end = n
        self.write = self.read = 0
        self.coef = 0

    def advance(self, pos):
        return 0 if pos + 1 >= self.end else pos + 1

    def tap(self, distance):
        if self.length <= 0:
            return self.buf[0]
        return self.buf[(self.write - (distance + 1)) % self.length]


def step(old, target):
    return w64(old + tdiv(target - old, 4))


DAMPING_COSINE = []


def reverb_update(p, n, s):
    sr = p["rate"]
    if F(sr) < f32(1.0):
        sr = 0x4000
    pd = p["pre_delay"]
    if F(pd) < f32(0):
        pd = 0
    em, lm = min(p["early_mode"], 4), min(p["late_mode"], 4)
    cap = s["pre"].capacity
    for t in range(10):
        target = max(0, min(cap, toint(mul(Q(EARLY_TIMES[em][t]) + pd, sr))))
        s["taps"][t] = s["taps"][t] + tdiv(target + 1 - s["taps"][t], 4)
        g = mul(Q(EARLY_GAINS[em][t]), p["early_gain"])
        if F(g) < f32(0):
            g = 0
        elif F(g) > f32(1):
            g = 0x4000
        s["gains"][t] = step(s["gains"][t], g)
    if n == 2:
        s["gains"][4] = mul(s["gains"][4], 0x2000)
        s["gains"][5] = mul(s["gains"][5], 0x2000)
    target = max(0, min(cap, toint(mul(Q(EARLY_TIMES[em][10]) + pd, sr))))
    s["centre_tap"] = step(s["centre_tap"], target)
    if not DAMPING_COSINE:
        degrees = F(div(1280 << 14, sr))
        DAMPING_COSINE.append(Q(cosf(degrees * f32(3.1415927) / f32(180.0))))
    cosine = F(DAMPING_COSINE[0])
    for i in range(4):
        fbl, apl = s["fb"][i], s["ap"][i]
        fbl.length = step(fbl.length, max(0, min(fbl.capacity, toint(mul(Q(FDN_TIMES[lm][i]), sr)))))
        fbl.end = max(fbl.length - 1, 0)
        apl.length = step(apl.length, max(0, min(apl.capacity, toint(mul(Q(DECAY_TIMES[lm][i]), sr)))))
        apl.end = max(apl.length - 1, 0)
        col = p["colouration"]
        k = 9830 if F(col) < f32(0) else (0 if F(col) > f32(1) else ((0x4000 - col) * 9830) >> 14)
        apl.coef = step(apl.coef, k)
        dt = p["decay_time"] if F(p["decay_time"]) > f32(0) else 1
        dsamples = mul(dt, sr)
        b = tdiv((-3 * (apl.capacity + fbl.capacity)) << 28, dsamples) if dsamples else 0
        h = F(p["hf"])
        if h > f32(0.9949):
            c, d = 0, 0x4000
        else:
            kk = 335216 if h < f32(0.001) else Q(((f32(1.0) / h - f32(1.0)) * f32(2)) / f32(100.0))
            pw = F(mul(kk, div(b, Q(10.0))))
            if pw >= f32(0):
                e = f32(1)
            elif pw <= f32(-5.3):
                e = f32(1e-4)
            else:
                e = min(max(powf(10, pw), f32(1e-4)), f32(1))
            fl = max(f32(1) - e, f32(1e-4))
            u = f32(4) * fl * fl
            g = f32(2) - (cosine * e) * f32(2)
            pp = g * g - u
            r = f32(0) if pp < f32(0) else sqrtf(pp)
            c = Q((g - r) / (fl + fl))
            d = 0x4000 - c
        s["pole"][i] = step(s["pole"][i], c)
        q = F(div(b, Q(1000.0)))
        if q >= f32(0):
            target = mul(d, 11585)
        elif q <= f32(-5.3):
            target = 0
        else:
            target = mul(11585, mul(Q(powf(10, q)), d))
        s["gain"][i] = step(s["gain"][i], target)
        s["mem"][i] = 0


def reverb_model(n, p, planes, long_pre_delay=False, updates=()):
    sr = p["rate"]
    lines = lambda ms: Line(mul(Q(ms), sr) >> 14)
    s = dict(fb=[lines(FDN_MAX[i]) for i in range(4)], ap=[lines(DECAY_MAX[i]) for i in range(4)],
             pre=lines(f32(350.0 if long_pre_delay else 150.0)), centre=lines(f32(5.0)), taps=[0] * 10,
             gains=[0] * 10, centre_tap=0, gain=[0] * 4, pole=[0] * 4, mem=[0] * 4)
    reverb_update(p, n, s)
    pre = s["pre"]
    out = [[] for _ in range(n)]
    for i in range(len(planes[0])):
        v = [mul(s["gains"][t], pre.tap(s["taps"][t])) for t in range(10)]
        x = sum(planes[c][i] for c in range(n))
        pre.buf[pre.write] = mul(x << 20, p["base"])
        pre.write = pre.advance(pre.write)
        fb = []
        for k in range(4):
            line = s["fb"][k]
            fb.append(w64(mul(s["gain"][k], line.buf[line.read]) + mul(s["pole"][k], s["mem"][k])))
            s["mem"][k] = fb[k]
        late = mul(p["late_gain"], pre.tap(s["centre_tap"]))
        m = [w64(fb[1] + fb[2] + late), w64(late - fb[0] - fb[3]), w64(fb[0] - fb[3] + late),
             w64(fb[1] - fb[2] + late)]
        y = []
        for k in range(4):
            ap = s["ap"][k]
            w = ap.buf[ap.read]
            ap.read = ap.advance(ap.read)
            a = w64(m[k] - mul(w, ap.coef))
            ap.buf[ap.write] = a
            ap.write = ap.advance(ap.write)
            y.append(w64(w + mul(a, ap.coef)))
            line = s["fb"][k]
            line.read = line.advance(line.read)
            line.buf[line.write] = y[k]
            line.write = line.advance(line.write)
        if n == 1:
            wet = [sum(v) + y[0]]
        elif n == 2:
            wet = [v[0] + v[1] + v[4] + v[6] + v[7] + y[0], v[2] + v[3] + v[5] + v[8] + v[9] + y[1]]
        elif n == 4:
            wet = [v[0] + v[1] + v[4] + y[0], v[2] + v[3] + v[5] + y[1], v[6] + v[7] + y[2], v[8] + v[9] + y[3]]
        else:
            cl = s["centre"]
            centre = cl.buf[cl.read]
            cl.read = cl.advance(cl.read)
            cl.buf[cl.write] = mul(w64(y[2] - y[3]), 0x2000)
            cl.write = cl.advance(cl.write)
            wet = [v[0] + v[1] + y[0], v[2] + v[3] + y[1], v[4] + v[5] + centre, mul(w64(sum(v)), 0xCCC) + y[3],
                   v[6] + v[7] + y[2], v[8] + v[9] + y[3]]
        for c in range(n):
            dry = mul(planes[c][i] << 14, p["dry"])
            mixed = div(mul(w64(wet[c]), p["wet"]), 64 << 14)
            out[c].append(w32(toint(w64(dry + mixed))))
    return out


def reverbs():
    for n in (1, 2, 4, 6):
        parameter, p = reverb_parameter(n)
        planes = channel_noise(n)
        compare("reverb %d channels" % n, reverb_model(n, p, planes), run_tool("reverb", n, parameter, planes))
    # Hostile modes count as 4; the long pre-delay line; a tiny decay and rate.
    cases = [("modes 255, long pre-delay", dict(early_mode=255, late_mode=7), True),
             ("late mode 2, early mode 3, hf 0.001", dict(early_mode=3, late_mode=2, hf=10), False),
             ("hf above 0.9949, pre-delay 350 ms", dict(hf=0x4000, pre_delay=350 << 14, early_mode=2), True),
             ("negative decay, colouration and pre-delay", dict(decay_time=-5, colouration=-1, pre_delay=-1 << 14), False)]
    for name, kw, long_pre_delay in cases:
        parameter, p = reverb_parameter(2, **kw)
        planes = channel_noise(2, 0.2)
        compare("reverb " + name, reverb_model(2, p, planes, long_pre_delay),
                run_tool("reverb-long" if long_pre_delay else "reverb", 2, parameter, planes))


GROUPS = {"biquad": biquads, "delay": delays, "reverb": reverbs}


def main():
    global TOOL
    TOOL = sys.argv[1]
    for name in sys.argv[2:] or list(GROUPS):
        GROUPS[name]()


if __name__ == "__main__":
    main()
