// The translation driver: the order of its passes (seen by spies), the host
// record's defaults, the stage state from the program header and the
// environment, geometry pass-through copies, fragment interpolation, the NVN
// storage buffers and unreachable blocks.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "structured_support.h"
#include "translate_hooks.h"

namespace {
using namespace Shader::Maxwell;
using namespace Shader::Maxwell::Test;
namespace IR = Shader::IR;
using Shader::HostTranslateInfo;
using Shader::Stage;

// A mock environment with a stage, a program header and stage sizes.
class StageEnvironment : public MockEnvironment {
public:
    // The stage is an inherited member, so it cannot stand in the initializer list and is set in
    // the body once the base exists. Tests that do not name a stage run as VertexB.
    explicit StageEnvironment(std::vector<u64> code_, Stage stage_ = Stage::VertexB)
        : MockEnvironment{std::move(code_)} {
        stage = stage_;
    }
    // Addresses the header by byte although it is stored as 32-bit words, lowest byte first. Byte
    // 11 lands in word 11 / 4 = 2 at shift (11 % 4) * 8 = 24, so SetHeaderByte(11, 4) ors
    // 0x04000000 into word 2.
    void SetHeaderByte(size_t byte, u8 value) {
        u32& word{sph[byte / 4]};
        const u32 shift{static_cast<u32>(byte % 4) * 8};
        // The old byte is cleared before the new one is merged in, so writing the same byte twice
        // keeps the last value and the other three bytes of the word stay as they were.
        word = (word & ~(0xffU << shift)) | (static_cast<u32>(value) << shift);
    }
    // One bit per attribute, 32 to a word; a set bit masks the attribute off and a cleared bit
    // lets it pass through.
    void SetPassthroughMask(const std::array<u32, 8>& mask) {
        gp_passthrough_mask = mask;
    }
    // Differs from the shared size below, so a driver that mixed up the two memory sizes would
    // fail the compute checks.
    u32 LocalMemorySize() const override {
        return 0x400;
    }
    u32 SharedMemorySize() const override {
        return 0x800;
    }
    // Three different values, so a swapped axis shows up in the comparison.
    std::array<u32, 3> WorkgroupSize() const override {
        return {8, 4, 2};
    }
};

// The tests vary stage, header, host and settings around this one small program. It emits no
// vertices and touches no attributes itself, so such instructions found later were added during
// translation.
CodeBuilder ExitProgram() {
    CodeBuilder code;
    code.Add(Nop());
    code.Add(Plain(Opcode::EXIT));
    return code;
}

// Translates with markers only and the given passes and settings.
class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks are shared state that outlives a single test, which is why TearDown puts the
        // defaults back; otherwise this mode would leak into other tests of the same binary.
        TranslateHooks() = {.mode = TranslateMode::MarkersOnly, .markers = false};
    }
    void TearDown() override {
        TranslateHooks() = {};
    }

    // Runs the whole driver on one environment. An omitted host record claims no optional feature,
    // and omitted passes are the real ones. The returned program points at blocks from the
    // fixture's pools, so it must not outlive the fixture.
    IR::Program Translate(StageEnvironment& env, const HostTranslateInfo& host = {},
                          const Shader::TranslationSettings& settings = {},
                          const TranslationPasses& passes = DefaultTranslationPasses()) {
        // Each call replaces the graph of the previous one, while the pools go on serving later
        // calls in the same test.
        cfg = std::make_unique<Flow::CFG>(env, flow_pool, Location{0});
        return TranslateProgram(inst_pool, block_pool, env, *cfg, host, settings, passes);
    }

    // The graph is built on this pool. Members are destroyed in reverse order, so cfg, declared
    // last, goes before the pools it draws from.
    Shader::ObjectPool<Flow::Block> flow_pool{64};
    Shader::ObjectPool<IR::Inst> inst_pool{1024};
    Shader::ObjectPool<IR::Block> block_pool{64};
    std::unique_ptr<Flow::CFG> cfg;
};

