// Dynamic state set before a draw: the recorded commands' arguments for
// register values on a stand-in register file.
#include <array>
#include <bit>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../vulkan_texture_cache/texture_cache_fixture.h"
#include "data_home.h"
#include "video_core/gpu_logging/gpu_logging.h"
#include "common/settings.h"
#include "video_core/control/channel_state.h"
#include "video_core/engines/maxwell_3d_registers.h"
#include "video_core/renderer_vulkan/rasterizer/vk_rasterizer_dynamic_state.h"

namespace VkBench {
namespace DynamicStateTests {

// What the spies saw, in recording order.
struct Seen {
    // One inner vector per call: the outer size counts the calls and the inner size counts the
    // slots passed in that call.
    std::vector<std::vector<VkViewport>> viewports;
    std::vector<std::vector<VkRect2D>> scissors;
    std::vector<VkBool32> depth_bias_enables;
    std::vector<VkBool32> restart_enables;
    std::vector<VkLogicOp> logic_ops;
    std::vector<VkBool32> depth_clamps;
    std::vector<std::vector<VkBool32>> blend_enables;
    std::vector<std::vector<VkColorComponentFlags>> write_masks;
    std::vector<float> line_widths;
    std::vector<std::pair<float, float>> depth_bounds;
    std::vector<VkBool32> logic_op_enables;
    // (face mask, value) of each vkCmdSetStencilReference
    std::vector<std::pair<VkStencilFaceFlags, u32>> stencil_references;
    std::vector<VkBool32> depth_bounds_enables;
    std::vector<std::vector<VkBool32>> color_write_enables;
    std::vector<VkLineRasterizationModeEXT> line_modes;
    std::vector<VkConservativeRasterizationModeEXT> conservative_modes;
    std::vector<VkBool32> alpha_to_coverage;
    std::vector<VkBool32> alpha_to_one;
    // Holds copies of both arrays of one call, because the caller's pointers need not outlive it.
    struct VertexInput {
        std::vector<VkVertexInputBindingDescription2EXT> bindings;
        std::vector<VkVertexInputAttributeDescription2EXT> attributes;
    };
    std::vector<VertexInput> vertex_inputs;
};

// Guards g_seen between the spies and Draw. Make resets g_seen without it, before it installs the
// spies.
std::mutex g_mutex;
Seen g_seen;
u32 g_max_viewports = 0; // 0: lavapipe's own
u32 g_max_bindings = 0;  // 0: lavapipe's own
// The spies are plain functions without a user pointer, so they reach the fixture through these
// two. Make points them at the current test's objects, and they are good only for that test.
const Vulkan::vk::Instance* g_instance = nullptr;
Interposer* g_interposer = nullptr;

// Finds the driver's own function behind the interposer, so a spy can forward its call without
// coming back to itself. PFN has to be the type that belongs to the name, as the cast checks
// nothing.
template <typename PFN>
PFN RealFunction(const char* name) {
    return reinterpret_cast<PFN>(g_interposer->Real(**g_instance, name));
}

// Changes only what is reported; a zero global leaves the driver's number alone.
void Limit(VkPhysicalDeviceProperties& properties) {
    if (g_max_viewports != 0) {
        properties.limits.maxViewports = g_max_viewports;
    }
    if (g_max_bindings != 0) {
        properties.limits.maxVertexInputBindings = g_max_bindings;
    }
}

VKAPI_ATTR void VKAPI_CALL LimitedProperties(VkPhysicalDevice physical,
                                             VkPhysicalDeviceProperties* properties) {
    // The driver fills the record first, since it would otherwise overwrite the limits set by
    // Limit.
    RealFunction<PFN_vkGetPhysicalDeviceProperties>("vkGetPhysicalDeviceProperties")(physical,
                                                                                     properties);
    Limit(*properties);
}

VKAPI_ATTR void VKAPI_CALL LimitedProperties2(VkPhysicalDevice physical,
                                              VkPhysicalDeviceProperties2* properties) {
    RealFunction<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2")(
        physical, properties);
    // Only the core properties are changed; records chained on pNext keep the driver's values.
    Limit(properties->properties);
}

VKAPI_ATTR void VKAPI_CALL SpyViewport(VkCommandBuffer cmdbuf, u32 first, u32 count,
                                       const VkViewport* viewports) {
    {
        // The inner scope releases the lock before the call is forwarded, so the driver never runs
        // under it.
        std::scoped_lock lock{g_mutex};
        // The first slot is not kept, so index 0 here is the first viewport of the call, whatever
        // slot it went to.
        g_seen.viewports.emplace_back(viewports, viewports + count);
    }
    RealFunction<PFN_vkCmdSetViewport>("vkCmdSetViewport")(cmdbuf, first, count, viewports);
}

VKAPI_ATTR void VKAPI_CALL SpyScissor(VkCommandBuffer cmdbuf, u32 first, u32 count,
                                      const VkRect2D* scissors) {
    {
        std::scoped_lock lock{g_mutex};
        g_seen.scissors.emplace_back(scissors, scissors + count);
    }
    RealFunction<PFN_vkCmdSetScissor>("vkCmdSetScissor")(cmdbuf, first, count, scissors);
}

VKAPI_ATTR void VKAPI_CALL SpyLineWidth(VkCommandBuffer cmdbuf, float width) {
    {
        std::scoped_lock lock{g_mutex};
        g_seen.line_widths.push_back(width);
    }
    RealFunction<PFN_vkCmdSetLineWidth>("vkCmdSetLineWidth")(cmdbuf, width);
}

VKAPI_ATTR void VKAPI_CALL SpyDepthBounds(VkCommandBuffer cmdbuf, float min, float max) {
    {
        std::scoped_lock lock{g_mutex};
        g_seen.depth_bounds.emplace_back(min, max);
    }
    RealFunction<PFN_vkCmdSetDepthBounds>("vkCmdSetDepthBounds")(cmdbuf, min, max);
}

// The extension setters only record what they were given.
#define BOOL_SPY(name, field)                                                                    \
    VKAPI_ATTR void VKAPI_CALL name(VkCommandBuffer, VkBool32 value) {                           \
        std::scoped_lock lock{g_mutex};                                                          \
        g_seen.field.push_back(value);                                                           \
    }
BOOL_SPY(SpyDepthBiasEnable, depth_bias_enables)
BOOL_SPY(SpyRestartEnable, restart_enables)
BOOL_SPY(SpyDepthClamp, depth_clamps)
BOOL_SPY(SpyLogicOpEnable, logic_op_enables)
BOOL_SPY(SpyAlphaToCoverage, alpha_to_coverage)
BOOL_SPY(SpyAlphaToOne, alpha_to_one)
#undef BOOL_SPY

VKAPI_ATTR void VKAPI_CALL SpyColorWriteEnable(VkCommandBuffer, u32 count, const VkBool32* values) {
    // One entry per call, holding one value per colour attachment.
    std::scoped_lock lock{g_mutex};
    g_seen.color_write_enables.emplace_back(values, values + count);
}

VKAPI_ATTR void VKAPI_CALL SpyLineMode(VkCommandBuffer, VkLineRasterizationModeEXT mode) {
    std::scoped_lock lock{g_mutex};
    g_seen.line_modes.push_back(mode);
}

VKAPI_ATTR void VKAPI_CALL SpyConservativeMode(VkCommandBuffer, VkConservativeRasterizationModeEXT mode) {
    std::scoped_lock lock{g_mutex};
    g_seen.conservative_modes.push_back(mode);
}

VKAPI_ATTR void VKAPI_CALL SpyVertexInput(VkCommandBuffer, u32 binding_count,
                                          const VkVertexInputBindingDescription2EXT* bindings,
                                          u32 attribute_count,
                                          const VkVertexInputAttributeDescription2EXT* attributes) {
    std::scoped_lock lock{g_mutex};
    // Each pair of pointers is a range, from which the two vectors copy their elements.
    g_seen.vertex_inputs.push_back({{bindings, bindings + binding_count}, {attributes, attributes + attribute_count}});
}

VKAPI_ATTR void VKAPI_CALL SpyStencilReference(VkCommandBuffer cmdbuf, VkStencilFaceFlags faces,
                                               u32 value) {
    {
        std::scoped_lock lock{g_mutex};
        // The face mask is kept with the value, so a test can tell one call for both faces from
        // two calls with one face each.
        g_seen.stencil_references.emplace_back(faces, value);
    }
    RealFunction<PFN_vkCmdSetStencilReference>("vkCmdSetStencilReference")(cmdbuf, faces, value);
}

VKAPI_ATTR void VKAPI_CALL SpyDepthBoundsEnable(VkCommandBuffer, VkBool32 value) {
    std::scoped_lock lock{g_mutex};
    g_seen.depth_bounds_enables.push_back(value);
}

VKAPI_ATTR void VKAPI_CALL SpyLogicOp(VkCommandBuffer, VkLogicOp op) {
    std::scoped_lock lock{g_mutex};
    g_seen.logic_ops.push_back(op);
}

VKAPI_ATTR void VKAPI_CALL SpyBlendEnable(VkCommandBuffer, u32, u32 count, const VkBool32* values) {
    std::scoped_lock lock{g_mutex};
    // The first attachment is not kept, so an index equals the target's number only for a call
    // that starts at target 0.
    g_seen.blend_enables.emplace_back(values, values + count);
}

VKAPI_ATTR void VKAPI_CALL SpyWriteMask(VkCommandBuffer, u32, u32 count,
                                        const VkColorComponentFlags* masks) {
    std::scoped_lock lock{g_mutex};
    g_seen.write_masks.emplace_back(masks, masks + count);
}

u32 Halves(u32 low, u32 high) {
    // The low half has to fit in 16 bits or it would run into the high one. Halves(2, 50) gives
    // 0x00320002.
    return (high << 16) | low;
}

// Runs the dynamic state updates on registers written by the test and returns what was recorded. A
// test calls Make first, because the device, tracker and rasterizer do not exist before it, then
// writes registers, then calls Draw and checks the result.
class DynamicStateTest : public TextureCacheTest {
protected:
    // The overrides are installed before MakeRuntime, so the device and the other objects made
    // there already see the changed properties and the spies.
    void Make(const DeviceRestrictions& restrictions = {}, u32 max_viewports = 0,
              std::optional<VkDriverId> driver = {}) {
        g_seen = {};
        g_max_viewports = max_viewports;
        g_instance = &instance;
        g_interposer = interposer.get();
        if (driver) {
            interposer->ReportDriver(*driver, "reported");
        }
        // With neither limit set, the driver's own property functions stay in place.
        if (max_viewports != 0 || g_max_bindings != 0) {
            // The same record can be asked for under several names, so each is overridden to keep
            // the limit the same whichever is used.
            interposer->Override("vkGetPhysicalDeviceProperties", &LimitedProperties);
            interposer->Override("vkGetPhysicalDeviceProperties2", &LimitedProperties2);
            interposer->Override("vkGetPhysicalDeviceProperties2KHR", &LimitedProperties2);
        }
        interposer->Override("vkCmdSetViewport", &SpyViewport);
        interposer->Override("vkCmdSetScissor", &SpyScissor);
        interposer->Override("vkCmdSetLineWidth", &SpyLineWidth);
        interposer->Override("vkCmdSetDepthBounds", &SpyDepthBounds);
        // State that became core has an EXT name and a plain one. Both lead to the same spy, so a
        // test need not know which the device loads.
        interposer->Override("vkCmdSetDepthBiasEnableEXT", &SpyDepthBiasEnable);
        interposer->Override("vkCmdSetDepthBiasEnable", &SpyDepthBiasEnable);
        interposer->Override("vkCmdSetPrimitiveRestartEnableEXT", &SpyRestartEnable);
        interposer->Override("vkCmdSetPrimitiveRestartEnable", &SpyRestartEnable);
        interposer->Override("vkCmdSetDepthClampEnableEXT", &SpyDepthClamp);
        interposer->Override("vkCmdSetLogicOpEnableEXT", &SpyLogicOpEnable);
        interposer->Override("vkCmdSetLogicOpEXT", &SpyLogicOp);
        interposer->Override("vkCmdSetColorBlendEnableEXT", &SpyBlendEnable);
        interposer->Override("vkCmdSetColorWriteMaskEXT", &SpyWriteMask);
        interposer->Override("vkCmdSetStencilReference", &SpyStencilReference);
        interposer->Override("vkCmdSetDepthBoundsTestEnableEXT", &SpyDepthBoundsEnable);
        interposer->Override("vkCmdSetDepthBoundsTestEnable", &SpyDepthBoundsEnable);
        interposer->Override("vkCmdSetColorWriteEnableEXT", &SpyColorWriteEnable);
        interposer->Override("vkCmdSetLineRasterizationModeEXT", &SpyLineMode);
        interposer->Override("vkCmdSetConservativeRasterizationModeEXT", &SpyConservativeMode);
        interposer->Override("vkCmdSetAlphaToCoverageEnableEXT", &SpyAlphaToCoverage);
        interposer->Override("vkCmdSetAlphaToOneEnableEXT", &SpyAlphaToOne);
        interposer->Override("vkCmdSetVertexInputEXT", &SpyVertexInput);
        // Every dynamic state level, so that the extension states are set
        // dynamically.
        Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS3);
        MakeRuntime(restrictions);
        state_tracker->SetupTables(channel);
        state_tracker->ChangeChannel(channel);
        // The rasterizer works from this register object, not from a snapshot, so registers
        // written after Make show up in the next Draw.
        rasterizer.emplace(*device, *scheduler, *state_tracker, regs);
        WriteValidDefaults();
        // A new command buffer needs every state.
        state_tracker->InvalidateCommandBufferState();
    }
    void TearDown() override {
        // This and the setting below are global and would otherwise carry over into the next test.
        g_max_bindings = 0;
        // The rasterizer was built from the device, scheduler and state tracker, so it goes before
        // the base class tears its objects down.
        rasterizer.reset();
        TextureCacheTest::TearDown();
        Settings::values.dyna_state.SetValue(Settings::ExtendedDynamicState::EDS2);
    }
    // Runs the updates of one draw (of each topology, into one command
    // buffer) and what they recorded. Every submission makes every state
    // dirty again.
    Seen Draw(std::vector<u32> topologies = {4}) {
        // All topologies go into one command buffer, so state recorded for one draw still holds
        // for the next, and only differences are recorded again. An empty list runs no update and
        // just collects what earlier calls recorded.
        for (const u32 topology : topologies) {
            regs.draw_topology = topology;
            rasterizer->UpdateDynamicStates();
        }
        // Finishes the recorded work before g_seen is read, so the result holds all of it.
        Finish();
        std::scoped_lock lock{g_mutex};
        // Leaves an empty record behind, so each Draw returns only what was recorded since the
        // last one.
        return std::exchange(g_seen, {});
    }
    // Codes every conversion accepts: clockwise front faces, back culling,
    // ALWAYS comparisons, KEEP stencil ops, ONE * source + ZERO blending.
    void WriteValidDefaults() {
        regs.Write(0x647, 0x900);
        regs.Write(0x648, 0x405);
        for (const std::size_t func : {0x4C3, 0x4E4, 0x569}) {
            regs.Write(func, 0x207);
        }
        for (const std::size_t op : {0x4E1, 0x4E2, 0x4E3, 0x566, 0x567, 0x568}) {
            regs.Write(op, 0x1E00);
        }
        // Pairs instead of a plain run, because the numbers skip 0x4D5.
        const std::array<std::pair<std::size_t, u32>, 6> common{
            {{0x4D0, 0x8006}, {0x4D1, 0x4001}, {0x4D2, 0x4000}, {0x4D3, 0x8006},
             {0x4D4, 0x4001}, {0x4D6, 0x4000}}};
        for (const auto& [reg, value] : common) {
            regs.Write(reg, value);
        }
        for (std::size_t target = 0; target < 8; ++target) {
            // Each target has a block of eight words, of which the first is left alone. Target 2
            // has its base at 0x790 and gets 0x791 to 0x796.
            const std::size_t base = 0x780 + 8 * target;
            const u32 values[]{0x8006, 0x4001, 0x4000, 0x8006, 0x4001, 0x4000};
            for (std::size_t word = 0; word < 6; ++word) {
                regs.Write(base + 1 + word, values[word]);
            }
        }
    }
    void SetViewport(u32 index, float sx, float sy, float sz, float tx, float ty, float tz) {
        // Viewports lie eight words apart, so index 1 starts at 0x288. The first six words are the
        // three scales followed by the three translations.
        const std::size_t base = 0x280 + 8 * index;
        const float values[]{sx, sy, sz, tx, ty, tz};
        for (std::size_t i = 0; i < 6; ++i) {
            regs.WriteFloat(base + i, values[i]);
        }
    }

