// Unit tests of the image model: LZ4 decoding against the reference
// library, bounds of the word accessors, and module metadata read from
// small hand-made images.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "image.h"

namespace kestrune {
namespace {

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
  int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                               reinterpret_cast<char*>(out.data()), static_cast<int>(in.size()),
                               static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Buffers of every kind of compressibility: noise, runs, repeated phrases.
std::vector<uint8_t> RandomBuffer(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> size_dist(1, 70000);
  std::vector<uint8_t> b(size_dist(rng));
  int alphabet = 1 + static_cast<int>(rng() % 256);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i > 16 && rng() % 4 == 0) {
      size_t back = 1 + rng() % std::min<size_t>(i, 70000);
      b[i] = b[i - back];
    } else {
      b[i] = static_cast<uint8_t>(rng() % static_cast<unsigned>(alphabet));
    }
  }
  return b;
}

TEST(Lz4, DecodesWhatTheReferenceLibraryCompressed) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 1000; ++i) {
    std::vector<uint8_t> original = RandomBuffer(rng);
    std::vector<uint8_t> packed = Compress(original);
    ASSERT_EQ(Lz4DecodeBlock(packed.data(), packed.size(), original.size()), original) << "buffer " << i;
  }
}

TEST(Lz4, OverlappingMatchRepeatsTheLastByte) {
  const uint8_t stream[] = {0x14, 'a', 0x01, 0x00};  // 1 literal, match 4+4 at offset 1
  EXPECT_EQ(Lz4DecodeBlock(stream, sizeof stream, 9), std::vector<uint8_t>(9, 'a'));
}

