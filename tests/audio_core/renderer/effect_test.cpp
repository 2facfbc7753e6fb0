// Effect slots: the channel effects' checks and state byte, work buffers and
// rings attached through the pools, usage states, result states, the biquad
// filter's consumed state, and slots changing class in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "audio_core/renderer/effect/aux_info.h"
#include "audio_core/renderer/effect/biquad_filter_info.h"
#include "audio_core/renderer/effect/delay_info.h"
#include "audio_core/renderer/effect/effect_context.h"
#include "audio_core/renderer/effect/light_limiter_info.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using Type = EffectInfoBase::Type;
using Usage = EffectInfoBase::UsageState;

// Feeds hand-built game records to effect slots and checks what each slot stores, maps and
// reports. A test resets a slot to a type, passes records to Update with a mapper over two fake
// pools, and where consumption matters calls UpdateForCommandGeneration, which marks the parameter
// as used. Update writes the slot, the error record and the pools' used flags, so the checks of a
// test build on the calls before them. Resetting a slot replaces the object in the same storage,
// and references taken earlier then no longer describe it.
struct Pools {
    Pools() {
        // The pools cover 0x100000 to 0x10FFFF and 0x200000 to 0x20FFFF. The tests use 0x900000 as
        // an address in neither.
        pools[0].SetCpuAddress(0x100000, 0x10000);
        pools[1].SetCpuAddress(0x200000, 0x10000);
        for (auto& pool : pools) {
            // With equal CPU and DSP addresses, the tests can compare mapped addresses directly
            // with those in the records.
            pool.SetDspAddress(pool.GetCpuAddress());
        }
    }
    // The mapper works on this object's own array, which is how a test sees the used flags that an
    // update sets; the Pools object must therefore outlive it.
    PoolMapper Mapper(bool force = false) { return PoolMapper(nullptr, pools.data(), pools.size(), force); }
    std::array<MemoryPoolInfo, 2> pools;
};

// The default work buffer, 0x1000 bytes at 0x100000, lies inside the first pool, so a test that is
// not about mapping gets a successful one. The parameter is copied without a size check and must
// fit the record's parameter array.
template <typename Parameter>
EffectInfoBase::InParameterVersion1 Record(Type type, const Parameter& p, bool is_new = true, u64 buffer = 0x100000,
                                           u64 size = 0x1000) {
    EffectInfoBase::InParameterVersion1 in{};
    in.type = static_cast<u8>(type);
    in.is_new = is_new;
    in.enabled = 1;
    in.mix_id = 3;
    in.workbuffer_address = buffer;
    in.workbuffer_size = size;
    in.process_order = 0;
    std::memcpy(in.parameter, &p, sizeof(p));
    return in;
}

// Copies only the shared base part and leaves the rest zero. The resulting type is what selects
// the version 2 overload of Update.
EffectInfoBase::InParameterVersion2 AsVersion2(const ZuntEffectInParameter& in) {
    EffectInfoBase::InParameterVersion2 v2{};
    static_cast<ZuntEffectInParameter&>(v2) = in;
    return v2;
}

ZuntDelayParameter Delay(u16 max, u16 count, u8 state) {
    ZuntDelayParameter p{};
    p.head.channel_count_max = max;
    p.head.channel_count = count;
    p.delay_time = 100;
    p.state = state;
    return p;
}

// A slot array the way the work buffer holds it.
struct Slots {
    explicit Slots(size_t n) : slots(std::make_unique<EffectInfoBase[]>(n)), count(n) {}
    // The returned reference is the one to use from here on, since the slot may now hold an object
    // of another class.
    EffectInfoBase& Reset(size_t i, Type type) { return ResetEffect(&slots[i], type); }
    std::unique_ptr<EffectInfoBase[]> slots;
    size_t count;
};

