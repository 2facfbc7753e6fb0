#!/usr/bin/env python3
"""The DSP commands in exact integers, written from their descriptions apart
from the C++: data sources (16-bit, float and ADPCM wave buffers, version 1
and 2), resampling, clear, mix, mix ramps, grouped ramps, volume, volume
ramps, depop, down-mix, upsampling and both sinks.

audio_core_dsp_reference_tool renders a scene through the renderer system
and dumps each frame's command list with the memory its records point at,
before and after the C++ DSP ran it, and the device-sink blocks. This script
runs every list on the "before" memory and compares the result with the
"after" memory byte for byte (command records, voice states, mix, depop and
upsampler buffers, the game's ring) and the sink blocks sample for sample.

Floating-point steps are done in single precision as the records ask: each
operation is rounded to a 32-bit float (a product or quotient of two singles
rounds once from the exact double result). Float-to-integer steps truncate
toward zero; values outside the range saturate and NaN gives 0, except the
float samples, which give -2^31 before the clamp to 16 bits.

The resampling tables come from the tool (their rows beyond the given ones
are the implementation's choice); the given rows are checked exactly, every
other row for unity gain (a sum of exactly 32768/32768).

Usage: dsp_reference.py path/to/audio_core_dsp_reference_tool <scene>
"""
import ctypes
import math
import os
import struct
import subprocess
import sys
import tempfile

MAGIC = 0xCAFEBABE
TEMP_SAMPLES = 16128
HISTORY_BY_QUALITY = (4, 8, 4)


def f32(x):
    return ctypes.c_float(x).value


def wrap(x, bits):
    half = 1 << (bits - 1)
    return ((x + half) % (1 << bits)) - half


def s32(x):
    return wrap(x, 32)


def s64(x):
    return wrap(x, 64)


def trunc_s64(v):
    if math.isnan(v):
        return 0
    if v >= 2.0 ** 63:
        return (1 << 63) - 1
    if v < -(2.0 ** 63):
        return -(1 << 63)
    return int(v)


def narrow(total, q):
    total = s64(total)
    return s32(s64(total + ((total >> 1) & ((1 << (q - 1)) - 1))) >> q)


def clamp16(x):
    return max(-32768, min(32767, x))


def to_fixed(volume, q):
    return trunc_s64(f32(volume * float(1 << q)))


# ---------------------------------------------------------------- memory


class Memory:
    """Byte regions at their addresses (the list, the work buffer, the game's memory)."""

    def __init__(self, regions):
        self.regions = [(base, bytearray(data)) for base, data in regions]

    def find(self, address, size):
        for base, data in self.regions:
            if base <= address and address + size <= base + len(data):
                return data, address - base
        return None, 0

    def read(self, address, size):
        data, at = self.find(address, size)
        return None if data is None else bytes(data[at:at + size])

    def write(self, address, payload):
        data, at = self.find(address, len(payload))
        if data is None:
            return False
        data[at:at + len(payload)] = payload
        return True

    def get(self, fmt, address):
        raw = self.read(address, struct.calcsize(fmt))
        if raw is None:
            raise AssertionError(f"record points outside the dumped memory: {address:#x}")
        return struct.unpack("<" + fmt, raw)[0]

    def put(self, fmt, address, value):
        if not self.write(address, struct.pack("<" + fmt, value)):
            raise AssertionError(f"record points outside the dumped memory: {address:#x}")


class Record:
    def __init__(self, memory, address):
        self.memory, self.address = memory, address

    def get(self, fmt, offset):
        return self.memory.get(fmt, self.address + offset)

    def put(self, fmt, offset, value):
        self.memory.put(fmt, self.address + offset, value)


# ---------------------------------------------------------------- processor


