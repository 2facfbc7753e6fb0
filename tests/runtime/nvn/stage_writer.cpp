// nvn_stage_writer OUT.h: writes the hand-encoded stages the NVN test titles
// draw with as a C header: for each stage, the 2048-byte control section
// nvnProgramSetShaders reads and the code memory it points into (program
// at kProgramOffset, after room for the layer's tag). Stages: "vertex"
// (position from generic attribute 3, RGBA32F) and "fragment" (target 0
// from c3[0..16), the fragment stage's uniform buffer slot 0).
// nvn_stage_writer --seed FOLDER: writes the same stages as seed files, as
// the stage extraction names them: "<16 hex digits>.ctrl" (the control
// section), ".code" (the code memory, as the title copies it into its pool)
// and ".asm" (the stage's assembly text, one statement a line).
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
    const char* assembly;
};

std::vector<Stage> Stages() {
    namespace pp = pipeline_programs;
    return {{"vertex", 0, pp::VertexHeader(), pp::VertexCode(),
             "ALD.F R0, vertex.attrib[3];\nMOV.F result.position, R0;\n"},
            {"fragment", 1, pp::FragmentHeader(), pp::UniformColourCode(),
             "LDC.F32X4 R0, buf3[0];\nMOV.F result.color, R0;\n"}};
}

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
    const std::vector<Stage> stages = Stages();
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

// FNV-1a 64 of the stage's program bytes: a name of its own per stage.
uint64_t NameHash(const std::vector<uint8_t>& code) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = kProgramOffset; i < code.size(); ++i) hash = (hash ^ code[i]) * 0x100000001b3ull;
    return hash;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool written = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

int WriteSeeds(const std::string& folder) {
    for (const Stage& stage : Stages()) {
        const std::vector<uint8_t> control = Control(stage);
        const std::vector<uint8_t> code = Code(stage);
        char name[17];
        std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(NameHash(code)));
        const std::string base = folder + "/" + name;
        if (!WriteFile(base + ".ctrl", control.data(), control.size()) ||
            !WriteFile(base + ".code", code.data(), code.size()) ||
            !WriteFile(base + ".asm", stage.assembly, std::strlen(stage.assembly))) {
            return 1;
        }
    }
    return 0;
}

} // namespace stage_writer

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--seed") return stage_writer::WriteSeeds(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nvn_stage_writer OUT.h | nvn_stage_writer --seed FOLDER\n");
        return 2;
    }
    return stage_writer::Write(argv[1]);
}
