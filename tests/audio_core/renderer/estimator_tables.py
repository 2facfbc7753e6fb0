#!/usr/bin/env python3
"""The processing-time estimators' tables, written apart from the C++, turned
into a fixture of cases: one line per (version, sample count, record, fields)
with the expected estimate and the error line logged, if any. The estimator
test runs every line against the C++ estimators.

Usage: estimator_tables.py OUT        writes the fixture
       estimator_tables.py --check F  fails when F is not what the tables give
"""
import math
import struct
import sys

BUFFERS = 24  # the estimators' mix buffer count in every case


def f32(x):
    """x rounded to single precision (every step of the estimates is)."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def mul(*xs):
    acc = f32(xs[0])
    for x in xs[1:]:
        acc = f32(acc * f32(x))
    return acc


def add(a, b):
    return f32(f32(a) + f32(b))


def trunc(x):
    """Toward zero into 32 bits unsigned, saturating; NaN and negatives 0."""
    if math.isnan(x) or x <= 0:
        return 0
    return min(int(x), 0xFFFFFFFF)


# --- Version 1 (any sample count) ------------------------------------------

def version1(s, rec, f):
    pitch = f.get("pitch", 1.0)
    ch = f.get("channels", 2)
    en = f.get("enabled", 1)
    table = {
        "PcmInt16DataSourceVersion1Command": lambda: trunc(mul(0.25, pitch, 1.2)),
        "PcmInt16DataSourceVersion2Command": lambda: trunc(mul(0.25, pitch, 1.2)),
        "AdpcmDataSourceVersion1Command": lambda: trunc(mul(0.46, pitch, 1.2)),
        "AdpcmDataSourceVersion2Command": lambda: trunc(mul(0.46, pitch, 1.2)),
        "VolumeCommand": lambda: trunc(mul(s, 8.8, 1.2)),
        "VolumeRampCommand": lambda: trunc(mul(s, 9.8, 1.2)),
        "BiquadFilterCommand": lambda: trunc(mul(s, 58, 1.2)),
        "MixCommand": lambda: trunc(mul(s, 10, 1.2)),
        "MixRampCommand": lambda: trunc(mul(s, 14.4, 1.2)),
        "MixRampGroupedCommand": lambda: trunc(mul(s, 14.4, 1.2, active(f))),
        "DepopPrepareCommand": lambda: 1080,
        "DepopForMixBuffersCommand": lambda: trunc(mul(s, 8.9, f["count"])),
        "DelayCommand": lambda: trunc(mul(s, ch, 202.5)),
        "UpsampleCommand": lambda: 357915,
        "DownMix6chTo2chCommand": lambda: 16108,
        "AuxCommand": lambda: 15956 if en else 3765,
        "DeviceSinkCommand": lambda: 10042,
        "CircularBufferSinkCommand": lambda: 55,
        "ReverbCommand": lambda: trunc(mul(ch, s, 750, 1.2)) if en else 0,
        "I3dl2ReverbCommand": lambda: trunc(mul(ch, s, 530, 1.2)) if en else 0,
        "PerformanceCommand": lambda: 1454,
        "ClearMixBufferCommand": lambda: trunc(mul(s, 0.83, BUFFERS, 1.2)),
    }
    return (table[rec]() if rec in table else 0), None


def active(f):
    vols, prev = f["vols"], f["prev"]
    return sum(1 for v, p in list(zip(vols, prev))[: f["count"]] if v != 0 or p != 0 or math.isnan(v) or math.isnan(p))


# --- Versions 2 to 5: fixed costs, "160 / 240" cells -------------------------

FIXED = {  # record: (version 2, versions 3 to 5)
    "VolumeCommand": ((1280, 1737), (1311, 1713)),
    "VolumeRampCommand": ((1403, 1884), (1425, 1700)),
    "BiquadFilterCommand": ((4813, 6915), (4173, 5585)),
    "MixCommand": ((1342, 1833), (1402, 1853)),
    "MixRampCommand": ((1859, 2286), (1968, 2459)),
    "DepopForMixBuffersCommand": ((762, 726), (739, 910)),
    "UpsampleCommand": ((292000, 0), (312990, 0)),
    "DownMix6chTo2chCommand": ((10009, 14577), (9949, 14679)),
    "PerformanceCommand": ((489, 491), (498, 489)),
    "CopyMixBufferCommand": ((836, 1000), (842, 986)),
}
GROUPED = ((1159.2, 1738.8), (1073.28, 1546.32))
AUX = ({1: (489, 485), 0: (7177, 9499)}, {1: (7182, 9435), 0: (472, 462)})
DEVICE = ({2: (9261, 9336), 6: (9336, 9566)}, {2: (8979, 9221), 6: (9177, 9725)})

# Data sources, versions 3 to 5: (a, b) at 160 and 240 per quality.
LINES = {
    "pcm16": [((427.52, 6329.442), (710.143, 7853.286)), ((371.876, 8049.415), (610.487, 10138.842)),
              ((423.43, 5062.659), (676.722, 5810.962))],
    "float": [((1672.026, 7681.211), (2550.414, 9663.969)), ((1672.982, 9038.011), (2522.303, 11758.571)),
              ((1673.216, 6027.577), (2537.061, 7369.309))],
    "adpcm": [((1827.665, 7913.808), (2756.372, 9736.702)), ((1829.285, 9607.814), (2731.308, 12154.379)),
              ((1824.609, 6517.476), (2732.152, 7929.442))],
}
SOURCES = {
    "PcmInt16DataSourceVersion1Command": ("pcm16", 1), "PcmInt16DataSourceVersion2Command": ("pcm16", 2),
    "PcmFloatDataSourceVersion1Command": ("float", 1), "PcmFloatDataSourceVersion2Command": ("float", 2),
    "AdpcmDataSourceVersion1Command": ("adpcm", 1), "AdpcmDataSourceVersion2Command": ("adpcm", 2),
}

# Effects: "enabled at 160 / disabled at 160 / enabled at 240 / disabled at
# 240", each for 1/2/4/6 channels.
EFFECTS = {
    ("DelayCommand", 2): ["41635/97861/192515/301755", "578/663/703/760", "8770/25741/47551/81629",
                          "521/585/629/713"],
    ("DelayCommand", 3): ["8929/25500/47759/82203", "1295/1213/942/1001", "11941/37197/69749/120042",
                          "997/977/792/875"],
    ("ReverbCommand", 2): ["97192/103278/109579/115065", "492/554/595/656", "136463/145749/154796/161968",
                           "495/527/598/666"],
    ("ReverbCommand", 3): ["81475/84975/91625/95332", "536/588/643/705", "120174/125262/135751/141129",
                           "617/659/711/778"],
    ("I3dl2ReverbCommand", 2): ["138836/135428/199181/247345", "718/751/797/867", "199952/195199/290575/363494",
                                "534/570/660/694"],
    ("I3dl2ReverbCommand", 3): ["116754/125912/146336/165812", "735/766/834/875", "170292/183875/214696/243846",
                                "508/582/626/682"],
    ("LightLimiterVersion1Command", 3): ["21392/26829/32405/52218", "897/931/975/1016", "30555/39010/48270/76711",
                                         "874/921/945/992"],
    ("LightLimiterVersion1Command", 5): ["21508/23120/26270/40471", "897/931/975/1016", "30565/32812/37354/58486",
                                         "874/921/945/992"],
}
LIMITER2_STATS_V3 = ["23308/29954/35807/58339", "33526/43549/52190/85526"]
LIMITER2_V5 = {  # (mode, statistics): at 160, at 240
    (0, 1): ["23639/24666/28876/47096", "33875/35199/41371/68370"],
    (0, 0): ["897/931/975/1016", "30565/32812/37354/58486"],
    (1, 1): ["23639/29954/35807/58339", "33942/28698/34774/61897"],
    (1, 0): ["897/931/975/1016", "30610/26322/30369/51892"],
}
COMPRESSOR_V5 = {1: ["34430/44253/63827/83361", "51095/65693/95382/124509"],
                 0: ["630/638/705/782", "840/826/901/965"]}
CHANNELS = {1: 0, 2: 1, 4: 2, 6: 3}


def cell(text, channels):
    return int(text.split("/")[CHANNELS[channels]])


def bad_samples(s):
    return 0, f"Invalid sample count {s}"


def measured(v, s, rec, f):
    col = {160: 0, 240: 1}.get(s)
    group = 0 if v == 2 else 1
    en = f.get("enabled", 1)
    # Plain zeros: no values, no message.
    if rec in ("MultiTapBiquadFilterCommand", "CaptureCommand") and v < 4:
        return 0, None
    if rec == "DepopPrepareCommand" and v != 2:
        return 0, None
    if rec.startswith("LightLimiter") and v == 2:
        return 0, None
    if rec == "CompressorCommand":
        if v != 5:
            return 0, None
        ch = f["channels"]
        if ch not in CHANNELS:
            return 0, f"Invalid channel count {ch}"
        if col is None:
            return bad_samples(s)
        return cell(COMPRESSOR_V5[en][col], ch), None
    if col is None:
        return bad_samples(s)
    if rec in FIXED:
        return FIXED[rec][group][col], None
    if rec == "MixRampGroupedCommand":
        return trunc(mul(active(f), GROUPED[group][col])), None
    if rec == "DepopPrepareCommand":
        return (306, 293)[col], None
    if rec == "AuxCommand":
        return AUX[group][en][col], None
    if rec == "DeviceSinkCommand":
        n = f["inputs"]
        if n not in (2, 6):
            return 0, f"Invalid input count {n}"
        return DEVICE[group][n][col], None
    if rec == "CircularBufferSinkCommand":
        n = f["inputs"]
        if v == 2:
            a, b = ((853.629, 1284.517), (1726.021, 1369.683))[col]
            return trunc(add(mul(n, a), b)), None
        return trunc(mul(n, (531.069, 770.257)[col])), None
    if rec == "ClearMixBufferCommand":
        if v == 2:
            a, b = ((260.4, 139.65), (668.85, 193.2))[col]
            return trunc(add(mul(BUFFERS, a), b)), None
        return trunc(mul(add(BUFFERS, -1.0), (266.645, 440.681)[col])), None
    if rec == "MultiTapBiquadFilterCommand":
        return (7424, 9730)[col], None
    if rec == "CaptureCommand":
        return ((4261, 5858), (426, 435))[en][col], None
    if rec in SOURCES:
        return source(v, s, col, rec, f)
    return effect(v, col, rec, f)


def source(v, s, col, rec, f):
    fmt, form = SOURCES[rec]
    r = f32(f32(f["rate"] / 200.0) / s)
    pitch = f["pitch"]
    if v == 2:
        x = mul(r, 2, pitch)
        if fmt != "adpcm":
            a, b = ((749.269, 6138.94), (1195.456, 7797.047))[col]
            return trunc(add(mul(x, a), b)), None
        if col == 0:
            return trunc(add(mul(x, 2125.588), 9039.47)), None
        return trunc(x * 3564.088 + 6225.471), None  # double precision
    x = mul(r, pitch, 0.000030518)
    quality = 0
    if form == 2:
        x = add(x, -1.0)
        quality = f["quality"]
        if quality > 2:
            return 0, f"Invalid SRC quality {quality}"
    a, b = LINES[fmt][quality][col]
    return trunc(add(mul(x, a), b)), None


def effect(v, col, rec, f):
    ch, en = f["channels"], f.get("enabled", 1)
    if rec == "LightLimiterVersion2Command":
        stats, mode = f["stats"], f["mode"]
        if v == 5:
            if en and mode not in (0, 1):
                return 0, f"Invalid processing mode {mode}"
            if ch not in CHANNELS:
                return 0, f"Invalid channel count {ch}"
            if not en:
                return cell(EFFECTS[("LightLimiterVersion1Command", 5)][1 + 2 * col], ch), None
            return cell(LIMITER2_V5[(mode, stats)][col], ch), None
        if ch not in CHANNELS:
            return 0, f"Invalid channel count {ch}"
        if en and stats:
            return cell(LIMITER2_STATS_V3[col], ch), None
        rec = "LightLimiterVersion1Command"
    if ch not in CHANNELS:
        return 0, f"Invalid channel count {ch}"
    key = (rec, 5 if (rec == "LightLimiterVersion1Command" and v == 5) else min(v, 3))
    return cell(EFFECTS[key][(0 if en else 1) + 2 * col], ch), None


def expected(v, s, rec, f):
    return version1(s, rec, f) if v == 1 else measured(v, s, rec, f)


# --- The cases ---------------------------------------------------------------

SIMPLE = ["VolumeCommand", "VolumeRampCommand", "BiquadFilterCommand", "MixCommand", "MixRampCommand",
          "DepopPrepareCommand", "UpsampleCommand", "DownMix6chTo2chCommand", "PerformanceCommand",
          "ClearMixBufferCommand", "CopyMixBufferCommand", "MultiTapBiquadFilterCommand"]
CHANNEL_EFFECTS = ["DelayCommand", "ReverbCommand", "I3dl2ReverbCommand", "LightLimiterVersion1Command",
                   "CompressorCommand"]


def fields_text(f):
    out = []
    for k, v in f.items():
        if isinstance(v, list):
            out.append(f"{k}=" + ",".join(repr(float(x)) for x in v))
        else:
            out.append(f"{k}={v}")
    return " ".join(out)


def cases():
    nan = float("nan")
    for v in range(1, 6):
        for s in (160, 240, 200):
            def line(rec, **f):
                value, message = expected(v, s, rec, f)
                text = f"{v} {s} {BUFFERS} {rec} {fields_text(f)} = {value}"
                return text + (f" | {message}" if message else "")
            for rec in SIMPLE:
                yield line(rec)
            for rec in SOURCES:
                for rate, pitch, quality in ((32000, 1.0, 0), (48000, 1.5, 1), (22050, 0.5, 2), (48000, 1.0, 3)):
                    yield line(rec, rate=rate, pitch=pitch, quality=quality)
            yield line("PcmInt16DataSourceVersion2Command", rate=48000, pitch=-1.0, quality=0)
            yield line("MixRampGroupedCommand", count=3, vols=[0.5, 0.0, 0.0, 1.0], prev=[0.0, 0.25, 0.0, 1.0])
            yield line("MixRampGroupedCommand", count=4, vols=[0.0, 0.0, 0.0, 0.0], prev=[0.0, 0.0, 0.0, 0.0])
            yield line("MixRampGroupedCommand", count=2, vols=[nan, 0.0], prev=[0.0, 0.0])
            yield line("DepopForMixBuffersCommand", count=6)
            for en in (1, 0):
                yield line("AuxCommand", enabled=en)
                yield line("CaptureCommand", enabled=en)
                for rec in CHANNEL_EFFECTS:
                    for ch in (1, 2, 4, 6, 3):
                        yield line(rec, enabled=en, channels=ch)
                for stats in (0, 1):
                    for mode in (0, 1, 2):
                        for ch in (1, 2, 4, 6, 5):
                            yield line("LightLimiterVersion2Command", enabled=en, channels=ch, stats=stats,
                                       mode=mode)
            for n in (2, 6, 4):
                yield line("DeviceSinkCommand", inputs=n)
            for n in (1, 2, 6):
                yield line("CircularBufferSinkCommand", inputs=n)


def main():
    text = "".join(c + "\n" for c in cases())
    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fixture:
            if fixture.read() != text:
                print(f"{sys.argv[2]} is not what the tables give; rerun {sys.argv[0]} {sys.argv[2]}")
                return 1
        return 0
    with open(sys.argv[1], "w") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
