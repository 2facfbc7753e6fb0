/*
 * Reads one update request section by section, applies it to the renderer's contexts and writes
 * the reply. Sections carry no marker: each method reads at input_pos, so the call order must
 * match the layout of the buffers. A section method first checks that its bytes fit and moves the
 * cursors only on success; those with a size in the input header mostly apply their records before
 * comparing that size. A failure can therefore leave contexts changed while the cursors stay put.
 * UpdateBehaviorInfo belongs before the sections that use the flags or append errors, and
 * CheckConsumedSize comes last.
 */
#include "audio_core/renderer/behavior/info_updater.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "audio_core/errors.h"
#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/memory/memory_pool_info.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "audio_core/renderer/mix/mix_context.h"
#include "audio_core/renderer/performance/performance_manager.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "audio_core/renderer/splitter/splitter_context.h"
#include "audio_core/renderer/voice/voice_context.h"
#include "common/logging/log.h"

namespace AudioCore::Renderer {

namespace {

constexpr u32 BehaviorRecordSize = 16;
constexpr u32 PoolInSize = sizeof(ZuntMemoryPoolInParameter);
constexpr u32 PoolOutSize = sizeof(ZuntMemoryPoolOutStatus);
constexpr u32 ChannelResourceInSize = sizeof(ZuntVoiceChannelResourceInParameter);
constexpr u32 VoiceOutSize = sizeof(ZuntVoiceOutStatus);
constexpr u32 EffectInSize = sizeof(ZuntEffectInParameter);
constexpr u32 MixInSize = sizeof(ZuntMixInParameter);
constexpr u32 DirtyMixHeaderSize = sizeof(ZuntDirtyMixHeader);
constexpr u32 SinkInSize = sizeof(ZuntSinkInParameter);
constexpr u32 SinkOutSize = sizeof(ZuntSinkOutStatus);
constexpr u32 PerformanceSize = 16;
// Upper limit for the record count that a dirty mix header may state.
constexpr u32 MaxDirtyMixCount = 256;
constexpr u32 RevisionMagicBase = 0x30564552; // "REV0"

// Turns 0x3F564552 into 15. A value between 0x100 and the base wraps: 0x100 gives 0xCF, or 207,
// which the limit of 15 in UpdateBehaviorInfo refuses.
u32 RevisionNumberOf(u32 magic) {
    return magic <= 0xFF ? magic : (magic - RevisionMagicBase) >> 24;
}

// Code 0 means no error, so callers can pass on every slot of a fixed array, filled or not.
void AppendIfError(BehaviorInfo& behavior, const BehaviorInfo::ErrorInfo& error) {
    if (error.error_code != 0) {
        behavior.AppendError(error);
    }
}

} // namespace

InfoUpdater::InfoUpdater(std::span<const u8> input_, std::span<u8> output_, Kernel::KProcess* process_,
                         BehaviorInfo& behavior_)
    : input(input_), output(output_), process(process_), behavior(behavior_) {
    // With a shorter buffer nothing is copied, and Fits then refuses every section.
    if (input.size() >= HeaderSize) {
        std::memcpy(&in_header, input.data(), HeaderSize);
    }
    if (output.size() >= HeaderSize) {
        std::memcpy(&out_header, output.data(), HeaderSize);
    }
    out_header.revision = behavior.GetProcessRevision();
    // Clears bytes 4 to 43, right behind the revision. Later bytes keep what the output buffer
    // held, which is why its header was copied in first; total_size is set after the clearing.
    std::memset(reinterpret_cast<u8*>(&out_header) + 4, 0, 40);
    out_header.total_size = HeaderSize;
    // Written already here, so the reply has a header even if the first section fails.
    WriteOutputHeader();
}

// Every section asks this before it touches the buffers, since ReadInput and WriteOutput check
// nothing. An exact fit passes. Even a request for 0 bytes needs both buffers to hold a header.
bool InfoUpdater::Fits(u64 in_bytes, u64 out_bytes) const {
    // The comparison keeps the unsigned subtraction from wrapping when the cursor lies beyond the
    // end of the buffer.
    const u64 in_left = input.size() > input_pos ? input.size() - input_pos : 0;
    const u64 out_left = output.size() > output_pos ? output.size() - output_pos : 0;
    return input.size() >= HeaderSize && output.size() >= HeaderSize && in_bytes <= in_left &&
           out_bytes <= out_left;
}

// Reads at an offset from the section's start, not from the buffer's. The copy makes the record's
// alignment in the buffer irrelevant. T has to be trivially copyable, and the range must have
// passed Fits.
template <typename T>
T InfoUpdater::ReadInput(u64 offset) const {
    T value;
    std::memcpy(&value, input.data() + input_pos + offset, sizeof(T));
    return value;
}

// Counterpart of ReadInput, relative to output_pos and under the same conditions.
template <typename T>
void InfoUpdater::WriteOutput(u64 offset, const T& value) {
    std::memcpy(output.data() + output_pos + offset, &value, sizeof(T));
}

void InfoUpdater::WriteOutputHeader() {
    if (output.size() >= HeaderSize) {
        std::memcpy(output.data(), &out_header, HeaderSize);
    }
}

// Closes an output section: for the 16-byte performance section it stores 16 in that field and
// adds 16 to both total_size and output_pos. It moves the cursor, so it runs once per section and
// after the section's last WriteOutput. The header is written again each time and so covers the
// sections finished so far.
void InfoUpdater::FinishOutputSection(u32 ZuntUpdateOutputHeader::*field, u32 size) {
    out_header.*field = size;
    out_header.total_size += size;
    output_pos += size;
    WriteOutputHeader();
}

u32 InfoUpdater::UpdateBehaviorInfo(BehaviorInfo& behavior_) {
    if (!Fits(BehaviorRecordSize, 0)) {
        return ResultInvalidUpdateInfo;
    }
    const auto in = ReadInput<ZuntBehaviorInParameter>(0);
    // The record has to repeat the user revision in its magic form. With user revision 5 only
    // 0x35564552 passes; a plain 5 is refused.
    if (RevisionNumberOf(in.revision) > 15 || in.revision != behavior_.GetUserRevision()) {
        return ResultInvalidUpdateInfo;
    }
    behavior_.ClearError();
    behavior_.UpdateFlags(in.flags);
    // Tested after the flags and the error list have changed, so both changes stay even when the
    // size is wrong.
    if (in_header.behaviour_size != BehaviorRecordSize) {
        return ResultInvalidUpdateInfo;
    }
    input_pos += BehaviorRecordSize;
    return ResultSuccess;
}

u32 InfoUpdater::UpdateMemoryPools(MemoryPoolInfo* pools, u32 pool_count) {
    if (!Fits(u64{pool_count} * PoolInSize, u64{pool_count} * PoolOutSize)) {
        return ResultInvalidUpdateInfo;
    }
    // Uses the force mapping flag of the current update, which is why the behavior section has to
    // be read earlier.
    const PoolMapper mapper(process, pools, pool_count, behavior.IsMemoryForceMappingEnabled());
    for (u32 i = 0; i < pool_count; ++i) {
        const auto in = ReadInput<ZuntMemoryPoolInParameter>(u64{i} * PoolInSize);
        ZuntMemoryPoolOutStatus out;
        // The status starts from the bytes already in the output buffer, so a field that the
        // mapper leaves alone goes back unchanged.
        std::memcpy(&out, output.data() + output_pos + u64{i} * PoolOutSize, sizeof(out));
        const auto state = mapper.Update(pools[i], in, out);
        WriteOutput(u64{i} * PoolOutSize, out);
        // States up to InUse let the loop go on; a higher one ends the update. Pools handled
        // before it keep their new state, and this pool's status has already been written.
        if (state > MemoryPoolInfo::ResultState::InUse) {
            LOG_WARNING(Service_Audio, "Invalid ResultState from updating memory pools");
            return ResultInvalidUpdateInfo;
        }
    }
    const u64 consumed = u64{pool_count} * PoolInSize;
    // The renderer's pool count decides how much is read; the header's size only has to agree with
    // it.
    if (in_header.memory_pools_size != consumed) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect memory pool size, header size={}, consumed={}",
                  in_header.memory_pools_size, consumed);
        return ResultInvalidUpdateInfo;
    }
    input_pos += consumed;
    FinishOutputSection(&ZuntUpdateOutputHeader::memory_pools_size, pool_count * PoolOutSize);
    return ResultSuccess;
}

