// Test tool: packs a three-segment AArch64 module (as laid out by the module
// kit: code, read-only data, data) into an NRO or NSO file.
//
//   pack-module --nro|--nso <in.elf> <out> [--compress <mask>] [--build-id <hex>]
//
// NSO segments whose bit is set in the mask (default 7) are LZ4-compressed.
// The module id is the ELF's GNU build id unless --build-id gives one.
#include <lz4.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ReadModule fills this by position, so reordering the fields would still compile but mix up the
// values. Memory beyond file_size is the zero-filled tail (bss).
struct Segment {
  uint64_t file_offset, vaddr, file_size, mem_size;
};

// Reads a T at any byte offset; memcpy avoids an unaligned access. The value is taken in host byte
// order, so ELF fields come out right on a little-endian host. In a 64-byte file an 8-byte read at
// 56 passes and one at 57 throws.
template <typename T>
T Get(const Bytes& b, uint64_t at) {
  if (at + sizeof(T) > b.size()) throw std::runtime_error("input ELF is truncated");
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// Writes v at an offset and grows the buffer with zeros if it ends too early. Callers spell out T
// because it sets the width of the field: a plain 0 would be written as an int.
template <typename T>
void Put(Bytes& b, uint64_t at, T v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
}

// One read of the file's size: a byte-wise copy of a title laid out at the
// game's addresses (50 MB) took seconds in the sanitizer build.
Bytes ReadFile(const std::string& path) {
  // Opening at the end makes tellg return the size; seekg then goes back for the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("cannot read " + path);
  Bytes bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// The id stays 32 zero bytes when no note supplies one. Its length must remain 32: both packers
// copy it to 0x40, and in an NSO the stored sizes start right after it at 0x60.
struct Module {
  std::vector<Segment> loads;
  Bytes build_id = Bytes(32, 0);
  Bytes file;
};

// Walks the ELF64 program headers and keeps loadable segments in header order, which the packers
// rely on: index 0 is code, 1 read-only data, 2 data.
Module ReadModule(const std::string& path) {
  Module m;
  m.file = ReadFile(path);
  uint64_t phoff = Get<uint64_t>(m.file, 32);
  uint16_t phentsize = Get<uint16_t>(m.file, 54), phnum = Get<uint16_t>(m.file, 56);
  for (uint16_t i = 0; i < phnum; ++i) {
    // With phoff 64 and phentsize 56, header 2 starts at 64 + 2 * 56 = 176.
    uint64_t ph = phoff + uint64_t{i} * phentsize;
    uint32_t type = Get<uint32_t>(m.file, ph);
    Segment s{Get<uint64_t>(m.file, ph + 8), Get<uint64_t>(m.file, ph + 16),
              Get<uint64_t>(m.file, ph + 32), Get<uint64_t>(m.file, ph + 40)};
    // Type 1 is PT_LOAD.
    if (type == 1) m.loads.push_back(s);
    if (type == 4) {  // PT_NOTE: take the GNU build id
      uint32_t namesz = Get<uint32_t>(m.file, s.file_offset);
      uint32_t descsz = Get<uint32_t>(m.file, s.file_offset + 4);
      // The note's header is three 4-byte words, then the name padded to a multiple of 4. For
      // "GNU" with its NUL, namesz is 4 and the id starts 16 bytes into the note.
      uint64_t desc = s.file_offset + 12 + ((namesz + 3) & ~3u);
      // A 20-byte id leaves the last 12 bytes zero, and a longer one is cut at 32. at() throws if
      // the id runs past the file.
      for (uint32_t k = 0; k < descsz && k < 32; ++k) m.build_id[k] = m.file.at(desc + k);
    }
  }
  if (m.loads.size() != 3) throw std::runtime_error("expected three loadable segments");
  return m;
}

// Copies only the bytes present in the file; the packers record the bss size separately.
Bytes SegmentBytes(const Module& m, const Segment& s) {
  return Bytes(m.file.begin() + static_cast<long>(s.file_offset),
               m.file.begin() + static_cast<long>(s.file_offset + s.file_size));
}

// Places each segment at its vaddr, so file offsets equal module addresses and gaps are zero. The
// header fields go in after the segments because they lie inside the first 0x80 bytes, where the
// code segment's copy would otherwise overwrite them.
Bytes PackNro(const Module& m) {
  Bytes out;
  for (const Segment& s : m.loads) {
    Bytes data = SegmentBytes(m, s);
    if (out.size() < s.vaddr + data.size()) out.resize(s.vaddr + data.size());
    std::copy(data.begin(), data.end(), out.begin() + static_cast<long>(s.vaddr));
  }
  // Makes room for the whole header; the id copy below does not grow the buffer.
  if (out.size() < 0x80) out.resize(0x80);
  std::memcpy(out.data() + 0x10, "NRO0", 4);
  Put<uint32_t>(out, 0x14, 0);
  // The total size is read after the last resize, so it covers any padding.
  Put<uint32_t>(out, 0x18, static_cast<uint32_t>(out.size()));
  Put<uint32_t>(out, 0x1c, 0);
  for (int i = 0; i < 3; ++i) {
    Put<uint32_t>(out, 0x20 + 8 * i, static_cast<uint32_t>(m.loads[i].vaddr));
    Put<uint32_t>(out, 0x24 + 8 * i, static_cast<uint32_t>(m.loads[i].file_size));
  }
  // The bss size: mem_size 0x3000 with file_size 0x1000 gives 0x2000.
  Put<uint32_t>(out, 0x38, static_cast<uint32_t>(m.loads[2].mem_size - m.loads[2].file_size));
  Put<uint32_t>(out, 0x3c, 0);
  std::copy(m.build_id.begin(), m.build_id.end(), out.begin() + 0x40);
  return out;
}

// The buffer starts at LZ4's worst-case size, so even incompressible data fits, and is then cut to
// the n bytes written.
Bytes Compress(const Bytes& in) {
  Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
  int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                               reinterpret_cast<char*>(out.data()),
                               static_cast<int>(in.size()), static_cast<int>(out.size()));
  if (n <= 0 && !in.empty()) throw std::runtime_error("LZ4 compression failed");
  out.resize(static_cast<size_t>(n));
  return out;
}

// Appends the segments one after another behind a 0x100-byte header, so the first lies at 0x100.
// Unlike in PackNro, file offsets and addresses are unrelated and both are recorded.
Bytes PackNso(const Module& m, unsigned compress_mask) {
  Bytes out(0x100, 0);
  std::memcpy(out.data(), "NSO0", 4);
  // Bit i stands for segment i: mask 5 compresses code and data and leaves read-only data as it
  // is.
  Put<uint32_t>(out, 0x0c, compress_mask & 7);
  for (int i = 0; i < 3; ++i) {
    Bytes data = SegmentBytes(m, m.loads[i]);
    Bytes stored = (compress_mask >> i) & 1 ? Compress(data) : data;
    // Taken before the insert, while the end of the buffer is still where this segment will start.
    uint32_t file_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), stored.begin(), stored.end());
    Put<uint32_t>(out, 0x10 + 16 * i, file_offset);
    Put<uint32_t>(out, 0x14 + 16 * i, static_cast<uint32_t>(m.loads[i].vaddr));
    // The size here is the unpacked one, and the size at 0x60 is what the file holds; they are
    // equal when the segment's bit is clear.
    Put<uint32_t>(out, 0x18 + 16 * i, static_cast<uint32_t>(data.size()));
    Put<uint32_t>(out, 0x60 + 4 * i, static_cast<uint32_t>(stored.size()));
  }
  Put<uint32_t>(out, 0x3c, static_cast<uint32_t>(m.loads[2].mem_size - m.loads[2].file_size));
  std::copy(m.build_id.begin(), m.build_id.end(), out.begin() + 0x40);
  return out;
}

