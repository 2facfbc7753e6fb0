// The lifter's command line: its options, their help text, and the checks
// that make a command line acceptable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit.h"

namespace kestrune {

struct CommandLine {
  std::string out_dir;
  std::string extra_seeds_file;
  uint64_t link_base = 0x8000000;
  bool validate = false;
  bool link_only = false;
  bool headers_only = false;
  bool help = false;
  std::vector<std::string> inputs;
  std::vector<std::string> patches;
  std::vector<std::string> mods;
  // Functions reached only through the runtime's dispatch: symbol names, or
  // "0x" and a hexadecimal image offset.
  std::vector<std::string> dispatched;
  DiscoveryOptions discovery;
  EmitOptions emit;
};

// Exit code of a command line that is not acceptable.
inline constexpr int kExitBadCommandLine = 2;

// Fills `cl` from the arguments. On a command line that is not acceptable,
// prints the reason and the usage to standard error and returns false.
bool ParseCommandLine(int argc, char** argv, CommandLine& cl);

// The name the usage lines give the lifter: argv[0] without its folder
// ("kestrune" without argv[0]).
std::string ProgramName(int argc, char** argv);

// The two synopsis lines; `program` is the lifter's name (ProgramName).
std::string UsageText(const std::string& program);
// The synopsis, what the lifter does and one line for each option.
std::string HelpText(const std::string& program);

}  // namespace kestrune