class Processor:
    def __init__(self, memory, list_address, tables):
        self.memory, self.tables = memory, tables
        head = Record(memory, list_address)
        self.list_address = list_address
        self.command_count = head.get("I", 8)
        self.samples_address = head.get("Q", 16)
        self.samples_size = head.get("Q", 24)
        self.buffer_count = head.get("h", 32)
        self.n = head.get("I", 36)
        self.target_rate = head.get("I", 40)
        raw = memory.read(self.samples_address, self.samples_size * 4)
        self.mix = list(struct.unpack(f"<{self.samples_size}i", raw))
        self.blocks = []
        self.kinds = set()

    def buffer(self, index):
        """Start of a valid mix buffer, or None (indices outside the list are skipped)."""
        if index < 0 or index >= self.buffer_count or (index + 1) * self.n > self.samples_size:
            return None
        return index * self.n

    def flush(self):
        self.memory.write(self.samples_address, struct.pack(f"<{len(self.mix)}i", *self.mix))

    def run(self):
        at = self.list_address + 48
        for _ in range(self.command_count):
            record = Record(self.memory, at)
            assert record.get("I", 8) == MAGIC, f"record at {at - self.list_address} without magic"
            enabled, cid, size = record.get("B", 12), record.get("B", 13), record.get("h", 14)
            if enabled:
                self.kinds.add(cid)
                COMMANDS[cid](self, record)
            at += size
        self.flush()

    # --- mix, volume and depop

    def clear(self, r):
        self.mix = [0] * len(self.mix)

    def copy(self, r):
        src, dst = self.buffer(r.get("h", 24)), self.buffer(r.get("h", 26))
        if src is not None and dst is not None:
            self.mix[dst:dst + self.n] = self.mix[src:src + self.n]

    def mix_command(self, r):
        q, volume = r.get("B", 24), r.get("f", 32)
        src, dst = self.buffer(r.get("h", 26)), self.buffer(r.get("h", 28))
        if volume == 0.0 or q not in (15, 23) or src is None or dst is None:
            return
        v = to_fixed(volume, q)
        for i in range(self.n):
            self.mix[dst + i] = narrow((self.mix[dst + i] << q) + s64(self.mix[src + i] * v), q)

    def apply_ramp(self, q, dst, src, volume, ramp):
        v = to_fixed(volume, q)
        step = 0 if ramp == 0.0 else to_fixed(ramp, q)
        product = 0
        for i in range(self.n):
            product = s64(self.mix[src + i] * v)
            self.mix[dst + i] = narrow((self.mix[dst + i] << q) + product, q)
            v = s64(v + step)
        return narrow(product, q) if self.n else 0

    def ramp_of(self, previous, volume):
        return f32(f32(volume - previous) / f32(float(self.n)))

    def mix_ramp(self, r):
        q, previous, volume, slot = r.get("B", 24), r.get("f", 32), r.get("f", 36), r.get("Q", 40)
        src, dst = self.buffer(r.get("h", 26)), self.buffer(r.get("h", 28))
        ramp = self.ramp_of(previous, volume)
        if previous == 0.0 and ramp == 0.0:
            self.memory.put("i", slot, 0)
            return
        if q not in (15, 23) or src is None or dst is None:
            return
        self.memory.put("i", slot, self.apply_ramp(q, dst, src, previous, ramp))

    def mix_ramp_grouped(self, r):
        q, count, slots = r.get("B", 24), min(r.get("I", 28), 24), r.get("Q", 320)
        for i in range(count):
            previous, volume = r.get("f", 128 + 4 * i), r.get("f", 224 + 4 * i)
            slot = slots + 4 * i
            if previous == 0.0 and volume == 0.0:
                self.memory.put("i", slot, 0)
                continue
            ramp = self.ramp_of(previous, volume)
            if (previous == 0.0 and ramp == 0.0) or q not in (15, 23):
                self.memory.put("i", slot, 0)
                continue
            src, dst = self.buffer(r.get("h", 32 + 2 * i)), self.buffer(r.get("h", 80 + 2 * i))
            if src is not None and dst is not None:
                self.memory.put("i", slot, self.apply_ramp(q, dst, src, previous, ramp))

    def volume(self, r):
        q, src_index, dst_index, volume = r.get("B", 24), r.get("h", 26), r.get("h", 28), r.get("f", 32)
        src, dst = self.buffer(src_index), self.buffer(dst_index)
        if (src_index == dst_index and volume == 1.0) or q not in (15, 23) or src is None or dst is None:
            return
        if volume == 1.0:
            self.mix[dst:dst + self.n] = self.mix[src:src + self.n]
            return
        v = to_fixed(volume, q)
        for i in range(self.n):
            self.mix[dst + i] = narrow(s64(self.mix[src + i] * v), q)

    def volume_ramp(self, r):
        q, src_index, dst_index = r.get("B", 24), r.get("h", 26), r.get("h", 28)
        previous, volume = r.get("f", 32), r.get("f", 36)
        ramp = self.ramp_of(previous, volume)
        src, dst = self.buffer(src_index), self.buffer(dst_index)
        if (src_index == dst_index and previous == 1.0 and ramp == 0.0) or q not in (15, 23) or src is None \
                or dst is None:
            return
        if previous == 0.0 and ramp == 0.0:
            self.mix[dst:dst + self.n] = [0] * self.n
        elif previous == 1.0 and ramp == 0.0:
            self.mix[dst:dst + self.n] = self.mix[src:src + self.n]
        else:
            v = to_fixed(previous, q)
            step = 0 if ramp == 0.0 else to_fixed(ramp, q)
            for i in range(self.n):
                self.mix[dst + i] = narrow(s64(self.mix[src + i] * v), q)
                v = s64(v + step)

    def depop_prepare(self, r):
        previous, count, depop = r.get("Q", 72), r.get("I", 80), r.get("Q", 88)
        for i in range(min(count, 24)):
            sample = self.memory.get("i", previous + 4 * i)
            index = r.get("h", 24 + 2 * i)
            if sample != 0 and self.buffer(index) is not None:
                at = depop + 4 * index
                self.memory.put("i", at, s32(self.memory.get("i", at) + sample))
                self.memory.put("i", previous + 4 * i, 0)

    def depop_for_mix(self, r):
        first, count, decay, depop = r.get("I", 24), r.get("I", 28), r.get("q", 32), r.get("Q", 40)
        end = min(first + count, self.buffer_count)
        for b in range(first, end):
            d = self.memory.get("i", depop + 4 * b)
            if d == 0:
                continue
            v = s32(abs(d))
            base = b * self.n
            for i in range(self.n):
                v = s32(s64(v * decay) >> 15)
                self.mix[base + i] = s32(self.mix[base + i] + (v if d > 0 else -v))
            self.memory.put("i", depop + 4 * b, v if d > 0 else s32(-v))

    # --- output stage

    def down_mix(self, r):
        ins = [self.buffer(r.get("h", 24 + 2 * i)) for i in range(6)]
        outs = [self.buffer(r.get("h", 36 + 2 * i)) for i in range(6)]
        c = [r.get("q", 48 + 8 * k) for k in range(4)]
        if None in ins or None in outs[:2]:
            return

        def product(x, k):
            return s64(s64((x << 16) * c[k]) >> 16)

        for i in range(self.n):
            x = [self.mix[ins[ch] + i] for ch in range(6)]
            left = s64(product(x[0], 0) + product(x[2], 1) + product(x[3], 2) + product(x[4], 3))
            right = s64(product(x[1], 0) + product(x[2], 1) + product(x[3], 2) + product(x[5], 3))
            self.mix[outs[0] + i] = s32(s64(left + ((left >> 1) & 0x7FFF)) >> 16)
            self.mix[outs[1] + i] = s32(s64(right + ((right >> 1) & 0x7FFF)) >> 16)
        for out in outs[2:]:
            if out is not None:
                self.mix[out:out + self.n] = [0] * self.n

    def device_sink(self, r):
        self.flush()
        address, size, count = r.get("Q", 288), r.get("Q", 296), min(r.get("I", 304), 6)
        block = [0] * (240 * count)
        for i in range(count):
            index = r.get("h", 308 + 2 * i)
            if index < 0 or (index + 1) * 240 > size or address == 0:
                continue
            raw = self.memory.read(address + 4 * 240 * index, 4 * 240)
            assert raw is not None, "device sink reads outside the dumped memory"
            for j, sample in enumerate(struct.unpack("<240i", raw)):
                block[j * count + i] = clamp16(sample)
        self.blocks.append((count, block))

    def circular_sink(self, r):
        count, address, size = min(r.get("I", 24), 6), r.get("Q", 40), r.get("I", 48)
        for i in range(count):
            src = self.buffer(r.get("h", 28 + 2 * i))
            if src is None:
                continue
            position = r.get("I", 52)
            room = (size - position) // 2 if position < size else 0
            take = min(self.n, 1440, room)
            samples = [clamp16(x) for x in self.mix[src:src + take]]
            if take:
                self.memory.write(address + position, struct.pack(f"<{take}h", *samples))
            position += self.n * 2
            r.put("I", 52, 0 if position >= size else position)

    def upsample(self, r):
        self.flush()
        samples, count, source_count, info = r.get("Q", 24), r.get("i", 40), r.get("I", 48), r.get("Q", 56)
        if samples == 0 or info == 0:
            return
        up = Record(self.memory, info)
        per_channel, input_count = up.get("I", 592), up.get("I", 596)
        for j in range(min(count, input_count, 6)):
            index = up.get("h", 602 + 2 * j)
            src = self.buffer(index)
            if src is None or index >= 6:
                continue
            state = Upsampler(up, 96 * j)
            if not state.initialized:
                state.initialize(source_count)
            if per_channel == 0:
                continue
            source = self.mix[src:src + self.n]
            outputs = state.produce(per_channel, source)
            for i, value in enumerate(outputs):
                if value is not None:
                    self.memory.put("i", samples + 4 * (index * per_channel + i), value)
            state.store()
        self.mix_from_memory()

    def mix_from_memory(self):
        raw = self.memory.read(self.samples_address, len(self.mix) * 4)
        self.mix = list(struct.unpack(f"<{len(self.mix)}i", raw))

    # --- data sources

    def data_source(self, r):
        cid = r.get("B", 13)
        fmt = {1: 2, 2: 2, 3: 5, 4: 5, 5: 6, 6: 6}[cid]
        if cid == 5:
            channel, channels, waves_at, state_at = 0, 1, 40, 264
            data, data_size = r.get("Q", 272), r.get("Q", 280)
        elif cid == 6:
            channel, channels, waves_at, state_at = 0, 1, 48, 272
            data, data_size = r.get("Q", 280), r.get("Q", 288)
        else:
            channel, channels, waves_at, state_at = r.get("b", 40), r.get("b", 41), 48, 272
            data, data_size = 0, 0
        if cid in (1, 3, 5):
            # Version 1: the game's loop range and count are replaced.
            for w in range(4):
                at = waves_at + 56 * w
                r.put("I", at + 40, r.get("I", at + 32))
                r.put("I", at + 44, r.get("I", at + 36))
                r.put("i", at + 48, -1 if r.get("B", at + 52) else 0)
        out = self.buffer(r.get("h", 26))
        if out is None:
            return
        flags = r.get("H", 28)
        decode = Decoder(self.memory, fmt, channel, channels, data, data_size)
        Voice(self, r, waves_at, r.get("Q", state_at), decode).run(
            out, r.get("B", 24), r.get("I", 32), r.get("f", 36), bool(flags & 1), bool(flags & 2))

    def unsupported(self, r):
        raise AssertionError(f"command {r.get('B', 13)} is not in the reference")


