/* Runs a Lua script given in the program: a few typical script loads. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"

/* Runs one Lua script on a private allocator and prints its five results. main opens a state on
   Alloc, loads the base, table and string libraries, compiles the script, passes it the size n and
   reads the results from the stack. Alloc carves blocks from arena and recycles them through
   free_lists. */
static const char* kScript =
    "local n = ...\n"
    "local function fib(k) if k < 2 then return k end return fib(k-1) + fib(k-2) end\n"
    "local t = {}\n"
    "for i = 1, n * 1000 do t[i] = (i * 7919) % 1000 end\n"
    "table.sort(t)\n"
    "local s = 0\n"
    "for i = 1, #t, 3 do s = s + t[i] end\n"
    "local words = {}\n"
    "for i = 1, n * 100 do words[#words + 1] = string.format('w%d', i % 97) end\n"
    "local text = table.concat(words, ' ')\n"
    "local count = 0\n"
    "for w in string.gmatch(text, 'w(%d+)') do count = count + tonumber(w) end\n"
    "local obj = {}\n"
    "for i = 1, n * 200 do obj['k' .. (i % 500)] = (obj['k' .. (i % 500)] or 0) + i end\n"
    "local acc = 0\n"
    "for k, v in pairs(obj) do acc = acc + v end\n"
    "local x = 0.5\n"
    "for i = 1, n * 1000 do x = x * 1.0000001 + (i % 13) * 0.001 end\n"
    "return fib(20 + n // 50), s, count, acc, string.format('%.6f', x)\n";

/* Power-of-two size classes over one arena, each with its own free list:
   the same allocator in both builds, and the test C library's heap is
   too small for the larger runs. */
static char arena[128 << 20] __attribute__((aligned(16)));
static size_t arena_used;
static void* free_lists[40];
/* The smallest k from 4 up with 2^k >= n: 100 bytes give class 7, a 128-byte block. The floor of
   16 bytes leaves room for the list link and keeps blocks aligned to 16. */
static int ClassOf(size_t n) { int k = 4; while (((size_t)1 << k) < n) ++k; return k; }
/* Lua's one entry for allocating, resizing and freeing. old is a block size only when p is not
   null, so it is read only then. */
static void* Alloc(void* ud, void* p, size_t old, size_t n) {
    (void)ud;
    if (n == 0) {
        if (p) { int k = ClassOf(old); *(void**)p = free_lists[k]; free_lists[k] = p; }
        return 0;
    }
    /* Growing from 70 to 120 bytes stays in class 7, so the block already has the room. */
    if (p && ClassOf(old) == ClassOf(n)) return p;
    int k = ClassOf(n);
    void* q = free_lists[k];
    if (q) free_lists[k] = *(void**)q;
    else {
        size_t bytes = (size_t)1 << k;
        if (arena_used + bytes > sizeof arena) return 0;
        q = arena + arena_used;
        arena_used += bytes;
    }
    if (p) {
        /* The copy comes before p joins its free list, because the link overwrites the first bytes
           of p. */
        memcpy(q, p, old < n ? old : n);
        int j = ClassOf(old); *(void**)p = free_lists[j]; free_lists[j] = p;
    }
    return q;
}

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 10;
    lua_State* L = lua_newstate(Alloc, 0);
    luaL_requiref(L, "_G", luaopen_base, 1);
    luaL_requiref(L, "table", luaopen_table, 1);
    luaL_requiref(L, "string", luaopen_string, 1);
    /* Each luaL_requiref leaves its module on the stack; clearing them makes the script's results
       land in slots 1 to 5. */
    lua_settop(L, 0);
    if (luaL_loadstring(L, kScript) != LUA_OK) { printf("load: %s\n", lua_tostring(L, -1)); return 1; }
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 5, 0) != LUA_OK) { printf("run: %s\n", lua_tostring(L, -1)); return 2; }
    printf("fib %lld sum %lld count %lld acc %lld x %s\n", (long long)lua_tointeger(L, 1), (long long)lua_tointeger(L, 2),
           (long long)lua_tointeger(L, 3), (long long)lua_tointeger(L, 4), lua_tostring(L, 5));
    lua_close(L);
    return 0;
}
