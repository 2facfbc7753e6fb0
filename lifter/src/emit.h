// Settings and counters of the C emission stage.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

struct EmitOptions {
  struct Mod {
    std::string name;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;  // image offset, bytes
  };

  std::string out_dir;
  int32_t trace_pc = 2;  // 0 none, 1 per function, 2 per instruction
  bool fpx = true;
  bool fp_helpers = true;
  bool simd = true;
  bool inline_mem = false;
  bool direct_mem = true;
  // The general registers in copies of each function's own, stored into the
  // record only where a callee, the caller or the runtime can see them.
  bool register_locals = true;
  uint64_t file_limit = 0x400000;
  uint64_t load_base = 0;
  std::vector<Mod> mods;
  // Code words that switchable mods replace: (mod index, replacement word).
  std::map<uint64_t, std::vector<std::pair<uint64_t, uint32_t>>> modded_words;
  // Image offsets of functions that the runtime may override: every call
  // of one, and every branch into it, goes through the runtime's dispatch
  // instead of a C call, so that the override runs.
  std::set<uint64_t> dispatched;
};

struct EmitStats {
  uint64_t functions = 0, instructions = 0, unhandled = 0, files = 0, calls = 0,
           tail_calls = 0, indirect = 0, jump_tables = 0, svc = 0, plt_direct = 0,
           fp_helper_calls = 0, fp_helper_count = 0, fp_left_inline = 0,
           fp_fast_path = 0, fp_runs = 0, simd_sites = 0, simd_encodings = 0, mod_words = 0;
};

class StagedFiles;

// Stages "dudori_runtime.h", "zr_mem.h" and "zr_funcs.h" in `files` and
// fixes the translator's FPX1 switch from `fpx`. Throws "cannot write ...".
void EmitHeaders(const EmitOptions& options, StagedFiles& files);
// The same, written into `out_dir` at once.
void EmitHeaders(const EmitOptions& options);

struct Image;
struct Analysis;

// Stages every generated file in `files` (after the headers): function and
// FP helper files, the vector header when used, "dudori_runtime.c",
// "zr_table.c", "image.bin" and "symbols.txt"; function files of an earlier
// lift that this one did not write go at the commit. Throws
// std::runtime_error.
EmitStats Emit(const Image& image, const Analysis& analysis, const EmitOptions& options,
               StagedFiles& files);
// The same, written into `out_dir` at once.
EmitStats Emit(const Image& image, const Analysis& analysis, const EmitOptions& options);

}  // namespace kestrune
