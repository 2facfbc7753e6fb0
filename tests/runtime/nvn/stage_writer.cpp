// nvn_stage_writer OUT.h: writes the hand-encoded stages the NVN test titles
// draw with as a C header: for each stage, the 2048-byte control section
// nvnProgramSetShaders reads and the code memory it points into (program
// at kProgramOffset, after room for the layer's tag). Stages: "vertex"
// (position from generic attribute 3, RGBA32F) and "fragment" (target 0
// from c3[0..16), the fragment stage's uniform buffer slot 0).
// nvn_stage_writer --files DIR: the same two stages, a "compute" stage
// (one workgroup of one thread that only exits) and a "compute-bindless"
// stage (samples through a texture handle made by MOV32I, which no
// constant buffer holds: its translation fails after the front end) as
// stage files DIR/<stage>.ctrl and DIR/<stage>.code, the layout of
// extracted stages.
// nvn_stage_writer --scene OUT.h: the header of the nvn_scene title: the
// two stages above, "textured_vertex" (position and texture coordinates),
// "textured_fragment" (the texture bound at slot 0 tinted by uniform
// buffer slot 0) and "pattern" (a compute stage of 64 x 1 x 1 threads
// writing a 64 x 64 pattern into storage buffer 0).
// nvn_stage_writer --seed DIR: the vertex and fragment stages as seed files
// named as the stage extraction names them: "<16 hex digits>.ctrl" (the
// control section), ".code" (the code memory, as the title copies it into
// its pool) and ".asm" (the stage's assembly text, one statement a line).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene_stages.h"
#include "stage_words.h"

namespace stage_writer {

constexpr size_t kControlSize = 2048;
constexpr uint32_t kProgramOffset = 0x30;
// Compute programs have no header and start at a bundle start.
constexpr uint32_t kComputeOffset = 0x80;
constexpr uint32_t kComputeStage = 5;

struct Stage {
    const char* name;
    uint32_t nvn_stage;
    std::array<uint32_t, 20> header;
    std::vector<uint64_t> words;
    std::array<uint32_t, 3> workgroup{1, 1, 1}; // compute stages
};

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }

// The control section fields the layer reads (magic, format words, sizes,
// offsets, stage number); the rest stays zero.
std::vector<uint8_t> Control(const Stage& stage) {
    const bool compute = stage.nvn_stage == kComputeStage;
    const size_t header = compute ? 0 : 80;
    std::vector<uint8_t> bytes(kControlSize, 0);
    Put32(bytes, 0x000, 0x98761234);
    Put32(bytes, 0x00C, 0x120);
    Put32(bytes, 0x010, 0xB);
    Put32(bytes, 0x6F8, static_cast<uint32_t>(header + stage.words.size() * 8));
    Put32(bytes, 0x708, compute ? kComputeOffset : kProgramOffset);
    Put32(bytes, 0x714, stage.nvn_stage);
    if (compute) {
        for (size_t i = 0; i < 3; ++i) Put32(bytes, 0x748 + 4 * i, stage.workgroup[i]);
    }
    return bytes;
}

