// The validation report on a made-up image and analysis, where every line
// can be predicted exactly.
#include <gtest/gtest.h>

#include <string>

#include "analysis.h"
#include "image.h"

namespace kestrune {
namespace {

// Code [0x1000, 0x9000), data after it.
Image CodeImage() {
  Image image;
  image.bytes.assign(0xa000, 0);
  image.segments = {{0x1000, 0x8000, 0x8000, true, false}, {0x9000, 0x1000, 0x1000, false, true}};
  image.text_start = 0x1000;
  image.text_end = 0x9000;
  return image;
}

Analysis WithStarts(std::initializer_list<std::pair<uint64_t, uint32_t>> starts) {
  Analysis a;
  for (const auto& [start, bits] : starts) {
    a.seeds[start] = bits;
    a.functions.push_back({start, start + 0x10, bits});
  }
  return a;
}

TEST(Validation, NoSymbolsInCode) {
  Image image = CodeImage();
  image.symbols = {{0x9000, "data_only"}, {0x10, "below_code"}};
  EXPECT_EQ(ValidateAgainstSymbols(image, WithStarts({{0x1000, kSeedEntry}})),
            "no .symtab function symbols to validate against\n");
}

TEST(Validation, EveryLineInOrder) {
  Image image = CodeImage();
  image.symbols = {{0x1000, "start"}, {0x2000, "found"}, {0x2008, "missed"}, {0x9000, "data"}};
  image.fde_ranges = {{0x2000, 0x2100}, {0x3000, 0x3010}};
  Analysis a = WithStarts({{0x1000, kSeedEntry | kSeedFde},
                           {0x2000, kSeedCall | kSeedFde},
                           {0x2004, kSeedTailcall},
                           {0x3000, kSeedFde},
                           {0x3008, kSeedAddress | kSeedExtra}});
  a.functions[1].end = 0x2004;
  a.unresolved_count = 2;
  a.unresolved_sites = {0x2010, 0x1004};
  EXPECT_EQ(ValidateAgainstSymbols(image, a),
            "symbols in .text: 3, discovered functions: 5\n"
            "recall (symbols found as function starts): 2/3\n"
            "precision (starts that are symbols): 2/5\n"
            "per source (seeds / of which symbols):\n"
            "  entry: 1 / 1\n"
            "  export: 0 / 0\n"
            "  reloc: 0 / 0\n"
            "  call: 1 / 1\n"
            "  fde: 3 / 2\n"
            "  address: 1 / 0\n"
            "  tailcall: 1 / 0\n"
            "  extra: 1 / 0\n"
            "  linked: 0 / 0\n"
            "starts inside an FDE range (likely false splits): 2 of 2 FDEs parsed;"
            " 0x2004 (FDE 0x2000-0x2100) 0x3008 (FDE 0x3000-0x3010)\n"
            "unresolved jump tables: 2 (e.g. 0x2010, 0x1004)\n"
            "  missed missed @0x2008 (inside 0x2004)\n"
            "  extra start @0x2004 (inside found, sources 0x40)\n"
            "  extra start @0x3000 (inside missed, sources 0x10)\n"
            "  extra start @0x3008 (inside missed, sources 0xa0)\n");
}

TEST(Validation, ListsAreCappedButCountsAreNot) {
  Image image = CodeImage();
  Analysis a;
  // 20 symbols that are not starts, 20 starts that are not symbols, and 10
  // unresolved sites, all inside unwind ranges.
  for (uint64_t i = 0; i < 20; ++i) {
    image.symbols[0x2000 + 0x100 * i + 8] = "s" + std::to_string(i);
    a.seeds[0x4000 + 0x10 * i] = kSeedCall;
    a.functions.push_back({0x4000 + 0x10 * i, 0x4010 + 0x10 * i, kSeedCall});
  }
  image.fde_ranges = {{0x3ff0, 0x5000}};
  for (uint64_t i = 0; i < 10; ++i) a.unresolved_sites.push_back(0x4000 + 4 * i);
  a.unresolved_count = 10;
  std::string report = ValidateAgainstSymbols(image, a);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("  missed "), 15u);
  EXPECT_EQ(count("  extra start "), 15u);
  EXPECT_EQ(count(" (FDE 0x3ff0-0x5000)"), 5u);
  EXPECT_NE(report.find("recall (symbols found as function starts): 0/20\n"), std::string::npos);
  EXPECT_NE(report.find("starts inside an FDE range (likely false splits): 20 of 1 FDEs parsed;"),
            std::string::npos);
  EXPECT_NE(report.find("unresolved jump tables: 10 (e.g. 0x4000, 0x4004, 0x4008, 0x400c, 0x4010,"
                        " 0x4014, 0x4018, 0x401c)\n"),
            std::string::npos);
  EXPECT_NE(report.find("  missed s0 @0x2008 (inside 0x0)\n"), std::string::npos);
  EXPECT_NE(report.find("  extra start @0x4000 (inside s19, sources 0x8)\n"), std::string::npos);
  EXPECT_EQ(report.find("s15 @"), std::string::npos);
}

TEST(Validation, StartBelowEverySymbolIsInsideUnknown) {
  Image image = CodeImage();
  image.symbols = {{0x2000, "later"}};
  std::string report = ValidateAgainstSymbols(image, WithStarts({{0x1000, kSeedEntry}, {0x2000, kSeedCall}}));
  EXPECT_NE(report.find("  extra start @0x1000 (inside ?, sources 0x1)\n"), std::string::npos);
  // Without unwind ranges there is no FDE line.
  EXPECT_EQ(report.find("FDE"), std::string::npos);
}

TEST(Validation, StartPastTheEndOfTheSymbolBelowIsInsideNone) {
  // Import stubs after the last function: the symbol below them ends first.
  Image image = CodeImage();
  image.symbols = {{0x1000, "sized"}, {0x2000, "unsized"}};
  image.symbol_sizes = {{0x1000, 0x20}};
  std::string report = ValidateAgainstSymbols(
      image, WithStarts({{0x101c, kSeedCall}, {0x1020, kSeedReloc}, {0x2100, kSeedCall}}));
  EXPECT_NE(report.find("  extra start @0x101c (inside sized, sources 0x8)\n"), std::string::npos);
  EXPECT_NE(report.find("  extra start @0x1020 (inside ?, sources 0x4)\n"), std::string::npos);
  // A symbol without a size still holds everything up to the next one.
  EXPECT_NE(report.find("  extra start @0x2100 (inside unsized, sources 0x8)\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
