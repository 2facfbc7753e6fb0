/* The layouts that lifted code and the runtime share, checked at compile
 * time against the written header. __extension__ lets C99 builds with
 * -pedantic accept _Static_assert. */
#include <stddef.h>

#include "dudori_runtime.h"

/* Fixes the size and field offsets of the structures and the values of the shared constants, so
   that any drift in the header stops the build. Each LAYOUT line is an assertion that prints its
   own condition when it fails and leaves no code behind. The build passes EXPECT_ABI, which
   selects the assertions that hold for one interface version only. */
#define LAYOUT(cond) __extension__ _Static_assert(cond, #cond)

/* The total catches a field added at the end, which would move none of the offsets below. */
LAYOUT(sizeof(GuestContext) == 1800);
LAYOUT(offsetof(GuestContext, x) == 0);
/* 32 slots of 8 bytes, with x[31] as the last one at 248. */
LAYOUT(sizeof(((GuestContext*)0)->x) == 256);
LAYOUT(offsetof(GuestContext, x[29]) == 232);
LAYOUT(offsetof(GuestContext, x[30]) == 240);
LAYOUT(offsetof(GuestContext, x[31]) == 248);
LAYOUT(offsetof(GuestContext, pc) == 256);
/* The four flags are one byte apart, and the gap from 268 to 272 aligns the pointer after them. */
LAYOUT(offsetof(GuestContext, n) == 264);
LAYOUT(offsetof(GuestContext, z) == 265);
LAYOUT(offsetof(GuestContext, c) == 266);
LAYOUT(offsetof(GuestContext, v) == 267);
LAYOUT(offsetof(GuestContext, mem) == 272);
LAYOUT(offsetof(GuestContext, mem_size) == 280);
LAYOUT(offsetof(GuestContext, mem_base_vaddr) == 288);
LAYOUT(offsetof(GuestContext, halted) == 296);
LAYOUT(offsetof(GuestContext, pending_svc) == 304);
LAYOUT(offsetof(GuestContext, vreg) == 312);
LAYOUT(sizeof(((GuestContext*)0)->vreg) == 512);
/* Row i, element j lies at 312 + 16 * i + 8 * j, so this also fixes the order of the two indices. */
LAYOUT(offsetof(GuestContext, vreg[1][1]) == 312 + 24);
LAYOUT(offsetof(GuestContext, tpidr_el0) == 824);
LAYOUT(offsetof(GuestContext, host_mem) == 832);
LAYOUT(offsetof(GuestContext, tpidrro_el0) == 840);
LAYOUT(offsetof(GuestContext, fpcr) == 848);
LAYOUT(offsetof(GuestContext, fpsr) == 856);
LAYOUT(offsetof(GuestContext, chain_budget) == 864);
LAYOUT(offsetof(GuestContext, save_dir) == 868);
LAYOUT(sizeof(((GuestContext*)0)->save_dir) == 512);
/* save_dir ends at 868 + 512 = 1380, and four bytes of padding bring this field to a multiple of
   8. */
LAYOUT(offsetof(GuestContext, heap_base) == 1384);
LAYOUT(offsetof(GuestContext, heap_end) == 1392);
LAYOUT(offsetof(GuestContext, heap_cur) == 1400);
LAYOUT(offsetof(GuestContext, ipc_cmd) == 1408);
LAYOUT(sizeof(((GuestContext*)0)->ipc_cmd) == 256);
LAYOUT(offsetof(GuestContext, save_handles) == 1664);
LAYOUT(sizeof(((GuestContext*)0)->save_handles) == 128);
LAYOUT(offsetof(GuestContext, save_handle_count) == 1792);

/* Twenty members of 8 bytes each. Swapping two callbacks would leave this size unchanged, so the
   offset of every member is checked as well. */
LAYOUT(sizeof(DudoriHostMem) == 160);
LAYOUT(offsetof(DudoriHostMem, user) == 0);
LAYOUT(offsetof(DudoriHostMem, load) == 8);
LAYOUT(offsetof(DudoriHostMem, store) == 16);
LAYOUT(offsetof(DudoriHostMem, excl_load) == 24);
LAYOUT(offsetof(DudoriHostMem, excl_store) == 32);
LAYOUT(offsetof(DudoriHostMem, clear_excl) == 40);
LAYOUT(offsetof(DudoriHostMem, read_cntpct) == 48);
LAYOUT(offsetof(DudoriHostMem, excl_load_pair) == 56);
LAYOUT(offsetof(DudoriHostMem, excl_store_pair) == 64);
LAYOUT(offsetof(DudoriHostMem, page_entries) == 72);
LAYOUT(offsetof(DudoriHostMem, page_entry_stride) == 80);
LAYOUT(offsetof(DudoriHostMem, page_bits) == 88);
LAYOUT(offsetof(DudoriHostMem, pointer_mask) == 96);
LAYOUT(offsetof(DudoriHostMem, address_space_max) == 104);
LAYOUT(offsetof(DudoriHostMem, guard_generation) == 112);
LAYOUT(offsetof(DudoriHostMem, page_type_mask) == 120);
LAYOUT(offsetof(DudoriHostMem, page_type_memory) == 128);
LAYOUT(offsetof(DudoriHostMem, page_type_debug) == 136);
LAYOUT(offsetof(DudoriHostMem, page_type_rasterizer_cached) == 144);
LAYOUT(offsetof(DudoriHostMem, counters) == 152);

/* The slot numbers index the array behind counters, so they must run from 0 without gaps up to the
   slot count. */
LAYOUT(DUDORI_MEM_FAST_PATH_HITS == 0);
LAYOUT(DUDORI_MEM_GPU_TRACKED == 1);
LAYOUT(DUDORI_MEM_DEBUG == 2);
LAYOUT(DUDORI_MEM_OTHER == 3);
LAYOUT(DUDORI_MEM_SLOT_COUNT == 4);
LAYOUT(DUDORI_HALT_UNHANDLED == 2);

#ifndef EXPECT_ABI
#error "EXPECT_ABI names the interface version the header must declare"
#endif
LAYOUT(DUDORI_IMAGE_ABI == EXPECT_ABI);
#if EXPECT_ABI == 6
LAYOUT(DUDORI_FEATURE_FPX1 == 4u);
/* Bit 32 lies above the 32 architectural bits of FPCR, so it cannot collide with a guest setting.
   The mask below includes it, and setting it therefore closes the gate. */
LAYOUT(DUDORI_FPX_INHIBIT == (UINT64_C(1) << 32));
LAYOUT(DUDORI_FPX_FPCR_MASK == UINT64_C(0x107C8FF07));
#elif defined(DUDORI_FPX_FPCR_MASK) || defined(DUDORI_FPX_HOST) || defined(DUDORI_LIKELY)
#error "interface version 5 declares no FPX1 name"
#endif

/* Twice is harmless. */
#include "dudori_runtime.h"

/* The one object this unit defines itself, since assertions add nothing to the object file. */
int layout_check_unit;