// Every slot records its name; the host record each pass received is kept.
struct Spy {
    TranslationPasses Passes() {
        const auto record{[this](const char* name) { order.push_back(name); }};
        return TranslationPasses{
            .lower_fp64_to_fp32 = [=](IR::Program&) { record("fp64"); },
            .lower_fp16_to_fp32 = [=](IR::Program&) { record("fp16"); },
            .lower_int64_to_int32 = [=](IR::Program&) { record("int64"); },
            .conditional_barrier = [=](IR::Program&) { record("barrier"); },
            .ssa_rewrite = [=](IR::Program&) { record("ssa"); },
            .constant_propagation = [=](Shader::Environment&, IR::Program&) { record("constant"); },
            .position = [=](Shader::Environment&, IR::Program&) { record("position"); },
            .global_memory_to_storage_buffer =
                [this, record](IR::Program&, const HostTranslateInfo& host) {
                    // This is the one slot that stores the host record; the texture and layer
                    // slots receive one too but only log their names. What is stored is the record
                    // as the driver hands it on, with its defaults already filled in.
                    record("storage");
                    received = host;
                },
            .texture = [=](Shader::Environment&, IR::Program&,
                           const HostTranslateInfo&) { record("texture"); },
            .rescaling = [=](IR::Program&, const Shader::TranslationSettings&) {
                record("rescaling");
            },
            .dead_code_elimination = [=](IR::Program&) { record("dce"); },
            .verification = [=](const IR::Program&) { record("verification"); },
            .collect_shader_info =
                [this, record](Shader::Environment&, IR::Program& program) {
                    // The hook runs inside the info slot, so a test can plant values in
                    // program.info as if they had been collected, and driver steps that come after
                    // this slot work on them.
                    record("info");
                    // Calling an empty std::function throws std::bad_function_call, and most tests
                    // set no hook.
                    if (collect) {
                        collect(program);
                    }
                },
            .layer = [=](IR::Program&, const HostTranslateInfo&) { record("layer"); },
            .vendor_workaround = [=](IR::Program&) { record("vendor"); },
        };
    }

    std::vector<std::string> order;
    HostTranslateInfo received{};
    std::function<void(IR::Program&)> collect;
};

TEST_F(Driver, PassOrderFollowsHostAndSettings) {
    const HostTranslateInfo everything{
        .support_float64 = true,
        .support_float16 = true,
        .support_int64 = true,
        .support_conditional_barrier = true,
    };
    struct Case {
        const char* name;
        HostTranslateInfo host;
        Shader::TranslationSettings settings;
        std::vector<std::string> order;
    };
    // The first case leaves out the four lowerings, rescaling and verification, which gives 9
    // passes. The second runs all 15 slots, with the lowerings ahead of the SSA rewrite. The third
    // shows that the rescale hack alone is enough to bring in rescaling, for 10 passes.
    const std::vector<Case> cases{
        {"host supports everything", everything, {},
         {"ssa", "constant", "position", "storage", "texture", "dce", "info", "layer",
          "vendor"}},
        {"host supports nothing, scaling and debug on", {},
         {.resolution_scaling_active = true, .debug = true},
         {"fp64", "fp16", "int64", "barrier", "ssa", "constant", "position", "storage",
          "texture", "rescaling", "dce", "verification", "info", "layer", "vendor"}},
        {"rescale hack", everything, {.rescale_hack = true},
         {"ssa", "constant", "position", "storage", "texture", "rescaling", "dce", "info",
          "layer", "vendor"}},
    };
    for (const Case& c : cases) {
        StageEnvironment env{ExitProgram().Words()};
        // A fresh spy per case, since the order list only ever grows.
        Spy spy;
        static_cast<void>(Translate(env, c.host, c.settings, spy.Passes()));
        // Comparing whole lists catches a missing, an extra and a misplaced pass alike.
        EXPECT_EQ(spy.order, c.order) << c.name;
    }
}

TEST_F(Driver, HostRecordDefaultsApplyToZeroFields) {
    StageEnvironment env{ExitProgram().Words()};
    Spy zero;
    // An empty record has zero in the fields checked below, and zero is taken as "not given".
    static_cast<void>(Translate(env, {}, {}, zero.Passes()));
    EXPECT_EQ(zero.received.min_ssbo_alignment, 1U);
    // The ten limits share one default. The list holds copies, so a failure shows the wrong value
    // but not which field it came from.
    for (const u32 limit :
         {zero.received.max_per_stage_sampled_images, zero.received.max_per_stage_resources,
          zero.received.max_set_samplers, zero.received.max_set_uniform_buffers,
          zero.received.max_set_uniform_buffers_dynamic, zero.received.max_set_storage_buffers,
          zero.received.max_set_storage_buffers_dynamic, zero.received.max_set_sampled_images,
          zero.received.max_set_storage_images, zero.received.max_set_input_attachments}) {
        EXPECT_EQ(limit, 1024U);
    }
    Spy given;
    // Defaults are applied field by field: 64 and 16 survive, while max_per_stage_resources, left
    // at zero in the same record, still becomes 1024.
    static_cast<void>(Translate(
        env, {.min_ssbo_alignment = 64, .max_per_stage_sampled_images = 16}, {},
        given.Passes()));
    EXPECT_EQ(given.received.min_ssbo_alignment, 64U);
    EXPECT_EQ(given.received.max_per_stage_sampled_images, 16U);
    EXPECT_EQ(given.received.max_per_stage_resources, 1024U);
}

