// Walks one session's command list: checks each record, verifies it and
// runs it, and keeps its place when a command asks to resume later.
#pragma once

#include <span>
#include <string>

#include "common/common_types.h"

namespace Core {
class System;
namespace Memory {
class Memory;
}
} // namespace Core
namespace Kernel {
class KProcess;
}
namespace AudioCore::Sink {
class SinkStream;
}
namespace AudioCore::Renderer {
struct CommandListHeader;
}

namespace AudioCore::ADSP::AudioRenderer {

class CommandListProcessor {
public:
    void Initialize(Core::System& system, Kernel::KProcess& process, u64 buffer, u64 size,
                    Sink::SinkStream* stream);
    u32 GetRemainingCommandCount() const { return command_count - processed_command_count; }
    Sink::SinkStream* GetOutputSinkStream() const { return stream; }
    // Runs commands until the list ends or one stops it; microseconds spent.
    u64 Process(u32 session_id);

    Core::System* system{};
    // The global time in microseconds as the commands read it (the
    // performance stamps); set by Initialize, replaceable in tests.
    u64 (*global_time_us)(const CommandListProcessor&){};
    // Hands one device-sink block (240 frames of channels interleaved
    // samples) to the output stream and starts a paused stream; set by
    // Initialize, replaceable in tests.
    // Reads game memory for the commands; false (nothing read) when the
    // range is not mapped guest memory. Set by Initialize, replaceable in tests.
    bool (*read_guest)(const CommandListProcessor&, u64 address, void* out, std::size_t size){};
    // Writes game memory; false (nothing written) when the range is not
    // mapped guest memory.
    bool (*write_guest)(const CommandListProcessor&, u64 address, const void* data, std::size_t size){};
    void (*append_sink_block)(const CommandListProcessor&, std::span<s16> block, u32 channels){};
    Core::Memory::Memory* memory{};
    Sink::SinkStream* stream{};
    Renderer::CommandListHeader* header{};
    u8* commands{};
    u64 commands_buffer_size{};
    u32 command_count{};
    u32 sample_count{};
    u32 target_sample_rate{};
    std::span<s32> mix_buffers{};
    u32 buffer_count{};
    u32 processed_command_count{};
    u64 start_time{};
    u64 current_processing_time{};
    u64 end_time{};
    std::string last_dump{};
    // One log line per list for a record naming a buffer the list lacks or
    // game memory that is not mapped.
    mutable bool reported_bad_index{};
    mutable bool reported_bad_memory{};

private:
    u64 NowUs() const;
};

} // namespace AudioCore::ADSP::AudioRenderer