    // Declared before regs, which is constructed with a member of it. The rasterizer comes last,
    // so it is also the first of the three to be destroyed.
    Tegra::Control::ChannelState channel;
    Tegra::Engines::Maxwell3DRegisters regs{channel.maxwell_3d_dirty};
    std::optional<Vulkan::RasterizerDynamicState> rasterizer;
};

// Vulkan requires a viewport width above zero, so the clip width of 0 has to come out as 1, in the
// scissor as well, while the height of 50 passes through.
TEST_F(DynamicStateTest, TransformOffUsesTheSurfaceClipAtLeastOneWide) {
    Make();
    regs.Write(0x64B, 0);
    regs.Write(0x3FD, Halves(4, 0));  // x 4, width 0
    regs.Write(0x3FE, Halves(2, 50)); // y 2, height 50
    const Seen seen = Draw();
    ASSERT_EQ(seen.viewports.size(), 1u);
    ASSERT_EQ(seen.viewports[0].size(), 16u);
    EXPECT_EQ(seen.viewports[0][0].width, 1.0f);
    EXPECT_EQ(seen.viewports[0][15].width, 1.0f) << "every slot the same";
    EXPECT_EQ(seen.viewports[0][0].height, 50.0f);
    ASSERT_EQ(seen.scissors.size(), 1u);
    EXPECT_EQ(seen.scissors[0][0].extent.width, 1u);
    EXPECT_EQ(seen.scissors[0][0].offset.x, 4);
}

