// "zr_table.c" and "symbols.txt": what the runtime learns about the lifted
// image besides the code.
#include <set>
#include <string>

#include "emit_output.h"
#include "emit_text.h"

namespace kestrune {
namespace {

// Read 1, write 2, execute 4. Data that is neither writable nor executable
// stays writable when the image relocates itself (no link base).
unsigned Permission(const Segment& s, uint64_t load_base) {
  unsigned perm = s.exec ? 4 : 0;
  if (s.write) return perm + 3;
  if (s.exec) return perm + 1;
  return load_base == 0 ? 3 : 1;
}

// Which functions a call through a register may call as plain: 1 or 0 by
// rt_funcs' order, and a 0 behind them.
std::string PlainFunctions(const Analysis& analysis, const std::set<uint64_t>& plain) {
  std::string text = "const unsigned char zr_plain_funcs[] = {";
  size_t k = 0;
  for (const Function& f : analysis.functions) {
    if (k++ % 32 == 0) text += "\n   ";
    text += plain.count(f.start) ? " 1," : " 0,";
  }
  return text + " 0};\n";
}

std::string FunctionTables(const Analysis& analysis, const std::set<uint64_t>& plain) {
  std::string text;
  for (const Function& f : analysis.functions) text += "void " + FnName(f.start) + "(GuestContext* c);\n";
  text += "\nconst RtFunc rt_funcs[] = {\n";
  for (const Function& f : analysis.functions)
    text += "    {0x" + Hex(f.start) + "ULL, " + FnName(f.start) + "},\n";
  text += "};\nconst unsigned long rt_func_count = " + std::to_string(analysis.functions.size()) +
          ";\n";
  text += PlainFunctions(analysis, plain);
  // What every jump slot holds first: all ones, the offset of the address
  // just below the image, where no function starts; a branch there goes
  // through rt_jump as any other. A host that keeps no slots gets the plain
  // jump.
  text +=
      "\nstatic void rt_jump_none_fn(GuestContext* c) { rt_jump(c, g_module_base + ~0ULL); }\n"
      "const RtFunc rt_jump_none = {~0ULL, rt_jump_none_fn};\n"
      "__attribute__((weak)) void rt_jump_slot(GuestContext* c, uint64_t target, const RtFunc** slot) "
      "{ (void)slot; rt_jump(c, target); }\n"
      "extern const RtFunc* __start_zr_jump_slots[] __attribute__((weak));\n"
      "extern const RtFunc* __stop_zr_jump_slots[] __attribute__((weak));\n"
      "void rt_jump_slots_clear(void) {\n"
      "    for (const RtFunc** s = __start_zr_jump_slots; s < __stop_zr_jump_slots; ++s)\n"
      "        __atomic_store_n(s, &rt_jump_none, __ATOMIC_SEQ_CST);\n"
      "}\n";
  return text;
}

std::string ImageFacts(const Image& image, const EmitOptions& options) {
  std::string text;
  text += "const uint64_t rt_image_size = 0x" + Hex(image.bytes.size()) + "ULL;\n";
  text += "const uint64_t rt_entry = 0x" + Hex(image.entry) + "ULL;\n";
  text += "const uint64_t rt_load_base = 0x" + Hex(options.load_base) + "ULL;\n";
  text += "const RtSegment rt_segments[] = {\n";
  for (const Segment& s : image.segments)
    text += "    {0x" + Hex(s.offset) + "ULL, 0x" + Hex(s.mem_size) + "ULL, " +
            std::to_string(Permission(s, options.load_base)) + "},\n";
  text += "};\nconst unsigned long rt_segment_count = " + std::to_string(image.segments.size()) +
          ";\n";
  if (options.direct_mem)
    text += "const unsigned long long zr_mem_direct_base = 0x" + Hex(0x400000000000) + "ULL;\n";
  return text;
}

std::string ModTables(const EmitOptions& options) {
  std::string text =
      "\n/* Mods switched at run time (--mod): the runtime sets zr_mod_on and writes the enabled "
      "ones' bytes. */\n"
      "typedef struct ZrModWrite { unsigned long long offset; unsigned long long size; const "
      "unsigned char* bytes; } ZrModWrite;\n"
      "typedef struct ZrMod { const char* name; unsigned long long first_write, write_count; } "
      "ZrMod;\n"
      "typedef struct ZrModTable { unsigned long long count; const ZrMod* mods; const ZrModWrite* "
      "writes; unsigned char* on; } ZrModTable;\n";
  const std::string count = std::to_string(options.mods.size());
  text += "unsigned char zr_mod_on[" + count + "];\n";
  std::string mods, writes;
  uint64_t number = 0;
  for (const EmitOptions::Mod& mod : options.mods) {
    mods += "    {\"" + LiteralSafe(mod.name) + "\", " + std::to_string(number) + ", " +
            std::to_string(mod.writes.size()) + "},\n";
    for (const auto& [offset, bytes] : mod.writes) {
      const std::string n = std::to_string(number++);
      text += "static const unsigned char zr_mod_bytes_" + n + "[] = {";
      for (uint8_t b : bytes) text += std::to_string(b) + ",";
      text += "};\n";
      writes += "    {0x" + Hex(offset) + "ULL, " + std::to_string(bytes.size()) +
                ", zr_mod_bytes_" + n + "},\n";
    }
  }
  text += "static const ZrModWrite zr_mod_writes[] = {\n" + writes + "};\n";
  text += "static const ZrMod zr_mods[] = {\n" + mods + "};\n";
  text += "const ZrModTable zr_mod_table = {" + count + ", zr_mods, zr_mod_writes, zr_mod_on};\n";
  return text;
}

}  // namespace

std::string TableSource(const Image& image, const Analysis& analysis, const EmitOptions& options,
                        const std::set<uint64_t>& plain, const std::vector<uint64_t>& flags_dead_slot_sites) {
  std::string text = "#include \"zr_funcs.h\"\n\n";
  text += FunctionTables(analysis, plain);
  if (!flags_dead_slot_sites.empty()) text += FlagsDeadAtDefinition();
  text += ImageFacts(image, options);
  if (!options.mods.empty()) text += ModTables(options);
  return text;
}

std::string SymbolList(const Image& image) {
  std::string text;
  for (const auto& [offset, name] : image.symbols) text += Hex(offset) + " " + LineSafe(name) + "\n";
  return text;
}

}  // namespace kestrune
