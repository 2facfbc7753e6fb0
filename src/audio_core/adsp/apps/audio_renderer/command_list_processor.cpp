/*
 * Executes a session's command list in place, one record after another. Initialize binds the
 * processor to a list and installs the callbacks through which commands read the clock, reach
 * guest memory and append audio; Process then walks on from the saved position. That position, the
 * processed count and the time stamps outlive a call, so a command whose Verify returns false
 * pauses the list and the next Process call tries the same command again. The caller tells a
 * paused list from a finished one by the remaining count.
 */
#include "audio_core/adsp/apps/audio_renderer/command_list_processor.h"

#include <cstring>

#include <fmt/format.h>

#include "audio_core/renderer/command/command_list_header.h"
#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/command/icommand.h"
#include "audio_core/sink/sink_stream.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/core_timing.h"
#include "core/hle/kernel/k_process.h"

namespace AudioCore::ADSP::AudioRenderer {
namespace {

// Goes through memcpy because the fields are picked out of raw bytes by offset, where reading
// through a typed pointer would depend on alignment and aliasing rules.
template <typename T>
T ReadAt(const u8* record, size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

void AppendToStream(const CommandListProcessor& processor, std::span<s16> block, u32 channels) {
    Sink::SinkStream* stream = processor.GetOutputSinkStream();
    if (stream == nullptr) {
        return;
    }
    stream->SetSystemChannels(channels);
    Sink::SinkBuffer buffer{};
    buffer.frames = 240;
    buffer.frames_played = 0;
    buffer.tag = reinterpret_cast<u64>(block.data());
    buffer.consumed = false;
    stream->AppendBuffer(buffer, block);
    // Checked after the append, so a paused stream already has this block when it starts.
    if (stream->IsPaused()) {
        stream->Start(false);
    }
}

bool ReadGuest(const CommandListProcessor& processor, u64 address, void* out, std::size_t size) {
    if (processor.memory == nullptr || !processor.memory->IsMapped(address, size)) {
        return false;
    }
    return processor.memory->ReadBlockUnsafe(address, out, size);
}

bool WriteGuest(const CommandListProcessor& processor, u64 address, const void* data, std::size_t size) {
    if (processor.memory == nullptr || !processor.memory->IsMapped(address, size)) {
        return false;
    }
    return processor.memory->WriteBlockUnsafe(address, data, size);
}

} // namespace

void CommandListProcessor::Initialize(Core::System& system_, Kernel::KProcess& process, u64 buffer, u64 size,
                                      Sink::SinkStream* stream_) {
    system = &system_;
    global_time_us = [](const CommandListProcessor& processor) { return processor.NowUs(); };
    append_sink_block = AppendToStream;
    read_guest = ReadGuest;
    write_guest = WriteGuest;
    memory = &process.GetMemory();
    stream = stream_;
    // The address is used directly as a host pointer, and the header is read at once, so it must
    // be filled in before this call. The counts are copied, so later changes to them in the header
    // do not affect this run.
    header = reinterpret_cast<Renderer::CommandListHeader*>(buffer);
    commands = reinterpret_cast<u8*>(buffer + sizeof(Renderer::CommandListHeader));
    commands_buffer_size = size;
    command_count = header->command_count;
    sample_count = header->sample_count;
    target_sample_rate = header->sample_rate;
    mix_buffers = header->samples_buffer;
    buffer_count = static_cast<u32>(static_cast<s32>(header->buffer_count));
    // Zero also tells Process that its timing has to start afresh.
    processed_command_count = 0;
    // No list before this one runs any more: lines of effect slots that
    // changed type can go.
    Renderer::FreeRetiredLines();
    reported_bad_index = false;
    reported_bad_memory = false;
}

u64 CommandListProcessor::NowUs() const {
    return system->CoreTiming().GetGlobalTimeUs();
}

u64 CommandListProcessor::Process(u32 session_id) {
    const u64 entry = NowUs();
    // With no command done yet the timing restarts, which includes a list that paused on its very
    // first command. Otherwise the gap since the previous call is added: an end_time of 1,000 and
    // an entry of 1,400 add 400.
    if (processed_command_count == 0) {
        start_time = entry;
        current_processing_time = 0;
    } else {
        current_processing_time += entry - end_time;
    }
    const bool dump = Settings::values.dump_audio_commands.GetValue();
    std::string dump_text = fmt::format("\nSession {}\n", session_id);
    const u8* first_command = reinterpret_cast<const u8*>(header) + sizeof(Renderer::CommandListHeader);

    while (processed_command_count < command_count) {
        const u32 magic = ReadAt<u32>(commands, Renderer::kCommandMagicOffset);
        if (magic != Renderer::kCommandMagic) {
            LOG_ERROR(Service_Audio, "Command has invalid magic! Expected 0xCAFEBABE, got {:08X}", magic);
            // Leaves without advancing, so the remaining count stays above zero and the list does
            // not count as finished.
            return NowUs() - entry;
        }
        const s16 size = ReadAt<s16>(commands, Renderer::kCommandSizeOffset);
        // Offset from the first record at which this one stops: a record starting at 64 with size
        // 32 ends at 96, which must not exceed the buffer size.
        const u64 end = static_cast<u64>(commands - first_command) + static_cast<u64>(static_cast<s64>(size));
        if (end > commands_buffer_size) {
            LOG_ERROR(Service_Audio, "Command exceeded command buffer, buffer size {:08X}, command ends at {:08X}",
                      commands_buffer_size, end);
            return NowUs() - entry;
        }
        auto& command = *reinterpret_cast<Renderer::ICommand*>(commands);
        if (dump) {
            command.Dump(*this, dump_text);
        }
        if (!command.Verify(*this)) {
            // Breaks out instead of returning, so that end_time is stored below; the next call
            // measures its gap from it.
            break;
        }
        // A disabled command is skipped but still counted as processed, otherwise the list could
        // not finish.
        if (command.enabled) {
            command.Process(*this);
        } else {
            dump_text += "\tDisabled!\n";
        }
        commands += size;
        ++processed_command_count;
    }

    // Logs a list only when its text differs from the last one logged, so an unchanging list does
    // not fill the log on every pass.
    if (dump && dump_text != last_dump) {
        LOG_WARNING(Service_Audio, "{}", dump_text);
        last_dump = std::move(dump_text);
    }
    end_time = NowUs();
    return end_time - entry;
}

} // namespace AudioCore::ADSP::AudioRenderer