std::vector<uint8_t> Code(const Stage& stage) {
    if (stage.nvn_stage == kComputeStage) {
        std::vector<uint8_t> bytes(kComputeOffset + stage.words.size() * 8, 0);
        std::memcpy(&bytes[kComputeOffset], stage.words.data(), stage.words.size() * 8);
        return bytes;
    }
    std::vector<uint8_t> bytes(kProgramOffset + 80 + stage.words.size() * 8, 0);
    std::memcpy(&bytes[kProgramOffset], stage.header.data(), 80);
    std::memcpy(&bytes[kProgramOffset + 80], stage.words.data(), stage.words.size() * 8);
    return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// TEX.B R0, R1, R4 with the handle R4 = 0x1234 from an immediate.
std::vector<uint64_t> UntrackedHandleCode() {
    namespace pp = pipeline_programs;
    const uint64_t tex_bindless = pp::Enc::Encode(
        pp::Opcode::TEX_b, pp::kAlways | pp::Enc::Field(7, 51, 3) | pp::Enc::Field(0, 0, 8) | pp::Enc::Field(1, 8, 8) |
                               pp::Enc::Field(4, 20, 8) | pp::Enc::Field(2, 28, 3) | pp::Enc::Field(0xF, 31, 4));
    return pp::Instructions({pp::Mov32i(4, 0x1234), tex_bindless, pp::Exit()});
}

int WriteFiles(const std::string& dir) {
    namespace pp = pipeline_programs;
    const Stage stages[] = {{"vertex", 0, pp::VertexHeader(), pp::VertexCode()},
                            {"fragment", 1, pp::FragmentHeader(), pp::UniformColourCode()},
                            {"compute", kComputeStage, {}, pp::Instructions({pp::Exit()})},
                            {"compute-bindless", kComputeStage, {}, UntrackedHandleCode()}};
    for (const Stage& stage : stages) {
        const std::string stem = dir + "/" + stage.name;
        if (!WriteBytes(stem + ".ctrl", Control(stage)) || !WriteBytes(stem + ".code", Code(stage))) return 1;
    }
    return 0;
}

// FNV-1a 64 of the stage's program bytes: a name of its own per stage.
uint64_t NameHash(const std::vector<uint8_t>& code) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = kProgramOffset; i < code.size(); ++i) hash = (hash ^ code[i]) * 0x100000001b3ull;
    return hash;
}

// One stage's seed files, named by the hash of its program.
bool WriteSeed(const std::string& dir, const Stage& stage, const std::string& assembly) {
    const std::vector<uint8_t> code = Code(stage);
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(NameHash(code)));
    const std::string stem = dir + "/" + name;
    return WriteBytes(stem + ".ctrl", Control(stage)) && WriteBytes(stem + ".code", code) &&
           WriteBytes(stem + ".asm", std::vector<uint8_t>(assembly.begin(), assembly.end()));
}

int WriteSeeds(const std::string& dir) {
    namespace pp = pipeline_programs;
    const bool written = WriteSeed(dir, {"vertex", 0, pp::VertexHeader(), pp::VertexCode()},
                                   "ALD.F R0, vertex.attrib[3];\nMOV.F result.position, R0;\n") &&
                         WriteSeed(dir, {"fragment", 1, pp::FragmentHeader(), pp::UniformColourCode()},
                                   "LDC.F32X4 R0, buf3[0];\nMOV.F result.color, R0;\n");
    return written ? 0 : 1;
}

void WriteArray(std::FILE* out, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::fprintf(out, "static const uint8_t %s[%zu] __attribute__((aligned(8))) = {", name.c_str(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
    }
    std::fprintf(out, "\n};\n");
}

int Write(const char* path, const std::vector<Stage>& stages) {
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

std::vector<Stage> TriangleStages() {
    namespace pp = pipeline_programs;
    return {{"vertex", 0, pp::VertexHeader(), pp::VertexCode()},
            {"fragment", 1, pp::FragmentHeader(), pp::UniformColourCode()}};
}

std::vector<Stage> SceneStages() {
    namespace pp = pipeline_programs;
    namespace ss = scene_stages;
    std::vector<Stage> stages = TriangleStages();
    stages.push_back({"textured_vertex", 0, pp::VertexHeader(), ss::TexturedVertexCode()});
    stages.push_back({"textured_fragment", 1, ss::TexturedFragmentHeader(), ss::TexturedFragmentCode()});
    stages.push_back({"pattern", kComputeStage, {}, ss::PatternCode(), {ss::kPatternSize, 1, 1}});
    return stages;
}

} // namespace stage_writer

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--files") == 0) return stage_writer::WriteFiles(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) return stage_writer::WriteSeeds(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--scene") == 0) return stage_writer::Write(argv[2], stage_writer::SceneStages());
    if (argc != 2) {
        std::fprintf(stderr, "usage: nvn_stage_writer OUT.h | --scene OUT.h | --files DIR | --seed DIR\n");
        return 2;
    }
    return stage_writer::Write(argv[1], stage_writer::TriangleStages());
}
