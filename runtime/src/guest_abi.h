// The records lifted code shares with the runtime, field for field as the
// lifter's generated headers lay them out ("dudori_runtime.h", "zr_funcs.h"
// and the mod table of "zr_table.c"). A test compiles the generated headers
// and compares every offset and size with these.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Twenty 8-byte fields with no padding, 160 bytes in all. Every callback takes user as its first
// parameter.
struct DudoriHostMem {
    void* user;
    uint64_t (*load)(void* user, uint64_t va, uint32_t size);
    void (*store)(void* user, uint64_t va, uint32_t size, uint64_t value);
    uint64_t (*excl_load)(void* user, uint64_t va, uint32_t size);
    uint32_t (*excl_store)(void* user, uint64_t va, uint32_t size, uint64_t value); // 0 stored
    void (*clear_excl)(void* user);
    uint64_t (*read_cntpct)(void* user);
    void (*excl_load_pair)(void* user, uint64_t va, uint32_t size, uint64_t* lo, uint64_t* hi);
    uint32_t (*excl_store_pair)(void* user, uint64_t va, uint32_t size, uint64_t lo, uint64_t hi);
    const void* page_entries;
    uint64_t page_entry_stride;
    uint64_t page_bits;
    uint64_t pointer_mask;
    uint64_t address_space_max;
    const uint64_t* guard_generation;
    uint64_t page_type_mask;
    uint64_t page_type_memory;
    uint64_t page_type_debug;
    uint64_t page_type_rasterizer_cached;
    uint64_t* counters;
};

// Consecutive values from 0, so the last enumerator, 4, is the number of slots and not a slot
// itself. A new slot goes before it.
enum DudoriGuestMemCounter {
    DUDORI_MEM_FAST_PATH_HITS = 0,
    DUDORI_MEM_GPU_TRACKED,
    DUDORI_MEM_DEBUG,
    DUDORI_MEM_OTHER,
    DUDORI_MEM_SLOT_COUNT
};

// The register record that lifted and host functions alike take as their argument. Lifted code is
// compiled against the same offsets, so a field cannot be added, moved or resized on this side
// alone.
struct GuestContext {
    uint64_t x[32]; // x[31] is the stack pointer
    // CallHost sets this to x30 when a host function ends, and a guest call loops until it equals
    // the return-to-host marker.
    uint64_t pc;
    uint8_t n, z, c, v;
    uint8_t* mem;
    uint64_t mem_size;
    uint64_t mem_base_vaddr;
    int halted;
    // Zero is a valid SVC immediate, so it cannot stand for none.
    uint64_t pending_svc; // all ones: none
    // [n][0] is the low half and [n][1] the high half; a float sits in the low 32 bits of [n][0].
    // The array starts at offset 312, so it is 8-byte but not 16-byte aligned.
    uint64_t vreg[32][2];
    uint64_t tpidr_el0;
    const DudoriHostMem* host_mem;
    uint64_t tpidrro_el0;
    uint64_t fpcr;
    uint64_t fpsr;
    int chain_budget;
    char save_dir[512];
    uint64_t heap_base, heap_end, heap_cur;
    uint32_t ipc_cmd[64];
    void* save_handles[16];
    int save_handle_count;
};

// The offset is relative to the image, not a guest address. Lookup is a binary search for an exact
// match, so tables of these must stay sorted.
struct RtFunc {
    uint64_t offset;
    void (*fn)(GuestContext*);
};

// The perm bits combine: 5 is read and execute.
struct RtSegment {
    uint64_t offset, size;
    uint32_t perm; // 1 read, 2 write, 4 execute
};

struct ZrModWrite {
    unsigned long long offset;
    unsigned long long size;
    const unsigned char* bytes;
};

struct ZrMod {
    const char* name;
    unsigned long long first_write, write_count;
};

// Only the bytes behind on can be changed through this table; mods and writes are const.
struct ZrModTable {
    unsigned long long count;
    const ZrMod* mods;
    const ZrModWrite* writes;
    unsigned char* on;
};

} // extern "C"

static_assert(sizeof(DudoriHostMem) == 160);
static_assert(offsetof(DudoriHostMem, read_cntpct) == 48);
static_assert(offsetof(DudoriHostMem, page_type_mask) == 120);
static_assert(offsetof(DudoriHostMem, counters) == 152);
// The last field, a 4-byte int at 1792, is padded to the 8-byte alignment: 1800.
static_assert(sizeof(GuestContext) == 1800);
static_assert(offsetof(GuestContext, pc) == 256);
static_assert(offsetof(GuestContext, pending_svc) == 304);
static_assert(offsetof(GuestContext, vreg) == 312);
static_assert(offsetof(GuestContext, host_mem) == 832);
static_assert(offsetof(GuestContext, tpidrro_el0) == 840);
static_assert(offsetof(GuestContext, fpcr) == 848);
static_assert(offsetof(GuestContext, fpsr) == 856);
