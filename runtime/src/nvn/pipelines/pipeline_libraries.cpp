// Pipeline library parts, one per key, made once.
#include "nvn/pipelines/pipeline_libraries.h"

#include <chrono>
#include <cstdio>

#include "nvn/pipelines/pipeline_record.h"
#include "nvn/pipelines/pipeline_stats.h"
#include "nvn/pipelines/pipeline_switches.h"
#include "nvn/pipelines/pipeline_tables.h"
#include "nvn/vk_core.h"

namespace rt::nvn {

namespace {

// The first flag makes a part instead of a complete pipeline. The second has the driver keep what
// a later link with link-time optimisation needs.
constexpr VkPipelineCreateFlags kLibraryPartFlags =
    VK_PIPELINE_CREATE_LIBRARY_BIT_KHR | VK_PIPELINE_CREATE_RETAIN_LINK_TIME_OPTIMIZATION_INFO_BIT_EXT;

const char* LibraryKindName(uint32_t kind) {
    switch (kind) {
    case kLibraryInput:
        return "input";
    case kLibraryPreRaster:
        return "pre-raster";
    case kLibraryFragment:
        return "fragment";
    default:
        return "output";
    }
}

// Three kinds use a fixed list; only the vertex input part takes the caller's, and gets null when
// that list is empty.
const VkPipelineDynamicStateCreateInfo* LibraryDynamic(uint32_t kind, const VkPipelineDynamicStateCreateInfo& given) {
    switch (kind) {
    case kLibraryInput:
        return given.dynamicStateCount > 0 ? &given : nullptr;
    case kLibraryPreRaster:
        return &kPreRasterDynamic;
    case kLibraryFragment:
        return &kFragmentDynamic;
    default:
        return &kOutputDynamic;
    }
}

// Runs with the key's slot locked by LibraryFor, so one thread at a time makes a given part. A
// driver failure propagates and leaves nothing stored.
std::shared_ptr<PipelineLibrary> MakeLibraryPart(uint32_t kind, VkRenderPass pass,
                                                 std::span<const VkDescriptorSetLayout> set_layouts,
                                                 const VkPipelineDynamicStateCreateInfo& dynamic, bool& all_hit,
                                                 const LibraryFill& fill, std::string& notes) {
    auto part = std::make_shared<PipelineLibrary>();
    // The part owns its layout, so the handle passed to the driver below lives as long as the
    // pipeline made with it.
    if (!set_layouts.empty()) part->layout = PipelineLayout(set_layouts);
    // Zeroed because the struct is not chained when feedback is off: the valid bit then stays
    // clear, the note reads "?" and `all_hit` is left alone.
    VkPipelineCreationFeedback feedback{};
    VkPipelineCreationFeedbackCreateInfo feedback_info{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO,
        .pNext = nullptr,
        .pPipelineCreationFeedback = &feedback,
        .pipelineStageCreationFeedbackCount = 0,
        .pPipelineStageCreationFeedbacks = nullptr,
    };
    const VkGraphicsPipelineLibraryCreateInfoEXT library_info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_LIBRARY_CREATE_INFO_EXT,
        .pNext = FeedbackOn() ? &feedback_info : nullptr,
        .flags = kind,
    };
    VkGraphicsPipelineCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    create.pNext = &library_info;
    create.flags = kLibraryPartFlags;
    create.pDynamicState = LibraryDynamic(kind, dynamic);
    // Vertex input state depends on neither a layout nor a render pass, so that part can serve
    // pipelines of different passes.
    if (kind != kLibraryInput) {
        create.layout = part->layout ? *part->layout : VK_NULL_HANDLE;
        create.renderPass = pass;
    }
    // Comes after the common members are set, so the callback adds the kind's own state to a
    // create info that is otherwise ready.
    fill(create);
    const auto start = std::chrono::steady_clock::now();
    part->pipeline = Vk().device->GetLogical().CreateGraphicsPipeline(create, DiskCache());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool valid = (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) != 0;
    const bool hit = (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT) != 0;
    // Only ever cleared here. A caller that starts with true and passes the same flag for each
    // part learns whether no part was reported as a miss.
    if (valid && !hit) all_hit = false;
    char text[48];
    std::snprintf(text, sizeof text, " %s %.1f ms", !valid ? "?" : hit ? "hit" : "miss", ms);
    notes += text;
    return part;
}

} // namespace

Libraries& TheLibraries() {
    static Libraries libraries;
    return libraries;
}

std::shared_ptr<PipelineLibrary> LibraryFor(uint32_t kind, const std::string& key, VkRenderPass pass,
                                            std::span<const VkDescriptorSetLayout> set_layouts,
                                            const VkPipelineDynamicStateCreateInfo& dynamic, bool& all_hit,
                                            const LibraryFill& fill) {
    Libraries& store = TheLibraries();
    std::shared_ptr<Libraries::Slot> slot;
    {
        // The store's mutex is held just long enough to find or add the slot. The slow build runs
        // under the slot's own mutex, so parts with different keys can be made side by side.
        const std::lock_guard lock(store.mutex);
        auto& entry = store.slots[key];
        if (entry == nullptr) entry = std::make_shared<Libraries::Slot>();
        slot = entry;
    }
    std::string& notes = ThisThreadsBuildNotes().libraries;
    if (!notes.empty()) notes += ", ";
    notes += LibraryKindName(kind);
    // A second request for the key waits here and then finds the part. If the first one threw, the
    // part is still null and this request makes it.
    const std::lock_guard part_lock(slot->mutex);
    if (slot->part != nullptr) {
        // A reused part says nothing about the driver's cache, so `all_hit` keeps its value.
        store.reused += 1;
        notes += " reused";
        return slot->part;
    }
    slot->part = MakeLibraryPart(kind, pass, set_layouts, dynamic, all_hit, fill, notes);
    store.made += 1;
    return slot->part;
}

void NoteLibraryPass(const StageBuild* build, VkRenderPass pass) {
    // A null build has nothing to be recorded under. Repeats of a pass are absorbed by the set.
    if (build == nullptr) return;
    Libraries& store = TheLibraries();
    const std::lock_guard lock(store.mutex);
    store.passes[build].insert(pass);
}

} // namespace rt::nvn
