// Sink slots: the device sink's in-use rule, the circular buffer's ring and
// positions, slots rebuilt by type (freeing a device sink's upsampler), and
// the mended input counts and empty rings.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "audio_core/renderer/sink/circular_buffer_sink_info.h"
#include "audio_core/renderer/sink/device_sink_info.h"
#include "audio_core/renderer/sink/sink_context.h"
#include "audio_core/renderer/upsampler/upsampler_manager.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;
using SinkType = SinkInfoBase::Type;

// Feeds sink slots hand-made parameter records and checks what each slot keeps, reports and
// becomes. A test first rebuilds a slot to a type, then calls Update with a record and a pool
// mapper; for circular buffers UpdateForCommandGeneration then advances the ring, and the next
// Update reports a position back. Error and output structures are often filled with junk
// beforehand, so that a cleared field shows it was really written. The record builders zero
// everything they do not set, and they carry the typed parameter inside the record as raw bytes.
ZuntSinkInParameter DeviceRecord(bool in_use, const char* name, u32 inputs, f32 coefficient) {
    ZuntSinkInParameter in{};
    in.type = 1;
    in.in_use = in_use;
    in.node_id = 0x30000001;
    ZuntDeviceSinkParameter p{};
    std::snprintf(p.name, sizeof(p.name), "%s", name);
    p.input_count = inputs;
    p.inputs[0] = 4;
    p.downmix_enabled = 1;
    p.downmix_coeff[0] = coefficient;
    std::memcpy(in.parameter, &p, sizeof(p));
    return in;
}

ZuntSinkInParameter CircularRecord(bool in_use, u64 address, u32 size, u32 inputs, u32 samples) {
    ZuntSinkInParameter in{};
    in.type = 2;
    in.in_use = in_use;
    in.node_id = 0x30000002;
    ZuntCircularBufferSinkParameter p{};
    p.address = address;
    p.size = size;
    p.input_count = inputs;
    p.sample_count = samples;
    // The flag is held twice, in the record and in its parameter, and both copies agree here.
    p.in_use = in_use;
    std::memcpy(in.parameter, &p, sizeof(p));
    return in;
}

struct Sinks {
    explicit Sinks(u32 n) : slots(std::make_unique<SinkInfoBase[]>(n)) { context.Initialize({slots.get(), n}, n); }
    // The slot changes class within its own storage, so a derived sink must fit in a SinkInfoBase
    // element. A reference taken before a rebuild must not be used afterwards; use the one
    // returned here.
    SinkInfoBase& Rebuild(u32 i, u8 type) { return RebuildSink(&context.GetInfo(i), type); }
    std::unique_ptr<SinkInfoBase[]> slots;
    SinkContext context;
};

TEST(Sink, DeviceSinkTakesTheParameterOnlyWhenInUseChanges) {
    Sinks sinks(1);
    auto& sink = sinks.Rebuild(0, 1);
    PoolMapper mapper(nullptr, false);
    // The code starts at 1 so that the zero expected below proves Update cleared it.
    BehaviorInfo::ErrorInfo error{1, 0, 1};
    ZuntSinkOutStatus out;
    std::memset(&out, 0xFF, sizeof(out));
    sink.Update(error, out, DeviceRecord(true, "MainAudioOut", 2, 0.5f), mapper);
    EXPECT_EQ(error.error_code, 0u);
    EXPECT_EQ(out.last_written_position, 0u);
    EXPECT_TRUE(sink.IsUsed());
    EXPECT_EQ(sink.GetNodeId(), 0x30000001u);
    // In use stays true, so the new name and input count are ignored and "MainAudioOut" with 2
    // inputs remains. The down-mix coefficient is taken all the same, going from 0.5 to 0.25.
    sink.Update(error, out, DeviceRecord(true, "Other", 1, 0.25f), mapper);
    const auto p = sink.ReadParameter<ZuntDeviceSinkParameter>();
    EXPECT_STREQ(p.name, "MainAudioOut");
    EXPECT_EQ(p.input_count, 2u);
    EXPECT_EQ(p.downmix_coeff[0], 0.25f);
    // Nine inputs are clamped to the six the records hold.
    sink.Update(error, out, DeviceRecord(false, "MainAudioOut", 9, 0.5f), mapper);
    EXPECT_EQ(sink.ReadParameter<ZuntDeviceSinkParameter>().input_count, 6u);
    // The flag flips back, so the whole parameter is taken again; six inputs sit exactly at the
    // limit and pass unchanged.
    sink.Update(error, out, DeviceRecord(true, "MainAudioOut", 6, 0.5f), mapper);
    EXPECT_EQ(sink.ReadParameter<ZuntDeviceSinkParameter>().input_count, 6u);
}

