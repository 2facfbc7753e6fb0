#!/usr/bin/env python3
"""Cuts the Opus packets out of an Ogg Opus file (test tool).

Writes them to OUT the way a game hands them to the hardware Opus decoder:
each packet behind an 8-byte header (payload size, u32 big-endian, then 4
zero bytes). An OUT ending in ".c" gets them as C source instead, for a
test title to embed (kOpusPackets, kOpusPacketsSize, kOpusPreSkip,
kOpusChannels). Prints the OpusHead as JSON: channels, pre_skip, family,
streams, coupled and mapping (family 0: one stream, mono or coupled).

usage: ogg_opus_packets.py IN.opus OUT.bin
"""
import json
import struct
import sys


def packets(data):
    """Yields the logical packets of the file's one stream, in order."""
    pos = 0
    partial = b""
    while pos < len(data):
        if data[pos:pos + 4] != b"OggS":
            raise SystemExit(f"error: no Ogg page at byte {pos}")
        segment_count = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + segment_count]
        body = pos + 27 + segment_count
        for size in lacing:
            partial += data[body:body + size]
            body += size
            if size < 255:
                yield partial
                partial = b""
        pos = body
    if partial:
        yield partial


def opus_head(packet):
    if not packet.startswith(b"OpusHead"):
        raise SystemExit("error: the first packet is not an OpusHead")
    channels = packet[9]
    pre_skip = struct.unpack_from("<H", packet, 10)[0]
    family = packet[18]
    if family == 0:
        streams, coupled, mapping = 1, 1 if channels == 2 else 0, list(range(channels))
    else:
        streams, coupled = packet[19], packet[20]
        mapping = list(packet[21:21 + channels])
    return {"channels": channels, "pre_skip": pre_skip, "family": family,
            "streams": streams, "coupled": coupled, "mapping": mapping}


def write_c(path, framed, head):
    lines = ["/* Made by ogg_opus_packets.py: framed Opus packets. */", "#include <stdint.h>",
             "const unsigned int kOpusPacketsSize = %d;" % len(framed),
             "const unsigned int kOpusPreSkip = %d;" % head["pre_skip"],
             "const unsigned int kOpusChannels = %d;" % head["channels"],
             "const uint8_t kOpusPackets[] __attribute__((aligned(16))) = {"]
    for at in range(0, len(framed), 24):
        lines.append("  " + ", ".join(str(b) for b in framed[at:at + 24]) + ",")
    lines.append("};")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        all_packets = list(packets(f.read()))
    head = opus_head(all_packets[0])
    audio = [p for p in all_packets[1:] if not p.startswith(b"OpusTags")]
    framed = b"".join(struct.pack(">II", len(packet), 0) + packet for packet in audio)
    if sys.argv[2].endswith(".c"):
        write_c(sys.argv[2], framed, head)
    else:
        with open(sys.argv[2], "wb") as out:
            out.write(framed)
    head["packets"] = len(audio)
    print(json.dumps(head))


if __name__ == "__main__":
    main()
