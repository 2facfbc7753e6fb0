// The shader test's pipeline-library link test: every translated vertex and
// fragment stage becomes a stage library; pairs of them are linked with a
// vertex-input and a fragment-output interface library, fast and with
// link-time optimisation, and the driver's times are summarised.
#include <array>
#include <chrono>
#include <mutex>

#include "env.h"
#include "nvn/diag/shadertest.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace rt::nvn {

namespace shadertest_library {

// Builds single shader stages as pipeline libraries, keeps them, and later times how long the
// driver takes to join them into whole pipelines. The constructor checks the device, then makes
// the render passes, the shared state and the two interface libraries. Add may run on several
// threads and stores its parts under the mutex; Link reads those parts without it, so it has to
// follow the last Add. The pieces fit together because they use the same render pass, push
// constant range and multisample state, and layouts that give vertex set 0 and fragment set 1.
constexpr VkPipelineCreateFlags kLibraryFlags =
    VK_PIPELINE_CREATE_LIBRARY_BIT_KHR | VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT;
constexpr VkShaderStageFlags kGraphicsStages = VK_SHADER_STAGE_ALL_GRAPHICS;
// Part of each layout made here. The range has to be the same in the stage layouts and the link
// layout, or they would not be compatible.
constexpr uint32_t kPushBytes = 48;
// Viewport and scissor are left to command recording, so the libraries need no sizes and
// StageLibrary can pass null pointers for both.
constexpr std::array<VkDynamicState, 2> kDynamic{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
// Points into kDynamic, which has static storage, so the pointer stays valid for each pipeline
// created with it.
const VkPipelineDynamicStateCreateInfo kDynamicInfo{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0,
                                                    static_cast<uint32_t>(kDynamic.size()), kDynamic.data()};

// A render pass of colour attachments and one depth-stencil attachment, all
// loaded and stored in the GENERAL layout, one subpass using them all.
Vulkan::vk::RenderPass MakePass(const Vulkan::vk::Device& logical, std::initializer_list<VkFormat> colours,
                                VkFormat depth) {
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colour_refs;
    auto add = [&attachments](VkFormat format, bool has_stencil) {
        // Without a stencil part the stencil operations are "don't care"; the depth-stencil
        // attachment loads and stores both parts.
        const VkAttachmentLoadOp stencil_load = has_stencil ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        const VkAttachmentStoreOp stencil_store =
            has_stencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachments.push_back({0, format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_LOAD,
                               VK_ATTACHMENT_STORE_OP_STORE, stencil_load, stencil_store, VK_IMAGE_LAYOUT_GENERAL,
                               VK_IMAGE_LAYOUT_GENERAL});
    };
    for (const VkFormat format : colours) {
        // The index is taken before the attachment is added, so it names the one about to be
        // pushed: three colours get 0, 1 and 2, and the depth attachment below gets 3.
        colour_refs.push_back({static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_GENERAL});
        add(format, false);
    }
    const VkAttachmentReference depth_ref{static_cast<uint32_t>(attachments.size()), VK_IMAGE_LAYOUT_GENERAL};
    add(depth, true);
    // Filled in after the loop, because it stores the address of colour_refs' data, which a later
    // push_back could move.
    const VkSubpassDescription subpass{0,       VK_PIPELINE_BIND_POINT_GRAPHICS,
                                       0,       nullptr,
                                       static_cast<uint32_t>(colour_refs.size()), colour_refs.data(),
                                       nullptr, &depth_ref,
                                       0,       nullptr};
    return logical.CreateRenderPass({VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO, nullptr, 0,
                                     static_cast<uint32_t>(attachments.size()), attachments.data(), 1, &subpass, 0,
                                     nullptr});
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace shadertest_library

namespace lib = shadertest_library;

// `logical` is read from `device`, which works because the header declares `device` first and
// members are initialised in that order.
LibraryTest::LibraryTest() : device(*Vk().device), logical(device.GetLogical()) {
    // The extension, its feature bit and the fast-linking property are separate things; the test
    // needs them all, since a link without fast linking could cost as much as a full compile.
    if (!device.IsExtensionEnabled("VK_EXT_graphics_pipeline_library") ||
        !device.Features().graphics_pipeline_library.graphicsPipelineLibrary ||
        !device.IsExtensionEnabled("VK_KHR_pipeline_library") ||
        !device.Properties().graphics_pipeline_library.graphicsPipelineLibraryFastLinking) {
        Fatal("shadertest gpl: no graphics pipeline library with fast linking");
    }
    // A member because the fragment stage libraries and the fragment output library both take it,
    // and Vulkan wants their multisample state to match. It must be set before the first
    // InterfaceLibrary call.
    multisample = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
                   nullptr,
                   0,
                   VK_SAMPLE_COUNT_1_BIT,
                   VK_FALSE,
                   0.0f,
                   nullptr,
                   VK_FALSE,
                   VK_FALSE};
    // The two passes differ in the number and formats of their attachments, so they are not
    // compatible and a library built for one cannot be linked for the other.
    pass_a = lib::MakePass(logical, {VK_FORMAT_R8G8B8A8_UNORM}, VK_FORMAT_D32_SFLOAT_S8_UINT);
    pass_b = lib::MakePass(logical,
                           {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R8G8B8A8_UNORM},
                           VK_FORMAT_D24_UNORM_S8_UINT);
    // The pass and the shared layout come before the interface libraries, which read both members.
    pass = PassForStages();
    shared_layout = Layout(VK_NULL_HANDLE, VK_NULL_HANDLE);
    vertex_input = InterfaceLibrary(true);
    fragment_output = InterfaceLibrary(false);
}

LibraryTest::~LibraryTest() = default;

// Each layout has two set slots, vertex in the first and fragment in the second. The
// independent-sets flag lets a stage leave the other's slot null: Add makes {set, null} for vertex
// and {null, set} for fragment, and Link makes {vertex set, fragment set}, which fits both.
Vulkan::vk::PipelineLayout LibraryTest::Layout(VkDescriptorSetLayout first, VkDescriptorSetLayout second) const {
    const std::array<VkDescriptorSetLayout, 2> sets{first, second};
    const VkPushConstantRange range{lib::kGraphicsStages, 0, lib::kPushBytes};
    return logical.CreatePipelineLayout({VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr,
                                         VK_PIPELINE_LAYOUT_CREATE_INDEPENDENT_SETS_BIT_EXT, 2, sets.data(), 1,
                                         &range});
}

Vulkan::vk::Pipeline LibraryTest::InterfaceLibrary(bool vertex_input_part) const {
    // Chained through pNext, this tells the driver which quarter of a graphics pipeline the call
    // provides; the state of the other quarters can stay null.
    const VkGraphicsPipelineLibraryCreateInfoEXT part{
        VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT, nullptr,
        vertex_input_part ? VK_GRAPHICS_PIPELINE_LIBRARY_VERTEX_INPUT_INTERFACE_BIT_EXT
                          : VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_OUTPUT_INTERFACE_BIT_EXT};
    // Declares no bindings and no attributes, so one vertex input library serves all the vertex
    // stages linked here.
    const VkPipelineVertexInputStateCreateInfo vertex_input_state{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO, nullptr, 0, 0, nullptr, 0, nullptr};
    const VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
                                                          nullptr, 0, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_FALSE};
    // Blending is off and all four channels are written; the factors and operations are just valid
    // filler while the blend enable is false.
    const VkPipelineColorBlendAttachmentState attachment{
        VK_FALSE,          VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
        VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT};
    const VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                                                    nullptr,
                                                    0,
                                                    VK_FALSE,
                                                    VK_LOGIC_OP_COPY,
                                                    1,
                                                    &attachment,
                                                    {0.0f, 0.0f, 0.0f, 0.0f}};
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &part;
    info.flags = lib::kLibraryFlags;
    if (vertex_input_part) {
        info.pVertexInputState = &vertex_input_state;
        info.pInputAssemblyState = &assembly;
    } else {
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
    }
    info.pDynamicState = &lib::kDynamicInfo;
    // Neither interface part uses descriptors, so a layout with both set slots null is enough.
    info.layout = *shared_layout;
    info.renderPass = pass;
    info.subpass = 0;
    // The create info points at locals of this function, which is fine because Vulkan reads them
    // during the call and keeps no pointers to them.
    return logical.CreateGraphicsPipeline(info);
}

