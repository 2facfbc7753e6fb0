/*
 * Records what the rasterizer asks of Vulkan and builds the objects it runs on. Make installs spy
 * functions over the Vulkan draw, dispatch, clear and wait commands, then creates the world,
 * channel and rasterizer. Each spy locks one mutex and appends a line of text to shared file-level
 * state, after any barriers seen since the previous line. TakeRecorded hands that state to the
 * test and empties it. Because the state is global, one fixture at a time can use it, and Make has
 * to run before any spy or TakeRecorded does.
 */
#include "rasterizer_fixture.h"

#include "video_core/host1x/host1x.h"
#include "video_core/renderer_vulkan/texture_cache/vk_texture_cache.h"

namespace VkBench {
namespace RasterizerFixture {

namespace {

// Guards g_recorded and g_seen_barriers, so a spy may run on a different thread from the test that
// takes the records.
std::mutex g_mutex;
Recorded g_recorded;
// Index of the first entry in the barrier list not yet written to g_recorded. It relies on that
// list only growing: were the list cut below this index, new barriers would be skipped until it
// grew past it again.
std::size_t g_seen_barriers = 0;
std::vector<SeenStages>* g_barrier_stages = nullptr;
// Spies are plain function pointers with no user data, so the instance and the interposer they
// need to reach the real commands are kept here. Make fills both in.
VkInstance g_instance = nullptr;
Interposer* g_interposer = nullptr;

// PFN has to be the exact Vulkan function type for the name, as the cast is unchecked and the
// result is called straight away.
template <typename PFN>
PFN Real(const char* name) {
    return reinterpret_cast<PFN>(g_interposer->Real(g_instance, name));
}

// Barriers recorded since the last spied command go before it.
void Add(std::string command) {
    auto& stages = *g_barrier_stages;
    for (; g_seen_barriers < stages.size(); ++g_seen_barriers) {
        const SeenStages& barrier = stages[g_seen_barriers];
        g_recorded.commands.push_back(fmt::format("barrier({:#x}, {:#x}, {:#x}, {:#x})",
                                                  barrier.src, barrier.dst,
                                                  barrier.memory_src_access,
                                                  barrier.memory_dst_access));
    }
    g_recorded.commands.push_back(std::move(command));
}

VKAPI_ATTR void VKAPI_CALL SpyDraw(VkCommandBuffer, u32 vertices, u32 instances, u32 first,
                                   u32 first_instance) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDraw({}, {}, {}, {})", vertices, instances, first, first_instance));
}

VKAPI_ATTR void VKAPI_CALL SpyDrawIndexed(VkCommandBuffer, u32 indices, u32 instances,
                                          u32 first_index, s32 vertex_offset,
                                          u32 first_instance) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDrawIndexed({}, {}, {}, {}, {})", indices, instances, first_index,
                    vertex_offset, first_instance));
}

// Buffer handles are printed as numbers, so a fake handle is recognisable in the text: buffer
// 0x200, offset 16, one draw and stride 20 give "vkCmdDrawIndirect(0x200, 16, 1, 20)".
VKAPI_ATTR void VKAPI_CALL SpyDrawIndirect(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset,
                                           u32 draws, u32 stride) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDrawIndirect({:#x}, {}, {}, {})",
                    reinterpret_cast<std::uintptr_t>(buffer), offset, draws, stride));
}

VKAPI_ATTR void VKAPI_CALL SpyDrawIndexedIndirectCount(VkCommandBuffer, VkBuffer buffer,
                                                       VkDeviceSize offset, VkBuffer count,
                                                       VkDeviceSize count_offset, u32 max_draws,
                                                       u32 stride) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDrawIndexedIndirectCount({:#x}, {}, {:#x}, {}, {}, {})",
                    reinterpret_cast<std::uintptr_t>(buffer), offset,
                    reinterpret_cast<std::uintptr_t>(count), count_offset, max_draws, stride));
}

VKAPI_ATTR void VKAPI_CALL SpyDrawIndexedIndirect(VkCommandBuffer, VkBuffer buffer,
                                                  VkDeviceSize offset, u32 draws, u32 stride) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDrawIndexedIndirect({:#x}, {}, {}, {})",
                    reinterpret_cast<std::uintptr_t>(buffer), offset, draws, stride));
}

VKAPI_ATTR void VKAPI_CALL SpyDrawIndirectCount(VkCommandBuffer, VkBuffer buffer,
                                                VkDeviceSize offset, VkBuffer count,
                                                VkDeviceSize count_offset, u32 max_draws,
                                                u32 stride) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDrawIndirectCount({:#x}, {}, {:#x}, {}, {}, {})",
                    reinterpret_cast<std::uintptr_t>(buffer), offset,
                    reinterpret_cast<std::uintptr_t>(count), count_offset, max_draws, stride));
}