TEST(Effect, DelayChecksItsChannelsAndKeepsAnUnconsumedState) {
    Pools pools;
    const auto mapper = pools.Mapper();
    Slots slots(1);
    auto& delay = slots.Reset(0, Type::Delay);
    BehaviorInfo::ErrorInfo error{};
    // The record says state 1, but it is new, so the slot stores 0 and the effect will set itself
    // up.
    delay.Update(error, Record(Type::Delay, Delay(2, 2, 1)), mapper);
    EXPECT_EQ(error.error_code, 0u);
    EXPECT_EQ(delay.GetUsage(), Usage::New);
    EXPECT_FALSE(delay.ShouldSkip());
    EXPECT_EQ(delay.ReadParameter<ZuntDelayParameter>().state, 0);
    // A copy of the accepted parameter, with two channels and state 0, from which each case below
    // starts.
    const auto before = delay.GetParameter();

    struct Case {
        const char* what;
        ZuntDelayParameter p;
        u8 slot_state;
        u16 count_after;
        u8 state_after;
        // True when the record is refused as a whole, which shows in the mix id staying at 3.
        bool untouched;
    } cases[] = {
        {"channel count max 3: nothing taken", Delay(3, 2, 1), 0, 2, 0, true},
        {"max 4, count 3: count becomes 4, state kept", Delay(4, 3, 1), 2, 4, 2, false},
        {"unconsumed 0 survives a 1", Delay(2, 2, 1), 0, 2, 0, false},
        {"consumed 2 takes the 1", Delay(2, 2, 1), 2, 2, 1, false},
    };
    // Only the parameter bytes are restored between cases; the mix id is not. The refused record
    // has to be the first case, because the later ones leave 9 in the slot and its check for 3
    // would fail.
    for (const Case& c : cases) {
        delay.GetParameter() = before;
        // Overrides the state byte alone. In the second case the slot holds 2 and the record
        // brings 1 with count 3 of 4: the count is raised to 4 and the state stays 2.
        delay.GetParameter()[offsetof(ZuntDelayParameter, state)] = c.slot_state;
        auto in = Record(Type::Delay, c.p, false);
        in.mix_id = 9;
        // Starts from a non-zero error, so the zeros below prove that Update wrote a success, even
        // for the refused record.
        error = {1, 0, 1};
        delay.Update(error, in, mapper);
        EXPECT_EQ(error.error_code, 0u) << c.what;
        EXPECT_EQ(error.address, 0u) << c.what;
        const auto stored = delay.ReadParameter<ZuntDelayParameter>();
        EXPECT_EQ(stored.head.channel_count, c.count_after) << c.what;
        EXPECT_EQ(stored.state, c.state_after) << c.what;
        EXPECT_EQ(delay.GetMixId(), c.untouched ? 3u : 9u) << c.what;
    }
}

TEST(Effect, DelayLifecycleAndWorkBuffer) {
    Pools pools;
    const auto mapper = pools.Mapper();
    Slots slots(1);
    auto& delay = slots.Reset(0, Type::Delay);
    BehaviorInfo::ErrorInfo error{};
    delay.Update(error, Record(Type::Delay, Delay(2, 2, 1), true, 0x100100, 0x800), mapper);
    EXPECT_EQ(delay.GetUsage(), Usage::New);
    EXPECT_EQ(delay.ReadParameter<ZuntDelayParameter>().state, 0);
    EXPECT_EQ(delay.GetWorkbuffer(-1), 0x100100u);
    EXPECT_TRUE(pools.pools[0].IsUsed());
    // Stands for the renderer having generated the command: New becomes Enabled, and the state
    // goes from 0 to 2, so that a later record's state can be taken.
    delay.UpdateForCommandGeneration();
    EXPECT_EQ(delay.GetUsage(), Usage::Enabled);
    EXPECT_EQ(delay.ReadParameter<ZuntDelayParameter>().state, 2);

    // Disabled: no work buffer and no pool marked.
    pools.pools[0].SetUsed(false);
    // The first update had marked the pool. With the flag cleared by hand, finding it still false
    // below shows that a disabled effect does not mark it again.
    auto off = Record(Type::Delay, Delay(2, 2, 2), false);
    off.enabled = 0;
    delay.Update(error, off, mapper);
    EXPECT_EQ(delay.GetWorkbuffer(-1), 0u);
    EXPECT_FALSE(pools.pools[0].IsUsed());
    delay.UpdateForCommandGeneration();
    EXPECT_EQ(delay.GetUsage(), Usage::Disabled);

    // A work buffer outside every pool: unmapped and reported; the next
    // update tries again.
    auto outside = Record(Type::Delay, Delay(2, 2, 2), true, 0x900000);
    delay.Update(error, outside, mapper);
    EXPECT_TRUE(delay.ShouldSkip());
    EXPECT_EQ(error.error_code, 0x5499u);
    EXPECT_EQ(error.address, 0x900000u);
    // This record is not new, so it is the earlier failure that makes the slot map again, now with
    // the helper's default address inside the first pool.
    delay.Update(error, Record(Type::Delay, Delay(2, 2, 2), false), mapper);
    EXPECT_FALSE(delay.ShouldSkip());
    EXPECT_EQ(error.error_code, 0u);
}

