/* Guest memory of the test host.
 *
 * Direct mode (the generated "zr_mem.h" defines ZR_MEM_BASE): the guest
 * address space is a 512 GiB window at that host address, inaccessible
 * except where the program is mapped, so a wild access faults as on the
 * real CPU. Otherwise each region lives anywhere in host memory and the
 * bridge carries a page table with one entry per 4 KiB page, which both
 * the generated runtime's helpers and the inline page-table code use. In
 * every mode the bridge's callbacks serve what the page table does not. */
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include "host.h"

enum { kPage = 4096, kMaxRegions = 64 };
#define PAGE_DOWN(a) ((a) & ~(uint64_t)(kPage - 1))
#define PAGE_UP(a) PAGE_DOWN((a) + kPage - 1)

/* Guest addresses the page table covers: 64 GiB. */
#define PAGE_TABLE_SPACE (1ULL << 36)

typedef struct Region {
  uint64_t guest, size;
  unsigned char* host;
} Region;

static Region g_regions[kMaxRegions];
static int g_region_count;
static DudoriHostMem g_bridge;
#ifndef ZR_MEM_BASE
static uint64_t* g_page_table;
#endif

static Region* find_region(uint64_t address, uint64_t size) {
  for (int i = 0; i < g_region_count; ++i) {
    Region* r = &g_regions[i];
    if (address >= r->guest && address - r->guest < r->size && size <= r->size - (address - r->guest)) return r;
  }
  return NULL;
}

void* guest_span(uint64_t address, uint64_t size, int write) {
  Region* r = find_region(address, size == 0 ? 1 : size);
  if (!r) return NULL;
  (void)write; /* the host pages carry the protection */
  return r->host + (address - r->guest);
}

static unsigned char* access(uint64_t va, uint32_t size, int write) {
  unsigned char* p = guest_span(va, size, write);
  if (!p)
    host_signal(SIGSEGV, "guest %s of %u bytes at 0x%llx outside guest memory (last traced position 0x%llx)",
                write ? "store" : "load", size, (unsigned long long)va, (unsigned long long)rt_trace_pc);
  return p;
}

static uint64_t load(void* user, uint64_t va, uint32_t size) {
  (void)user;
  uint64_t v = 0;
  memcpy(&v, access(va, size, 0), size);
  return v;
}

static void store(void* user, uint64_t va, uint32_t size, uint64_t value) {
  (void)user;
  memcpy(access(va, size, 1), &value, size);
}

/* One guest thread: a single exclusive monitor is enough. */
static uint64_t g_exclusive_address;
static int g_exclusive_valid;

static uint64_t excl_load(void* user, uint64_t va, uint32_t size) {
  g_exclusive_address = va;
  g_exclusive_valid = 1;
  return load(user, va, size);
}

static uint32_t excl_store(void* user, uint64_t va, uint32_t size, uint64_t value) {
  if (!g_exclusive_valid || g_exclusive_address != va) return 1;
  g_exclusive_valid = 0;
  store(user, va, size, value);
  return 0;
}

static void clear_excl(void* user) {
  (void)user;
  g_exclusive_valid = 0;
}

static void excl_load_pair(void* user, uint64_t va, uint32_t size, uint64_t* lo, uint64_t* hi) {
  *lo = excl_load(user, va, size);
  *hi = load(user, va + size, size);
}

static uint32_t excl_store_pair(void* user, uint64_t va, uint32_t size, uint64_t lo, uint64_t hi) {
  if (!g_exclusive_valid || g_exclusive_address != va) return 1;
  g_exclusive_valid = 0;
  store(user, va, size, lo);
  store(user, va + size, size, hi);
  return 0;
}

/* A 19.2 MHz counter from the monotonic clock. */
static uint64_t read_cntpct(void* user) {
  (void)user;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 19200000u + (uint64_t)t.tv_nsec * 192u / 10000u;
}

