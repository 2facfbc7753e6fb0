// Linking several modules into one image: layout side by side, relocation
// for a chosen base, cross-module symbol binding, and the merge of the
// per-module analyses into the linked image's offsets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analysis.h"
#include "image.h"

namespace kestrune {

struct LinkedModule {
  std::string name;
  uint64_t offset = 0;  // first byte in the linked image
  uint64_t size = 0;    // byte size rounded up to 4096
  // Address values are moved by `offset` (0 stays 0); sizes are copied.
  uint64_t init = 0, fini = 0, init_array = 0, init_array_size = 0, fini_array = 0,
           fini_array_size = 0;
};

struct LinkReport {
  std::vector<LinkedModule> modules;  // input order
  uint64_t relative = 0;       // relative relocations applied
  uint64_t symbolic = 0;       // symbolic relocations seen
  uint64_t imports_bound = 0;  // undefined symbols bound to another module
  uint64_t interposed = 0;     // own definitions bound to an earlier module's
  // "module: symbol", sorted, without duplicates.
  std::vector<std::string> weak_unresolved;
  std::vector<std::string> strong_unresolved;

  // The text of "link.txt".
  std::string Text() const;
};

// Lays the images out from offset 0 in input order, applies their
// relocations for `base` and binds imports to the first defining module.
// The inputs are not changed. Throws std::runtime_error on a relocation it
// cannot apply.
Image Link(const std::vector<Image>& images, uint64_t base, LinkReport& report);

// Joins per-module analyses (same order as `modules`) into one analysis of
// the linked image.
Analysis MergeAnalyses(std::vector<Analysis> analyses, const std::vector<LinkedModule>& modules);

// The text of "slots.txt": "<slot> <target>\n" in ascending slot order,
// both lowercase hexadecimal image offsets without prefix.
std::string SlotsText(const std::map<uint64_t, uint64_t>& bound_slots);

}  // namespace kestrune
