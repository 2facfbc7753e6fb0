// The picture behind the start screen's pages: where it is looked for, its
// Vulkan image and descriptor set (bound by a draw callback, since the UI
// library's Vulkan backend binds only its font set), and how it is drawn.
#include <cstring>
#include <filesystem>
#include <imgui.h>

#include "env.h"
#include "nvn/vk_core.h"
#include "options.h"
#include "platform/posix.h"
#include "rt.h"
#include "ui/screen.h"
#include "ui/screen_logic.h"

namespace rt::ui {

// Every handle starts null, so FreeBackground can clean up after a failure at any step.
// LoadBackground creates the object and hands it to its caller, who releases it through
// FreeBackground.
struct Background {
    int width = 0, height = 0;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

namespace {

// The command buffer that BindBackground records into. It has to be set before the UI draw lists
// are turned into commands; while it is null the callback binds nothing.
VkCommandBuffer g_recording = VK_NULL_HANDLE;

template <class F>
F Fn(const char* name) {
    return reinterpret_cast<F>(VulkanFunction(name));
}
// Builds both the function pointer type and the looked-up name from one token, so the two cannot
// disagree: VKFN(vkCreateImage) becomes Fn<PFN_vkCreateImage>("vkCreateImage"). The lookup is
// repeated at each use.
#define VKFN(name) Fn<PFN_##name>(#name)

VkDevice Device() { return *nvn::Vk().device->GetLogical(); }

// The error_code overload keeps a failed lookup from throwing; it counts as not there. Any kind of
// entry passes, a directory included, and then it is up to LoadPicture to refuse it.
bool FileThere(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// Returns the first memory type that the resource allows and that has all wanted flags, or
// UINT32_MAX if there is none. With bits 0b1010 only types 1 and 3 are considered; wanted 0
// accepts the first allowed type.
uint32_t MemoryType(uint32_t bits, VkMemoryPropertyFlags wanted) {
    VkPhysicalDeviceMemoryProperties properties{};
    nvn::VkCore& core = nvn::Vk();
    core.dld.vkGetPhysicalDeviceMemoryProperties(core.device->GetPhysical(), &properties);
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((bits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    return UINT32_MAX;
}

// The same sampler and set layout the UI library's Vulkan backend makes for
// its font, so that our set may be bound while its pipeline is bound.
bool MakeLayouts(Background& b) {
    VkSamplerCreateInfo sampler{};
    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.minLod = -1000;
    sampler.maxLod = 1000;
    sampler.maxAnisotropy = 1.0f;
    if (VKFN(vkCreateSampler)(Device(), &sampler, nullptr, &b.sampler) != VK_SUCCESS) return false;
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // An immutable sampler is part of the layout itself, so it belongs to what must match for the
    // set to be compatible, and it has to outlive the layout's use.
    binding.pImmutableSamplers = &b.sampler;
    VkDescriptorSetLayoutCreateInfo set_info{};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set_info.bindingCount = 1;
    set_info.pBindings = &binding;
    if (VKFN(vkCreateDescriptorSetLayout)(Device(), &set_info, nullptr, &b.set_layout) != VK_SUCCESS) return false;
    // Vulkan calls two pipeline layouts compatible for a set only if their push constant ranges
    // are identical too. These 16 bytes for the vertex stage must therefore equal the UI backend's
    // range, although nothing here pushes constants.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 4 * sizeof(float)};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &b.set_layout;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    if (VKFN(vkCreatePipelineLayout)(Device(), &layout, nullptr, &b.layout) != VK_SUCCESS) return false;
    // Room for exactly one set. The pool is made without the flag for freeing single sets, so the
    // set goes away with the pool.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (VKFN(vkCreateDescriptorPool)(Device(), &pool, nullptr, &b.pool) != VK_SUCCESS) return false;
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = b.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &b.set_layout;
    return VKFN(vkAllocateDescriptorSets)(Device(), &alloc, &b.set) == VK_SUCCESS;
}

// Needs the sampler and the set from MakeLayouts, since it ends by writing the descriptor. The
// image has memory but no contents until Upload has run.
bool MakeImage(Background& b) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {static_cast<uint32_t>(b.width), static_cast<uint32_t>(b.height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Transfer destination for the copy in Upload, sampled for the draw; dropping either makes
    // that use invalid.
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (VKFN(vkCreateImage)(Device(), &info, nullptr, &b.image) != VK_SUCCESS) return false;
    VkMemoryRequirements needs{};
    VKFN(vkGetImageMemoryRequirements)(Device(), b.image, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Device-local memory is a preference only. If no allowed type has it, any type the image
    // accepts will do.
    if (alloc.memoryTypeIndex == UINT32_MAX) alloc.memoryTypeIndex = MemoryType(needs.memoryTypeBits, 0);
    if (VKFN(vkAllocateMemory)(Device(), &alloc, nullptr, &b.memory) != VK_SUCCESS) return false;
    // The memory must be bound before a view of the image can be created.
    VKFN(vkBindImageMemory)(Device(), b.image, b.memory, 0);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = b.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = info.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (VKFN(vkCreateImageView)(Device(), &view, nullptr, &b.view) != VK_SUCCESS) return false;
    // The layout named here is a promise about the moment of sampling. Upload's second barrier is
    // what puts the image into it.
    VkDescriptorImageInfo image{b.sampler, b.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = b.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    VKFN(vkUpdateDescriptorSets)(Device(), 1, &write, 0, nullptr);
    return true;
}

// Moves the image's only mip level and layer from one layout to the other, and makes dst accesses
// in dst_stage wait for src accesses in src_stage. Queue ownership stays as it is, because the
// upload and the drawing use the graphics family.
void Barrier(VkCommandBuffer command, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
             VkAccessFlags dst, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = src;
    barrier.dstAccessMask = dst;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VKFN(vkCmdPipelineBarrier)(command, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Copies the pixels into the image through a host-visible buffer.
bool Upload(Background& b, const Picture& picture) {
    const VkDevice device = Device();
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = picture.rgba.size();
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer command = VK_NULL_HANDLE;
    bool done = false;
    if (VKFN(vkCreateBuffer)(device, &info, nullptr, &buffer) == VK_SUCCESS) {
        VkMemoryRequirements needs{};
        VKFN(vkGetBufferMemoryRequirements)(device, buffer, &needs);
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = needs.size;
        // Coherent memory makes the written bytes visible to the GPU without an explicit flush.
        // There is no fallback here: without such a type the upload fails.
        alloc.memoryTypeIndex = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                     VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        void* mapped = nullptr;
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool_info.queueFamilyIndex = nvn::Vk().device->GetGraphicsFamily();
        VkCommandBufferAllocateInfo command_info{};
        command_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        command_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        command_info.commandBufferCount = 1;
        // The chain stops at the first failure, and the handles not reached stay null for the
        // cleanup below. The comma expression puts the new pool into command_info just before the
        // allocation needs it.
        if (alloc.memoryTypeIndex != UINT32_MAX &&
            VKFN(vkAllocateMemory)(device, &alloc, nullptr, &memory) == VK_SUCCESS &&
            VKFN(vkBindBufferMemory)(device, buffer, memory, 0) == VK_SUCCESS &&
            VKFN(vkMapMemory)(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS &&
            VKFN(vkCreateCommandPool)(device, &pool_info, nullptr, &pool) == VK_SUCCESS &&
            (command_info.commandPool = pool, VKFN(vkAllocateCommandBuffers)(device, &command_info, &command)) ==
                VK_SUCCESS) {
            std::memcpy(mapped, picture.rgba.data(), picture.rgba.size());
            VKFN(vkUnmapMemory)(device, memory);
            VkCommandBufferBeginInfo begin{};
            begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
            begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            VKFN(vkBeginCommandBuffer)(command, &begin);
            // Starting from UNDEFINED discards the old contents, which is fine since the copy
            // overwrites the whole image. There is no earlier access to wait for, hence access
            // mask 0 and the top of the pipe.
            Barrier(command, b.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            // The zeroed row length and image height tell Vulkan that the rows follow each other
            // without padding, with the first pixel at offset 0.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {static_cast<uint32_t>(b.width), static_cast<uint32_t>(b.height), 1};
            VKFN(vkCmdCopyBufferToImage)(command, buffer, b.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            // Makes the copied pixels visible to fragment shader reads and leaves the image in the
            // layout the descriptor names.
            Barrier(command, b.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                    VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            VKFN(vkEndCommandBuffer)(command);
            VkSubmitInfo submit{};
            submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &command;
            // Vulkan requires that a queue is used by one thread at a time, so the lock spans both
            // the submission and the wait.
            std::lock_guard queue(nvn::QueueLock());
            const VkQueue q = *nvn::Vk().device->GetGraphicsQueue();
            // No fence is used; waiting for the idle queue is what shows that the buffer and the
            // command pool are no longer in use.
            done = VKFN(vkQueueSubmit)(q, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS &&
                   VKFN(vkQueueWaitIdle)(q) == VK_SUCCESS;
        }
    }
    // Runs after success and failure alike. Destroying the pool also frees its command buffer.
    if (pool) VKFN(vkDestroyCommandPool)(device, pool, nullptr);
    if (memory) VKFN(vkFreeMemory)(device, memory, nullptr);
    if (buffer) VKFN(vkDestroyBuffer)(device, buffer, nullptr);
    return done;
}

// Called while the UI library's draw list is being recorded. It replaces set 0 with the picture's
// set; the pipeline stays bound, which the matching layouts allow.
void BindBackground(const ImDrawList*, const ImDrawCmd* command) {
    auto* b = static_cast<Background*>(command->UserCallbackData);
    if (g_recording) {
        VKFN(vkCmdBindDescriptorSets)(g_recording, VK_PIPELINE_BIND_POINT_GRAPHICS, b->layout, 0, 1, &b->set, 0,
                                      nullptr);
    }
}

} // namespace

void SetRecordingCommandBuffer(void* command_buffer) { g_recording = static_cast<VkCommandBuffer>(command_buffer); }

// A path in RT_UI_BACKGROUND is the only candidate when it is given. Otherwise background.png in
// the user folder comes before the one next to the executable. The result is empty if the chosen
// candidate does not exist.
std::string BackgroundPath() {
    const std::string named = env::Text("RT_UI_BACKGROUND");
    std::filesystem::path candidate = named;
    if (named.empty()) {
        const std::filesystem::path user = std::filesystem::path(options::UserDir()) / "background.png";
        candidate = FileThere(user) ? user
                                    : std::filesystem::path(platform::ExecutablePath()).parent_path() / "background.png";
    }
    if (FileThere(candidate)) {
        return candidate.string();
    }
    // Only a picture that was asked for by name is worth a log line; having no default picture is
    // an ordinary case.
    if (!named.empty()) {
        Log("start screen: no background picture %s", candidate.c_str());
    }
    return "";
}

// Null means that the start screen is drawn without a picture; none of the failures is fatal.
Background* LoadBackground() {
    const std::string path = BackgroundPath();
    if (path.empty()) {
        return nullptr;
    }
    std::string error;
    const auto picture = LoadPicture(path, &error);
    if (!picture) {
        Log("start screen: background %s not loaded: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    auto* b = new Background;
    b->width = picture->width;
    b->height = picture->height;
    // The order matters: MakeImage writes into the set from MakeLayouts, and Upload fills the
    // image from MakeImage. The first failure skips the rest, and FreeBackground releases what
    // exists.
    if (!MakeLayouts(*b) || !MakeImage(*b) || !Upload(*b, *picture)) {
        Log("start screen: background %s not loaded: the Vulkan image could not be made", path.c_str());
        FreeBackground(b);
        return nullptr;
    }
    Log("start screen: background %s (%dx%d)", path.c_str(), b->width, b->height);
    return b;
}

// Only adds entries to the background draw list, behind the windows. The object must therefore
// stay alive until that list has been rendered, as the callback holds a pointer to it.
void DrawBackground(Background* background, float dim) {
    if (!background) {
        return;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 p0 = viewport->Pos;
    const ImVec2 p1(p0.x + viewport->Size.x, p0.y + viewport->Size.y);
    // The rectangle always fills the viewport; the range picks which part of the picture is
    // stretched over it.
    const TexRange range = CoverRange(viewport->Size.x, viewport->Size.y, static_cast<float>(background->width),
                                      static_cast<float>(background->height));
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    // Entries run in list order, so the bind has to stand directly before the image that uses it.
    list->AddCallback(BindBackground, background);
    list->AddImage(reinterpret_cast<ImTextureID>(background->set), p0, p1, ImVec2(range.u0, range.v0),
                   ImVec2(range.u1, range.v1), IM_COL32_WHITE);
    // Makes the backend set up its own state again; without it later entries, such as text, would
    // sample the picture instead of the font.
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    if (dim > 0) {
        // Black with alpha from dim, drawn over the picture: 0.5 gives 127 of 255. The value
        // should lie between 0 and 1.
        list->AddRectFilled(p0, p1, IM_COL32(0, 0, 0, static_cast<int>(255 * dim)));
    }
}

// Accepts null and half-built objects. It does not wait for the GPU, so no pending command buffer
// may still use the picture. The view goes before its image and the image before its memory; the
// set is released with its pool.
void FreeBackground(Background* b) {
    if (!b) {
        return;
    }
    const VkDevice device = Device();
    if (b->pool) VKFN(vkDestroyDescriptorPool)(device, b->pool, nullptr);
    if (b->layout) VKFN(vkDestroyPipelineLayout)(device, b->layout, nullptr);
    if (b->set_layout) VKFN(vkDestroyDescriptorSetLayout)(device, b->set_layout, nullptr);
    if (b->view) VKFN(vkDestroyImageView)(device, b->view, nullptr);
    if (b->image) VKFN(vkDestroyImage)(device, b->image, nullptr);
    if (b->memory) VKFN(vkFreeMemory)(device, b->memory, nullptr);
    if (b->sampler) VKFN(vkDestroySampler)(device, b->sampler, nullptr);
    delete b;
}

} // namespace rt::ui
