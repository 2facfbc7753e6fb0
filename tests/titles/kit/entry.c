/* The game module's entry for a lifted test title: hands the runtime the
 * descriptor built from the lifter's tables and forwards the generated
 * code's calls to the host hooks. TITLE_DIRECT_BASE replaces the direct
 * memory base the lift carries (for tests of the runtime's check). */
#include "game_abi.h"
#include "zr_funcs.h"

extern const unsigned long long zr_mem_direct_base __attribute__((weak));
extern const struct ZrModTable zr_mod_table __attribute__((weak));

_Thread_local uint64_t rt_trace_pc;

static const RtHost* g_host;
static RtGame g_game;

void rt_svc(GuestContext* c, uint32_t imm) { g_host->svc(c, imm); }
void rt_jump(GuestContext* c, uint64_t target) { g_host->jump(c, target); }
void rt_break(GuestContext* c, uint32_t imm, uint64_t pc) { g_host->brk(c, imm, pc); }
void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot) { g_host->jump_slot(c, target, slot); }

static uint64_t* trace_pc_slot(void) { return &rt_trace_pc; }

const RtGame* zr_game(const RtHost* host) {
  g_host = host;
  g_game.version = RT_GAME_INTERFACE_VERSION;
  g_game.size = RT_GAME_SIZE;
  g_game.funcs = rt_funcs;
  g_game.func_count = rt_func_count;
  g_game.segments = (const struct RtSegment*)rt_segments;
  g_game.segment_count = rt_segment_count;
  g_game.image_size = rt_image_size;
  g_game.entry = rt_entry;
  g_game.load_base = rt_load_base;
  g_game.direct_mem_base = &zr_mem_direct_base != 0 ? zr_mem_direct_base : 0;
#ifdef TITLE_DIRECT_BASE
  g_game.direct_mem_base = TITLE_DIRECT_BASE;
#endif
  g_game.mods = &zr_mod_table;
  g_game.module_base = &g_module_base;
  g_game.trace_pc_slot = trace_pc_slot;
  g_game.id = "test-title";
  g_game.clear_jump_slots = rt_jump_slots_clear;
  return &g_game;
}
