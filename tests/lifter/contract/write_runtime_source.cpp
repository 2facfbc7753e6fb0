// Test tool: writes the generated runtime source into a folder, as the
// emitter does, so that tests can compile it beside the written headers.
// Usage: contract-runtime-source <dir>
#include <cstdio>
#include <exception>

#include "translate/runtime_text.h"
#include "write_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 2;
  }
  try {
    kestrune::WriteFile(std::string(argv[1]) + "/dudori_runtime.c", zunt::dudori::RuntimeC());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
