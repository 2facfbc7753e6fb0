// Shader blobs and their frames for the scanner's tests: a stage's code and
// control sections, a blob around them, and its stored and LZ4 frames.
#pragma once

#include <cstring>
#include <random>
#include <string>

#include "seed/extract.h"

namespace rt::seed::test {

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Stage {
    Bytes code, control;
};

inline Stage MakeStage(uint32_t seed, uint32_t kind = 0x100) {
    std::mt19937 rng(seed);
    Stage s;
    Put32(s.code, 0x12345678);
    for (int i = 0; i < 60; ++i) s.code.push_back(static_cast<uint8_t>(rng() % 4));
    s.control.assign(kControlSize, 0);
    const uint32_t words[][2] = {{0, 0x98761234}, {12, 0x120}, {16, 0xB}, {1796, 64}, {1800, kind}, {40, static_cast<uint32_t>(rng())}};
    for (const auto& [at, value] : words) std::memcpy(&s.control[at], &value, 4);
    return s;
}

inline Bytes MakeBlob(const Stage& s, const std::string& assembly) {
    Bytes blob(kLslgs, kLslgs + 5);
    blob.resize(16, 0);
    blob.insert(blob.end(), s.code.begin(), s.code.end());
    blob.insert(blob.end(), s.control.begin(), s.control.end());
    blob.insert(blob.end(), assembly.begin(), assembly.end());
    blob.push_back(0);
    return blob;
}

inline Bytes StoredFrame(const Bytes& blob) {
    Bytes frame(20, 0xAA);
    Put32(frame, static_cast<uint32_t>(blob.size()));
    frame.insert(frame.end(), blob.begin(), blob.end());
    Put32(frame, static_cast<uint32_t>(blob.size()));
    frame.push_back(5);
    frame.resize(frame.size() + 20, 0xBB);
    return frame;
}

inline void PutLength(Bytes& block, size_t length) {
    for (length -= 15; length >= 255; length -= 255) block.push_back(255);
    block.push_back(static_cast<uint8_t>(length));
}

// The blob's LZ4 frame: "LSLGS" and a zero as literals, the header's other
// ten zeros as a match of distance 1, the rest as literals, and 300 more
// zeros at the end as a last match (a block that ends after a match).
inline Bytes CompressedFrame(Bytes blob) {
    blob.resize(blob.size() + 300, 0);
    Bytes block = {0x66, 'L', 'S', 'L', 'G', 'S', 0, 1, 0, 0xFF};
    const size_t rest = blob.size() - 16 - 300;
    PutLength(block, rest);
    block.insert(block.end(), blob.begin() + 16, blob.begin() + 16 + static_cast<std::ptrdiff_t>(rest));
    block.push_back(1);
    block.push_back(0);
    PutLength(block, 300 - 4);
    Bytes frame(20, 0xCC);
    Put32(frame, static_cast<uint32_t>(block.size()));
    frame.insert(frame.end(), block.begin(), block.end());
    Put32(frame, static_cast<uint32_t>(blob.size()));
    frame.push_back(0);
    return frame;
}

} // namespace rt::seed::test