TEST_F(DynamicStateTest, ViewportTransformScalingDepthAndScissors) {
    Make();
    // A global setting that takes effect here only while is_rescaling is true. It halves x from 3
    // to 1.5 and the width from 6 to 3.
    Settings::values.resolution_info.up_factor = 0.5f;
    regs.Write(0x64B, 1);
    regs.Write(0x35F, 0); // depth -1..1
    SetViewport(0, 3.0f, 10.0f, 0.5f, 6.0f, 10.0f, 0.5f); // x = 6 - 3 = 3, width 6
    regs.Write(0x380, 0); // scissor 0 disabled
    rasterizer->is_rescaling = true;
    Seen seen = Draw();
    ASSERT_EQ(seen.viewports.size(), 1u);
    const VkViewport& scaled = seen.viewports[0][0];
    EXPECT_EQ(scaled.x, 2.0f) << "1.5 rounds away from zero";
    EXPECT_EQ(scaled.width, 3.0f);
    // In the -1..1 mode the range is tz - sz to tz + sz, here 0.5 - 0.5 = 0 and 0.5 + 0.5 = 1.
    EXPECT_EQ(scaled.minDepth, 0.0f);
    EXPECT_EQ(scaled.maxDepth, 1.0f);
    ASSERT_EQ(seen.scissors.size(), 1u);
    EXPECT_EQ(seen.scissors[0][0].offset.x, 0);
    // The largest signed 32-bit value. Vulkan requires offset plus extent to fit in that type,
    // which holds at offset 0.
    EXPECT_EQ(seen.scissors[0][0].extent.width, 0x7FFFFFFFu);
    EXPECT_EQ(seen.scissors[0][0].extent.height, 0x7FFFFFFFu);

    // Depth mode 0..1 keeps tz as the near value; nothing else changed.
    rasterizer->is_rescaling = false;
    regs.Write(0x35F, 1);
    state_tracker->Mark(Vulkan::Dirty::Viewports);
    seen = Draw();
    ASSERT_EQ(seen.viewports.size(), 1u);
    // The near value is now tz itself, 0.5, where the other mode gave 0. With rescaling off, x is
    // back to the plain 6 - 3.
    EXPECT_EQ(seen.viewports[0][0].minDepth, 0.5f);
    EXPECT_EQ(seen.viewports[0][0].x, 3.0f);
    Settings::values.resolution_info.up_factor = 1.0f;
}

