/*
 * Answers the game's audio-device requests by passing names and volumes between its buffers and
 * the audio core's device object. Listings go through a small fixed array on the host and from
 * there to output buffer 0, with the record count in the reply. The plain and "Auto" forms of a
 * command share a handler and so give the same answer. Volume is passed on for the one active
 * device only. The three event commands hand out handles to a single event.
 */
#include "services/audio/audio_device_service.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/core.h"
#include "rt.h"

namespace rt::audio {
namespace {

using Name = AudioCore::Renderer::AudioDevice::AudioDeviceName;

// GetActiveName reports this name and the volume commands accept only this one, so the device the
// game is told about is the one it can control.
constexpr std::string_view kActiveDevice = "AudioTvOutput";
// The longest name table of the audio core: no listing makes more records,
// whatever the size of the game's buffer.
constexpr size_t kMaxListedNames = 4;

} // namespace

// Asking the system for its audio core builds the core at the first call, so opening this session
// may be what starts the host's audio.
AudioDevice::AudioDevice(uint64_t applet_resource_user_id, uint32_t revision)
    : Service("audren:IAudioDevice"),
      device(Core::System::GetInstance().AudioCore(), applet_resource_user_id, revision),
      event(std::make_shared<KEvent>("audio device")) {
    Register(0, "ListAudioDeviceName", [this](IpcContext& c) { ListNames(c, false); });
    Register(1, "SetAudioDeviceOutputVolume", [this](IpcContext& c) { SetOutputVolume(c); });
    Register(2, "GetAudioDeviceOutputVolume", [this](IpcContext& c) { GetOutputVolume(c); });
    Register(3, "GetActiveAudioDeviceName", [this](IpcContext& c) { GetActiveName(c); });
    Register(4, "QueryAudioDeviceSystemEvent", [this](IpcContext& c) {
        // Signalled at each query, so a game that waits on the new handle wakes at once. Commands
        // 11 and 12 return the same event without touching its state.
        event->signalled.exchange(true);
        c.out_copy_handles.push_back(g_handles.Add(event));
    });
    Register(5, "GetActiveChannelCount", [](IpcContext& c) { c.Push(uint32_t{2}); });
    Register(6, "ListAudioDeviceNameAuto", [this](IpcContext& c) { ListNames(c, false); });
    Register(7, "SetAudioDeviceOutputVolumeAuto", [this](IpcContext& c) { SetOutputVolume(c); });
    Register(8, "GetAudioDeviceOutputVolumeAuto", [this](IpcContext& c) { GetOutputVolume(c); });
    Register(10, "GetActiveAudioDeviceNameAuto", [this](IpcContext& c) { GetActiveName(c); });
    Register(11, "QueryAudioDeviceInputEvent",
             [this](IpcContext& c) { c.out_copy_handles.push_back(g_handles.Add(event)); });
    Register(12, "QueryAudioDeviceOutputEvent",
             [this](IpcContext& c) { c.out_copy_handles.push_back(g_handles.Add(event)); });
    Register(13, "GetActiveAudioOutputDeviceName", [this](IpcContext& c) { GetActiveName(c); });
    Register(14, "ListAudioOutputDeviceName", [this](IpcContext& c) { ListNames(c, true); });
    Register(19, "SetAudioDeviceOutputVolumeAutoTuneEnabled", [](IpcContext&) {});
    Register(20, "IsAudioDeviceOutputVolumeAutoTuneEnabled", [](IpcContext& c) { c.Push(uint8_t{0}); });
}

void AudioDevice::ListNames(IpcContext& context, bool output_only) {
    std::array<Name, kMaxListedNames> names{};
    // Counts whole records only, so a partial one at the buffer's end stays unused, then caps at
    // the array's length. An empty buffer gives capacity 0 and an empty span.
    const size_t capacity = std::min<uint64_t>(context.Out(0).size / sizeof(Name), names.size());
    const auto records = std::span(names).first(capacity);
    const uint32_t count =
        output_only ? device.ListAudioOutputDeviceName(records) : device.ListAudioDeviceName(records);
    // Only the listed records are written; the rest of the game's buffer keeps its content.
    if (count != 0) context.WriteOut(0, names.data(), count * sizeof(Name));
    context.Push(count);
}

void AudioDevice::SetOutputVolume(IpcContext& context) {
    const auto volume = context.Pop<float>();
    // A volume for another name is dropped without an error.
    if (context.ReadInString(0) == kActiveDevice) device.SetDeviceVolumes(volume);
}

void AudioDevice::GetOutputVolume(IpcContext& context) {
    const std::string name = context.ReadInString(0);
    // Other names read as full volume, 1.0, without asking the core, which fits their volume never
    // being set.
    context.Push(name == kActiveDevice ? device.GetDeviceVolume(name) : 1.0f);
}

void AudioDevice::GetActiveName(IpcContext& context) {
    const Name record(kActiveDevice);
    context.WriteOut(0, record.name.data(), record.name.size());
}

} // namespace rt::audio
