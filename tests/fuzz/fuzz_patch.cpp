// Fuzz target: the IPS / IPS32 reader and the patch-text parser on
// arbitrary bytes. Any input must end in a patch file or a runtime error;
// what is read must keep the readers' promises (no empty write, a build id
// of 1 to 32 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch.h"

namespace {

void Check(const kestrune::PatchFile& file) {
  if (file.build_id.empty() || file.build_id.size() > 32) std::abort();
  for (const kestrune::PatchWrite& w : file.writes)
    if (w.bytes.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Check(kestrune::ReadIps("0123456789abcdef.ips", std::vector<uint8_t>(data, data + size)));
  } catch (const std::runtime_error&) {
  }
  try {
    Check(kestrune::ParsePchtxtText("fuzz.pchtxt", std::string(data, data + size)));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