TEST_F(DynamicStateTest, OneViewportDeviceGetsOneOfEach) {
    Make({}, 1);
    // Confirms that the override reached the device; without it the counts below would say nothing
    // about a limit of one.
    ASSERT_EQ(device->GetLimits().maxViewports, 1u);
    regs.Write(0x64B, 1);
    SetViewport(0, 8.0f, 8.0f, 0.5f, 8.0f, 8.0f, 0.5f);
    const Seen seen = Draw();
    ASSERT_EQ(seen.viewports.size(), 1u);
    EXPECT_EQ(seen.viewports[0].size(), 1u);
    ASSERT_EQ(seen.scissors.size(), 1u);
    EXPECT_EQ(seen.scissors[0].size(), 1u);
}

TEST_F(DynamicStateTest, TopologyChangeReRecordsBiasEnableAndRestart) {
    // With the extension hidden, restart can be enabled for strips but not for lists, which is
    // what separates the last two draws.
    Make({.hidden_extensions = {"VK_EXT_primitive_topology_list_restart"}});
    regs.Write(0x370, 1); // points
    regs.Write(0x371, 0); // lines
    regs.Write(0x372, 0); // fill
    regs.Write(0x591, 1); // restart requested
    // Triangles, triangles again (nothing new), points, a triangle strip.
    const Seen seen = Draw({4, 4, 0, 5});
    EXPECT_EQ(seen.depth_bias_enables,
              (std::vector<VkBool32>{VK_FALSE, VK_TRUE, VK_FALSE}))
        << "points read 0x370";
    EXPECT_EQ(seen.restart_enables, (std::vector<VkBool32>{VK_FALSE, VK_FALSE, VK_TRUE}))
        << "lists without list restart: false; a strip: true";
}

TEST_F(DynamicStateTest, LogicOpCodesOutsideTheTableAreNoOp) {
    Make();
    struct Case {
        u32 code;
        VkLogicOp op;
    };
    // The table runs from 0x1500 to 0x150F. The cases take both ends, the code just past the last,
    // one further out and the code just below the first, which has to be caught as well.
    for (const Case& c : {Case{0x1500, VK_LOGIC_OP_CLEAR}, Case{0x150F, VK_LOGIC_OP_SET},
                          Case{0x1510, VK_LOGIC_OP_NO_OP}, Case{0x1520, VK_LOGIC_OP_NO_OP},
                          Case{0x14FF, VK_LOGIC_OP_NO_OP}}) {
        regs.Write(0x672, c.code);
        const Seen seen = Draw();
        ASSERT_EQ(seen.logic_ops.size(), 1u) << c.code;
        EXPECT_EQ(seen.logic_ops[0], c.op) << c.code;
    }
}

