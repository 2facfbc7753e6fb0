#include "emit_test_util.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "translate/translate.h"

namespace emit_test {

bool FakeTranslate(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled) {
  if (insn == kFadd) {
    if (unhandled) *unhandled = false;
    out += "    { fadd(c); }\n";
    return true;
  }
  if (insn == kFmul) {
    // Mentions a constant that holds the word's offset only by chance.
    if (unhandled) *unhandled = false;
    out += "    { _v = 0x" + std::string(pc == 0x1000 ? "210004" : "7") + "; }\n";
    return true;
  }
  if (insn == kVectorAdd) {
    if (unhandled) *unhandled = false;
    out += "    { vadd(c); }\n";
    return true;
  }
  return zunt::dudori::Translate(insn, pc, out, unhandled);
}

bool FakeVector(uint32_t insn, std::string& out) {
  if (insn != kVectorAdd) return false;
  out += "{ zrv_u8x16 r; }\n";
  return true;
}

bool FakeVectorFp(uint32_t insn, const std::string& gate, const std::string& fallback, std::string& out) {
  if (insn != kFadd) return false;
  out += "{ if (!native(c, " + gate + ")) { " + fallback + " } }\n";
  return true;
}

bool DecliningVector(uint32_t, std::string&) { return false; }
bool DecliningVectorFp(uint32_t, const std::string&, const std::string&, std::string&) { return false; }

kestrune::WordEmitters FakeEmitters() { return {FakeTranslate, FakeVector, FakeVectorFp, nullptr}; }

Program::Program(uint64_t base, const std::vector<uint32_t>& words) {
  image.bytes.assign(base + 4 * words.size(), 0);
  for (size_t i = 0; i < words.size(); ++i) SetWord(base + 4 * i, words[i]);
  uint64_t size = 4 * words.size();
  image.segments.push_back({base, size, size, true, false});
  image.text_start = base;
  image.text_end = base + size;
}

void Program::SetWord(uint64_t offset, uint32_t word) {
  if (image.bytes.size() < offset + 4) image.bytes.resize(offset + 4);
  for (int i = 0; i < 4; ++i) image.bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

void Program::Function(uint64_t start, uint64_t end) {
  analysis.functions.push_back({start, end, 0});
  std::sort(analysis.functions.begin(), analysis.functions.end(),
            [](const kestrune::Function& a, const kestrune::Function& b) { return a.start < b.start; });
}

const kestrune::Function& Program::At(uint64_t start) const {
  for (const kestrune::Function& f : analysis.functions)
    if (f.start == start) return f;
  throw std::logic_error("no function at the offset");
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "emit-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace emit_test
