// Turns the 3D engine's draw methods into rasterizer draws: it assembles the
// draw being described (topology, ranges, bases, instances, inline indices),
// sequences instanced draws sent one instance at a time, and offers direct,
// indexed and indirect draws, clears and textured rectangles to the
// built-in macro programs.
#pragma once

#include <vector>

#include "common/common_types.h"
#include "video_core/engines/maxwell_3d.h"

namespace Tegra::Engines {

class Maxwell3D::DrawManager {
public:
    enum class DrawMode : u32 {
        Single = 0,
        Instanced = 1,
        InlineIndexed = 2,
    };

    struct VertexRange {
        u32 first = 0;
        u32 count = 0;
    };

    struct IndexRange {
        u32 start_high = 0;
        u32 start_low = 0;
        u32 end_high = 0;
        u32 end_low = 0;
        u32 format = 0;
        u32 first = 0;
        u32 count = 0;

        u64 StartAddress() const { return u64{start_high} << 32 | start_low; }
        u64 EndAddress() const { return u64{end_high} << 32 | end_low; }
    };

    struct DrawState {
        u32 topology = 0;
        DrawMode mode = DrawMode::Single;
        bool draw_indexed = false;
        u32 base_index = 0;
        VertexRange vertex_buffer;
        IndexRange index_buffer;
        u32 base_instance = 0;
        u32 instance_count = 0;
        std::vector<u8> inline_indices; // 32-bit little-endian each
    };

    struct IndirectParams {
        bool byte_count = false; // the vertex count is a byte count over `stride`
        bool indexed = false;
        bool has_count = false; // the draw count is read at count_address
        u64 count_address = 0;
        u64 commands_address = 0;
        u64 commands_size = 0; // bytes
        u64 max_draws = 0;
        u64 stride = 0;
    };

    struct DrawTextureState {
        float dst_x0 = 0.0f;
        float dst_y0 = 0.0f;
        float dst_x1 = 0.0f;
        float dst_y1 = 0.0f;
        float src_x0 = 0.0f;
        float src_y0 = 0.0f;
        float src_x1 = 0.0f;
        float src_y1 = 0.0f;
        u32 src_sampler = 0;
        u32 src_texture = 0;
    };

    explicit DrawManager(Maxwell3D& maxwell3d);

    // The draw action of a method the engine has just stored.
    void ProcessMethodCall(u32 method, u32 argument);
    // A run of inline indices for 0x57A, 0x57C or 0x4C1.
    void SetInlineIndexBuffer(u32 method, const u32* words, u32 amount);
    // Issues a pending instanced draw (after every macro).
    void DrawDeferred();

    void Clear(u32 layer_count);
    void DrawArray(u32 topology, u32 vertex_first, u32 vertex_count, u32 base_instance, u32 num_instances);
    void DrawIndex(u32 topology, u32 index_first, u32 index_count, u32 base_index, u32 base_instance,
                   u32 num_instances);
    void DrawArrayIndirect(u32 topology);
    void DrawIndexedIndirect(u32 topology, u32 index_first, u32 index_count);

    const DrawState& GetDrawState() const { return draw_state; }
    IndirectParams& GetIndirectParams() { return indirect_state; }
    const IndirectParams& GetIndirectParams() const { return indirect_state; }
    const DrawTextureState& GetDrawTextureState() const { return draw_texture_state; }

private:
    void SetInlineIndex(u32 index);
    void DrawBegin();
    void DrawEnd(u32 instance_count, bool force_draw);
    void DrawIndexSmall(u32 argument);
    void DrawTexture();
    void UpdateTopology();
    void CopyIndexRegisters();
    void ProcessDraw(bool draw_indexed, u32 instance_count);
    void ProcessDrawIndirect();

    Maxwell3D& maxwell3d;
    DrawState draw_state;
    IndirectParams indirect_state;
    DrawTextureState draw_texture_state;
};

} // namespace Tegra::Engines
