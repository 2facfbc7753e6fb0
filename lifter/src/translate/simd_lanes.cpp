// The lane frame shared by the Advanced SIMD translations.
#include "simd_lanes.h"

#include <stdexcept>

namespace zunt::dudori {

SimdFields ReadSimdFields(const Emission& e) {
  return {e.Bit(30), e.Bit(29), e.Bit(28), e.Field(22, 2), e.Field(0, 5), e.Field(5, 5), e.Field(16, 5)};
}

Lanes VectorLanes(unsigned bits, bool q) {
  unsigned bytes = q ? 16u : 8u;
  return {bits, bytes * 8u / bits, bytes};
}

Lanes ScalarLanes(unsigned bits) { return {bits, 1u, bits / 8u}; }

Lanes HalfLanes(unsigned bits) { return {bits, 64u / bits, 8u}; }

std::string LaneType(unsigned bits, bool is_signed) {
  return (is_signed ? "int" : "uint") + std::to_string(bits) + "_t";
}

std::string LaneMax(unsigned bits, bool is_signed) {
  return (is_signed ? "INT" : "UINT") + std::to_string(bits) + "_MAX";
}

std::string LaneMin(unsigned bits) { return "INT" + std::to_string(bits) + "_MIN"; }

std::string VReg(unsigned n) { return "c->vreg[" + std::to_string(n) + "]"; }

std::string VHalf(unsigned n, unsigned half) { return VReg(n) + "[" + std::to_string(half) + "]"; }

std::string LoadLanes(std::string_view array, unsigned n, unsigned bytes) {
  return "memcpy(" + std::string(array) + "," + VReg(n) + "," + std::to_string(bytes) + ");";
}

std::string WriteBackText(WriteBack idiom, unsigned d, std::string_view array, unsigned bytes) {
  std::string reg = VReg(d), from = std::string(array), w = std::to_string(bytes);
  switch (idiom) {
    case WriteBack::kFull: return "memcpy(" + reg + "," + from + ",16);";
    case WriteBack::kCopyClearHigh: return "memcpy(" + reg + "," + from + ",8); " + reg + "[1]=0;";
    case WriteBack::kClearCopy:
      return "memset(" + reg + ",0,16); memcpy(" + reg + "," + from + "," + w + ");";
    case WriteBack::kClearHalvesCopy:
      return reg + "[0]=0; " + reg + "[1]=0; memcpy(" + reg + "," + from + "," + w + ");";
    case WriteBack::kClearCopyAtZero:
      return "memset(" + reg + ",0,16); memcpy((uint8_t*)" + reg + "+0," + from + "," + w + ");";
  }
  throw std::logic_error("unknown write-back idiom");
}

LaneText& LaneText::Set(std::string name, std::string value) {
  for (auto& entry : values_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return *this;
    }
  }
  values_.emplace_back(std::move(name), std::move(value));
  return *this;
}

LaneText& LaneText::Set(std::string name, unsigned value) {
  return Set(std::move(name), std::to_string(value));
}

std::string LaneText::Fill(std::string_view pattern) const {
  std::string out;
  out.reserve(pattern.size() + 64);
  size_t at = 0;
  while (at < pattern.size()) {
    size_t open = pattern.find("${", at);
    if (open == std::string_view::npos) {
      out.append(pattern.substr(at));
      break;
    }
    size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) throw std::logic_error("unclosed placeholder in a lane text");
    out.append(pattern.substr(at, open - at));
    std::string_view name = pattern.substr(open + 2, close - open - 2);
    bool found = false;
    for (const auto& entry : values_) {
      if (entry.first == name) {
        out.append(entry.second);
        found = true;
        break;
      }
    }
    if (!found) throw std::logic_error("lane text placeholder without a value: " + std::string(name));
    at = close + 1;
  }
  return out;
}

LaneText ArrangementText(const Lanes& lanes, bool is_signed, const SimdFields& f) {
  LaneText t;
  t.Set("T", LaneType(lanes.bits, false))
      .Set("I", LaneType(lanes.bits, true))
      .Set("S", LaneType(lanes.bits, is_signed))
      .Set("L", lanes.count)
      .Set("H", lanes.count / 2)
      .Set("W", lanes.bytes)
      .Set("E", lanes.bits)
      .Set("E-1", lanes.bits - 1)
      .Set("E-2", lanes.bits - 2)
      .Set("d", f.rd)
      .Set("n", f.rn)
      .Set("m", f.rm);
  return t;
}

}  // namespace zunt::dudori
