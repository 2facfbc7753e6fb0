// Fuzz target: the IPS / IPS32 reader and the patch-text parser on
// arbitrary bytes, and the application of what they read to a small NSO
// image whose build id the IPS file's name gives. Any input must end in a
// patch file or a runtime error; what is read must keep the readers'
// promises (no empty write, a build id of 1 to 32 bytes, and with the image
// every IPS write inside its segments).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch.h"

namespace {

// 64 KiB: code, then read-only data, then data, each 16 KiB, and 16 KiB of
// zero fill past the data (no segment holds it); relocated words at the
// data's start, in the middle and at its end.
std::vector<kestrune::Image> TargetImages() {
  kestrune::Image image;
  image.name = "main";
  image.kind = "nso";
  image.bytes.assign(0x10000, 0);
  image.segments = {{0, 0x4000, 0x4000, true, false},
                    {0x4000, 0x4000, 0x4000, false, false},
                    {0x8000, 0x4000, 0x8000, false, true}};
  image.text_end = 0x4000;
  for (uint64_t place : {0xbff8, 0x8000, 0xa000}) image.relocations.push_back({place, 1027, 0});
  image.build_id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  image.build_id.resize(32, 0x5a);
  return {image};
}

void Check(const kestrune::PatchFile& file) {
  if (file.build_id.empty() || file.build_id.size() > 32) std::abort();
  for (const kestrune::PatchWrite& w : file.writes)
    if (w.bytes.empty()) std::abort();
}

// Every write kept lies in a segment: applying the file cannot refuse one.
// As a mod, a write over a relocated word may be refused.
void Apply(kestrune::PatchFile file, std::vector<kestrune::Image> images, bool all_inside) {
  file.source = file.path;
  try {
    std::vector<kestrune::ModWrite> writes;
    kestrune::RecordMods({file}, {0}, images, writes);
  } catch (const std::runtime_error&) {
  }
  try {
    kestrune::ApplyPatches({file}, images);
  } catch (const std::runtime_error&) {
    if (all_inside) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<kestrune::Image> images = TargetImages();
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    kestrune::PatchFile file = kestrune::ReadIps("0123456789abcdef.ips", bytes, &images);
    Check(file);
    Apply(file, images, true);
  } catch (const std::runtime_error&) {
  }
  try {
    kestrune::PatchFile file = kestrune::ParsePchtxtText("fuzz.pchtxt", std::string(data, data + size), &images);
    Check(file);
    Apply(file, images, false);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
