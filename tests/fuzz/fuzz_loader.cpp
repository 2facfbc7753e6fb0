// Fuzz target: the module loader on arbitrary bytes. Any input must end in
// an image or a runtime error, never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  try {
    // A smaller cap than the lifter's keeps each run quick.
    kestrune::LoadImageBytes(file, "fuzz", uint64_t{64} << 20);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