TEST_F(Driver, StageStateFromHeaderAndEnvironment) {
    StageEnvironment compute{ExitProgram().Words(), Stage::Compute};
    // For compute, the workgroup and memory sizes come from the environment's overrides and not
    // from header bytes, none of which is set here.
    const IR::Program compute_program{Translate(compute)};
    EXPECT_EQ(compute_program.stage, Stage::Compute);
    EXPECT_EQ(compute_program.workgroup_size, (std::array<u32, 3>{8, 4, 2}));
    EXPECT_EQ(compute_program.shared_memory_size, 0x800U);
    EXPECT_EQ(compute_program.local_memory_size, 0x400U);

    StageEnvironment tess{ExitProgram().Words(), Stage::TessellationControl};
    // Byte 11 is the top byte of header word 2; the geometry stage below reads its invocation
    // count from the same place.
    tess.SetHeaderByte(11, 4);
    EXPECT_EQ(Translate(tess).invocations, 4U);

    StageEnvironment geometry{ExitProgram().Words(), Stage::Geometry};
    geometry.SetHeaderByte(11, 3);    // invocations
    // The high nibble is filled with ones on purpose: only the 6 may count, and a reader that took
    // the whole byte would see 0xf6.
    geometry.SetHeaderByte(15, 0xf6); // topology: line strip (low four bits)
    geometry.SetHeaderByte(16, 0x34); // output vertices 0x234 (12 bits)
    // Supplies the upper four bits of the count: 0x34 | (0xf2 & 0xf) << 8 = 0x234. Without the
    // 12-bit limit the result would be 0xf234.
    geometry.SetHeaderByte(17, 0xf2);
    const IR::Program geometry_program{Translate(geometry)};
    EXPECT_EQ(geometry_program.invocations, 3U);
    EXPECT_EQ(geometry_program.output_topology, Shader::OutputTopology::LineStrip);
    EXPECT_EQ(geometry_program.output_vertices, 0x234U);
    // Byte 3, which carries the pass-through flag, was not written for this environment.
    EXPECT_FALSE(geometry_program.is_geometry_passthrough);
}

// Counts instructions over all blocks of the program, so it does not matter in which block the
// driver places the ones it adds.
size_t Count(const IR::Program& program, IR::Opcode opcode) {
    size_t count{0};
    for (const IR::Block* const block : program.blocks) {
        // count_if returns a signed difference type, hence the cast before adding to the unsigned
        // total.
        count += static_cast<size_t>(std::ranges::count_if(
            *block, [opcode](const IR::Inst& inst) { return inst.GetOpcode() == opcode; }));
    }
    return count;
}

TEST_F(Driver, GeometryPassthroughCopiesWhereTheHostLacksIt) {
    // Everything but generic 0 and the position is masked off.
    std::array<u32, 8> mask;
    mask.fill(0xffffffff);
    // Attribute 28 is word 28 / 32 = 0, bit 28, so clearing the top four bits opens the position's
    // four components.
    mask[0] = ~0xf0000000U; // attributes 28..31
    // Attribute 32 is word 1, bit 0; the low four bits are the components of generic 0.
    mask[1] = ~0x0000000fU; // attributes 32..35
    // Builds a new environment per call, so both runs start from the same header and mask and
    // differ only in the host record.
    const auto make_env{[&] {
        StageEnvironment env{ExitProgram().Words(), Stage::Geometry};
        env.SetHeaderByte(3, 1);    // pass-through
        env.SetHeaderByte(15, 7);   // triangle strip
        env.SetHeaderByte(16, 100); // output vertices
        env.SetPassthroughMask(mask);
        return env;
    }};
    StageEnvironment supported_env{make_env()};
    // With host support the header's count of 100 stands and no vertex is emitted; the mask is
    // simply recorded in attribute_passthrough.
    const IR::Program supported{
        Translate(supported_env, {.support_geometry_shader_passthrough = true})};
    EXPECT_TRUE(supported.is_geometry_passthrough);
    EXPECT_EQ(supported.output_vertices, 100U);
    EXPECT_EQ(Count(supported, IR::Opcode::EmitVertex), 0U);
    EXPECT_TRUE(supported.info.attribute_passthrough[IR::Attribute::PositionY]);
    EXPECT_TRUE(supported.info.attribute_passthrough.Generic(0));
    EXPECT_FALSE(supported.info.attribute_passthrough.Generic(1));

    StageEnvironment emulated_env{make_env()};
    // Without support the driver writes the copy itself. The count of 100 gives way to the 3
    // vertices of a triangle, each emitted once, and a single EndPrimitive closes the primitive.
    const IR::Program emulated{Translate(emulated_env)};
    EXPECT_EQ(emulated.output_vertices, 3U);
    EXPECT_EQ(Count(emulated, IR::Opcode::EmitVertex), 3U);
    EXPECT_EQ(Count(emulated, IR::Opcode::EndPrimitive), 1U);
    // Three vertices of generic 0 and the position, four components each.
    EXPECT_EQ(Count(emulated, IR::Opcode::SetAttribute), 3U * 8U);
    EXPECT_EQ(Count(emulated, IR::Opcode::GetAttribute), 3U * 8U);
}

