// Two passes of a 4-lane single-precision run as one on 8-lane vectors.
// With 256-bit host vectors each product, sum, magnitude, minimum, compare
// and sign mask then serves both passes (vec_saxpy: 19 -> 13 host
// instructions for two passes). The lanes compute what the two passes
// compute; the minimum holds both passes' magnitudes and results times zero
// as the shared one of the two passes does, so the one test passes exactly
// where both passes' test passes.
#include "wide_passes.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// The statements of a block's text, split at their semicolons, trimmed.
std::vector<std::string> WideStatements(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find(';'); at != std::string::npos; from = at + 1, at = text.find(';', from)) {
    const size_t start = text.find_first_not_of(" \n", from);
    if (start < at) out.push_back(text.substr(start, at - start));
  }
  if (text.find_first_not_of(" \n", from) != std::string::npos) out.push_back("?");
  return out;
}

const std::regex& WideStart() {
  static const std::regex r(
      R"(_lvf = \(zrv_f32x4\)\{__builtin_inff\(\), __builtin_inff\(\), __builtin_inff\(\), __builtin_inff\(\)\})");
  return r;
}
const std::regex& WideRead() {
  static const std::regex r(R"(memcpy\(&(_[vs]\d+(?:_b)?), (_vr\d+), 16\))");
  return r;
}
const std::regex& WideLoad() {
  static const std::regex r(R"(memcpy\(&(_[vs]\d+(?:_b)?), \(const void\*\)ZR_MEM_IN\((.*)\), 16\))");
  return r;
}
const std::regex& WideOperation() {
  static const std::regex r(R"((_[vs]\d+(?:_b)?) = zrv_fpx_fv32(_rough)?(_on)?\((ZRV_FADD|ZRV_FSUB|ZRV_FMUL), (_[vs]\d+(?:_b)?), )"
                            R"((_[vs]\d+(?:_b)?), 4, (\d+), (0|&_lvf), &_lvf\))");
  return r;
}
const std::regex& WideCopy() {
  static const std::regex r(R"((_[vs]\d+(?:_b)?) = (_[vs]\d+(?:_b)?))");
  return r;
}
const std::regex& WideRegisterWrite() {
  static const std::regex r(R"(memcpy\((_vr\d+), &(_[vs]\d+(?:_b)?), 16\))");
  return r;
}
const std::regex& WideStore() {
  static const std::regex r(R"(memcpy\(\(void\*\)ZR_MEM_IN\((.*)\), &(_[vs]\d+(?:_b)?), 16\))");
  return r;
}

std::string WideName(const std::string& local) { return local + "_w"; }
const char* const kHighHalf = ", 16); memcpy((char*)&";

// The wide text of the pass statements (front of the test), "" where one
// is not of the run's simple shapes.
struct WideBlock {
  std::string text;
  std::set<std::string> locals;  // the wide locals made so far
  std::set<std::string> written_registers, read_registers;

  bool Known(const std::string& local) const { return locals.count(WideName(local)) != 0; }
  void Make(const std::string& local) { locals.insert(WideName(local)); }