u32 InfoUpdater::UpdateVoiceChannelResources(VoiceContext& voices) {
    const u32 count = voices.GetCount();
    if (!Fits(u64{count} * ChannelResourceInSize, 0)) {
        return ResultInvalidUpdateInfo;
    }
    for (u32 i = 0; i < count; ++i) {
        const auto in = ReadInput<ZuntVoiceChannelResourceInParameter>(u64{i} * ChannelResourceInSize);
        auto& resource = voices.GetChannelResource(i);
        resource.in_use = in.in_use != 0;
        // A resource that is not in use keeps its old mix volumes.
        if (resource.in_use) {
            std::copy_n(in.mix_volumes, MaxMixBuffers, resource.mix_volumes.begin());
        }
    }
    const u64 consumed = u64{count} * ChannelResourceInSize;
    if (in_header.voice_resources_size != consumed) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect voice resource size, header size={}, consumed={}",
                  in_header.voice_resources_size, consumed);
        return ResultInvalidUpdateInfo;
    }
    input_pos += consumed;
    return ResultSuccess;
}

namespace {

// The channel states a voice record names (channel 0's at least, which
// answers for the voice); false, after the context's index message, when an
// id or the channel count lies outside what the renderer was opened with.
bool CollectChannelStates(VoiceContext& voices, const ZuntVoiceInParameter& in,
                          std::array<VoiceState*, MaxChannels>& states, u32& count) {
    // Has to come before the loop, because the count bounds the index into states, which has
    // MaxChannels entries.
    if (in.channel_count > MaxChannels) {
        LOG_ERROR(Service_Audio, "Invalid voice channel count {}", in.channel_count);
        return false;
    }
    // A record with 0 channels still yields one state, that of its first resource id, so the
    // caller's span is never empty.
    count = std::max<u32>(in.channel_count, 1);
    for (u32 c = 0; c < count; ++c) {
        const u32 id = in.channel_resource_ids[c];
        if (!voices.IsChannelResourceIndex(id)) {
            voices.GetState(id);
            return false;
        }
        states[c] = &voices.GetState(id);
    }
    return true;
}

} // namespace

