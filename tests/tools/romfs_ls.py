#!/usr/bin/env python3
"""Lists the files of a RomFS image with their sha256, in the format of
`sha256sum` over `find . -type f | LC_ALL=C sort`.

Written from the format's tables alone (header of ten u64 words, directory
and file tables with their hash tables); it shares no code with the runtime.
Every directory and file is also looked up through its hash bucket, so a
wrong hash, bucket count or chain shows as an error.

usage: romfs_ls.py <image> [--tree]   (--tree also prints directories)
"""
import hashlib
import struct
import sys

NONE = 0xFFFFFFFF


class RomFsError(Exception):
    pass


def entry_hash(parent_offset, name):
    value = parent_offset ^ 0x75BCD15
    for byte in name:
        value = ((value >> 5) | (value << 27)) & 0xFFFFFFFF
        value ^= byte
    return value


class Image:
    def __init__(self, data):
        if len(data) < 0x50:
            raise RomFsError("image shorter than its header")
        words = struct.unpack_from("<10Q", data, 0)
        (header_size, self.dir_hash_at, self.dir_hash_size, self.dir_table_at, self.dir_table_size,
         self.file_hash_at, self.file_hash_size, self.file_table_at, self.file_table_size,
         self.data_at) = words
        if header_size != 0x50:
            raise RomFsError("header size 0x%x" % header_size)
        end = self.file_table_at + self.file_table_size
        if end > len(data):
            raise RomFsError("tables end at 0x%x past the image (0x%x)" % (end, len(data)))
        self.data = data

    def _table(self, at, size):
        return self.data[at:at + size]

    def directory(self, offset):
        table = self._table(self.dir_table_at, self.dir_table_size)
        parent, sibling, child, first_file, hash_next, name_length = struct.unpack_from("<6I", table, offset)
        name = bytes(table[offset + 0x18:offset + 0x18 + name_length])
        return dict(parent=parent, sibling=sibling, child=child, file=first_file, next=hash_next, name=name)

    def file(self, offset):
        table = self._table(self.file_table_at, self.file_table_size)
        parent, sibling, data_offset, size, hash_next, name_length = struct.unpack_from("<IIQQII", table, offset)
        name = bytes(table[offset + 0x20:offset + 0x20 + name_length])
        return dict(parent=parent, sibling=sibling, offset=data_offset, size=size, next=hash_next, name=name)

    def _check_bucket(self, kind, hash_at, hash_size, lookup, offset, entry):
        buckets = hash_size // 4
        bucket = entry_hash(entry["parent"], entry["name"]) % buckets
        link = struct.unpack_from("<I", self.data, hash_at + 4 * bucket)[0]
        seen = 0
        while link != NONE:
            if link == offset:
                return
            link = lookup(link)["next"]
            seen += 1
            if seen > 1 << 20:
                raise RomFsError("%s hash chain loops" % kind)
        raise RomFsError("%s %r is not in its hash bucket %d" % (kind, entry["name"], bucket))

    def walk(self):
        """Yields (path, is_directory, file entry or None) in table order."""
        pending = [(0, b".")]
        while pending:
            offset, path = pending.pop(0)
            entry = self.directory(offset)
            self._check_bucket("directory", self.dir_hash_at, self.dir_hash_size, self.directory, offset, entry)
            yield path, True, None
            link = entry["file"]
            while link != NONE:
                item = self.file(link)
                if item["parent"] != offset:
                    raise RomFsError("file %r names parent 0x%x, listed under 0x%x" % (item["name"], item["parent"], offset))
                self._check_bucket("file", self.file_hash_at, self.file_hash_size, self.file, link, item)
                yield path + b"/" + item["name"], False, item
                link = item["sibling"]
            link = entry["child"]
            while link != NONE:
                child = self.directory(link)
                if child["parent"] != offset:
                    raise RomFsError("directory %r names parent 0x%x" % (child["name"], child["parent"]))
                pending.append((link, path + b"/" + child["name"]))
                link = child["sibling"]

    def file_bytes(self, item):
        start = self.data_at + item["offset"]
        if start + item["size"] > self.dir_hash_at:
            raise RomFsError("file %r runs into the tables" % item["name"])
        return self.data[start:start + item["size"]]


def listing(data, tree=False):
    image = Image(data)
    lines = []
    for path, is_directory, item in image.walk():
        if is_directory:
            if tree:
                lines.append((path, b"dir  " + path))
            continue
        digest = hashlib.sha256(image.file_bytes(item)).hexdigest().encode()
        lines.append((path, digest + b"  " + path))
    return [line for _, line in sorted(lines)]


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as stream:
        data = stream.read()
    try:
        for line in listing(data, "--tree" in argv[2:]):
            sys.stdout.buffer.write(line + b"\n")
    except (RomFsError, struct.error) as error:
        sys.stderr.write("romfs_ls: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
