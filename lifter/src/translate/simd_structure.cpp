// LD1-LD4 and ST1-ST4 (multiple structures and single lanes) and the
// replicate loads LD1R-LD4R, without offset or post-indexed. Each element is
// one call of a memory function, unrolled here: the text has no loop over
// memory. Register lists start at Rt and wrap from V31 to V0.
#include "simd_data_groups.h"
#include "simd_lanes.h"

namespace zunt::dudori {
namespace {

std::string Base(unsigned n) { return "c->x[" + std::to_string(n) + "]"; }

unsigned ListRegister(unsigned rt, unsigned j) { return (rt + j) % 32; }

Outcome Refuse(Emission& e) {
  e.EmitUnhandled();
  return Outcome::kDone;
}

// The post-index write-back: Rm 31 adds the bytes moved, any other Rm adds
// that register.
std::string PostIndexWriteBack(const Emission& e, unsigned immediate_bytes) {
  unsigned rn = e.Field(5, 5), rm = e.Field(16, 5);
  if (rm == 31) return Base(rn) + "=_a+" + std::to_string(immediate_bytes) + "ULL; ";
  return Base(rn) + "=_a+" + Base(rm) + "; ";
}

struct MultipleLayout {
  unsigned registers;
  bool interleaved;
};

// Opcode (bits 15-12) of the multiple-structure forms; registers 0 when the
// opcode is not translated.
MultipleLayout LayoutOf(unsigned opcode) {
  switch (opcode) {
    case 0: return {4, true};
    case 2: return {4, false};
    case 4: return {3, true};
    case 6: return {3, false};
    case 7: return {1, false};
    case 8: return {2, true};
    case 10: return {2, false};
    default: return {0, false};
  }
}

std::string ElementAccess(bool load, unsigned reg, unsigned byte, unsigned bytes, unsigned address) {
  std::string e = std::to_string(bytes * 8), b = std::to_string(bytes);
  std::string at = "_a+" + std::to_string(address);
  std::string lane = VReg(reg) + "+" + std::to_string(byte);
  if (load) return "_v=dudori_load" + e + "(c," + at + "); memcpy((uint8_t*)" + lane + ",&_v," + b + "); ";
  return "_v=0; memcpy(&_v,(const uint8_t*)" + lane + "," + b + "); dudori_store" + e + "(c," + at + ",_v); ";
}

// The lane of a single-structure word in bytes, or false for a size that
// does not fit the opcode.
bool LaneOf(const Emission& e, unsigned& bytes, unsigned& lane) {
  unsigned opcode = e.Field(13, 3), size = e.Field(10, 2);
  unsigned q = e.Bit(30) ? 1u : 0u, s = e.Bit(12) ? 1u : 0u;
  if (opcode >> 1 == 0) {  // bytes: lane Q:S:size
    bytes = 1;
    lane = q << 3 | s << 2 | size;
  } else if (opcode >> 1 == 1) {  // halfwords: lane Q:S:size<1>, size<0> clear
    if (size & 1u) return false;
    bytes = 2;
    lane = q << 2 | s << 1 | size >> 1;
  } else if (size == 0) {  // words: lane Q:S
    bytes = 4;
    lane = q << 1 | s;
  } else if (size == 1 && s == 0) {  // doublewords: lane Q
    bytes = 8;
    lane = q;
  } else {
    return false;
  }
  return true;
}

std::string LaneAccess(bool load, unsigned reg, unsigned lane_byte, unsigned bytes, unsigned address) {
  std::string n = std::to_string(bytes * 8), b = std::to_string(bytes);
  std::string at = "_a+" + std::to_string(address);
  std::string lane = VReg(reg) + "+" + std::to_string(lane_byte);
  if (load) return "{ uint64_t _v=dudori_load" + n + "(c," + at + "); memcpy((uint8_t*)" + lane + ",&_v," + b + "); }";
  return "{ uint64_t _v=0; memcpy(&_v,(const uint8_t*)" + lane + "," + b + "); dudori_store" + n + "(c," + at + ",_v); }";
}

std::string Replicate(unsigned reg, unsigned bytes, unsigned address, bool q) {
  unsigned width = q ? 16 : 8;
  std::string type = LaneType(bytes * 8, false), e = std::to_string(bytes * 8);
  std::string k = std::to_string(width / bytes), r = VReg(reg);
  return "{ " + type + " _e = (" + type + ")dudori_load" + e + "(c,_a+" + std::to_string(address) + "); " + type +
         " _r[" + k + "]; for(int _i=0;_i<" + k + ";_i++) _r[_i]=_e; " + r + "[0]=0; " + r + "[1]=0; memcpy(" + r +
         ",_r," + std::to_string(width) + "); }";
}

}  // namespace

Outcome TranslateSimdLoadStoreMultiple(Emission& e) {
  bool q = e.Bit(30), load = e.Bit(22), post = e.Bit(23);
  unsigned size = e.Field(10, 2), rt = e.Field(0, 5);
  MultipleLayout layout = LayoutOf(e.Field(12, 4));
  if (layout.registers == 0 || (layout.interleaved && size == 3 && !q)) return Refuse(e);
  unsigned bytes = 1u << size, per_register = (q ? 16u : 8u) / bytes;
  std::string text = "{ uint64_t _a=" + Base(e.Field(5, 5)) + "; uint64_t _v; ";
  if (layout.interleaved) {
    for (unsigned i = 0; i < per_register; ++i) {
      for (unsigned j = 0; j < layout.registers; ++j) {
        text += ElementAccess(load, ListRegister(rt, j), i * bytes, bytes, (i * layout.registers + j) * bytes);
      }
    }
  } else {
    unsigned address = 0;
    for (unsigned j = 0; j < layout.registers; ++j) {
      for (unsigned i = 0; i < per_register; ++i, address += bytes) {
        text += ElementAccess(load, ListRegister(rt, j), i * bytes, bytes, address);
      }
    }
  }
  if (load && !q) {
    for (unsigned j = 0; j < layout.registers; ++j) text += VHalf(ListRegister(rt, j), 1) + "=0; ";
  }
  if (post) text += PostIndexWriteBack(e, layout.registers * (q ? 16u : 8u));
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

Outcome TranslateSimdLoadStoreSingle(Emission& e) {
  bool q = e.Bit(30), load = e.Bit(22), post = e.Bit(23);
  unsigned opcode = e.Field(13, 3), rt = e.Field(0, 5);
  unsigned registers = (opcode & 1u) * 2 + (e.Bit(21) ? 1u : 0u) + 1;
  bool replicate = opcode >= 6;
  unsigned bytes = 0, lane = 0;
  if (replicate) {
    if (!load || e.Bit(12)) return Refuse(e);
    bytes = 1u << e.Field(10, 2);
  } else if (!LaneOf(e, bytes, lane)) {
    return Refuse(e);
  }
  std::string text = "{ uint64_t _a=" + Base(e.Field(5, 5)) + "; ";
  for (unsigned j = 0; j < registers; ++j) {
    unsigned reg = ListRegister(rt, j);
    text += replicate ? Replicate(reg, bytes, j * bytes, q) : LaneAccess(load, reg, lane * bytes, bytes, j * bytes);
    text += " ";
  }
  if (post) text += PostIndexWriteBack(e, registers * bytes);
  e.EmitLine(text + "}");
  return Outcome::kDone;
}

}  // namespace zunt::dudori
