#include "audio_core/renderer/command/effect/effect_lines.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/logging/log.h"

namespace AudioCore::Renderer {
namespace {

std::atomic_ref<EffectLines*> LinesWord(u8* state) {
    return std::atomic_ref<EffectLines*>(*reinterpret_cast<EffectLines**>(state));
}

std::mutex retired_mutex;
std::vector<std::unique_ptr<EffectLines>> retired;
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
    return LinesWord(state).load(std::memory_order_acquire);
}

EffectLines& RebuildLines(u8* state, std::span<const s64> entry_counts) {
    auto fresh = std::make_unique<EffectLines>();
    fresh->lines.reserve(entry_counts.size());
    for (const s64 count : entry_counts) {
        fresh->lines.emplace_back(static_cast<size_t>(count < 0 ? 0 : count), 0);
    }
    EffectLines* built = fresh.release();
    delete LinesWord(state).exchange(built, std::memory_order_acq_rel);
    return *built;
}

void RetireLines(u8* state) {
    std::unique_ptr<EffectLines> old(LinesWord(state).exchange(nullptr, std::memory_order_acq_rel));
    if (old) {
        std::scoped_lock lock(retired_mutex);
        retired.push_back(std::move(old));
    }
}

void FreeRetiredLines() {
    std::vector<std::unique_ptr<EffectLines>> freeing;
    {
        std::scoped_lock lock(retired_mutex);
        freeing.swap(retired);
    }
}

} // namespace AudioCore::Renderer
