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
        subprocess.run(["sox", "-R", "-n", "-r", "48000", "-b", "16", "-e", "signed", "-c", str(seed_channels), path,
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


def f32_of_int(v):
    """An integer to single precision with one rounding (to nearest, ties to even)
    as the C++ conversion does; going through a double could round twice."""
    if abs(v) < 1 << 53:
        return f32(float(v))
    shift = abs(v).bit_length() - 24
    q, r = divmod(abs(v), 1 << shift)
    half = 1 << (shift - 1)
    if r > half or (r == half and q & 1):
        q += 1
    return f32(math.copysign(float(q << shift), v))


def F(v, f=14):
    return f32_of_int(v) * f32(1.0 / (1 << f))


def Q(x, f=14):
    v = np.float64(x) * float(1 << f)
    if v != v:
        return 0
    if v >= 2.0 ** 63:
        return 2 ** 63 - 1
    if v < -2.0 ** 63:
        return -2 ** 63
    return int(v)


def trunc(x):
    return Q(x, 0)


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


# I3DL2 reverb.

I3DL2 = struct.Struct("<6b6bHH4xI12fB3x")
EARLY_TAP_TIMES = T("0.017136", "0.059154", "0.161733", "0.390186", "0.425262", "0.455411", "0.689737", "0.74591",
                    "0.833844", "0.859502", "0", "0.075024", "0.168788", "0.299901", "0.337443", "0.371903",
                    "0.599011", "0.716741", "0.817859", "0.851664")
EARLY_TAP_GAINS = T("0.67096", "0.61027", "1", "0.3568", "0.68361", "0.65978", "0.51939", "0.24712", "0.45945",
                    "0.45021", "0.64196", "0.54879", "0.92925", "0.3827", "0.72867", "0.69794", "0.5464", "0.24563",
                    "0.45214", "0.44042")
OUT_TAPS = {1: [0] * 20,
            2: [0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1],
            4: [0, 0, 0, 1, 1, 2, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 3, 3, 3],
            6: [2, 0, 0, 1, 1, 2, 1, 4, 4, 4, 1, 1, 1, 0, 0, 0, 0, 5, 5, 5]}
MIN_TIMES = T("5", "6", "13", "14")
MAX_TIMES = T("45.7042", "82.7817", "149.9383", "271.5758")
DECAY0_MAX = T("17", "13", "9", "7")
DECAY1_MAX = T("19", "11", "10", "6")
I3DL2_FIELDS = ("room_hf_gain", "reference_hf", "decay_time", "hf_decay_ratio", "room_gain", "reflection_gain",
                "reverb_gain", "diffusion", "reflection_delay", "reverb_delay", "density", "dry_gain")


def i3dl2_parameter(channels, **kw):
    p = dict(rate=48000, room_hf_gain=-200.0, reference_hf=5000.0, decay_time=1.5, hf_decay_ratio=0.5,
             room_gain=-100.0, reflection_gain=-300.0, reverb_gain=-200.0, diffusion=100.0, reflection_delay=0.01,
             reverb_delay=0.02, density=100.0, dry_gain=0.5, state=0)
    p.update(kw)
    return I3DL2.pack(*range(6), *range(6), 6, channels, p["rate"], *[p[k] for k in I3DL2_FIELDS], p["state"]), p


class I3Line:
    def __init__(self, n):
        n = max(0, min(n, 1 << 20))
        self.buf = [0] * (n + 1)
        self.max = self.end = n
        self.read = 0
        self.coef = f32(0)
        self.set_delay(n)

    def set_delay(self, d):
        if d > self.max:
            return
        self.delay = d
        self.write = (self.read + d) % (self.max + 1)  # Python's remainder: never negative

    def advance(self, pos):
        return 0 if pos + 1 >= self.end else pos + 1

    def tick(self, x):
        self.buf[self.write] = x
        self.write = self.advance(self.write)
        out = self.buf[self.read]
        self.read = self.advance(self.read)
        return out

    def tap(self, k):
        return self.buf[(self.write - (k + 1)) % (self.max + 1)]


def p10(x):
    if x >= f32(0):
        return f32(1)
    if x <= f32(-5.3):
        return f32(0)
    return powf(10, x)


def i3dl2_update(p, s, reset):
    g = lambda k: f32(p[k])
    rate = Q(f32(p["rate"]) / f32(1000.0))
    fs = f32(p["rate"])
    s["dry"] = g("dry_gain")
    mb = lambda v: f32(1) if v > f32(5000) else p10(F(Q(v / f32(2000.0))))
    s["early_gain"] = mb(g("room_gain") + g("reflection_gain"))
    s["late_gain"] = mb(g("room_gain") + g("reverb_gain"))
    h = g("room_hf_gain") / f32(2000.0)
    s["room_fb"], s["room_in"] = f32(0), f32(1)
    if h < f32(0):
        gq = 0 if h <= f32(-5.3) else Q(powf(10, h))
        if gq <= 0x3FFF:
            a = Q(f32(1.0) - F(gq))
            nc = Q(-cosf(((f32(256.0) * g("reference_hf")) / fs) * f32(3.1415927) / f32(180.0)))
            b = w64(mul(nc, 2 * gq) + 0x8000)
            r = F(b) * F(b) + (F(a) * F(a)) * f32(-4.0)
            c = Q(sqrtf(r))
            l = F(div(w64(b - c), 2 * a))
            if l > f32(0.99723):
                s["room_fb"], s["room_in"] = f32(0.99723), f32(0.0027700066)
            else:
                s["room_fb"], s["room_in"] = l, f32(1.0) - l
    s["late_tap"] = max(0, min(s["early"].max, toint(mul(Q((g("reflection_delay") + g("reverb_delay")) * f32(1000.0)),
                                                          rate))))
    diffusion = f32(0.6) * g("diffusion") * f32(0.01)
    for i in range(4):
        s["fb"][i].set_delay(toint(mul(Q(g("density") / f32(100.0) * (MAX_TIMES[i] - MIN_TIMES[i]) + MIN_TIMES[i]),
                                       rate)))
        delays = w32(s["fb"][i].delay + s["ap0"][i].delay + s["ap1"][i].delay)
        A = f32(delays) * f32(-60.0) / (g("decay_time") * fs)
        B = A / g("hf_decay_ratio")
        w = (((f32(0.5) * g("reference_hf")) * f32(128.0)) / fs) * f32(3.1415927) / f32(180.0)
        sv, cv = ctypes.c_float(), ctypes.c_float()
        LIBM.sincosf(float(w), ctypes.byref(sv), ctypes.byref(cv))
        t = f32(cv.value) / f32(sv.value)
        d = p10((B - A) / f32(40.0))
        e = f32(0.7071) * p10((A + B) / f32(40.0))
        td, tpd = t * d, t + d
        s["shelf"][i] = [e * (td + f32(1.0)) / tpd, e * (f32(1.0) - td) / tpd, (t - d) / tpd]
        s["ap0"][i].coef = diffusion
        s["ap1"][i].coef = diffusion * f32(-0.9)
    if reset:
        s["room_mem"] = f32(0)
        s["shelf_mem"] = [f32(0)] * 4
    for t in range(20):
        ms = EARLY_TAP_TIMES[t] * ((f32(0.9998) * g("reverb_delay") + f32(0.02)) * f32(1000.0)) + \
            f32(1000.0) * g("reflection_delay")
        s["steps"][t] = w32(min(toint(mul(Q(ms), rate)), s["early"].max))  # a signed 32-bit field


def i3dl2_model(n, p, planes):
    rate = Q(f32(p["rate"]) / f32(1000.0))
    line = lambda ms: I3Line(mul(Q(ms), rate) >> 14)
    s = dict(fb=[line(MAX_TIMES[i]) for i in range(4)], ap0=[line(DECAY0_MAX[i]) for i in range(4)],
             ap1=[line(DECAY1_MAX[i]) for i in range(4)], centre=line(f32(5.0)), early=line(f32(400.0)),
             steps=[0] * 20, shelf=[[f32(0)] * 3 for _ in range(4)])
    i3dl2_update(p, s, True)
    room_in, early_gain, late_gain = Q(s["room_in"]), Q(s["early_gain"]), Q(s["late_gain"])
    shelf = [[Q(v) for v in row] for row in s["shelf"]]
    early = s["early"]
    out = [[] for _ in range(n)]
    for i in range(len(planes[0])):
        l0 = early.tap(s["late_tap"])
        e = [0] * 6
        for t in range(20):
            v = mul(Q(EARLY_TAP_GAINS[t]), early.tap(s["steps"][t]))
            e[OUT_TAPS[n][t]] += v
            if n == 6:
                e[3] += v
        x = sum(planes[c][i] for c in range(n))
        s["room_mem"] = F(w64(trunc(s["room_mem"] * s["room_fb"] * f32(16384.0)) + mul(x << 14, room_in)))
        early.tick(trunc(s["room_mem"] * f32(16384.0)))
        f = []
        for k in range(4):
            fbl = s["fb"][k]
            xk = fbl.buf[fbl.read]
            f.append(w64(trunc(s["shelf_mem"][k] * f32(16384.0)) + mul(shelf[k][0], xk)))
            s["shelf_mem"][k] = F(w64(mul(xk, shelf[k][1]) + mul(shelf[k][2], f[k])))
        late = mul(l0, late_gain)
        m = [w64(f[1] + f[2] + late), w64(late - (f[0] + f[3])), w64(f[0] - f[3] + late), w64(late + f[1] - f[2])]
        y = []
        for k in range(4):
            first, second = s["ap0"][k], s["ap1"][k]
            k0 = Q(first.coef)
            m0 = w64(m[k] - mul(k0, first.buf[first.read]))
            o0 = w64(first.tick(m0) + mul(k0, m0))
            k1 = Q(second.coef)
            m1 = w64(o0 - mul(k1, second.buf[second.read]))
            o1 = w64(second.tick(m1) + mul(k1, m1))
            s["fb"][k].tick(o1)
            y.append(o1)
        if n == 6:
            centre = s["centre"].tick(mul(w64(y[2] - y[3]), 0x2000))
            late_out = [y[0], y[1], centre, y[3], y[2], y[3]]
        else:
            late_out = y[:n]
        for c in range(n):
            dry = trunc(f32(planes[c][i]) * s["dry"] * f32(16384.0))
            v = F(w64(dry + mul(early_gain, w64(e[c])) + late_out[c]))
            out[c].append(-8388600 if v < f32(-8388600.0) else (8388600 if v > f32(8388600.0) else int(v)))
    return out


def i3dl2s():
    for n in (1, 2, 4, 6):
        parameter, p = i3dl2_parameter(n)
        planes = channel_noise(n)
        compare("I3DL2 %d channels" % n, i3dl2_model(n, p, planes), run_tool("i3dl2", n, parameter, planes))
    cases = [("loud, room lowpass off", dict(room_hf_gain=0.0, dry_gain=3.0, room_gain=0.0, reflection_gain=6000.0),
              True),
             ("density 0, diffusion 0, long delays", dict(density=0.0, diffusion=0.0, reflection_delay=0.3,
                                                          reverb_delay=0.1), False),
             ("negative rate and delays", dict(rate=0xFFFFFFFF, reflection_delay=-0.5, reverb_delay=-1.0), False)]
    for name, kw, loud in cases:
        parameter, p = i3dl2_parameter(2, **kw)
        planes = channel_noise(2, 0.2, loud=loud)
        compare("I3DL2 " + name, i3dl2_model(2, p, planes), run_tool("i3dl2", 2, parameter, planes))


# Light limiter.

LIMITER = struct.Struct("<6b6bHH20x5fiiBBBxi")


def limiter_parameter(channels, **kw):
    p = dict(attack=0.9, release=0.01, threshold=0.25, input_gain=1.5, output_gain=0.8, delay=48, capacity=96,
             mode=0, state=0)
    p.update(kw)
    return LIMITER.pack(*range(6), *range(6), 6, channels, p["attack"], p["release"], p["threshold"],
                        p["input_gain"], p["output_gain"], p["delay"], p["capacity"], p["state"], 0, 0,
                        p["mode"]), p


def sat32(x):
    """A double truncated to a signed 32-bit integer, saturating."""
    if x != x:
        return 0
    return max(-2 ** 31, min(2 ** 31 - 1, int(x)))


def limiter_model(n, p, planes):
    Q15 = lambda x: Q(f32(x), 15)
    ig, og, th = Q15(p["input_gain"]), Q15(p["output_gain"]), Q15(p["threshold"])
    attack, release = Q15(p["attack"]), Q15(p["release"])
    entries = max(min(max(p["capacity"], 0), 1 << 20), 1)
    delay = max(1, min(p["delay"], entries))
    env, gain, pos = [0] * n, [0x8000] * n, [0] * n
    lines = [[0] * entries for _ in range(n)]
    out = [[] for _ in range(n)]
    for i in range(len(planes[0])):
        for c in range(n):
            s = mul(planes[c][i], ig, 15)
            a = abs(s)
            u = mul(a - env[c], attack if env[c] < a else release, 15)
            env[c] = w64(env[c] + trunc(F(u, 15) * f32(32768.0)))
            nn = sat32(float(env[c]) * (1.0 / 32768.0) * 512.0)
            m = sat32((1.0 / ((nn + 0.5) * 0.001953125)) * 256.0 + 0.5)
            r = int(m * 0.00390625 * 32768.0)
            g = r if p["mode"] == 1 else w64(0x10000 - mul(0x10000 - mul(r, env[c], 15), env[c], 15))
            target = mul(th, g, 15) if env[c] > th else 0x8000
            gain[c] = w64(gain[c] + mul(target - gain[c], attack if target < gain[c] else release, 15))
            delayed = lines[c][pos[c]]
            lines[c][pos[c]] = s
            pos[c] = (pos[c] + 1) % delay
            v = mul(mul(delayed, gain[c], 15), og, 15)
            out[c].append(max(-2 ** 31, min(2 ** 31 - 1, v)))
    return out


def limiters():
    for n in (1, 2, 4, 6):
        parameter, p = limiter_parameter(n, mode=n % 2)
        planes = channel_noise(n, loud=True)
        compare("limiter %d channels" % n, limiter_model(n, p, planes), run_tool("limiter", n, parameter, planes))
    for name, kw in (("look-ahead 0", dict(delay=0)), ("look-ahead capacity + 5", dict(delay=101)),
                     ("capacity 0", dict(capacity=0, delay=3)), ("negative capacity", dict(capacity=-7))):
        parameter, p = limiter_parameter(2, **kw)
        planes = channel_noise(2, 0.1, loud=True)
        compare("limiter " + name, limiter_model(2, p, planes), run_tool("limiter", 2, parameter, planes))
    # Threshold 1.0 passes a -6 dBFS sine, delayed by the look-ahead and times the output gain.
    parameter, p = limiter_parameter(1, threshold=1.0, input_gain=1.0, output_gain=0.75, delay=64, capacity=64)
    sine = [int(16384 * math.sin(2 * math.pi * 1000 * i / 48000)) for i in range(4800)]
    got = run_tool("limiter", 1, parameter, [sine])[0]
    want = [0] * 64 + [(s * Q(f32(0.75), 15)) >> 15 for s in sine[:-64]]
    if any(abs(a - b) > 1 for a, b in zip(got, want)):
        raise SystemExit("limiter at threshold 1.0 changed the sine beyond the last bit")
    print("limiter at threshold 1.0: a -6 dBFS sine delayed by 64 samples, times 0.75, to the last bit")


# Compressor.

COMPRESSOR = struct.Struct("<6b6bHH4xff8xffffBB2x")


def compressor_parameter(channels, **kw):
    p = dict(threshold=-20.0, ratio=4.0, level=0.01, attack=0.2, release=0.005, output_gain=3.0, makeup=1, state=0)
    p.update(kw)
    return COMPRESSOR.pack(*range(6), *range(6), 6, channels, p["threshold"], p["ratio"], p["level"], p["attack"],
                           p["release"], p["output_gain"], p["state"], p["makeup"]), p


def db_to_factor(db):
    a = db / f32(20.0) * f32(3.3219)
    return powf(2.0, (a - f32(math.trunc(float(a)))) * f32(0.69315))


def compressor_model(n, p, planes):
    g = lambda k: f32(p[k])
    r = f32(1.0) / g("ratio")
    makeup = (g("threshold") * f32(0.5)) * (r - f32(1.0)) - f32(3.0) if p["makeup"] else f32(0)
    factor = db_to_factor(makeup + g("output_gain"))
    knee = (f32(1.0) - r) / f32(6.0)
    knee_end, knee_start = g("threshold") + f32(1.5), g("threshold") - f32(1.5)
    level, held, smoothed = f32(0), f32(1), f32(1)
    out = [[] for _ in range(n)]
    for i in range(len(planes[0])):
        m = f32(0)
        for c in range(n):
            x = planes[c][i] << 15
            m = m + F(mul(x, x, 15), 15)
        m = m / f32(n)
        level = level + g("level") * (m - level)
        if float(level) >= 1e-10:
            b = f32(LIBM.log10f(float(level))) * f32(10.0)
            target = f32(1)
        else:
            b, target = f32(-100.0), f32(0)
        if b >= knee_start:
            if b >= knee_end:
                d = (f32(1.0) / g("ratio") - f32(1.0)) * (b - g("threshold"))
            else:
                d = -knee * ((b - knee_start) * (b - knee_start))
            target = db_to_factor(d)
        delta = held - target
        coefficient = g("attack")
        new_held = target
        if delta <= f32(0.08):
            coefficient = g("release")
            if delta >= f32(-0.08) and abs(smoothed - target) >= f32(0.001):
                new_held = held
        held = new_held
        smoothed = smoothed + (target - smoothed) * coefficient
        for c in range(n):
            out[c].append(max(-2 ** 31, min(2 ** 31 - 1, trunc((f32(planes[c][i]) * smoothed) * factor))))
    return out


def compressors():
    for n in (1, 2, 4, 6):
        parameter, p = compressor_parameter(n, makeup=n % 2)
        planes = channel_noise(n, loud=True)
        compare("compressor %d channels" % n, compressor_model(n, p, planes),
                run_tool("compressor", n, parameter, planes))
    # Full-scale samples times a factor above 1 saturate.
    parameter, p = compressor_parameter(2, threshold=0.0, output_gain=5.9, makeup=0, ratio=1.0)
    planes = [[(2 ** 31 - 1) if i % 2 else -2 ** 31 for i in range(2400)]] * 2
    compare("compressor beyond 32 bits", compressor_model(2, p, planes), run_tool("compressor", 2, parameter, planes))


GROUPS = {"biquad": biquads, "delay": delays, "reverb": reverbs, "i3dl2": i3dl2s, "limiter": limiters,
          "compressor": compressors}


def main():
    global TOOL
    TOOL = sys.argv[1]
    for name in sys.argv[2:] or list(GROUPS):
        GROUPS[name]()


if __name__ == "__main__":
    main()
