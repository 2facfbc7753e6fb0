/*
 * Runs one output session: checks and stores its parameters, queues the game's buffers and passes
 * them to the device session while started. Initialize only stores values; Start opens the device
 * session with them, so it has to come later. Buffers may be appended in either state, but they
 * reach the device only while started. The buffer event is signalled when buffers are released,
 * flushed or given back by Stop.
 */
#include "audio_core/out/audio_out_system.h"

#include "audio_core/errors.h"
#include "common/logging/log.h"
#include "core/core.h"
#include "core/core_timing.h"

namespace AudioCore::AudioOut {

System::System(Core::System& system_, Kernel::KEvent buffer_event_, u64 session_id_)
    : system(system_), buffer_event(std::move(buffer_event_)), session_id(session_id_), session(system_) {}

System::~System() { Finalize(); }

u32 System::IsConfigValid(std::string_view device_name, const AudioOutParameter& params) {
    // Passes an empty name, one that starts with a NUL character, or exactly the default name.
    if (!device_name.empty() && device_name[0] != '\0' && device_name != GetDefaultOutputDeviceName()) {
        return ResultInvalidDeviceName;
    }
    // Zero stands for the default rate, so 0 and 48000 pass.
    if (params.sample_rate != kSampleRate && params.sample_rate > 0) {
        return ResultInvalidSampleRate;
    }
    if (params.channel_count != 0 && params.channel_count != 2 && params.channel_count != 6) {
        return ResultInvalidChannelCount;
    }
    return ResultSuccess;
}

u32 System::Initialize(std::string_view device_name, const AudioOutParameter& params, Kernel::KProcess* process_,
                       u64 applet_resource_user_id_) {
    const u32 result = IsConfigValid(device_name, params);
    if (result != ResultSuccess) {
        return result;
    }
    process = process_;
    applet_resource_user_id = applet_resource_user_id_;
    if (device_name.empty() || device_name[0] == '\0') {
        name = GetDefaultOutputDeviceName();
    } else {
        name = device_name;
    }
    sample_format = kSampleFormatPcmInt16;
    sample_rate = kSampleRate;
    volume = 1.0f;
    // The count was checked above, so 0 and 2 give 2, and 6 stays 6.
    channel_count = params.channel_count <= 2 ? 2 : 6;
    return ResultSuccess;
}

void System::StartSession() { session.Start(); }

u32 System::Start() {
    if (state != static_cast<u32>(State::Stopped)) {
        return ResultOperationFailed;
    }
    session.Initialize(name, sample_format, channel_count, session_id, process, applet_resource_user_id,
                       Sink::StreamType::Out);
    session.SetVolume(volume);
    session.Start();
    // Set before RegisterBuffers, which does nothing in any other state. The ring size comes last
    // because it uses the number of buffers just registered.
    state = static_cast<u32>(State::Started);
    RegisterBuffers();
    session.SetRingSize(buffers.GetRegisteredCount());
    return ResultSuccess;
}

u32 System::Stop() {
    // A stopped session returns success untouched, so Finalize can call this at any time, also
    // from the destructor after an earlier Stop.
    if (state == static_cast<u32>(State::Started)) {
        session.Stop();
        // Mutes the device session only. The volume member keeps its value, and the next Start
        // applies it again.
        session.SetVolume(0.0f);
        session.ClearBuffers();
        buffers.ReleaseAll(session, system.CoreTiming());
        buffer_event.Signal();
        state = static_cast<u32>(State::Stopped);
    }
    return ResultSuccess;
}

void System::Finalize() {
    Stop();
    session.Finalize();
}

bool System::AppendBuffer(const AudioOutBuffer& buffer, u64 tag) {
    const AudioBuffer record{0, 0, 0, buffer.samples, tag, buffer.size};
    if (!buffers.AppendBuffer(record, channel_count)) {
        return false;
    }
    // Registers at once when started; otherwise the record waits in the ring for Start.
    RegisterBuffers();
    return true;
}

void System::RegisterBuffers() {
    if (state == static_cast<u32>(State::Started)) {
        buffers.RegisterBuffers(session);
    }
}

void System::ReleaseBuffers() {
    if (buffers.ReleaseBuffers(session, system.CoreTiming())) {
        buffer_event.Signal();
    }
}

u32 System::GetReleasedBuffers(std::span<u64> tags) { return buffers.GetReleasedBuffers(tags); }

bool System::FlushAudioOutBuffers() {
    if (state != static_cast<u32>(State::Started)) {
        return false;
    }
    // The event depends on whether anything was flushed, while the return value only says that the
    // session was started.
    if (buffers.FlushBuffers()) {
        buffer_event.Signal();
    }
    return true;
}

bool System::ContainsAudioBuffer(u64 tag) { return buffers.ContainsBuffer(tag); }

u32 System::GetBufferCount() { return buffers.GetBufferCount(); }

State System::GetState() {
    if (state > static_cast<u32>(State::Stopped)) {
        LOG_ERROR(Service_Audio, "AudioOut invalid state!");
        state = static_cast<u32>(State::Stopped);
    }
    return static_cast<State>(state);
}

void System::SetVolume(f32 volume_) {
    volume = volume_;
    session.SetVolume(volume_);
}

} // namespace AudioCore::AudioOut
