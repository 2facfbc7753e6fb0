// Parsing of the lifter's command line. One table holds every option with
// its effect and its help line, so the help names exactly what is parsed.
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kestrune {
namespace {

// A command line that is not acceptable, with the reason.
class BadCommandLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unsigned hexadecimal with an optional "0x" and nothing else.
bool ParseHexAddress(const std::string& text, uint64_t& value) {
  std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  errno = 0;
  unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, 16);
  if (errno == ERANGE) return false;
  value = parsed;
  return true;
}

struct Option {
  const char* name;
  const char* value;  // the value's placeholder in the help; null for a flag
  const char* needs;  // what a missing value should have been
  const char* help;
  void (*apply)(CommandLine& cl, const std::string& value);
};

// In the order the help lists them.
const Option kOptions[] = {
    {"-o", "<out_dir>", "an output folder",
     "write the C output and reports here (made with its parents)",
     [](CommandLine& cl, const std::string& v) { cl.out_dir = v; }},
    {"--validate", nullptr, nullptr,
     "compare the functions found with the function symbols",
     [](CommandLine& cl, const std::string&) { cl.validate = true; }},
    {"--no-export-seeds", nullptr, nullptr, "do not start functions at exported symbols",
     [](CommandLine& cl, const std::string&) { cl.discovery.export_seeds = false; }},
    {"--no-address-seeds", nullptr, nullptr,
     "do not start functions at addresses formed by ADR, ADRP",
     [](CommandLine& cl, const std::string&) { cl.discovery.address_seeds = false; }},
    {"--extra-seeds", "<file>", "a file",
     "also start functions at these image offsets (hex, one a line)",
     [](CommandLine& cl, const std::string& v) { cl.extra_seeds_file = v; }},
    {"--no-trace-pc", nullptr, nullptr, "no trace points in the generated code",
     [](CommandLine& cl, const std::string&) { cl.emit.trace_pc = 0; }},
    {"--trace-pc=func", nullptr, nullptr,
     "one trace point per function (default: per instruction)",
     [](CommandLine& cl, const std::string&) { cl.emit.trace_pc = 1; }},
    {"--no-fpx", nullptr, nullptr,
     "floating point by exact emulation only, no native fast path",
     [](CommandLine& cl, const std::string&) { cl.emit.fpx = false; }},
    {"--fp-helpers", nullptr, nullptr,
     "share floating-point and SIMD bodies as helpers (default)",
     [](CommandLine& cl, const std::string&) { cl.emit.fp_helpers = true; }},
    {"--no-fp-helpers", nullptr, nullptr,
     "keep each floating-point and SIMD body in its function",
     [](CommandLine& cl, const std::string&) { cl.emit.fp_helpers = false; }},
    {"--no-simd", nullptr, nullptr,
     "no host vector code: SIMD words through the translator",
     [](CommandLine& cl, const std::string&) { cl.emit.simd = false; }},
    {"--inline-mem", nullptr, nullptr, "guest memory through an inline page-table walk",
     [](CommandLine& cl, const std::string&) { cl.emit.inline_mem = true, cl.emit.direct_mem = false; }},
    {"--direct-mem", nullptr, nullptr, "guest memory through a fixed host window (default)",
     [](CommandLine& cl, const std::string&) { cl.emit.inline_mem = false, cl.emit.direct_mem = true; }},
    {"--no-direct-mem", nullptr, nullptr,
     "guest memory through the runtime's page-table helpers",
     [](CommandLine& cl, const std::string&) { cl.emit.direct_mem = false; }},
    {"--base", "<hex>", "a hexadecimal address",
     "where several inputs are linked (default 0x8000000)",
     [](CommandLine& cl, const std::string& v) {
       if (!ParseHexAddress(v, cl.link_base))
         throw BadCommandLine("--base needs a hexadecimal address, not \"" + v + "\"");
     }},
    {"--link-only", nullptr, nullptr,
     "stop after the link (writes link.txt and slots.txt)",
     [](CommandLine& cl, const std::string&) { cl.link_only = true; }},
    {"--patch", "<file | dir>", "a patch file or folder",
     "bake IPS, IPS32 or .pchtxt patches in (repeatable)",
     [](CommandLine& cl, const std::string& v) { cl.patches.push_back(v); }},
    {"--mod", "<file | dir>", "a mod file or folder",
     "add a mod switched on at run time (repeatable)",
     [](CommandLine& cl, const std::string& v) { cl.mods.push_back(v); }},
    {"--dispatch", "<name | 0xoffset>", "a function",
     "reach it only through the runtime, so its override sees every call (repeatable)",
     [](CommandLine& cl, const std::string& v) {
       uint64_t offset = 0;
       if (v.empty() || (v.rfind("0x", 0) == 0 && !ParseHexAddress(v, offset)))
         throw BadCommandLine("--dispatch needs a symbol or \"0x\" and a hexadecimal offset, not \"" + v + "\"");
       cl.dispatched.push_back(v);
     }},
    {"--headers-only", nullptr, nullptr, "write only the interface headers",
     [](CommandLine& cl, const std::string&) { cl.headers_only = true; }},
    {"-h, --help", nullptr, nullptr, "print this help and exit",
     [](CommandLine& cl, const std::string&) { cl.help = true; }},
};

const Option* FindOption(const std::string& arg) {
  for (const Option& option : kOptions) {
    std::string name = option.name;
    if (name == "-h, --help" ? arg == "-h" || arg == "--help" : arg == name) return &option;
  }
  return nullptr;
}

// True when two input paths name the same file.
bool SameInput(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  fs::path pa = fs::absolute(a, ec).lexically_normal(), pb = fs::absolute(b, ec).lexically_normal();
  return !ec && pa == pb;
}

// The options the headers-only form takes besides itself: those that shape
// the headers.
bool ShapesHeaders(const std::string& option) {
  for (const char* name : {"--headers-only", "-o", "--no-fpx", "--no-direct-mem", "--inline-mem", "--direct-mem"})
    if (option == name) return true;
  return false;
}

// `given`: the options on the command line, in order.
void CheckAcceptable(const CommandLine& cl, const std::vector<std::string>& given) {
  if (cl.headers_only) {
    for (const std::string& option : given)
      if (!ShapesHeaders(option)) throw BadCommandLine("--headers-only and " + option + " cannot go together");
    if (!cl.inputs.empty()) throw BadCommandLine("--headers-only takes no input: " + cl.inputs.front());
    if (cl.out_dir.empty()) throw BadCommandLine("--headers-only needs -o <out_dir>");
    return;
  }
  if (cl.inputs.empty()) throw BadCommandLine("no input: name the modules to lift");
  if (cl.out_dir.empty() && !cl.validate) throw BadCommandLine("nothing to do: give -o <out_dir> or --validate");
  if (cl.link_only && cl.inputs.size() < 2) throw BadCommandLine("--link-only is for two inputs or more");
  for (size_t i = 0; i < cl.inputs.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (SameInput(cl.inputs[j], cl.inputs[i]))
        throw BadCommandLine("input given twice: " + cl.inputs[i] +
                             (cl.inputs[i] == cl.inputs[j] ? "" : " (the same file as " + cl.inputs[j] + ")"));
}

}  // namespace

std::string ProgramName(int argc, char** argv) {
  const std::string invoked = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const std::string name = invoked.substr(invoked.find_last_of('/') + 1);
  return name.empty() ? "kestrune" : name;
}

std::string UsageText(const std::string& program) {
  return "usage: " + program +
         " <input>... -o <out_dir> [--validate] [--no-address-seeds] [--no-export-seeds] "
         "[--extra-seeds <file>] [--no-trace-pc | --trace-pc=func] [--no-fpx] [--no-fp-helpers] "
         "[--no-simd] [--no-direct-mem | --inline-mem] [--base <hex>] [--link-only] "
         "[--patch <file | dir>]... [--mod <file | dir>]... [--dispatch <name | 0xoffset>]...\n"
         "       " + program + " --headers-only -o <out_dir> [--no-fpx] [--no-direct-mem | --inline-mem]\n";
}

std::string HelpText(const std::string& program) {
  std::string text = UsageText(program) +
                     "\n"
                     "Lifts AArch64 modules (ELF64, NRO, NSO) to C. Several inputs are linked\n"
                     "into one program first. --validate without -o writes nothing.\n"
                     "\n"
                     "options:\n";
  for (const Option& option : kOptions) {
    std::string head = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
    head.resize(std::max<size_t>(head.size() + 2, 24), ' ');
    text += head + option.help + "\n";
  }
  return text + "\nexit code: 0 success, 1 failure (\"error: ...\"), 2 bad command line\n";
}

bool ParseCommandLine(int argc, char** argv, CommandLine& cl) {
  const std::string program = ProgramName(argc, argv);
  try {
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      const Option* option = FindOption(arg);
      if (option != nullptr) given.push_back(arg);
      if (option != nullptr && option->value != nullptr) {
        if (i + 1 == argc) throw BadCommandLine(arg + " needs " + option->needs);
        option->apply(cl, argv[++i]);
      } else if (option != nullptr) {
        option->apply(cl, "");
      } else if (!arg.empty() && arg[0] == '-') {
        throw BadCommandLine("unknown argument " + arg);
      } else {
        cl.inputs.push_back(arg);
      }
    }
    if (!cl.help) CheckAcceptable(cl, given);
    return true;
  } catch (const BadCommandLine& e) {
    std::fputs((std::string(e.what()) + "\n" + UsageText(program) + "Run '" + program +
                " --help' for a description of each option.\n")
                   .c_str(),
               stderr);
    return false;
  }
}

}  // namespace kestrune