VKAPI_ATTR void VKAPI_CALL SpyDrawIndirectByteCount(VkCommandBuffer, u32 instances,
                                                    u32 first_instance, VkBuffer counter,
                                                    VkDeviceSize counter_offset,
                                                    u32 counter_at, u32 stride) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDrawIndirectByteCountEXT({}, {}, {:#x}, {}, {}, {})", instances,
                    first_instance, reinterpret_cast<std::uintptr_t>(counter), counter_offset,
                    counter_at, stride));
}

VKAPI_ATTR void VKAPI_CALL SpyDispatch(VkCommandBuffer, u32 x, u32 y, u32 z) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDispatch({}, {}, {})", x, y, z));
}

VKAPI_ATTR void VKAPI_CALL SpyDispatchIndirect(VkCommandBuffer, VkBuffer buffer,
                                               VkDeviceSize offset) {
    std::scoped_lock lock{g_mutex};
    Add(fmt::format("vkCmdDispatchIndirect({:#x}, {})", reinterpret_cast<std::uintptr_t>(buffer),
                    offset));
}

// Unlike the draw spies this one passes the command on. The inner block ends the lock first, so
// g_mutex is not held during the real call. The attachments and rectangles are copied because the
// caller's arrays need only live until the command returns.
VKAPI_ATTR void VKAPI_CALL SpyClearAttachments(VkCommandBuffer cmdbuf, u32 num_attachments,
                                               const VkClearAttachment* attachments,
                                               u32 num_rects, const VkClearRect* rects) {
    {
        std::scoped_lock lock{g_mutex};
        Add("vkCmdClearAttachments");
        g_recorded.clear_attachments.insert(g_recorded.clear_attachments.end(), attachments,
                                            attachments + num_attachments);
        g_recorded.clear_rects.insert(g_recorded.clear_rects.end(), rects, rects + num_rects);
    }
    Real<PFN_vkCmdClearAttachments>("vkCmdClearAttachments")(cmdbuf, num_attachments,
                                                             attachments, num_rects, rects);
}

// Keeps both stage masks and the number of global memory barriers; buffer and image barriers go to
// the real command but leave no trace in the record. As with the clears, the lock is released
// before forwarding.
VKAPI_ATTR void VKAPI_CALL SpyWaitEvents(VkCommandBuffer cmdbuf, u32 num_events,
                                         const VkEvent* events, VkPipelineStageFlags src,
                                         VkPipelineStageFlags dst, u32 num_memory,
                                         const VkMemoryBarrier* memory, u32 num_buffer,
                                         const VkBufferMemoryBarrier* buffers, u32 num_image,
                                         const VkImageMemoryBarrier* image_barriers) {
    {
        std::scoped_lock lock{g_mutex};
        Add("vkCmdWaitEvents");
        g_recorded.waits.push_back({src, dst, num_memory});
    }
    Real<PFN_vkCmdWaitEvents>("vkCmdWaitEvents")(cmdbuf, num_events, events, src, dst,
                                                 num_memory, memory, num_buffer, buffers,
                                                 num_image, image_barriers);
}

} // namespace

// The order matters. The interposer and the barrier list are set first because the spies
// dereference them, and the overrides are registered before MakeRuntime so that they are in place
// when the device is set up. The rasterizer keeps using the world it is given, so the world is
// built before it.
void RasterizerTest::Make(const DeviceRestrictions& restrictions) {
    g_interposer = interposer.get();
    g_barrier_stages = &BarrierStages();
    {
        std::scoped_lock lock{g_mutex};
        g_recorded = {};
        // Counting restarts at zero, so barriers already in the list are picked up by the
        // TakeRecorded call that ends Make, not by the test's first one.
        g_seen_barriers = 0;
    }
    // Draws and dispatches are only spied: no test pipeline is bound.
    interposer->Override("vkCmdDraw", &SpyDraw);
    interposer->Override("vkCmdDrawIndexed", &SpyDrawIndexed);
    interposer->Override("vkCmdDrawIndirect", &SpyDrawIndirect);
    interposer->Override("vkCmdDrawIndexedIndirectCount", &SpyDrawIndexedIndirectCount);
    interposer->Override("vkCmdDrawIndexedIndirect", &SpyDrawIndexedIndirect);
    interposer->Override("vkCmdDrawIndirectCount", &SpyDrawIndirectCount);
    interposer->Override("vkCmdDrawIndirectByteCountEXT", &SpyDrawIndirectByteCount);
    interposer->Override("vkCmdDispatch", &SpyDispatch);
    interposer->Override("vkCmdDispatchIndirect", &SpyDispatchIndirect);
    interposer->Override("vkCmdClearAttachments", &SpyClearAttachments);
    interposer->Override("vkCmdWaitEvents", &SpyWaitEvents);
    MakeRuntime(restrictions);
    // Real looks commands up through this handle, so the forwarding spies can be used only from
    // here on.
    g_instance = *instance;
    world = std::make_unique<GpuFixture::World>(false);
    channel = world->Channel();
    rasterizer = std::make_unique<LogRasterizer>(*world->gpu, world->host1x.MemoryManager(),
                                                 world->window, *device, Allocator(),
                                                 *state_tracker, *scheduler);
    rasterizer->InitializeChannel(*channel);
    rasterizer->BindChannel(*channel);
    Engine().BindRasterizer(rasterizer.get());
    WriteValidDefaults();
    // Setting up logs calls and may record commands. Both records are emptied here so that a test
    // sees just what it caused itself.
    TakeCalls();
    TakeRecorded();
}