// Applies the voice records in the layout that the user revision selects. A record names its voice
// by id, while its status is written at the record's own position. A bad id or channel count skips
// that one record and does not fail the section.
u32 InfoUpdater::UpdateVoices(VoiceContext& voices, MemoryPoolInfo* pools, u32 pool_count) {
    const u32 count = voices.GetCount();
    const bool version2 = behavior.IsVoiceInParameterV2Supported();
    const u64 record_size = version2 ? sizeof(ZuntVoiceInParameterVersion2) : sizeof(ZuntVoiceInParameter);
    if (!Fits(count * record_size, u64{count} * VoiceOutSize)) {
        return ResultInvalidUpdateInfo;
    }
    const PoolMapper mapper(process, pools, pool_count, behavior.IsMemoryForceMappingEnabled());
    // Cleared for all voices before any record is read, since records may name voices in any
    // order. A voice that no accepted record names thus ends up out of use.
    for (u32 i = 0; i < count; ++i) {
        voices.GetInfo(i).in_use = false;
    }
    u32 active_channels = 0;
    for (u32 i = 0; i < count; ++i) {
        ZuntVoiceInParameter in;
        ZuntVoiceInParameterVersion2 in2{};
        // The larger record is reduced to the older layout, so the code below handles one type.
        // The full record is kept in in2 for the filter coefficients.
        if (version2) {
            in2 = ReadInput<ZuntVoiceInParameterVersion2>(i * record_size);
            in = ToVersion1(in2);
        } else {
            in = ReadInput<ZuntVoiceInParameter>(i * record_size);
        }
        // Written before the checks, so a record that is skipped reports a zeroed status instead
        // of old output bytes.
        WriteOutput(u64{i} * VoiceOutSize, ZuntVoiceOutStatus{});
        if (in.in_use == 0) {
            continue;
        }
        if (!voices.IsVoiceIndex(in.id)) {
            // The returned voice is not used; the record is passed over.
            voices.GetInfo(in.id);
            continue;
        }
        std::array<VoiceState*, MaxChannels> states{};
        u32 state_count = 0;
        if (!CollectChannelStates(voices, in, states, state_count)) {
            continue;
        }
        const std::span channel_states(states.data(), state_count);
        VoiceInfo& voice = voices.GetInfo(in.id);
        // A new voice starts from a clean slate: the reset has to precede UpdateParameters and
        // UpdateWaveBuffers, which then fill it from the record.
        if (in.is_new != 0) {
            voice.Initialize();
            for (VoiceState* state : channel_states) {
                std::memset(static_cast<void*>(state), 0, sizeof(VoiceState));
            }
        }
        // Slot 0 belongs to UpdateParameters, the rest to UpdateWaveBuffers, with room for two
        // errors per wave buffer. Unused slots keep code 0 and are not reported.
        std::array<BehaviorInfo::ErrorInfo, 1 + 2 * MaxWaveBuffers> errors{};
        voice.UpdateParameters(errors[0], in, mapper, behavior);
        if (version2) {
            // Both filters have three b and two a coefficients. They are taken from in2, the
            // unreduced record.
            for (size_t f = 0; f < 2; ++f) {
                voice.biquads_float[f].enabled = in2.biquads[f].enable != 0;
                std::copy_n(in2.biquads[f].b, 3, voice.biquads_float[f].b.begin());
                std::copy_n(in2.biquads[f].a, 2, voice.biquads_float[f].a.begin());
            }
        }
        // Set on every update, also to false, so the flag always matches the layout just read.
        voice.use_float_biquads = version2;
        voice.UpdateWaveBuffers(std::span(errors).subspan(1), in, channel_states, mapper, behavior);
        for (const auto& error : errors) {
            AppendIfError(behavior, error);
        }
        ZuntVoiceOutStatus out{};
        voice.WriteOutStatus(out, in, channel_states);
        WriteOutput(u64{i} * VoiceOutSize, out);
        // Adds the count as the record states it: a voice with 0 channels adds nothing, although
        // one state was used for it.
        active_channels += in.channel_count;
    }
    const u64 consumed = count * record_size;
    if (in_header.voices_size != consumed) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect voices size, header size={}, consumed={}",
                  in_header.voices_size, consumed);
        return ResultInvalidUpdateInfo;
    }
    input_pos += consumed;
    FinishOutputSection(&ZuntUpdateOutputHeader::voices_size, count * VoiceOutSize);
    // This is a number of channels, not of voices: one stereo and one mono voice give 3. It
    // changes only when the whole section was accepted.
    voices.SetActiveCount(active_channels);
    return ResultSuccess;
}

