/*
 * Opens audio output sessions for the game and passes its sample buffers to the audio core.
 * OpenAudioOut links to the core's one manager, takes a session id, wraps it in an AudioOut,
 * initialises that and only then enters it with the manager. Appending hands over just a record
 * that points at samples in guest memory. The audio threads read those samples later, so their
 * range is checked at the append. Played buffers come back to the game as the tags it gave them.
 */
#include "services/audio/audio_out_service.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "audio_core/errors.h"
#include "audio_core/out/audio_out_manager.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/hle/kernel/k_process.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::audio {
namespace {

using AudioCore::AudioOut::AudioOutBuffer;
using AudioCore::AudioOut::AudioOutParameter;

constexpr uint64_t kNameRecordSize = 256;

// The game's process as the audio core sees it (its memory).
Kernel::KProcess g_process;

// Copies at most 255 characters, so at least the last byte stays zero and ends the string: a name
// of 300 characters is cut to 255.
std::array<char, kNameRecordSize> NameRecord(const std::string& name) {
    std::array<char, kNameRecordSize> record{};
    std::memcpy(record.data(), name.data(), std::min<size_t>(name.size(), kNameRecordSize - 1));
    return record;
}

// The samples of a buffer record are read straight through the host view
// of the guest window later, on the audio threads: every byte of them must
// lie in mapped guest memory, or the host faults.
void CheckSamplesMapped(uint64_t session_id, uint64_t tag, const AudioOutBuffer& buffer) {
    const uint64_t end = buffer.samples + buffer.size;
    // The first comparison catches a sum that wrapped: 0xFFFFFFFFFFFFF000 + 0x2000 gives 0x1000,
    // which lies below the start. A buffer of size 0 skips the loop and passes if its address is
    // within the window.
    bool mapped = end >= buffer.samples && end <= kWindowSize;
    for (uint64_t at = buffer.samples; mapped && at < end;) {
        // The samples may span several regions, so each step jumps to the end of the region found.
        // With regions 0x1000-0x3000 and 0x3000-0x8000, samples at 0x2000+0x4000 take two lookups.
        // A gap or an unreadable region ends the walk.
        const auto region = g_mem.Find(at);
        mapped = region.has_value() && (region->permissions & kRead) != 0;
        if (mapped) at = region->end();
    }
    if (!mapped) {
        // Reported here, the message can name the session, the tag and the range; a fault on an
        // audio thread would show none of them.
        Fatal("audout session %llu: buffer with tag 0x%llx has its samples at 0x%llx+0x%llx, outside mapped "
              "guest memory",
              static_cast<unsigned long long>(session_id), static_cast<unsigned long long>(tag),
              static_cast<unsigned long long>(buffer.samples), static_cast<unsigned long long>(buffer.size));
    }
}

// Zeroes guest bytes without a host buffer of their size.
void ZeroGuest(uint64_t address, uint64_t size) {
    static constexpr std::array<uint8_t, 4096> kZeros{};
    // Writes in pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808. Size 0
    // writes nothing.
    for (uint64_t done = 0; done < size;) {
        const uint64_t chunk = std::min<uint64_t>(size - done, kZeros.size());
        g_mem.Write(address + done, kZeros.data(), chunk);
        done += chunk;
    }
}

} // namespace

AudioCore::AudioOut::Manager& OutManager() {
    // The initialiser runs once, at the first call, even if several threads arrive together.
    // Statics are destroyed in the reverse order of their construction, which is why the order of
    // the steps inside matters.
    static AudioCore::AudioOut::Manager* const manager = [] {
        Core::System& system = Core::System::GetInstance();
        // The timing shim's table of looping events and the audio core are
        // made before the manager, so they outlive it at exit, when the
        // sessions left open unschedule their ticks and close their streams.
        system.CoreTiming().UnscheduleEvent(nullptr);
        // Called only for its side effect, building the static audio core; the returned reference
        // is not needed.
        system.AudioCore();
        static AudioCore::AudioOut::Manager instance(system);
        return &instance;
    }();
    return *manager;
}

AudioOutManager::AudioOutManager() : Service("audout:u") {
    Register(0, "ListAudioOuts", [this](IpcContext& c) { ListAudioOuts(c); });
    Register(1, "OpenAudioOut", [this](IpcContext& c) { OpenAudioOut(c); });
    Register(2, "ListAudioOutsAuto", [this](IpcContext& c) { ListAudioOuts(c); });
    Register(3, "OpenAudioOutAuto", [this](IpcContext& c) { OpenAudioOut(c); });
}

// Lists the default output device as one 256-byte record. With a smaller buffer nothing is written
// and the count is 0.
void AudioOutManager::ListAudioOuts(IpcContext& context) {
    uint32_t count = 0;
    if (context.Out(0).size >= kNameRecordSize) {
        const auto record = NameRecord(std::string(AudioCore::AudioOut::System::GetDefaultOutputDeviceName()));
        context.WriteOut(0, record.data(), record.size());
        count = 1;
    }
    context.Push(count);
}

