// The lifter's entry: reads the command line and runs the stages in order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit.h"
#include "image.h"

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

void PrintLoaded(const std::string& name, const Image& image, double seconds) {
  std::printf("%s: %s, .text 0x%llx-0x%llx, %zu relocations, %zu FDEs [%.1fs]\n", name.c_str(),
              image.kind.c_str(), static_cast<unsigned long long>(image.text_start),
              static_cast<unsigned long long>(image.text_end), image.relocations.size(),
              image.fde_starts.size(), seconds);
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

// One input: load, discover and report.
int RunSingle(CommandLine& cl) {
  const std::string& input = cl.inputs.front();
  auto start = std::chrono::steady_clock::now();
  Image image = LoadImage(input);
  Analysis analysis = Discover(image, cl.discovery);
  PrintDiscovery(input, image, analysis, SecondsSince(start));
  if (cl.validate) std::fputs(ValidateAgainstSymbols(image, analysis).c_str(), stdout);
  return 0;
}

int Run(CommandLine& cl) {
  if (!cl.extra_seeds_file.empty()) cl.discovery.extra_seeds = ReadExtraSeeds(cl.extra_seeds_file);
  if (!cl.out_dir.empty()) {
    std::filesystem::create_directories(cl.out_dir);
    cl.emit.out_dir = cl.out_dir;
  }
  if (cl.inputs.size() == 1) return RunSingle(cl);
  for (const std::string& input : cl.inputs) {
    auto start = std::chrono::steady_clock::now();
    Image image = LoadImage(input);
    PrintLoaded(cl.inputs.size() == 1 ? input : image.name, image, SecondsSince(start));
  }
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
