#!/usr/bin/env python3
"""The command list writer, written from the record tables apart from the
C++: for the scripted frame of command_list_tool (every record kind, the
objects it describes) builds the expected list byte by byte, with each
record's estimate from the estimator tables, and compares it with the list
the C++ wrote, the 8-byte dispatch reference of each record masked.

Usage: command_list.py path/to/audio_core_command_list_tool
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import estimator_tables  # noqa: E402

ARENA = 0x40000000
GAME_CPU, GAME_DSP, GAME_SIZE = 0x10000, 0x80010000, 0x10000
VOICE_STATE, DEPOP, STATISTICS, LIMITER_STATE = 0x100, 0x400, 0x500, 0x600
UPSAMPLER, UPSAMPLER_SAMPLES, SAMPLES = 0x800, 0x1000, 0x2000
SAMPLE_COUNT = 160
MAGIC = 0xCAFEBABE


def game(cpu, size):
    """The buffer-address rule for a buffer of the game's pool."""
    inside = GAME_CPU <= cpu and cpu + size <= GAME_CPU + GAME_SIZE
    return cpu - GAME_CPU + GAME_DSP if inside else 0


def arena(offset):
    return ARENA + offset


def estimator_version(revision):
    return 5 if revision >= 10 else 3 if revision >= 8 else 2 if revision >= 5 else 1


class Writer:
    def __init__(self, revision, layout):
        self.revision = revision
        self.version = estimator_version(revision)
        self.layout = layout
        self.records = []  # (bytes, name)

    def add(self, name, cid, size, node, body, fields=None, enabled=1):
        estimate, _ = estimator_tables.expected(self.version, SAMPLE_COUNT, name, fields or {})
        head = struct.pack("<8xIBBhII", MAGIC, enabled, cid, size, estimate, node)
        record = head + body
        assert len(record) <= size, name
        self.records.append((record + bytes(size - len(record)), name))

    def effect_state(self, slot):
        base, first_state, stride = self.layout["effect_states"][0], self.layout["effect_states"][1], \
            self.layout["effect_stride"]
        return base + slot * stride + (first_state - base)


# --- Scripted objects --------------------------------------------------------

SOURCE = dict(rate=32000, pitch=1.25, quality=1)
FIXED_BIQUADS = [(1, (100, -200, 300), (-400, 500)), (1, (1, 2, 3), (4, 5))]
FLOAT_BIQUADS = [(1, (0.5, 0.25, 0.125), (-0.5, 0.0625)), (1, (1.0, 2.0, 3.0), (4.0, 5.0))]


def wave_buffers():
    wb0 = struct.pack("<QQQQIIIIiBB2x", game(0x10100, 0x200), game(0x10300, 0x40), 0x200, 0x40, 1, 0x80, 2,
                      0x70, 3, 1, 0)
    wb1 = struct.pack("<QQQQIIIIiBB2x", 0, 0, 0x100, 0, 0, 0x10, 0, 0, -1, 0, 1)
    return wb0 + wb1 + bytes(112)


def fixed(parameter):
    enable, b, a = parameter
    return struct.pack("<Bx3h2h", enable, *b, *a)


def floats(parameter):
    enable, b, a = parameter
    return struct.pack("<B3x3f2f", enable, *b, *a)


def head(channels, output_base):
    return struct.pack("<6b6bHH", *range(6), *(output_base + i for i in range(6)), 6, channels)


DELAY = head(6, 6) + struct.pack("<II7iB3x", 100, 50, 48000, 1, 2, 3, 4, 5, 6, 0)
REVERB = head(6, 8) + struct.pack("<I11iB3x", 48000, *range(1, 12), 0)
I3DL2 = head(4, 10) + struct.pack("<4xI12fB3x", 48000, *(i + 0.5 for i in range(12)), 0)
COMPRESSOR = head(2, 12) + struct.pack("<4xff8x4fBB2x", 0.5, 2.0, 0.25, 0.125, 0.0625, 1.5, 0, 1)
LIMITER = head(2, 2) + struct.pack("<20x5fiiBBBxi", 0.1, 0.2, 0.3, 0.4, 0.5, 7, 9, 0, 1, 0, 1)
assert (len(DELAY), len(REVERB), len(I3DL2), len(COMPRESSOR), len(LIMITER)) == (52 + 4, 68, 76, 56, 72)


def in_out(offset, channels, output_base, remap):
    ins = [offset + i for i in range(channels)] + [0] * (6 - channels)
    outs = [offset + output_base + i for i in range(channels)] + [0] * (6 - channels)
    if remap and channels == 6:
        order = [0, 1, 4, 5, 2, 3]
        ins, outs = [ins[i] for i in order], [outs[i] for i in order]
    return struct.pack("<6h6h", *ins, *outs)


def q14(value):
    return int(max(-32768.0, min(32767.0, value * 16384.0)))


# --- The frame ---------------------------------------------------------------