u32 InfoUpdater::UpdateEffects(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools,
                               u32 pool_count) {
    // User revision 9 and later get the status record that also carries a result state. The input
    // record has the same size in both versions.
    return behavior.IsEffectInfoVersion2Supported()
               ? UpdateEffectsVersion2(effects, renderer_active, pools, pool_count)
               : UpdateEffectsVersion1(effects, renderer_active, pools, pool_count);
}

u32 InfoUpdater::UpdateEffectsVersion1(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools,
                                       u32 pool_count) {
    return UpdateEffectsImpl(effects, renderer_active, pools, pool_count, false);
}

u32 InfoUpdater::UpdateEffectsVersion2(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools,
                                       u32 pool_count) {
    return UpdateEffectsImpl(effects, renderer_active, pools, pool_count, true);
}

namespace {

// Gives back an effect's work buffers before its slot changes type.
void ReleaseWorkBuffers(EffectInfoBase& effect, const PoolMapper& mapper) {
    // Decides for each buffer whether it has to be unmapped. A buffer in a mapped pool is unmapped
    // only if the pool can translate its address and size. One without a mapped pool is unmapped
    // only if it holds a force mapped address. The others are left alone.
    for (const AddressInfo& buffer : effect.GetWorkbuffers()) {
        const MemoryPoolInfo* pool = buffer.GetMemoryPool();
        if (pool != nullptr && pool->IsMapped()) {
            if (pool->Translate(buffer.GetCpuAddress(), buffer.GetSize()) != 0) {
                mapper.ForceUnmapPointer(buffer);
            }
        } else if (buffer.GetForceMappedDspAddress() != 0) {
            mapper.ForceUnmapPointer(buffer);
        }
    }
}

// Reports 3 for enabled and 4 for disabled. While the renderer is active, every usage except
// Disabled gives 3. While it is not, only New gives 3, so an effect in any other usage reports 4.
u8 EffectStatusState(const EffectInfoBase& effect, bool renderer_active) {
    using Usage = EffectInfoBase::UsageState;
    constexpr u8 Enabled = 3;
    constexpr u8 Disabled = 4;
    if (renderer_active) {
        return effect.GetUsage() == Usage::Disabled ? Disabled : Enabled;
    }
    return effect.GetUsage() == Usage::New ? Enabled : Disabled;
}

} // namespace