// The same record serves the aux and the capture effect; count_max is the number of 4-byte samples
// in a ring.
ZuntAuxParameter Aux(u64 send, u64 ret, u32 count_max) {
    ZuntAuxParameter p{};
    p.mix_buffer_count = 2;
    p.count_max = count_max;
    p.send_buffer_address = send;
    p.return_buffer_address = ret;
    return p;
}

TEST(Effect, AuxAndCaptureRings) {
    Pools pools;
    const auto mapper = pools.Mapper();
    Slots slots(2);
    BehaviorInfo::ErrorInfo error{};
    auto& aux = slots.Reset(0, Type::Aux);
    aux.Update(error, Record(Type::Aux, Aux(0x100000, 0x200000, 0)), mapper);
    EXPECT_FALSE(aux.ShouldSkip());
    // A ring takes count * 4 + 128 bytes, so a count of 0 still maps the 128 bytes in front of the
    // samples.
    EXPECT_EQ(aux.GetWorkbuffers()[0].GetSize(), 128u);
    // Within each ring the info address is 0x40 past the start and the samples begin at 0x80, just
    // after those 128 bytes.
    EXPECT_EQ(aux.GetSendBufferInfo(), 0x100040u);
    EXPECT_EQ(aux.GetSendBuffer(), 0x100080u);
    EXPECT_EQ(aux.GetReturnBufferInfo(), 0x200040u);
    EXPECT_EQ(aux.GetReturnBuffer(), 0x200080u);
    EXPECT_EQ(aux.GetWorkbuffer(1), 0x200000u);
    EXPECT_TRUE(pools.pools[1].IsUsed());
    // Index 0 is the send ring and index 1 the return ring; 2 lies past both and gives 0.
    EXPECT_EQ(aux.GetWorkbuffer(2), 0u);

    // Send ring in no pool, return ring in one: unmapped, and the error
    // record holds the return ring's success.
    error = {1, 0, 1};
    aux.Update(error, Record(Type::Aux, Aux(0x900000, 0x200000, 16)), mapper);
    EXPECT_TRUE(aux.ShouldSkip());
    EXPECT_EQ(error.error_code, 0u);

    // A count that would wrap the ring size in 32 bits asks for the full ring.
    aux.Update(error, Record(Type::Aux, Aux(0x100000, 0x200000, 0x40000000)), mapper);
    // 0x40000000 * 4 is 0x100000000, which is 0 in 32 bits. A wrapped size would be just 128
    // bytes, would fit the pool and would map without an error.
    EXPECT_EQ(aux.GetWorkbuffers()[0].GetSize(), 0x100000080ull);
    EXPECT_TRUE(aux.ShouldSkip()); // far larger than the pools
    EXPECT_EQ(error.error_code, 0x5499u);

    auto& capture = slots.Reset(1, Type::Capture);
    capture.Update(error, Record(Type::Capture, Aux(0x100200, 0x200000, 8)), mapper);
    EXPECT_FALSE(capture.ShouldSkip());
    EXPECT_EQ(capture.GetSendBuffer(), 0x100280u);
    // The record does carry a return address, but a capture effect has only the send ring.
    EXPECT_EQ(capture.GetReturnBuffer(), 0u);
    EXPECT_EQ(capture.GetWorkbuffers()[0].GetSize(), 8u * 4 + 128);
}

