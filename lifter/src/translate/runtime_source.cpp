// Template of the generated runtime source "dudori_runtime.c": guest memory
// access through the host memory bridge, exclusives, the counter, barriers,
// wide multiplies, the reciprocal estimates and the AES S-boxes.
#include <string>

#include "translate/runtime_text.h"

namespace zunt::dudori {
namespace {

constexpr const char* kHead = R"DUDORI(#include "dudori_runtime.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef DUDORI_STATIC_HOST
uint64_t g_module_base = 0;
#endif

/* Exclusive monitor used when the bridge has no exclusive callbacks. */
static uint64_t g_excl_addr = 0;
static int g_excl_valid = 0;

)DUDORI";

constexpr const char* kMemory = R"DUDORI(/* ---- Guest memory ---- */

/* Flat buffer of the context: null unless all sz bytes lie inside it. */
static uint8_t* memptr(GuestContext* c, uint64_t va, uint64_t sz) {
    uint64_t off = va - c->mem_base_vaddr;
    if (off > c->mem_size || sz > c->mem_size - off) return NULL;
    return c->mem + off;
}

static uint64_t memload(GuestContext* c, uint64_t a, uint32_t sz) {
    uint64_t v = 0;
    const uint8_t* p;
    if (c->host_mem) return c->host_mem->load(c->host_mem->user, a, sz);
    p = memptr(c, a, sz);
    if (p) memcpy(&v, p, sz);
    return v;
}

static void memstore(GuestContext* c, uint64_t a, uint32_t sz, uint64_t v) {
    uint8_t* p;
    if (c->host_mem) {
        c->host_mem->store(c->host_mem->user, a, sz, v);
        return;
    }
    p = memptr(c, a, sz);
    if (p) memcpy(p, &v, sz);
}

static void dudori_bump(GuestContext* c, int slot) {
    const DudoriHostMem* hm = c->host_mem;
    if (!hm || !hm->counters || slot < 0 || slot >= DUDORI_MEM_SLOT_COUNT) return;
#if defined(_MSC_VER) && !defined(__clang__)
    _InterlockedIncrement64((volatile __int64*)&hm->counters[slot]);
#else
    __atomic_fetch_add(&hm->counters[slot], 1, __ATOMIC_RELAXED);
#endif
}

/* Host address of one guest byte on a plain memory page, or null. */
static uint8_t* dudori_host_ptr(GuestContext* c, uint64_t va) {
    const DudoriHostMem* hm = c->host_mem;
    uintptr_t entry;
    uint64_t type, p;
    if (!hm || !hm->page_entries || hm->page_bits >= 64) return NULL;
    va &= UINT64_C(0xffffffffffff); /* a tag in the top bits is ignored */
    if (va >= hm->address_space_max) return NULL;
    memcpy(&entry,
           (const uint8_t*)hm->page_entries + (va >> hm->page_bits) * hm->page_entry_stride,
           sizeof entry);
    type = entry & hm->page_type_mask;
    if (type != hm->page_type_memory) {
        if (type == hm->page_type_rasterizer_cached) dudori_bump(c, DUDORI_MEM_GPU_TRACKED);
        else if (type == hm->page_type_debug) dudori_bump(c, DUDORI_MEM_DEBUG);
        else dudori_bump(c, DUDORI_MEM_OTHER);
        return NULL;
    }
    p = entry & hm->pointer_mask;
    if (p == 0) {
        dudori_bump(c, DUDORI_MEM_OTHER);
        return NULL;
    }
    dudori_bump(c, DUDORI_MEM_FAST_PATH_HITS);
    return (uint8_t*)(uintptr_t)(p + va); /* the pointer is biased by the page's guest base */
}

/* 1 when `bytes` bytes at a lie inside one page of the served space. */
static int dudori_pair_same_page(const DudoriHostMem* hm, uint64_t a, uint64_t bytes) {
    uint64_t page;
    if (!hm || !hm->page_entries || hm->page_bits >= 64 || bytes == 0) return 0;
    a &= UINT64_C(0xffffffffffff);
    page = UINT64_C(1) << hm->page_bits;
    if (a >= hm->address_space_max || bytes > hm->address_space_max - a ||
        bytes > UINT64_C(0x1000000000000) - a || bytes > page - (a & (page - 1)))
        return 0;
    return 1;
}

/* Host address of `bytes` guest bytes on one plain memory page, or null. */
static uint8_t* dudori_host_ptr_n(GuestContext* c, uint64_t va, uint64_t bytes) {
    const DudoriHostMem* hm = c->host_mem;
    if (!hm || !hm->page_entries || hm->page_bits >= 64 || bytes == 0) return NULL;
    if (!dudori_pair_same_page(hm, va, bytes)) {
        dudori_bump(c, DUDORI_MEM_OTHER);
        return NULL;
    }
    return dudori_host_ptr(c, va);
}

uint64_t dudori_load8(GuestContext* c, uint64_t a) {
    const uint8_t* p = dudori_host_ptr(c, a);
    return p ? *p : memload(c, a, 1);
}

uint64_t dudori_load16(GuestContext* c, uint64_t a) {
    const uint8_t* p = dudori_host_ptr_n(c, a, 2);
    uint16_t v;
    if (!p) return memload(c, a, 2);
    memcpy(&v, p, sizeof v);
    return v;
}

uint64_t dudori_load32(GuestContext* c, uint64_t a) {
    const uint8_t* p = dudori_host_ptr_n(c, a, 4);
    uint32_t v;
    if (!p) return memload(c, a, 4);
    memcpy(&v, p, sizeof v);
    return v;
}

uint64_t dudori_load64(GuestContext* c, uint64_t a) {
    const uint8_t* p = dudori_host_ptr_n(c, a, 8);
    uint64_t v;
    if (!p) return memload(c, a, 8);
    memcpy(&v, p, sizeof v);
    return v;
}

void dudori_store8(GuestContext* c, uint64_t a, uint64_t v) {
    uint8_t* p = dudori_host_ptr(c, a);
    if (p) *p = (uint8_t)v;
    else memstore(c, a, 1, v);
}

void dudori_store16(GuestContext* c, uint64_t a, uint64_t v) {
    uint8_t* p = dudori_host_ptr_n(c, a, 2);
    uint16_t w = (uint16_t)v;
    if (p) memcpy(p, &w, sizeof w);
    else memstore(c, a, 2, v);
}

void dudori_store32(GuestContext* c, uint64_t a, uint64_t v) {
    uint8_t* p = dudori_host_ptr_n(c, a, 4);
    uint32_t w = (uint32_t)v;
    if (p) memcpy(p, &w, sizeof w);
    else memstore(c, a, 4, v);
}

void dudori_store64(GuestContext* c, uint64_t a, uint64_t v) {
    uint8_t* p = dudori_host_ptr_n(c, a, 8);
    if (p) memcpy(p, &v, sizeof v);
    else memstore(c, a, 8, v);
}

/* Pairs: a pair inside one plain memory page resolves the page once. */
void dudori_ldp64(GuestContext* c, uint64_t a, uint64_t* lo, uint64_t* hi) {
    uint8_t* p = dudori_pair_same_page(c->host_mem, a, 16) ? dudori_host_ptr(c, a) : NULL;
    uint64_t first, second;
    if (p) {
        memcpy(&first, p, 8);
        memcpy(&second, p + 8, 8);
    } else {
        first = dudori_load64(c, a);
        second = dudori_load64(c, a + 8);
    }
    *lo = first;
    *hi = second;
}

void dudori_ldp32(GuestContext* c, uint64_t a, uint64_t* lo, uint64_t* hi) {
    uint8_t* p = dudori_pair_same_page(c->host_mem, a, 8) ? dudori_host_ptr(c, a) : NULL;
    uint64_t first, second;
    if (p) {
        uint32_t w[2];
        memcpy(w, p, 8);
        first = w[0];
        second = w[1];
    } else {
        first = dudori_load32(c, a);
        second = dudori_load32(c, a + 4);
    }
    *lo = first;
    *hi = second;
}

void dudori_stp64(GuestContext* c, uint64_t a, uint64_t v0, uint64_t v1) {
    uint8_t* p = dudori_pair_same_page(c->host_mem, a, 16) ? dudori_host_ptr(c, a) : NULL;
    if (p) {
        memcpy(p, &v0, 8);
        memcpy(p + 8, &v1, 8);
    } else {
        dudori_store64(c, a, v0);
        dudori_store64(c, a + 8, v1);
    }
}

void dudori_stp32(GuestContext* c, uint64_t a, uint64_t v0, uint64_t v1) {
    uint8_t* p = dudori_pair_same_page(c->host_mem, a, 8) ? dudori_host_ptr(c, a) : NULL;
    if (p) {
        uint32_t w[2];
        w[0] = (uint32_t)v0;
        w[1] = (uint32_t)v1;
        memcpy(p, w, 8);
    } else {
        dudori_store32(c, a, v0);
        dudori_store32(c, a + 4, v1);
    }
}

/* ---- Exclusives, counter, barrier ---- */

uint64_t dudori_ldxr(GuestContext* c, uint64_t addr, uint32_t size) {
    if (c->host_mem && c->host_mem->excl_load)
        return c->host_mem->excl_load(c->host_mem->user, addr, size);
    g_excl_addr = addr;
    g_excl_valid = 1;
    return memload(c, addr, size);
}

uint32_t dudori_stxr(GuestContext* c, uint64_t addr, uint32_t size, uint64_t value) {
    if (c->host_mem && c->host_mem->excl_store)
        return c->host_mem->excl_store(c->host_mem->user, addr, size, value);
    if (!g_excl_valid || g_excl_addr != addr) return 1;
    g_excl_valid = 0;
    memstore(c, addr, size, value);
    return 0;
}

void dudori_ldxp(GuestContext* c, uint64_t addr, uint32_t size, uint64_t* lo, uint64_t* hi) {
    uint64_t first, second;
    if (c->host_mem && c->host_mem->excl_load_pair) {
        c->host_mem->excl_load_pair(c->host_mem->user, addr, size, lo, hi);
        return;
    }
    g_excl_addr = addr;
    g_excl_valid = 1;
    first = memload(c, addr, size);
    second = memload(c, addr + size, size);
    *lo = first;
    *hi = second;
}

uint32_t dudori_stxp(GuestContext* c, uint64_t addr, uint32_t size, uint64_t lo, uint64_t hi) {
    if (c->host_mem && c->host_mem->excl_store_pair)
        return c->host_mem->excl_store_pair(c->host_mem->user, addr, size, lo, hi);
    if (!g_excl_valid || g_excl_addr != addr) return 1;
    g_excl_valid = 0;
    memstore(c, addr, size, lo);
    memstore(c, addr + size, size, hi);
    return 0;
}

void dudori_clrex(GuestContext* c) {
    if (c->host_mem && c->host_mem->clear_excl) {
        c->host_mem->clear_excl(c->host_mem->user);
        return;
    }
    g_excl_valid = 0;
}

/* The guest's physical counter at 19.2 MHz. */
uint64_t dudori_cntpct(GuestContext* c) {
    static uint64_t base_ns;
    static int have_base;
    uint64_t now_ns;
    if (c->host_mem && c->host_mem->read_cntpct)
        return c->host_mem->read_cntpct(c->host_mem->user);
    now_ns = (uint64_t)clock() * (uint64_t)(1000000000 / CLOCKS_PER_SEC);
    if (!have_base) {
        base_ns = now_ns;
        have_base = 1;
    }
    return ((now_ns - base_ns) / 1000) * 19200 / 1000;
}

/* DMB, DSB and ISB. Guest threads run in parallel, so the host needs a full
 * fence here: without it neither the compiler nor the CPU keeps guest memory
 * accesses on their side of the barrier. */
void dudori_barrier(void) {
#if defined(_MSC_VER) && !defined(__clang__)
    MemoryBarrier();
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}

)DUDORI";

