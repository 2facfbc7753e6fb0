// The link on small hand-made modules: layout, every relocation rule, the
// report text, the errors and the merge of per-module analyses.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "link.h"
#include "param_names.h"

namespace kestrune {
namespace {

// Load address handed to Link in most of these tests. Expected stored words are this base plus a
// program-relative offset, while expected bound targets leave it out: a symbol at 0x20 in the
// first module is stored as 0x8000020 but bound as 0x20.
constexpr uint64_t kBase = 0x8000000;

// The numbers follow the ELF symbol encoding: binding 0 is local, 1 global and 2 weak; visibility
// 0 is default, 2 hidden and 3 protected. The defaults therefore give a global symbol that another
// module may interpose. An import is written with value 0 and defined false.
DynSymbol Sym(const std::string& name, uint64_t value, bool defined, uint8_t binding = 1,
              uint8_t visibility = 0, bool absolute = false) {
  DynSymbol s;
  s.name = name;
  s.value = value;
  s.defined = defined;
  s.function = true;
  s.binding = binding;
  s.visibility = visibility;
  s.absolute = absolute;
  return s;
}

// A module of `size` bytes: code in the first half, data in the second.
// Its bytes are filled with 0xee so that an untouched place shows.
Image Module(const std::string& name, uint64_t size, std::vector<DynSymbol> symbols = {},
             std::vector<Relocation> relocations = {}) {
  Image m;
  m.name = name;
  m.kind = "nso";
  // The fill is non-zero so that it differs both from the zero padding Link puts between modules
  // and from a relocation that stores 0.
  m.bytes.assign(size, 0xee);
  m.segments = {{0, size / 2, size / 2, true, false}, {size / 2, size / 2, size / 2, false, true}};
  m.text_start = 0;
  m.text_end = size / 2;
  // As in an ELF symbol table, index 0 is the null symbol. The caller's symbols therefore start at
  // index 1, which is the index the Rel calls below have to use.
  m.dynamic_symbols = {Sym("", 0, false, 0)};
  for (DynSymbol& s : symbols) m.dynamic_symbols.push_back(std::move(s));
  m.relocations = std::move(relocations);
  return m;
}

// Packs the info word as ELF64 does, with the symbol index in the high 32 bits and the type in the
// low 32. The index parameter is 64 bits wide so that the shift keeps it: symbol 1 with type 1030
// gives 0x100000406.
Relocation Rel(uint64_t offset, uint32_t type, uint64_t symbol, int64_t addend = 0) {
  return {offset, symbol << 32 | type, addend};
}

// Reads through memcpy because the byte vector gives no typed, aligned word to dereference. There
// is no bounds check, so offset + 8 must not pass the end of the image.
uint64_t At(const Image& image, uint64_t offset) {
  uint64_t v;
  std::memcpy(&v, image.bytes.data() + offset, 8);
  return v;
}

// Module a is 0x1234 bytes long and takes up 0x2000 once rounded to a page, so b starts at 0x2000
// and its addresses grow by that much: fini_array 0x1800 becomes 0x3800. Sizes such as
// fini_array_size are not addresses and stay as they were.
TEST(Layout, ModulesArePlacedOnPageBoundariesWithTheirTablesMoved) {
  Image a = Module("a", 0x1234);
  a.entry = 0x10;
  a.init = 0x100;
  a.init_array = 0x900;
  a.init_array_size = 16;
  a.fde_starts = {0x20};
  a.symbols = {{0x40, "a_fn"}};
  Image b = Module("b", 0x2000);
  b.text_start = 0x80;
  b.text_end = 0x800;
  b.fini_array = 0x1800;
  b.fini_array_size = 24;
  b.fde_starts = {0x90};
  b.symbols = {{0x40, "b_fn"}};
  LinkReport report;
  Image linked = Link({a, b}, kBase, report);

  ASSERT_EQ(report.modules.size(), 2u);
  EXPECT_EQ(report.modules[0].offset, 0u);
  EXPECT_EQ(report.modules[0].size, 0x2000u);
  EXPECT_EQ(report.modules[1].offset, 0x2000u);
  EXPECT_EQ(report.modules[1].size, 0x2000u);
  EXPECT_EQ(report.modules[0].init, 0x100u);
  // Zero means that the module has no such address. Adding the module offset to it would turn a
  // missing init into a call to 0x2000.
  EXPECT_EQ(report.modules[1].init, 0u) << "an absent address stays 0";
  EXPECT_EQ(report.modules[1].fini_array, 0x3800u);
  EXPECT_EQ(report.modules[1].fini_array_size, 24u);

  EXPECT_EQ(linked.name, "program");
  EXPECT_EQ(linked.kind, "linked");
  EXPECT_EQ(linked.bytes.size(), 0x4000u);
  EXPECT_EQ(linked.bytes[0x1233], 0xee);
  EXPECT_EQ(linked.bytes[0x1234], 0) << "padding up to the page is zero";
  EXPECT_EQ(linked.bytes[0x2000], 0xee);
  EXPECT_EQ(linked.text_start, 0u);
  // One text range covers both modules: it starts at a's text_start and ends at b's text_end,
  // 0x2000 + 0x800, so a's data lies inside it.
  EXPECT_EQ(linked.text_end, 0x2800u);
  EXPECT_EQ(linked.entry, 0x10u);
  ASSERT_EQ(linked.segments.size(), 4u);
  EXPECT_EQ(linked.segments[2].offset, 0x2000u);
  EXPECT_EQ(linked.segments[3].offset, 0x3000u);
  // Both modules have a symbol at 0x40 and would collide in the merged map if b's were not moved
  // to 0x2040; the FDE starts move by the same rule.
  EXPECT_EQ(linked.fde_starts, (std::vector<uint64_t>{0x20, 0x2090}));
  EXPECT_EQ(linked.symbols.at(0x40), "a_fn");
  EXPECT_EQ(linked.symbols.at(0x2040), "b_fn");
  // Link has used up the relocations, so the linked image must not carry them on to be applied a
  // second time.
  EXPECT_TRUE(linked.relocations.empty());
  EXPECT_TRUE(linked.build_id.empty());
}

// One relocation in the second module "b" (offset 0x2000), with module "a"
// defining "shared" at 0x10 and "a_only" at 0x20.
struct RelocationCase {
  const char* what;
  DynSymbol symbol;
  uint32_t type;
  int64_t addend;
  // False when the link must leave the module's own bytes at the place, as for a jump slot or an
  // import that a jump slot cannot resolve.
  bool stored;
  uint64_t value;          // stored at the place when `stored`
  bool bound;              // listed in bound_slots
  // Program-relative, without the base, unlike value. It is read only when bound is true.
  uint64_t bound_target;
  // An import found in another module counts in the first; a definition of b's own that loses to
  // an earlier module counts in the second. One relocation raises at most one of them in these
  // cases.
  uint64_t imports_bound, interposed;
  // Expected entries have the form "module: symbol", and the module is the one that holds the
  // relocation, not one that was searched.
  std::vector<std::string> weak, strong;
};

// googletest finds this overload by argument-dependent lookup and prints the case's description in
// place of a raw dump of the struct.
void PrintTo(const RelocationCase& c, std::ostream* os) { *os << c.what; }

class Relocations : public testing::TestWithParam<RelocationCase> {};

TEST_P(Relocations, StoreBindAndCount) {
  const RelocationCase& c = GetParam();
  Image a = Module("a", 0x1000, {Sym("shared", 0x10, true), Sym("a_only", 0x20, true)});
  // The symbol under test is b's first one, so the relocation names index 1. The place, 0x800, is
  // where b's data half begins.
  Image b = Module("b", 0x1000, {c.symbol}, {Rel(0x800, c.type, 1, c.addend)});
  LinkReport report;
  Image linked = Link({a, b}, kBase, report);
  // Module a fills exactly one page, so b starts at 0x1000 and its place 0x800 ends up here. For
  // the same reason b's own symbol at 0x30 is expected at 0x1030.
  const uint64_t place = 0x1800;
  if (c.stored) {
    EXPECT_EQ(At(linked, place), c.value);
  } else {
    EXPECT_EQ(At(linked, place), 0xeeeeeeeeeeeeeeeeu) << "the place keeps the module's bytes";
  }
  if (c.bound) {
    // This has to be an ASSERT: at() on the next line would throw if the slot were missing.
    ASSERT_EQ(linked.bound_slots.count(place), 1u);
    EXPECT_EQ(linked.bound_slots.at(place), c.bound_target);
  } else {
    EXPECT_EQ(linked.bound_slots.count(place), 0u);
  }
  // The relocation counts as symbolic whatever becomes of it, even when its symbol is found
  // nowhere.
  EXPECT_EQ(report.symbolic, 1u);
  EXPECT_EQ(report.imports_bound, c.imports_bound);
  EXPECT_EQ(report.interposed, c.interposed);
  EXPECT_EQ(report.weak_unresolved, c.weak);
  EXPECT_EQ(report.strong_unresolved, c.strong);
}

// Modules are searched in load order, so b's default-visibility "shared" at 0x30 loses to a's at
// 0x10, while a protected or local one stays at 0x1030. A slot is bound only for GLOB_DAT or
// JUMP_SLOT with addend 0: with addend 8 the GOT word holds kBase + 0x28, which is no longer the
// function's address. An absolute symbol already includes the base, so it is stored unchanged and
// its bound target is kBase + 0x500 less kBase.
INSTANTIATE_TEST_SUITE_P(
    Link, Relocations,
    testing::Values(
        RelocationCase{"import through GOT", Sym("a_only", 0, false), kRelocGlobDat, 0, true,
                       kBase + 0x20, true, 0x20, 1, 0, {}, {}},
        RelocationCase{"GOT entry with an addend is stored, not bound", Sym("a_only", 0, false),
                       kRelocGlobDat, 8, true, kBase + 0x28, false, 0, 1, 0, {}, {}},
        RelocationCase{"jump slot is bound, never stored", Sym("a_only", 0, false), kRelocJumpSlot, 0,
                       false, 0, true, 0x20, 1, 0, {}, {}},
        RelocationCase{"absolute pointer to an import", Sym("a_only", 0, false), kRelocAbs64, 4, true,
                       kBase + 0x24, false, 0, 1, 0, {}, {}},
        RelocationCase{"own default definition interposed by the earlier module",
                       Sym("shared", 0x30, true), kRelocJumpSlot, 0, false, 0, true, 0x10, 0, 1, {}, {}},
        RelocationCase{"own definition found first in its own module", Sym("b_only", 0x30, true),
                       kRelocGlobDat, 0, true, kBase + 0x1030, true, 0x1030, 0, 0, {}, {}},
        RelocationCase{"protected definition binds locally", Sym("shared", 0x30, true, 1, 3),
                       kRelocGlobDat, 0, true, kBase + 0x1030, true, 0x1030, 0, 0, {}, {}},
        RelocationCase{"local binding binds locally", Sym("shared", 0x30, true, 0), kRelocAbs64, 0,
                       true, kBase + 0x1030, false, 0, 0, 0, {}, {}},
        RelocationCase{"absolute symbol is its address less the base",
                       Sym("abs", kBase + 0x500, true, 1, 2, true), kRelocGlobDat, 0, true,
                       kBase + 0x500, true, 0x500, 0, 0, {}, {}},
        RelocationCase{"weak import found nowhere holds its addend", Sym("nowhere", 0, false, 2),
                       kRelocGlobDat, 0, true, 0, false, 0, 0, 0, {"b: nowhere"}, {}},
        RelocationCase{"strong import found nowhere", Sym("nowhere", 0, false), kRelocJumpSlot, 0,
                       false, 0, false, 0, 0, 0, {}, {"b: nowhere"}}),
    TestNames::ByWhat{});

// The stored word is base + module offset + addend: for b, 0x7100000000 + 0x1000 + 0x40. The place
// moves by the module offset too, from 0x808 to 0x1808. A base above 32 bits shows up any
// truncation.
TEST(Link, RelativeRelocationsUseTheModuleOffsetAndBase) {
  Image a = Module("a", 0x1000, {}, {Rel(0x800, kRelocRelative, 0, 0x40)});
  Image b = Module("b", 0x1000, {}, {Rel(0x808, kRelocRelative, 0, 0x40)});
  LinkReport report;
  Image linked = Link({a, b}, 0x7100000000, report);
  EXPECT_EQ(At(linked, 0x800), 0x7100000040u);
  EXPECT_EQ(At(linked, 0x1808), 0x7100001040u);
  EXPECT_EQ(report.relative, 2u);
  EXPECT_EQ(report.symbolic, 0u);
}

// With symbol index 0 there is nothing to look up, so neither the base nor the module offset is
// added and no slot is bound.
TEST(Link, SymbolZeroStoresTheAddend) {
  Image a = Module("a", 0x1000, {}, {Rel(0x800, kRelocAbs64, 0, 0x1234)});
  LinkReport report;
  Image linked = Link({a, Module("b", 0x1000)}, kBase, report);
  EXPECT_EQ(At(linked, 0x800), 0x1234u);
  EXPECT_TRUE(linked.bound_slots.empty());
}

// Two relocations name zeta and two name weakling, yet each is listed once. Zeta comes first in
// the symbol table and alpha first in the report, so the order is by name and not by discovery.
TEST(Link, UnresolvedListsAreSortedWithoutDuplicates) {
  Image a = Module("a", 0x1000, {Sym("zeta", 0, false), Sym("alpha", 0, false), Sym("weakling", 0, false, 2)},
                   {Rel(0x800, kRelocJumpSlot, 1), Rel(0x808, kRelocGlobDat, 1), Rel(0x810, kRelocJumpSlot, 2),
                    Rel(0x818, kRelocGlobDat, 3), Rel(0x820, kRelocJumpSlot, 3)});
  LinkReport report;
  Link({a, Module("b", 0x1000)}, kBase, report);
  EXPECT_EQ(report.strong_unresolved, (std::vector<std::string>{"a: alpha", "a: zeta"}));
  EXPECT_EQ(report.weak_unresolved, (std::vector<std::string>{"a: weakling"}));
}

// A refusal, or (message null) the word the relocation stores at the limit.
struct ErrorCase {
  const char* what;
  Relocation relocation;
  const char* message;
  // Defaulted so that the refusal cases can leave it out; it is compared only when message is
  // null.
  uint64_t stored = 0;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.what << ": " << (c.message != nullptr ? c.message : "accepted");
}

class LinkErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(LinkErrors, NameTheModuleAndTheFaultOrStoreAtTheLimit) {
  const ErrorCase& c = GetParam();
  // Index 1 is the strong import x, which no module defines. An accepted symbolic case therefore
  // stores just its addend, and index 2 is the first one past the table.
  Image a = Module("a", 0x1000, {Sym("x", 0, false)}, {c.relocation});
  LinkReport report;
  try {
    Image linked = Link({a, Module("b", 0x1000)}, kBase, report);
    // Getting here means that Link did not throw, which is right only for the cases without a
    // message.
    ASSERT_EQ(c.message, nullptr) << "no error";
    EXPECT_EQ(At(linked, c.relocation.offset), c.stored);
    // Module b starts at 0x1000, so a store running past a's last word would show here.
    EXPECT_EQ(At(linked, 0x1000), 0xeeeeeeeeeeeeeeeeu) << "the next module is untouched";
  } catch (const std::runtime_error& e) {
    ASSERT_NE(c.message, nullptr) << e.what();
    EXPECT_STREQ(e.what(), c.message);
  }
}

// A place needs eight bytes inside its own module of 0x1000: 0xff8 ends exactly at the limit and
// passes, while 0xff9 does not. The last case is offset 0xfffffffffffffffd; adding 8 wraps to 5,
// so a check written as offset + 8 <= size would let it through.
INSTANTIATE_TEST_SUITE_P(
    Link, LinkErrors,
    testing::Values(
        ErrorCase{"unsupported type", Rel(0x808, 1030, 1), "a: unsupported relocation type 1030 at 0x808"},
        ErrorCase{"symbol index out of range", Rel(0x808, kRelocGlobDat, 2),
                  "a: relocation symbol index out of range"},
        ErrorCase{"at the end of the module", Rel(0x1000, kRelocRelative, 0), "a: relocation outside the module"},
        ErrorCase{"the module's last eight bytes", Rel(0xff8, kRelocRelative, 0, 0x40), nullptr, kBase + 0x40},
        ErrorCase{"the last eight bytes, symbolic", Rel(0xff8, kRelocAbs64, 1, 0x10), nullptr, 0x10},
        ErrorCase{"one byte past the last eight", Rel(0xff9, kRelocRelative, 0), "a: relocation outside the module"},
        // Inside the linked image but in the next module's bytes.
        ErrorCase{"straddling the next module", Rel(0xffc, kRelocAbs64, 1), "a: relocation outside the module"},
        ErrorCase{"inside the next module", Rel(0x1800, kRelocJumpSlot, 1), "a: relocation outside the module"},
        ErrorCase{"offset wrapping around", Rel(~uint64_t{0} - 2, kRelocRelative, 0),
                  "a: relocation outside the module"}),
    TestNames::ByWhat{});

// The numbers in parentheses are entry counts, the byte size divided by eight: 24 bytes of
// init_array print as 3. Absent addresses print as 0x0, and an empty unresolved list still gets
// its line with the count 0.
TEST(LinkReport, TextListsModulesCountsAndUnresolvedSymbols) {
  LinkReport r;
  r.modules = {{"main", 0, 0x3000, 0x100, 0, 0x2000, 24, 0x2018, 8},
               {"subsdk0", 0x3000, 0x1000, 0, 0, 0, 0, 0, 0}};
  r.relative = 5;
  r.symbolic = 7;
  r.imports_bound = 3;
  r.interposed = 1;
  r.weak_unresolved = {"main: opt"};
  EXPECT_EQ(r.Text(),
            "modules (program-relative):\n"
            "  main 0x0 size 0x3000 init 0x100 init_array 0x2000 (3) fini_array 0x2018 (1)\n"
            "  subsdk0 0x3000 size 0x1000 init 0x0 init_array 0x0 (0) fini_array 0x0 (0)\n"
            "relocations: 5 relative, 7 symbolic (3 imports bound to another module, "
            "1 own definitions interposed by an earlier module)\n"
            "weak unresolved (bound to 0): 1\n"
            "  main: opt\n"
            "strong unresolved: 0\n");
}

// Addresses are bare lowercase hexadecimal without 0x. No slots gives an empty string, not an
// empty line.
TEST(SlotsText, OneLinePerSlotInAscendingOrder) {
  EXPECT_EQ(SlotsText({{0x2010, 0x40}, {0x1008, 0xabc}}), "1008 abc\n2010 40\n");
  EXPECT_EQ(SlotsText({}), "");
}

// Both modules use address 0x10, so merging without the offsets would fold two seeds and two
// functions into one. Source flags are carried over unchanged, and the unresolved counts are
// added: 1 + 2 = 3.
TEST(MergeAnalyses, MovesEveryAddressByItsModuleOffset) {
  Analysis a, b;
  a.seeds = {{0x10, kSeedEntry}};
  a.functions = {{0x10, 0x20, kSeedEntry}};
  // The repeated target 0x18 is deliberate: a jump table's entries are positional, so the merge
  // must keep their order and their duplicates.
  a.jump_tables = {{0x14, {0x18, 0x1c, 0x18}}};
  a.unresolved_count = 1;
  a.unresolved_sites = {0x1c};
  b.seeds = {{0x10, kSeedExport | kSeedCall}};
  b.functions = {{0x10, 0x40, kSeedExport | kSeedCall}};
  b.unresolved_count = 2;
  b.unresolved_sites = {0x30, 0x34};
  std::vector<LinkedModule> modules = {{"a", 0, 0x1000}, {"b", 0x1000, 0x1000}};
  Analysis m = MergeAnalyses({a, b}, modules);
  EXPECT_EQ(m.seeds, (std::map<uint64_t, uint32_t>{{0x10, kSeedEntry}, {0x1010, kSeedExport | kSeedCall}}));
  ASSERT_EQ(m.functions.size(), 2u);
  EXPECT_EQ(m.functions[1].start, 0x1010u);
  EXPECT_EQ(m.functions[1].end, 0x1040u);
  EXPECT_EQ(m.functions[1].sources, kSeedExport | kSeedCall);
  EXPECT_EQ(m.jump_tables.at(0x14), (std::vector<uint64_t>{0x18, 0x1c, 0x18}));
  EXPECT_EQ(m.unresolved_count, 3u);
  EXPECT_EQ(m.unresolved_sites, (std::vector<uint64_t>{0x1c, 0x1030, 0x1034}));
}

}  // namespace
}  // namespace kestrune
