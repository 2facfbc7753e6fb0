/*
 * Orders the nodes of an edge matrix so that each node comes after the nodes it feeds. Initialize
 * carves the caller's buffer into two bit sets, a result list and a stack; Tsort then resets them,
 * walks the graph and leaves its answer for GetSortedResuls. A failed search resets everything
 * again, so no partial order can be read.
 */
#include "audio_core/renderer/nodes/node_states.h"

#include <algorithm>

#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

bool TestBit(std::span<const u64> bits, u32 node) {
    return (bits[node / 64] >> (node % 64)) & 1;
}

void PutBit(std::span<u64> bits, u32 node, bool value) {
    const u64 mask = u64{1} << (node % 64);
    bits[node / 64] = value ? bits[node / 64] | mask : bits[node / 64] & ~mask;
}

} // namespace

u64 NodeStates::BitSetWords(u32 node_count) {
    // Zero is handled apart because node_count - 1 would wrap. 64 nodes take 1 word, 65 take 2.
    return node_count == 0 ? 0 : (node_count - 1) / 64 + 1;
}

u64 NodeStates::GetWorkBufferSize(u32 node_count) {
    const u64 n = node_count;
    // For 10 nodes: 16 bytes of bit sets, 40 of results and 400 of stack, 456 in all.
    return 2 * BitSetWords(node_count) * sizeof(u64) + n * sizeof(u32) + n * n * sizeof(u32);
}

void NodeStates::Initialize(std::span<u8> buffer, u64 size, u32 node_count_) {
    // Everything is emptied before the size check, so a refused buffer leaves no views of an
    // earlier one. Tsort then succeeds with no results.
    found = done = {};
    results = stack = {};
    stack_count = result_count = node_count = 0;
    const u64 needed = GetWorkBufferSize(node_count_);
    // A buffer too small for the nodes holds no nodes at all.
    if (size < needed || buffer.size() < needed) {
        return;
    }
    const u64 words = BitSetWords(node_count_);
    const u64 n = node_count_;
    u8* at = buffer.data();
    // The 64-bit sets come first and the 32-bit arrays after them, so an 8-byte aligned buffer
    // keeps every part aligned.
    found = {reinterpret_cast<u64*>(at), words};
    done = {reinterpret_cast<u64*>(at) + words, words};
    at += 2 * words * sizeof(u64);
    results = {reinterpret_cast<u32*>(at), n};
    stack = {reinterpret_cast<u32*>(at) + n, n * n};
    node_count = node_count_;
    ResetState();
}

NodeStates::SearchState NodeStates::GetState(u32 node) const {
    if (TestBit(found, node)) {
        return SearchState::Found;
    }
    return TestBit(done, node) ? SearchState::Done : SearchState::Unknown;
}

// Each case writes both bits, so a node is never in both sets at once; Unknown is the absence of
// both.
void NodeStates::SetState(u32 node, SearchState state) {
    switch (state) {
    case SearchState::Unknown:
        PutBit(found, node, false);
        PutBit(done, node, false);
        return;
    case SearchState::Found:
        PutBit(found, node, true);
        PutBit(done, node, false);
        return;
    case SearchState::Done:
        PutBit(found, node, false);
        PutBit(done, node, true);
        return;
    }
    LOG_ERROR(Service_Audio, "Unknown node SearchState {}", static_cast<u32>(state));
}

void NodeStates::PushTsortResult(u32 node) {
    if (result_count < results.size()) {
        results[result_count++] = node;
    }
}

void NodeStates::ResetState() {
    std::fill(found.begin(), found.end(), 0);
    std::fill(done.begin(), done.end(), 0);
    std::fill(results.begin(), results.end(), 0xFFFFFFFFu);
    result_count = 0;
    stack_count = 0;
}

std::span<const u32> NodeStates::GetSortedResuls() const {
    // A successful sort records every node once, so this is the whole list; after a failed one the
    // count is 0 and the span is empty.
    return std::span<const u32>(results).last(result_count);
}

bool NodeStates::Tsort(const EdgeMatrix& edges) {
    return DepthFirstSearch(edges);
}

bool NodeStates::Push(u32 node) {
    if (stack_count >= stack.size()) {
        return false;
    }
    stack[stack_count++] = node;
    return true;
}

bool NodeStates::DepthFirstSearch(const EdgeMatrix& edges) {
    ResetState();
    // Nodes beyond the edge matrix are still visited and recorded, just without edges.
    const u32 edge_nodes = std::min(edges.GetNodeCount(), node_count);
    for (u32 start = 0; start < node_count; ++start) {
        if (GetState(start) == SearchState::Unknown) {
            Push(start);
        }
        while (stack_count > 0) {
            const u32 node = stack[stack_count - 1];
            switch (GetState(node)) {
            // Seeing a Found node on top again means that all it pushed has been popped, so its
            // successors are finished and it can be recorded. With edges 0 to 2 and 2 to 1, the
            // results are 1, 2, 0.
            case SearchState::Found:
                SetState(node, SearchState::Done);
                PushTsortResult(node);
                --stack_count;
                continue;
            // A node can be stacked twice while still Unknown. With edges 0 to 1, 0 to 2 and 2 to
            // 1, node 2 pushes 1 again; the upper copy is recorded and the lower one is dropped
            // here.
            case SearchState::Done:
                --stack_count;
                continue;
            case SearchState::Unknown:
                break;
            }
            // Marked before its edges are read, so an edge from a node to itself counts as a cycle
            // as well.
            SetState(node, SearchState::Found);
            for (u32 to = 0; to < edge_nodes; ++to) {
                if (!edges.Connected(static_cast<s32>(node), static_cast<s32>(to))) {
                    continue;
                }
                const SearchState state = GetState(to);
                // A Found node is still open on the current path, so an edge back to it closes a
                // loop.
                if (state == SearchState::Found) {
                    LOG_ERROR(Service_Audio,
                              "Cycle detected in the node graph, graph is not a DAG! Bailing to avoid an "
                              "infinite loop");
                    ResetState();
                    return false;
                }
                // The stack has room for n x n entries, more than a search
                // of n nodes can hold at once.
                if (state != SearchState::Done && !Push(to)) {
                    ResetState();
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace AudioCore::Renderer