constexpr const char* kArithmetic = R"DUDORI(/* ---- Arithmetic ---- */

/* High half of the unsigned 128-bit product, from 32-bit halves. */
uint64_t dudori_umulh(uint64_t a, uint64_t b) {
    uint64_t al = a & 0xffffffffu, ah = a >> 32, bl = b & 0xffffffffu, bh = b >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    return hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

uint64_t dudori_smulh(uint64_t a, uint64_t b) {
    uint64_t r = dudori_umulh(a, b);
    if (a >> 63) r -= b;
    if (b >> 63) r -= a;
    return r;
}

void dudori_unhandled(GuestContext* c, uint32_t insn, uint64_t pc) {
#ifdef ZUNT_HOSTED_DUDORI
    c->pc = pc;
    c->halted = DUDORI_HALT_UNHANDLED;
    (void)insn;
#else
    (void)c;
    fprintf(stderr, "[dudori] unhandled insn 0x%08x at 0x%llx\n", (unsigned)insn,
            (unsigned long long)pc);
#endif
}

/* ---- AES S-boxes (FIPS 197), computed once ---- */

static uint8_t dudori_gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return p;
}

/* Multiplicative inverse in GF(2^8) modulo 0x11B (a^254); 0 maps to 0. */
static uint8_t dudori_ginv(uint8_t a) {
    uint8_t result = 1, square = a;
    int e = 254;
    if (a == 0) return 0;
    while (e) {
        if (e & 1) result = dudori_gmul(result, square);
        square = dudori_gmul(square, square);
        e >>= 1;
    }
    return result;
}

