/*
 * Answers queries for device names from fixed tables and passes volume requests on to the output
 * sink. The session's revision decides how much of the first table is visible, while the output
 * device table is the same for all revisions. No volume is stored here, so objects sharing a sink
 * see each other's changes.
 */
#include "audio_core/renderer/device/audio_device.h"

#include <algorithm>

#include "audio_core/renderer/behavior/feature_support.h"

namespace AudioCore::Renderer {

namespace {

// The USB name has to stay last, since older revisions get the table's first three entries.
constexpr std::array<std::string_view, 4> kDeviceNamesWithUsb{
    "AudioStereoJackOutput", "AudioBuiltInSpeakerOutput", "AudioTvOutput", "AudioUsbDeviceOutput"};
// The plain table is the first three of the USB one.
constexpr size_t kPlainDeviceNameCount = 3;
constexpr std::array<std::string_view, 3> kOutputDeviceNames{"AudioBuiltInSpeakerOutput", "AudioTvOutput",
                                                             "AudioExternalOutput"};

u32 CopyNames(std::span<const std::string_view> table, std::span<AudioDevice::AudioDeviceName> names) {
    // A short destination receives only the leading names, and an empty one gives 0.
    const size_t count = std::min(table.size(), names.size());
    for (size_t i = 0; i < count; ++i) {
        names[i] = AudioDevice::AudioDeviceName(table[i]);
    }
    return static_cast<u32>(count);
}

} // namespace

AudioDevice::AudioDeviceName::AudioDeviceName(std::string_view text) {
    // The array starts zeroed and at most 255 characters are copied, so a longer name is cut and
    // still ends in a zero.
    std::copy_n(text.begin(), std::min(text.size(), name.size() - 1), name.begin());
}

AudioDevice::AudioDevice(Sink::Sink& output_sink_, u64 applet_resource_user_id_, u32 user_revision_)
    : output_sink(output_sink_), applet_resource_user_id(applet_resource_user_id_),
      user_revision(user_revision_) {}

u32 AudioDevice::ListAudioDeviceName(std::span<AudioDeviceName> names) const {
    std::span<const std::string_view> table = kDeviceNamesWithUsb;
    if (!CheckFeatureSupported(SupportTags::AudioUsbDeviceOutput, user_revision)) {
        table = table.first(kPlainDeviceNameCount);
    }
    return CopyNames(table, names);
}

u32 AudioDevice::ListAudioOutputDeviceName(std::span<AudioDeviceName> names) const {
    return CopyNames(kOutputDeviceNames, names);
}

void AudioDevice::SetDeviceVolumes(f32 volume) {
    output_sink.SetDeviceVolume(volume);
}

f32 AudioDevice::GetDeviceVolume(std::string_view) const {
    return output_sink.GetDeviceVolume();
}

} // namespace AudioCore::Renderer