// The render pass is a parameter and not the member, because the pass check in Add builds the same
// stage for other passes too.
Vulkan::vk::Pipeline LibraryTest::StageLibrary(bool vertex, VkShaderModule module, VkPipelineLayout layout,
                                               VkRenderPass render_pass) const {
    const VkGraphicsPipelineLibraryCreateInfoEXT part{
        VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT, nullptr,
        vertex ? VK_GRAPHICS_PIPELINE_LIBRARY_PRE_RASTERIZATION_SHADERS_BIT_EXT
               : VK_GRAPHICS_PIPELINE_LIBRARY_FRAGMENT_SHADER_BIT_EXT};
    const VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                nullptr,
                                                0,
                                                vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT,
                                                module,
                                                "main",
                                                nullptr};
    // One viewport and one scissor with null pointers: the counts are fixed here, and the values
    // come from the dynamic state.
    const VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
                                                     nullptr, 0, 1, nullptr, 1, nullptr};
    // Plain filled triangles without culling or depth bias, so each stage is built under the same
    // fixed state and the times differ by shader.
    const VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
                                                        nullptr,
                                                        0,
                                                        VK_FALSE,
                                                        VK_FALSE,
                                                        VK_POLYGON_MODE_FILL,
                                                        VK_CULL_MODE_NONE,
                                                        VK_FRONT_FACE_CLOCKWISE,
                                                        VK_FALSE,
                                                        0.0f,
                                                        0.0f,
                                                        0.0f,
                                                        1.0f};
    // Zeroed apart from its type, which leaves the depth, depth bounds and stencil tests off.
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &part;
    info.flags = lib::kLibraryFlags;
    info.stageCount = 1;
    info.pStages = &stage;
    // Viewport and rasterisation state belong to the pre-rasterisation part, multisample and
    // depth-stencil state to the fragment part.
    if (vertex) {
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
    } else {
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
    }
    info.pDynamicState = &lib::kDynamicInfo;
    info.layout = layout;
    info.renderPass = render_pass;
    info.subpass = 0;
    return logical.CreateGraphicsPipeline(info);
}