// Tears down users before what they use. The engine drops its pointer before the rasterizer dies,
// the framebuffer goes before its views and the views before their images, and the base class
// comes last. The null checks let it run for a test that never called Make.
void RasterizerTest::TearDown() {
    if (rasterizer) {
        Engine().BindRasterizer(nullptr);
    }
    rasterizer.reset();
    // The scheduler's state tracker outlives the channel.
    if (state_tracker) {
        // The tracker is pointed at the parked channel, a plain member of the fixture, before the
        // bound channel is released below; otherwise it would be left referring to a destroyed
        // one.
        state_tracker->SetupTables(parked);
        state_tracker->ChangeChannel(parked);
    }
    framebuffer.reset();
    views.clear();
    images.clear();
    channel.reset();
    world.reset();
    TextureCacheTest::TearDown();
}

Recorded RasterizerTest::TakeRecorded() {
    std::scoped_lock lock{g_mutex};
    // Barriers are written out only when a command follows them, so a dummy command is added to
    // bring out trailing ones and then popped again. With a draw and one later barrier the result
    // is the draw line and the barrier line. Only what has already reached the spies is returned;
    // nothing is flushed or waited for here.
    Add("end");
    Recorded recorded = std::exchange(g_recorded, {});
    recorded.commands.pop_back();
    return recorded;
}

void RasterizerTest::WriteValidDefaults() {
    auto& regs = Engine().regs;
    regs.Write(0x647, 0x900);
    regs.Write(0x648, 0x405);
    for (const std::size_t func : {0x4C3, 0x4E4, 0x569}) {
        regs.Write(func, 0x207);
    }
    for (const std::size_t op : {0x4E1, 0x4E2, 0x4E3, 0x566, 0x567, 0x568}) {
        regs.Write(op, 0x1E00);
    }
    // Register 0x4D5 is left out on purpose of the list: the values go to 0x4D0 to 0x4D4 and then
    // 0x4D6.
    const std::array<std::pair<std::size_t, u32>, 6> common{
        {{0x4D0, 0x8006}, {0x4D1, 0x4001}, {0x4D2, 0x4000}, {0x4D3, 0x8006}, {0x4D4, 0x4001},
         {0x4D6, 0x4000}}};
    for (const auto& [reg, value] : common) {
        regs.Write(reg, value);
    }
    // Gives each of the eight targets the same six values, in the same order, as the common set.
    // Target 0 has base 0x780 and fills 0x781 to 0x786; target 7 has base 0x7B8 and fills 0x7B9 to
    // 0x7BE. The first and last word of each block of eight stay as they were.
    for (std::size_t target = 0; target < 8; ++target) {
        const std::size_t base = 0x780 + 8 * target;
        const u32 values[]{0x8006, 0x4001, 0x4000, 0x8006, 0x4001, 0x4000};
        for (std::size_t word = 0; word < 6; ++word) {
            regs.Write(base + 1 + word, values[word]);
        }
    }
}

// Needs Make to have run, for the runtime and the texture cache. A second call replaces the
// framebuffer but keeps the earlier images and views until TearDown.
void RasterizerTest::MakeFramebuffer(ZirerOvod::Surface::PixelFormat color, u32 width,
                                     u32 height,
                                     std::optional<ZirerOvod::Surface::PixelFormat> depth) {
    using VideoCommon::ImageViewInfo;
    using VideoCommon::ImageViewType;
    const auto target = [&](ZirerOvod::Surface::PixelFormat format) {
        images.push_back(std::make_unique<Vulkan::Image>(
            *runtime, MakeInfo(format, VideoCommon::ImageType::e2D, width, height), 0, 0));
        runtime->TransitionImageLayout(*images.back());
        const ImageViewInfo info(ImageViewType::e2D, format,
                                 {.base = {0, 0}, .extent = {1, 1}});
        views.push_back(std::make_unique<Vulkan::ImageView>(*runtime, info, VideoCommon::ImageId{1},
                                                            *images.back()));
        // The raw pointer stays valid when the vector grows, since the view itself is owned by a
        // unique_ptr and does not move.
        return views.back().get();
    };
    // Only slot 0 is filled; the other seven are null, meaning no render target there.
    std::array<Vulkan::ImageView*, 8> colors{target(color)};
    Vulkan::ImageView* const depth_view = depth ? target(*depth) : nullptr;
    VideoCommon::RenderTargets targets{};
    targets.size = {width, height};
    framebuffer = std::make_unique<Vulkan::Framebuffer>(*runtime, colors, depth_view, targets);
    // The cache holds a bare pointer, so it has to be updated whenever the framebuffer is
    // replaced.
    Owned().texture_cache.framebuffer = framebuffer.get();
}

} // namespace RasterizerFixture
} // namespace VkBench