TEST(Effect, CompressorNeedsVersionTwoRecords) {
    Pools pools;
    const auto mapper = pools.Mapper();
    Slots slots(1);
    auto& compressor = slots.Reset(0, Type::Compressor);
    // Both records below carry the same parameter, so their version is the only difference between
    // being ignored and being taken.
    ZuntCompressorParameter p{};
    p.state = 1;
    BehaviorInfo::ErrorInfo error{7, 0, 7};
    compressor.Update(error, Record(Type::Compressor, p), mapper);
    EXPECT_FALSE(compressor.IsEnabled());
    // The mix id a slot has after a reset, so nothing was taken from the record, whose mix id is
    // 3.
    EXPECT_EQ(compressor.GetMixId(), 0x7FFFFFFFu);
    EXPECT_EQ(error.error_code, 7u); // left as the caller set it
    compressor.Update(error, AsVersion2(Record(Type::Compressor, p)), mapper);
    EXPECT_TRUE(compressor.IsEnabled());
    EXPECT_EQ(error.error_code, 0u);
    // The record names a buffer inside a pool, yet the compressor maps none.
    EXPECT_EQ(compressor.GetWorkbuffer(-1), 0u);
    compressor.UpdateForCommandGeneration();
    EXPECT_EQ(compressor.ReadParameter<ZuntCompressorParameter>().state, 2);
}

TEST(Effect, LightLimiterResultStates) {
    Pools pools;
    const auto mapper = pools.Mapper();
    Slots slots(1);
    std::array<EffectResultState, 1> cpu{}, dsp{};
    // Two different fill bytes show later which bytes were initialized, which were copied and
    // which were left alone.
    cpu[0].state.fill(0xAA);
    dsp[0].state.fill(0xBB);
    EffectContext context;
    // The context works on these arrays directly, so the test can play the DSP by writing to dsp
    // and read the outcome in cpu.
    context.Initialize({slots.slots.get(), 1}, 1, cpu, dsp, 1);
    auto& limiter = slots.Reset(0, Type::LightLimiter);
    ZuntLightLimiterParameter p{};
    p.statistics_enabled = 1;
    p.statistics_reset_required = 1;
    BehaviorInfo::ErrorInfo error{};
    limiter.Update(error, AsVersion2(Record(Type::LightLimiter, p)), mapper);
    EXPECT_EQ(limiter.GetUsage(), Usage::New);
    limiter.InitializeResultState(context.GetDspSharedResultState(0));
    limiter.InitializeResultState(context.GetResultState(0));
    for (auto* state : {&cpu[0], &dsp[0]}) {
        // Twelve floats are the first 48 bytes: six values that start at 0 and six that start at
        // 1. They are copied out because the state is a plain byte array.
        f32 values[12];
        std::memcpy(values, state->state.data(), sizeof(values));
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(values[i], 0.0f);
            EXPECT_EQ(values[6 + i], 1.0f);
        }
        EXPECT_EQ(state->state[48], state == &cpu[0] ? 0xAA : 0xBB); // the rest untouched
    }
    limiter.UpdateForCommandGeneration();
    // The reset request is cleared once its command is generated; if it stayed set, each later
    // command would ask for a reset again.
    EXPECT_EQ(limiter.ReadParameter<ZuntLightLimiterParameter>().statistics_reset_required, 0);
    EXPECT_EQ(limiter.ReadParameter<ZuntLightLimiterParameter>().state, 2);
    // The DSP's statistics reach the result state.
    dsp[0].state[0] = 0x12;
    context.UpdateStateByDspShared();
    EXPECT_EQ(cpu[0].state[0], 0x12);
    // Byte 48 is 0xBB on the DSP side. It is still 0xAA here, so the copy stops at the statistics
    // and does not take the whole state.
    EXPECT_EQ(cpu[0].state[48], 0xAA);
}