// With RT_NVN_SHADERTEST_OTHER_PASS everything is built for render pass B:
// Vulkan requires the libraries of a link and the link itself to agree on
// the render pass, so the interface libraries and the links follow the
// stage libraries there.
VkRenderPass LibraryTest::PassForStages() const {
    // The variable is looked up on the first call and kept; a later change of the environment has
    // no effect.
    static const bool other = env::Get("RT_NVN_SHADERTEST_OTHER_PASS").has_value();
    return other && pass_b ? *pass_b : *pass_a;
}

// The shader is taken by value because the fragment path rewrites its SPIR-V. Safe to call from
// several threads as far as the part lists go, since they are touched under the mutex.
void LibraryTest::Add(uint32_t stage, TranslatedShader shader, double& ms) {
    const bool vertex = stage == 0;
    const VkShaderStageFlags flag = vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    // Built up locally and moved into a list at the end, so an exception on the way frees what was
    // made and leaves the lists as they were.
    Part part;
    Vulkan::DescriptorLayoutBuilder builder(device);
    builder.Add(shader.info, flag);
    // False asks for an ordinary set layout and not a push descriptor one. A stage without
    // descriptors keeps an empty handle, which becomes a null slot in the pipeline layout.
    if (!builder.Bindings().empty()) part.set_layout = builder.CreateDescriptorSetLayout(false);
    const VkDescriptorSetLayout set = part.set_layout ? *part.set_layout : VK_NULL_HANDLE;
    if (vertex) {
        part.layout = Layout(set, VK_NULL_HANDLE);
    } else {
        // Has to happen before the shader module is created from the words. The fragment layout
        // has its bindings in slot 1, so the SPIR-V must name set 1 as well, or it would look in
        // the vertex stage's slot.
        MoveDescriptorSet(shader.spirv, 1);
        part.layout = Layout(VK_NULL_HANDLE, set);
    }
    part.module = logical.CreateShaderModule({VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0,
                                              shader.spirv.size() * sizeof(uint32_t), shader.spirv.data()});
    // The clock starts after the layouts and the module are made, so `ms` is the time of the
    // library creation alone.
    const auto start = std::chrono::steady_clock::now();
    part.library = StageLibrary(vertex, *part.module, *part.layout, pass);
    ms = lib::MsSince(start);
    // An extra measurement: the same module is built for the other pass and then for pass A once
    // more, to show whether a change of render pass costs a new compile. Both results are dropped
    // at the end of the block and do not count in `ms`.
    if (env::Get("RT_NVN_SHADERTEST_PASS_CHECK").has_value()) {
        const VkRenderPass other = pass_b ? *pass_b : *pass_a;
        auto again = std::chrono::steady_clock::now();
        Vulkan::vk::Pipeline other_library = StageLibrary(vertex, *part.module, *part.layout, other);
        const double other_ms = lib::MsSince(again);
        again = std::chrono::steady_clock::now();
        Vulkan::vk::Pipeline first_library = StageLibrary(vertex, *part.module, *part.layout, *pass_a);
        const double first_ms = lib::MsSince(again);
        // This guard ends with the block. The lock below takes the same mutex, which is not
        // recursive, so a guard still held there would deadlock.
        const std::lock_guard lock(mutex);
        other_pass_ms.push_back(other_ms);
        first_pass_again_ms.push_back(first_ms);
    }
    // Taken after the driver work, so builds on several threads overlap. The parts are therefore
    // stored in the order the builds finish, which may differ from the order of the shaders.
    const std::lock_guard lock(mutex);
    (vertex ? vertex_parts : fragment_parts).push_back(std::move(part));
}

