/* Start-up: a static position-independent program first applies its own
 * relative relocations; then main runs with argc, argv and envp. */
#include <stdint.h>
#include <stdlib.h>

int main(int argc, char** argv, char** envp);

/* The ELF header, mapped with the first segment. */
extern const unsigned char __ehdr_start[] __attribute__((visibility("hidden")));

enum { kEtDyn = 3, kPtDynamic = 2, kDtNull = 0, kDtRela = 7, kDtRelaSize = 8, kRelative = 1027 };

static uint64_t Read64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

static uint32_t Read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* A position-independent program is linked at 0, so its base is where its
 * header lies. Nothing here may use a relocated pointer. */
static void Relocate(void) {
  const unsigned char* header = __ehdr_start;
  if ((header[16] | header[17] << 8) != kEtDyn) return;
  uintptr_t base = (uintptr_t)header;
  const unsigned char* phdr = header + Read64(header + 32);
  unsigned count = header[56] | header[57] << 8, size = header[54] | header[55] << 8;
  const uint64_t* dynamic = 0;
  for (unsigned i = 0; i < count; ++i, phdr += size)
    if (Read32(phdr) == kPtDynamic) dynamic = (const uint64_t*)(base + Read64(phdr + 16));
  if (!dynamic) return;
  uint64_t rela = 0, rela_size = 0;
  for (; dynamic[0] != kDtNull; dynamic += 2) {
    if (dynamic[0] == kDtRela) rela = dynamic[1];
    if (dynamic[0] == kDtRelaSize) rela_size = dynamic[1];
  }
  for (const uint64_t* r = (const uint64_t*)(base + rela); rela_size >= 24; r += 3, rela_size -= 24)
    if ((uint32_t)r[1] == kRelative) *(uint64_t*)(base + r[0]) = base + r[2];
}

__attribute__((noreturn, used)) void __guest_start(uint64_t* sp) {
  Relocate();
  int argc = (int)sp[0];
  char** argv = (char**)(sp + 1);
  exit(main(argc, argv, argv + argc + 1));
}
