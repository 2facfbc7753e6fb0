// A renderer's voices with their channel resources and both state arrays,
// and a memory pool for their buffers, for the voice and update tests.
#pragma once

#include <vector>

#include "audio_core/renderer/memory/memory_pool_info.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "audio_core/renderer/voice/voice_context.h"

namespace VoiceFixture {

using namespace AudioCore::Renderer;

// The pool every test buffer lies in: CPU 0x10000..0x20000, DSP 0x80010000.
constexpr u64 PoolCpu = 0x10000;
constexpr u64 PoolSize = 0x10000;
constexpr u64 PoolDsp = 0x80010000;

struct Voices {
    explicit Voices(u32 count, u32 revision = 15)
        : sorted(count), infos(count), resources(count), states(count), dsp_states(count) {
        behavior.SetUserLibRevision(revision);
        context.Initialize(sorted, infos, resources, states, dsp_states, count);
        pool.SetCpuAddress(PoolCpu, PoolSize);
        pool.SetDspAddress(PoolDsp);
    }

    PoolMapper Mapper() { return PoolMapper(nullptr, &pool, 1, false); }

    BehaviorInfo behavior;
    std::vector<VoiceInfo*> sorted;
    std::vector<VoiceInfo> infos;
    std::vector<VoiceChannelResource> resources;
    std::vector<VoiceState> states;
    std::vector<VoiceState> dsp_states;
    VoiceContext context;
    MemoryPoolInfo pool;
};

// An in-use PCM 16-bit voice record on channel resource `resource`.
inline ZuntVoiceInParameter VoiceRecord(u32 id, u32 resource, bool is_new = true) {
    ZuntVoiceInParameter in{};
    in.id = id;
    in.node_id = 0x10000000u | id;
    in.is_new = is_new ? 1 : 0;
    in.in_use = 1;
    in.play_state = 1;
    in.sample_format = 2;
    in.sample_rate = 48000;
    in.channel_count = 1;
    in.pitch = 1.0f;
    in.volume = 1.0f;
    in.mix_id = 0;
    in.splitter_id = 0xFFFFFFFF;
    in.channel_resource_ids[0] = resource;
    for (auto& wave_buffer : in.wave_buffers) {
        wave_buffer.sent_to_dsp = 1;
    }
    return in;
}

inline ZuntWaveBufferInternal WaveBuffer(u64 address, u64 size, s32 start, s32 end) {
    ZuntWaveBufferInternal wb{};
    wb.address = address;
    wb.size = size;
    wb.start_offset = start;
    wb.end_offset = end;
    return wb;
}

} // namespace VoiceFixture
