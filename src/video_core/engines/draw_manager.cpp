/*
 * Acts on draw registers the engine has already stored, reading most values back from them. Each
 * draw path fills the shared draw state, then ends in one of two functions that settle the
 * topology and call the rasterizer. That call carries at most the indexed flag and the instance
 * count; the rest of the draw stays in the state for readers. Instances begun one at a time are
 * only counted, and go out as one draw when a new sequence begins or DrawDeferred is called.
 */
#include "video_core/engines/draw_manager.h"

#include <cstring>

#include "video_core/dirty_flags.h"
#include "video_core/rasterizer_interface.h"

namespace Tegra::Engines {
namespace {

using Regs = Maxwell3D::Regs;

// Topology code of the instance and small-index draw words.
constexpr u32 InstanceTopology(u32 value) {
    return (value >> 28) & 0x7;
}

} // namespace

Maxwell3D::DrawManager::DrawManager(Maxwell3D& maxwell3d_) : maxwell3d{maxwell3d_} {}

void Maxwell3D::DrawManager::ProcessMethodCall(u32 method, u32 argument) {
    const u32 value = maxwell3d.GetRegisterValue(method);
    switch (method) {
    case Regs::DrawTextureTrigger:
        DrawTexture();
        break;
    case Regs::InstanceDrawFirst:
    case Regs::InstanceDrawNext:
        draw_state.mode = DrawMode::Instanced;
        draw_state.topology = InstanceTopology(value);
        // The word 0x40060010 gives topology 4, first vertex 16 and 6 vertices.
        draw_state.vertex_buffer = {value & 0xFFFF, (value >> 16) & 0xFFF};
        if (method == Regs::InstanceDrawFirst) {
            draw_state.base_instance = 0;
            // The count runs one past the instances drawn, so the next word gets base instance 1
            // and leaves 3, the one after gets base 2 and leaves 4. Each word is drawn at once as
            // a single instance.
            draw_state.instance_count = 2;
        } else {
            draw_state.base_instance = draw_state.instance_count - 1;
            draw_state.instance_count += 1;
        }
        ProcessDraw(false, 1);
        break;
    case Regs::InlineIndex4x8:
        // The lowest byte is the first index.
        for (u32 byte = 0; byte < 4; ++byte) {
            SetInlineIndex((value >> (8 * byte)) & 0xFF);
        }
        draw_state.mode = DrawMode::InlineIndexed;
        break;
    case Regs::InlineIndex32:
        SetInlineIndex(argument);
        draw_state.mode = DrawMode::InlineIndexed;
        break;
    case Regs::InlineIndex2x16:
        SetInlineIndex(value & 0xFFFF);
        SetInlineIndex(value >> 16);
        draw_state.mode = DrawMode::InlineIndexed;
        break;
    case Regs::DrawEnd:
        DrawEnd(1, false);
        break;
    case Regs::DrawBegin:
        DrawBegin();
        break;
    case Regs::IndexBufferCount:
        // Writing the count register is what makes the coming DrawEnd an indexed draw; without it
        // the vertex range is drawn.
        draw_state.draw_indexed = true;
        break;
    case Regs::SmallIndexDrawFirst:
    case Regs::SmallIndexDrawFirst + 1:
    case Regs::SmallIndexDrawFirst + 2:
        DrawIndexSmall(argument);
        break;
    case Regs::SmallIndexDrawNext:
    case Regs::SmallIndexDrawNext + 1:
    case Regs::SmallIndexDrawNext + 2:
        draw_state.instance_count += 1;
        DrawIndexSmall(argument);
        break;
    case Regs::ClearSurface:
        Clear(1);
        break;
    default:
        break;
    }
}

// Unpacks each word as ProcessMethodCall does for a single one; a method other than the two named
// here is read as four 8-bit indices. The indices add up over calls until DrawEnd draws them.
void Maxwell3D::DrawManager::SetInlineIndexBuffer(u32 method, const u32* words, u32 amount) {
    for (u32 i = 0; i < amount; ++i) {
        const u32 word = words[i];
        switch (method) {
        case Regs::InlineIndex32:
            SetInlineIndex(word);
            break;
        case Regs::InlineIndex2x16:
            SetInlineIndex(word & 0xFFFF);
            SetInlineIndex(word >> 16);
            break;
        default:
            for (u32 byte = 0; byte < 4; ++byte) {
                SetInlineIndex((word >> (8 * byte)) & 0xFF);
            }
            break;
        }
    }
    draw_state.mode = DrawMode::InlineIndexed;
}

// Each index takes four bytes whatever its width in the command word, so a word of four 8-bit
// indices adds 16 bytes. DrawEnd relies on this when it divides the size by 4.
void Maxwell3D::DrawManager::SetInlineIndex(u32 index) {
    u8 bytes[sizeof(u32)];
    std::memcpy(bytes, &index, sizeof(index));
    draw_state.inline_indices.insert(draw_state.inline_indices.end(), bytes, bytes + sizeof(bytes));
}

void Maxwell3D::DrawManager::DrawDeferred() {
    if (draw_state.mode != DrawMode::Instanced || draw_state.instance_count == 0) {
        return;
    }
    // The count holds only the begins that followed the first one, hence the added one: a first
    // begin and two next ones leave 2 and give a draw of 3 instances. Clearing it afterwards keeps
    // the next call from issuing the same sequence again.
    DrawEnd(draw_state.instance_count + 1, true);
    draw_state.instance_count = 0;
}

void Maxwell3D::DrawManager::Clear(u32 layer_count) {
    // With rendering disabled or no rasterizer bound, the clear is dropped, not kept for later.
    if (maxwell3d.render_enabled && maxwell3d.rasterizer != nullptr) {
        maxwell3d.rasterizer->Clear(layer_count);
    }
}

// Takes the whole draw from its arguments instead of the registers, though UpdateTopology may
// still replace the topology. The draw mode and the count of a pending sequence are left as they
// are.
void Maxwell3D::DrawManager::DrawArray(u32 topology, u32 vertex_first, u32 vertex_count, u32 base_instance,
                                       u32 num_instances) {
    draw_state.topology = topology;
    draw_state.vertex_buffer = {vertex_first, vertex_count};
    draw_state.base_instance = base_instance;
    ProcessDraw(false, num_instances);
}

void Maxwell3D::DrawManager::DrawIndex(u32 topology, u32 index_first, u32 index_count, u32 base_index,
                                       u32 base_instance, u32 num_instances) {
    draw_state.topology = topology;
    CopyIndexRegisters();
    // The arguments must be stored after CopyIndexRegisters, which sets first from its register.
    draw_state.index_buffer.first = index_first;
    draw_state.index_buffer.count = index_count;
    draw_state.base_index = base_index;
    draw_state.base_instance = base_instance;
    ProcessDraw(true, num_instances);
}

// Sets only the topology. Addresses, stride and draw limit have their place in indirect_state,
// which callers reach through GetIndirectParams.
void Maxwell3D::DrawManager::DrawArrayIndirect(u32 topology) {
    draw_state.topology = topology;
    ProcessDrawIndirect();
}

void Maxwell3D::DrawManager::DrawIndexedIndirect(u32 topology, u32 index_first, u32 index_count) {
    draw_state.topology = topology;
    CopyIndexRegisters();
    draw_state.index_buffer.first = index_first;
    draw_state.index_buffer.count = index_count;
    ProcessDrawIndirect();
}

void Maxwell3D::DrawManager::DrawBegin() {
    const u32 begin = maxwell3d.GetRegisterValue(Regs::DrawBegin);
    switch ((begin >> 26) & 0x3) {
    case 0: // first instance: ends a pending sequence
        // The pending draw must go out before the mode and topology are replaced, since DrawEnd
        // works from both.
        if (draw_state.mode == DrawMode::Instanced && draw_state.instance_count != 0) {
            DrawEnd(draw_state.instance_count + 1, true);
        }
        draw_state.instance_count = 0;
        draw_state.mode = DrawMode::Single;
        break;
    case 1: // next instance
        draw_state.instance_count += 1;
        draw_state.mode = DrawMode::Instanced;
        break;
    default:
        break;
    }
    // Set for the other begin codes too, which leave mode and count alone. DrawEnd does not read
    // the topology again, so this value lasts until something else sets it.
    draw_state.topology = begin & 0xFFFF;
}

void Maxwell3D::DrawManager::DrawEnd(u32 instance_count, bool force_draw) {
    switch (draw_state.mode) {
    case DrawMode::Instanced:
        // An ordinary end inside a sequence draws nothing and returns before draw_indexed is
        // cleared, so the forced draw still knows that it is indexed.
        if (!force_draw) {
            return;
        }
        [[fallthrough]];
    case DrawMode::Single:
        draw_state.base_instance = maxwell3d.GetRegisterValue(Regs::BaseInstance);
        draw_state.base_index = maxwell3d.GetRegisterValue(Regs::BaseVertex);
        if (draw_state.draw_indexed) {
            CopyIndexRegisters();
            // CopyIndexRegisters leaves the count out, so each of its callers sets it.
            draw_state.index_buffer.count = maxwell3d.GetRegisterValue(Regs::IndexBufferCount);
            ProcessDraw(true, instance_count);
        } else {
            draw_state.vertex_buffer = {maxwell3d.GetRegisterValue(Regs::VertexRangeFirst),
                                        maxwell3d.GetRegisterValue(Regs::VertexRangeCount)};
            ProcessDraw(false, instance_count);
        }
        // The next draw is indexed only if the count register is written again.
        draw_state.draw_indexed = false;
        break;
    case DrawMode::InlineIndexed:
        draw_state.base_instance = maxwell3d.GetRegisterValue(Regs::BaseInstance);
        draw_state.base_index = maxwell3d.GetRegisterValue(Regs::BaseVertex);
        CopyIndexRegisters();
        // Replaces the format just copied from the register, because the inline indices are stored
        // as 32-bit values. Twelve stored bytes make a count of 3.
        draw_state.index_buffer.format = 2;
        draw_state.index_buffer.count = static_cast<u32>(draw_state.inline_indices.size() / 4);
        maxwell3d.dirty.flags.set(VideoCommon::Dirty::IndexBuffer);
        ProcessDraw(true, instance_count);
        // Cleared only after the draw, which needs them, so that the next inline draw starts
        // empty.
        draw_state.inline_indices.clear();
        break;
    }
}

// Draws one instance at once from a packed word: first index in bits 0 to 15, count in bits 16 to
// 27, topology above. The first index from the word replaces the one copied from the register.
void Maxwell3D::DrawManager::DrawIndexSmall(u32 argument) {
    draw_state.base_instance = maxwell3d.GetRegisterValue(Regs::BaseInstance);
    draw_state.base_index = maxwell3d.GetRegisterValue(Regs::BaseVertex);
    CopyIndexRegisters();
    draw_state.index_buffer.first = argument & 0xFFFF;
    draw_state.index_buffer.count = (argument >> 16) & 0xFFF;
    draw_state.topology = argument >> 28;
    maxwell3d.dirty.flags.set(VideoCommon::Dirty::IndexBuffer);
    ProcessDraw(true, 1);
}

// Registers 0x5F2-0x5F7: addresses, format and first index.
void Maxwell3D::DrawManager::CopyIndexRegisters() {
    IndexRange& range = draw_state.index_buffer;
    range.start_high = maxwell3d.GetRegisterValue(Regs::IndexBufferStart);
    range.start_low = maxwell3d.GetRegisterValue(Regs::IndexBufferStart + 1);
    range.end_high = maxwell3d.GetRegisterValue(Regs::IndexBufferStart + 2);
    range.end_low = maxwell3d.GetRegisterValue(Regs::IndexBufferStart + 3);
    range.format = maxwell3d.GetRegisterValue(Regs::IndexBufferStart + 4);
    range.first = maxwell3d.GetRegisterValue(Regs::IndexBufferFirst);
}

void Maxwell3D::DrawManager::DrawTexture() {
    const auto reg = [this](u32 method) {
        // Signed fixed point with 12 fraction bits once divided by 4096: 6144 gives 1.5.
        return static_cast<float>(static_cast<s32>(maxwell3d.GetRegisterValue(method)));
    };
    const auto pair = [this](u32 method) {
        // Signed 64-bit fixed point with 32 fraction bits, low word in the first register. These
        // are source steps per destination pixel.
        const u64 bits = u64{maxwell3d.GetRegisterValue(method + 1)} << 32 | maxwell3d.GetRegisterValue(method);
        return static_cast<float>(static_cast<s64>(bits)) / 4294967296.0f;
    };
    DrawTextureState& state = draw_texture_state;
    state.dst_x0 = reg(Regs::DrawTexture) / 4096.0f;
    state.dst_y0 = reg(Regs::DrawTexture + 1) / 4096.0f;
    const float width = reg(Regs::DrawTexture + 2) / 4096.0f;
    const float height = reg(Regs::DrawTexture + 3) / 4096.0f;
    if ((maxwell3d.GetRegisterValue(Regs::WindowOrigin) & 1) != 0) {
        const u32 surface_height = maxwell3d.GetRegisterValue(Regs::SurfaceClipVertical) >> 16;
        // Measures the top from the other end of the surface: with a height of 720, 20 becomes
        // 700. It must come before dst_y1, which is derived from the result.
        state.dst_y0 = static_cast<float>(surface_height) - state.dst_y0;
    }
    state.dst_x1 = state.dst_x0 + width;
    state.dst_y1 = state.dst_y0 + height;
    state.src_x0 = reg(Regs::DrawTexture + 10) / 4096.0f;
    state.src_y0 = reg(Regs::DrawTexture + 11) / 4096.0f;
    // A step of 0.5 over a width of 200, starting at 10, ends at 110.
    state.src_x1 = pair(Regs::DrawTexture + 4) * width + state.src_x0;
    state.src_y1 = pair(Regs::DrawTexture + 6) * height + state.src_y0;
    state.src_sampler = maxwell3d.GetRegisterValue(Regs::DrawTexture + 8);
    state.src_texture = maxwell3d.GetRegisterValue(Regs::DrawTexture + 9);
    if (maxwell3d.rasterizer != nullptr) {
        maxwell3d.rasterizer->DrawTexture();
    }
}

// Replaces the topology of the draw state only while the control register is 1. Codes 1 and 2 map
// to 0 and 1, code 0 keeps the draw's own topology, and others are taken unchanged, so 4 stays 4.
void Maxwell3D::DrawManager::UpdateTopology() {
    if (maxwell3d.GetRegisterValue(Regs::TopologyControl) != 1) {
        return;
    }
    switch (const u32 override_code = maxwell3d.GetRegisterValue(Regs::TopologyOverride)) {
    case 0:
        break;
    case 1:
        draw_state.topology = 0; // points
        break;
    case 2:
        draw_state.topology = 1; // lines
        break;
    default:
        draw_state.topology = override_code;
        break;
    }
}

void Maxwell3D::DrawManager::ProcessDraw(bool draw_indexed, u32 instance_count) {
    UpdateTopology();
    // Stored before the render check, so the register follows the settled topology even when the
    // draw is dropped.
    maxwell3d.regs.draw_topology = draw_state.topology;
    if (maxwell3d.render_enabled && maxwell3d.rasterizer != nullptr) {
        maxwell3d.rasterizer->Draw(draw_indexed, instance_count);
    }
}

void Maxwell3D::DrawManager::ProcessDrawIndirect() {
    // The override applies to indirect draws as well, and must be settled before the rasterizer is
    // called.
    UpdateTopology();
    maxwell3d.regs.draw_topology = draw_state.topology;
    if (maxwell3d.render_enabled && maxwell3d.rasterizer != nullptr) {
        maxwell3d.rasterizer->DrawIndirect();
    }
}

} // namespace Tegra::Engines
