// The symbol validation report: how the discovered function starts compare
// with the function symbols that discovery never looks at.
#include <cstdio>
#include <iterator>
#include <set>
#include <string>

#include "analysis.h"

namespace kestrune {
namespace {

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  return buf;
}

struct SourceName {
  uint32_t bit;
  const char* name;
};

constexpr SourceName kSources[] = {
    {kSeedEntry, "entry"},     {kSeedExport, "export"}, {kSeedReloc, "reloc"},
    {kSeedCall, "call"},       {kSeedFde, "fde"},       {kSeedAddress, "address"},
    {kSeedTailcall, "tailcall"}, {kSeedExtra, "extra"}, {kSeedLinked, "linked"},
};

constexpr size_t kMaxListed = 15;

std::string PerSource(const Analysis& analysis, const std::set<uint64_t>& symbols) {
  std::string out = "per source (seeds / of which symbols):\n";
  for (const SourceName& source : kSources) {
    size_t seeds = 0, named = 0;
    for (const auto& [start, bits] : analysis.seeds) {
      if (!(bits & source.bit)) continue;
      ++seeds;
      named += symbols.count(start);
    }
    out += "  " + std::string(source.name) + ": " + std::to_string(seeds) + " / " +
           std::to_string(named) + "\n";
  }
  return out;
}

// Starts strictly inside an unwind range split one function in two.
std::string InsideFdeRanges(const Image& image, const std::set<uint64_t>& starts) {
  size_t count = 0;
  std::string examples;
  for (const auto& [lo, hi] : image.fde_ranges) {
    for (auto it = starts.upper_bound(lo); it != starts.end() && *it < hi; ++it) {
      if (++count <= 5) examples += " 0x" + Hex(*it) + " (FDE 0x" + Hex(lo) + "-0x" + Hex(hi) + ")";
    }
  }
  return "starts inside an FDE range (likely false splits): " + std::to_string(count) + " of " +
         std::to_string(image.fde_ranges.size()) + " FDEs parsed;" + examples + "\n";
}

std::string Unresolved(const Analysis& analysis) {
  std::string out = "unresolved jump tables: " + std::to_string(analysis.unresolved_count);
  const auto& sites = analysis.unresolved_sites;
  if (sites.empty()) return out + "\n";
  for (size_t i = 0; i < sites.size() && i < 8; ++i)
    out += (i == 0 ? " (e.g. 0x" : ", 0x") + Hex(sites[i]);
  return out + ")\n";
}

std::string Missed(const Image& image, const Analysis& analysis, const std::set<uint64_t>& symbols,
                   const std::set<uint64_t>& starts) {
  std::string out;
  size_t listed = 0;
  for (uint64_t s : symbols) {
    if (starts.count(s)) continue;
    if (listed++ == kMaxListed) break;
    const Function* f = analysis.Find(s);
    out += "  missed " + image.symbols.at(s) + " @0x" + Hex(s) + " (inside 0x" +
           Hex(f ? f->start : 0) + ")\n";
  }
  return out;
}

// The name of the symbol whose function holds the address: the nearest
// symbol at or below it, unless its size shows that it ends before the
// address. "?" when there is none.
std::string EnclosingSymbol(const Image& image, uint64_t address) {
  auto above = image.symbols.upper_bound(address);
  if (above == image.symbols.begin()) return "?";
  const auto& [start, name] = *std::prev(above);
  auto size = image.symbol_sizes.find(start);
  if (size != image.symbol_sizes.end() && address - start >= size->second) return "?";
  return name;
}

std::string Extra(const Image& image, const Analysis& analysis, const std::set<uint64_t>& symbols,
                  const std::set<uint64_t>& starts) {
  std::string out;
  size_t listed = 0;
  for (uint64_t s : starts) {
    if (symbols.count(s)) continue;
    if (listed++ == kMaxListed) break;
    std::string inside = EnclosingSymbol(image, s);
    auto seed = analysis.seeds.find(s);
    uint32_t bits = seed != analysis.seeds.end() ? seed->second : 0;
    out += "  extra start @0x" + Hex(s) + " (inside " + inside + ", sources 0x" + Hex(bits) + ")\n";
  }
  return out;
}

}  // namespace

std::string ValidateAgainstSymbols(const Image& image, const Analysis& analysis) {
  std::set<uint64_t> symbols;
  for (const auto& entry : image.symbols)
    if (image.InText(entry.first)) symbols.insert(entry.first);
  if (symbols.empty()) return "no .symtab function symbols to validate against\n";

  std::set<uint64_t> starts;
  for (const Function& f : analysis.functions) starts.insert(f.start);
  size_t matched = 0;
  for (uint64_t s : symbols) matched += starts.count(s);

  std::string out = "symbols in .text: " + std::to_string(symbols.size()) +
                    ", discovered functions: " + std::to_string(starts.size()) + "\n";
  out += "recall (symbols found as function starts): " + std::to_string(matched) + "/" +
         std::to_string(symbols.size()) + "\n";
  out += "precision (starts that are symbols): " + std::to_string(matched) + "/" +
         std::to_string(starts.size()) + "\n";
  out += PerSource(analysis, symbols);
  if (!image.fde_ranges.empty()) out += InsideFdeRanges(image, starts);
  out += Unresolved(analysis);
  out += Missed(image, analysis, symbols, starts);
  out += Extra(image, analysis, symbols, starts);
  return out;
}

}  // namespace kestrune
