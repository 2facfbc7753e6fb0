#!/usr/bin/env python3
"""The renderer update protocol, written from its record tables apart from
the C++: builds update inputs byte by byte, computes the expected output
byte by byte, runs the C++ parser (update_tool) over the input and compares.

Usage: update_protocol.py path/to/audio_core_update_tool
       update_protocol.py --seeds DIR   (the scenarios as fuzz seeds)
"""
import os
import struct
import subprocess
import sys
import tempfile

REJECTED = 0x5299
UNMAPPED = 0x5499
POOL_CPU, POOL_SIZE = 0x10000, 0x10000


def rev_magic(n):
    return 0x30564552 + (n << 24)


def q14(value):
    """A coefficient in the fixed-point form: x 16384, clamped, toward zero."""
    return int(max(-32768.0, min(32767.0, value * 16384.0)))


def input_header(magic, sizes):
    # revision, behaviour, pools, voices, channel resources, effects, mixes,
    # sinks, performance, splitter, 24 bytes not read
    return struct.pack("<10I24x", magic, 16, sizes["pools"], sizes["voices"], sizes["resources"],
                       sizes["effects"], sizes["mixes"], sizes["sinks"], 16, sizes["splitter"])


def behaviour(magic, flags=0):
    return struct.pack("<I4xQ", magic, flags)


def pool_record():
    return struct.pack("<QQI12x", 0, 0, 0)


def resource_record(index, in_use, volumes):
    return struct.pack("<I24fB11x", index, *volumes, in_use)


def wave_buffer(address=0, size=0, start=0, end=0, sent=1, ctx=0, ctx_size=0):
    return struct.pack("<QQiiBBBxiQQII", address, size, start, end, 0, 0, sent, 0, ctx, ctx_size, 0, 0)


def voice_record(version, vid=0, in_use=0, is_new=0, channels=1, fmt=2, resources=(0,), buffers=(),
                 biquads=((0, (0, 0, 0), (0, 0)), (0, (0, 0, 0), (0, 0))), mix_id=0x7FFFFFFF):
    wbs = list(buffers) + [wave_buffer()] * (4 - len(buffers))
    ids = list(resources) + [0] * (6 - len(resources))
    head = struct.pack("<IIBBBBIiiIff", vid, 0x10000000 | vid, is_new, in_use, 1, fmt, 48000, 10, 0, channels,
                       1.0, 1.0)
    if version == 1:
        bq = b"".join(struct.pack("<Bx3h2h", e, *map(q14, b), *map(q14, a)) for e, b, a in biquads)
        rec = head + bq + struct.pack("<IH6xQQiI", len(buffers), 0, 0, 0, mix_id, 0xFFFFFFFF)
        rec += b"".join(wbs) + struct.pack("<6IBB2xBxB17x", *ids, 0, 0, 0, 0)
        assert len(rec) == 368
    else:
        bq = b"".join(struct.pack("<B3x3f2f", e, *b, *a) for e, b, a in biquads)
        rec = head + bq + struct.pack("<IH6xQQiI", len(buffers), 0, 0, 0, mix_id, 0xFFFFFFFF)
        rec += b"".join(wbs) + struct.pack("<6IBB2xBB18x", *ids, 0, 0, 0, 0)
        assert len(rec) == 392
    return rec


def effect_record():
    return bytes(192)  # type 0: a free slot


def mix_record(mix_id, in_use, buffers, dest):
    rec = struct.pack("<fIIB3xi4xI8x", 1.0, 48000, buffers, in_use, mix_id, mix_id)
    rec += struct.pack("<576f", *([0.0] * 576)) + struct.pack("<ii4x", dest, -1)
    assert len(rec) == 2352
    return rec


def sink_record():
    return bytes(320)  # type 0


def splitter_section():
    return struct.pack("<III20x", 0x48444E53, 0, 0)


def voice_errors(voices):
    """The error slots a new PCM 16-bit voice's buffers fill, in order. A
    buffer marked sent is taken again while the voice's last attach failed."""
    errors = []
    for v in voices:
        if not v.get("in_use"):
            continue
        unmapped = False
        for raw in v.get("buffers", []) + [wave_buffer()] * (4 - len(v.get("buffers", []))):
            address, size, start, end, _, _, sent = struct.unpack_from("<QQiiBBB", raw)
            if sent and not unmapped:
                continue
            if size < 2 * start or size < 2 * end or start < 0 or end < 0:
                errors.append((REJECTED, address))
                continue
            inside = address != 0 and POOL_CPU <= address and address + size <= POOL_CPU + POOL_SIZE
            unmapped = not inside
            if not inside:
                errors.append((UNMAPPED, address))
    return errors


