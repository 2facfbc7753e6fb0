// The two variants of the generated memory header "zr_mem.h".
#include "fastmem.h"

namespace kestrune {
namespace {

// Supplies the C text of two interchangeable headers that define the same dudori_load,
// dudori_store, dudori_ldp and dudori_stp macros, so generated code can compile against either
// without changing a call. The direct text turns each call into a plain host access and ignores
// the context argument c. The page-table text uses c to look up the page, and falls back to the
// real function of the same name when the lookup gives null. A third text builds on the types and
// macros of the direct one, so it has to come after it. Each text is handed out by its own
// accessor as a string built on first use.
constexpr const char* kDirect = R"ZRMEM(#pragma once
/* Guest memory, direct: the runtime maps the guest address space as one host
 * range at ZR_MEM_BASE and keeps unmapped pages inaccessible, so an access
 * needs no test. The exclusive, counter and barrier helpers stay functions. */
#define ZR_MEM_BASE 0x400000000000ULL
#define ZR_MEM_MASK 0x7FFFFFFFFFULL /* 39-bit guest space; drops a tag in the top byte */

/* Unaligned, aliasing-safe access types. */
typedef uint16_t zr_u16 __attribute__((aligned(1), may_alias));
typedef uint32_t zr_u32 __attribute__((aligned(1), may_alias));
typedef uint64_t zr_u64 __attribute__((aligned(1), may_alias));

/* Host address of guest address a; a wild address wraps into the window. */
#define ZR_MEM_AT(a) ((uintptr_t)(ZR_MEM_BASE + ((uint64_t)(a) & ZR_MEM_MASK)))

#define dudori_load8(c, a) ((uint64_t)*(const uint8_t*)ZR_MEM_AT(a))
#define dudori_load16(c, a) ((uint64_t)*(const zr_u16*)ZR_MEM_AT(a))
#define dudori_load32(c, a) ((uint64_t)*(const zr_u32*)ZR_MEM_AT(a))
#define dudori_load64(c, a) ((uint64_t)*(const zr_u64*)ZR_MEM_AT(a))
#define dudori_store8(c, a, v) ((void)(*(uint8_t*)ZR_MEM_AT(a) = (uint8_t)(v)))
#define dudori_store16(c, a, v) ((void)(*(zr_u16*)ZR_MEM_AT(a) = (uint16_t)(v)))
#define dudori_store32(c, a, v) ((void)(*(zr_u32*)ZR_MEM_AT(a) = (uint32_t)(v)))
#define dudori_store64(c, a, v) ((void)(*(zr_u64*)ZR_MEM_AT(a) = (uint64_t)(v)))

/* Pairs read both words before storing either result. */
static inline __attribute__((always_inline)) void zr_ldp64(uint64_t a, uint64_t* lo, uint64_t* hi) {
    uint64_t first = *(const zr_u64*)ZR_MEM_AT(a);
    uint64_t second = *(const zr_u64*)ZR_MEM_AT(a + 8);
    *lo = first;
    *hi = second;
}
static inline __attribute__((always_inline)) void zr_ldp32(uint64_t a, uint64_t* lo, uint64_t* hi) {
    uint64_t first = *(const zr_u32*)ZR_MEM_AT(a);
    uint64_t second = *(const zr_u32*)ZR_MEM_AT(a + 4);
    *lo = first;
    *hi = second;
}
static inline __attribute__((always_inline)) void zr_stp64(uint64_t a, uint64_t v0, uint64_t v1) {
    *(zr_u64*)ZR_MEM_AT(a) = v0;
    *(zr_u64*)ZR_MEM_AT(a + 8) = v1;
}
static inline __attribute__((always_inline)) void zr_stp32(uint64_t a, uint64_t v0, uint64_t v1) {
    *(zr_u32*)ZR_MEM_AT(a) = (uint32_t)v0;
    *(zr_u32*)ZR_MEM_AT(a + 4) = (uint32_t)v1;
}
#define dudori_ldp32(c, a, lo, hi) zr_ldp32(a, lo, hi)
#define dudori_ldp64(c, a, lo, hi) zr_ldp64(a, lo, hi)
#define dudori_stp32(c, a, v0, v1) zr_stp32(a, v0, v1)
#define dudori_stp64(c, a, v0, v1) zr_stp64(a, v0, v1)
)ZRMEM";

// A page entry holds type bits and a pointer already reduced by the page's guest address, which is
// why zr_mem_ptr adds the whole va and not the page offset. For guest page 0x5000 backed at host
// 0x7F0000002000 the pointer part is 0x7EFFFFFFD000, and va 0x5010 gives 0x7F0000002010. The range
// test checks va first, so the subtraction after it cannot wrap. Eight bytes at page offset 0xFF8
// still fit, while at 0xFF9 they go to the helper, which receives the address unmasked. The
// parentheses in (dudori_load64)(c, a) keep that name from expanding as a function-like macro,
// which would lead back into zr_load64.
constexpr const char* kPageTable = R"ZRMEM(#pragma once
/* Guest memory through the runtime's page table (4 KiB pages, one pointer-
 * sized entry per page), inline. Anything that is not a plain memory page,
 * or crosses a page, goes to the helper functions of dudori_runtime.c. */

/* Host address of `bytes` guest bytes at va on one plain memory page, or null.
 * With counters present every access goes through the helpers, which count. */
static inline __attribute__((always_inline)) unsigned char* zr_mem_ptr(GuestContext* c, uint64_t va, uint64_t bytes) {
    const DudoriHostMem* hm = c->host_mem;
    uintptr_t entry;
    uint64_t p;
    va &= 0xFFFFFFFFFFFFULL;
    if (__builtin_expect(!hm || !hm->page_entries || hm->counters, 0)) return 0;
    if (va >= hm->address_space_max || bytes > hm->address_space_max - va ||
        (va & 0xFFF) > 0x1000 - bytes)
        return 0;
    entry = ((const uintptr_t*)hm->page_entries)[va >> 12];
    if ((entry & hm->page_type_mask) != hm->page_type_memory) return 0;
    p = entry & hm->pointer_mask;
    return p ? (unsigned char*)(uintptr_t)(p + va) : 0;
}

#define ZR_MEM_LOAD(bits) \
    static inline __attribute__((always_inline)) uint64_t zr_load##bits(GuestContext* c, uint64_t a) { \
        unsigned char* p = zr_mem_ptr(c, a, bits / 8); \
        if (__builtin_expect(p != 0, 1)) { \
            uint##bits##_t v; \
            __builtin_memcpy(&v, p, bits / 8); \
            return v; \
        } \
        return (dudori_load##bits)(c, a); \
    }
#define ZR_MEM_STORE(bits) \
    static inline __attribute__((always_inline)) void zr_store##bits(GuestContext* c, uint64_t a, uint64_t v) { \
        unsigned char* p = zr_mem_ptr(c, a, bits / 8); \
        if (__builtin_expect(p != 0, 1)) { \
            uint##bits##_t w = (uint##bits##_t)v; \
            __builtin_memcpy(p, &w, bits / 8); \
            return; \
        } \
        (dudori_store##bits)(c, a, v); \
    }
ZR_MEM_LOAD(8)
ZR_MEM_LOAD(16)
ZR_MEM_LOAD(32)
ZR_MEM_LOAD(64)
ZR_MEM_STORE(8)
ZR_MEM_STORE(16)
ZR_MEM_STORE(32)
ZR_MEM_STORE(64)

/* Pairs: both words through one page lookup. */
static inline __attribute__((always_inline)) void zr_ldp64(GuestContext* c, uint64_t a, uint64_t* lo, uint64_t* hi) {
    unsigned char* p = zr_mem_ptr(c, a, 16);
    if (__builtin_expect(p != 0, 1)) {
        uint64_t w[2];
        __builtin_memcpy(w, p, 16);
        *lo = w[0];
        *hi = w[1];
        return;
    }
    (dudori_ldp64)(c, a, lo, hi);
}
static inline __attribute__((always_inline)) void zr_ldp32(GuestContext* c, uint64_t a, uint64_t* lo, uint64_t* hi) {
    unsigned char* p = zr_mem_ptr(c, a, 8);
    if (__builtin_expect(p != 0, 1)) {
        uint32_t w[2];
        __builtin_memcpy(w, p, 8);
        *lo = w[0];
        *hi = w[1];
        return;
    }
    (dudori_ldp32)(c, a, lo, hi);
}
static inline __attribute__((always_inline)) void zr_stp64(GuestContext* c, uint64_t a, uint64_t v0, uint64_t v1) {
    unsigned char* p = zr_mem_ptr(c, a, 16);
    if (__builtin_expect(p != 0, 1)) {
        uint64_t w[2];
        w[0] = v0;
        w[1] = v1;
        __builtin_memcpy(p, w, 16);
        return;
    }
    (dudori_stp64)(c, a, v0, v1);
}
static inline __attribute__((always_inline)) void zr_stp32(GuestContext* c, uint64_t a, uint64_t v0, uint64_t v1) {
    unsigned char* p = zr_mem_ptr(c, a, 8);
    if (__builtin_expect(p != 0, 1)) {
        uint32_t w[2];
        w[0] = (uint32_t)v0;
        w[1] = (uint32_t)v1;
        __builtin_memcpy(p, w, 8);
        return;
    }
    (dudori_stp32)(c, a, v0, v1);
}

#define dudori_load8(c, a) zr_load8(c, a)
#define dudori_load16(c, a) zr_load16(c, a)
#define dudori_load32(c, a) zr_load32(c, a)
#define dudori_load64(c, a) zr_load64(c, a)
#define dudori_store8(c, a, v) zr_store8(c, a, v)
#define dudori_store16(c, a, v) zr_store16(c, a, v)
#define dudori_store32(c, a, v) zr_store32(c, a, v)
#define dudori_store64(c, a, v) zr_store64(c, a, v)
#define dudori_ldp32(c, a, lo, hi) zr_ldp32(c, a, lo, hi)
#define dudori_ldp64(c, a, lo, hi) zr_ldp64(c, a, lo, hi)
#define dudori_stp32(c, a, v0, v1) zr_stp32(c, a, v0, v1)
#define dudori_stp64(c, a, v0, v1) zr_stp64(c, a, v0, v1)
)ZRMEM";