TEST_F(Driver, FragmentInterpolationFromTheHeader) {
    struct Case {
        // Two bits per component, where 0 means unused. 0x82 is binary 10 00 00 10: x and w
        // perspective, y and z unused, which still counts as one mode and gives Smooth.
        u8 imap;
        Shader::InterpolationMode expected;
    };
    // Fields: x bits 0-1, y 2-3, z 4-5, w 6-7; 1 flat, 2 perspective, 3 linear.
    for (const Case c : {Case{0x82, Shader::InterpolationMode::Smooth},
                         Case{0x01, Shader::InterpolationMode::Flat},
                         Case{0xff, Shader::InterpolationMode::NoPerspective},
                         Case{0x00, Shader::InterpolationMode::NoPerspective}}) {
        StageEnvironment env{ExitProgram().Words(), Stage::Fragment};
        // Generic attributes take one byte each from byte 24 on, so generic 5 is byte 29.
        env.SetHeaderByte(24 + 5, c.imap);
        Spy spy;
        // An earlier value that a zero byte keeps.
        spy.collect = [](IR::Program& program) {
            // For 0x82 and 0x01 this also proves the opposite case: a header byte that names a
            // mode overrides what was there.
            program.info.interpolation[5] = Shader::InterpolationMode::NoPerspective;
        };
        const IR::Program program{Translate(env, {}, {}, spy.Passes())};
        // A u8 would be printed as a character; the int shows the number.
        EXPECT_EQ(program.info.interpolation[5], c.expected) << int{c.imap};
    }
    StageEnvironment mixed{ExitProgram().Words(), Stage::Fragment};
    // 0x09 is binary 00 00 10 01: x holds 1 and y holds 2. Two different modes within one generic
    // cannot be expressed by a single interpolation value.
    mixed.SetHeaderByte(24, 0x09); // x flat, y perspective
    // Caught by hand, since EXPECT_THROW would check the type but not the message.
    try {
        static_cast<void>(Translate(mixed));
        ADD_FAILURE() << "mixed interpolation accepted";
    } catch (const Shader::NotImplementedException& error) {
        EXPECT_STREQ(error.what(), "Per component interpolation is not implemented");
    }
}

