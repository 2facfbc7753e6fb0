/* The game module's entry interface, shared by the runtime and the module's
 * entry file (C): the table of host hooks the runtime hands to the module's
 * entry "zr_game", and the game descriptor the entry returns. */
#ifndef OVIT_GAME_ABI_H
#define OVIT_GAME_ABI_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {

#endif

struct GuestContext;
struct RtFunc;
struct RtSegment;
struct ZrModTable;

#define RT_GAME_INTERFACE_VERSION 4
#define RT_HOST_SIZE 56
#define RT_GAME_SIZE 112

/* The host hooks (56 bytes). */
typedef struct RtHost {
    uint32_t version; /* RT_GAME_INTERFACE_VERSION */
    uint32_t size;    /* RT_HOST_SIZE */
    void (*svc)(struct GuestContext* c, uint32_t imm);
    void (*jump)(struct GuestContext* c, uint64_t target);
    void (*brk)(struct GuestContext* c, uint32_t imm, uint64_t pc);
    void (*(*lookup)(uint64_t address))(struct GuestContext*);
    void (*print)(const char* format, va_list args);
    /* A jump from a site with a slot: jumps as `jump` does and, where nothing
     * needs to see each jump to the target, keeps its function in *slot. */
    void (*jump_slot)(struct GuestContext* c, uint64_t target, const struct RtFunc** slot);
} RtHost;

/* The game descriptor (112 bytes), owned by the module for the whole run. */
typedef struct RtGame {
    uint32_t version; /* RT_GAME_INTERFACE_VERSION */
    uint32_t size;    /* RT_GAME_SIZE */
    const struct RtFunc* funcs; /* sorted by offset, no duplicates */
    uint64_t func_count;
    const struct RtSegment* segments;
    uint64_t segment_count;
    uint64_t image_size;
    uint64_t entry;           /* image offset of the guest entry point */
    uint64_t load_base;       /* 0: the image relocates itself */
    uint64_t direct_mem_base; /* 0: checked memory; else host address of guest 0 */
    const struct ZrModTable* mods; /* or null */
    uint64_t* module_base;    /* the module's guest load address variable */
    uint64_t* (*trace_pc_slot)(void); /* the calling thread's trace slot */
    const char* id;           /* the build identity */
    void (*clear_jump_slots)(void); /* every slot back to none; null: no slots kept */
} RtGame;

/* The module's entry. */
typedef const RtGame* (*RtGameEntry)(const RtHost* host);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(RtHost) == RT_HOST_SIZE, "RtHost layout");
static_assert(sizeof(RtGame) == RT_GAME_SIZE, "RtGame layout");
#else
_Static_assert(sizeof(RtHost) == RT_HOST_SIZE, "RtHost layout");
_Static_assert(sizeof(RtGame) == RT_GAME_SIZE, "RtGame layout");
#endif

#endif