TEST(Sink, CircularBufferPositions) {
    std::array<MemoryPoolInfo, 1> pools;
    // The pool covers 0x100000 up to 0x110000 and has the same address on the DSP's side, so the
    // ring at its start lies inside it.
    pools[0].SetCpuAddress(0x100000, 0x10000);
    pools[0].SetDspAddress(0x100000);
    PoolMapper mapper(nullptr, pools.data(), 1, false);
    Sinks sinks(1);
    auto& sink = sinks.Rebuild(0, 2);
    BehaviorInfo::ErrorInfo error{};
    ZuntSinkOutStatus out{};
    // One frame writes 2 inputs * 240 samples * 2 bytes = 960 bytes, so the 3840-byte ring holds
    // four frames and the fifth starts at 0 again.
    const auto record = CircularRecord(true, 0x100000, 3840, 2, 240);
    sink.Update(error, out, record, mapper);
    EXPECT_FALSE(sink.ShouldSkip());
    std::vector<u32> positions, reported;
    for (int frame = 0; frame < 5; ++frame) {
        // The position is read before it is advanced, so this is where the frame's own block
        // begins.
        positions.push_back(sink.ReadState<SinkInfoBase::CircularBufferState>().current_pos);
        sink.UpdateForCommandGeneration();
        sink.Update(error, out, record, mapper);
        reported.push_back(out.last_written_position);
    }
    EXPECT_EQ(positions, (std::vector<u32>{0, 960, 1920, 2880, 0}));
    // The report runs one frame behind: the third update gives 960, where the second frame's block
    // began, and the first has no earlier frame and gives 0.
    EXPECT_EQ(std::vector<u32>(reported.begin(), reported.begin() + 3), (std::vector<u32>{0, 0, 960}));
}

TEST(Sink, CircularBufferRingsThatCannotBeWritten) {
    std::array<MemoryPoolInfo, 1> pools;
    pools[0].SetCpuAddress(0x100000, 0x10000);
    pools[0].SetDspAddress(0x100000);
    PoolMapper mapper(nullptr, pools.data(), 1, false);
    struct Case {
        const char* what;
        u64 address;
        u32 size;
        u32 inputs;
        bool skip;
        u32 error_code;
        u32 stored_inputs;
    } cases[] = {
        {"ring in a pool", 0x100000, 3840, 2, false, 0, 2},
        {"ring outside every pool", 0x900000, 3840, 2, true, 0x5499, 2},
        {"ring of size 0", 0x100000, 0, 2, true, 0, 2},
        {"nine inputs", 0x100000, 3840, 9, false, 0, 6},
        {"seven inputs", 0x100000, 3840, 7, false, 0, 6},
    };
    // Each case gets a fresh slot, so a failed attachment or a moved position cannot carry over. A
    // ring outside the pool is skipped with an error, while a ring of size 0 is skipped without
    // one. Input counts of 7 and 9 are both stored as 6.
    for (const Case& c : cases) {
        Sinks sinks(1);
        auto& sink = sinks.Rebuild(0, 2);
        BehaviorInfo::ErrorInfo error{};
        ZuntSinkOutStatus out{};
        const auto record = CircularRecord(true, c.address, c.size, c.inputs, 240);
        sink.Update(error, out, record, mapper);
        EXPECT_EQ(sink.ShouldSkip(), c.skip) << c.what;
        EXPECT_EQ(error.error_code, c.error_code) << c.what;
        EXPECT_EQ(sink.ReadParameter<ZuntCircularBufferSinkParameter>().input_count, c.stored_inputs) << c.what;
        // An empty ring never moves: nothing is ever written into it.
        sink.UpdateForCommandGeneration();
        sink.UpdateForCommandGeneration();
        const auto ring = sink.ReadState<SinkInfoBase::CircularBufferState>();
        if (c.size == 0) {
            EXPECT_EQ(ring.last_pos, 0u) << c.what;
            EXPECT_TRUE(sink.ShouldSkip());
        } else {
            // With six inputs a block is 2880 bytes, so two of them (5760) pass the end of the
            // 3840-byte ring and the position has to wrap. The check also holds for the ring that
            // failed to attach.
            EXPECT_LT(ring.current_pos, c.size) << c.what;
        }
    }
    // The failed ring is attached again at the next update, in-use flags equal.
    Sinks sinks(1);
    auto& sink = sinks.Rebuild(0, 2);
    BehaviorInfo::ErrorInfo error{};
    ZuntSinkOutStatus out{};
    sink.Update(error, out, CircularRecord(true, 0x900000, 3840, 2, 240), mapper);
    EXPECT_TRUE(sink.ShouldSkip());
    // Only the address differs from the record before, and an unchanged in-use flag must not stop
    // the retry. The same error structure is passed again, so the zero code below comes from this
    // update.
    sink.Update(error, out, CircularRecord(true, 0x100000, 3840, 2, 240), mapper);
    EXPECT_FALSE(sink.ShouldSkip());
    EXPECT_EQ(error.error_code, 0u);
}