TEST_F(Driver, NvnStorageBuffersFromUsedSlots) {
    // The hook plants the slot usage, and the driver turns it into descriptors after the info
    // slot. The environment and the spy live only for the call; the program is returned by value.
    const auto translate_with{[&](Stage stage, std::function<void(IR::Program&)> collect) {
        StageEnvironment env{ExitProgram().Words(), stage};
        Spy spy;
        spy.collect = std::move(collect);
        return Translate(env, {}, {}, spy.Passes());
    }};
    const IR::Program vertex{translate_with(Stage::VertexB, [](IR::Program& program) {
        program.info.uses_global_memory = true;
        // For VertexB the slots start at 0x110 and lie 16 bytes apart: slot 0 gives 0x110 and slot
        // 2 gives 0x110 + 2 * 0x10 = 0x130. Slot 1 is unused and leaves no gap in the list.
        program.info.nvn_storage_used.set(0).set(2);
    })};
    // ASSERT stops the test here, because the lines below index the list.
    ASSERT_EQ(vertex.info.storage_descriptors.size(), 2U);
    EXPECT_EQ(vertex.info.storage_descriptors[0],
              (Shader::StorageDescriptor{.cbuf_index = 0, .cbuf_offset = 0x110, .count = 1,
                                         .is_written = false}));
    EXPECT_EQ(vertex.info.storage_descriptors[1].cbuf_offset, 0x130U);

    const IR::Program fragment{translate_with(Stage::Fragment, [](IR::Program& program) {
        program.info.uses_global_memory = true;
        program.info.writes_global_memory = true;
        // In the fragment stage slot 1 lies at 0x520, where a descriptor of constant buffer 0 is
        // already listed. That one is reused, so the size stays 1, and writes_global_memory turns
        // its is_written from false to true.
        program.info.nvn_storage_used.set(1);
        program.info.storage_descriptors.push_back(
            {.cbuf_index = 0, .cbuf_offset = 0x520, .count = 1, .is_written = false});
    })};
    ASSERT_EQ(fragment.info.storage_descriptors.size(), 1U);
    EXPECT_TRUE(fragment.info.storage_descriptors[0].is_written);

    // A buffer tracked at the slot's offset of another constant buffer is
    // another buffer: the slot gets its own descriptor.
    const IR::Program other_buffer{translate_with(Stage::VertexB, [](IR::Program& program) {
        program.info.uses_global_memory = true;
        program.info.nvn_storage_used.set(0);
        program.info.storage_descriptors.push_back(
            {.cbuf_index = 2, .cbuf_offset = 0x110, .count = 1, .is_written = true});
    })};
    ASSERT_EQ(other_buffer.info.storage_descriptors.size(), 2U);
    // The new entry is not written although the tracked one is: the flag follows
    // writes_global_memory, which this hook leaves unset.
    EXPECT_EQ(other_buffer.info.storage_descriptors[1],
              (Shader::StorageDescriptor{.cbuf_index = 0, .cbuf_offset = 0x110, .count = 1,
                                         .is_written = false}));

    const IR::Program unused{translate_with(Stage::Compute, [](IR::Program& program) {
        // uses_global_memory stays false, and without it a used slot produces no descriptor.
        program.info.nvn_storage_used.set(3);
    })};
    EXPECT_TRUE(unused.info.storage_descriptors.empty());

    // A full list refuses the stage with a shader error.
    try {
        static_cast<void>(translate_with(Stage::Compute, [](IR::Program& program) {
            program.info.uses_global_memory = true;
            program.info.nvn_storage_used.set(15);
            // Fills the list to its limit with entries of constant buffer 1. None can match slot
            // 15 of constant buffer 0, so the driver would need one entry more.
            for (u32 i = 0; i < Shader::Info::MAX_SSBOS; ++i) {
                program.info.storage_descriptors.push_back(
                    {.cbuf_index = 1, .cbuf_offset = i * 16, .count = 1, .is_written = false});
            }
        }));
        ADD_FAILURE() << "33rd storage descriptor accepted";
    } catch (const Shader::NotImplementedException& error) {
        EXPECT_STREQ(error.what(), "More than 32 storage buffers is not implemented");
    }
}

TEST(TranslationSettings, SnapshotReadsTheRegistry) {
    Settings::values.debug.SetValue(true);
    Settings::values.rescale_hack.SetValue(false);
    Settings::values.resolution_info.active = true;
    // The values belong together: 3 shifted down by 1 is a factor of 3 / 2 = 1.5.
    Settings::values.resolution_info.up_scale = 3;
    Settings::values.resolution_info.down_shift = 1;
    Settings::values.resolution_info.up_factor = 1.5f;
    Settings::values.resolution_info.down_factor = 1.0f / 1.5f;
    const Shader::TranslationSettings snapshot{Shader::SnapshotTranslationSettings()};
    // Changed after the snapshot but before the checks: the snapshot must hold copies, so it still
    // reports debug and active scaling as true.
    Settings::values.debug.SetValue(false);
    Settings::values.resolution_info.active = false;
    EXPECT_TRUE(snapshot.debug);
    EXPECT_FALSE(snapshot.rescale_hack);
    EXPECT_TRUE(snapshot.resolution_scaling_active);
    EXPECT_EQ(snapshot.up_scale, 3U);
    EXPECT_EQ(snapshot.down_shift, 1U);
    EXPECT_EQ(snapshot.up_factor, 1.5f);
    // The registry is global to the test binary, so the unscaled state (factor 1) is put back. The
    // EXPECT checks above do not leave the function on failure, so this is reached either way.
    Settings::values.resolution_info.up_scale = 1;
    Settings::values.resolution_info.down_shift = 0;
    Settings::values.resolution_info.up_factor = 1.0f;
    Settings::values.resolution_info.down_factor = 1.0f;
}

} // namespace