void LibraryTest::Link(unsigned long count) {
    // The shortest of the three decides: a count of 200 with 150 vertex and 90 fragment libraries
    // gives 90 pairs. With either list empty nothing is linked and the times print as "none".
    const size_t pairs = std::min<size_t>({count, vertex_parts.size(), fragment_parts.size()});
    std::vector<double> fast_ms, optimised_ms;
    for (size_t i = 0; i < pairs; ++i) {
        // Partners are matched by position in the lists and need not come from the same program;
        // what is measured is the cost of the link.
        const Part& vertex = vertex_parts[i];
        const Part& fragment = fragment_parts[i];
        // Joins the set layouts of both stages, so this layout differs from pair to pair and is
        // made before the clock starts.
        const Vulkan::vk::PipelineLayout layout =
            Layout(vertex.set_layout ? *vertex.set_layout : VK_NULL_HANDLE,
                   fragment.set_layout ? *fragment.set_layout : VK_NULL_HANDLE);
        // The four parts of a graphics pipeline, each given once; together they are complete, so
        // the create info below needs no stages or fixed state of its own.
        const std::array<VkPipeline, 4> libraries{*vertex_input, *vertex.library, *fragment.library,
                                                  *fragment_output};
        const VkPipelineLibraryCreateInfoKHR linked{VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR, nullptr,
                                                    static_cast<uint32_t>(libraries.size()), libraries.data()};
        // The same pair is linked twice, fast first and then optimised, so the two lists have
        // equal lengths and can be compared entry by entry.
        for (const bool optimise : {false, true}) {
            VkGraphicsPipelineCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
            info.pNext = &linked;
            // Link-time optimisation relies on the libraries having been created with the retain
            // flag in kLibraryFlags.
            info.flags = optimise ? VK_PIPELINE_CREATE_LINK_TIME_OPTIMIZATION_BIT_EXT : 0;
            info.layout = *layout;
            // Must be the pass the four libraries were built with, which is why it is the member
            // and not a choice made here.
            info.renderPass = pass;
            info.subpass = 0;
            const auto start = std::chrono::steady_clock::now();
            // The pipeline lives until the end of the iteration, so the time is taken before it is
            // destroyed and leaves the destruction out.
            Vulkan::vk::Pipeline pipeline = logical.CreateGraphicsPipeline(info);
            (optimise ? optimised_ms : fast_ms).push_back(lib::MsSince(start));
        }
    }
    // Filled only when RT_NVN_SHADERTEST_PASS_CHECK was set during Add, which adds to both lists
    // together, so testing one is enough.
    if (!other_pass_ms.empty()) {
        Log("shadertest gpl: the same stage libraries for another render pass %s", Spread(other_pass_ms).c_str());
        Log("shadertest gpl: ... and for the first render pass again %s", Spread(first_pass_again_ms).c_str());
    }
    Log("shadertest gpl: fast links %s", Spread(fast_ms).c_str());
    Log("shadertest gpl: optimised links %s", Spread(optimised_ms).c_str());
}

} // namespace rt::nvn