void guest_memory_start(void) {
  g_bridge.load = load;
  g_bridge.store = store;
  g_bridge.excl_load = excl_load;
  g_bridge.excl_store = excl_store;
  g_bridge.clear_excl = clear_excl;
  g_bridge.read_cntpct = read_cntpct;
  g_bridge.excl_load_pair = excl_load_pair;
  g_bridge.excl_store_pair = excl_store_pair;
#ifdef ZR_MEM_BASE
  void* window = mmap((void*)(uintptr_t)ZR_MEM_BASE, ZR_MEM_MASK + 1, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (window != (void*)(uintptr_t)ZR_MEM_BASE)
    host_fail("cannot reserve the guest window at 0x%llx: %s", ZR_MEM_BASE, strerror(errno));
#else
  /* Entries: host address minus guest address of the page, type bits (low
   * 12) 0 for plain memory. A zero entry means "use the callbacks". */
  size_t bytes = (PAGE_TABLE_SPACE / kPage) * sizeof(uint64_t);
  g_page_table = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (g_page_table == MAP_FAILED) host_fail("cannot map the page table: %s", strerror(errno));
  g_bridge.page_entries = g_page_table;
  g_bridge.page_entry_stride = sizeof(uint64_t);
  g_bridge.page_bits = 12;
  g_bridge.pointer_mask = ~(uint64_t)(kPage - 1);
  g_bridge.address_space_max = PAGE_TABLE_SPACE;
  g_bridge.page_type_mask = kPage - 1;
  g_bridge.page_type_memory = 0;
  g_bridge.page_type_debug = 1;
  g_bridge.page_type_rasterizer_cached = 2;
#endif
}

const DudoriHostMem* guest_bridge(void) { return &g_bridge; }

static int protection(unsigned perm) { return PROT_READ | ((perm & 2) ? PROT_WRITE : 0); }

static Region* map_region(uint64_t guest, uint64_t size) {
  uint64_t start = PAGE_DOWN(guest), end = PAGE_UP(guest + size);
  if (end <= start) return NULL;
  if (g_region_count == kMaxRegions) host_fail("too many guest regions");
  for (int i = 0; i < g_region_count; ++i)
    if (start < g_regions[i].guest + g_regions[i].size && g_regions[i].guest < end)
      host_fail("guest regions at 0x%llx and 0x%llx overlap", (unsigned long long)start,
                (unsigned long long)g_regions[i].guest);
#ifdef ZR_MEM_BASE
  if (end > ZR_MEM_MASK + 1) host_fail("guest address 0x%llx lies beyond the guest window", (unsigned long long)end);
  unsigned char* host = mmap((void*)(uintptr_t)ZR_MEM_AT(start), end - start, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
#else
  if (end > PAGE_TABLE_SPACE)
    host_fail("guest address 0x%llx lies beyond the page table", (unsigned long long)end);
  unsigned char* host = mmap(NULL, end - start, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
  if (host == MAP_FAILED) host_fail("cannot map guest memory at 0x%llx: %s", (unsigned long long)start, strerror(errno));
  g_regions[g_region_count] = (Region){start, end - start, host};
#ifndef ZR_MEM_BASE
  for (uint64_t page = start; page < end; page += kPage)
    g_page_table[page / kPage] = (uint64_t)(uintptr_t)host - start;
#endif
  return &g_regions[g_region_count++];
}

void guest_map(uint64_t guest, uint64_t size) { map_region(guest, size); }

void guest_map_file(uint64_t guest, uint64_t size, int fd, uint64_t offset, uint64_t file_size) {
  Region* r = map_region(guest, size);
  if (!r || offset >= file_size) return;
  /* The file's pages replace the zero pages they cover, copied on write;
   * the rest of the region stays anonymous, so nothing past the file's
   * last page is ever read from it. */
  uint64_t bytes = PAGE_UP(file_size - offset);
  if (bytes > r->size) bytes = r->size;
  if (mmap(r->host, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, (off_t)offset) == MAP_FAILED)
    host_fail("cannot map the image at guest 0x%llx: %s", (unsigned long long)r->guest, strerror(errno));
}

void guest_protect(uint64_t guest, uint64_t size, unsigned perm) {
  Region* r = find_region(PAGE_DOWN(guest), PAGE_UP(guest + size) - PAGE_DOWN(guest));
  if (!r) host_fail("no guest region at 0x%llx", (unsigned long long)guest);
  unsigned char* host = r->host + (PAGE_DOWN(guest) - r->guest);
  if (mprotect(host, PAGE_UP(guest + size) - PAGE_DOWN(guest), protection(perm)) != 0)
    host_fail("cannot protect guest memory at 0x%llx: %s", (unsigned long long)guest, strerror(errno));
}