static uint8_t dudori_rotl8(uint8_t x, int n) {
    return (uint8_t)((x << n) | (x >> (8 - n)));
}

static uint8_t g_aes_forward[256], g_aes_inverse[256];

static void dudori_aes_build(void) {
    int i;
    for (i = 0; i < 256; ++i) {
        uint8_t b = dudori_ginv((uint8_t)i);
        uint8_t s = (uint8_t)(b ^ dudori_rotl8(b, 1) ^ dudori_rotl8(b, 2) ^ dudori_rotl8(b, 3) ^
                              dudori_rotl8(b, 4) ^ 0x63);
        uint8_t x = (uint8_t)i;
        uint8_t t = (uint8_t)(dudori_rotl8(x, 1) ^ dudori_rotl8(x, 3) ^ dudori_rotl8(x, 6) ^ 0x05);
        g_aes_forward[i] = s;
        g_aes_inverse[i] = dudori_ginv(t);
    }
}

/* The first caller builds the tables; callers that come at the same time
 * wait until they are complete. */
const uint8_t* dudori_aes_sbox(int inverse) {
    static volatile long state; /* 0 not built, 1 building, 2 built */
#if defined(_MSC_VER) && !defined(__clang__)
    if (_InterlockedCompareExchange(&state, 2, 2) != 2) {
        if (_InterlockedCompareExchange(&state, 1, 0) == 0) {
            dudori_aes_build();
            _InterlockedExchange(&state, 2);
        } else {
            while (_InterlockedCompareExchange(&state, 2, 2) != 2) {
            }
        }
    }
#else
    if (__atomic_load_n(&state, __ATOMIC_ACQUIRE) != 2) {
        long expected = 0;
        if (__atomic_compare_exchange_n(&state, &expected, 1, 0, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            dudori_aes_build();
            __atomic_store_n(&state, 2, __ATOMIC_RELEASE);
        } else {
            while (__atomic_load_n(&state, __ATOMIC_ACQUIRE) != 2) {
            }
        }
    }
#endif
    return inverse ? g_aes_inverse : g_aes_forward;
}

)DUDORI";

