/*
 * Stores a directed graph as one bit per ordered pair of nodes, in memory the caller provides.
 * Initialize must come first, as it sets the node count that the other calls check against.
 */
#include "audio_core/renderer/nodes/edge_matrix.h"

#include <algorithm>

namespace AudioCore::Renderer {

u64 EdgeMatrix::GetWorkBufferSize(u32 node_count) {
    // Rounds up to whole words: 10 nodes need 100 bits, so 2 words or 16 bytes.
    const u64 bits = static_cast<u64>(node_count) * node_count;
    return (bits + 63) / 64 * sizeof(u64);
}

void EdgeMatrix::Initialize(std::span<u8> buffer, u64 size, u32 node_count_) {
    const u64 needed = GetWorkBufferSize(node_count_);
    // A buffer too small for the nodes holds no nodes at all.
    if (size < needed || buffer.size() < needed) {
        words = {};
        node_count = 0;
        return;
    }
    words = {reinterpret_cast<u64*>(buffer.data()), needed / sizeof(u64)};
    node_count = node_count_;
    std::fill(words.begin(), words.end(), 0);
}

void EdgeMatrix::Connect(s32 from, s32 to) {
    if (IsNode(from) && IsNode(to)) {
        // Rows belong to the source node: with 10 nodes, the edge from 6 to 5 is bit 65, which is
        // bit 1 of word 1.
        const u64 bit = Bit(from, to);
        words[bit / 64] |= u64{1} << (bit % 64);
    }
}

void EdgeMatrix::Disconnect(s32 from, s32 to) {
    if (IsNode(from) && IsNode(to)) {
        const u64 bit = Bit(from, to);
        words[bit / 64] &= ~(u64{1} << (bit % 64));
    }
}

bool EdgeMatrix::Connected(s32 from, s32 to) const {
    if (!IsNode(from) || !IsNode(to)) {
        return false;
    }
    const u64 bit = Bit(from, to);
    return (words[bit / 64] >> (bit % 64)) & 1;
}

// Clears the node's row only; edges that lead into it stay.
void EdgeMatrix::RemoveEdges(s32 from) {
    for (u32 to = 0; to < node_count; ++to) {
        Disconnect(from, static_cast<s32>(to));
    }
}

} // namespace AudioCore::Renderer