class Scenario:
    def __init__(self, name, revision, voices, effects=1, mixes=2, sinks=1, mix_buffers=8):
        self.name, self.revision = name, revision
        self.voices, self.effects, self.mixes, self.sinks, self.mix_buffers = voices, effects, mixes, sinks, mix_buffers
        self.magic = rev_magic(revision)
        self.errors = []  # (code, address) expected in the error info
        self.extra_input = b""
        self.extra_output = 0
        self.expect_result = 0

    # Revision rules the protocol names.
    def voice_version(self):
        return 2 if self.revision >= 15 else 1

    def effect_out(self):
        return 144 if self.revision >= 9 else 16

    def build_input(self):
        version = self.voice_version()
        pools = pool_record()
        resources = b"".join(resource_record(i, 1, [0.5] * 24) for i in range(len(self.voices)))
        voices = b"".join(voice_record(version, **v) for v in self.voices)
        effects = b"".join(effect_record() for _ in range(self.effects))
        splitter = splitter_section() if self.revision >= 2 else b""
        mixes = b"".join(mix_record(i, 1 if i == 0 else 0, 2, 0x7FFFFFFF if i == 0 else 0)
                         for i in range(self.mixes))
        if self.revision >= 7:
            mixes = struct.pack("<II24x", 0x4D495844, self.mixes) + mixes
        sinks = b"".join(sink_record() for _ in range(self.sinks))
        sizes = dict(pools=len(pools), voices=len(voices), resources=len(resources), effects=len(effects),
                     mixes=len(mixes), sinks=len(sinks), splitter=len(splitter))
        body = behaviour(self.magic) + pools + resources + voices + effects + splitter + mixes + sinks + bytes(16)
        return input_header(self.magic, sizes) + body + self.extra_input

    def expected_output(self):
        n_voices = len(self.voices)
        sections = [
            ("pools", 16), ("voices", 16 * n_voices), ("effects", self.effect_out() * self.effects),
            ("sinks", 32 * self.sinks), ("performance", 16), ("errors", 176),
        ]
        if self.revision >= 5:
            sections.append(("renderer", 16))
        body = b""
        body += bytes(16)  # pool status: nothing requested
        body += bytes(16 * n_voices)  # new or unused voices report zero
        for _ in range(self.effects):
            status = bytes([4]) + bytes(self.effect_out() - 1)  # a free slot, renderer not active
            body += status
        body += bytes(32 * self.sinks)
        body += bytes(16)  # no performance metrics
        kept = self.errors[:10]
        body += b"".join(struct.pack("<I4xQ", c, a) for c, a in kept) + bytes(16 * (10 - len(kept)))
        body += struct.pack("<I12x", len(kept))
        if self.revision >= 5:
            body += struct.pack("<Q8x", 1234)
        size_of = dict(sections)
        header = struct.pack("<11I16xI", 0x3F564552, size_of["errors"], size_of["pools"], size_of["voices"], 0,
                             size_of["effects"], 0, size_of["sinks"], size_of["performance"], 0,
                             size_of.get("renderer", 0), 64 + sum(size_of.values()))
        return header + body + bytes(self.extra_output)


def scenarios():
    out = []
    for revision in (4, 8, 15):
        s = Scenario(f"revision {revision}", revision, voices=[
            # In use and new: one buffer fits (100 bytes, end 50), one does not (end 51).
            dict(vid=0, in_use=1, is_new=1, resources=(0,), buffers=[
                wave_buffer(POOL_CPU + 0x100, 100, 0, 50, sent=0),
                wave_buffer(POOL_CPU + 0x200, 100, 0, 51, sent=0)]),
            dict(vid=1, in_use=0),
            # A buffer outside every pool.
            dict(vid=2, in_use=1, is_new=1, resources=(2,), buffers=[wave_buffer(0x900000, 64, 0, 16, sent=0)],
                 biquads=((1, (1.0, -2.5, 2.5), (0.5, 0.25)), (0, (0, 0, 0), (0, 0)))),
        ])
        s.errors = voice_errors(s.voices)
        assert s.errors[:3] == [(REJECTED, POOL_CPU + 0x200), (UNMAPPED, 0x900000), (UNMAPPED, 0)]
        out.append(s)
    # Eleven object errors keep ten.
    s = Scenario("eleven errors", 8, voices=[
        dict(vid=v, in_use=1, is_new=1, resources=(v,),
             buffers=[wave_buffer(0x1000 * (4 * v + b + 1), 2, 0, 2, sent=0) for b in range(4)])
        for v in range(3)])
    s.errors = [(REJECTED, 0x1000 * (i + 1)) for i in range(12)]
    out.append(s)
    # A trailing input byte fails the consumed-size check with the output complete.
    s = Scenario("trailing input byte", 8, voices=[dict(vid=0, in_use=0)])
    s.extra_input, s.expect_result = b"\0", REJECTED
    out.append(s)
    # A plain number in the behaviour magic fails first: only the header is written.
    s = Scenario("plain revision number", 8, voices=[dict(vid=0, in_use=0)])
    s.magic, s.expect_result = 8, REJECTED
    out.append(s)
    return out


def write_seeds(folder):
    """Each scenario with the fuzz target's eight configuration bytes."""
    os.makedirs(folder, exist_ok=True)
    for i, s in enumerate(scenarios()):
        config = bytes([s.revision, len(s.voices) - 1, s.effects, s.mixes - 1, s.sinks, s.mix_buffers, 0, 0])
        with open(os.path.join(folder, f"scenario_{i}"), "wb") as f:
            f.write(config + s.build_input())


def main():
    if sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
        return
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for s in scenarios():
            inp, outp = os.path.join(tmp, "in.bin"), os.path.join(tmp, "out.bin")
            with open(inp, "wb") as f:
                f.write(s.build_input())
            expected = s.expected_output()
            if s.magic == 8:
                expected = struct.pack("<I40x16xI", 0x3F564552, 64) + bytes(len(expected) - 64)
            result = subprocess.run([tool, str(s.revision), str(len(s.voices)), str(s.effects), str(s.mixes),
                                     str(s.sinks), str(s.mix_buffers), inp, str(len(expected)), outp],
                                    check=True, capture_output=True, text=True).stdout.strip()
            with open(outp, "rb") as f:
                got = f.read()
            problems = []
            if int(result, 16) != s.expect_result:
                problems.append(f"result {result}, expected {s.expect_result:#x}")
            if got != expected:
                at = next(i for i in range(min(len(got), len(expected))) if got[i] != expected[i])
                problems.append(f"output differs from byte {at}: {got[at:at + 16].hex()} vs {expected[at:at + 16].hex()}")
            print(f"{s.name}: {'ok' if not problems else '; '.join(problems)}")
            failures += bool(problems)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