TEST_F(DynamicStateTest, ClipModeChoosesDepthClamp) {
    Make();
    for (const auto& [mode, clamp] : {std::pair{3u, VK_FALSE}, std::pair{0u, VK_TRUE},
                                      std::pair{8u, VK_TRUE}, std::pair{1u, VK_FALSE},
                                      std::pair{65u, VK_FALSE}}) {
        // The mode starts at bit 11 of the register. Mode 65 sets bits 11 and 17 and is expected
        // to give the same result as mode 1.
        regs.Write(0x64F, mode << 11);
        const Seen seen = Draw();
        ASSERT_EQ(seen.depth_clamps.size(), 1u) << mode;
        EXPECT_EQ(seen.depth_clamps[0], clamp) << mode;
    }
}

TEST_F(DynamicStateTest, BlendingMasksAndIntegerTargets) {
    Make();
    // Without this support the masks would go through the colour write enables instead and
    // write_masks would stay empty.
    ASSERT_TRUE(device->IsExtExtendedDynamicState3BlendingSupported());
    // Blending is on for all eight targets, so the false expected at target 2 can only come from
    // its format.
    for (u32 target = 0; target < 8; ++target) {
        regs.Write(0x4D8 + target, 1);
    }
    // Render target blocks are 0x10 words apart, so the formats of targets 1 and 2 are at 0x214
    // and 0x224.
    regs.Write(0x204 + 0x10 * 1, 0xD5); // A8B8G8R8_UNORM
    regs.Write(0x204 + 0x10 * 2, 0xD9); // A8B8G8R8_UINT: integer
    regs.Write(0x3E4, 1);               // common mask
    // Each channel has its own group of four bits and uses the lowest of them: bit 0 is red and
    // bit 12 is alpha.
    regs.Write(0x680, 0x1001);          // red and alpha
    regs.Write(0x681, 0x0110);          // ignored under the common mask
    const Seen seen = Draw();
    ASSERT_EQ(seen.blend_enables.size(), 1u);
    EXPECT_EQ(seen.blend_enables[0][1], VK_TRUE);
    EXPECT_EQ(seen.blend_enables[0][2], VK_FALSE) << "an integer target never blends";
    EXPECT_EQ(seen.blend_enables[0][0], VK_TRUE) << "no format: blends";
    ASSERT_EQ(seen.write_masks.size(), 1u);
    const std::vector<VkColorComponentFlags> red_alpha(
        8, VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_A_BIT);
    EXPECT_EQ(seen.write_masks[0], red_alpha);
}

// Logic op enable with a type-7 vertex attribute, as the driver reports.
class AmdLogicOpTest : public DynamicStateTest {
protected:
    // Without a driver argument the device keeps the driver ID it really reports. The cleared flag
    // is the expected outcome, checked both in the register and in the recorded command.
    void Check(std::optional<VkDriverId> driver, bool cleared) {
        Make({}, 0, driver);
        TakeLoggedMessages(); // the driver's own notes
        regs.Write(0x671, 1);
        // The type sits in the top five bits, so 7 becomes 0x38000000, written to register 0x45B.
        regs.Write(0x458 + 3, 7u << 27); // attribute 3 of type 7
        const Seen seen = Draw();
        // The update clears the register itself, so later readers of it see the logic op switched
        // off too.
        EXPECT_EQ(regs.Get(0x671), cleared ? 0u : 1u);
        ASSERT_EQ(seen.logic_op_enables.size(), 1u);
        EXPECT_EQ(seen.logic_op_enables[0], cleared ? VK_FALSE : VK_TRUE);
    }
};

TEST_F(AmdLogicOpTest, ProprietaryDriverClearsIt) {
    Check(VK_DRIVER_ID_AMD_PROPRIETARY, true);
}

TEST_F(AmdLogicOpTest, OpenSourceDriverClearsIt) {
    Check(VK_DRIVER_ID_AMD_OPEN_SOURCE, true);
}

// Same registers as the two AMD cases, which shows that the type-7 attribute alone does not clear
// the logic op.
TEST_F(AmdLogicOpTest, OtherDriversKeepIt) {
    Check(std::nullopt, false);
}

TEST_F(DynamicStateTest, LineWidthAndDepthBoundsStayInTheDevicesRange) {
    // Without this extension Vulkan allows depth bounds only from 0 to 1, so the values written at
    // the end have to be clamped.
    Make({.hidden_extensions = {"VK_EXT_depth_range_unrestricted"}});
    ASSERT_FALSE(device->Extensions().depth_range_unrestricted);
    // The cases are built from the device's own range. The fixed widths assume that 2.0 lies
    // inside it and that its lower end is not below 0.25.
    const float* range = device->GetLimits().lineWidthRange;
    struct Case {
        float width;
        float recorded;
    };
    for (const Case& c : {Case{2.0f, 2.0f}, Case{range[1], range[1]}, Case{range[1] + 1, range[1]},
                          Case{0.25f, range[0]}}) {
        // With smoothing off, the width is taken from 0x4ED.
        regs.Write(0x55C, 0);
        regs.WriteFloat(0x4ED, c.width);
        Seen seen = Draw();
        ASSERT_EQ(seen.line_widths.size(), 1u);
        EXPECT_EQ(seen.line_widths[0], c.recorded) << c.width;
    }
    // Both ends lie outside the allowed range: -0.5 is raised to 0 and 1.5 is lowered to 1.
    regs.WriteFloat(0x3E7, -0.5f);
    regs.WriteFloat(0x3E8, 1.5f);
    const Seen seen = Draw();
    ASSERT_EQ(seen.depth_bounds.size(), 1u);
    EXPECT_EQ(seen.depth_bounds[0], std::make_pair(0.0f, 1.0f));
}

} // namespace DynamicStateTests
} // namespace VkBench