class Upsampler:
    """One channel state of an UpsamplerInfo (96 bytes: ratio, 20 history
    entries, five u16 indices, initialised, phase)."""
    A = ([26971, -6279, 3062, -1668, 903, -460, 212, -83, 26, -4],
         [13295, -4813, 2491, -1365, 728, -361, 159, -58, 16, -1])
    B = (A[1], A[0])
    C = ([31253, -4218, 1967, -1064, 579, -299, 140, -57, 19, -3],
         [6076, -2463, 1300, -712, 376, -183, 79, -27, 7, 0])
    D = ([20640, -6316, 3187, -1743, 938, -471, 213, -81, 24, -3],) * 2
    E = (C[1], C[0])

    def __init__(self, info, offset):
        self.info, self.at = info, offset
        self.ratio = info.get("I", offset)
        self.h = [info.get("i", offset + 4 + 4 * k) for k in range(20)]
        self.unused = info.get("H", offset + 84)
        self.read, self.write = info.get("H", offset + 86), info.get("H", offset + 88)
        self.first, self.last = info.get("H", offset + 90), info.get("H", offset + 92)
        self.initialized, self.phase = info.get("B", offset + 94), info.get("B", offset + 95)

    def initialize(self, source_count):
        self.ratio = {80: 0x30000, 160: 0x18000, 40: 0x60000}.get(source_count, 0x18000)
        self.h = [0] * 20
        self.unused, self.read, self.write, self.first, self.last, self.initialized = 10, 9, 0, 0, 19, 1

    def store(self):
        i, at = self.info, self.at
        i.put("I", at, self.ratio)
        for k in range(20):
            i.put("i", at + 4 + 4 * k, self.h[k])
        for offset, value in ((84, self.unused), (86, self.read), (88, self.write), (90, self.first),
                              (92, self.last)):
            i.put("H", at + offset, value)
        i.put("B", at + 94, self.initialized)
        i.put("B", at + 95, self.phase)

    def push(self, sample):
        self.h[self.write] = s32(sample << 8)
        self.write, self.read = (self.write + 1) % 20, (self.read + 1) % 20

    def interpolate(self, taps):
        back, forward = taps
        total = sum(back[k] * self.h[(self.read - k) % 20] + forward[k] * self.h[(self.read + 1 + k) % 20]
                    for k in range(10))
        return s32(total >> 23)

    def produce(self, count, source):
        taken = 0

        def take():
            nonlocal taken
            value = source[taken] if taken < len(source) else 0
            taken += 1
            return value

        out = []
        pattern = self.ratio >> 16
        for _ in range(count):
            phase, value = self.phase, None
            if pattern in (3, 6):
                sets = (None, self.A, self.B) if pattern == 3 else (None, self.C, self.A, self.D, self.B, self.E)
                if phase == 0:
                    self.push(take())
                    value = self.h[self.read] >> 8
                elif phase < pattern:
                    value = self.interpolate(sets[phase])
                self.phase = (phase + 1) % pattern
            else:
                if phase == 0:
                    self.push(take())
                    value = self.h[self.read] >> 8
                elif phase == 1:
                    value = self.interpolate(self.B)
                elif phase == 2:
                    self.push(take())
                    value = self.interpolate(self.A)
                self.phase = (phase + 1) % 3
            out.append(value)
        return out


