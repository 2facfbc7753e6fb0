// One sink slot. Its class follows the sink type the game last sent (every
// class has this same layout and changes in place); the base class is a
// free slot. The state's layout is the class's; the parameter is kept as
// the game sent it.
#pragma once

#include <array>
#include <cstring>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/memory/address_info.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "audio_core/renderer/upsampler/upsampler_info.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class SinkInfoBase {
public:
    enum class Type : u8 {
        Invalid = 0,
        DeviceSink = 1,
        CircularBufferSink = 2,
    };

    using InParameter = ZuntSinkInParameter;
    using OutStatus = ZuntSinkOutStatus;
    using ErrorInfo = BehaviorInfo::ErrorInfo;

    // The device sink's state.
    struct DeviceState {
        UpsamplerInfo* upsampler_info;
    };
    // The circular buffer's state: positions in bytes and its ring.
    struct CircularBufferState {
        u32 last_pos2;
        u32 current_pos;
        u32 last_pos;
        u32 unused;
        AddressInfo address_info;
    };
    static_assert(sizeof(CircularBufferState) <= 48);

    // Records and the down-mix hold six inputs.
    static constexpr u32 MaxInputs = 6;
    static constexpr u32 ParameterSize = 284;

    SinkInfoBase() = default;
    explicit SinkInfoBase(Type type_) : type(type_) {}
    virtual ~SinkInfoBase() = default;

    virtual void CleanUp() { type = Type::Invalid; }
    virtual void Update(ErrorInfo& error, OutStatus& out, const InParameter& in, const PoolMapper& mapper);
    virtual void UpdateForCommandGeneration() {}

    Type GetType() const { return type; }
    bool IsUsed() const { return used; }
    bool ShouldSkip() const { return should_skip; }
    u32 GetNodeId() const { return node_id; }
    std::array<u8, 48>& GetState() { return state; }
    std::array<u8, 48>& GetDeviceState() { return state; }
    std::array<u8, ParameterSize>& GetParameter() { return parameter; }

    template <typename T>
    T ReadParameter() const {
        static_assert(sizeof(T) <= ParameterSize);
        T value;
        std::memcpy(&value, parameter.data(), sizeof(T));
        return value;
    }
    template <typename T>
    T ReadState() const {
        T value;
        std::memcpy(&value, state.data(), sizeof(T));
        return value;
    }
    template <typename T>
    void WriteState(const T& value) {
        std::memcpy(state.data(), &value, sizeof(T));
    }

protected:
    Type type{Type::Invalid};
    bool used{};
    bool should_skip{};
    u32 node_id{};
    alignas(8) std::array<u8, 48> state{};
    alignas(8) std::array<u8, ParameterSize> parameter{};
};

// Rebuilds a slot as the record's type after cleaning it up: 1 and 2 as new
// device and circular-buffer sinks, 0 as a free slot. Any other type is
// logged and leaves the cleaned slot.
SinkInfoBase& RebuildSink(SinkInfoBase* slot, u8 type);

} // namespace AudioCore::Renderer