namespace VkBench {
namespace DynamicStateTests {

TEST_F(DynamicStateTest, StencilReferencesFollowTheFacesTheyReach) {
    Make();
    constexpr VkStencilFaceFlags BOTH = VK_STENCIL_FACE_FRONT_AND_BACK;
    regs.Write(0x565, 0); // one-sided
    regs.Write(0x4E5, 5);
    regs.Write(0x3D5, 7); // the back register, unused one-sided
    // The update is called directly, not through Draw, which would submit and make every state
    // dirty. Staying in one command buffer is what lets the test see that only changes of the
    // references are recorded.
    rasterizer->UpdateDynamicStates();
    // Two-sided with the back register as it was: both faces, per face.
    regs.Write(0x565, 1);
    rasterizer->UpdateDynamicStates();
    // Equal faces again: one call for both.
    regs.Write(0x3D5, 5);
    rasterizer->UpdateDynamicStates();
    // Nothing changed: nothing recorded.
    state_tracker->Mark(Vulkan::Dirty::StencilProperties);
    state_tracker->Mark(Vulkan::Dirty::StencilReference);
    const Seen seen = Draw({});
    using Call = std::pair<VkStencilFaceFlags, u32>;
    EXPECT_EQ(seen.stencil_references,
              (std::vector<Call>{{BOTH, 5}, {VK_STENCIL_FACE_FRONT_BIT, 5},
                                 {VK_STENCIL_FACE_BACK_BIT, 7}, {BOTH, 5}}));
}

TEST_F(DynamicStateTest, DepthBoundsTestWithoutTheFeatureIsRecordedOffWithAWarning) {
    Make();
    // The test depends on a device without the feature; with it, the enable could be recorded as
    // true.
    ASSERT_FALSE(device->Features().features.depthBounds) << "lavapipe has no depth bounds";
    regs.Write(0x66F, 1);
    for (int draw = 0; draw < 2; ++draw) {
        state_tracker->Mark(Vulkan::Dirty::StateEnable);
        state_tracker->Mark(Vulkan::Dirty::DepthBoundsEnable);
        const Seen seen = Draw();
        EXPECT_EQ(seen.depth_bounds_enables, std::vector<VkBool32>{VK_FALSE});
        EXPECT_EQ(LinesContaining("Depth bounds is enabled but not supported").size(), 1u)
            << "every time";
        // Clearing inside the loop means the single line found in the second pass comes from the
        // second draw.
        ClearCapturedLines();
    }
}

TEST_F(DynamicStateTest, TransformFeedbackSwitchesTheQueryCounter) {
    Make();
    std::vector<std::pair<u32, bool>> switched;
    // Stands in for the query counter and notes each call in order, so the test sees both the type
    // and the direction of the switch.
    rasterizer->counter_enable = [&](u32 type, bool on) { switched.emplace_back(type, on); };
    regs.Write(0x1D1, 1);
    // Called directly, as nothing from the dynamic state updates is needed here.
    rasterizer->HandleTransformFeedback();
    regs.Write(0x1D1, 0);
    rasterizer->HandleTransformFeedback();
    EXPECT_EQ(switched, (std::vector<std::pair<u32, bool>>{{26, true}, {26, false}}));
}

// The only case that reaches the once-per-process message.
TEST_F(DynamicStateTest, MissingTransformFeedbackIsLoggedOnceWhateverTheGuestAsks) {
    Make({.hidden_extensions = {"VK_EXT_transform_feedback"}});
    ASSERT_FALSE(device->Extensions().transform_feedback);
    ClearCapturedLines();
    rasterizer->HandleTransformFeedback(); // off: the info line
    regs.Write(0x1D1, 1);
    rasterizer->HandleTransformFeedback(); // on: nothing more
    // The lines were cleared once, before both calls, so finding one line shows that the second
    // call added none.
    const std::vector<LogLine> lines = CapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "VK_EXT_transform_feedback not available on device");
    EXPECT_EQ(lines[0].level, Common::Log::Level::Info);
    ClearCapturedLines();
}

// Vertex input from the attribute and stream registers: a constant
// attribute and one whose buffer lies past the device's bindings make no
// description; the buffer just inside does.
TEST_F(DynamicStateTest, VertexInputDescribesAttributesAndStreams) {
    // Has to be set before Make, which reads it to decide whether to install the limited property
    // functions. TearDown sets it back to 0.
    g_max_bindings = 16;
    Make();
    ASSERT_EQ(device->GetLimits().maxVertexInputBindings, 16u);
    ASSERT_TRUE(device->Extensions().vertex_input_dynamic_state);
    rasterizer->current_pipeline = Vulkan::CurrentPipelineFacts{.has_dynamic_vertex_input = true};
    const auto attribute = [](u32 buffer, bool constant, u32 offset, u32 size, u32 type) {
        // The buffer is in the lowest bits, the constant flag at bit 6, the offset from bit 7, the
        // size from bit 21 and the type from bit 27. Buffer 2 with offset 12, size 0x01 and type 7
        // packs to 0x38200602.
        return buffer | (constant ? 0x40u : 0u) | (offset << 7) | (size << 21) | (type << 27);
    };
    // Switches off all 32 attributes first, so only those written next can make a description.
    for (u32 index = 0; index < 32; ++index) {
        regs.Write(0x458 + index, attribute(0, true, 0, 0x0A, 2)); // constant: none
    }
    regs.Write(0x458 + 0, attribute(2, false, 12, 0x01, 7));  // buffer 2, R32G32B32A32 float
    // 0x3FFF is the largest offset that fits between bits 7 and 20, so it also shows that the
    // neighbouring fields are not disturbed.
    regs.Write(0x458 + 5, attribute(15, false, 0x3FFF, 0x0A, 2)); // the last binding, RGBA8 unorm
    regs.Write(0x458 + 6, attribute(16, false, 4, 0x0A, 2));  // past the bindings: none
    // Streams are four words apart, so stream 2 has its stride at 0x708 and its divisor at 0x70B.
    // Of 0xF024 the low twelve bits remain, 0x24.
    regs.Write(0x700 + 4 * 2, 0xF024);  // stride 0x24, the bits above 11 dropped
    regs.Write(0x620 + 2, 1);           // instanced
    regs.Write(0x703 + 4 * 2, 3);       // divisor
    regs.Write(0x700 + 4 * 15, 4);
    regs.Write(0x703 + 4 * 15, 9);      // not instanced: divisor 1
    const Seen seen = Draw();
    ASSERT_EQ(seen.vertex_inputs.size(), 1u);
    const auto& attributes = seen.vertex_inputs[0].attributes;
    ASSERT_EQ(attributes.size(), 2u);
    // The location is the attribute's register index, not its place in the list, so the second
    // description has location 5.
    EXPECT_EQ(std::tuple(attributes[0].location, attributes[0].binding, attributes[0].format, attributes[0].offset),
              std::tuple(0u, 2u, VK_FORMAT_R32G32B32A32_SFLOAT, 12u));
    EXPECT_EQ(std::tuple(attributes[1].location, attributes[1].binding, attributes[1].format, attributes[1].offset),
              std::tuple(5u, 15u, VK_FORMAT_R8G8B8A8_UNORM, 0x3FFFu));
    const auto& bindings = seen.vertex_inputs[0].bindings;
    // Every binding the device offers is described, whether an attribute uses it or not, so the
    // index here equals the binding number.
    ASSERT_EQ(bindings.size(), 16u);
    EXPECT_EQ(std::tuple(bindings[2].binding, bindings[2].stride, bindings[2].inputRate, bindings[2].divisor),
              std::tuple(2u, 0x24u, VK_VERTEX_INPUT_RATE_INSTANCE, 3u));
    EXPECT_EQ(std::tuple(bindings[15].binding, bindings[15].stride, bindings[15].inputRate, bindings[15].divisor),
              std::tuple(15u, 4u, VK_VERTEX_INPUT_RATE_VERTEX, 1u));

    // A pipeline without dynamic vertex input: nothing recorded.
    rasterizer->current_pipeline = Vulkan::CurrentPipelineFacts{};
    state_tracker->Mark(Vulkan::Dirty::VertexInput);
    EXPECT_TRUE(Draw().vertex_inputs.empty());
}

// Without extended dynamic state 3 the colour write enables stand in for
// the write masks: a target writes when any of its four bits is set.
TEST_F(DynamicStateTest, ColorWriteEnablesFollowTheMasks) {
    // Hiding the extension takes away the dynamic write masks, leaving the colour write enables as
    // the dynamic way to switch a target off.
    Make({.hidden_extensions = {"VK_EXT_extended_dynamic_state3"}});
    ASSERT_FALSE(device->IsExtExtendedDynamicState3BlendingSupported());
    ASSERT_TRUE(device->Extensions().color_write_enable);
    // One mask for each counted bit, one with all four and one with none. The last two have bits
    // set, but none of those that count, so their targets must stay off.
    const u32 masks[8] = {0x0000, 0x0001, 0x0010, 0x0100, 0x1000, 0x1111, 0x0002, 0x2220};
    for (u32 target = 0; target < 8; ++target) {
        regs.Write(0x680 + target, masks[target]);
    }
    Seen seen = Draw();
    ASSERT_EQ(seen.color_write_enables.size(), 1u);
    EXPECT_EQ(seen.color_write_enables[0],
              (std::vector<VkBool32>{VK_FALSE, VK_TRUE, VK_TRUE, VK_TRUE, VK_TRUE, VK_TRUE, VK_FALSE, VK_FALSE}))
        << "only bits 0, 4, 8 and 12 count";
    EXPECT_TRUE(seen.write_masks.empty());
    // The common mask: mask 0 for every target.
    regs.Write(0x3E4, 1);
    seen = Draw();
    ASSERT_EQ(seen.color_write_enables.size(), 1u);
    // Mask 0 is 0x0000, so even target 5, whose own mask is 0x1111, is switched off.
    EXPECT_EQ(seen.color_write_enables[0], std::vector<VkBool32>(8, VK_FALSE));
}

TEST_F(DynamicStateTest, LineRasterizationModeAndConservativeRasterization) {
    Make();
    ASSERT_TRUE(device->SupportsDynamicState3LineRasterizationMode());
    // The second case needs this feature; without it smooth lines fall back to plain rectangular
    // ones.
    ASSERT_TRUE(device->Features().line_rasterization.smoothLines);
    ASSERT_FALSE(device->SupportsDynamicState3ConservativeRasterizationMode());
    // The register asks for it, so an empty conservative_modes below is due to the device and not
    // to a missing request.
    regs.Write(0x452, 1); // conservative rasterization asked for
    for (const auto& [smooth, mode] : {std::pair{0u, VK_LINE_RASTERIZATION_MODE_RECTANGULAR_EXT},
                                       std::pair{1u, VK_LINE_RASTERIZATION_MODE_RECTANGULAR_SMOOTH_EXT}}) {
        regs.Write(0x55C, smooth);
        const Seen seen = Draw();
        EXPECT_EQ(seen.line_modes, std::vector<VkLineRasterizationModeEXT>{mode}) << smooth;
        EXPECT_TRUE(seen.conservative_modes.empty()) << "not dynamic on this device: left to the pipeline";
    }
}

TEST_F(DynamicStateTest, SmoothLinesWithoutTheFeatureAreRectangularWithOneWarning) {
    // Takes only the feature away, so the line mode is still set dynamically and the fallback
    // shows up in the recorded value.
    Make({.no_smooth_lines = true});
    ASSERT_FALSE(device->Features().line_rasterization.smoothLines);
    Seen seen;
    // Smooth lines asked for without the feature: rectangular, one warning
    // for the process.
    ClearCapturedLines();
    // The captured lines are not cleared between the two draws, so the count of one afterwards
    // covers both.
    for (int draw = 0; draw < 2; ++draw) {
        regs.Write(0x55C, 1);
        seen = Draw();
        EXPECT_EQ(seen.line_modes,
                  std::vector<VkLineRasterizationModeEXT>{VK_LINE_RASTERIZATION_MODE_RECTANGULAR_EXT});
    }
    EXPECT_EQ(LinesContaining("Line anti-aliasing requested but smoothLines feature unavailable").size(), 1u);
    ClearCapturedLines();
}

TEST_F(DynamicStateTest, AlphaToCoverageAndOneNeedThePipelinesPermission) {
    Make();
    ASSERT_TRUE(device->SupportsDynamicState3AlphaToCoverageEnable());
    ASSERT_TRUE(device->SupportsDynamicState3AlphaToOneEnable());
    struct Case {
        // An empty optional means no current pipeline at all. That is a separate case from a
        // pipeline that does not give permission, and both must switch the two states off.
        std::optional<Vulkan::CurrentPipelineFacts> pipeline;
        // Bit 0 asks for alpha to coverage and bit 4 for alpha to one.
        u32 control;
        VkBool32 coverage, one;
    };
    // One permission governs both states: without it, 0x11 records false for alpha to one as well.
    const Vulkan::CurrentPipelineFacts allowed{.allows_alpha_to_coverage = true};
    const Case cases[] = {
        {allowed, 0x11, VK_TRUE, VK_TRUE},
        {allowed, 0x01, VK_TRUE, VK_FALSE},
        {allowed, 0x10, VK_FALSE, VK_TRUE},
        {allowed, 0x00, VK_FALSE, VK_FALSE},
        {Vulkan::CurrentPipelineFacts{}, 0x11, VK_FALSE, VK_FALSE},
        {std::nullopt, 0x11, VK_FALSE, VK_FALSE},
    };
    for (const Case& c : cases) {
        rasterizer->current_pipeline = c.pipeline;
        regs.Write(0x54F, c.control);
        const Seen seen = Draw();
        EXPECT_EQ(seen.alpha_to_coverage, std::vector<VkBool32>{c.coverage}) << c.control << c.pipeline.has_value();
        EXPECT_EQ(seen.alpha_to_one, std::vector<VkBool32>{c.one}) << c.control << c.pipeline.has_value();
    }
}

// With transform feedback on: the extension's use goes to the GPU log, and
// tessellation stages, which it cannot capture yet, are reported.
TEST_F(DynamicStateTest, TransformFeedbackWithTessellationIsReported) {
    Make();
    ASSERT_TRUE(device->Extensions().transform_feedback);
    regs.Write(0x1D1, 1);
    // Slots 2 and 3 are the tessellation stages. Stage registers are 16 words apart, so their
    // enables are at 0x820 and 0x830.
    for (const std::size_t slot : {2u, 3u}) {
        ClearCapturedLines();
        regs.Write(0x800 + 16 * slot, 1);
        rasterizer->HandleTransformFeedback();
        EXPECT_EQ(LinesContaining("Unimplemented!").size(), 1u) << slot;
        // Switched off again so that the next pass reports only its own stage.
        regs.Write(0x800 + 16 * slot, 0);
    }
    ClearCapturedLines();
    regs.Write(0x800 + 16 * 4, 1); // geometry: fine
    rasterizer->HandleTransformFeedback();
    // A tessellation stage is on for the second call, so only feedback being off can keep it
    // silent. The check below covers this call and the geometry one together, as nothing is
    // cleared between them.
    regs.Write(0x800 + 16 * 2, 1);
    regs.Write(0x1D1, 0); // off: nothing looked at
    rasterizer->HandleTransformFeedback();
    EXPECT_TRUE(LinesContaining("Unimplemented!").empty());
    ClearCapturedLines();
}

// With the GPU log on, the first draw with transform feedback on records
// the extension's use; a draw with it off records nothing.
TEST_F(DynamicStateTest, TransformFeedbackOnIsRecordedInTheGpuLog) {
    ScopedDataHome data_home;
    Make();
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Standard);
    GPU::Logging::GPULogger& logger = GPU::Logging::GPULogger::GetInstance();
    // The logger is one shared instance, so it is shut down and its setting put back to Off at the
    // end of the test.
    logger.Initialize(GPU::Logging::LogLevel::Standard, GPU::Logging::DriverType::Unknown);
    ClearCapturedLines();
    const std::string line = "[GPU Logging] First use of extension VK_EXT_transform_feedback in HandleTransformFeedback";
    // The off case goes first because the line marks a first use; after a call with feedback on,
    // silence would prove nothing.
    regs.Write(0x1D1, 0);
    rasterizer->HandleTransformFeedback();
    EXPECT_TRUE(LinesContaining(line).empty());
    regs.Write(0x1D1, 1);
    rasterizer->HandleTransformFeedback();
    EXPECT_EQ(LinesContaining(line).size(), 1u);
    logger.Shutdown();
    Settings::values.gpu_log_level.SetValue(Settings::GpuLogLevel::Off);
    ClearCapturedLines();
}

} // namespace DynamicStateTests
} // namespace VkBench
