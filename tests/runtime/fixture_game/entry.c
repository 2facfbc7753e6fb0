/* The fixture game module's entry: hands the runtime the descriptor built
 * from the tables of funcs.c and forwards the generated code's calls to the
 * host hooks unchanged. FIXTURE_DESCRIPTOR_SIZE and FIXTURE_ID vary the
 * descriptor; FIXTURE_NO_ENTRY leaves the entry out. */
#include "game_abi.h"
#include "zr_funcs.h"

#ifndef FIXTURE_DESCRIPTOR_SIZE
#define FIXTURE_DESCRIPTOR_SIZE RT_GAME_SIZE
#endif
#ifndef FIXTURE_ID
#define FIXTURE_ID "fixture-1"
#endif
#ifdef FIXTURE_NO_ENTRY
#define FIXTURE_ENTRY zr_game_left_out
#else
#define FIXTURE_ENTRY zr_game
#endif

static const RtHost* g_host;
static RtGame g_game;

void rt_svc(GuestContext* c, uint32_t imm) { g_host->svc(c, imm); }
void rt_jump(GuestContext* c, uint64_t target) { g_host->jump(c, target); }
void rt_break(GuestContext* c, uint32_t imm, uint64_t pc) { g_host->brk(c, imm, pc); }

/* The jumps that reached the runtime from a site with a slot (a test reads
 * it to see the slot kept). */
__attribute__((visibility("default"))) unsigned long fixture_jump_slot_calls;
void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot) {
    ++fixture_jump_slot_calls;
    g_host->jump_slot(c, target, slot);
}

static uint64_t* trace_pc_slot(void) { return &rt_trace_pc; }

const RtGame* FIXTURE_ENTRY(const RtHost* host) {
    g_host = host;
    g_game.version = RT_GAME_INTERFACE_VERSION;
    g_game.size = FIXTURE_DESCRIPTOR_SIZE;
    g_game.funcs = rt_funcs;
    g_game.func_count = rt_func_count;
    g_game.segments = rt_segments;
    g_game.segment_count = rt_segment_count;
    g_game.image_size = rt_image_size;
    g_game.entry = rt_entry;
    g_game.load_base = rt_load_base;
#ifdef ZR_MEM_BASE
    g_game.direct_mem_base = ZR_MEM_BASE;
#else
    g_game.direct_mem_base = 0;
#endif
    g_game.mods = 0;
    g_game.module_base = &g_module_base;
    g_game.trace_pc_slot = trace_pc_slot;
    g_game.id = FIXTURE_ID;
    g_game.clear_jump_slots = rt_jump_slots_clear;
    return &g_game;
}
