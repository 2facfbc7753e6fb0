/* The game module's entry: "zr_game" takes the runtime's table of host hooks
 * and returns the game descriptor, filled from the lifter's tables; the
 * generated code's calls of rt_svc, rt_jump, rt_jump_slot and rt_break go
 * to the hooks with their arguments unchanged. The build compiles this file with
 * "-include zr_game_id.h", which defines ZR_GAME_ID_STRING. */
#include <stdarg.h>
#include <stdint.h>

#include "zr_funcs.h"

#ifndef ZR_GAME_ID_STRING
#error "ZR_GAME_ID_STRING is given by the build (zr_game_id.h)"
#endif

#define ZR_INTERFACE_VERSION 4

struct ZrModTable;

typedef struct RtHost {
    uint32_t version;
    uint32_t size;
    void (*svc)(GuestContext* c, uint32_t imm);
    void (*jump)(GuestContext* c, uint64_t target);
    void (*brk)(GuestContext* c, uint32_t imm, uint64_t pc);
    void (*(*lookup)(uint64_t address))(GuestContext*);
    void (*print)(const char* format, va_list args);
    void (*jump_slot)(GuestContext* c, uint64_t target, const RtFunc** slot);
} RtHost;

typedef struct RtGame {
    uint32_t version;
    uint32_t size;
    const RtFunc* funcs;
    uint64_t func_count;
    const RtSegment* segments;
    uint64_t segment_count;
    uint64_t image_size;
    uint64_t entry;
    uint64_t load_base;
    uint64_t direct_mem_base;
    const struct ZrModTable* mods;
    uint64_t* module_base;
    uint64_t* (*trace_pc_slot)(void);
    const char* id;
    void (*clear_jump_slots)(void);
} RtGame;

_Static_assert(sizeof(RtHost) == 56, "the host table is 56 bytes");
_Static_assert(sizeof(RtGame) == 112, "the game descriptor is 112 bytes");

/* Defined by the lifter's table only when mods were compiled in. */
extern const struct ZrModTable zr_mod_table __attribute__((weak));
/* The print hook of the module's C library (libc.c). */
extern void (*zr_print_hook)(const char* format, va_list args);

_Thread_local uint64_t rt_trace_pc;

static const RtHost* g_host;
static RtGame g_game;

void rt_svc(GuestContext* c, uint32_t imm) { g_host->svc(c, imm); }
void rt_jump(GuestContext* c, uint64_t target) { g_host->jump(c, target); }
void rt_break(GuestContext* c, uint32_t imm, uint64_t pc) { g_host->brk(c, imm, pc); }
void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot) { g_host->jump_slot(c, target, slot); }

static uint64_t* TracePcSlot(void) { return &rt_trace_pc; }

__attribute__((visibility("default"))) const RtGame* zr_game(const RtHost* host) {
    g_host = host;
    zr_print_hook = host->print;
    g_game.version = ZR_INTERFACE_VERSION;
    g_game.size = sizeof(RtGame);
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
    g_game.mods = &zr_mod_table;
    g_game.module_base = &g_module_base;
    g_game.trace_pc_slot = TracePcSlot;
    g_game.id = ZR_GAME_ID_STRING;
    g_game.clear_jump_slots = rt_jump_slots_clear;
    return &g_game;
}
