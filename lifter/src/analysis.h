// Function discovery and jump-table resolution over one image.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image.h"

namespace kestrune {

struct DiscoveryOptions {
  bool address_seeds = true;
  bool export_seeds = true;
  std::vector<uint64_t> extra_seeds;
  std::vector<uint64_t> linked_seeds;
  // Words that a switchable mod changes: execution may run on past them
  // whatever they are, as the mod's version may not branch.
  std::set<uint64_t> mod_words;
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

// Finds every function start and end in the image's code range and resolves
// its jump tables. Throws only the image's read errors.
Analysis Discover(const Image& image, const DiscoveryOptions& options);

// Adds `bits` to the sources of the start at `address`, creating it; an
// address outside executable code, not a multiple of 4 or in the module
// header is ignored.
void AddSeed(Analysis& analysis, const Image& image, uint64_t address, uint32_t bits);
// True where a function can start: a word of executable code outside the
// module header.
bool CanStart(const Image& image, uint64_t address);

// The words of [start, end) that execution reaches from `start`, one flag
// per word: through fall-through (not past B, BR or RET, unless
// `falls_through` (address) is true), direct branches other than BL and the
// targets `table_at` (address) gives for a word (a resolved jump table's;
// null for none).
std::vector<bool> ReachedWords(const Image& image, uint64_t start, uint64_t end,
                               const std::function<const std::vector<uint64_t>*(uint64_t)>& table_at,
                               const std::function<bool(uint64_t)>& falls_through);

// True for B, BL, B.cond, CBZ/CBNZ and TBZ/TBNZ; sets `target`.
bool DirectTarget(uint32_t word, uint64_t address, uint64_t& target);
// True for B and for BR or RET through any register: execution never falls
// through to the next word.
bool IsUnconditionalTransfer(uint32_t word);

// Resolves the jump table behind the BR Xn at `site`, found in the region
// [region_start, region_end). When that fails and `outer_start` lies below
// the region (the region begins at a start that only a branch from
// elsewhere made, which may have cut a function in two), the slice is
// tried once more from `outer_start`. On success records the targets in
// `analysis.jump_tables`; on a failure that still looks like a table
// dispatch counts the site as unresolved. Returns whether it resolved.
bool ResolveJumpTable(Analysis& analysis, const Image& image, uint64_t site,
                      uint64_t region_start, uint64_t region_end,
                      std::optional<uint64_t> outer_start = std::nullopt);

// Compares the discovered starts with the image's function symbols.
std::string ValidateAgainstSymbols(const Image& image, const Analysis& analysis);

}  // namespace kestrune