constexpr const char* kEstimate = R"DUDORI(/* ---- FRECPE and FRSQRTE ---- */

/* The Armv8 reciprocal (rsqrt 0) or reciprocal square root estimate of a
 * binary32 or binary64 value, in integer arithmetic, under c->fpcr. */
uint64_t dudori_fp_estimate(GuestContext* c, uint64_t bits, unsigned width, int rsqrt) {
    const int f = width == 64 ? 52 : 23;
    const int bias = width == 64 ? 1023 : 127;
    const int exp_ones = width == 64 ? 2047 : 255;
    const int emin = 1 - bias;
    const uint32_t fpcr = (uint32_t)c->fpcr;
    const uint64_t x = width == 64 ? bits : (bits & UINT64_C(0xffffffff));
    const int negative = (int)(x >> (width - 1)) & 1;
    const uint64_t sign = (uint64_t)negative << (width - 1);
    const uint64_t quiet = UINT64_C(1) << (f - 1);
    const uint64_t infinity = (uint64_t)exp_ones << f;
    const uint64_t default_nan = infinity | quiet;
    const int exp = (int)((x >> f) & (uint64_t)exp_ones);
    uint64_t frac = x & ((UINT64_C(1) << f) - 1), sig, estimate;
    int e, result_exp;
    if (exp == exp_ones && frac != 0) {
        if (!(frac & quiet)) c->fpsr |= 1u;
        return (fpcr & (1u << 25)) ? default_nan : (x | quiet);
    }
    if (exp == 0 && frac != 0 && (fpcr & (1u << 24))) {
        c->fpsr |= 128u;
        frac = 0;
    }
    if (exp == 0 && frac == 0) {
        c->fpsr |= 2u;
        return sign | infinity;
    }
    if (rsqrt && negative) {
        c->fpsr |= 1u;
        return default_nan;
    }
    if (exp == exp_ones) return sign;
    if (exp != 0) {
        e = exp - bias;
        sig = frac | (UINT64_C(1) << f);
    } else {
        e = emin;
        sig = frac;
        while (!(sig >> f)) {
            sig <<= 1;
            --e;
        }
    }
    if (!rsqrt) {
        uint64_t scaled;
        if (e < emin - 2) {
            const int rmode = (int)((fpcr >> 22) & 3);
            const int to_infinity =
                rmode == 0 || (rmode == 1 && !negative) || (rmode == 2 && negative);
            c->fpsr |= 4u | 16u;
            return sign | (to_infinity ? infinity : infinity - 1);
        }
        if ((fpcr & (1u << 24)) && e >= -emin) {
            c->fpsr |= 8u;
            return sign;
        }
        scaled = sig >> (f - 8); /* 256 to 511 */
        estimate = ((((UINT64_C(1) << 19) / (2 * scaled + 1)) + 1) / 2) & 255;
        result_exp = -e - 1;
        if (result_exp < emin)
            return sign | ((((UINT64_C(256) + estimate) << (f - 8)) >> (emin - result_exp)));
        return sign | ((uint64_t)(result_exp + bias) << f) | (estimate << (f - 8));
    } else {
        uint64_t a = (e & 1) ? (sig >> (f - 8)) : (sig >> (f - 7));
        uint64_t lo = 512, hi = 1024;
        int n = -e - 1;
        a = a < 256 ? 2 * a + 1 : 2 * (a | 1);
        while (hi - lo > 1) { /* largest r with a * r * r < 2^28 */
            const uint64_t mid = (lo + hi) / 2;
            if (a * mid * mid < (UINT64_C(1) << 28)) lo = mid;
            else hi = mid;
        }
        estimate = ((lo + 1) / 2) & 255;
        result_exp = n >= 0 ? n / 2 : -((-n + 1) / 2);
        return ((uint64_t)(result_exp + bias) << f) | (estimate << (f - 8));
    }
}
)DUDORI";

}  // namespace

std::string BuildRuntimeC(bool hosted, bool static_host) {
  std::string text;
  if (hosted) text += "#define ZUNT_HOSTED_DUDORI 1\n";
  if (static_host) text += "#define DUDORI_STATIC_HOST 1\n";
  text += kHead;
  text += kMemory;
  text += kArithmetic;
  text += kEstimate;
  return text;
}

const std::string& RuntimeC() {
  static const std::string kText = BuildRuntimeC(false, false);
  return kText;
}

}  // namespace zunt::dudori
