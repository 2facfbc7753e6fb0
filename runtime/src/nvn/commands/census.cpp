// The render-target census: counters per texture description, rewritten to
// "targets.csv" at most every 5 seconds of uptime and once more at exit.
#include "nvn/commands/census.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "env.h"
#include "rt.h"

namespace rt::nvn {

namespace {

constexpr double kWriteInterval = 5.0;

// One row of the file. The zero defaults also mean "nothing noted yet" for the first use and the
// viewport sizes.
struct TargetUses {
    TextureBuilder builder{};
    double first_use = 0;
    double last_use = 0;
    // Indexed by ImageUse and printed in that order, so the enum and the column names in WriteFile
    // have to change together.
    std::array<uint64_t, kImageUses> counts{};
    uint32_t drawn_levels = 0;
    float vp_min_w = 0;
    float vp_min_h = 0;
    float vp_max_w = 0;
    float vp_max_h = 0;
};

using Key = std::array<uint64_t, 4>;

// Guards the map and the time of the last write; the file is also written under it, so two threads
// cannot rewrite it at once.
std::mutex g_target_uses_mu;
std::map<Key, TargetUses> g_target_uses;
double g_target_uses_written = 0;

bool LogTargetsOn() {
    static const bool on = [] {
        const std::optional<std::string> value = env::Get("RT_NVN_LOG_TARGETS");
        return value.has_value() && !value->empty() && (*value)[0] != '0';
    }();
    return on;
}

// The description is part of the key, so one address reused with another size or format gets its
// own row. A 1280 by 720 texture packs its size as 0x500000002d0.
Key KeyOf(const TextureState& state) {
    const TextureBuilder& b = state.builder;
    return {state.address, uint64_t{b.format} << 32 | b.target, uint64_t{b.width} << 32 | b.height,
            uint64_t{b.depth} << 32 | b.levels};
}

// Rewrites the file (caller holds g_target_uses_mu); silent when it cannot
// be opened.
void WriteFile() {
    // Opening with "w" empties the file, so each write puts out all the rows again rather than
    // adding to them.
    std::FILE* file = std::fopen("targets.csv", "w");
    if (file == nullptr) return;
    std::fputs("address,format,target,width,height,depth,levels,first_s,last_s,color,depth_target,clear,sampled,"
               "storage,copy_src,copy_dst,upload,to_buffer,present,capture,drawn_levels,vp_min_w,vp_min_h,vp_max_w,"
               "vp_max_h\n",
               file);
    for (const auto& [key, uses] : g_target_uses) {
        const TextureBuilder& b = uses.builder;
        std::fprintf(file, "0x%llx,0x%x,%u,%u,%u,%u,%u,%.1f,%.1f", static_cast<unsigned long long>(key[0]), b.format,
                     b.target, b.width, b.height, b.depth, b.levels, uses.first_use, uses.last_use);
        for (const uint64_t count : uses.counts) std::fprintf(file, ",%llu", static_cast<unsigned long long>(count));
        std::fprintf(file, ",0x%x,%.0f,%.0f,%.0f,%.0f\n", uses.drawn_levels, static_cast<double>(uses.vp_min_w),
                     static_cast<double>(uses.vp_min_h), static_cast<double>(uses.vp_max_w),
                     static_cast<double>(uses.vp_max_h));
    }
    std::fclose(file);
}

// The texture's entry (caller holds g_target_uses_mu); writes the file when
// due.
TargetUses& UsesOf(const TextureState& state, double now) {
    TargetUses& uses = g_target_uses[KeyOf(state)];
    if (uses.first_use == 0) {
        uses.builder = state.builder;
        uses.first_use = now;
    }
    uses.last_use = now;
    // Runs before the caller adds its own count, so a periodic write lacks the note that triggered
    // it; the next write includes it.
    if (now >= g_target_uses_written + kWriteInterval) {
        g_target_uses_written = now;
        WriteFile();
    }
    return uses;
}

} // namespace

void NoteImageUse(const TextureState& state, ImageUse use, uint32_t level) {
    if (!LogTargetsOn()) return;
    std::lock_guard lock(g_target_uses_mu);
    TargetUses& uses = UsesOf(state, Uptime().second);
    ++uses.counts[static_cast<uint32_t>(use)];
    // One bit per level, so level 3 sets 0x8. Levels above 31 share the top bit, which keeps the
    // shift within 32 bits.
    if (use == ImageUse::color || use == ImageUse::depth_target) uses.drawn_levels |= 1u << std::min(level, 31u);
}

void NoteTargetViewport(const TextureState& state, float width, float height) {
    if (!LogTargetsOn()) return;
    std::lock_guard lock(g_target_uses_mu);
    TargetUses& uses = UsesOf(state, Uptime().second);
    // A maximum of 0 means no viewport yet. Without that test the minimum would stay at its
    // initial 0, and it has to be read before the maximum is raised below.
    if (uses.vp_max_w == 0 || width < uses.vp_min_w) uses.vp_min_w = width;
    if (uses.vp_max_h == 0 || height < uses.vp_min_h) uses.vp_min_h = height;
    uses.vp_max_w = std::max(uses.vp_max_w, width);
    uses.vp_max_h = std::max(uses.vp_max_h, height);
}

void WriteTargetsAtExit() {
    if (!LogTargetsOn()) return;
    std::lock_guard lock(g_target_uses_mu);
    // A run that noted nothing leaves an existing file untouched.
    if (!g_target_uses.empty()) WriteFile();
}

} // namespace rt::nvn
