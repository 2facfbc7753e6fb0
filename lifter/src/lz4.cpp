// LZ4 block decoder for the compressed segments of NSO modules.
#include <stdexcept>

#include "image.h"

namespace kestrune {
namespace {

// Reads the extension bytes of a 15-valued length field: each byte is added,
// and the run stops after the first byte that is not 255.
size_t ReadLengthExtension(const uint8_t*& p, const uint8_t* end) {
  size_t extra = 0;
  while (p < end) {
    uint8_t b = *p++;
    extra += b;
    if (b != 255) break;
  }
  return extra;
}

[[noreturn]] void WrongSize() {
  throw std::runtime_error("NSO: a segment decompressed to the wrong size");
}

}  // namespace

std::vector<uint8_t> Lz4DecodeBlock(const uint8_t* input, size_t input_size,
                                    size_t expected_size) {
  std::vector<uint8_t> out;
  if (input_size == 0) {
    if (expected_size != 0) WrongSize();
    return out;
  }
  out.reserve(expected_size);
  const uint8_t* p = input;
  const uint8_t* end = input + input_size;
  while (p < end) {
    uint8_t token = *p++;
    size_t literals = token >> 4;
    if (literals == 15) literals += ReadLengthExtension(p, end);
    if (static_cast<size_t>(end - p) < literals)
      throw std::runtime_error("NSO: bad LZ4 data (literals)");
    // Output never grows past the declared size, whatever the stream says.
    if (literals > expected_size - out.size()) WrongSize();
    out.insert(out.end(), p, p + literals);
    p += literals;
    if (p == end) break;

    if (end - p < 2) throw std::runtime_error("NSO: bad LZ4 data (offset)");
    size_t offset = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8;
    p += 2;
    size_t match = token & 15;
    if (match == 15) match += ReadLengthExtension(p, end);
    match += 4;
    if (offset == 0 || offset > out.size())
      throw std::runtime_error("NSO: bad LZ4 data (match)");
    if (match > expected_size - out.size()) WrongSize();
    // Byte by byte, so that an overlapping match repeats its pattern.
    size_t from = out.size() - offset;
    for (size_t i = 0; i < match; ++i) out.push_back(out[from + i]);
  }
  if (out.size() != expected_size) WrongSize();
  return out;
}

}  // namespace kestrune
