// Register and operand texts shared by every instruction group.
#include <cstdio>

#include "group.h"
#include "translate.h"

namespace zunt::dudori {

std::string RegisterSlot(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

std::string Xz(unsigned n) {
  if (n == kRegister31) return "(uint64_t)0";
  return RegisterSlot(n);
}

std::string Wz(unsigned n) {
  if (n == kRegister31) return "(uint32_t)0";
  return "(uint32_t)" + RegisterSlot(n);
}

// The record keeps the stack pointer in the 32nd slot.
std::string Xsp(unsigned n) { return RegisterSlot(n); }

std::string UllText(uint64_t value) { return std::to_string(value) + "ULL"; }

std::string HexUllText(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llxULL", static_cast<unsigned long long>(value));
  return text;
}

std::string ElementText(std::string_view name, unsigned index) {
  return std::string(name) + "[" + std::to_string(index) + "]";
}

std::string Cut32(const std::string& value, bool is64) {
  return is64 ? value : "(uint32_t)(" + value + ")";
}

std::string Assignment(unsigned rd, const std::string& value, bool is64) {
  return RegisterSlot(rd) + " = " + Cut32(value, is64) + ";";
}

namespace {

// A shift by 0 is the register itself; ROR by k is two shifts.
std::string Shifted64(const std::string& reg, unsigned shift, unsigned amount) {
  if (amount == 0) return reg;
  std::string k = std::to_string(amount);
  switch (shift) {
    case 0: return "(" + reg + "<<" + k + ")";
    case 1: return "(" + reg + ">>" + k + ")";
    case 2: return "(uint64_t)((int64_t)" + reg + ">>" + k + ")";
    default: return "(" + reg + ">>" + k + "|" + reg + "<<" + std::to_string(64 - amount) + ")";
  }
}

// The register is narrowed to 32 bits first; the result is a 32-bit value,
// which widens with zeros wherever it meets a 64-bit one.
std::string Shifted32(const std::string& reg, unsigned shift, unsigned amount) {
  std::string w = "(uint32_t)" + reg;
  if (amount == 0) return w;
  std::string k = std::to_string(amount);
  switch (shift) {
    case 0: return "(" + w + "<<" + k + ")";
    case 1: return "(" + w + ">>" + k + ")";
    case 2: return "(uint32_t)((int32_t)" + w + ">>" + k + ")";
    default: return "(" + w + ">>" + k + "|" + w + "<<" + std::to_string(32 - amount) + ")";
  }
}

}  // namespace

std::string ShiftedOperand(const std::string& reg, unsigned shift, unsigned amount, bool is64) {
  return is64 ? Shifted64(reg, shift & 3u, amount) : Shifted32(reg, shift & 3u, amount);
}

}  // namespace zunt::dudori
