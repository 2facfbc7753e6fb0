// Small builders shared by the emitter's unit tests: instruction encoders,
// an in-memory program of words, and word emitters with known texts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit.h"
#include "function_emitter.h"
#include "image.h"

namespace emit_test {

inline uint32_t Offset(uint64_t from, uint64_t to, unsigned bits) {
  return static_cast<uint32_t>(((to - from) >> 2) & ((uint64_t{1} << bits) - 1));
}
inline uint32_t B(uint64_t p, uint64_t t) { return 0x14000000 | Offset(p, t, 26); }
inline uint32_t Bl(uint64_t p, uint64_t t) { return 0x94000000 | Offset(p, t, 26); }
inline uint32_t BCond(uint64_t p, uint64_t t, unsigned cond) {
  return 0x54000000 | Offset(p, t, 19) << 5 | cond;
}
inline uint32_t Cbz(uint64_t p, uint64_t t, unsigned rt, bool x, bool nonzero) {
  return (x ? 0x80000000u : 0) | 0x34000000 | (nonzero ? 1u << 24 : 0) | Offset(p, t, 19) << 5 | rt;
}
inline uint32_t Tbz(uint64_t p, uint64_t t, unsigned rt, unsigned bit, bool nonzero) {
  return (bit >> 5) << 31 | 0x36000000 | (nonzero ? 1u << 24 : 0) | (bit & 31) << 19 |
         Offset(p, t, 14) << 5 | rt;
}

constexpr uint32_t kRet = 0xd65f03c0, kIsb = 0xd5033fdf, kIcIvauX5 = 0xd50b7525,
                   kMrsX3Dczid = 0xd53b00e3, kMrsXzrDczid = 0xd53b00ff, kNop = 0xd503201f,
                   kBrX9 = 0xd61f0120, kBrX17 = 0xd61f0220, kBlrX30 = 0xd63f03c0,
                   kSvc0 = 0xd4000001, kTrap = 0xe7ffdefe;
constexpr uint32_t kFadd = 0x1e622820;       // fadd d0, d1, d2
constexpr uint32_t kFmul = 0x1e250883;       // fmul s3, s4, s5
constexpr uint32_t kVectorAdd = 0x4e228420;  // add v0.16b, v1.16b, v2.16b

// Fake translator: known texts for the FP words above, the real translator
// for everything else.
bool FakeTranslate(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled);
bool FakeVector(uint32_t insn, std::string& out);
bool FakeVectorFp(uint32_t insn, const std::string& gate, const std::string& fallback, std::string& out);
bool DecliningVector(uint32_t insn, std::string& out);
bool DecliningVectorFp(uint32_t insn, const std::string& gate, const std::string& fallback,
                       std::string& out);
kestrune::WordEmitters FakeEmitters();

// Words laid out from image offset `base` in one executable segment.
struct Program {
  kestrune::Image image;
  kestrune::Analysis analysis;
  kestrune::EmitOptions options;
  kestrune::EmitStats stats;

  Program(uint64_t base, const std::vector<uint32_t>& words);
  void SetWord(uint64_t offset, uint32_t word);
  // Adds a function; keeps the list in start order.
  void Function(uint64_t start, uint64_t end);
  const kestrune::Function& At(uint64_t start) const;
};

std::string ReadText(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace emit_test