  bool Add(const std::string& one, const std::string& two) {
    std::smatch a, b;
    if (std::regex_match(one, a, WideStart())) {
      text += "        _lvw = (zrv_f32x8){__builtin_inff(), __builtin_inff(), __builtin_inff(), __builtin_inff(), "
              "__builtin_inff(), __builtin_inff(), __builtin_inff(), __builtin_inff()};\n";
      return two == one;
    }
    if (std::regex_match(one, a, WideRead()) && std::regex_match(two, b, WideRead())) {
      if (a[2] != b[2]) return false;
      read_registers.insert(a[2]);
      Make(a[1]);
      const std::string w = WideName(a[1]);
      text += "        memcpy(&" + w + ", " + a[2].str() + kHighHalf + w + " + 16, " + a[2].str() + ", 16);\n";
      return true;
    }
    if (std::regex_match(one, a, WideLoad()) && std::regex_match(two, b, WideLoad())) {
      Make(a[1]);
      const std::string w = WideName(a[1]);
      text += "        memcpy(&" + w + ", (const void*)ZR_MEM_IN(" + a[2].str() + ")" + kHighHalf + w +
              " + 16, (const void*)ZR_MEM_IN(" + b[2].str() + "), 16);\n";
      return true;
    }
    if (std::regex_match(one, a, WideOperation()) && std::regex_match(two, b, WideOperation())) {
      if (a[3].matched || a[4] != b[4] || !Known(a[5]) || !Known(a[6])) return false;
      const int hint = std::stoi(a[7].str()) | (a[2].matched ? 8 : 0);
      Make(a[1]);
      text += "        " + WideName(a[1]) + " = zrv_fpx_fw32(" + a[4].str() + ", " + WideName(a[5]) + ", " +
              WideName(a[6]) + ", " + std::to_string(hint) + ", " + (a[8] == "0" ? "0" : "&_lvw") + ", &_lvw);\n";
      return true;
    }
    if (std::regex_match(one, a, WideCopy()) && std::regex_match(two, b, WideCopy())) {
      if (!Known(a[2])) return false;
      Make(a[1]);
      text += "        " + WideName(a[1]) + " = " + WideName(a[2]) + ";\n";
      return true;
    }
    return AddRegisterWrite(one, two);
  }

  // The second pass writes the register last: its lanes are the high ones.
  bool AddRegisterWrite(const std::string& one, const std::string& two) {
    std::smatch a, b;
    if (!std::regex_match(one, a, WideRegisterWrite()) || !std::regex_match(two, b, WideRegisterWrite())) return false;
    if (a[1] != b[1] || !Known(a[2])) return false;
    written_registers.insert(a[1]);
    text += "        memcpy(" + a[1].str() + ", (const char*)&" + WideName(a[2]) + " + 16, 16);\n";
    return true;
  }
};

}  // namespace

std::string WidePasses(const std::string& first, const std::string& second, const std::string& first_behind,
                       const std::string& second_behind, const std::string& test, const std::string& leave) {
  if (test != "zrv_fpx_vfine32(_lvf)") return "";
  const std::vector<std::string> one = WideStatements(first), two = WideStatements(second);
  const std::vector<std::string> one_behind = WideStatements(first_behind), two_behind = WideStatements(second_behind);
  if (one.size() != two.size() || one_behind.size() != two_behind.size()) return "";
  WideBlock block;
  for (size_t i = 0; i < one.size(); ++i)
    if (!block.Add(one[i], two[i])) return "";
  block.text += "        if (!(zrv_fpx_wfine32(_lvw))) " + leave + "\n";
  // Behind the test: the first pass's stores in their order, then the
  // second's, as the two passes make them.
  std::string low, high;
  for (size_t i = 0; i < one_behind.size(); ++i) {
    std::smatch a, b;
    if (block.AddRegisterWrite(one_behind[i], two_behind[i])) continue;
    if (!std::regex_match(one_behind[i], a, WideStore()) || !std::regex_match(two_behind[i], b, WideStore()) ||
        a[2].str() + "_b" != b[2].str() || !block.Known(a[2]))
      return "";
    low += "        memcpy((void*)ZR_MEM_IN(" + a[1].str() + "), &" + WideName(a[2]) + ", 16);\n";
    high += "        memcpy((void*)ZR_MEM_IN(" + b[1].str() + "), (const char*)&" + WideName(a[2]) + " + 16, 16);\n";
  }
  // A register a pass writes and reads would read the other pass's value
  // in one of the halves.
  for (const std::string& r : block.read_registers)
    if (block.written_registers.count(r)) return "";
  std::string declarations = "        zrv_u32x8";
  const char* separator = " ";
  for (const std::string& w : block.locals) {
    declarations += separator + w;
    separator = ", ";
  }
  return declarations + "; zrv_f32x8 _lvw;\n" + block.text + low + high;
}

}  // namespace kestrune