u32 InfoUpdater::UpdateEffectsImpl(EffectContext& effects, bool renderer_active, MemoryPoolInfo* pools,
                                   u32 pool_count, bool version2) {
    const u32 count = effects.GetCount();
    const u32 out_size = version2 ? sizeof(ZuntEffectOutStatusVersion2) : sizeof(ZuntEffectOutStatusVersion1);
    if (!Fits(u64{count} * EffectInSize, u64{count} * out_size)) {
        return ResultInvalidUpdateInfo;
    }
    const PoolMapper mapper(process, pools, pool_count, behavior.IsMemoryForceMappingEnabled());
    for (u32 i = 0; i < count; ++i) {
        ZuntEffectInParameter in = ReadInput<ZuntEffectInParameter>(u64{i} * EffectInSize);
        EffectInfoBase* effect = &effects.GetInfo(i);
        if (static_cast<u8>(effect->GetType()) != in.type) {
            // The work buffers are given back while the old object still exists, as ResetEffect
            // puts another effect in its slot. The pointer is then taken from its result, and the
            // old one must not be used.
            ReleaseWorkBuffers(*effect, mapper);
            effect = &ResetEffect(effect, static_cast<EffectInfoBase::Type>(in.type));
        }
        BehaviorInfo::ErrorInfo error{};
        if (version2) {
            // Both versions read the same input bytes; the record type only selects the Update
            // overload. Each record type has to be at least as large as the input parameter.
            EffectInfoBase::InParameterVersion2 record;
            std::memcpy(static_cast<void*>(&record), &in, sizeof(in));
            effect->Update(error, record, mapper);
        } else {
            EffectInfoBase::InParameterVersion1 record;
            std::memcpy(static_cast<void*>(&record), &in, sizeof(in));
            effect->Update(error, record, mapper);
        }
        AppendIfError(behavior, error);
        const u64 at = u64{i} * out_size;
        if (version2) {
            ZuntEffectOutStatusVersion2 out{};
            out.usage = EffectStatusState(*effect, renderer_active);
            // A new effect has both copies of its result state initialized, the one shared with
            // the DSP and the renderer's own. This comes before UpdateResultState, which reads the
            // latter for the reply.
            if (in.is_new != 0) {
                effect->InitializeResultState(effects.GetDspSharedResultState(i));
                effect->InitializeResultState(effects.GetResultState(i));
            }
            EffectResultState result{};
            // The result goes through a local state, from which only as many bytes as the output
            // record holds are copied.
            effect->UpdateResultState(result, effects.GetResultState(i));
            std::memcpy(out.result_state, result.state.data(), sizeof(out.result_state));
            WriteOutput(at, out);
        } else {
            ZuntEffectOutStatusVersion1 out{};
            out.usage = EffectStatusState(*effect, renderer_active);
            WriteOutput(at, out);
        }
    }
    const u64 consumed = u64{count} * EffectInSize;
    if (in_header.effects_size != consumed) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect effects size, header size={}, consumed={}",
                  in_header.effects_size, consumed);
        return ResultInvalidUpdateInfo;
    }
    input_pos += consumed;
    FinishOutputSection(&ZuntUpdateOutputHeader::effects_size, count * out_size);
    return ResultSuccess;
}

