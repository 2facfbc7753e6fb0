// Hand-encoded NVN shader stages shared by the pipeline tests: a vertex
// stage that takes its position from generic attribute 3, fragment stages
// that write target 0, compute stages, and the guest memory they live in.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench.h"
#include "nvn/objects/program.h"
#include "nvn/objects/render_state.h"
#include "recording.h"
#include "stage_words.h"

namespace pipeline_programs {

using rt::nvn::ProgramStage;

inline constexpr uint32_t kProgramOffset = 0x30;

inline ProgramStage Place(uint32_t nvn_stage, const std::array<uint32_t, 20>& header, const std::vector<uint64_t>& words) {
    const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
    std::vector<uint8_t> bytes(kProgramOffset + 80 + words.size() * 8, 0);
    std::memcpy(bytes.data() + kProgramOffset, header.data(), 80);
    std::memcpy(bytes.data() + kProgramOffset + 80, words.data(), words.size() * 8);
    nvn_test::PutBytes(pool.storage, bytes);
    ProgramStage stage{};
    stage.stage = nvn_stage;
    stage.code = pool.storage;
    stage.program_offset = kProgramOffset;
    stage.program_size = static_cast<uint32_t>(80 + words.size() * 8);
    return stage;
}

// Vertex: position = generic attribute 3. Fragment: writes colour 0.
inline ProgramStage VertexStage() { return Place(0, VertexHeader(), VertexCode()); }
// Fragment: writes target 0 from R0..R3 (what the code leaves there).
inline ProgramStage FragmentStageOf(std::initializer_list<uint64_t> instructions) {
    return Place(1, FragmentHeader(), Instructions(instructions));
}
inline ProgramStage FragmentStage() { return FragmentStageOf({Exit()}); }

// Fragment: one colour, four floats as their bits.
inline ProgramStage ColourFragmentStage(const std::array<uint32_t, 4>& rgba) {
    return FragmentStageOf({Mov32i(0, rgba[0]), Mov32i(1, rgba[1]), Mov32i(2, rgba[2]), Mov32i(3, rgba[3]), Exit()});
}

inline constexpr uint32_t kRgba32Float = 46;
inline constexpr uint32_t kTriangles = 4;

inline uint64_t NewDevice() {
    const uint64_t builder = nvn_test::Alloc(64);
    const uint64_t device = nvn_test::Alloc(256);
    nvn_test::Call("nvnDeviceBuilderSetDefaults", {builder});
    nvn_test::Call("nvnDeviceInitialize", {device, builder});
    return device;
}

// The draw tests' colour: 1.0, 0.5, 0.25, 0.5 (RGBA8 255, 128, 64, 128).
inline constexpr std::array<uint32_t, 4> kPairColour = {0x3f800000, 0x3f000000, 0x3e800000, 0x3f000000};

// Binds the vertex stage and the one-colour fragment stage (made once per
// process, on one device) with an RGBA32F position at attribute 3 of
// stream 0 (stride 16) over `stream`, and a viewport of size x size.
inline void BindColourPair(rt::nvn::RenderState& s, const rt::nvn::BufferBinding& stream, uint32_t size) {
    static const uint64_t device = NewDevice();
    static const ProgramStage vertex = VertexStage();
    static const ProgramStage fragment = ColourFragmentStage(kPairColour);
    s.device = device;
    s.graphics_stages[0] = {vertex, true};
    s.graphics_stages[1] = {fragment, true};
    s.vertex_attrib_count = 4;
    s.vertex_attribs[3] = kRgba32Float;
    s.vertex_stream_count = 1;
    s.vertex_streams[0] = 16;
    s.vertex_buffers[0] = stream;
    s.viewports[0] = {0, 0, static_cast<float>(size), static_cast<float>(size)};
    s.depth_ranges[0] = {0, 1};
}

// A jump table of `entries` entries at c3[0x40] chooses between two exits.
inline std::vector<uint64_t> ComputeJumpThroughC3(uint32_t entries = 2) {
    Enc::CodeBuilder code;
    code.Add(Enc::Encode(Opcode::IMNMX_imm,
                         kAlways | Enc::Field(3, 0, 8) | Enc::Field(4, 8, 8) | Enc::Field(entries - 1, 20, 19)));
    code.Add(Enc::Encode(Opcode::SHL_imm, kAlways | Enc::Field(2, 0, 8) | Enc::Field(3, 8, 8) | Enc::Field(2, 20, 19)));
    code.Add(Ldc(1, 2, 3, 0x40));
    code.Add(Enc::Encode(Opcode::BRX, kAlways | Enc::FlowTestField(15) | Enc::Field(1, 8, 8)));
    code.Add(Exit());
    code.Add(Exit());
    return code.Words();
}

// A compute stage at a bundle start of a fresh pool.
inline ProgramStage PlaceCompute(const std::vector<uint64_t>& words) {
    constexpr uint32_t kComputeOffset = 0x80;
    const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
    std::vector<uint8_t> bytes(kComputeOffset + words.size() * 8, 0);
    std::memcpy(bytes.data() + kComputeOffset, words.data(), words.size() * 8);
    nvn_test::PutBytes(pool.storage, bytes);
    ProgramStage stage{};
    stage.stage = 5;
    stage.code = pool.storage;
    stage.program_offset = kComputeOffset;
    stage.program_size = static_cast<uint32_t>(words.size() * 8);
    stage.workgroup_size = {1, 1, 1};
    return stage;
}

} // namespace pipeline_programs
