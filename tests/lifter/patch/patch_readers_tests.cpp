// The IPS / IPS32 reader, the patch-text parser and the folder walk, as
// tables of inputs with the writes or the exact error they give.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "param_names.h"
#include "patch.h"

namespace kestrune {
namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<std::pair<uint64_t, Bytes>>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Writes WritesOf(const PatchFile& f) {
  Writes w;
  for (const PatchWrite& x : f.writes) w.emplace_back(x.offset, x.bytes);
  return w;
}

// Runs `read` and returns the error message, or "" when it succeeded.
template <typename F>
std::string ErrorOf(F read) {
  try {
    read();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

struct IpsCase {
  const char* what;
  std::string name;
  Bytes data;
  Bytes build_id;
  Writes writes;
  std::string error;  // the whole message, when reading fails
};

void PrintTo(const IpsCase& c, std::ostream* os) { *os << c.what; }

class IpsReader : public testing::TestWithParam<IpsCase> {};

TEST_P(IpsReader, GivesTheWritesOrTheError) {
  const IpsCase& c = GetParam();
  PatchFile file;
  std::string error = ErrorOf([&] { file = ReadIps(c.name, c.data); });
  ASSERT_EQ(error, c.error) << c.what;
  if (!c.error.empty()) return;
  EXPECT_EQ(file.path, c.name);
  EXPECT_EQ(file.build_id, c.build_id);
  EXPECT_EQ(WritesOf(file), c.writes);
}

const Bytes kEof = B("EOF");
const std::string kBadName = "an .ips file is named after the build id it patches (<hex>.ips)";

INSTANTIATE_TEST_SUITE_P(
    Patch, IpsReader,
    testing::Values(
        IpsCase{"one record", "dir/0123abcd.ips", B("PATCH") + Bytes{0, 1, 0, 0, 2, 0xab, 0xcd} + kEof,
                {0x01, 0x23, 0xab, 0xcd}, {{0x100, {0xab, 0xcd}}}, ""},
        IpsCase{"odd-length name gets a last nibble of 0", "abc.ips", B("PATCH") + kEof, {0xab, 0xc0}, {}, ""},
        IpsCase{"upper-case extension and digits", "ABCD.IPS", B("PATCH") + kEof, {0xab, 0xcd}, {}, ""},
        IpsCase{"a name of 33 bytes", std::string(66, 'a') + ".ips", B("PATCH") + kEof, {}, {},
                std::string(66, 'a') + ".ips: " + kBadName},
        IpsCase{"a name of 32 bytes", std::string(64, 'a') + ".ips", B("PATCH") + kEof, Bytes(32, 0xaa), {}, ""},
        IpsCase{"a name that is not hex", "main.ips", B("PATCH") + kEof, {}, {}, "main.ips: " + kBadName},
        IpsCase{"an empty name", ".ips", B("PATCH") + kEof, {}, {}, ".ips: " + kBadName},
        IpsCase{"RLE record", "aa.ips", B("PATCH") + Bytes{0, 0, 0x10, 0, 0, 0, 4, 0x7f} + kEof, {0xaa},
                {{0x10, {0x7f, 0x7f, 0x7f, 0x7f}}}, ""},
        IpsCase{"RLE run of length 0 adds nothing", "aa.ips", B("PATCH") + Bytes{0, 0, 0x10, 0, 0, 0, 0, 0x7f} + kEof,
                {0xaa}, {}, ""},
        IpsCase{"IPS32 with 4-byte offsets", "aa.ips",
                B("IPS32") + Bytes{1, 2, 3, 4, 0, 1, 0x55} + B("EEOF"), {0xaa}, {{0x01020304, {0x55}}}, ""},
        IpsCase{"footer followed by a truncation value", "aa.ips",
                B("PATCH") + Bytes{0, 0, 8, 0, 1, 1} + kEof + Bytes{0, 0x10, 0}, {0xaa}, {{8, {1}}}, ""},
        IpsCase{"IPS32 footer with a truncation value", "aa.ips", B("IPS32") + B("EEOF") + Bytes{0, 0, 0}, {0xaa},
                {}, ""},
        IpsCase{"\"EOF\" with more after it is an offset", "aa.ips",
                B("PATCH") + kEof + Bytes{0, 1, 0x99} + kEof, {0xaa}, {{0x454f46, {0x99}}}, ""},
        IpsCase{"\"EOF\" is no IPS32 footer", "aa.ips", B("IPS32") + kEof, {}, {}, "aa.ips: truncated"},
        IpsCase{"no footer", "aa.ips", B("PATCH") + Bytes{0, 0, 8, 0, 1, 1}, {}, {}, "aa.ips: truncated"},
        IpsCase{"data past the end", "aa.ips", B("PATCH") + Bytes{0, 0, 8, 0, 9, 1, 2}, {}, {},
                "aa.ips: truncated"},
        IpsCase{"RLE value past the end", "aa.ips", B("PATCH") + Bytes{0, 0, 8, 0, 0, 0, 9}, {}, {},
                "aa.ips: truncated"},
        IpsCase{"wrong magic", "aa.ips", B("PATCX") + kEof, {}, {}, "aa.ips: not an IPS / IPS32 file"},
        IpsCase{"shorter than the magic", "aa.ips", B("PATC"), {}, {}, "aa.ips: not an IPS / IPS32 file"}),
    TestNames::ByWhat{});

struct TextCase {
  const char* what;
  std::string text;
  Bytes build_id;
  Writes writes;
  std::string error;  // after "p.pchtxt"
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class PchtxtParser : public testing::TestWithParam<TextCase> {};

TEST_P(PchtxtParser, GivesTheWritesOrTheError) {
  const TextCase& c = GetParam();
  PatchFile file;
  std::string error = ErrorOf([&] { file = ParsePchtxtText("p.pchtxt", c.text); });
  ASSERT_EQ(error, c.error.empty() ? "" : (c.error == "stoull" ? c.error : "p.pchtxt" + c.error)) << c.what;
  if (!c.error.empty()) return;
  EXPECT_EQ(file.path, "p.pchtxt");
  EXPECT_EQ(file.build_id, c.build_id);
  EXPECT_EQ(WritesOf(file), c.writes);
}

const std::string kId = "@nsobid-0123456789ABCDEF\n";
const Bytes kIdBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const std::string kNoEndian = ": not supported (values are written as bytes in file order)";

INSTANTIATE_TEST_SUITE_P(
    Patch, PchtxtParser,
    testing::Values(
        TextCase{"hex bytes", kId + "@enabled\n1000 0A 0B\n", kIdBytes, {{0x1000, {0x0a, 0x0b}}}, ""},
        TextCase{"writes before @enabled are ignored", kId + "1000 zz\n@ENABLED\n0x20\t\"hi\"\n", kIdBytes,
                 {{0x20, {'h', 'i'}}}, ""},
        TextCase{"@disabled turns writes off, unchecked", kId + "@enabled\n10 01\n@disabled\nnonsense\n20 02\n",
                 kIdBytes, {{0x10, {1}}}, ""},
        TextCase{"lines after @stop are never read", kId + "@enabled\n10 01\n@stop\n20\n@big-endian\n", kIdBytes,
                 {{0x10, {1}}}, ""},
        TextCase{"offset shift in hexadecimal", kId + "@flag offset_shift 0x100\n@enabled\n1000 01\n", kIdBytes,
                 {{0x1100, {1}}}, ""},
        TextCase{"offset shift in decimal and octal", kId + "@flag OFFSET_SHIFT 16\n@enabled\n0 01\n"
                 "@flag offset_shift 010\n0 02\n", kIdBytes, {{16, {1}}, {8, {2}}}, ""},
        TextCase{"other @flag lines and directives are ignored", kId + "@flag print_values\n@something\n@enabled\n1 01\n",
                 kIdBytes, {{1, {1}}}, ""},
        TextCase{"strings keep //, a comment after them is removed",
                 kId + "@enabled\n10 \"a//b\" // comment \"x\"\n", kIdBytes, {{0x10, B("a//b")}}, ""},
        TextCase{"string escapes", kId + "@enabled\n10 \"\\n\\t\\r\\0\\q\\\"x\"\n", kIdBytes,
                 {{0x10, Bytes{'\n', '\t', '\r', 0, 'q', '"', 'x'}}}, ""},
        TextCase{"a backslash before the closing quote is a byte", kId + "@enabled\n10 \"ab\\\"\n", kIdBytes,
                 {{0x10, B("ab\\")}}, ""},
        TextCase{"comments, blank and # lines, CRLF", "# title\r\n\r\n// note\r\n" + kId + "@enabled\r\n10 ff\r\n",
                 kIdBytes, {{0x10, {0xff}}}, ""},
        TextCase{"the second build id wins", kId + "@nsobid-abc\n", {0xab, 0xc0}, {}, ""},
        TextCase{"a 16-digit offset", kId + "@enabled\nffffffffffffffff 01\n", kIdBytes,
                 {{0xffffffffffffffff, {1}}}, ""},
        TextCase{"three hex digits", kId + "@enabled\n1000 ABC\n", {}, {},
                 ":3: bad value (hex bytes or \"string\"): ABC"},
        // A message quotes at most 200 characters of the input.
        TextCase{"a bad value of 200 characters is quoted whole", kId + "@enabled\n1000 " + std::string(200, 'g') + "\n",
                 {}, {}, ":3: bad value (hex bytes or \"string\"): " + std::string(200, 'g')},
        TextCase{"one of 201 is cut", kId + "@enabled\n1000 " + std::string(201, 'g') + "\n", {}, {},
                 ":3: bad value (hex bytes or \"string\"): " + std::string(200, 'g') + "\xe2\x80\xa6 (201 characters)"},
        TextCase{"a directive longer than any is ignored", kId + "@enabled" + std::string(9, ' ') + "x\n10 01\n",
                 kIdBytes, {}, ""},
        TextCase{"empty string", kId + "@enabled\n1000 \"\"\n", {}, {}, ":3: empty value"},
        TextCase{"no value", kId + "@enabled\n1000\n", {}, {}, ":3: expected `<offset> <value>`: 1000"},
        TextCase{"bad offset", kId + "@enabled\n10G0 00\n", {}, {}, ":3: bad offset: 10G0"},
        TextCase{"offset over 64 bits", kId + "@enabled\n10000000000000000 00\n", {}, {},
                 ":3: bad offset: 10000000000000000"},
        TextCase{"bare 0x offset", kId + "@enabled\n0x 00\n", {}, {}, ":3: bad offset: 0x"},
        TextCase{"bad build id", "\n@nsobid-xyz\n", {}, {}, ":2: bad build id: @nsobid-xyz"},
        TextCase{"empty build id", "@nsobid-\n", {}, {}, ":1: bad build id: @nsobid-"},
        TextCase{"build id of 33 bytes", "@nsobid-" + std::string(66, '1') + "\n", {}, {},
                 ":1: bad build id: @nsobid-" + std::string(66, '1')},
        TextCase{"no build id", "@enabled\n10 01\n", {}, {}, ": no @nsobid-<build id> line"},
        TextCase{"no build id before @stop", "@stop\n@nsobid-01\n", {}, {}, ": no @nsobid-<build id> line"},
        TextCase{"empty file", "", {}, {}, ": no @nsobid-<build id> line"},
        TextCase{"little-endian refused", kId + "@little-endian\n", {}, {}, ":2: @little-endian" + kNoEndian},
        TextCase{"big-endian refused in its own case", kId + "// x\n@Big-Endian\n", {}, {},
                 ":3: @Big-Endian" + kNoEndian},
        TextCase{"bad offset shift", kId + "@flag offset_shift zz\n", {}, {}, "stoull"}),
    TestNames::ByWhat{});

TEST(Pchtxt, AFileThatCannotBeReadIsNamed) {
  EXPECT_EQ(ErrorOf([] { ParsePchtxt("/nonexistent/x.pchtxt"); }), "/nonexistent/x.pchtxt: cannot read");
}

TEST(TextHelpers, TrimAndHexBytes) {
  EXPECT_EQ(patch::Trim(" \t\r\nab c\r\n"), "ab c");
  EXPECT_EQ(patch::Trim(" \t"), "");
  Bytes out;
  EXPECT_TRUE(patch::HexBytes("", out, false));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(patch::HexBytes("aB0", out, true));
  EXPECT_EQ(out, (Bytes{0xab, 0x00}));
  EXPECT_FALSE(patch::HexBytes("aB0", out, false));
  EXPECT_FALSE(patch::HexBytes("0g", out, true));
  EXPECT_TRUE(patch::IsPatchFile("x/y.PchTxt"));
  EXPECT_FALSE(patch::IsPatchFile("x.ips/y.txt"));
}

// A scratch folder removed at the end of the test.
class Folder : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/patch-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Put(const std::string& relative, const Bytes& data) {
    std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
    return p.string();
  }

  std::vector<std::string> Paths(const std::vector<PatchFile>& files) {
    std::vector<std::string> paths;
    for (const PatchFile& f : files) paths.push_back(std::filesystem::path(f.path).lexically_relative(root_).string());
    return paths;
  }

  std::filesystem::path root_;
};

const Bytes kEmptyIps = B("PATCH") + kEof;
const Bytes kText = B("@nsobid-01\n");

TEST_F(Folder, FilesComeInPathOrderWithTheirSource) {
  Put("b.pchtxt", kText);
  Put("a/c.ips", kEmptyIps);
  Put("a/notes.txt", B("x"));
  Put("a/b/d.IPS", kEmptyIps);
  Put("a-z.pchtxt", kText);
  std::vector<PatchFile> files = LoadPatches(root_.string());
  EXPECT_EQ(Paths(files), (std::vector<std::string>{"a/b/d.IPS", "a/c.ips", "a-z.pchtxt", "b.pchtxt"}));
  for (const PatchFile& f : files) EXPECT_EQ(f.source, root_.string());
  EXPECT_EQ(files[0].build_id, Bytes{0xd0});
}

TEST_F(Folder, ASingleFileIsItsOwnList) {
  std::string path = Put("x/0a.ips", kEmptyIps);
  std::vector<PatchFile> files = LoadPatches(path);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].source, path);
  EXPECT_EQ(files[0].path, path);
}

TEST_F(Folder, ArgumentsThatAreNoPatchesAreRefused) {
  Put("only/readme.txt", B("x"));
  std::string text = Put("notes.txt", B("x"));
  std::string only = (root_ / "only").string();
  EXPECT_EQ(ErrorOf([&] { LoadPatches(only); }), only + ": no .pchtxt or .ips files");
  EXPECT_EQ(ErrorOf([&] { LoadPatches(text); }), text + ": not a .pchtxt / .ips file or a directory");
  std::string missing = (root_ / "missing.ips").string();
  EXPECT_EQ(ErrorOf([&] { LoadPatches(missing); }), missing + ": no such file or folder");
  std::filesystem::create_directories(root_ / "empty");
  EXPECT_EQ(ErrorOf([&] { LoadPatches((root_ / "empty").string()); }),
            (root_ / "empty").string() + ": no .pchtxt or .ips files");
}

TEST_F(Folder, AnErrorInAFileNamesTheFile) {
  std::string bad = Put("m/bad.pchtxt", B("@nsobid-01\n@enabled\n10 0\n"));
  EXPECT_EQ(ErrorOf([&] { LoadPatches((root_ / "m").string()); }),
            bad + ":3: bad value (hex bytes or \"string\"): 0");
}

// Symbolic links are followed, but a folder is walked only once, so a
// link back to an ancestor (or to itself) cannot make the walk endless.
TEST_F(Folder, SymbolicLinkLoopsEndTheWalk) {
  Put("mods/a/01.ips", kEmptyIps);
  Put("outside/02.pchtxt", kText);
  namespace fs = std::filesystem;
  fs::create_directory_symlink(root_ / "mods", root_ / "mods/a/up");
  fs::create_directory_symlink("..", root_ / "mods/a/parent");
  fs::create_symlink("self.ips", root_ / "mods/self.ips");  // a link to itself
  fs::create_directory_symlink(root_ / "outside", root_ / "mods/linked");
  fs::create_symlink(root_ / "outside/02.pchtxt", root_ / "mods/file.pchtxt");
  std::vector<PatchFile> files = LoadPatches((root_ / "mods").string());
  EXPECT_EQ(Paths(files), (std::vector<std::string>{"mods/a/01.ips", "mods/file.pchtxt", "mods/linked/02.pchtxt"}));
}

}  // namespace
}  // namespace kestrune
