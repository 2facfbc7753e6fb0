// Which mix feeds which: an n x n bit matrix over a buffer of the renderer's
// work buffer. Nodes outside 0 to n - 1 have no edges.
#pragma once

#include <span>

#include "common/common_types.h"

namespace AudioCore::Renderer {

class EdgeMatrix {
public:
    static u64 GetWorkBufferSize(u32 node_count);

    void Initialize(std::span<u8> buffer, u64 size, u32 node_count);

    void Connect(s32 from, s32 to);
    void Disconnect(s32 from, s32 to);
    bool Connected(s32 from, s32 to) const;
    // Clears every edge from that node.
    void RemoveEdges(s32 from);
    u32 GetNodeCount() const { return node_count; }

private:
    bool IsNode(s32 node) const { return node >= 0 && static_cast<u32>(node) < node_count; }
    u64 Bit(s32 from, s32 to) const { return static_cast<u64>(from) * node_count + static_cast<u64>(to); }

    std::span<u64> words;
    u32 node_count{};
};

} // namespace AudioCore::Renderer