u32 InfoUpdater::UpdateSplitterInfo(SplitterContext& splitters) {
    // The size is taken from the header because this section has no fixed length. The context gets
    // exactly that many bytes, so no consumed size is compared afterwards, and a size of 0 passes
    // an empty span.
    const u32 size = in_header.splitter_size;
    if (!Fits(size, 0)) {
        return ResultInvalidUpdateInfo;
    }
    if (!splitters.Update(input.subspan(input_pos, size))) {
        return ResultInvalidUpdateInfo;
    }
    input_pos += size;
    return ResultSuccess;
}

// Checks all records before UpdateMixes changes any mix, so a bad record leaves the mixes as they
// were. It reads the input without a bounds check of its own and depends on the caller's Fits.
bool InfoUpdater::ValidateMixes(const MixContext& mixes, u32 mix_buffer_count, u64 first, u32 count,
                                bool dirty) const {
    const s32 mix_count = mixes.GetCount();
    u64 buffers = 0;
    for (u32 i = 0; i < count; ++i) {
        const auto in = ReadInput<ZuntMixInParameter>(first + u64{i} * MixInSize);
        // Only dirty records are looked up by their id, so only there is the id checked, even for
        // a mix that is not in use.
        if (dirty && (in.mix_id < 0 || in.mix_id >= mix_count)) {
            LOG_ERROR(Service_Audio, "Invalid mix id {} in a dirty mix record, mix count {}", in.mix_id, mix_count);
            return false;
        }
        if (in.in_use == 0) {
            continue;
        }
        // Only the low 16 bits count, read as signed: 0x10004 gives 4, while 0x8000 gives -32768
        // and is refused.
        const auto buffer_count = static_cast<s16>(in.buffer_count & 0xFFFF);
        if (buffer_count < 0 || buffer_count > static_cast<s32>(MaxMixBuffers)) {
            LOG_ERROR(Service_Audio, "Invalid mix buffer count {} for mix {}", buffer_count, in.mix_id);
            return false;
        }
        buffers += static_cast<u64>(buffer_count);
        const bool no_destination = in.dest_mix_id == UnusedMixId;
        // An id equal to the mix count is already too high. The final mix is exempt from this
        // test, as is a mix without a destination.
        if (!no_destination && in.dest_mix_id >= mix_count && in.mix_id != FinalMixId) {
            return false;
        }
    }
    // The mixes in use share the renderer's buffers: with 8 of them, mixes of 2 and 6 pass, and
    // mixes of 2 and 7 do not.
    return buffers <= mix_buffer_count;
}