TEST(Lz4, MalformedStreamsNameTheFault) {
  struct Case {
    std::vector<uint8_t> stream;
    size_t expected_size;
    const char* message;
  };
  const Case cases[] = {
      {{0x50, 'a', 'b'}, 5, "NSO: bad LZ4 data (literals)"},
      {{0x10, 'a', 0x01}, 9, "NSO: bad LZ4 data (offset)"},
      {{0x10, 'a', 0x00, 0x00}, 9, "NSO: bad LZ4 data (match)"},
      {{0x10, 'a', 0x02, 0x00}, 9, "NSO: bad LZ4 data (match)"},
      {{0x30, 'a', 'b', 'c'}, 4, "NSO: a segment decompressed to the wrong size"},
      {{0x30, 'a', 'b', 'c'}, 2, "NSO: a segment decompressed to the wrong size"},
      // A match far longer than the declared size stops at that size.
      {{0x1f, 'a', 0x01, 0x00, 0xff, 0xff, 0xff, 0x10}, 16, "NSO: a segment decompressed to the wrong size"},
      {{}, 4, "NSO: a segment decompressed to the wrong size"},
  };
  for (const Case& c : cases) {
    try {
      Lz4DecodeBlock(c.stream.data(), c.stream.size(), c.expected_size);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_TRUE(Lz4DecodeBlock(nullptr, 0, 0).empty());
}

TEST(ImageAccess, WordsStopAtTheEnd) {
  Image im;
  im.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(im.Word(4), 0x08070605u);
  EXPECT_EQ(im.Dword(0), 0x0807060504030201ull);
  EXPECT_THROW(im.Word(5), std::runtime_error);
  EXPECT_THROW(im.Dword(1), std::runtime_error);
  EXPECT_THROW(im.Word(~uint64_t{0} - 1), std::runtime_error);
}

TEST(ImageAccess, TextTestsUseFileSizeNotMemorySize) {
  Image im;
  std::vector<uint8_t> src(0x40, 0);
  Place(im, src, 0, 0x100, 0x20, 0x40, true, false);
  EXPECT_TRUE(im.InText(0x11c));
  EXPECT_FALSE(im.InText(0x120));
  EXPECT_EQ(im.TextEnd(0x100), 0x120u);
  EXPECT_EQ(im.TextEnd(0xfc), 0u);
  EXPECT_EQ(im.bytes.size(), 0x140u);
}

// A module image with code from 0, MOD0 at 0x100, the dynamic section at
// 0x200 and room for tables above.
class ModuleBuilder {
 public:
  ModuleBuilder() {
    image_.bytes.assign(0x4000, 0);
    image_.segments.push_back({0, 0x4000, 0x4000, true, false});
    image_.text_end = 0x4000;
    Put32(4, 0x100);
    std::memcpy(&image_.bytes[0x100], "MOD0", 4);
    Put32(0x104, 0x100);  // dynamic at 0x200
  }
  void Put8(uint64_t at, uint8_t v) { image_.bytes[at] = v; }
  void Put32(uint64_t at, uint32_t v) { std::memcpy(&image_.bytes[at], &v, 4); }
  void Put64(uint64_t at, uint64_t v) { std::memcpy(&image_.bytes[at], &v, 8); }
  void Tag(uint64_t tag, uint64_t value) {
    Put64(0x200 + 16 * tags_, tag);
    Put64(0x208 + 16 * tags_, value);
    ++tags_;
  }
  void EhFrameHdr(uint64_t start, uint64_t end) {
    Put32(0x110, static_cast<uint32_t>(start - 0x100));
    Put32(0x114, static_cast<uint32_t>(end - 0x100));
  }
  Image Read() {
    ReadModuleMetadata(image_);
    return image_;
  }

 private:
  Image image_;
  int tags_ = 0;
};

TEST(ModuleMetadata, WrongMagicMeansNoMetadata) {
  ModuleBuilder b;
  b.Put32(0x100, 0x30444f4e);
  b.Tag(7, 0x1000);
  b.Tag(8, 24);
  Image im = b.Read();
  EXPECT_EQ(im.mod0, 0u);
  EXPECT_TRUE(im.relocations.empty());
}

// RELR: an address, then bitmap words; bit j of a bitmap is the word j
// after the first one that the previous address or bitmap covers. The
// stored words are their own offsets, so each addend names its place.
TEST(ModuleMetadata, RelrBitmapFollowsItsAddress) {
  struct Case {
    const char* what;
    std::vector<uint64_t> table;
    std::vector<uint64_t> places;
  };
  const Case cases[] = {
      {"bit 1: the word right after the address", {0x1000, 0x3}, {0x1000, 0x1008}},
      {"bit 63: the last word a bitmap covers", {0x1000, 1 | uint64_t{1} << 63}, {0x1000, 0x11f8}},
      {"a second bitmap starts 63 words on", {0x1000, 1 | uint64_t{1} << 63, 0x3}, {0x1000, 0x11f8, 0x1200}},
      {"a bitmap of bit 0 alone covers nothing", {0x1000, 0x1}, {0x1000}},
  };
  for (const Case& c : cases) {
    ModuleBuilder b;
    for (uint64_t at = 0x1000; at < 0x1400; at += 8) b.Put64(at, at);
    for (size_t i = 0; i < c.table.size(); ++i) b.Put64(0x3000 + 8 * i, c.table[i]);
    b.Tag(36, 0x3000);
    b.Tag(35, 8 * c.table.size());
    Image im = b.Read();
    std::vector<uint64_t> places;
    for (const Relocation& r : im.relocations) {
      places.push_back(r.offset);
      EXPECT_EQ(r.addend, static_cast<int64_t>(r.offset)) << c.what;
      EXPECT_EQ(r.info, uint64_t{kRelocRelative}) << c.what;
    }
    EXPECT_EQ(places, c.places) << c.what;
  }
}

TEST(ModuleMetadata, FirstTagWinsAndTablesNeedTheirSize) {
  ModuleBuilder b;
  b.Put64(0x3000, 0x10);
  b.Put64(0x3008, 0x403);
  b.Put64(0x3010, 0x20);
  b.Tag(12, 0x40);  // DT_INIT
  b.Tag(12, 0x80);
  b.Tag(0x17, 0x3000);  // DT_JMPREL without DT_PLTRELSZ
  b.Tag(7, 0x3000);     // DT_RELA
  b.Tag(8, 24 + 23);    // a trailing partial entry is ignored
  Image im = b.Read();
  EXPECT_EQ(im.init, 0x40u);
  ASSERT_EQ(im.relocations.size(), 1u);
  EXPECT_EQ(im.relocations[0].addend, 0x20);
}

TEST(ModuleMetadata, SymbolCountComesFromTheHashTable) {
  ModuleBuilder b;
  // Three symbols at 0x1000, a SysV hash table between them and the strings.
  b.Put32(0x1018, 1);  // name "f"
  b.Put32(0x101c, 0x00010012);  // global function, section 1
  b.Put64(0x1020, 0x40);
  b.Put32(0x1030, 3);  // name "g", undefined
  b.Put32(0x1034, 0x12);
  b.Put32(0x1048, 1);      // nbucket
  b.Put32(0x104c, 3);      // nchain = symbol count
  b.Put32(0x1050, 0xffffffff);  // would be garbage if read as a symbol
  b.Tag(6, 0x1000);
  b.Tag(4, 0x1048);
  b.Tag(5, 0x1100);
  b.Put32(0x1100, 0x67006600);  // "\0f\0g\0"
  Image im = b.Read();
  ASSERT_EQ(im.dynamic_symbols.size(), 3u);
  EXPECT_EQ(im.dynamic_symbols[0].name, "");
  EXPECT_EQ(im.dynamic_symbols[1].name, "f");
  EXPECT_TRUE(im.dynamic_symbols[1].function);
  EXPECT_TRUE(im.dynamic_symbols[1].defined);
  EXPECT_EQ(im.dynamic_symbols[2].name, "g");
  EXPECT_FALSE(im.dynamic_symbols[2].defined);
}

// The GNU hash table's count: one past the highest symbol that a bucket's
// chain reaches (its last entry has bit 0 set), or the first hashed symbol
// when no bucket names one.
TEST(ModuleMetadata, SymbolCountFromAGnuHashTable) {
  struct Case {
    const char* what;
    uint32_t symoffset;
    std::vector<uint32_t> buckets, chain;
    size_t count;
  };
  const Case cases[] = {
      {"no hashed symbol", 2, {0}, {}, 2},
      {"one hashed symbol", 1, {1}, {0x1234 | 1}, 2},
      {"the highest bucket's chain runs to its end", 1, {1, 2, 0}, {0x10 | 1, 0x20, 0x31}, 4},
  };
  for (const Case& c : cases) {
    ModuleBuilder b;
    constexpr uint64_t kHash = 0x1800;
    b.Put32(kHash, static_cast<uint32_t>(c.buckets.size()));
    b.Put32(kHash + 4, c.symoffset);
    b.Put32(kHash + 8, 1);  // one bloom word
    for (size_t i = 0; i < c.buckets.size(); ++i) b.Put32(kHash + 24 + 4 * i, c.buckets[i]);
    for (size_t i = 0; i < c.chain.size(); ++i) b.Put32(kHash + 24 + 4 * (c.buckets.size() + i), c.chain[i]);
    b.Tag(6, 0x1000);
    b.Tag(0x6ffffef5, kHash);
    b.Tag(5, 0x1700);
    EXPECT_EQ(b.Read().dynamic_symbols.size(), c.count) << c.what;
  }
}

// A CIE with the given augmentation and an FDE for [0x40, 0x40 + 0x20).
// Returns the FDE's address.
uint64_t WriteFrame(ModuleBuilder& b, const std::string& augmentation) {
  uint64_t cie = 0x2000;
  b.Put32(cie, 0x20);  // length
  b.Put32(cie + 4, 0);  // CIE id
  std::vector<uint8_t> body = {1};  // version
  body.insert(body.end(), augmentation.begin(), augmentation.end());
  body.push_back(0);
  body.insert(body.end(), {4, 0x78, 30, 8});  // alignments, return register, data length
  for (char ch : augmentation) {
    if (ch == 'P') body.insert(body.end(), {0x03, 0, 0, 0, 0});
    if (ch == 'L') body.push_back(0x1b);
    if (ch == 'R') body.push_back(0x1b);
  }
  for (size_t i = 0; i < body.size(); ++i) b.Put8(cie + 8 + i, body[i]);
  uint64_t fde = 0x2080;
  b.Put32(fde, 0x18);
  b.Put32(fde + 4, static_cast<uint32_t>(fde + 4 - cie));
  b.Put32(fde + 8, static_cast<uint32_t>(0x40 - (fde + 8)));  // pc-relative start
  b.Put32(fde + 12, 0x20);
  return fde;
}

// .eh_frame_hdr at 0x2800 with one table entry, table encoding 0x1b or 0x3b.
void WriteHeader(ModuleBuilder& b, uint64_t fde, uint8_t table_encoding) {
  uint64_t h = 0x2800;
  b.Put32(h, 0x01 | 0x1b << 8 | 0x03 << 16 | uint32_t{table_encoding} << 24);
  b.Put32(h + 4, 0);
  b.Put32(h + 8, 1);
  if (table_encoding == 0x3b) {
    b.Put32(h + 12, static_cast<uint32_t>(0x40 - h));
    b.Put32(h + 16, static_cast<uint32_t>(fde - h));
  } else {  // pc-relative: relative to each field's own address
    b.Put32(h + 12, static_cast<uint32_t>(0x40 - (h + 12)));
    b.Put32(h + 16, static_cast<uint32_t>(fde - (h + 16)));
  }
  b.EhFrameHdr(h, h + 20);
}

TEST(ModuleMetadata, FdeRangesByAugmentation) {
  struct Case {
    const char* augmentation;
    uint8_t table_encoding;
    bool has_range;
  };
  const Case cases[] = {
      {"zR", 0x3b, true},
      {"zPLR", 0x3b, true},
      {"zR", 0x1b, true},
      {"zRS", 0x3b, false},
      {"zL", 0x3b, false},  // no pointer encoding: the range is skipped, the load goes on
      {"", 0x3b, false},
  };
  for (const Case& c : cases) {
    ModuleBuilder b;
    WriteHeader(b, WriteFrame(b, c.augmentation), c.table_encoding);
    Image im = b.Read();
    ASSERT_EQ(im.fde_starts, std::vector<uint64_t>{0x40}) << c.augmentation;
    if (c.has_range) {
      ASSERT_EQ(im.fde_ranges.size(), 1u) << c.augmentation;
      EXPECT_EQ(im.fde_ranges[0], std::make_pair(uint64_t{0x40}, uint64_t{0x60}));
    } else {
      EXPECT_TRUE(im.fde_ranges.empty()) << c.augmentation;
    }
  }
}

}  // namespace
}  // namespace kestrune
