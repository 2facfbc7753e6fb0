// The lifter's entry: reads the command line and runs the stages in order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit.h"
#include "image.h"
#include "link.h"
#include "mod_options.h"
#include "patch.h"
#include "write_file.h"

namespace kestrune {
namespace {

struct CommandLine {
  std::string out_dir;
  std::string extra_seeds_file;
  uint64_t link_base = 0x8000000;
  bool validate = false;
  bool link_only = false;
  bool headers_only = false;
  std::vector<std::string> inputs;
  std::vector<std::string> patches;
  std::vector<std::string> mods;
  DiscoveryOptions discovery;
  EmitOptions emit;
};

constexpr int kExitBadCommandLine = 2;

void PrintUsage(const char* program) {
  std::fprintf(stderr,
               "usage: %s <input>... -o <out_dir> [--validate] [--no-address-seeds] "
               "[--no-export-seeds] [--extra-seeds <file>] [--no-trace-pc | --trace-pc=func] "
               "[--no-fpx] [--no-fp-helpers] [--no-simd] [--no-direct-mem | --inline-mem] "
               "[--base <hex>] [--link-only] [--patch <file | dir>]... [--mod <file | dir>]...\n"
               "       %s --headers-only -o <out_dir> [--no-fpx] [--no-direct-mem | --inline-mem]\n",
               program, program);
}

// Unsigned hexadecimal as strtoull reads it: leading blanks, an optional
// "0x", and anything after the number ignored. No number at all is an error.
uint64_t ParseHex(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  unsigned long long value = std::strtoull(begin, &end, 16);
  if (end == begin) throw std::invalid_argument("stoull");
  return value;
}

// Options that take no value. Returns false for an unknown argument.
bool ApplyFlag(CommandLine& cl, const std::string& arg) {
  EmitOptions& e = cl.emit;
  if (arg == "--validate") cl.validate = true;
  else if (arg == "--no-export-seeds") cl.discovery.export_seeds = false;
  else if (arg == "--no-address-seeds") cl.discovery.address_seeds = false;
  else if (arg == "--no-trace-pc") e.trace_pc = 0;
  else if (arg == "--trace-pc=func") e.trace_pc = 1;
  else if (arg == "--no-fpx") e.fpx = false;
  else if (arg == "--fp-helpers") e.fp_helpers = true;
  else if (arg == "--no-fp-helpers") e.fp_helpers = false;
  else if (arg == "--no-simd") e.simd = false;
  else if (arg == "--inline-mem") e.inline_mem = true, e.direct_mem = false;
  else if (arg == "--direct-mem") e.inline_mem = false, e.direct_mem = true;
  else if (arg == "--no-direct-mem") e.direct_mem = false;
  else if (arg == "--link-only") cl.link_only = true;
  else if (arg == "--headers-only") cl.headers_only = true;
  else return false;
  return true;
}

// Options that take the next argument as their value.
bool ApplyValueOption(CommandLine& cl, const std::string& arg, const std::string& value) {
  if (arg == "-o") cl.out_dir = value;
  else if (arg == "--extra-seeds") cl.extra_seeds_file = value;
  else if (arg == "--base") cl.link_base = ParseHex(value);
  else if (arg == "--patch") cl.patches.push_back(value);
  else if (arg == "--mod") cl.mods.push_back(value);
  else return false;
  return true;
}

// Fills `cl`; on a bad command line prints the reason and returns false.
bool ParseCommandLine(int argc, char** argv, CommandLine& cl) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 < argc && ApplyValueOption(cl, arg, argv[i + 1])) {
      ++i;
    } else if (ApplyFlag(cl, arg)) {
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return false;
    } else {
      cl.inputs.push_back(arg);
    }
  }
  bool acceptable = cl.headers_only ? !cl.out_dir.empty() && cl.inputs.empty()
                                    : !cl.inputs.empty() && (!cl.out_dir.empty() || cl.validate);
  if (!acceptable) PrintUsage(argv[0]);
  return acceptable;
}

std::vector<uint64_t> ReadExtraSeeds(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open extra-seeds file " + path);
  std::vector<uint64_t> seeds;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) seeds.push_back(ParseHex(line));
  return seeds;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintDiscovery(const std::string& name, const Image& image, const Analysis& analysis,
                    double seconds) {
  std::printf("%s: %s, .text 0x%llx-0x%llx, %zu relocations, %zu FDEs, %zu functions, "
              "%zu jump tables (%zu unresolved) [%.1fs]\n",
              name.c_str(), image.kind.c_str(), static_cast<unsigned long long>(image.text_start),
              static_cast<unsigned long long>(image.text_end), image.relocations.size(),
              image.fde_starts.size(), analysis.functions.size(), analysis.jump_tables.size(),
              static_cast<size_t>(analysis.unresolved_count), seconds);
}