u32 InfoUpdater::UpdateMixes(MixContext& mixes, u32 mix_buffer_count, EffectContext& effects,
                             SplitterContext& splitters) {
    // From user revision 7 on the section starts with a header that states how many records
    // follow, and each names its mix by id. Earlier revisions send one record for every mix,
    // matched by position and without a header.
    const bool dirty = behavior.IsMixInParameterDirtyOnlyUpdateSupported();
    u32 count = static_cast<u32>(mixes.GetCount());
    u64 first = 0;
    if (dirty) {
        if (!Fits(DirtyMixHeaderSize, 0)) {
            return ResultInvalidUpdateInfo;
        }
        const auto header = ReadInput<ZuntDirtyMixHeader>(0);
        if (header.mix_count > MaxDirtyMixCount) {
            LOG_ERROR(Service_Audio, "Invalid mix count from dirty parameter: count={}, magic=0x{:X}, expected_size={}",
                      header.mix_count, header.magic, in_header.mixes_size);
            return ResultInvalidUpdateInfo;
        }
        count = header.mix_count;
        first = DirtyMixHeaderSize;
    }
    // The order matters: ValidateMixes reads every record and may run only once Fits has confirmed
    // that they are all there.
    if (mix_buffer_count == 0 || !Fits(first + u64{count} * MixInSize, 0) ||
        !ValidateMixes(mixes, mix_buffer_count, first, count, dirty)) {
        return ResultInvalidUpdateInfo;
    }
    bool sort_needed = false;
    for (u32 i = 0; i < count; ++i) {
        const auto in = ReadInput<ZuntMixInParameter>(first + u64{i} * MixInSize);
        MixInfo& mix = mixes.GetInfo(dirty ? in.mix_id : static_cast<s32>(i));
        const bool in_use = in.in_use != 0;
        // A mix that changes between used and unused alters the graph and forces a sort. One that
        // is switched off also loses its effect order and skips the update; one that is switched
        // on goes on to Update below.
        if (mix.in_use != in_use) {
            mix.in_use = in_use;
            sort_needed = true;
            if (!in_use) {
                mix.ClearEffectProcessingOrder();
                continue;
            }
        }
        if (mix.in_use) {
            // The compound assignment always calls Update, even when a sort is already due. A
            // short-circuiting or would skip the mix's parameters.
            sort_needed |= mix.Update(mixes.GetEdgeMatrix(), in, effects, splitters, behavior);
        }
    }
    if (sort_needed) {
        if (behavior.IsSplitterSupported() && splitters.UsingSplitter()) {
            // This sort can fail, and the section is then refused although the mixes have already
            // been updated.
            if (!mixes.TSortInfo(splitters)) {
                return ResultInvalidUpdateInfo;
            }
        } else {
            mixes.SortInfo();
        }
    }
    // Includes the dirty header where there is one, so the header's size has to count it too. This
    // section writes no output.
    const u64 consumed = first + u64{count} * MixInSize;
    if (in_header.mixes_size != consumed) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect mixes size, header size={}, consumed={}",
                  in_header.mixes_size, consumed);
        return ResultInvalidUpdateInfo;
    }
    input_pos += consumed;
    return ResultSuccess;
}

u32 InfoUpdater::UpdateSinks(SinkContext& sinks, MemoryPoolInfo* pools, u32 pool_count) {
    const u32 count = sinks.GetCount();
    if (!Fits(u64{count} * SinkInSize, u64{count} * SinkOutSize)) {
        return ResultInvalidUpdateInfo;
    }
    const PoolMapper mapper(process, pools, pool_count, behavior.IsMemoryForceMappingEnabled());
    for (u32 i = 0; i < count; ++i) {
        const auto in = ReadInput<ZuntSinkInParameter>(u64{i} * SinkInSize);
        SinkInfoBase* sink = &sinks.GetInfo(i);
        if (static_cast<u8>(sink->GetType()) != in.type) {
            // Rebuilding can replace the object in the slot, so the returned sink is used from
            // here on.
            sink = &RebuildSink(sink, in.type);
        }
        BehaviorInfo::ErrorInfo error{};
        ZuntSinkOutStatus out;
        // As with the memory pools, the status starts from the bytes already in the output buffer.
        std::memcpy(&out, output.data() + output_pos + u64{i} * SinkOutSize, sizeof(out));
        sink->Update(error, out, in, mapper);
        WriteOutput(u64{i} * SinkOutSize, out);
        AppendIfError(behavior, error);
    }
    const u64 consumed = u64{count} * SinkInSize;
    if (in_header.sinks_size != consumed) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect sinks size, header size={}, consumed={}",
                  in_header.sinks_size, consumed);
        return ResultInvalidUpdateInfo;
    }
    input_pos += consumed;
    FinishOutputSection(&ZuntUpdateOutputHeader::sinks_size, count * SinkOutSize);
    return ResultSuccess;
}

