/* Loader fixture: exported and local functions, function pointers in data
   (relative relocations), an imported function called through the PLT (a
   jump slot), imported data through the GOT (GLOB_DAT), an absolute pointer
   to an import (ABS64), initialiser and finaliser arrays and zero-filled
   data. */

extern int import_fn(int);
extern int import_data;

static int twice(int v) { return 2 * v; }
static int thrice(int v) { return 3 * v; }

int (*table[])(int) = {twice, thrice};
int (*import_pointer)(int) = import_fn;
int zero_filled[512];

static void on_load(void) { zero_filled[0] = 1; }
static void on_unload(void) { zero_filled[1] = 1; }
void (*init_entries[])(void) __attribute__((section(".init_array"))) = {on_load};
void (*fini_entries[])(void) __attribute__((section(".fini_array"))) = {on_unload};

__attribute__((noinline)) int exported_one(int v) { return table[v & 1](v) + import_data; }

__attribute__((weak)) int exported_weak(int v) { return import_fn(v) + 1; }

int module_main(void) { return exported_one(3) + exported_weak(4) + zero_filled[7]; }