def frame(revision, layout):
    w = Writer(revision, layout)
    remap = revision < 11
    state = arena(VOICE_STATE)

    def source_head(channel, with_channels=True):
        out = struct.pack("<BxhH2xIf", 1, 4 + channel, 7 & 3, 32000, 1.25)
        return out + (struct.pack("<bb6x", channel, 2) if with_channels else b"")

    pcm = lambda channel: source_head(channel) + wave_buffers() + struct.pack("<Q", state)  # noqa: E731
    adpcm = struct.pack("<QQ", game(0x10600, 0x20), 0x20)
    w.add("PcmInt16DataSourceVersion1Command", 1, 280, 1, pcm(1), SOURCE)
    w.add("PcmInt16DataSourceVersion2Command", 2, 280, 2, pcm(0), SOURCE)
    w.add("PcmFloatDataSourceVersion1Command", 3, 280, 3, pcm(1), SOURCE)
    w.add("PcmFloatDataSourceVersion2Command", 4, 280, 4, pcm(0), SOURCE)
    w.add("AdpcmDataSourceVersion1Command", 5, 288, 5,
          source_head(1, False) + wave_buffers() + struct.pack("<Q", state) + adpcm, SOURCE)
    w.add("AdpcmDataSourceVersion2Command", 6, 296, 6, pcm(0) + adpcm, SOURCE)
    w.add("VolumeCommand", 7, 40, 7, struct.pack("<Bxhh2xf", 23, 5, 5, 0.25))
    w.add("VolumeRampCommand", 8, 40, 8, struct.pack("<Bxhh2xff", 15, 9, 9, 0.5, 0.75))
    # Voice biquad 1 on channel 1, then the effect's on channel 1.
    w.add("BiquadFilterCommand", 9, 80, 9, struct.pack("<hh", 5, 5) + fixed(FIXED_BIQUADS[1]) +
          floats(FLOAT_BIQUADS[1]) + struct.pack("<QBBB", state + 56 + 64, 1, 1, 1))
    if revision >= 9:
        b, a = [q14(x) for x in (0.5, -0.25, 2.0)], [q14(x) for x in (-1.5, 0.75)]
    else:
        b, a = [8192, -4096, 16384], [-24576, 12288]
    w.add("BiquadFilterCommand", 9, 80, 9, struct.pack("<hh", 3, 5) + fixed((0, b, a)) + bytes(24) +
          struct.pack("<QBBB", w.effect_state(0) + 32, 1, 0, 0))
    w.add("MixCommand", 10, 40, 10, struct.pack("<Bxhh2xf", 23, 5, 6, 0.125))
    w.add("MixRampCommand", 11, 48, 11, struct.pack("<Bxhh2xffQ", 15, 5, 6, 0.0, 0.5, state + 184 + 12))
    w.add("MixRampGroupedCommand", 12, 328, 12,
          struct.pack("<B3xi24h24h24f24fQ", 23, 3, *([5] * 3 + [0] * 21), *([8, 9, 10] + [0] * 21),
                      *([0.25] + [0.0] * 23), *([1.0, 0.0, 0.5] + [0.0] * 21), state + 184),
          dict(count=3, vols=[1.0, 0.0, 0.5], prev=[0.25, 0.0, 0.0]))
    w.add("DepopPrepareCommand", 13, 96, 13,
          struct.pack("<24hQi4xQ", *(2 + i for i in range(24)), state + 184, 6, arena(DEPOP)), enabled=1)
    w.add("DepopForMixBuffersCommand", 14, 48, 14, struct.pack("<iiqQ", 2, 4, 30923, arena(DEPOP)), dict(count=4))
    w.add("DelayCommand", 15, 128, 15, in_out(1, 6, 6, remap) + DELAY[:53] + bytes(3) +
          struct.pack("<QQB", w.effect_state(1), game(0x18000, 0x1000), 1), dict(channels=6, enabled=1))
    w.add("UpsampleCommand", 16, 64, 16, struct.pack("<QQi4xIIQ", arena(UPSAMPLER_SAMPLES), layout["upsampler_inputs"],
                                                     10, 160, 32000, arena(UPSAMPLER)))
    w.add("DownMix6chTo2chCommand", 17, 80, 17,
          struct.pack("<6h6h4q", *(2 + i for i in range(6)), *(2 + i for i in range(6)), 32768, 16384, 65536, -49152))
    w.add("AuxCommand", 18, 80, 18, struct.pack("<hh4xQQQQIIIB", 4, 5, layout["aux_send_info"], layout["aux_return_info"],
                                                layout["aux_send"], layout["aux_return"], 0x100, 160, 320, 1),
          dict(enabled=1))
    name = b"MainAudioOut".ljust(256, b"\0")
    inputs = [2 + 1, 2 + 3, 2 + 0, 0, 0, 0]
    w.add("DeviceSinkCommand", 19, 320, 19, name + struct.pack("<I4xQQI6h", 5, arena(UPSAMPLER_SAMPLES),
                                                                 (max(inputs) + 1) * 160, 3, *inputs), dict(inputs=3))
    w.add("DeviceSinkCommand", 19, 320, 19, name + struct.pack("<I4xQQI6h", 5, arena(SAMPLES), 1600, 3, *inputs),
          dict(inputs=3))
    w.add("CircularBufferSinkCommand", 20, 56, 20,
          struct.pack("<I6hQII", 2, 2, 3, 0, 0, 0, 0, game(0x14000, 0x800), 0x800, 0), dict(inputs=2))
    w.add("ReverbCommand", 21, 144, 21, in_out(1, 6, 8, remap) + REVERB +
          struct.pack("<4xQQBB", w.effect_state(3), game(0x19000, 0x1000), 1, 1), dict(channels=6, enabled=1))
    w.add("I3dl2ReverbCommand", 22, 152, 22, in_out(1, 4, 10, remap) + I3DL2 +
          struct.pack("<4xQQB", w.effect_state(4), game(0x1A000, 0x1000), 1), dict(channels=4, enabled=1))
    w.add("PerformanceCommand", 23, 64, 23, struct.pack("<I4x4Q", 1, arena(0x3000), 8, 4, 12))
    w.add("ClearMixBufferCommand", 24, 24, 24, b"")
    w.add("CopyMixBufferCommand", 25, 32, 25, struct.pack("<hh", 2, 4))
    limiter_io = in_out(1, 2, 2, False)
    w.add("LightLimiterVersion1Command", 26, 144, 26, limiter_io + LIMITER +
          struct.pack("<QQB", arena(LIMITER_STATE), GAME_DSP + 0xC000, 1), dict(channels=2, enabled=1))
    w.add("LightLimiterVersion2Command", 27, 152, 27, limiter_io + LIMITER +
          struct.pack("<QQQB", arena(LIMITER_STATE), GAME_DSP + 0xC000, arena(STATISTICS), 1),
          dict(channels=2, enabled=1, stats=1, mode=1))
    w.add("MultiTapBiquadFilterCommand", 28, 128, 28,
          struct.pack("<hh", 5, 5) + fixed(FIXED_BIQUADS[0]) + fixed(FIXED_BIQUADS[1]) + floats(FLOAT_BIQUADS[0]) +
          floats(FLOAT_BIQUADS[1]) + struct.pack("<4xQQBBBB", state + 56, state + 120, 0, 1, 2, 1))
    w.add("CaptureCommand", 29, 64, 29, struct.pack("<hh4xQQIIIB", 2, 3, layout["capture_send_info"],
                                                    layout["capture_send"], 0x100, 0, 160, 1), dict(enabled=1))
    w.add("CompressorCommand", 30, 128, 30, in_out(1, 2, 12, False) + COMPRESSOR +
          struct.pack("<QQB", w.effect_state(6), 0, 1), dict(channels=2, enabled=1))
    return w


