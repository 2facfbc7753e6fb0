// One effect slot. Its class follows the effect type the game last sent for
// it (every class has this same layout and changes in place); the base class
// is a free slot. The parameter is kept as the game sent it; the state area
// belongs to the DSP side.
#pragma once

#include <array>
#include <cstring>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/effect/effect_result_state.h"
#include "audio_core/renderer/game_records.h"
#include "audio_core/renderer/memory/address_info.h"
#include "audio_core/renderer/memory/pool_mapper.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

class EffectInfoBase {
public:
    enum class Type : u8 {
        Invalid = 0,
        Mix = 1,
        Aux = 2,
        Delay = 3,
        Reverb = 4,
        I3dl2Reverb = 5,
        BiquadFilter = 6,
        LightLimiter = 7,
        Capture = 8,
        Compressor = 9,
    };

    enum class UsageState : u32 {
        Invalid = 0,
        New = 1,
        Enabled = 2,
        Disabled = 3,
    };

    // The game's record, 192 bytes; both versions share the layout.
    struct InParameterVersion1 : ZuntEffectInParameter {};
    struct InParameterVersion2 : ZuntEffectInParameter {};
    using ErrorInfo = BehaviorInfo::ErrorInfo;

    static constexpr u32 ParameterSize = 192;
    static constexpr u32 StateSize = 1280;

    EffectInfoBase() = default;
    explicit EffectInfoBase(Type type_) : type(type_) {}
    virtual ~EffectInfoBase() = default;

    virtual void Update(ErrorInfo& error, const InParameterVersion1& in, const PoolMapper& mapper);
    virtual void Update(ErrorInfo& error, const InParameterVersion2& in, const PoolMapper& mapper);
    virtual void UpdateForCommandGeneration() {}
    virtual void InitializeResultState(EffectResultState&) {}
    virtual void UpdateResultState(EffectResultState&, EffectResultState&) {}
    virtual u64 GetWorkbuffer(s32 index);

    Type GetType() const { return type; }
    bool IsEnabled() const { return enabled; }
    bool ShouldSkip() const { return buffer_unmapped; }
    UsageState GetUsage() const { return usage_state; }
    void SetUsage(UsageState state) { usage_state = state; }
    u32 GetMixId() const { return mix_id; }
    s32 GetProcessingOrder() const { return process_order; }
    std::array<AddressInfo, 2>& GetWorkbuffers() { return workbuffers; }
    u64 GetSendBufferInfo() const { return send_buffer_info; }
    u64 GetSendBuffer() const { return send_buffer; }
    u64 GetReturnBufferInfo() const { return return_buffer_info; }
    u64 GetReturnBuffer() const { return return_buffer; }
    std::array<u8, ParameterSize>& GetParameter() { return parameter; }
    std::array<u8, StateSize>& GetStateBuffer() { return state; }

    // The reset form's fields with that type, keeping the class (and the
    // DSP's state area).
    void ClearToResetForm(Type type_);

    // Reads a parameter layout out of the stored bytes.
    template <typename T>
    T ReadParameter() const {
        static_assert(sizeof(T) <= ParameterSize);
        T value;
        std::memcpy(&value, parameter.data(), sizeof(T));
        return value;
    }

protected:
    // Takes the first size parameter bytes, the mix id, the processing order
    // and the enabled byte of the record.
    void TakeCommon(const ZuntEffectInParameter& in, u32 size);
    // When the buffer is unmapped or the effect new: usage New, state byte 0
    // and a fresh attach of work buffer 0; else no error.
    void AttachWorkBuffer(ErrorInfo& error, const ZuntEffectInParameter& in, const PoolMapper& mapper,
                          u32 state_offset);
    // Delay, reverb and I3DL2 reverb: a bad channel maximum leaves the slot
    // alone, a bad channel count takes the maximum and keeps the state byte,
    // an unconsumed state byte survives.
    void UpdateChannelEffect(ErrorInfo& error, const ZuntEffectInParameter& in, const PoolMapper& mapper,
                             u32 size, u32 state_offset);
    // Aux and capture: the parameter, and the rings attached again when the
    // effect is new or a ring was unmapped.
    void UpdateRingEffect(ErrorInfo& error, const ZuntEffectInParameter& in, const PoolMapper& mapper,
                          bool with_return);
    // The rings' info and buffer addresses.
    bool AttachRings(ErrorInfo& error, const PoolMapper& mapper, bool with_return);
    void MarkUsage() { usage_state = enabled ? UsageState::Enabled : UsageState::Disabled; }

    Type type{Type::Invalid};
    bool enabled{};
    bool buffer_unmapped{};
    UsageState usage_state{UsageState::Invalid};
    u32 mix_id{0x7FFFFFFF};
    s32 process_order{-1};
    std::array<AddressInfo, 2> workbuffers{};
    u64 send_buffer_info{};
    u64 send_buffer{};
    u64 return_buffer_info{};
    u64 return_buffer{};
    // The biquad filter's: whether the last record was of version 2.
    bool parameter_version2{};
    alignas(8) std::array<u8, ParameterSize> parameter{};
    // No initialiser: the state area belongs to the DSP thread, which sets
    // it up when the parameter's state is 0. A slot changing type on the
    // update thread must not write it while a list may still run on it.
    alignas(8) std::array<u8, StateSize> state;
};

// Puts a slot into the reset form of that type, with the type's class; a
// type above 9 clears the fields and keeps the class. The state area is left
// as it is (the DSP thread may be running the previous list on it).
EffectInfoBase& ResetEffect(EffectInfoBase* slot, EffectInfoBase::Type type);

// Hands the line buffers of a slot (a delay, reverb, I3DL2 reverb or
// limiter's) over to be freed by the DSP thread.
void RetireEffectLines(EffectInfoBase& effect);

} // namespace AudioCore::Renderer