u32 InfoUpdater::UpdatePerformanceBuffer(std::span<u8> performance_output, PerformanceManager* manager) {
    if (!Fits(PerformanceSize, PerformanceSize)) {
        return ResultInvalidUpdateInfo;
    }
    const auto in = ReadInput<ZuntPerformanceInParameter>(0);
    ZuntPerformanceOutStatus out{};
    // Without an initialized manager the status stays zero, but the section is still read and
    // answered, so the cursors remain in step with the layout.
    if (manager != nullptr && manager->IsInitialized()) {
        // The histories go to the separate performance buffer; only the size returned by the copy
        // goes into the reply.
        out.history_size = manager->CopyHistories(performance_output);
        manager->SetDetailTarget(in.target_node_id);
    }
    WriteOutput(0, out);
    if (in_header.performance_size != PerformanceSize) {
        LOG_ERROR(Service_Audio, "Consumed an incorrect performance size, header size={}, consumed={}",
                  in_header.performance_size, PerformanceSize);
        return ResultInvalidUpdateInfo;
    }
    input_pos += PerformanceSize;
    FinishOutputSection(&ZuntUpdateOutputHeader::performance_size, PerformanceSize);
    return ResultSuccess;
}

// Writes the errors collected so far, so it has to run after the sections that append them. It
// reads no input. The record always has room for ten errors, and entries past error_count are
// zero.
u32 InfoUpdater::UpdateErrorInfo(const BehaviorInfo& behavior_) {
    if (!Fits(0, sizeof(ZuntErrorInfoOutStatus))) {
        return ResultInvalidUpdateInfo;
    }
    std::array<BehaviorInfo::ErrorInfo, BehaviorInfo::MaxErrors> errors{};
    u32 error_count = 0;
    behavior_.CopyErrorInfo(errors, error_count);
    ZuntErrorInfoOutStatus out{};
    for (size_t i = 0; i < errors.size(); ++i) {
        out.errors[i] = {errors[i].error_code, 0, errors[i].address};
    }
    out.error_count = std::min(error_count, BehaviorInfo::MaxErrors);
    WriteOutput(0, out);
    FinishOutputSection(&ZuntUpdateOutputHeader::error_info_size, sizeof(out));
    return ResultSuccess;
}

// Output only, like the error section: the input cursor does not move and no header size is
// compared.
u32 InfoUpdater::UpdateRendererInfo(u64 elapsed_frame_count) {
    if (!Fits(0, sizeof(ZuntRendererInfoOutStatus))) {
        return ResultInvalidUpdateInfo;
    }
    ZuntRendererInfoOutStatus out{};
    out.elapsed_frame_count = elapsed_frame_count;
    WriteOutput(0, out);
    FinishOutputSection(&ZuntUpdateOutputHeader::renderer_info_size, sizeof(out));
    return ResultSuccess;
}

// Both cursors must stand exactly at the end of their buffers. Bytes left over in either one fail
// the update, so this holds only after all sections have been handled.
u32 InfoUpdater::CheckConsumedSize() const {
    return input_pos == input.size() && output_pos == output.size() ? ResultSuccess : ResultInvalidUpdateInfo;
}

} // namespace AudioCore::Renderer
