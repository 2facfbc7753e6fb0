/*
 * Keeps the byte positions of a ring in the game's memory and attaches that memory, without
 * copying a sample here. Update takes in new settings when the in-use state changes or the sink is
 * marked to be skipped. UpdateForCommandGeneration moves the positions kept in the state bytes,
 * and the next Update reports one back to the game.
 */
#include "audio_core/renderer/sink/circular_buffer_sink_info.h"

#include <algorithm>

namespace AudioCore::Renderer {

void CircularBufferSinkInfo::CleanUp() {
    parameter.fill(0);
    type = Type::Invalid;
}

void CircularBufferSinkInfo::Update(ErrorInfo& error, OutStatus& out, const InParameter& in,
                                    const PoolMapper& mapper) {
    Parameter sent;
    std::memcpy(&sent, in.parameter, sizeof(sent));
    auto ring = ReadState<CircularBufferState>();
    out = {};
    if ((sent.in_use != 0) == used && !should_skip) {
        error = {};
        out.last_written_position = ring.last_pos2;
        return;
    }
    node_id = in.node_id;
    used = in.in_use != 0;
    if (used) {
        should_skip = !mapper.TryAttachBuffer(error, ring.address_info, sent.address, sent.size);
        // A ring of size 0 has no room for anything: nothing is written.
        should_skip = should_skip || sent.size == 0;
        WriteState(ring);
    }
    sent.input_count = std::min(sent.input_count, MaxInputs);
    std::memcpy(parameter.data(), &sent, sizeof(sent));
    out.last_written_position = ring.last_pos2;
}

void CircularBufferSinkInfo::UpdateForCommandGeneration() {
    const auto sent = ReadParameter<Parameter>();
    // An empty ring takes nothing, so its positions never move.
    if (!used || sent.size == 0) {
        return;
    }
    auto ring = ReadState<CircularBufferState>();
    // The positions shift down one step, so last_pos2 is two steps old. With 2 inputs of 240
    // samples a step is 960 bytes, and a ring of 3840 wraps to 0 on the fourth.
    ring.last_pos2 = ring.last_pos;
    ring.last_pos = ring.current_pos;
    ring.current_pos = (ring.current_pos + sent.input_count * sent.sample_count * 2) % sent.size;
    WriteState(ring);
}

} // namespace AudioCore::Renderer
