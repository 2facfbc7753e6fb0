// Guest address to lifted function: the page index of func_index.h over the
// game's function table, built once on the first lookup, then read without
// locks; and the functions' override marks.
#include <memory>
#include <mutex>

#include "guest_abi.h" // struct RtFunc, which func_index.h needs first
#include "hle/func_index.h"
#include "hle/load.h"
#include "rt.h"

namespace rt {
namespace {

struct FunctionIndex {
    RtFuncIndex pages{};
    std::unique_ptr<uint32_t[]> first;                  // pages + 1 entries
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
    const uint64_t pages = rt_func_index_pages(game->funcs, count, game->image_size);
    g_index.first = std::make_unique<uint32_t[]>(pages + 1);
    rt_func_index_fill(g_index.first.get(), pages, game->funcs, count);
    g_index.pages = {game->funcs, pages, g_index.first.get()};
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
    return rt_func_index_find(&Index().pages, address - kImageBase);
}

void MarkOverridden(const RtFunc* function) {
    Index().overridden[IndexOf(function)].store(1, std::memory_order_release);
    DropJumpSlots();
}

void DropJumpSlots() {
    g_jump_gen.fetch_add(1);
    const RtGame* game = Game();
    if (game != nullptr && game->clear_jump_slots != nullptr) game->clear_jump_slots();
}

bool Overridden(const RtFunc* function) {
    return Index().overridden[IndexOf(function)].load(std::memory_order_acquire) != 0;
}

} // namespace rt
