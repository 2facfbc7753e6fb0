/*
 * Turns the game's effect records into slot state and rebuilds a slot in place when its type
 * changes. The subclasses' Update calls end in shared helpers: TakeCommon copies the record's
 * fields, and AttachWorkBuffer or AttachRings maps memory when the effect is new or still
 * unmapped. buffer_unmapped carries a failed mapping over to the next update, which then tries
 * again.
 */
#include "audio_core/renderer/effect/effect_info_base.h"

#include <algorithm>
#include <memory>
#include <new>

#include "audio_core/renderer/command/effect/effect_lines.h"
#include "audio_core/renderer/effect/aux_info.h"
#include "audio_core/renderer/effect/biquad_filter_info.h"
#include "audio_core/renderer/effect/buffer_mixer_info.h"
#include "audio_core/renderer/effect/capture_info.h"
#include "audio_core/renderer/effect/compressor_info.h"
#include "audio_core/renderer/effect/delay_info.h"
#include "audio_core/renderer/effect/i3dl2_reverb_info.h"
#include "audio_core/renderer/effect/light_limiter_info.h"
#include "audio_core/renderer/effect/reverb_info.h"

namespace AudioCore::Renderer {

namespace {

// Both offsets are those of ZuntChannelEffectHead, with which each channel effect's parameter
// begins.
constexpr u32 kChannelCountMaxOffset = 12;
constexpr u32 kChannelCountOffset = 14;
// The aux and capture rings begin with 128 bytes of header: the game's half,
// then the DSP's.
constexpr u64 kRingInfoOffset = 64;
constexpr u64 kRingHeaderSize = 128;

// Mono, stereo, 4 and 6 channels pass; 0, 3 and 5 do not.
bool IsValidChannelCount(u16 count) {
    return count == 1 || count == 2 || count == 4 || count == 6;
}

// Copies the bytes, as a u8 pointer promises no alignment for a u16 read.
u16 ReadU16(const u8* bytes) {
    u16 value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

} // namespace

void EffectInfoBase::Update(ErrorInfo& error, const InParameterVersion1&, const PoolMapper&) {
    error = {};
}

void EffectInfoBase::Update(ErrorInfo& error, const InParameterVersion2&, const PoolMapper&) {
    error = {};
}

u64 EffectInfoBase::GetWorkbuffer(s32) {
    return 0;
}

void EffectInfoBase::TakeCommon(const ZuntEffectInParameter& in, u32 size) {
    // Clamped to the record's 160 parameter bytes; stored bytes past size keep their old values.
    std::copy_n(in.parameter, std::min<u32>(size, sizeof(in.parameter)), parameter.begin());
    mix_id = in.mix_id;
    process_order = in.process_order;
    enabled = in.enabled != 0;
}

void EffectInfoBase::AttachWorkBuffer(ErrorInfo& error, const ZuntEffectInParameter& in, const PoolMapper& mapper,
                                      u32 state_offset) {
    // A mapped buffer stays as it is while is_new is 0, even if the record names another address.
    if (!buffer_unmapped && in.is_new == 0) {
        error = {};
        return;
    }
    usage_state = UsageState::New;
    // State 0 tells the DSP side to set its state area up afresh. It comes after the caller's
    // TakeCommon, which would overwrite it.
    parameter[state_offset] = 0;
    buffer_unmapped = !mapper.TryAttachBuffer(error, workbuffers[0], in.workbuffer_address, in.workbuffer_size);
}

void EffectInfoBase::UpdateChannelEffect(ErrorInfo& error, const ZuntEffectInParameter& in,
                                         const PoolMapper& mapper, u32 size, u32 state_offset) {
    const u16 channel_count_max = ReadU16(in.parameter + kChannelCountMaxOffset);
    const u16 channel_count = ReadU16(in.parameter + kChannelCountOffset);
    // Returns before anything is copied, so the mix id and the enabled flag also stay as they
    // were.
    if (!IsValidChannelCount(channel_count_max)) {
        error = {};
        return;
    }
    // Read before TakeCommon, which overwrites this byte with the game's.
    const u8 old_state = parameter[state_offset];
    TakeCommon(in, size);
    const bool count_valid = IsValidChannelCount(channel_count);
    if (!count_valid) {
        // With a maximum of 6 and a count of 3, the stored count becomes 6.
        std::memcpy(parameter.data() + kChannelCountOffset, &channel_count_max, sizeof(channel_count_max));
    }
    // A 0 or 1 the generator has not consumed yet survives the update.
    if (!count_valid || old_state != 2) {
        // If the slot holds 0 and the game sends 2, the 0 is put back here, so the pending setup
        // is not lost.
        parameter[state_offset] = old_state;
    }
    // Last, so that a new or remapped effect ends with state 0 whatever was kept above.
    AttachWorkBuffer(error, in, mapper, state_offset);
}

void EffectInfoBase::UpdateRingEffect(ErrorInfo& error, const ZuntEffectInParameter& in,
                                      const PoolMapper& mapper, bool with_return) {
    // Comes before the attach, because AttachRings reads the ring addresses and the count from the
    // stored parameter.
    TakeCommon(in, sizeof(ZuntAuxParameter));
    if (!buffer_unmapped && in.is_new == 0) {
        error = {};
        return;
    }
    AttachRings(error, mapper, with_return);
}

bool EffectInfoBase::AttachRings(ErrorInfo& error, const PoolMapper& mapper, bool with_return) {
    const auto aux = ReadParameter<ZuntAuxParameter>();
    // In 64 bits: a large count must not wrap to a ring smaller than the DSP
    // writes.
    const u64 ring_size = static_cast<u64>(aux.count_max) * 4 + kRingHeaderSize;
    // A count_max of 256 gives 256 * 4 + 128 = 1152 bytes, the size used for either ring.
    const bool send_ok = mapper.TryAttachBuffer(error, workbuffers[0], aux.send_buffer_address, ring_size);
    bool return_ok = true;
    if (with_return) {
        return_ok = mapper.TryAttachBuffer(error, workbuffers[1], aux.return_buffer_address, ring_size);
    }
    // One failed ring marks the whole effect unmapped, and the next update attaches both again.
    buffer_unmapped = !(send_ok && return_ok);
    // On failure the four addresses below keep their former values; ShouldSkip reports the slot as
    // unusable.
    if (buffer_unmapped) {
        return false;
    }
    const u64 send_base = workbuffers[0].GetReference(false);
    // The DSP's half of the header starts at byte 64 and the samples at 128.
    send_buffer_info = send_base + kRingInfoOffset;
    send_buffer = send_base + kRingHeaderSize;
    if (with_return) {
        const u64 return_base = workbuffers[1].GetReference(false);
        return_buffer_info = return_base + kRingInfoOffset;
        return_buffer = return_base + kRingHeaderSize;
    } else {
        return_buffer_info = 0;
        return_buffer = 0;
    }
    return true;
}

void RetireEffectLines(EffectInfoBase& effect) {
    // Whatever the slot's type: a list generated before it last changed type
    // may have built lines for it since.
    RetireLines(effect.GetStateBuffer().data());
}

EffectInfoBase& ResetEffect(EffectInfoBase* slot, EffectInfoBase::Type type) {
    using Type = EffectInfoBase::Type;
    // The list running now may still use the old lines: they are freed on
    // the DSP thread before the next one.
    RetireEffectLines(*slot);
    // Default-initialised, not value-initialised: that would zero the state
    // area under the running list.
    auto rebuild = [slot]<typename T>() -> EffectInfoBase& {
        // The destructor is virtual, so this ends the slot's present class whichever it is.
        std::destroy_at(slot);
        // Sets the class and the fields with initialisers. It fits because the effect headers
        // assert that their classes are no larger than the base.
        return *::new (static_cast<void*>(slot)) T;
    };
    // Type has a fixed u8 base, so a value such as 10 can arrive here and fall past all the cases.
    switch (type) {
    case Type::Invalid:
        return rebuild.operator()<EffectInfoBase>();
    case Type::Mix:
        return rebuild.operator()<BufferMixerInfo>();
    case Type::Aux:
        return rebuild.operator()<AuxInfo>();
    case Type::Delay:
        return rebuild.operator()<DelayInfo>();
    case Type::Reverb:
        return rebuild.operator()<ReverbInfo>();
    case Type::I3dl2Reverb:
        return rebuild.operator()<I3dl2ReverbInfo>();
    case Type::BiquadFilter:
        return rebuild.operator()<BiquadFilterInfo>();
    case Type::LightLimiter:
        return rebuild.operator()<LightLimiterInfo>();
    case Type::Capture:
        return rebuild.operator()<CaptureInfo>();
    case Type::Compressor:
        return rebuild.operator()<CompressorInfo>();
    }
    // An unknown type: the reset form's fields, the class as it was.
    EffectInfoBase& effect = *std::launder(slot);
    effect.ClearToResetForm(type);
    return effect;
}

// Mirrors the member initialisers in the header; a field added there needs its reset here too. The
// state area is left out on purpose, while the parameter's state byte becomes 0.
void EffectInfoBase::ClearToResetForm(Type type_) {
    type = type_;
    enabled = false;
    buffer_unmapped = false;
    usage_state = UsageState::Invalid;
    mix_id = 0x7FFFFFFF;
    process_order = -1;
    workbuffers = {};
    send_buffer_info = send_buffer = return_buffer_info = return_buffer = 0;
    parameter_version2 = false;
    parameter.fill(0);
}

} // namespace AudioCore::Renderer