// The patch and mod files named on the command line, loaded before any image.
struct PatchInputs {
  std::vector<PatchFile> patches;
  std::vector<PatchFile> mods;
  std::vector<uint64_t> mod_of;  // the "--mod" argument each mod file came from
};

// A mod is named after its folder, or after its file without the extension.
std::string ModName(const std::string& argument) {
  std::filesystem::path path = std::filesystem::path(argument).lexically_normal();
  if (path.filename().empty()) path = path.parent_path();
  return std::filesystem::is_directory(path) ? path.filename().string() : path.stem().string();
}

PatchInputs LoadPatchInputs(CommandLine& cl) {
  PatchInputs in;
  for (const std::string& argument : cl.patches)
    for (PatchFile& f : LoadPatches(argument)) in.patches.push_back(std::move(f));
  for (uint64_t k = 0; k < cl.mods.size(); ++k) {
    std::string name = ModName(cl.mods[k]);
    for (const EmitOptions::Mod& m : cl.emit.mods)
      if (m.name == name) throw std::runtime_error("two --mod arguments are both named " + name);
    cl.emit.mods.push_back({name, {}});
    for (PatchFile& f : LoadPatches(cl.mods[k])) {
      in.mods.push_back(std::move(f));
      in.mod_of.push_back(k);
    }
  }
  return in;
}

// Saves a report in the output folder, if there is one. Failing to write it
// fails the run: the runtime would trust a stale file of an earlier lift.
void SaveReport(const CommandLine& cl, const std::string& name, const std::string& text) {
  if (!cl.out_dir.empty()) WriteFile(cl.out_dir + "/" + name, text);
}

struct PatchResults {
  std::vector<BakedWrite> baked;
  std::vector<ModWrite> mod_writes;
};

// Bakes the patches into the images and records the mods' writes.
PatchResults PatchImages(const CommandLine& cl, const PatchInputs& in, std::vector<Image>& images) {
  PatchResults results;
  if (!in.patches.empty()) {
    std::string report = ApplyPatches(in.patches, images, &results.baked);
    std::fputs(report.c_str(), stdout);
    SaveReport(cl, "patches.txt", report);
  }
  if (!in.mods.empty()) {
    std::string report = RecordMods(in.mods, in.mod_of, images, results.mod_writes);
    std::fputs(report.c_str(), stdout);
    SaveReport(cl, "mods.txt", report);
  }
  return results;
}

// Discovery of one linked module on its own image: the extra seeds and the
// bound-slot targets that fall inside it, made module-relative.
Analysis DiscoverModule(const CommandLine& cl, const Image& image, const LinkedModule& module,
                        const std::map<uint64_t, uint64_t>& bound_slots) {
  auto inside = [&](uint64_t a) { return a >= module.offset && a - module.offset < module.size; };
  DiscoveryOptions options = cl.discovery;
  options.extra_seeds.clear();
  options.linked_seeds.clear();
  for (uint64_t seed : cl.discovery.extra_seeds)
    if (inside(seed)) options.extra_seeds.push_back(seed - module.offset);
  for (const auto& [slot, target] : bound_slots)
    if (inside(target)) options.linked_seeds.push_back(target - module.offset);
  auto start = std::chrono::steady_clock::now();
  Analysis analysis = Discover(image, options);
  PrintDiscovery(image.name, image, analysis, SecondsSince(start));
  if (cl.validate) std::fputs(ValidateAgainstSymbols(image, analysis).c_str(), stdout);
  return analysis;
}

