// Test tool: the host-vector emitter's text for instruction words read from
// standard input, one hexadecimal word per line. For each word it prints the
// appended text as it is, then "@@ covered=<0|1>". With "--header" it prints
// the text of "zr_simd.h" instead. Bad input lines end the tool with an error
// naming the line.
//
// Built with WORDS_FAST_PATH_FP (as fpx-words) it prints instead what
// kestrune::simd::EmitFp appends, with the fallback "fp_<word>(c);" as the
// function emitter passes it.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "simd/simd.h"

namespace {

#ifdef WORDS_FAST_PATH_FP
constexpr const char* kToolName = "fpx-words";

bool EmitWord(uint32_t word, std::string& out) {
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "fp_%08x(c);", word);
  return kestrune::simd::EmitFp(word, fallback, out);
}
#else
constexpr const char* kToolName = "simd-words";

bool EmitWord(uint32_t word, std::string& out) { return kestrune::simd::Emit(word, out); }
#endif

bool ParseWord(const std::string& text, uint32_t& word) {
  if (text.empty() || text.size() > 8) return false;
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 16);
  } catch (const std::exception&) {
    return false;
  }
  word = static_cast<uint32_t>(value);
  return used == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--header") {
    std::cout << kestrune::simd::Header();
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--header] < words\n", kToolName);
    return 2;
  }
  std::string line;
  for (unsigned number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream fields(line);
    std::string word_text, extra;
    if (!(fields >> word_text)) continue;  // blank line
    uint32_t word = 0;
    if ((fields >> extra) || !ParseWord(word_text, word)) {
      std::fprintf(stderr, "%s: line %u: expected one hexadecimal word\n", kToolName, number);
      return 1;
    }
    std::string out;
    const bool covered = EmitWord(word, out);
    std::cout << out << "@@ covered=" << (covered ? 1 : 0) << '\n';
  }
  return 0;
}