// Written into the function files of the direct variant, after the header.
// The window's base comes from an empty asm, so the compiler no longer
// knows its bits: it adds it inside the host address (base register plus
// index) instead of or-ing a 64-bit constant into every masked address.
// The addresses are the same. gcc keeps the asm in every block instead,
// which costs more than it saves there, so the text is clang's alone.
// The helpers' calling convention is not C's: a module pass of clang
// (whether a file's own function is only called from cold places) walks
// every call of such a function once per calling function, which is
// quadratic in the memory accesses of a file; for another convention it
// stops at once. Always inlined, they leave the same code.
constexpr const char* kDirectWindow = R"ZRMEM(#ifdef __clang__
/* The window's base in a register: one add inside each address. The
 * helpers' convention only spares the compiler work: they are inlined. */
static inline __attribute__((always_inline, regcall)) uintptr_t zr_mem_window(void) {
    uintptr_t base = ZR_MEM_BASE;
    __asm__("" : "+r"(base));
    return base;
}
#undef ZR_MEM_AT
#define ZR_MEM_AT(a) ((uintptr_t)(zr_mem_window() + ((uint64_t)(a) & ZR_MEM_MASK)))
/* The image lies low in the guest space (the runtime and the test host load
 * it below 2^38): an address of the image plus an offset below 2^38 is
 * inside the window, and its mask goes at compile time. */