TEST(Sink, SlotsAreRebuiltByType) {
    std::array<UpsamplerInfo, 2> upsamplers{};
    UpsamplerManager manager(upsamplers);
    Sinks sinks(1);
    auto& device = sinks.Rebuild(0, 1);
    EXPECT_NE(dynamic_cast<DeviceSinkInfo*>(&device), nullptr);
    UpsamplerInfo* upsampler = manager.Allocate();
    ASSERT_NE(upsampler, nullptr);
    // The slot's state is the only link from the sink to its upsampler; the rebuild has to read it
    // before wiping the slot, or the upsampler would stay enabled.
    device.WriteState(SinkInfoBase::DeviceState{upsampler});
    // Device to circular buffer: the upsampler goes back.
    auto& circular = sinks.Rebuild(0, 2);
    EXPECT_FALSE(upsampler->enabled);
    EXPECT_NE(dynamic_cast<CircularBufferSinkInfo*>(&circular), nullptr);
    EXPECT_EQ(circular.GetType(), SinkType::CircularBufferSink);
    EXPECT_FALSE(circular.IsUsed());
    // An unknown type: logged, the cleaned slot stays with its class.
    LogCapture::Take();
    // Type and class part ways here: GetType gives Invalid while the object is still a
    // CircularBufferSinkInfo, so the class alone does not tell what a slot is.
    auto& bad = sinks.Rebuild(0, 7);
    EXPECT_EQ(LogCapture::Take(), std::vector<std::string>{"Error: Invalid sink type 7"});
    EXPECT_EQ(bad.GetType(), SinkType::Invalid);
    EXPECT_NE(dynamic_cast<CircularBufferSinkInfo*>(&bad), nullptr);
    // Type 0 is a valid request, unlike 7, and turns the slot back into a plain SinkInfoBase.
    auto& free_slot = sinks.Rebuild(0, 0);
    EXPECT_EQ(typeid(free_slot), typeid(SinkInfoBase));
    BehaviorInfo::ErrorInfo error{1, 0, 1};
    ZuntSinkOutStatus out;
    std::memset(&out, 0xFF, sizeof(out));
    // The record asks for a device sink in use, but updating a free slot still clears the error
    // code and the reported position.
    free_slot.Update(error, out, DeviceRecord(true, "x", 1, 0), PoolMapper(nullptr, false));
    EXPECT_EQ(error.error_code, 0u);
    EXPECT_EQ(out.last_written_position, 0u);
}

} // namespace
