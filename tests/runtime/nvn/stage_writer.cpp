// nvn_stage_writer OUT.h: writes the hand-encoded stages the NVN test titles
// draw with as a C header: for each stage, the 2048-byte control section
// nvnProgramSetShaders reads and the code memory it points into (program
// at kProgramOffset, after room for the layer's tag). Stages: "vertex"
// (position from generic attribute 3, RGBA32F) and "fragment" (target 0
// from c3[0..16), the fragment stage's uniform buffer slot 0).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stage_words.h"

namespace stage_writer {

constexpr size_t kControlSize = 2048;
constexpr uint32_t kProgramOffset = 0x30;

struct Stage {
    const char* name;
    uint32_t nvn_stage;
    std::array<uint32_t, 20> header;
    std::vector<uint64_t> words;
};

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

// The control section fields the layer reads (magic, format words, sizes,
// offsets, stage number); the rest stays zero.
std::vector<uint8_t> Control(const Stage& stage) {
    std::vector<uint8_t> bytes(kControlSize, 0);
    Put32(bytes, 0x000, 0x98761234);
    Put32(bytes, 0x00C, 0x120);
    Put32(bytes, 0x010, 0xB);
    Put32(bytes, 0x6F8, static_cast<uint32_t>(80 + stage.words.size() * 8));
    Put32(bytes, 0x708, kProgramOffset);
    Put32(bytes, 0x714, stage.nvn_stage);
    return bytes;
}

std::vector<uint8_t> Code(const Stage& stage) {
    std::vector<uint8_t> bytes(kProgramOffset + 80 + stage.words.size() * 8, 0);
    std::memcpy(&bytes[kProgramOffset], stage.header.data(), 80);
    std::memcpy(&bytes[kProgramOffset + 80], stage.words.data(), stage.words.size() * 8);
    return bytes;
}

void WriteArray(std::FILE* out, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::fprintf(out, "static const uint8_t %s[%zu] __attribute__((aligned(8))) = {", name.c_str(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
    }
    std::fprintf(out, "\n};\n");
}

int Write(const char* path) {
    namespace pp = pipeline_programs;
    const Stage stages[] = {{"vertex", 0, pp::VertexHeader(), pp::VertexCode()},
                            {"fragment", 1, pp::FragmentHeader(), pp::UniformColourCode()}};
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    std::fprintf(out, "/* Written by nvn_stage_writer: hand-encoded NVN stages. */\n#pragma once\n#include <stdint.h>\n\n");
    for (const Stage& stage : stages) {
        WriteArray(out, std::string("nvn_stage_") + stage.name + "_control", Control(stage));
        WriteArray(out, std::string("nvn_stage_") + stage.name + "_code", Code(stage));
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace stage_writer

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nvn_stage_writer OUT.h\n");
        return 2;
    }
    return stage_writer::Write(argv[1]);
}