static inline __attribute__((always_inline)) uint64_t zr_image_base(void) {
    uint64_t base = g_module_base;
    __builtin_assume(base < (1ULL << 38));
    return base;
}
#define g_module_base zr_image_base()
static inline __attribute__((always_inline, regcall)) void zr_window_ldp(uint64_t a, unsigned size, uint64_t* lo, uint64_t* hi) {
    uint64_t first = size == 8 ? dudori_load64(0, a) : dudori_load32(0, a);
    uint64_t second = size == 8 ? dudori_load64(0, a + 8) : dudori_load32(0, a + 4);
    *lo = first;
    *hi = second;
}
static inline __attribute__((always_inline, regcall)) void zr_window_stp(uint64_t a, unsigned size, uint64_t v0, uint64_t v1) {
    if (size == 8) {
        dudori_store64(0, a, v0);
        dudori_store64(0, a + 8, v1);
    } else {
        dudori_store32(0, a, v0);
        dudori_store32(0, a + 4, v1);
    }
}
#undef dudori_ldp32
#undef dudori_ldp64
#undef dudori_stp32
#undef dudori_stp64
#define dudori_ldp32(c, a, lo, hi) zr_window_ldp(a, 4, lo, hi)
#define dudori_ldp64(c, a, lo, hi) zr_window_ldp(a, 8, lo, hi)
#define dudori_stp32(c, a, v0, v1) zr_window_stp(a, 4, v0, v1)
#define dudori_stp64(c, a, v0, v1) zr_window_stp(a, 8, v0, v1)
#endif
/* The accesses of a loop that tested all its addresses inside the window on
   entry: the mask would change none of them. */