// Always returns 32 bytes: "abcd" gives ab, cd and 30 zeros, and digits after the 64th are
// ignored. A pair that does not start with a number makes stoul throw, which main reports.
Bytes ParseHexBytes(const std::string& hex) {
  Bytes b(32, 0);
  for (size_t i = 0; i + 1 < hex.size() && i / 2 < 32; i += 2)
    b[i / 2] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s --nro|--nso <in.elf> <out> [--compress <mask>] [--build-id <hex>]\n", argv[0]);
    return 2;
  }
  try {
    std::string format = argv[1];
    // Must come before the options, since --build-id replaces the id read here.
    Module m = ReadModule(argv[2]);
    unsigned mask = 7;
    for (int i = 4; i + 1 < argc; i += 2) {
      std::string opt = argv[i];
      if (opt == "--compress") mask = static_cast<unsigned>(std::stoul(argv[i + 1], nullptr, 0));
      else if (opt == "--build-id") m.build_id = ParseHexBytes(argv[i + 1]);
      else throw std::runtime_error("unknown option " + opt);
    }
    Bytes out = format == "--nro" ? PackNro(m) : PackNso(m, mask);
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                   static_cast<std::streamsize>(out.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack-module: %s\n", e.what());
    return 1;
  }
  return 0;
}
