// Texture and sampler descriptor tables: the channel's mirrors of the
// engines' pools, samplers shared per descriptor and trimmed on drivers
// with a small sampler heap, image views made from texture descriptors,
// and the check for draws that sample their own depth target. Included by
// texture_cache.h.
#pragma once

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/texture_cache/texture_cache_base.h"
#include "video_core/texture_cache/texture_descriptor.h"

namespace VideoCommon {

namespace detail {
// Mirrors grow in steps of this many descriptors...
constexpr u64 MIRROR_STEP = 0x80000;
// ...up to this many: a guest limit near 2^32 must not ask for 128 GiB.
constexpr u64 MAX_MIRROR_ENTRIES = 0x100000;
// Samplers left below the heap budget after a trim.
constexpr u64 SAMPLER_TRIM_MARGIN = 1024;
} // namespace detail

template <typename P>
Tegra::Engines::Maxwell3D* TextureCache<P>::Engine3D() const {
    if (channel_state == nullptr || !channel_state->channel.initialized.load(std::memory_order_acquire) ||
        !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->maxwell_3d;
}

template <typename P>
Tegra::Engines::KeplerCompute* TextureCache<P>::EngineCompute() const {
    if (channel_state == nullptr || !channel_state->channel.initialized.load(std::memory_order_acquire) ||
        !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->kepler_compute;
}

template <typename P>
template <typename Descriptor>
bool TextureCache<P>::ResizeMirror(DescriptorTableMirror<Descriptor>& mirror, GPUVAddr gpu_addr, u32 limit) {
    if (mirror.gpu_addr == gpu_addr && mirror.limit == limit) {
        return false;
    }
    mirror.gpu_addr = gpu_addr;
    mirror.limit = limit;
    // limit + 1 rounded up to a whole step, in 64 bits, capped.
    const u64 count = std::min((u64{limit} + detail::MIRROR_STEP) & ~(detail::MIRROR_STEP - 1),
                               detail::MAX_MIRROR_ENTRIES);
    mirror.read_bits.assign(count / 64 + 1, 0);
    mirror.descriptors.resize(count + 1);
    return true;
}

template <typename P>
void TextureCache<P>::SynchronizeDescriptors(bool compute) {
    GPUVAddr texture_addr = 0;
    GPUVAddr sampler_addr = 0;
    u32 texture_limit = 0;
    u32 sampler_limit = 0;
    bool linked = false; // samplers are indexed with the texture index
    const auto address = [](auto read, u32 reg) { return u64{read(reg)} << 32 | read(reg + 1); };
    if (compute) {
        const Tegra::Engines::KeplerCompute* const engine = EngineCompute();
        if (engine == nullptr) {
            return;
        }
        using Engine = Tegra::Engines::KeplerCompute;
        const auto read = [engine](u32 reg) { return engine->Reg(reg); };
        texture_addr = address(read, Engine::TEXTURE_POOL);
        texture_limit = read(Engine::TEXTURE_POOL + 2);
        sampler_addr = address(read, Engine::SAMPLER_POOL);
        sampler_limit = read(Engine::SAMPLER_POOL + 2);
        linked = engine->GetLaunchDescription().LinkedTsc();
    } else {
        const Tegra::Engines::Maxwell3D* const engine = Engine3D();
        if (engine == nullptr) {
            return;
        }
        using Regs = Tegra::Engines::Maxwell3D::Regs;
        const auto read = [engine](u32 reg) { return engine->regs.Get(reg); };
        texture_addr = address(read, Regs::TexturePool);
        texture_limit = read(Regs::TexturePool + 2);
        sampler_addr = address(read, Regs::SamplerPool);
        sampler_limit = read(Regs::SamplerPool + 2);
        linked = read(Regs::SamplerBinding) == 1;
    }
    TextureCacheChannelInfo& channel = *channel_state;
    auto& tsc_table = compute ? channel.tsc_table_compute : channel.tsc_table_3d;
    auto& tic_table = compute ? channel.tic_table_compute : channel.tic_table_3d;
    bool changed = ResizeMirror(tsc_table, sampler_addr, linked ? texture_limit : sampler_limit);
    changed |= ResizeMirror(tic_table, texture_addr, texture_limit);
    if (changed) {
        ++descriptor_serial;
    }
}

template <typename P>
SamplerId TextureCache<P>::GetSamplerId(u32 index, bool compute) {
    if (channel_state == nullptr || gpu_memory == nullptr) {
        return SamplerId{0};
    }
    auto& table = compute ? channel_state->tsc_table_compute : channel_state->tsc_table_3d;
    if (!table.Holds(index)) {
        // A mirror never synchronised answers the null sampler quietly.
        if (index > table.limit || !table.descriptors.empty()) {
            LOG_DEBUG(HW_GPU, "Invalid sampler index={}", index);
        }
        return SamplerId{0};
    }
    Tegra::Texture::TSCEntry descriptor;
    gpu_memory->ReadBlockUnsafe(table.gpu_addr + u64{index} * sizeof(descriptor), &descriptor, sizeof(descriptor));
    const u32 key = DescriptorSlotKey(index, compute);
    if (table.IsRead(index) && table.descriptors[index] == descriptor) {
        if (const auto it = channel_state->sampler_id_cache.find(key); it != channel_state->sampler_id_cache.end()) {
            return it->second;
        }
    }
    table.MarkRead(index);
    table.descriptors[index] = descriptor;
    const SamplerId id = FindSampler(descriptor, compute);
    channel_state->sampler_id_cache.insert_or_assign(key, id);
    return id;
}

template <typename P>
auto TextureCache<P>::GetSampler(u32 index, bool compute) -> Sampler* {
    return &sampler_slots[GetSamplerId(index, compute)];
}

template <typename P>
SamplerId TextureCache<P>::FindSampler(const Tegra::Texture::TSCEntry& config, [[maybe_unused]] bool compute) {
    if (std::ranges::all_of(config.raw, [](u32 word) { return word == 0; })) {
        return SamplerId{0};
    }
    auto& samplers = channel_state->samplers_by_descriptor;
    if (const auto it = samplers.find(config); it != samplers.end()) {
        return it->second;
    }
    // Made before it is entered, so a failed creation leaves no entry.
    const SamplerId id = sampler_slots.Insert(runtime, config);
    samplers.emplace(config, id);
    newest_sampler = id;
    EnforceSamplerBudget();
    return id;
}

template <typename P>
std::optional<u64> TextureCache<P>::QuerySamplerBudget() const {
    return runtime.GetSamplerHeapBudget();
}

template <typename P>
void TextureCache<P>::EnforceSamplerBudget() {
    const std::optional<u64> budget = QuerySamplerBudget();
    if (!budget || sampler_slots.size() < *budget || channel_state == nullptr) {
        return;
    }
    if (last_sampler_trim_frame == current_frame) {
        return;
    }
    last_sampler_trim_frame = current_frame;
    TrimInactiveSamplers(*budget);
}

template <typename P>
void TextureCache<P>::TrimInactiveSamplers(u64 budget) {
    auto& samplers = channel_state->samplers_by_descriptor;
    if (samplers.empty()) {
        return;
    }
    // In use: named by an index of the bound channel, or just created.
    absl::flat_hash_set<u32> in_use;
    for (const auto& entry : channel_state->sampler_id_cache) {
        in_use.insert(entry.second.index);
    }
    in_use.insert(newest_sampler.index);
    u64 reclaimed = 0;
    for (auto it = samplers.begin(); it != samplers.end();) {
        const SamplerId id = it->second;
        if (!id || id == CORRUPT_ID) {
            samplers.erase(it++);
            continue;
        }
        if (in_use.contains(id.index)) {
            ++it;
            continue;
        }
        // Work already submitted may still use it: it dies with the ring.
        retired_samplers.Push(std::move(sampler_slots[id]));
        sampler_slots.Erase(id);
        samplers.erase(it++);
        ++reclaimed;
        if (sampler_slots.size() + detail::SAMPLER_TRIM_MARGIN <= budget) {
            break;
        }
    }
    if (reclaimed > 0) {
        LOG_WARNING(HW_GPU, "Sampler cache exceeded {} entries on this driver; reclaimed {} inactive samplers",
                    budget, reclaimed);
    }
}

template <typename P>
ImageViewId TextureCache<P>::CreateImageView(const Tegra::Texture::TICEntry& config) {
    const ImageInfo info(config);
    const GPUVAddr tic_addr = config.Address();
    if (info.type == ImageType::Buffer) {
        const ImageViewInfo view_info(config, 0);
        return view_slots.Insert(runtime, info, view_info, tic_addr);
    }
    // 64-bit: a large layer stride times a high base layer passes 4 GiB.
    const u64 layer_offset = u64{config.BaseLayer()} * info.layer_stride;
    const ImageId image_id = FindOrInsertImage(info, tic_addr - layer_offset);
    if (!image_id) {
        return NULL_IMAGE_VIEW_ID;
    }
    const std::optional<SubresourceBase> base = image_slots[image_id].TryFindBase(tic_addr);
    if (!base) {
        return NULL_IMAGE_VIEW_ID;
    }
    ASSERT(base->level == 0);
    const ImageViewInfo view_info(config, base->layer);
    const ImageViewId view_id = FindOrEmplaceImageView(image_id, view_info);
    view_slots[view_id].flags |= ImageViewFlagBits::Strong;
    image_slots[image_id].flags |= ImageFlagBits::Trusted;
    return view_id;
}

template <typename P>
ImageViewId TextureCache<P>::VisitImageView(u32 index, bool is_compute) {
    if (channel_state == nullptr || gpu_memory == nullptr) {
        return NULL_IMAGE_VIEW_ID;
    }
    auto& table = is_compute ? channel_state->tic_table_compute : channel_state->tic_table_3d;
    if (!table.Holds(index)) {
        if (index > table.limit || !table.descriptors.empty()) {
            LOG_DEBUG(HW_GPU, "Invalid image view index={}", index);
        }
        return NULL_IMAGE_VIEW_ID;
    }
    Tegra::Texture::TICEntry descriptor;
    gpu_memory->ReadBlockUnsafe(table.gpu_addr + u64{index} * sizeof(descriptor), &descriptor, sizeof(descriptor));
    const u32 key = DescriptorSlotKey(index, is_compute);
    auto& view_ids = channel_state->view_id_cache;
    if (table.IsRead(index) && table.descriptors[index] == descriptor) {
        if (const auto it = view_ids.find(key); it != view_ids.end()) {
            const ImageViewId cached = it->second;
            if (cached != NULL_IMAGE_VIEW_ID) {
                PrepareImageView(cached, false, false);
            }
            return cached;
        }
    }
    table.MarkRead(index);
    table.descriptors[index] = descriptor;
    if (!IsValidEntry(*gpu_memory, descriptor)) {
        view_ids.insert_or_assign(key, NULL_IMAGE_VIEW_ID);
        return NULL_IMAGE_VIEW_ID;
    }
    auto& by_descriptor = channel_state->views_by_descriptor;
    ImageViewId view_id;
    if (const auto it = by_descriptor.find(descriptor); it != by_descriptor.end()) {
        view_id = it->second;
    } else {
        // Entered after creation: creating may delete images, whose views
        // leave this map.
        view_id = CreateImageView(descriptor);
        by_descriptor.insert_or_assign(descriptor, view_id);
    }
    PrepareImageView(view_id, false, false);
    view_ids.insert_or_assign(key, view_id);
    return view_id;
}

template <typename P>
auto TextureCache<P>::GetImageView(u32 index) -> ImageView& {
    return view_slots[VisitImageView(index, false)];
}

template <typename P>
void TextureCache<P>::FillImageViews(std::span<ImageViewInOut> views, bool is_compute, bool has_blacklists) {
    bool again = !views.empty();
    while (again) {
        images_deleted = false;
        bool scaled_down = false;
        for (ImageViewInOut& view : views) {
            view.id = VisitImageView(view.index, is_compute);
            if (!has_blacklists || !view.blacklist || view.id == NULL_IMAGE_VIEW_ID) {
                continue;
            }
            const ImageViewBase& image_view = view_slots[view.id];
            if (image_view.IsBuffer()) {
                continue;
            }
            Image& image = image_slots[image_view.image_id];
            scaled_down |= ScaleDown(image);
            image.rescale_rating = 0;
        }
        again = images_deleted || (has_blacklists && scaled_down);
    }
}

template <typename P>
void TextureCache<P>::CheckFeedbackLoop(std::span<const ImageViewInOut> views) {
    if (!Settings::values.barrier_feedback_loops.GetValue()) {
        return;
    }
    if (feedback_rt_serial == render_targets_serial && feedback_descriptor_serial == descriptor_serial) {
        if (feedback_loop_found) {
            runtime.BarrierFeedbackLoop();
        }
        return;
    }
    feedback_rt_serial = render_targets_serial;
    feedback_descriptor_serial = descriptor_serial;
    feedback_loop_found = false;
    if (bound_target_mask == 0) {
        return;
    }
    constexpr size_t DEPTH = 8;
    const bool depth_bound = (bound_target_mask & (1u << DEPTH)) != 0;
    const auto is_bound_view = [this](ImageViewId id) {
        for (size_t i = 0; i < render_targets.color_buffer_ids.size(); ++i) {
            if ((bound_target_mask & (1u << i)) != 0 && render_targets.color_buffer_ids[i] == id) {
                return true;
            }
        }
        return (bound_target_mask & (1u << DEPTH)) != 0 && render_targets.depth_buffer_id == id;
    };
    const auto is_color_image = [this](ImageId id) {
        for (size_t i = 0; i < DEPTH; ++i) {
            if ((bound_target_mask & (1u << i)) != 0 && bound_target_images[i] == id) {
                return true;
            }
        }
        return false;
    };
    for (const ImageViewInOut& view : views) {
        const ImageViewId view_id = view.id;
        if (!view_id || is_bound_view(view_id)) {
            continue;
        }
        const ImageId image_id = view_slots[view_id].image_id;
        if (is_color_image(image_id)) {
            continue;
        }
        if (depth_bound && image_id == bound_target_images[DEPTH]) {
            feedback_loop_found = true;
            runtime.BarrierFeedbackLoop();
            return;
        }
    }
}

} // namespace VideoCommon
