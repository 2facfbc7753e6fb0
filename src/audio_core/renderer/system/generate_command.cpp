// One audio frame's command list, trimmed to the time budget by dropping
// low-priority voices.
#include <algorithm>
#include <cstring>

#include "audio_core/adsp/apps/audio_renderer/audio_renderer.h"
#include "audio_core/audio_core.h"
#include "audio_core/renderer/audio_renderer_system_context.h"
#include "audio_core/renderer/command/command_buffer.h"
#include "audio_core/renderer/command/command_generator.h"
#include "audio_core/renderer/command/command_list_header.h"
#include "audio_core/renderer/command/command_records.h"
#include "audio_core/renderer/command/icommand.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "audio_core/renderer/system/system.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace AudioCore::Renderer {

namespace {

// The top four bits tell the kind of node: 0x10050000 >> 28 is 1, a voice, and its index is the
// 0x005 in bits 16 to 27.
constexpr bool IsVoiceNode(u32 node_id) {
    return (node_id >> 28) == 1;
}

constexpr u32 VoiceIndex(u32 node_id) {
    return (node_id >> 16) & 0xFFF;
}

bool IsDataSourceOrPerformance(u8 type) {
    const auto id = static_cast<CommandId>(type);
    return (type >= static_cast<u8>(CommandId::DataSourcePcmInt16Version1) &&
            type <= static_cast<u8>(CommandId::DataSourceAdpcmVersion2)) ||
           id == CommandId::Performance;
}

// Truncation to u32 of a value the game steers (drop parameter, limit):
// negative and NaN give 0, too large gives the maximum.
u32 SaturatingU32(f32 value) {
    // The test is negated so that NaN, for which the comparison is false, lands here too;
    // converting it, or a value out of range, to u32 would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<u32>(value);
}

} // namespace

u32 System::TimeBudgetBase() const {
    // The larger limit is tested first, so a revision supporting both gets 2304000 rather than
    // 2160000.
    if (behavior.IsAudioRendererProcessingTimeLimit80PercentSupported()) {
        return 2304000;
    }
    if (behavior.IsAudioRendererProcessingTimeLimit75PercentSupported()) {
        return 2160000;
    }
    return 2016000;
}

u64 System::GenerateCommand(std::span<u8> in_command_buffer, [[maybe_unused]] u64 command_buffer_size_) {
    PoolMapper::ClearUseState(memory_pool_workbuffer.data(), memory_pool_count);
    const u64 start = core.CoreTiming().GetGlobalTimeNs();

    // The header sits at the start of the command buffer. Its size and command count are filled in
    // at the end, once all commands exist; dropping voices only switches commands on or off in
    // place and changes neither.
    auto* header = new (in_command_buffer.data()) CommandListHeader{};
    header->buffer_count = static_cast<s16>(mix_buffer_count + voice_channels);
    header->sample_count = sample_count;
    header->samples_buffer = samples_workbuffer;
    header->sample_rate = sample_rate;

    if (performance_manager.IsInitialized()) {
        // Reports figures kept from the frame before, so it has to come before voices_dropped and
        // render_start_tick are set again further down.
        performance_manager.TapFrame(adsp_behind, voices_dropped, render_start_tick);
        adsp_behind = false;
        voices_dropped = 0;
        render_start_tick = 0;
    }

    s8 channel_count = 2;
    if (execution_mode == 0) {
        channel_count = static_cast<s8>(core.AudioCore().GetOutputSink().system_channels);
    }

    CommandBuffer command_buffer(in_command_buffer, sample_count, sample_rate, memory_pool_info,
                                 *command_processing_time_estimator, behavior);
    AudioRendererSystemContext render_context{};
    render_context.session_id = session_id;
    render_context.channels = channel_count;
    render_context.mix_buffer_count = mix_buffer_count;
    render_context.behavior = &behavior;
    render_context.depop_buffer = depop_buffer;
    render_context.upsampler_manager = upsampler_manager;
    render_context.memory_pool_info = &memory_pool_info;
    CommandGenerator generator(command_buffer, *header, render_context, voice_context, mix_context, effect_context,
                               sink_context, splitter_context,
                               performance_manager.IsInitialized() ? &performance_manager : nullptr);

    voice_context.SortInfo();
    generator.GenerateVoiceCommands();
    // Read between the voice and submix commands, so that the total taken later less this value is
    // the cost of submixes, final mix and sinks.
    const u32 voice_estimate = command_buffer.GetEstimatedTotal();
    const f32 drop_parameter = voice_drop_parameter.load();
    generator.GenerateSubMixCommands();
    generator.GenerateFinalMixCommands();
    generator.GenerateSinkCommands();

    if (drop_voice) {
        // What voices may use is the limit less the cost of those later commands. With a limit of
        // 100 percent, a base of 2016000, a drop parameter of 1.0, voices at 1500000 and a total
        // of 2100000, the budget is 2016000 - 600000 = 1416000, so at least 84000 has to be saved.
        const f32 limit = static_cast<f32>(render_time_limit_percent.load()) / 100.0f;
        f32 budget = limit * static_cast<f32>(TimeBudgetBase()) + static_cast<f32>(voice_estimate) * drop_parameter -
                     static_cast<f32>(command_buffer.GetEstimatedTotal()) * drop_parameter;
        budget = std::max(budget, 0.0f);
        voices_dropped = DropVoices(command_buffer, SaturatingU32(static_cast<f32>(voice_estimate) * drop_parameter),
                                    SaturatingU32(budget));
    }

    header->buffer_size = command_buffer.GetSizeUsed();
    header->command_count = command_buffer.GetCount();

    voice_context.UpdateStateByDspShared();
    if (behavior.IsEffectInfoVersion2Supported()) {
        effect_context.UpdateStateByDspShared();
    }

    total_command_generation_time += core.CoreTiming().GetGlobalTimeNs() - start;
    ++command_generation_count;
    render_start_tick = adsp.GetRenderingStartTick(session_id);
    ++frames_elapsed;
    return command_buffer.GetSizeUsed();
}

