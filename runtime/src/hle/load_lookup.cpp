// Guest address to lifted function: a page index over the sorted function
// table, built once on the first lookup, then read without locks.
#include <algorithm>
#include <memory>
#include <mutex>

#include "hle/load.h"
#include "rt.h"

namespace rt {
namespace {

constexpr uint64_t kPageBits = 12;

struct FunctionIndex {
    uint64_t pages = 0;
    std::unique_ptr<uint32_t[]> first;        // pages + 1 entries
    std::unique_ptr<std::atomic<uint8_t>[]> overridden; // one mark per function
};

FunctionIndex g_index;
std::once_flag g_index_once;

void BuildIndex() {
    const RtGame* game = Game();
    if (game == nullptr) {
        Fatal("game: a function lookup before the game module is loaded");
    }
    const uint64_t count = game->func_count;
    const uint64_t span = count != 0 ? std::max(game->funcs[count - 1].offset + 1, game->image_size)
                                     : std::max<uint64_t>(1, game->image_size);
    g_index.pages = (span >> kPageBits) + 1;
    g_index.first = std::make_unique<uint32_t[]>(g_index.pages + 2);
    uint64_t i = 0;
    for (uint64_t page = 0; page < g_index.pages + 2; ++page) {
        while (i < count && game->funcs[i].offset < (page << kPageBits)) {
            ++i;
        }
        g_index.first[page] = static_cast<uint32_t>(i);
    }
    g_index.overridden = std::make_unique<std::atomic<uint8_t>[]>(count);
    for (uint64_t f = 0; f < count; ++f) {
        g_index.overridden[f].store(0, std::memory_order_relaxed);
    }
}

const FunctionIndex& Index() {
    std::call_once(g_index_once, BuildIndex);
    return g_index;
}

uint64_t IndexOf(const RtFunc* function) { return static_cast<uint64_t>(function - Game()->funcs); }

} // namespace

const RtFunc* FindFunc(uint64_t address) {
    if (address < kImageBase) {
        return nullptr;
    }
    const FunctionIndex& index = Index();
    const uint64_t offset = address - kImageBase;
    const uint64_t page = offset >> kPageBits;
    if (page >= index.pages) {
        return nullptr;
    }
    const RtFunc* begin = Game()->funcs + index.first[page];
    const RtFunc* end = Game()->funcs + index.first[page + 1];
    const RtFunc* found =
        std::lower_bound(begin, end, offset, [](const RtFunc& f, uint64_t o) { return f.offset < o; });
    return found != end && found->offset == offset ? found : nullptr;
}

void MarkOverridden(const RtFunc* function) {
    Index().overridden[IndexOf(function)].store(1, std::memory_order_release);
    g_jump_gen.fetch_add(1);
}

bool Overridden(const RtFunc* function) {
    return Index().overridden[IndexOf(function)].load(std::memory_order_acquire) != 0;
}

} // namespace rt
