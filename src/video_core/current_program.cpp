/*
 * Keeps one program id for the whole process in a relaxed atomic, which orders no other memory.
 */
#include <atomic>

#include "video_core/current_program.h"

namespace VideoCore {

namespace {
std::atomic<u64> g_current_program_id{0};
}

u64 GetCurrentProgramID() {
    return g_current_program_id.load(std::memory_order_relaxed);
}

void SetCurrentProgramID(u64 program_id) {
    g_current_program_id.store(program_id, std::memory_order_relaxed);
}

} // namespace VideoCore