class Decoder:
    """DecodePcm and DecodeAdpcm for one command."""

    def __init__(self, memory, fmt, channel, channels, data, data_size):
        self.memory, self.fmt, self.channel, self.channels = memory, fmt, channel, channels
        self.data, self.data_size = data, data_size

    def read(self, address, size):
        return self.memory.read(address, size)

    def decode(self, wave, start, end, offset, wanted, context):
        if self.fmt == 6:
            return self.adpcm(wave, start, end, offset, wanted, context)
        if self.fmt not in (2, 5):
            return []
        return self.pcm(wave, start, end, offset, wanted)

    def pcm(self, wave, start, end, offset, wanted):
        width = 2 if self.fmt == 2 else 4
        if wave["address"] == 0 or wave["size"] == 0 or start >= end:
            return []
        n = min(wanted, (end - start - offset) & 0xFFFFFFFF)
        c = self.channels
        if c == 1:
            if self.channel != 0:
                return []
            raw = self.read(wave["address"] + (start + offset) * width, n * width)
        else:
            if self.channel < 0 or self.channel >= c:
                return []
            raw = self.read(wave["address"] + (start + offset) * c * width, c * n * width)
        if raw is None:
            return []
        values = struct.unpack(f"<{len(raw) // width}{'h' if width == 2 else 'f'}", raw)
        picked = values if c == 1 else values[self.channel::c]
        if self.fmt == 2:
            return list(picked)
        out = []
        for value in picked:
            v = f32(value * 32767.0)
            out.append(-32768 if math.isnan(v) or v >= 2.0 ** 31 or v < -(2.0 ** 31) else clamp16(int(v)))
        return out

    def adpcm(self, wave, start, end, offset, wanted, context):
        table_raw = self.read(self.data, min(self.data_size, 32)) if self.data else b""
        table_raw = (table_raw or b"") + bytes(32)
        table = struct.unpack("<16h", table_raw[:32])
        address, size = wave["address"], wave["size"]
        if address == 0 or size == 0 or end < start:
            return []
        needed = (end // 14) * 16 + ((end % 14) + 3 if end % 14 else 1)
        if size < needed // 2:
            return []
        n = min(wanted, end - (start + offset))
        if n <= 0:
            return []
        p = start + offset
        nibble = (p // 14) * 16 + p % 14 + (2 if p % 14 else 0)
        first_byte = nibble // 2
        length = min(max((n // 8) * 14, 8), size - first_byte)
        raw = self.read(address + first_byte, length)
        if raw is None:
            return []
        raw = raw + bytes(64)
        header, yn1, yn2 = context
        scale, pair = header & 15, ((header & 0xFF) >> 4) % 8
        c0, c1 = table[2 * pair], table[2 * pair + 1]
        at, out = 0, []
        for _ in range(n):
            if nibble % 16 == 0:
                header = raw[at]
                scale, pair = header & 15, ((header & 0xFF) >> 4) % 8
                c0, c1 = table[2 * pair], table[2 * pair + 1]
                at += 1
                nibble += 2
            byte = raw[at]
            if nibble % 2 == 0:
                d = byte >> 4
            else:
                d = byte & 15
                at += 1
            d = d - 16 if d >= 8 else d
            value = s32(s32(s32(s32(d << scale) << 11) + s32(c0 * yn1)) + s32(c1 * yn2) + 1024)
            sample = clamp16(value >> 11)
            out.append(sample)
            yn2, yn1 = yn1, sample
            nibble += 1
        context[:] = [header, yn1, yn2]
        return out


class Voice:
    """DecodeFromWaveBuffers over one command's wave buffers and voice state."""

    def __init__(self, processor, record, waves_at, state, decoder):
        self.p, self.r, self.waves_at, self.state, self.decoder = processor, record, waves_at, state, decoder
        self.m = processor.memory

    def wave(self, index):
        at = self.waves_at + 56 * index
        r = self.r
        return {"address": r.get("Q", at), "context": r.get("Q", at + 8), "size": r.get("Q", at + 16),
                "context_size": r.get("Q", at + 24), "start": r.get("I", at + 32), "end": r.get("I", at + 36),
                "loop_start": r.get("I", at + 40), "loop_end": r.get("I", at + 44), "loop_count": r.get("i", at + 48),
                "loop": r.get("B", at + 52), "stream_ended": r.get("B", at + 53)}

    def run(self, out, quality, source_rate, pitch, reset_at_loop, skip):
        p, m, st = self.p, self.m, self.state
        ratio = trunc_s64(f32(f32(f32(f32(float(source_rate)) / f32(float(p.target_rate))) * pitch) * 32768.0))
        fraction = m.get("q", st + 40)
        if ratio <= 0:
            return  # a pitch or rate of 0: silent this frame
        required = fraction + p.n * ratio
        if required < 0:
            return
        history = HISTORY_BY_QUALITY[quality] if quality < 3 else 4
        if history + (required >> 15) > TEMP_SAMPLES:
            return
        per_pass = min(((TEMP_SAMPLES * 32768 - fraction) * 32768) // ratio, p.n)
        index, offset = m.get("i", st + 12), m.get("I", st + 8)
        played, consumed = m.get("q", st), m.get("i", st + 20)
        temp = [0] * TEMP_SAMPLES
        remaining, written = p.n, 0
        while remaining > 0:
            write_now = min(per_pass, remaining)
            read_now = (fraction + write_now * ratio) >> 15
            if skip:
                position = 0
            else:
                for k in range(history):
                    temp[k] = m.get("h", st + 24 + 2 * k)
                position = history
            remaining -= write_now
            decoded, starved = 0, False
            while decoded < read_now:
                if index > 3 or index < 0:
                    for w in range(4):
                        m.put("B", st + 16 + w, 0)
                    index, consumed, starved = 0, 4, True
                    break
                if not m.get("B", st + 16 + index):
                    starved = True
                    break
                wave = self.wave(index)
                if offset == 0 and self.decoder.fmt == 6 and wave["context"] != 0:
                    raw = m.read(wave["context"], min(wave["context_size"], 6))
                    if raw is not None:
                        m.write(st + 48, raw)
                start, end = wave["start"], wave["end"]
                if wave["loop"] and m.get("i", st + 280) > 0 and wave["loop_start"] <= wave["loop_end"]:
                    start, end = wave["loop_start"], wave["loop_end"]
                context = [m.get("H", st + 48), m.get("h", st + 50), m.get("h", st + 52)]
                samples = self.decoder.decode(wave, start, end, offset, read_now - decoded, context)
                if self.decoder.fmt == 6 and samples:
                    m.put("H", st + 48, context[0])
                    m.put("h", st + 50, context[1])
                    m.put("h", st + 52, context[2])
                n = len(samples)
                temp[position:position + n] = samples
                played += n
                decoded += n
                position += n
                offset += n
                if n == 0 or offset >= ((end - start) & 0xFFFFFFFF):
                    offset = 0

                    def end_buffer():
                        nonlocal index, consumed, played
                        m.put("B", st + 16 + index, 0)
                        m.put("i", st + 280, 0)
                        if wave["stream_ended"]:
                            played = 0
                        index = (index + 1) % 4
                        consumed += 1

                    if not wave["loop"]:
                        end_buffer()
                    else:
                        loops = m.get("i", st + 280) + 1
                        m.put("i", st + 280, loops)
                        if wave["loop_count"] >= 0 and (loops > wave["loop_count"] or n == 0):
                            end_buffer()
                        if n == 0:
                            starved = True
                            break
                        if reset_at_loop:
                            played = 0
            if skip:
                take = min(decoded, p.n - written)
                p.mix[out + written:out + written + take] = temp[:take]
            else:
                temp[position:history + read_now] = [0] * max(0, history + read_now - position)
                outputs, fraction = resample(p.tables, temp, ratio, fraction, write_now, quality)
                p.mix[out + written:out + written + write_now] = outputs
                for k in range(history):
                    m.put("h", st + 24 + 2 * k, temp[read_now + k])
            if starved and remaining > 0:
                break
            written += write_now
        m.put("i", st + 12, index)
        m.put("i", st + 20, consumed)
        m.put("q", st, played)
        m.put("I", st + 8, offset)
        m.put("q", st + 40, fraction)


def resample(tables, temp, ratio, fraction, count, quality):
    out = []
    if quality == 2:
        if ratio == 0x8000:
            return [temp[i] if i < len(temp) else 0 for i in range(count)], fraction
        index = 0
        for _ in range(count):
            at = index + (1 if fraction >= 0x4000 else 0)
            out.append(temp[at] if at < len(temp) else 0)
            fraction += ratio
            index += fraction >> 15
            fraction &= 0x7FFF
        return out, fraction
    if quality not in (0, 1):
        return [], fraction
    table = tables[(quality, 2 if ratio <= 0x8000 else 1 if ratio <= 0xA665 else 0)]
    index = 0
    for _ in range(count):
        row = table[(fraction >> 8) & 127]
        total = 0
        for k, coefficient in enumerate(row):
            sample = temp[index + k] if index + k < len(temp) else 0
            total += trunc_s64(f32(f32(float(sample) * coefficient) * 256.0))
        out.append(s32(total >> 8))
        fraction += ratio
        index += fraction >> 15
        fraction &= 0x7FFF
    return out, fraction


COMMANDS = {cid: Processor.unsupported for cid in range(256)}
COMMANDS.update({
    1: Processor.data_source, 2: Processor.data_source, 3: Processor.data_source, 4: Processor.data_source,
    5: Processor.data_source, 6: Processor.data_source, 7: Processor.volume, 8: Processor.volume_ramp,
    10: Processor.mix_command, 11: Processor.mix_ramp, 12: Processor.mix_ramp_grouped,
    13: Processor.depop_prepare, 14: Processor.depop_for_mix, 16: Processor.upsample, 17: Processor.down_mix,
    19: Processor.device_sink, 20: Processor.circular_sink, 24: Processor.clear, 25: Processor.copy,
})

# ---------------------------------------------------------------- tables

GIVEN_ROWS = {
    # (quality, table): {row: coefficients x 32768}
    (0, 0): {0: [6600, 19426, 6722, 3], 1: [6479, 19424, 6845, 9], 32: [3269, 18230, 10962, 317],
             64: [1221, 15064, 15185, 1266]},
    (0, 1): {0: [68, 32639, 69, -5], 1: [-200, 32630, 212, -15], 32: [-2133, 28226, 7153, -490],
             64: [-1459, 17787, 18151, -1495]},
    (0, 2): {0: [3195, 26287, 3329, -32], 1: [3064, 26281, 3467, -34], 32: [371, 23462, 9135, -209],
             64: [-336, 16603, 16848, -332]},
    (1, 0): {0: [-582, -23, 8740, 16386, 8833, 8, -590, 0], 1: [-573, -54, 8647, 16385, 8925, 40, -598, -1],
             32: [-332, -717, 5838, 15782, 11718, 1346, -827, -41],
             64: [-145, -923, 3278, 14107, 14173, 3350, -922, -150]},
    (1, 1): {0: [418, -2538, 6118, 24615, 6298, -2563, 417, 0], 1: [420, -2512, 5939, 24611, 6479, -2588, 415, 1],
             32: [356, -1510, 1163, 22920, 12502, -2895, 173, 60],
             64: [191, -477, -1847, 18410, 18582, -1784, -505, 196]},
    (1, 2): {0: [-12, 47, -134, 32767, 81, -16, 2, 0], 1: [-26, 108, -345, 32760, 301, -79, 17, -1],
             32: [-261, 1319, -4555, 29078, 9075, -2483, 636, -76],
             64: [-207, 1292, -4674, 19809, 20148, -4719, 1307, -211]},
}


def check_tables(tables):
    for (quality, lut), given in GIVEN_ROWS.items():
        rows = tables[(quality, lut)]
        scaled = [[c * 32768.0 for c in row] for row in rows]
        expected = dict(given)
        for phase, row in given.items():
            expected[127 - phase] = list(reversed(row))
        if (quality, lut) == (0, 1):
            expected[127] = [-5, 69, 32639, -68]
        for phase, row in expected.items():
            assert scaled[phase] == row, f"table {quality}/{lut} row {phase}: {scaled[phase]} != {row}"
        for phase, row in enumerate(scaled):
            assert all(c == int(c) for c in row), f"table {quality}/{lut} row {phase} is not in 1/32768"
            if phase not in expected:
                assert sum(row) == 32768, f"table {quality}/{lut} row {phase} sums to {sum(row)}"


# ---------------------------------------------------------------- edge cases


class FakeInfo:
    """An UpsamplerInfo's bytes for one channel state, in a plain buffer."""

    def __init__(self):
        self.memory = Memory([(0, bytes(96))])

    def get(self, fmt, offset):
        return self.memory.get(fmt, offset)

    def put(self, fmt, offset, value):
        self.memory.put(fmt, offset, value)


def check_edge_cases():
    """The reference against the values the commands' descriptions give."""
    half = 1 << 14
    for product, expected in ((half, 0), (0x5555, 0), (0x5556, 1), (3 * half // 2, 1),
                              (-half // 2, 0), (-half, -1), (-3 * half // 2, -1), (3 * half, 1), (-3 * half, -2)):
        assert narrow(product, 15) == expected, (product, narrow(product, 15))
    # A 0 -> 1 ramp over 240 samples steps by 136; the last sample is scaled by 32504.
    assert to_fixed(f32(f32(1.0 - 0.0) / f32(240.0)), 15) == 136
    assert 239 * 136 == 32504
    # Depop at 48000 Hz from 32768: 31529, then 30336.
    v, seen = 32768, []
    for _ in range(2):
        v = s32(s64(v * 31529) >> 15)
        seen.append(v)
    assert seen == [31529, 30336], seen
    # A constant 1000 upsampled by 3 stays 1000 at every phase once the history is full.
    state = Upsampler(FakeInfo(), 0)
    state.initialize(80)
    state.phase = 0
    outputs = state.produce(240, [1000] * 80)
    assert outputs[-30:] == [1000] * 30, outputs[-30:]
    assert (256000 * 32771) >> 23 == 1000
    # ADPCM scale 0 with the pair (2048, 0) gives yn1 plus the nibble.
    memory = Memory([(0x1000, bytes([0x00, 0x37] + [0] * 6)), (0x2000, struct.pack("<16h", 2048, *([0] * 15)))])
    decoder = Decoder(memory, 6, 0, 1, 0x2000, 32)
    context = [0, 100, 0]
    samples = decoder.decode({"address": 0x1000, "size": 8}, 0, 14, 0, 2, context)
    assert samples == [103, 110], samples
    # Float samples: 1.0 and 2.0 -> 32767, -1.0 -> -32767, NaN and 1e10 -> -32768.
    floats = struct.pack("<5f", 1.0, -1.0, 2.0, float("nan"), 1e10)
    decoder = Decoder(Memory([(0x1000, floats)]), 5, 0, 1, 0, 0)
    samples = decoder.decode({"address": 0x1000, "size": 20}, 0, 5, 0, 5, None)
    assert samples == [32767, -32767, 32767, -32768, -32768], samples
    # Low quality at ratio 1.0 copies the history and the new samples.
    out, fraction = resample({}, [1, 2, 3, 4, 5, 6], 0x8000, 0, 6, 2)
    assert out == [1, 2, 3, 4, 5, 6] and fraction == 0
    # Low quality picks the nearer sample, a tie going to the later one.
    out, _ = resample({}, [10, 20, 30, 40], 0x4000, 0x3FFF, 3, 2)
    assert out == [10, 20, 20], out


# ---------------------------------------------------------------- dump


def sections(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        tag = data[at:at + 4].decode()
        address, size = struct.unpack_from("<QQ", data, at + 4)
        yield tag, address, data[at + 20:at + 20 + size]
        at += 20 + size


def compare(name, frame, expected, actual, base):
    if expected == actual:
        return 0
    first = next(i for i in range(len(expected)) if expected[i] != actual[i])
    print(f"frame {frame}: {name} differs first at offset {first:#x} (address {base + first:#x}): "
          f"C++ {expected[first:first + 16].hex()} reference {actual[first:first + 16].hex()}")
    return 1


def main():
    tool, scene = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "dump.bin")
        subprocess.run([tool, scene, path], check=True, stdout=subprocess.DEVNULL)
        frames, tables, frame = [], {}, None
        for tag, address, data in sections(path):
            if tag == "TABL":
                taps = 4 if address < 3 else 8
                values = struct.unpack(f"<{len(data) // 4}f", data)
                tables[(address // 3, address % 3)] = [values[p * taps:(p + 1) * taps] for p in range(128)]
            elif tag == "FRAM":
                frame = {"number": address, "blocks": []}
                frames.append(frame)
            elif tag == "SINK":
                frame["blocks"].append((address, list(struct.unpack(f"<{len(data) // 2}h", data))))
            else:
                frame[tag] = (address, data)
    check_tables(tables)
    check_edge_cases()
    failures, kinds = 0, set()
    for frame in frames:
        memory = Memory([frame["LIST"], frame["WORK"], frame["GAME"]])
        processor = Processor(memory, frame["LIST"][0], tables)
        processor.run()
        kinds |= processor.kinds
        for (name, before, after) in (("command list", "LIST", "ALST"), ("work buffer", "WORK", "AWRK"),
                                      ("game memory", "GAME", "AGAM")):
            base = frame[before][0]
            data, _ = memory.find(base, len(frame[before][1]))
            failures += compare(name, frame["number"], frame[after][1], bytes(data), base)
        if processor.blocks != frame["blocks"]:
            print(f"frame {frame['number']}: device-sink blocks differ")
            failures += 1
    names = sorted(kinds)
    print(f"{scene}: {len(frames)} frames, command kinds {names}, {failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