// Walks the finished command list from its front and disables whole voices, in list order, until
// the estimate fits the limit, a voice of priority 0 is met or the voice commands end. Returns how
// many voices were dropped.
u32 System::DropVoices(CommandBuffer& command_buffer, u32 estimated_process_time, u32 time_limit) {
    const u32 command_count = command_buffer.GetCount();
    const u64 used = command_buffer.GetSizeUsed();
    u8* const list = command_buffer.GetList().data();
    u64 offset = CommandBuffer::ListHeaderSize;
    const auto command_at = [&](u64 at) -> ICommand* {
        return at + sizeof(ICommand) <= used && used <= command_buffer.GetList().size() ? reinterpret_cast<ICommand*>(list + at) : nullptr;
    };
    // Moves at least one byte, so a size of 0 or less cannot hold the walk in place.
    const auto next = [&](const ICommand& command) { offset += static_cast<u64>(std::max<s16>(command.size, 1)); };

    u32 index = 0;
    ICommand* command = command_at(offset);
    while (index < command_count && command != nullptr && !IsDataSourceOrPerformance(command->type)) {
        next(*command);
        ++index;
        command = command_at(offset);
    }
    if (index >= command_count || command == nullptr) {
        return 0;
    }
    // Nothing is dropped when the walk stopped at a command that belongs to no voice, or when the
    // voices already fit the limit.
    if (!IsVoiceNode(command->node_id) || estimated_process_time <= time_limit) {
        return 0;
    }

    const f32 parameter = voice_drop_parameter.load();
    u32 dropped = 0;
    while (index < command_count && command != nullptr) {
        const u32 node_id = command->node_id;
        VoiceInfo& voice = voice_context.GetInfo(VoiceIndex(node_id));
        // A voice of priority 0 is kept, and so is each voice after it, even if the estimate is
        // still over the limit.
        if (voice.priority == 0) {
            break;
        }
        ++dropped;
        voice.voice_dropped = true;
        for (; index < command_count && command != nullptr && command->node_id == node_id;
             ++index, next(*command), command = command_at(offset)) {
            const auto id = static_cast<CommandId>(command->type);
            // The depop command is turned on as the rest of the voice goes off; performance
            // commands stay as they are and save nothing.
            if (id == CommandId::DepopPrepare) {
                command->enabled = true;
            } else if (id != CommandId::Performance && command->enabled) {
                command->enabled = false;
                const u32 saved = SaturatingU32(static_cast<f32>(command->estimated_process_time) * parameter);
                // Commands already off add no saving, and the min keeps the unsigned estimate from
                // wrapping below 0: with 500 left, a saving of 800 gives 0.
                estimated_process_time -= std::min(saved, estimated_process_time);
            }
        }
        // The count runs one ahead of the walk for every voice dropped.
        ++index;
        if (index >= command_count || command == nullptr || !IsVoiceNode(command->node_id) ||
            estimated_process_time <= time_limit) {
            break;
        }
    }
    return dropped;
}

} // namespace AudioCore::Renderer
