// Registration and invalidation of guest shader programs.
#include "video_core/shader_cache.h"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "common/assert.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/object_pool.h"
#include "video_core/shader_environment.h"

namespace VideoCommon {

ShaderCache::ShaderCache(Tegra::MaxwellDeviceMemoryManager& device_memory_) : device_memory{device_memory_} {}

ShaderCache::~ShaderCache() = default;

void ShaderCache::InvalidateRegion(u64 address, std::size_t size) {
    std::scoped_lock lock{invalidation_lock};
    InvalidatePagesInRegion(address, size);
    RemovePendingShaders();
}

void ShaderCache::OnCacheInvalidation(u64 address, std::size_t size) {
    std::scoped_lock lock{invalidation_lock};
    InvalidatePagesInRegion(address, size);
}

void ShaderCache::SyncGuestHost() {
    std::scoped_lock lock{invalidation_lock};
    RemovePendingShaders();
}

std::shared_ptr<const ShaderInfo> ShaderCache::TryGet(u64 address) const {
    std::scoped_lock lock{lookup_lock};
    const auto it = lookup_cache.find(address);
    if (it == lookup_cache.end()) {
        return nullptr;
    }
    return it->second->info;
}

std::size_t ShaderCache::NumPrograms() const {
    std::scoped_lock lock{lookup_lock};
    return shader_store.size();
}

std::shared_ptr<const ShaderInfo> ShaderCache::MakeShaderInfo(GenericEnvironment& env, u64 address) {
    auto info = std::make_shared<ShaderInfo>();
    if (const std::optional<u64> hash = env.Analyze()) {
        info->code_hash = *hash;
        info->code_size = env.CachedSizeBytes();
    } else {
        // No terminator within the search: follow the control flow, which
        // reads every reachable instruction through the environment.
        Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_block_pool(8192);
        Shader::Maxwell::Flow::CFG cfg(env, flow_block_pool, Shader::Maxwell::Location{env.StartAddress()});
        info->code_hash = env.CalculateHash();
        info->code_size = env.ReadSizeBytes();
    }
    const std::size_t size = info->code_size;
    Register(info, address, size);
    return info;
}

void ShaderCache::Register(std::shared_ptr<const ShaderInfo> info, u64 address, std::size_t size) {
    std::scoped_lock lock{invalidation_lock, lookup_lock};
    shader_store.push_back(info);
    NewEntry(std::move(info), address, size);
    device_memory.UpdatePagesCachedCount(address, size, 1);
}

void ShaderCache::NewEntry(std::shared_ptr<const ShaderInfo> info, u64 address, std::size_t size) {
    auto entry = std::make_unique<Entry>(Entry{address, address + size, std::move(info), true});
    Entry* const entry_pointer = entry.get();
    lookup_cache.insert_or_assign(address, std::move(entry));
    const u64 page_end = (address + size + PAGE_BYTES - 1) >> SUFFIX_BITS;
    for (u64 page = address >> SUFFIX_BITS; page < page_end; ++page) {
        invalidation_cache[page].push_back(entry_pointer);
    }
}

void ShaderCache::InvalidatePagesInRegion(u64 address, std::size_t size) {
    const u64 end = address + size;
    const u64 page_end = (end + PAGE_BYTES - 1) >> SUFFIX_BITS;
    for (u64 page = address >> SUFFIX_BITS; page < page_end; ++page) {
        const auto it = invalidation_cache.find(page);
        if (it != invalidation_cache.end()) {
            InvalidatePageEntries(it->second, address, end);
        }
    }
}

void ShaderCache::InvalidatePageEntries(std::vector<Entry*>& entries, u64 start, u64 end) {
    std::size_t index = 0;
    while (index < entries.size()) {
        Entry* const entry = entries[index];
        if (!entry->Overlaps(start, end)) {
            ++index;
            continue;
        }
        UnmarkMemory(entry);
        RemoveEntryFromInvalidationCache(entry);
        pending_removal.push_back(entry);
    }
}

void ShaderCache::RemoveEntryFromInvalidationCache(const Entry* entry) {
    const u64 page_end = (entry->end_addr + PAGE_BYTES - 1) >> SUFFIX_BITS;
    for (u64 page = entry->start_addr >> SUFFIX_BITS; page < page_end; ++page) {
        const auto entries_it = invalidation_cache.find(page);
        ASSERT_MSG(entries_it != invalidation_cache.end(), "entries_it != invalidation_cache.end()");
        if (entries_it == invalidation_cache.end()) {
            continue;
        }
        std::vector<Entry*>& entries = entries_it->second;
        const auto entry_it = std::ranges::find(entries, entry);
        ASSERT_MSG(entry_it != entries.end(), "entry_it != entries.end()");
        if (entry_it != entries.end()) {
            entries.erase(entry_it);
        }
    }
}

void ShaderCache::UnmarkMemory(Entry* entry) {
    if (!entry->memory_marked) {
        return;
    }
    entry->memory_marked = false;
    device_memory.UpdatePagesCachedCount(entry->start_addr, entry->end_addr - entry->start_addr, -1);
}

void ShaderCache::RemovePendingShaders() {
    if (pending_removal.empty()) {
        return;
    }
    std::ranges::sort(pending_removal);
    pending_removal.erase(std::unique(pending_removal.begin(), pending_removal.end()), pending_removal.end());

    std::scoped_lock lock{lookup_lock};
    absl::flat_hash_set<const ShaderInfo*> removed;
    for (const Entry* const entry : pending_removal) {
        removed.insert(entry->info.get());
        const auto it = lookup_cache.find(entry->start_addr);
        ASSERT_MSG(it != lookup_cache.end(), "it != lookup_cache.end()");
        if (it != lookup_cache.end()) {
            lookup_cache.erase(it);
        }
    }
    pending_removal.clear();
    // A holder elsewhere (the GPU thread's stage list) keeps its info alive.
    std::erase_if(shader_store, [&](const auto& info) { return removed.contains(info.get()); });
}

} // namespace VideoCommon