TEST(Effect, BiquadFilterConsumesTheStateOfItsRecordVersion) {
    Pools pools;
    const auto mapper = pools.Mapper();
    Slots slots(1);
    auto& biquad = slots.Reset(0, Type::BiquadFilter);
    BehaviorInfo::ErrorInfo error{};
    // Version 2 with b[1] = 0.0: its top byte is where version 1 keeps the
    // state; the coefficient must stay and the version 2 state become 2.
    ZuntBiquadFilterParameterVersion2 v2{};
    v2.b[0] = 0.5f;
    v2.b[1] = 0.0f;
    v2.state = 0;
    biquad.Update(error, AsVersion2(Record(Type::BiquadFilter, v2)), mapper);
    biquad.UpdateForCommandGeneration();
    auto stored = biquad.ReadParameter<ZuntBiquadFilterParameterVersion2>();
    EXPECT_EQ(stored.state, 2);
    // A 2 written to that top byte would make the float 0x02000000, about 9.4e-38. That is tiny
    // but not equal to 0, so the exact comparison catches it.
    EXPECT_EQ(stored.b[1], 0.0f);
    EXPECT_EQ(stored.b[0], 0.5f);
    ZuntBiquadFilterParameterVersion1 v1{};
    v1.b[0] = 16384;
    v1.state = 1;
    // The same slot now gets a version 1 record, so the state must be marked at the version 1
    // offset: the choice follows the latest record, not the slot's first one.
    biquad.Update(error, Record(Type::BiquadFilter, v1), mapper);
    biquad.UpdateForCommandGeneration();
    EXPECT_EQ(biquad.ReadParameter<ZuntBiquadFilterParameterVersion1>().state, 2);
    EXPECT_EQ(biquad.ReadParameter<ZuntBiquadFilterParameterVersion1>().b[0], 16384);
}

TEST(Effect, SlotsChangeClassInPlace) {
    Slots slots(1);
    auto& delay = slots.Reset(0, Type::Delay);
    EXPECT_NE(dynamic_cast<DelayInfo*>(&delay), nullptr);
    // Ends the delay object in this slot; the earlier reference must not be used after this line.
    auto& aux = slots.Reset(0, Type::Aux);
    EXPECT_NE(dynamic_cast<AuxInfo*>(&aux), nullptr);
    EXPECT_EQ(aux.GetType(), Type::Aux);
    EXPECT_EQ(aux.GetProcessingOrder(), -1);
    EXPECT_EQ(aux.GetMixId(), 0x7FFFFFFFu);
    // An unknown type clears the fields and keeps the class.
    auto& unknown = slots.Reset(0, static_cast<Type>(12));
    EXPECT_NE(dynamic_cast<AuxInfo*>(&unknown), nullptr);
    EXPECT_EQ(static_cast<u8>(unknown.GetType()), 12);
    auto& free_slot = slots.Reset(0, Type::Invalid);
    // typeid compares the exact class. A dynamic_cast to the base would succeed for any effect
    // class and prove nothing.
    EXPECT_EQ(typeid(free_slot), typeid(EffectInfoBase));
}

// The state area belongs to the DSP thread, which may still run the previous
// list on it: no change of type writes it (each effect sets it up at
// parameter state 0).
TEST(Effect, ChangingTypeLeavesTheStateAreaAlone) {
    Slots slots(1);
    // A non-zero pattern, so that a reset which cleared the area would be noticed.
    slots.slots[0].GetStateBuffer().fill(0x5A);
    EffectInfoBase* slot = &slots.slots[0];
    // The resets run one after another on the same slot, so each change starts from the class the
    // previous one left. The unknown 12 comes between two others, and 0 is last.
    for (const u8 type : {3, 4, 5, 7, 9, 6, 2, 8, 1, 12, 0}) {
        slot = &slots.Reset(0, static_cast<Type>(type));
        const auto& state = slot->GetStateBuffer();
        // std::count returns a signed number, hence the cast of the size.
        EXPECT_EQ(std::count(state.begin(), state.end(), u8{0x5A}), static_cast<long>(state.size()))
            << "type " << int{type};
        EXPECT_EQ(static_cast<u8>(slot->GetType()), type);
    }
}

} // namespace
