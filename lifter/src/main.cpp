// The lifter's entry: reads the command line and runs the stages in order.
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "command_line.h"
#include "emit.h"
#include "image.h"
#include "link.h"
#include "mod_options.h"
#include "patch.h"
#include "write_file.h"

namespace kestrune {
namespace {

// One image offset a line, in hexadecimal with an optional "0x"; blanks
// before the number and any text after it are ignored.
std::vector<uint64_t> ReadExtraSeeds(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open extra-seeds file " + path + ": " + std::strerror(errno));
  std::vector<uint64_t> seeds;
  uint64_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty()) continue;
    const char* begin = line.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(begin, &end, 16);
    if (end == begin || errno == ERANGE || line.find('-') < static_cast<size_t>(end - begin))
      throw std::runtime_error(path + ":" + std::to_string(number) +
                               ": expected a hexadecimal image offset, found \"" + line + "\"");
    seeds.push_back(value);
  }
  if (in.bad()) throw std::runtime_error("cannot read extra-seeds file " + path);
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

// The files of each "--patch" and "--mod" argument, and the mods' names:
// what the command line names is checked before any file is read.
struct PatchArguments {
  std::vector<std::vector<std::string>> patches, mods;
};

PatchArguments ListPatchArguments(CommandLine& cl) {
  PatchArguments listed;
  for (const std::string& argument : cl.patches) listed.patches.push_back(ListPatchFiles(argument));
  for (const std::string& argument : cl.mods) {
    std::string name = ModName(argument);
    for (const EmitOptions::Mod& m : cl.emit.mods)
      if (m.name == name) throw std::runtime_error("two --mod arguments are both named " + name);
    cl.emit.mods.push_back({name, {}});
    listed.mods.push_back(ListPatchFiles(argument));
  }
  return listed;
}

// Reads the listed files once the images are loaded, so that each IPS
// record is checked against its image's segments before it is expanded.
PatchInputs LoadPatchInputs(const CommandLine& cl, const PatchArguments& listed,
                            const std::vector<Image>& images) {
  PatchInputs in;
  auto read = [&](const std::string& argument, const std::string& path) {
    PatchFile file = ReadPatchFile(path, &images);
    file.source = argument;
    return file;
  };
  for (size_t i = 0; i < listed.patches.size(); ++i)
    for (const std::string& path : listed.patches[i]) in.patches.push_back(read(cl.patches[i], path));
  for (uint64_t k = 0; k < listed.mods.size(); ++k)
    for (const std::string& path : listed.mods[k]) {
      in.mods.push_back(read(cl.mods[k], path));
      in.mod_of.push_back(k);
    }
  return in;
}

// The output folder of a run, when there is one: every file is staged and
// the whole output takes its place at the end, so a failed run leaves the
// folder as it was.
using Output = std::optional<StagedFiles>;

void SaveReport(Output& out, const std::string& name, const std::string& text) {
  if (out) out->Write(name, text);
}

// Runs a stage on one input; its errors name the input.
template <typename Stage>
auto ForInput(const std::string& name, Stage stage) {
  try {
    return stage();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(name + ": " + e.what());
  }
}

struct PatchResults {
  std::vector<BakedWrite> baked;
  std::vector<ModWrite> mod_writes;
};

// Bakes the patches into the images and records the mods' writes.
PatchResults PatchImages(const PatchInputs& in, std::vector<Image>& images, Output& out) {
  PatchResults results;
  if (!in.patches.empty()) {
    std::string report = ApplyPatches(in.patches, images, &results.baked);
    std::fputs(report.c_str(), stdout);
    SaveReport(out, "patches.txt", report);
  }
  if (!in.mods.empty()) {
    std::string report = RecordMods(in.mods, in.mod_of, images, results.mod_writes);
    std::fputs(report.c_str(), stdout);
    SaveReport(out, "mods.txt", report);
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
  options.mod_words.clear();
  for (const auto& entry : cl.emit.modded_words)
    if (inside(entry.first)) options.mod_words.insert(entry.first - module.offset);
  auto start = std::chrono::steady_clock::now();
  Analysis analysis = ForInput(image.name, [&] { return Discover(image, options); });
  PrintDiscovery(image.name, image, analysis, SecondsSince(start));
  if (cl.validate) std::fputs(ValidateAgainstSymbols(image, analysis).c_str(), stdout);
  return analysis;
}

// Several inputs: patch them, link them into `program`, then discover each
// module and merge the results into `analysis`. Returns false when
// "--link-only" ends the run after the link.
bool RunLinked(CommandLine& cl, const PatchInputs& in, std::vector<Image>& images, Output& out,
               Image& program, Analysis& analysis) {
  PatchResults patched = PatchImages(in, images, out);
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
  SaveReport(out, "link.txt", text);
  SaveReport(out, "slots.txt", SlotsText(program.bound_slots));
  if (!report.strong_unresolved.empty()) {
    // The link report says which symbols are missing: it is kept.
    if (out) out->Commit();
    throw std::runtime_error("unresolved strong symbols");
  }
  FillModOptions(patched.mod_writes, program, offsets, cl.emit);
  if (cl.link_only) {
    if (out) out->Commit();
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

// The image offsets of the functions "--dispatch" names: an offset as
// given, a symbol at each function it names. A name that names none, or an
// offset where no function starts, is reported and left out, so that the
// count printed is of the functions the runtime's dispatch now reaches.
void ResolveDispatched(CommandLine& cl, const Image& image, const Analysis& analysis) {
  for (const std::string& item : cl.dispatched) {
    if (item.rfind("0x", 0) == 0) {
      const uint64_t offset = std::strtoull(item.c_str() + 2, nullptr, 16);
      const Function* function = analysis.Find(offset);
      if (function != nullptr && function->start == offset) cl.emit.dispatched.insert(offset);
      else std::printf("dispatch: no function starts at %s\n", item.c_str());
      continue;
    }
    size_t found = 0;
    for (const auto& [offset, name] : image.symbols) {
      if (name == item) cl.emit.dispatched.insert(offset), ++found;
    }
    if (found == 0) std::printf("dispatch: no symbol %s\n", item.c_str());
  }
  if (!cl.dispatched.empty())
    std::printf("dispatch: %zu functions only through the runtime's dispatch\n", cl.emit.dispatched.size());
}

// Writes the C output, when there is an output folder, and prints what the
// emission counted.
void EmitAndReport(CommandLine& cl, const Image& image, const Analysis& analysis, Output& out) {
  if (!out) return;
  ResolveDispatched(cl, image, analysis);
  auto start = std::chrono::steady_clock::now();
  EmitStats s = Emit(image, analysis, cl.emit, *out);
  out->Commit();
  std::printf("emitted %zu functions, %zu instructions (%zu unhandled) in %zu files; %zu calls, "
              "%zu tail calls, %zu jump tables, %zu indirect, %zu svc, %zu plt direct [%.1fs]\n",
              size_t(s.functions), size_t(s.instructions), size_t(s.unhandled), size_t(s.files),
              size_t(s.calls), size_t(s.tail_calls), size_t(s.jump_tables), size_t(s.indirect),
              size_t(s.svc), size_t(s.plt_direct), SecondsSince(start));
  if (cl.emit.fp_helpers)
    std::printf("fp helpers: %zu calls to %zu helpers, %zu FP/SIMD bodies left inline\n",
                size_t(s.fp_helper_calls), size_t(s.fp_helper_count), size_t(s.fp_left_inline));
  if (cl.emit.simd)
    std::printf("simd: %zu sites (%zu encodings) as host vector code; FP fast path at %zu sites "
                "(%zu runs tested once)\n",
                size_t(s.simd_sites), size_t(s.simd_encodings), size_t(s.fp_fast_path), size_t(s.fp_runs));
  if (!cl.emit.mods.empty())
    std::printf("mods: %zu switchable, %zu code words lifted in both versions\n",
                cl.emit.mods.size(), size_t(s.mod_words));
}

// One input: patch, discover and report.
void RunSingle(CommandLine& cl, const PatchInputs& in, std::vector<Image>& images, Output& out,
               std::chrono::steady_clock::time_point start) {
  PatchResults patched = PatchImages(in, images, out);
  Image& image = images.front();
  FillModOptions(patched.mod_writes, image, {0}, cl.emit);
  for (const auto& entry : cl.emit.modded_words) cl.discovery.mod_words.insert(entry.first);
  const std::string& input = cl.inputs.front();
  Analysis analysis = ForInput(input, [&] { return Discover(image, cl.discovery); });
  PrintDiscovery(input, image, analysis, SecondsSince(start));
  if (cl.validate) std::fputs(ValidateAgainstSymbols(image, analysis).c_str(), stdout);
  EmitAndReport(cl, image, analysis, out);
}

// Every input is read and checked before the output folder is touched.
int Run(CommandLine& cl) {
  if (!cl.extra_seeds_file.empty()) cl.discovery.extra_seeds = ReadExtraSeeds(cl.extra_seeds_file);
  PatchArguments listed = ListPatchArguments(cl);
  auto start = std::chrono::steady_clock::now();
  std::vector<Image> images;
  for (const std::string& input : cl.inputs) images.push_back(LoadImage(input));
  PatchInputs in = LoadPatchInputs(cl, listed, images);
  Output out;
  if (!cl.out_dir.empty()) {
    out.emplace(cl.out_dir, true);
    out->CreateFolder();
    cl.emit.out_dir = cl.out_dir;
  }
  if (images.size() == 1) {
    RunSingle(cl, in, images, out, start);
    return 0;
  }
  Image program;
  Analysis analysis;
  if (!RunLinked(cl, in, images, out, program, analysis)) return 0;  // "--link-only"
  EmitAndReport(cl, program, analysis, out);
  return 0;
}

// "--headers-only": only the interface headers, into a folder made with its
// parents.
int RunHeadersOnly(CommandLine& cl) {
  cl.emit.out_dir = cl.out_dir;
  StagedFiles out(cl.out_dir, true);
  EmitHeaders(cl.emit, out);
  out.Commit();
  return 0;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  kestrune::CommandLine cl;
  if (!kestrune::ParseCommandLine(argc, argv, cl)) return kestrune::kExitBadCommandLine;
#ifdef KESTRUNE_FILE_LIMIT
  cl.emit.file_limit = KESTRUNE_FILE_LIMIT;  // the tests' build (tests/tools)
#endif
  if (cl.help) {
    std::fputs(kestrune::HelpText(kestrune::ProgramName(argc, argv)).c_str(), stdout);
    return 0;
  }
  try {
    if (cl.headers_only) return kestrune::RunHeadersOnly(cl);
    return kestrune::Run(cl);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