#ifdef __clang__
#define ZR_MEM_IN(a) ((uintptr_t)(zr_mem_window() + (uint64_t)(a)))
#else
#define ZR_MEM_IN(a) ((uintptr_t)(ZR_MEM_BASE + (uint64_t)(a)))
#endif
#define zr_in_load8(c, a) ((uint64_t)*(const uint8_t*)ZR_MEM_IN(a))
#define zr_in_load16(c, a) ((uint64_t)*(const zr_u16*)ZR_MEM_IN(a))
#define zr_in_load32(c, a) ((uint64_t)*(const zr_u32*)ZR_MEM_IN(a))
#define zr_in_load64(c, a) ((uint64_t)*(const zr_u64*)ZR_MEM_IN(a))
#define zr_in_store8(c, a, v) ((void)(*(uint8_t*)ZR_MEM_IN(a) = (uint8_t)(v)))
#define zr_in_store16(c, a, v) ((void)(*(zr_u16*)ZR_MEM_IN(a) = (uint16_t)(v)))
#define zr_in_store32(c, a, v) ((void)(*(zr_u32*)ZR_MEM_IN(a) = (uint32_t)(v)))
#define zr_in_store64(c, a, v) ((void)(*(zr_u64*)ZR_MEM_IN(a) = (uint64_t)(v)))
/* Pairs read both words before storing either result, as outside. */
#define zr_in_ldp(a, load, step, lo, hi) \
    do { uint64_t zr_in_lo_ = load(0, a), zr_in_hi_ = load(0, (a) + step); *(lo) = zr_in_lo_; *(hi) = zr_in_hi_; } while (0)
#define zr_in_ldp32(c, a, lo, hi) zr_in_ldp(a, zr_in_load32, 4, lo, hi)
#define zr_in_ldp64(c, a, lo, hi) zr_in_ldp(a, zr_in_load64, 8, lo, hi)
#define zr_in_stp32(c, a, v0, v1) (zr_in_store32(c, a, v0), zr_in_store32(c, (a) + 4, v1))
#define zr_in_stp64(c, a, v0, v1) (zr_in_store64(c, a, v0), zr_in_store64(c, (a) + 8, v1))
/* A register plus a shifted index: the index added to a byte pointer, so
   that clang indexes from the register's host address with the counter. */
#define zr_ix_at(b, o) ((uintptr_t)((uint8_t*)ZR_MEM_IN(b) + (uint64_t)(o)))
#define zr_ix_load8(c, b, o) ((uint64_t)*(const uint8_t*)zr_ix_at(b, o))
#define zr_ix_load16(c, b, o) ((uint64_t)*(const zr_u16*)zr_ix_at(b, o))
#define zr_ix_load32(c, b, o) ((uint64_t)*(const zr_u32*)zr_ix_at(b, o))
#define zr_ix_load64(c, b, o) ((uint64_t)*(const zr_u64*)zr_ix_at(b, o))
#define zr_ix_store8(c, b, o, v) ((void)(*(uint8_t*)zr_ix_at(b, o) = (uint8_t)(v)))
#define zr_ix_store16(c, b, o, v) ((void)(*(zr_u16*)zr_ix_at(b, o) = (uint16_t)(v)))
#define zr_ix_store32(c, b, o, v) ((void)(*(zr_u32*)zr_ix_at(b, o) = (uint32_t)(v)))
#define zr_ix_store64(c, b, o, v) ((void)(*(zr_u64*)zr_ix_at(b, o) = (uint64_t)(v)))
)ZRMEM";

}  // namespace

// The load and store macros of the direct header expand where they are used, so redefining
// ZR_MEM_AT is enough to change them. Its pair functions were compiled with the old definition, so
// the clang part has to supply new ones and redirect the pair macros. g_module_base must be
// declared before this text, because from the #define on the name expands to a call. Image
// addresses lose their mask because two values below 2^38 add up to less than 2^39. The zr_in_ and
// zr_ix_ forms do not mask at all: 0x8000000000 would reach host 0x408000000000, just past the
// window, where the masked form wraps to its start.
const std::string& DirectMemWindowText() {
  static const std::string kText = kDirectWindow;
  return kText;
}

// The text includes no other header, so the fixed-width integer types must be known before it.
// Prototypes of the dudori_ access functions also have to come earlier, since the macros would
// otherwise expand inside them. It works without the window text, which changes only how the
// address is formed.
const std::string& DirectMemHeader() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. Later calls return the same object without copying the text, and the
  // reference stays valid until static objects are destroyed at exit.
  static const std::string kText = kDirect;
  return kText;
}

// The inline functions in this text read fields of DudoriHostMem through c->host_mem, so
// GuestContext, DudoriHostMem and the dudori_ access functions must all be declared ahead of it. A
// null bridge, a null page table or active counters are handled at run time by taking the helper
// path, so the same compiled code serves those cases too.
const std::string& PageTableMemHeader() {
  static const std::string kText = kPageTable;
  return kText;
}

}  // namespace kestrune
