// The topological sort of the mix graph: a depth-first search with an
// explicit stack over an EdgeMatrix. The two bit sets, the results and the
// stack live in a buffer of the renderer's work buffer.
#pragma once

#include <span>

#include "audio_core/renderer/nodes/edge_matrix.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class NodeStates {
public:
    enum class SearchState : u32 {
        Unknown = 0,
        Found = 1,
        Done = 2,
    };

    static u64 GetWorkBufferSize(u32 node_count);

    void Initialize(std::span<u8> buffer, u64 size, u32 node_count);

    SearchState GetState(u32 node) const;
    void SetState(u32 node, SearchState state);
    void PushTsortResult(u32 node);
    void ResetState();
    // False, after logging, when the graph has a cycle.
    bool Tsort(const EdgeMatrix& edges);
    u32 GetNodeCount() const { return node_count; }
    u32 GetResultCount() const { return result_count; }
    // The result-count last entries of the results: the finishing order.
    std::span<const u32> GetSortedResuls() const;

private:
    // Both bit sets have room for ((n - 1) rounded down to 64) + 64 bits.
    static u64 BitSetWords(u32 node_count);
    bool DepthFirstSearch(const EdgeMatrix& edges);
    bool Push(u32 node);

    std::span<u64> found;
    std::span<u64> done;
    std::span<u32> results;
    std::span<u32> stack;
    u64 stack_count{};
    u32 result_count{};
    u32 node_count{};
};

} // namespace AudioCore::Renderer