def parse_layout(text):
    layout = {}
    for line in text.splitlines():
        key, *values = line.split()
        numbers = [int(v, 0) for v in values]
        layout[key] = numbers[0] if len(numbers) == 1 else numbers
    return layout


def compare(revision, tool):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "list.bin")
        run = subprocess.run([tool, str(revision), out], capture_output=True, text=True, check=True)
        layout = parse_layout(run.stdout)
        with open(out, "rb") as f:
            ours = bytearray(f.read())
    w = frame(revision, layout)
    expected = bytearray(48)
    offsets = []
    for record, name in w.records:
        offsets.append((len(expected), name))
        expected += record
    for at, _ in offsets:
        ours[at:at + 8] = bytes(8)  # the dispatch reference
    problems = []
    if layout["count"] != len(w.records):
        problems.append(f"record count {layout['count']}, expected {len(w.records)}")
    if len(ours) != len(expected):
        problems.append(f"list size {len(ours)}, expected {len(expected)}")
    for at, name in offsets:
        size = struct.unpack_from("<h", expected, at + 14)[0]
        a, b = ours[at:at + size], expected[at:at + size]
        if a != b:
            first = next(i for i in range(min(len(a), len(b))) if a[i] != b[i]) if len(a) == len(b) else 0
            problems.append(f"{name} at {at}: byte {first} is {a[first:first + 8].hex()}, "
                            f"expected {b[first:first + 8].hex()}")
    ids = sorted({struct.unpack_from("<B", expected, at + 13)[0] for at, _ in offsets})
    assert ids == list(range(1, 31)), ids
    return problems


def main():
    failed = False
    for revision in (8, 10, 15):
        problems = compare(revision, sys.argv[1])
        for p in problems:
            print(f"revision {revision}: {p}")
        failed |= bool(problems)
    if not failed:
        print("command lists match at revisions 8, 10 and 15")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
