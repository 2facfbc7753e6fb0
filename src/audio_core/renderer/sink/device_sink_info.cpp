/*
 * Takes a device sink's settings from the game's record and hands its upsampler back on cleanup. A
 * change of in-use state takes in the whole record; otherwise only the down-mix settings are
 * copied. No memory is attached, and every update ends with a cleared error and status.
 */
#include "audio_core/renderer/sink/device_sink_info.h"

#include <algorithm>
#include <cstddef>

#include "audio_core/renderer/upsampler/upsampler_manager.h"

namespace AudioCore::Renderer {

namespace {

// Clamps the game's input count to the six inputs the records hold.
void ClampInputCount(std::array<u8, SinkInfoBase::ParameterSize>& parameter) {
    // The count sits inside a plain byte array, so it is copied out and back with memcpy; a count
    // of 9 is stored as 6.
    constexpr size_t at = offsetof(ZuntDeviceSinkParameter, input_count);
    u32 count;
    std::memcpy(&count, parameter.data() + at, sizeof(count));
    count = std::min(count, SinkInfoBase::MaxInputs);
    std::memcpy(parameter.data() + at, &count, sizeof(count));
}

} // namespace

void DeviceSinkInfo::CleanUp() {
    auto device = ReadState<DeviceState>();
    // The upsampler goes back to its manager, and the nulled reference is written to the state so
    // that a second cleanup frees nothing.
    if (device.upsampler_info != nullptr) {
        if (device.upsampler_info->manager != nullptr) {
            device.upsampler_info->manager->Free(device.upsampler_info);
        }
        device.upsampler_info = nullptr;
        WriteState(device);
    }
    parameter.fill(0);
    type = Type::Invalid;
}

void DeviceSinkInfo::Update(ErrorInfo& error, OutStatus& out, const InParameter& in, const PoolMapper&) {
    const bool in_use = in.in_use != 0;
    if (in_use == used) {
        // Only the down-mix settings follow while the in-use state stays.
        constexpr size_t from = offsetof(Parameter, downmix_enabled);
        std::copy(in.parameter + from, in.parameter + sizeof(Parameter), parameter.begin() + from);
    } else {
        type = static_cast<Type>(in.type);
        used = in_use;
        node_id = in.node_id;
        std::copy_n(in.parameter, ParameterSize, parameter.begin());
        ClampInputCount(parameter);
    }
    out = {};
    error = {};
}

} // namespace AudioCore::Renderer
