// Test tool: translates instruction words read from standard input.
//
// Each input line is "<word> [<pc>]" in hexadecimal (pc 0 when left out).
// For each word the tool prints the appended text as it is, then the line
// "@@ unhandled=<0|1> result=<0|1>". Bad input lines end the tool with an
// error naming the line.
//
// With "--runtime-source" it prints the generated runtime source instead, so
// that a test can compile the runtime functions the texts call.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "translate/runtime_text.h"
#include "translate/translate.h"

namespace {

bool ParseHex(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    value = std::stoull(text, &used, 16);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--runtime-source") {
    std::cout << zunt::dudori::RuntimeC();
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: translate-words [--runtime-source] < words\n");
    return 2;
  }
  std::string line;
  for (unsigned number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream fields(line);
    std::string word_text, pc_text, extra;
    if (!(fields >> word_text)) continue;  // blank line
    fields >> pc_text >> extra;
    uint64_t word = 0, pc = 0;
    if (!ParseHex(word_text, word) || word > 0xffffffffULL ||
        (!pc_text.empty() && !ParseHex(pc_text, pc)) || !extra.empty()) {
      std::fprintf(stderr, "translate-words: line %u: expected \"<word> [<pc>]\" in hexadecimal\n",
                   number);
      return 1;
    }
    std::string out;
    bool unhandled = false;
    bool result = zunt::dudori::Translate(static_cast<uint32_t>(word), pc, out, &unhandled);
    std::cout << out << "@@ unhandled=" << (unhandled ? 1 : 0) << " result=" << (result ? 1 : 0)
              << '\n';
  }
  return 0;
}
