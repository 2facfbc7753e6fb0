// Matching patch files to images, baking patches, recording mods, the
// report texts and every refusal, on small hand-made images.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "link.h"
#include "mod_options.h"
#include "param_names.h"
#include "patch.h"

namespace kestrune {
namespace {

using Bytes = std::vector<uint8_t>;

// Id(0x10) is the bytes 10, 11, 12 and so on up to 2f. A smaller count gives a prefix of the same
// id, which is how the patch files below name a module by only part of its build id.
Bytes Id(uint8_t first, size_t count = 32) {
  Bytes id;
  for (size_t i = 0; i < count; ++i) id.push_back(static_cast<uint8_t>(first + i));
  return id;
}

// An NSO-like image: code [0, 0x1000) holding bytes i & 0xff, read-only data
// [0x1000, 0x2000) and data [0x2000, 0x3000), zero. Relocations: a GOT
// entry at 0x2008, a jump slot at 0x2010 and a relative word at 0x2018.
Image Module(const std::string& name, const Bytes& build_id, const std::string& kind = "nso") {
  Image m;
  m.name = name;
  m.kind = kind;
  m.build_id = build_id;
  m.bytes.assign(0x3000, 0);
  for (size_t i = 0; i < 0x1000; ++i) m.bytes[i] = static_cast<uint8_t>(i);
  m.segments = {{0, 0x1000, 0x1000, true, false}, {0x1000, 0x1000, 0x1000, false, false},
                {0x2000, 0x1000, 0x1000, false, true}};
  m.text_end = 0x1000;
  // The empty symbol fills index 0, so "target" is index 1, the one the GOT entry and the jump
  // slot refer to.
  DynSymbol none, target;
  target.name = "target";
  target.value = 0x40;
  target.defined = true;
  target.binding = 1;
  m.dynamic_symbols = {none, target};
  m.relocations = {{0x2008, uint64_t{1} << 32 | kRelocGlobDat, 0},
                   {0x2010, uint64_t{1} << 32 | kRelocJumpSlot, 0},
                   {0x2018, kRelocRelative, 0x80}};
  return m;
}

// The source stands for the command-line argument that a file came from. Files sharing one are
// judged together: an argument fails only if none of its files matches a module.
PatchFile File(const std::string& path, const Bytes& id, std::vector<PatchWrite> writes,
               const std::string& source = "src") {
  return PatchFile{source, path, id, std::move(writes)};
}

// Returns the message of a runtime_error, or an empty string when run completes. Any other
// exception type passes through and fails the test.
template <typename F>
std::string ErrorOf(F run) {
  try {
    run();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// The UTF-8 bytes of the ellipsis that the report prints after the first eight bytes of a longer
// build id.
const char* kEllipsis = "\xe2\x80\xa6";

// For an NSO, patch offsets count a 0x100-byte header that the image lacks, so 0x2100 is image
// offset 0x2000. Writing 00 over 00 there, or 04 over the 04 already at offset 4, counts as a
// write but not as a change. The summaries of the files come first, then the writes in file order.
TEST(ApplyPatches, BakesTheWritesAndReportsThemByteForByte) {
  std::vector<Image> images = {Module("main", Id(0x10)), Module("subsdk0", Id(0x40))};
  std::vector<PatchFile> files = {
      File("p.ips", Id(0x10, 4), {{0x100, {0xaa, 0xbb}}, {0x2100, {0x00}}, {0x1100, {0x11}}}),
      File("q.pchtxt", Id(0x40, 16), {{0x104, {0x04}}})};
  std::vector<BakedWrite> baked;
  std::string report = ApplyPatches(files, images, &baked);
  EXPECT_EQ(report, std::string("patch p.ips: main (build id 1011121314151617") + kEllipsis +
                        "): 3 writes (2 change something, 1 in code), 4 bytes\n"
                        "patch q.pchtxt: subsdk0 (build id 4041424344454647" + kEllipsis +
                        "): 1 writes (0 change something, 1 in code), 1 bytes\n"
                        "  main+0x0 code: 0001 -> aabb\n"
                        "  main+0x2000 data: 00 -> 00\n"
                        "  main+0x1000 rodata: 00 -> 11\n"
                        "  subsdk0+0x4 code: 04 -> 04\n");
  EXPECT_EQ(images[0].bytes[0], 0xaa);
  EXPECT_EQ(images[0].bytes[1], 0xbb);
  EXPECT_EQ(images[0].bytes[0x1000], 0x11);
  // The writes of both files go into one list, so index 3 is the single write of the second file,
  // after the three of the first.
  ASSERT_EQ(baked.size(), 4u);
  EXPECT_EQ(baked[3].path, "q.pchtxt");
  EXPECT_EQ(baked[3].module, 1u);
  EXPECT_EQ(baked[3].offset, 4u);
}

// An NRO has no header shift, so offset 0x10 is used as it is. The report shows 32 of the 40
// bytes, here 0x10 to 0x2f as 64 digits, while the last check shows that the 40th byte was still
// written.
TEST(ApplyPatches, NroOffsetsAreImageOffsetsAndLongValuesAreCut) {
  std::vector<Image> images = {Module("app", Id(0x10), "nro")};
  std::string report = ApplyPatches({File("n.ips", Id(0x10, 1), {{0x10, Bytes(40, 0xcc)}})}, images);
  std::string old, now(64, 'c');
  for (int i = 0x10; i < 0x30; ++i) old += "0123456789abcdef"[i >> 4], old += "0123456789abcdef"[i & 15];
  EXPECT_NE(report.find("  app+0x10 code: " + old + " -> " + now + "\n"), std::string::npos) << report;
  EXPECT_EQ(images[0].bytes[0x10 + 39], 0xcc);
}

// x.ips matches nothing, but y.ips from the same argument "dir" does, so x.ips gets a line in the
// report and no error.
TEST(ApplyPatches, AFileMatchingNoModuleIsSkippedWhenItsArgumentMatchedElsewhere) {
  std::vector<Image> images = {Module("main", Id(0x10))};
  std::string report = ApplyPatches(
      {File("dir/x.ips", {0x99, 0x98}, {{0x100, {1}}}, "dir"), File("dir/y.ips", Id(0x10, 2), {}, "dir")}, images);
  EXPECT_EQ(report.substr(0, report.find('\n') + 1), "patch dir/x.ips: build id 9998 matches no module, skipped\n");
}

struct Refusal {
  const char* what;
  std::vector<PatchFile> files;
  std::vector<Image> images;
  std::string message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheFileAndTheFault) {
  // A copy, because the parameter is const and ApplyPatches writes into the images it is given.
  Refusal c = GetParam();
  EXPECT_EQ(ErrorOf([&] { ApplyPatches(c.files, c.images); }), c.message) << c.what;
}

// A write has to lie inside a single segment once the 0x100 header is taken off: 0x10fe becomes
// 0xffe, and its four bytes end at 0x1002, in the next segment. Offset 0xff lies below the
// header's end, and 0x30ff becomes 0x2fff, whose second byte is past the image. In the last case
// the error text starts with the report lines made so far, so the user sees which files did match.
INSTANTIATE_TEST_SUITE_P(
    Patch, Refusals,
    testing::Values(
        Refusal{"straddles two adjacent segments", {File("p.ips", Id(0x10, 4), {{0x100 + 0xffe, {1, 2, 3, 4}}})},
                {Module("main", Id(0x10))},
                "p.ips: a write at IPS offset 0x10fe (4 bytes) is outside main's segments"},
        Refusal{"inside the NSO header", {File("p.ips", Id(0x10, 4), {{0xff, {1}}})}, {Module("main", Id(0x10))},
                "p.ips: a write at IPS offset 0xff (1 bytes) is outside main's segments"},
        Refusal{"past the last segment", {File("p.ips", Id(0x10, 4), {{0x30ff, {1, 2}}})},
                {Module("main", Id(0x10))}, "p.ips: a write at IPS offset 0x30ff (2 bytes) is outside main's segments"},
        Refusal{"an offset that wraps", {File("p.ips", Id(0x10, 4), {{~uint64_t{0}, {1, 2}}})},
                {Module("main", Id(0x10))},
                "p.ips: a write at IPS offset 0xffffffffffffffff (2 bytes) is outside main's segments"},
        Refusal{"two modules match", {File("p.ips", Id(0x10, 4), {})},
                {Module("main", Id(0x10)), Module("subsdk0", Id(0x10))},
                "p.ips: build id matches both main and subsdk0"},
        Refusal{"not an NSO or NRO", {File("p.ips", Id(0x10, 4), {})}, {Module("lib", Id(0x10), "elf")},
                "p.ips: lib is an elf; patches need an NSO or NRO"},
        Refusal{"no file of an argument matches",
                {File("a/x.ips", Id(0x10, 4), {}, "a"), File("b/y.ips", {0x77}, {}, "b")},
                {Module("main", Id(0x10))},
                std::string("patch a/x.ips: main (build id 1011121314151617") + kEllipsis +
                    "): 0 writes (0 change something, 0 in code), 0 bytes\n"
                    "patch b/y.ips: build id 77 matches no module, skipped\n"
                    "b: no patch matches a module's build id"}),
    TestNames::ByWhat{});

// Takes the same patch files as ApplyPatches but leaves the images alone and returns the writes,
// because a mod is switched at run time. The list {0, 1} gives the mod number of each file in
// turn. Offsets lose the 0x100 header as before: 0x2000 becomes 0x1f00, which is still read-only
// data.
TEST(RecordMods, KeepsTheImageAndReturnsTheWrites) {
  std::vector<Image> images = {Module("main", Id(0x10)), Module("subsdk0", Id(0x40))};
  const std::vector<Image> before = images;
  std::vector<ModWrite> writes;
  std::string report = RecordMods({File("m/a.pchtxt", Id(0x40, 8), {{0x108, {9, 9}}, {0x2000, {7}}}, "m"),
                                   File("n/b.ips", Id(0x10, 8), {{0x2100, {5}}}, "n")},
                                  {0, 1}, images, writes);
  EXPECT_EQ(report, std::string("mod m/a.pchtxt: subsdk0 (build id 4041424344454647") + kEllipsis +
                        "): 2 writes (2 change something, 1 in code), 3 bytes\n"
                        "mod n/b.ips: main (build id 1011121314151617" + kEllipsis +
                        "): 1 writes (1 change something, 0 in code), 1 bytes\n"
                        "  subsdk0+0x8 code: 0809 -> 0909\n"
                        "  subsdk0+0x1f00 rodata: 00 -> 07\n"
                        "  main+0x2000 data: 00 -> 05\n");
  EXPECT_EQ(images[0].bytes, before[0].bytes);
  EXPECT_EQ(images[1].bytes, before[1].bytes);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].mod, 0u);
  EXPECT_EQ(writes[0].module, 1u);
  EXPECT_EQ(writes[0].offset, 8u);
  EXPECT_EQ(writes[0].bytes, (Bytes{9, 9}));
  EXPECT_TRUE(writes[0].code);
  EXPECT_FALSE(writes[1].code);
  EXPECT_EQ(writes[2].mod, 1u);
  EXPECT_EQ(writes[2].module, 0u);
}

// A relocation covers eight bytes, and overlapping a single one of them is enough for a refusal:
// 0x200f is the last byte of the word at 0x2008. Four bytes at 0x2004 end exactly where that word
// begins, and 0x2020 is the first byte after the word at 0x2018, so both are accepted. The jump
// slot counts as a relocation here too.
TEST(RecordMods, AWriteOverARelocatedWordIsRefusedButCanBeBakedIn) {
  const std::string refusal =
      "g.ips: the write at main+0x%s overlaps a relocation at 0x%s: it cannot be switched at run time "
      "(bake it in with --patch)";
  struct Case {
    uint64_t image_offset, size;
    const char* offset_text;  // empty when the write is accepted
    const char* relocation;
  };
  for (const Case& c : {Case{0x2004, 8, "2004", "2008"}, Case{0x200f, 1, "200f", "2008"},
                        Case{0x2010, 2, "2010", "2010"}, Case{0x201f, 1, "201f", "2018"},
                        Case{0x2004, 4, "", ""}, Case{0x2020, 4, "", ""}}) {
    std::vector<Image> images = {Module("main", Id(0x10))};
    PatchFile f = File("g.ips", Id(0x10, 4), {{0x100 + c.image_offset, Bytes(c.size, 0x5a)}});
    std::vector<ModWrite> writes;
    std::string error = ErrorOf([&] { RecordMods({f}, {0}, images, writes); });
    std::string expected;
    if (*c.offset_text) {
      expected = refusal;
      // Each find takes the first "%s" still left, so the write's offset must be put in before the
      // relocation's.
      expected.replace(expected.find("%s"), 2, c.offset_text);
      expected.replace(expected.find("%s"), 2, c.relocation);
    }
    EXPECT_EQ(error, expected);
    // Baking makes no check against relocations, so even the refused writes go through here.
    // CheckBakedWritesHold looks for the ones that the link then overwrites.
    ApplyPatches({f}, images);
    EXPECT_EQ(images[0].bytes[c.image_offset], 0x5a) << "--patch applies the same file";
  }
}

// With several modules the link stores relocated words after the patches
// were baked in: a patch on such a word must not be undone silently.
TEST(CheckBakedWritesHold, APatchTheLinkWouldUndoFailsNamingTheWrite) {
  struct Case {
    uint64_t offset;
    Bytes bytes;
    std::string error;
  };
  // At 0x2008 and 0x2018 the link stores its own words. The relative word in subsdk0 becomes
  // 0x8000000 + 0x3000 + 0x80, whose byte at 0x201c is 0, so the patched 0x22 is lost.
  for (const Case& c :
       {Case{0x2008, Bytes(8, 0x11), "p.pchtxt: the write at subsdk0+0x2008 (8 bytes) is undone by the "
                                     "relocation at 0x2008 when the modules are linked"},
        Case{0x201c, {0x22}, "p.pchtxt: the write at subsdk0+0x201c (1 bytes) is undone by the relocation at "
                             "0x2018 when the modules are linked"},
        Case{0x2010, Bytes(8, 0x33), ""},  // a jump slot is left as the module has it
        Case{0x2020, Bytes(8, 0x44), ""}}) {
    std::vector<Image> images = {Module("main", Id(0x10)), Module("subsdk0", Id(0x40))};
    std::vector<BakedWrite> baked;
    ApplyPatches({File("p.pchtxt", Id(0x40, 4), {{0x100 + c.offset, c.bytes}})}, images, &baked);
    LinkReport report;
    Image linked = Link(images, 0x8000000, report);
    // The third argument is the program offset of each module. An image is 0x3000 bytes, a whole
    // number of pages, so subsdk0 starts at 0x3000.
    EXPECT_EQ(ErrorOf([&] { CheckBakedWritesHold(baked, images, {0, 0x3000}, linked); }), c.error);
  }
}

// The check compares the bytes found after the link and does not refuse an overlap as such: a
// patch that already holds what the relocation stores passes.
TEST(CheckBakedWritesHold, AWriteMatchingTheRelocatedValueHolds) {
  std::vector<Image> images = {Module("main", Id(0x10))};
  uint64_t relocated = 0x8000000 + 0x80;  // what the relative word at 0x2018 becomes
  Bytes value(8);
  // Least significant byte first, as the word lies in the image: 0x8000080 becomes 80 00 00 08
  // followed by four zeros.
  for (int i = 0; i < 8; ++i) value[i] = static_cast<uint8_t>(relocated >> (8 * i));
  std::vector<BakedWrite> baked;
  ApplyPatches({File("p.ips", Id(0x10, 4), {{0x2118, value}})}, images, &baked);
  LinkReport report;
  Image linked = Link(images, 0x8000000, report);
  EXPECT_EQ(ErrorOf([&] { CheckBakedWritesHold(baked, images, {0}, linked); }), "");
}

TEST(FillModOptions, WritesMoveByTheModuleBaseAndCodeWordsAreReplaced) {
  Image image = Module("program", {});
  EmitOptions options;
  options.mods = {{"first", {}}, {"second", {}}};
  std::vector<ModWrite> writes = {
      {0, 1, 0x102, {0xaa, 0xbb}, true},         // lanes 2 and 3 of the word at 0x100 + base
      {1, 1, 0x100, {0x00, 0x01, 0xcc}, true},   // lane 2 only differs
      {1, 0, 0x40, {0x40, 0x41, 0x42, 0x43}, true},  // the image's own bytes: no modded word
      {0, 1, 0x2000, {1}, false}};
  // The offsets given are those of the two modules, so a write of module 1 at 0x102 goes to 0x302
  // and one of module 0 stays at 0x40.
  FillModOptions(writes, image, {0, 0x200}, options);
  using W = std::vector<std::pair<uint64_t, Bytes>>;
  EXPECT_EQ(options.mods[0].writes, (W{{0x302, {0xaa, 0xbb}}, {0x2200, {1}}}));
  EXPECT_EQ(options.mods[1].writes, (W{{0x300, {0x00, 0x01, 0xcc}}, {0x40, {0x40, 0x41, 0x42, 0x43}}}));
  // The image's word at 0x300 is 03 02 01 00 from its most significant byte.
  using Words = std::vector<std::pair<uint64_t, uint32_t>>;
  // Modded words are kept only for code that really changes, keyed by the address of the aligned
  // word. The write at 0x40 repeats the image's bytes and the one at 0x2200 is data, so both
  // appear in the writes above but not here.
  ASSERT_EQ(options.modded_words.size(), 1u);
  // Each mod's word is the image's own 0x03020100 with just that mod's bytes replaced: aa bb in
  // lanes 2 and 3 gives 0xbbaa0100, and cc in lane 2 gives 0x03cc0100. The two are not combined.
  EXPECT_EQ(options.modded_words.at(0x300), (Words{{0, 0xbbaa0100}, {1, 0x03cc0100}}));
}

}  // namespace
}  // namespace kestrune
