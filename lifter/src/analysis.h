// Function discovery and jump-table resolution over one image.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "image.h"

namespace kestrune {

struct DiscoveryOptions {
  bool address_seeds = true;
  bool export_seeds = true;
  std::vector<uint64_t> extra_seeds;
  std::vector<uint64_t> linked_seeds;
};

// Where a function start was seen; a start can have several.
enum SeedSource : uint32_t {
  kSeedEntry = 1,
  kSeedExport = 2,
  kSeedReloc = 4,
  kSeedCall = 8,
  kSeedFde = 16,
  kSeedAddress = 32,
  kSeedTailcall = 64,
  kSeedExtra = 128,
  kSeedLinked = 256,
};

struct Function {
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
  uint32_t sources = 0;
};

struct Analysis {
  std::map<uint64_t, uint32_t> seeds;
  std::vector<Function> functions;  // ascending start order
  std::map<uint64_t, std::vector<uint64_t>> jump_tables;  // BR address -> targets
  uint64_t unresolved_count = 0;
  std::vector<uint64_t> unresolved_sites;

  // The function whose [start, end) holds the address.
  const Function* Find(uint64_t address) const;
};

}  // namespace kestrune