// Each failing step returns with its result code before anything is pushed, so the game gets
// either a complete reply with a session or only an error.
void AudioOutManager::OpenAudioOut(IpcContext& context) {
    const auto parameter = context.Pop<AudioOutParameter>();
    const auto applet_resource_user_id = context.Pop<uint64_t>();
    AudioCore::AudioOut::Manager& manager = OutManager();
    context.result = manager.LinkToManager();
    if (context.result != 0) return;
    uint64_t session_id = 0;
    context.result = manager.AcquireSessionId(session_id);
    if (context.result != 0) return;

    // From here the AudioOut is responsible for the id, as its destructor frees the session. Keep
    // it directly behind AcquireSessionId, so that no return in between loses the id.
    auto session = std::make_shared<AudioOut>(session_id);
    AudioCore::AudioOut::System& system = session->GetOut().GetSystem();
    const std::string name = context.ReadInString(0);
    context.result = system.Initialize(name, parameter, &g_process, applet_resource_user_id);
    if (context.result != 0) return; // the session's destruction gives its id back

    // Done only after Initialize succeeded, so the manager does not get to know a session that
    // never came up.
    manager.SetSession(session_id, session->GetOutShared(), applet_resource_user_id);
    // Sends the name the system holds after Initialize, not the text from the request. A buffer
    // under 256 bytes gets the record's beginning.
    const auto record = NameRecord(system.GetName());
    const uint64_t written = std::min<uint64_t>(context.Out(0).size, kNameRecordSize);
    if (written != 0) context.WriteOut(0, record.data(), written);
    // The order of the pushes is the reply's layout: sample rate, channel count, sample format,
    // state.
    context.Push(system.GetSampleRate());
    context.Push(uint32_t{system.GetChannelCount()});
    context.Push(uint32_t{system.GetSampleFormat()});
    context.Push(static_cast<uint32_t>(system.GetState()));
    Log("audout session %zu: %s, %u Hz, %u channels", static_cast<size_t>(session_id), system.GetName().c_str(),
        system.GetSampleRate(), static_cast<unsigned>(system.GetChannelCount()));
    context.out_objects.push_back(std::move(session));
}

// The core's session is given the event inside buffer_event, so that member has to be constructed
// before session.
AudioOut::AudioOut(uint64_t session_id)
    : Service("audout:IAudioOut"), buffer_event("audio out buffer"),
      session(std::make_shared<AudioCore::AudioOut::Out>(Core::System::GetInstance(), OutManager(),
                                                         buffer_event.GetEvent(), session_id)) {
    Register(0, "GetAudioOutState", [this](IpcContext& c) { c.Push(static_cast<uint32_t>(session->GetState())); });
    Register(1, "Start", [this](IpcContext& c) { c.result = session->StartSystem(); });
    Register(2, "Stop", [this](IpcContext& c) { c.result = session->StopSystem(); });
    Register(3, "AppendAudioOutBuffer", [this](IpcContext& c) { AppendAudioOutBuffer(c); });
    Register(4, "RegisterBufferEvent",
             [this](IpcContext& c) { c.out_copy_handles.push_back(g_handles.Add(buffer_event.event)); });
    Register(5, "GetReleasedAudioOutBuffers", [this](IpcContext& c) { GetReleasedAudioOutBuffers(c); });
    Register(6, "ContainsAudioOutBuffer",
             [this](IpcContext& c) { c.Push(uint8_t{session->ContainsAudioBuffer(c.Pop<uint64_t>())}); });
    Register(7, "AppendAudioOutBufferAuto", [this](IpcContext& c) { AppendAudioOutBuffer(c); });
    Register(8, "GetReleasedAudioOutBuffersAuto", [this](IpcContext& c) { GetReleasedAudioOutBuffers(c); });
    Register(9, "GetAudioOutBufferCount", [this](IpcContext& c) { c.Push(session->GetBufferCount()); });
    Register(10, "GetAudioOutPlayedSampleCount", [this](IpcContext& c) { c.Push(session->GetPlayedSampleCount()); });
    Register(11, "FlushAudioOutBuffers", [this](IpcContext& c) { c.Push(uint8_t{session->FlushAudioOutBuffers()}); });
    Register(12, "SetAudioOutVolume", [this](IpcContext& c) { session->SetVolume(c.Pop<float>()); });
    Register(13, "GetAudioOutVolume", [this](IpcContext& c) { c.Push(session->GetVolume()); });
}

// The core's object is shared with the manager through SetSession, so letting go of this pointer
// alone need not end the session; Free does it explicitly.
AudioOut::~AudioOut() { session->Free(); }

void AudioOut::AppendAudioOutBuffer(IpcContext& context) {
    const auto tag = context.Pop<uint64_t>();
    const IpcBuffer in = context.In(0);
    // A shorter buffer cannot hold the whole record. It is refused before any guest memory is
    // read, and nothing is appended.
    if (in.size < sizeof(AudioOutBuffer)) {
        context.result = AudioCore::ResultInsufficientBufferRecord;
        return;
    }
    AudioOutBuffer buffer{};
    g_mem.Read(in.address, &buffer, sizeof(buffer));
    // Has to come before AppendBuffer: once the record is queued, the audio threads may read the
    // samples.
    CheckSamplesMapped(session->GetSystem().GetSessionId(), tag, buffer);
    context.result = session->AppendBuffer(buffer, tag);
}

void AudioOut::GetReleasedAudioOutBuffers(IpcContext& context) {
    // The tags go straight to the game's buffer and the rest of it is
    // zeroed there: no host array sized by the game. The ring holds at most
    // 32 records, so no more tags can come.
    const IpcBuffer out = context.Out(0);
    // Whole tags only. A 512-byte buffer has room for 64, of which at most 32 are asked for; if 3
    // come back, 24 bytes of tags are written and the other 61 places, 488 bytes, are zeroed.
    const uint64_t capacity = out.size / sizeof(uint64_t);
    std::array<uint64_t, AudioCore::AudioBuffers::kBufferCount> tags{};
    const uint32_t count =
        session->GetReleasedBuffers(std::span(tags).first(std::min<uint64_t>(capacity, tags.size())));
    if (count != 0) g_mem.Write(out.address, tags.data(), count * sizeof(uint64_t));
    // The count cannot exceed the capacity, because the span was cut to it, so this unsigned
    // subtraction does not wrap.
    ZeroGuest(out.address + count * sizeof(uint64_t), (capacity - count) * sizeof(uint64_t));
    context.Push(count);
}

} // namespace rt::audio
