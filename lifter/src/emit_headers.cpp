// The three interface headers every generated C file sees: the runtime
// header, the memory header and "zr_funcs.h".
#include <string>

#include "emit.h"
#include "fastmem.h"
#include "translate/runtime_text.h"
#include "translate/translate.h"
#include "write_file.h"

namespace kestrune {
namespace {

// Functions the runtime supplies to lifted code, the trace point, and the
// tables that "zr_table.c" defines.
constexpr const char* kFuncsHeader =
    "#pragma once\n"
    "#include \"dudori_runtime.h\"\n"
    "\n"
    "/* The image's base is the module's own (dudori_runtime.c): declared\n"
    " * hidden, each function's entry reads it in one load, not through the\n"
    " * global offset table. */\n"
    "#if defined(__GNUC__)\n"
    "extern uint64_t g_module_base __attribute__((visibility(\"hidden\")));\n"
    "#endif\n"
    "\n"
    "/* Supplied by the runtime. */\n"
    "void rt_svc(GuestContext* c, uint32_t imm);\n"
    "void rt_jump(GuestContext* c, uint64_t target); /* call whatever lives at target */\n"
    "void rt_break(GuestContext* c, uint32_t imm, uint64_t pc);\n"
    "/* The game module is loaded at run time: the general model would call\n"
    " * __tls_get_addr in every function that sets the slot, where the\n"
    " * initial-exec model is one load; the slot's 8 bytes fit the static block\n"
    " * the loader keeps for such modules. */\n"
    "#if defined(__GNUC__)\n"
    "extern _Thread_local uint64_t rt_trace_pc __attribute__((tls_model(\"initial-exec\")));\n"
    "#else\n"
    "extern _Thread_local uint64_t rt_trace_pc;\n"
    "#endif\n"
    "#define RT_PC(off) (rt_trace_pc = (off))\n"
    "/* The trace point set back behind a call takes the slot's address itself,\n"
    " * out of the compiler's sight: shared with the entry's, the address would\n"
    " * be computed at every caller's entry and held in a register to the calls. */\n"
    "#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)\n"
    "#define RT_PC_BACK(off) do { uint64_t _tp; __asm__ volatile(\"movq rt_trace_pc@gottpoff(%%rip), %0\\n\\t\" "
    "\"movq %1, %%fs:(%0)\" : \"=&r\"(_tp) : \"er\"((uint64_t)(off))); } while (0)\n"
    "#else\n"
    "#define RT_PC_BACK(off) RT_PC(off)\n"
    "#endif\n"
    "\n"
    "/* A word's exact helper runs only where its native attempt gave up: it\n"
    " * keeps every register of its caller, whose values then stay in registers\n"
    " * across the call instead of going to the stack around every attempt. */\n"
    "#if defined(__clang__) && defined(__x86_64__)\n"
    "#define ZR_FP_HELPER __attribute__((preserve_all))\n"
    "#else\n"
    "#define ZR_FP_HELPER\n"
    "#endif\n"
    "/* Its callers declare it cold: the host compiler then keeps what only the\n"
    " * failed attempt's way needs (spills, copies) off the way where the\n"
    " * attempt holds. The helper's own code is compiled as any other. */\n"
    "#if defined(__GNUC__)\n"
    "#define ZR_FP_HELPER_CALLED ZR_FP_HELPER __attribute__((cold))\n"
    "#else\n"
    "#define ZR_FP_HELPER_CALLED ZR_FP_HELPER\n"
    "#endif\n"
    "\n"
    "typedef struct RtFunc { uint64_t offset; void (*fn)(GuestContext*); } RtFunc;\n"
    "extern const RtFunc rt_funcs[];\n"
    "extern const unsigned long rt_func_count;\n"
    "/* Image segments; perm bits: 1 read, 2 write, 4 execute. */\n"
    "typedef struct RtSegment { uint64_t offset, size; uint32_t perm; } RtSegment;\n"
    "extern const RtSegment rt_segments[];\n"
    "extern const unsigned long rt_segment_count;\n"
    "/* rt_load_base: 0 if the image relocates itself, else the address it was linked at. */\n"
    "extern const uint64_t rt_image_size, rt_entry, rt_load_base;\n"
    "\n"
    "/* An indirect branch's site keeps the function it reached last: the same\n"
    " * target again costs one compare; any other goes through rt_jump_slot, which\n"
    " * jumps as rt_jump does and may keep the target's function in the slot. A\n"
    " * slot starts at rt_jump_none, whose offset only its own target matches; the\n"
    " * slots lie in one section, so that a host can set them all back to it. */\n"
    "void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot);\n"
    "extern const RtFunc rt_jump_none;\n"
    "void rt_jump_slots_clear(void);\n"
    "#define RT_JUMP_CACHED(c, target) do { "
    "static const RtFunc* _js __attribute__((section(\"zr_jump_slots\"))) = &rt_jump_none; "
    "const uint64_t _jt = (target); const RtFunc* _jf = __atomic_load_n(&_js, __ATOMIC_RELAXED); "
    "if (_jf->offset == _jt - g_module_base) _jf->fn(c); else rt_jump_slot(c, _jt, &_js); } while (0)\n"
    "/* The same for a call through a register, in pieces: RT_SLOT declares the\n"
    " * site's slot and reads it; RT_SLOT_PLAIN tells whether it holds the target's\n"
    " * function and that function is plain (zr_plain_funcs, by rt_funcs' order: it\n"
    " * reads and writes only the registers the procedure call standard lets a\n"
    " * callee clobber and writes the flags before it reads them), which\n"
    " * RT_SLOT_CALL then calls; RT_SLOT_JUMP goes as RT_JUMP_CACHED does. */\n"
    "extern const unsigned char zr_plain_funcs[];\n"
    "/* A site also keeps the last function it found plain (_jp, none at first):\n"
    " * the same in its slot again needs no look-up in the tables. */\n"
    "static inline int zr_slot_plain(const RtFunc* f, const RtFunc** seen) {\n"
    "    if ((uintptr_t)f - (uintptr_t)rt_funcs >= rt_func_count * sizeof(RtFunc) || !zr_plain_funcs[f - rt_funcs]) "
    "return 0;\n"
    "    __atomic_store_n(seen, f, __ATOMIC_RELAXED);\n"
    "    return 1;\n"
    "}\n"
    "#define RT_SLOT(target) "
    "static const RtFunc* _js __attribute__((section(\"zr_jump_slots\"))) = &rt_jump_none; static const RtFunc* _jp; "
    "const uint64_t _jt = (target); const RtFunc* _jf = __atomic_load_n(&_js, __ATOMIC_RELAXED)\n"
    "#define RT_SLOT_PLAIN() (_jf->offset == _jt - g_module_base && "
    "(_jf == __atomic_load_n(&_jp, __ATOMIC_RELAXED) || zr_slot_plain(_jf, &_jp)))\n"
    "#define RT_SLOT_CALL(c) _jf->fn(c)\n"
    "#define RT_SLOT_JUMP(c) do { "
    "if (_jf->offset == _jt - g_module_base) _jf->fn(c); else rt_jump_slot(c, _jt, &_js); } while (0)\n";

}  // namespace

void EmitHeaders(const EmitOptions& options, StagedFiles& files) {
  // The translator reads the switch too; it is fixed from here on.
  zunt::dudori::g_emit_fpx = options.fpx;
  files.Write("dudori_runtime.h", "#include <math.h>\n" + zunt::dudori::RuntimeH());
  // Written in every configuration, also when zr_funcs.h does not include it.
  files.Write("zr_mem.h", options.direct_mem ? DirectMemHeader() : PageTableMemHeader());
  std::string funcs = kFuncsHeader;
  if (options.inline_mem || options.direct_mem) funcs += "#include \"zr_mem.h\"\n";
  files.Write("zr_funcs.h", funcs);
}

void EmitHeaders(const EmitOptions& options) {
  StagedFiles files(options.out_dir);
  EmitHeaders(options, files);
  files.Commit();
}

}  // namespace kestrune
