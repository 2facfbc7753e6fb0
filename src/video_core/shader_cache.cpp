// Registration and invalidation of guest shader programs.
#include "video_core/shader_cache.h"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "common/assert.h"
#include "common/logging/log.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/object_pool.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"

namespace VideoCommon {

ShaderCache::ShaderCache(Tegra::MaxwellDeviceMemoryManager& device_memory_) : device_memory{device_memory_} {}

ShaderCache::~ShaderCache() = default;

// Marks and removes under one hold of the lock. Programs left pending by earlier
// OnCacheInvalidation calls are removed along with the new ones.
void ShaderCache::InvalidateRegion(u64 address, std::size_t size) {
    std::scoped_lock lock{invalidation_lock};
    InvalidatePagesInRegion(address, size);
    RemovePendingShaders();
}

// Takes the programs off the page lists and drops their page counts but leaves lookup_cache alone,
// which is why TryGet still finds them.
void ShaderCache::OnCacheInvalidation(u64 address, std::size_t size) {
    std::scoped_lock lock{invalidation_lock};
    InvalidatePagesInRegion(address, size);
}

void ShaderCache::SyncGuestHost() {
    std::scoped_lock lock{invalidation_lock};
    RemovePendingShaders();
}

// The shared pointer is copied while the lock is held, so a removal on another thread cannot free
// the info between lookup and return. An address inside a program, past its start, finds nothing.
std::shared_ptr<const ShaderInfo> ShaderCache::TryGet(u64 address) const {
    std::scoped_lock lock{lookup_lock};
    const auto it = lookup_cache.find(address);
    if (it == lookup_cache.end()) {
        return nullptr;
    }
    return it->second->info;
}

// Programs invalidated but not yet removed still count.
std::size_t ShaderCache::NumPrograms() const {
    std::scoped_lock lock{lookup_lock};
    return shader_store.size();
}

Tegra::Engines::Maxwell3D* ShaderCache::Maxwell3DEngine() const {
    if (channel_state == nullptr || !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->maxwell_3d;
}

Tegra::Engines::KeplerCompute* ShaderCache::ComputeEngine() const {
    if (channel_state == nullptr || !channel_state->channel.payload) {
        return nullptr;
    }
    return channel_state->channel.payload->kepler_compute;
}

// Joins two registers, high word first: 0x1 and 0x20000000 give 0x120000000. The engine is not
// tested for null here, so callers must do that first.
u64 ShaderCache::ProgramRegion() const {
    using Regs = Tegra::Engines::Maxwell3D::Regs;
    const auto& regs = Maxwell3DEngine()->regs;
    return (u64{regs.Get(Regs::ProgramRegion)} << 32) | regs.Get(Regs::ProgramRegion + 1);
}

namespace {

// The program slot's pipeline words: enable bit 0 of the first, the code
// offset in the second.
constexpr u32 ProgramWord(std::size_t slot, u32 word) {
    // A slot spans 16 register words, so word 1 of slot 5 is Program + 81.
    return static_cast<u32>(Tegra::Engines::Maxwell3D::Regs::Program + 16 * slot + word);
}

// Slot 1 counts as on whatever its enable bit says. Slot 5 counts as off while rasterization is
// disabled, even with its bit set.
bool IsProgramSlotOn(const Tegra::Engines::Maxwell3D& maxwell3d, std::size_t slot) {
    using Regs = Tegra::Engines::Maxwell3D::Regs;
    constexpr std::size_t VERTEX_B = 1;
    constexpr std::size_t FRAGMENT = 5;
    if (slot == FRAGMENT && maxwell3d.regs.Get(Regs::RasterizerEnable) == 0) {
        return false;
    }
    return slot == VERTEX_B || (maxwell3d.regs.Get(ProgramWord(slot, 0)) & 1) != 0;
}

} // namespace

// With the dirty flag clear, this returns the last outcome and leaves unique_hashes untouched, so
// the caller has to pass the array filled by the earlier refresh. After a failure the array mixes
// new hashes with old ones and must not be used.
bool ShaderCache::RefreshStages(std::array<u64, NUM_PROGRAMS>& unique_hashes) {
    Tegra::Engines::Maxwell3D* const maxwell3d_engine = Maxwell3DEngine();
    if (maxwell3d_engine == nullptr) {
        LOG_ERROR(HW_GPU, "No 3D engine bound to read shader programs from");
        return false;
    }
    auto& flags = dirty->flags;
    if (!flags[Dirty::Shaders]) {
        return stages_valid;
    }
    // Cleared before the work: after an unmapped address, later calls return false until the flag
    // is set again.
    flags[Dirty::Shaders] = false;
    const u64 base_addr = ProgramRegion();
    for (std::size_t index = 0; index < NUM_PROGRAMS; ++index) {
        if (!IsProgramSlotOn(*maxwell3d_engine, index)) {
            // stage_infos keeps its previous pointer for this slot; the zero hash is what marks
            // the slot as off.
            unique_hashes[index] = 0;
            continue;
        }
        const u32 start_address = maxwell3d_engine->regs.Get(ProgramWord(index, 1));
        const u64 program_addr = base_addr + start_address;
        const std::optional<u64> device_addr = gpu_memory->GpuToCpuAddress(program_addr);
        if (!device_addr) {
            LOG_ERROR(HW_GPU, "Invalid GPU address for shader 0x{:016x}", program_addr);
            stages_valid = false;
            return false;
        }
        // The key is the device address, so GPU addresses that map to the same device address
        // share one program.
        std::shared_ptr<const ShaderInfo> info = TryGet(*device_addr);
        if (!info) {
            GraphicsEnvironment env{*maxwell3d_engine, *gpu_memory, static_cast<u32>(index), base_addr,
                                    start_address};
            info = MakeShaderInfo(env, *device_addr);
        }
        unique_hashes[index] = info->code_hash;
        stage_infos[index] = std::move(info);
    }
    stages_valid = true;
    return true;
}

// Keeps no result between calls: the launch's address is resolved each time, and the code is
// analysed only if nothing is registered there.
std::shared_ptr<const ShaderInfo> ShaderCache::ComputeShader() {
    Tegra::Engines::KeplerCompute* const compute = ComputeEngine();
    if (compute == nullptr) {
        LOG_ERROR(HW_GPU, "No compute engine bound to read a shader program from");
        return nullptr;
    }
    using Tegra::Engines::KeplerCompute;
    const u64 code_base = (u64{compute->Reg(KeplerCompute::PROGRAM_REGION)} << 32) |
                          compute->Reg(KeplerCompute::PROGRAM_REGION + 1);
    const u32 program_start = compute->GetLaunchDescription().ProgramStart();
    const u64 program_addr = code_base + program_start;
    const std::optional<u64> device_addr = gpu_memory->GpuToCpuAddress(program_addr);
    if (!device_addr) {
        LOG_ERROR(HW_GPU, "Invalid GPU address for shader 0x{:016x}", program_addr);
        return nullptr;
    }
    if (std::shared_ptr<const ShaderInfo> info = TryGet(*device_addr)) {
        return info;
    }
    ComputeEnvironment env{*compute, *gpu_memory, code_base, program_start};
    return MakeShaderInfo(env, *device_addr);
}

// Expects stage_infos from the refresh that produced these hashes. With only slots 1 and 5 on,
// environments[1] and environments[5] are built and the list starts with pointers to those two.
// The pointers lead into result itself, so it must stay in place while the list is used. List
// entries past the last one written are not cleared, so pass a fresh result.
void ShaderCache::GetGraphicsEnvironments(GraphicsEnvironments& result,
                                          const std::array<u64, NUM_PROGRAMS>& unique_hashes) {
    Tegra::Engines::Maxwell3D* const maxwell3d_engine = Maxwell3DEngine();
    if (maxwell3d_engine == nullptr) {
        LOG_ERROR(HW_GPU, "No 3D engine bound to read shader programs from");
        return;
    }
    const u64 base_addr = ProgramRegion();
    std::size_t env_index = 0;
    for (std::size_t index = 0; index < NUM_PROGRAMS; ++index) {
        if (unique_hashes[index] == 0) {
            continue;
        }
        // A hash without a refreshed program would size the code from nothing.
        if (!stage_infos[index]) {
            LOG_ERROR(HW_GPU, "Shader program slot {} has a hash but no program", index);
            continue;
        }
        const u32 start_address = maxwell3d_engine->regs.Get(ProgramWord(index, 1));
        GraphicsEnvironment& env = result.environments[index];
        env = GraphicsEnvironment{*maxwell3d_engine, *gpu_memory, static_cast<u32>(index), base_addr, start_address};
        env.SetCachedSize(stage_infos[index]->code_size);
        result.environment_list[env_index++] = &env;
    }
}

// The info is filled in completely before Register publishes it, because other threads can obtain
// it from then on.
std::shared_ptr<const ShaderInfo> ShaderCache::MakeShaderInfo(GenericEnvironment& env, u64 address) {
    auto info = std::make_shared<ShaderInfo>();
    if (const std::optional<u64> hash = env.Analyze()) {
        info->code_hash = *hash;
        info->code_size = env.CachedSizeBytes();
    } else {
        // No terminator within the search: follow the control flow, which
        // reads every reachable instruction through the environment.
        Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_block_pool(8192);
        // The graph itself is not used afterwards. Building it makes env read the code that the
        // hash and size below are taken from, so it has to come first.
        Shader::Maxwell::Flow::CFG cfg(env, flow_block_pool, Shader::Maxwell::Location{env.StartAddress()});
        info->code_hash = env.CalculateHash();
        info->code_size = env.ReadSizeBytes();
    }
    const std::size_t size = info->code_size;
    Register(info, address, size);
    return info;
}

void ShaderCache::Register(std::shared_ptr<const ShaderInfo> info, u64 address, std::size_t size) {
    // invalidation_lock guards the page lists and pending_removal, lookup_lock the address map and
    // the store. Both change here, so both are held.
    std::scoped_lock lock{invalidation_lock, lookup_lock};
    shader_store.push_back(info);
    NewEntry(std::move(info), address, size);
    // UnmarkMemory later takes this count back over the same range.
    device_memory.UpdatePagesCachedCount(address, size, 1);
}

// The address must not be registered yet: replacing an entry would free an object the page lists
// still point to. RefreshStages and ComputeShader look the address up first.
void ShaderCache::NewEntry(std::shared_ptr<const ShaderInfo> info, u64 address, std::size_t size) {
    auto entry = std::make_unique<Entry>(Entry{address, address + size, std::move(info), true});
    Entry* const entry_pointer = entry.get();
    lookup_cache.insert_or_assign(address, std::move(entry));
    // Rounds the end up to a page of 16 KiB, giving an exclusive bound. Code from 0x7F00 to 0x8100
    // covers pages 1 and 2; if it ended at 0x8000, the bound would be 2 and only page 1 would be
    // listed.
    const u64 page_end = (address + size + PAGE_BYTES - 1) >> SUFFIX_BITS;
    for (u64 page = address >> SUFFIX_BITS; page < page_end; ++page) {
        invalidation_cache[page].push_back(entry_pointer);
    }
}

// A program spanning several pages is handled at the first visited page that lists it, since it
// then leaves all its lists together.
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
        // The index stays put on this path: the removal erases the entry from this very vector,
        // and the next one moves into its place.
        UnmarkMemory(entry);
        RemoveEntryFromInvalidationCache(entry);
        pending_removal.push_back(entry);
    }
}

// Changes only the lists and adds or drops no map key, because InvalidatePageEntries is still
// using a reference into the map. Lists that become empty stay there.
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

// The flag lets the count drop only once per entry, matching the single increment made at
// registration.
void ShaderCache::UnmarkMemory(Entry* entry) {
    if (!entry->memory_marked) {
        return;
    }
    entry->memory_marked = false;
    device_memory.UpdatePagesCachedCount(entry->start_addr, entry->end_addr - entry->start_addr, -1);
}

// The caller must hold invalidation_lock; lookup_lock is taken here, only when there is something
// to remove.
void ShaderCache::RemovePendingShaders() {
    if (pending_removal.empty()) {
        return;
    }
    // Duplicates have to go, since a repeated entry would be read after its first occurrence had
    // been freed.
    std::ranges::sort(pending_removal);
    pending_removal.erase(std::unique(pending_removal.begin(), pending_removal.end()), pending_removal.end());

    std::scoped_lock lock{lookup_lock};
    absl::flat_hash_set<const ShaderInfo*> removed;
    for (const Entry* const entry : pending_removal) {
        // Noted before the erase below destroys the entry. The store still owns the info, so the
        // pointer stays valid for the final comparison.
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
