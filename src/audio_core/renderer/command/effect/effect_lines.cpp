#include "audio_core/renderer/command/effect/effect_lines.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

// Lines by the address of their state area. A list generated before a slot
// changed type may still build lines for it afterwards; kept here they stay
// reachable until the slot changes type again or the renderer closes.
struct LineRegistry {
    std::mutex mutex;
    std::unordered_map<const u8*, std::unique_ptr<EffectLines>> by_state;
    std::vector<std::unique_ptr<EffectLines>> retired;
};

LineRegistry& Registry() {
    static LineRegistry registry;
    return registry;
}

std::atomic<bool> reported_long_line{false};

} // namespace

s64 BoundLineLength(s64 length) {
    if (length < 0) {
        return 0;
    }
    if (length > kMaxLineLength) {
        if (!reported_long_line.exchange(true)) {
            LOG_ERROR(Service_Audio, "Effect line of {} samples cut to {}", length, kMaxLineLength);
        }
        return kMaxLineLength;
    }
    return length;
}

EffectLines* CurrentLines(u8* state) {
    auto& registry = Registry();
    std::scoped_lock lock(registry.mutex);
    const auto found = registry.by_state.find(state);
    return found == registry.by_state.end() ? nullptr : found->second.get();
}

EffectLines& RebuildLines(u8* state, std::span<const s64> entry_counts) {
    auto fresh = std::make_unique<EffectLines>();
    fresh->lines.reserve(entry_counts.size());
    for (const s64 count : entry_counts) {
        fresh->lines.emplace_back(static_cast<size_t>(count < 0 ? 0 : count), 0);
    }
    EffectLines& built = *fresh;
    std::unique_ptr<EffectLines> old;
    {
        auto& registry = Registry();
        std::scoped_lock lock(registry.mutex);
        auto& entry = registry.by_state[state];
        old = std::move(entry);
        entry = std::move(fresh);
    }
    // Freed on the DSP thread, the only one that uses lines.
    return built;
}

void RetireLines(u8* state) {
    auto& registry = Registry();
    std::scoped_lock lock(registry.mutex);
    const auto found = registry.by_state.find(state);
    if (found != registry.by_state.end()) {
        registry.retired.push_back(std::move(found->second));
        registry.by_state.erase(found);
    }
}

void FreeRetiredLines() {
    std::vector<std::unique_ptr<EffectLines>> freeing;
    auto& registry = Registry();
    std::scoped_lock lock(registry.mutex);
    freeing.swap(registry.retired);
}

} // namespace AudioCore::Renderer
