// Test tool: the native fast-path text of instruction words read from
// standard input, one hexadecimal word per line. For each word it prints
// what kestrune::simd::EmitFp appends with the fallback "fp_<word>(c);" as
// the function emitter passes it, then "@@ covered=<0|1>". With "--header"
// it prints the text of "zr_simd.h" instead. A bad input line ends the tool
// with an error naming the line.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "simd/simd.h"

namespace {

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
    std::fprintf(stderr, "usage: fpx-words [--header] < words\n");
    return 2;
  }
  std::string line;
  for (unsigned number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream fields(line);
    std::string word_text, extra;
    if (!(fields >> word_text)) continue;  // blank line
    uint32_t word = 0;
    if ((fields >> extra) || !ParseWord(word_text, word)) {
      std::fprintf(stderr, "fpx-words: line %u: expected one hexadecimal word\n", number);
      return 1;
    }
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "fp_%08x(c);", word);
    std::string out;
    bool covered = kestrune::simd::EmitFp(word, fallback, out);
    std::cout << out << "@@ covered=" << (covered ? 1 : 0) << '\n';
  }
  return 0;
}