// Several inputs: patch them, link them into `program`, then discover each
// module and merge the results into `analysis`. Returns false when
// "--link-only" ends the run after the link.
bool RunLinked(CommandLine& cl, const PatchInputs& in, Image& program, Analysis& analysis) {
  std::vector<Image> images;
  for (const std::string& input : cl.inputs) images.push_back(LoadImage(input));
  PatchResults patched = PatchImages(cl, in, images);
  auto start = std::chrono::steady_clock::now();
  LinkReport report;
  program = Link(images, cl.link_base, report);
  std::vector<uint64_t> offsets;
  for (const LinkedModule& m : report.modules) offsets.push_back(m.offset);
  CheckBakedWritesHold(patched.baked, images, offsets, program);
  std::string text = report.Text();
  std::fputs(text.c_str(), stdout);
  std::printf("linked at 0x%llx: 0x%zx bytes [%.1fs]\n", static_cast<unsigned long long>(cl.link_base),
              program.bytes.size(), SecondsSince(start));
  SaveReport(cl, "link.txt", text);
  SaveReport(cl, "slots.txt", SlotsText(program.bound_slots));
  if (!report.strong_unresolved.empty()) throw std::runtime_error("unresolved strong symbols");
  FillModOptions(patched.mod_writes, program, offsets, cl.emit);
  if (cl.link_only) {
    std::printf("%zu GOT slots statically bound\n", program.bound_slots.size());
    return false;
  }
  std::vector<Analysis> analyses;
  for (size_t i = 0; i < images.size(); ++i)
    analyses.push_back(DiscoverModule(cl, images[i], report.modules[i], program.bound_slots));
  analysis = MergeAnalyses(std::move(analyses), report.modules);
  std::printf("%zu GOT slots statically bound\n", program.bound_slots.size());
  cl.emit.load_base = cl.link_base;
  return true;
}

// Writes the C output, when there is an output folder, and prints what the
// emission counted.
void EmitAndReport(const CommandLine& cl, const Image& image, const Analysis& analysis) {
  if (cl.out_dir.empty()) return;
  auto start = std::chrono::steady_clock::now();
  EmitStats s = Emit(image, analysis, cl.emit);
  std::printf("emitted %zu functions, %zu instructions (%zu unhandled) in %zu files; %zu calls, "
              "%zu tail calls, %zu jump tables, %zu indirect, %zu svc, %zu plt direct [%.1fs]\n",
              size_t(s.functions), size_t(s.instructions), size_t(s.unhandled), size_t(s.files),
              size_t(s.calls), size_t(s.tail_calls), size_t(s.jump_tables), size_t(s.indirect),
              size_t(s.svc), size_t(s.plt_direct), SecondsSince(start));
  if (cl.emit.fp_helpers)
    std::printf("fp helpers: %zu calls to %zu helpers, %zu FP/SIMD bodies left inline\n",
                size_t(s.fp_helper_calls), size_t(s.fp_helper_count), size_t(s.fp_left_inline));
  if (cl.emit.simd)
    std::printf("simd: %zu sites (%zu encodings) as host vector code; FP fast path at %zu sites\n",
                size_t(s.simd_sites), size_t(s.simd_encodings), size_t(s.fp_fast_path));
  if (!cl.emit.mods.empty())
    std::printf("mods: %zu switchable, %zu code words lifted in both versions\n",
                cl.emit.mods.size(), size_t(s.mod_words));
}

// One input: load, patch, discover and report.
int RunSingle(CommandLine& cl, const PatchInputs& in) {
  const std::string& input = cl.inputs.front();
  auto start = std::chrono::steady_clock::now();
  std::vector<Image> images{LoadImage(input)};
  PatchResults patched = PatchImages(cl, in, images);
  Image& image = images.front();
  FillModOptions(patched.mod_writes, image, {0}, cl.emit);
  Analysis analysis = Discover(image, cl.discovery);
  PrintDiscovery(input, image, analysis, SecondsSince(start));
  if (cl.validate) std::fputs(ValidateAgainstSymbols(image, analysis).c_str(), stdout);
  EmitAndReport(cl, image, analysis);
  return 0;
}

int Run(CommandLine& cl) {
  if (!cl.extra_seeds_file.empty()) cl.discovery.extra_seeds = ReadExtraSeeds(cl.extra_seeds_file);
  if (!cl.out_dir.empty()) {
    std::filesystem::create_directories(cl.out_dir);
    cl.emit.out_dir = cl.out_dir;
  }
  PatchInputs in = LoadPatchInputs(cl);
  if (cl.inputs.size() == 1) return RunSingle(cl, in);
  Image program;
  Analysis analysis;
  if (!RunLinked(cl, in, program, analysis)) return 0;  // "--link-only"
  EmitAndReport(cl, program, analysis);
  return 0;
}

// "--headers-only": only the interface headers, into a folder made with its
// parents.
int RunHeadersOnly(CommandLine& cl) {
  std::filesystem::create_directories(cl.out_dir);
  cl.emit.out_dir = cl.out_dir;
  EmitHeaders(cl.emit);
  return 0;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  kestrune::CommandLine cl;
  try {
    if (!kestrune::ParseCommandLine(argc, argv, cl)) return kestrune::kExitBadCommandLine;
  } catch (const std::exception& e) {
    // Only a "--base" value that is not a number gets here.
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  try {
    if (cl.headers_only) return kestrune::RunHeadersOnly(cl);
    return kestrune::Run(cl);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
