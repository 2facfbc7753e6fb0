// Test tool: runs discovery on a module and prints the analysis as JSON,
// so that tests can hold it against the symbols and disassembly that the
// LLVM tools show.
//
//   discovery-dump <module> [--no-address-seeds] [--no-export-seeds] [--extra-seeds <file>]
//
// The extra seeds' file holds one hexadecimal image offset a line.
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "image.h"

namespace {

std::string Num(uint64_t v) { return std::to_string(v); }

std::string Json(const kestrune::Analysis& a) {
  std::string j = "{\"functions\":[";
  for (size_t i = 0; i < a.functions.size(); ++i) {
    const auto& f = a.functions[i];
    j += std::string(i ? "," : "") + "[" + Num(f.start) + "," + Num(f.end) + "," +
         Num(f.sources) + "]";
  }
  j += "],\"jump_tables\":{";
  bool first = true;
  for (const auto& [site, targets] : a.jump_tables) {
    j += std::string(first ? "" : ",") + "\"" + Num(site) + "\":[";
    for (size_t i = 0; i < targets.size(); ++i) j += (i ? "," : "") + Num(targets[i]);
    j += "]";
    first = false;
  }
  j += "},\"unresolved_count\":" + Num(a.unresolved_count) + ",\"unresolved_sites\":[";
  for (size_t i = 0; i < a.unresolved_sites.size(); ++i)
    j += (i ? "," : "") + Num(a.unresolved_sites[i]);
  j += "],\"seeds\":{";
  first = true;
  for (const auto& [start, bits] : a.seeds) {
    j += std::string(first ? "" : ",") + "\"" + Num(start) + "\":" + Num(bits);
    first = false;
  }
  return j + "}}";
}

std::vector<uint64_t> ReadSeeds(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<uint64_t> seeds;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) seeds.push_back(std::stoull(line, nullptr, 16));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <module> [--no-address-seeds] [--no-export-seeds] [--extra-seeds <file>]\n",
                 argv[0]);
    return 2;
  }
  kestrune::DiscoveryOptions options;
  std::string seeds_file;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-address-seeds") options.address_seeds = false;
    else if (arg == "--no-export-seeds") options.export_seeds = false;
    else if (arg == "--extra-seeds" && i + 1 < argc) seeds_file = argv[++i];
    else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  try {
    if (!seeds_file.empty()) options.extra_seeds = ReadSeeds(seeds_file);
    kestrune::Image image = kestrune::LoadImage(argv[1]);
    std::puts(Json(kestrune::Discover(image, options)).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
