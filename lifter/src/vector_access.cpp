// Whole 16-byte vector register accesses: the pair calls of the
// translator's Q-register texts and the consecutive LD1/ST1 forms. In the
// page-table mode an access that the table cannot serve in one piece goes
// to the runtime's pair function, as the pair macro would send it.
#include "vector_access.h"

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

// The arguments of the call whose '(' is at `open`, split at the commas
// outside brackets, and one past its ')'; npos when it does not close.
size_t CallArguments(const std::string& text, size_t open, std::vector<std::string>& args) {
  int depth = 0;
  size_t from = open + 1;
  for (size_t i = open; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '(' || ch == '[') ++depth;
    if (ch == ')' || ch == ']') --depth;
    if ((ch == ',' && depth == 1) || depth == 0) {
      args.push_back(text.substr(from, i - from));
      from = i + 1;
    }
    if (depth == 0) return i + 1;
  }
  return std::string::npos;
}

// One 16-byte access of `vreg` (a register or a local of two 64-bit words).
std::string WholeAt(bool load, const std::string& vreg, const std::string& address, InlineMemory memory) {
  if (memory == InlineMemory::kDirect) {
    if (load) return "memcpy(" + vreg + ",(const void*)ZR_MEM_AT(" + address + "),16)";
    return "memcpy((void*)ZR_MEM_AT(" + address + ")," + vreg + ",16)";
  }
  std::string text = "{ unsigned char* _h=zr_mem_ptr(c," + address + ",16); if (_h) ";
  if (load)
    return text + "memcpy(" + vreg + ",_h,16); else (dudori_ldp64)(c," + address + ",&" + vreg + "[0],&" + vreg +
           "[1]); }";
  return text + "memcpy(_h," + vreg + ",16); else (dudori_stp64)(c," + address + "," + vreg + "[0]," + vreg +
         "[1]); }";
}

std::string Whole(bool load, const std::string& reg, const std::string& address, InlineMemory memory) {
  return WholeAt(load, "c->vreg[" + reg + "]", address, memory);
}

std::string VectorName(unsigned n) { return "c->vreg[" + std::to_string(n) + "]"; }

// The statement declaring `name` of the 16-byte type `vt`, whose lane i is
// lane picks[i].second of sources[picks[i].first] (up to four sources of
// that type): one shuffle of two sources, or a shuffle of two such shuffles.
std::string Gather(const std::string& vt, const std::string& name, const std::vector<std::string>& sources,
                   const std::vector<std::pair<unsigned, unsigned>>& picks) {
  const unsigned lanes = static_cast<unsigned>(picks.size());
  auto shuffle = [&](const std::string& a, const std::string& b, const std::vector<unsigned>& index) {
    std::string text = "__builtin_shufflevector(" + a + ", " + b;
    for (unsigned i : index) text += ", " + std::to_string(i);
    return text + ")";
  };
  if (sources.size() <= 2) {
    std::vector<unsigned> index;
    for (const auto& [source, lane] : picks) index.push_back(source * lanes + lane);
    return vt + " " + name + " = " + shuffle(sources[0], sources.back(), index) + "; ";
  }
  // Lanes of sources 0 and 1 gathered into the first half's shuffle, of 2
  // and 3 into the second's, each at the lane it ends in (0 elsewhere).
  std::vector<unsigned> low(lanes, 0), high(lanes, 0), last(lanes);
  for (unsigned i = 0; i < lanes; ++i) {
    const auto& [source, lane] = picks[i];
    (source < 2 ? low : high)[i] = (source % 2) * lanes + lane;
    last[i] = source < 2 ? i : lanes + i;
  }
  const std::string third = sources[2], fourth = sources.size() > 3 ? sources[3] : sources[2];
  return vt + " " + name + " = " +
         shuffle(shuffle(sources[0], sources[1], low), shuffle(third, fourth, high), last) + "; ";
}

// LD2, LD3, LD4 and ST2, ST3, ST4 of whole registers: the 16-byte pieces of
// memory move as whole accesses, and the lanes between them and the
// registers by shuffles (element k of memory is lane k / n of register
// k % n).
std::string InterleavedStructure(bool load, unsigned registers, unsigned size, unsigned rt,
                                 InlineMemory memory) {
  const unsigned bits = 8u << size, lanes = 128 / bits;
  const std::string vt = "zrv_u" + std::to_string(bits) + "x" + std::to_string(lanes);
  std::string text;
  std::vector<std::string> pieces, regs;
  for (unsigned j = 0; j < registers; ++j) {
    const std::string piece = "_m" + std::to_string(j);
    const std::string reg = VectorName((rt + j) % 32);
    text += "uint64_t " + piece + "[2]; ";
    if (load) text += WholeAt(true, piece, "_a+" + std::to_string(16 * j), memory) + "; ";
    text += vt + " " + piece + "v; ";
    if (load) text += "memcpy(&" + piece + "v," + piece + ",16); ";
    else text += "memcpy(&" + piece + "v," + reg + ",16); ";
    pieces.push_back(piece + "v");
    regs.push_back(reg);
  }
  for (unsigned j = 0; j < registers; ++j) {
    std::vector<std::pair<unsigned, unsigned>> picks;
    for (unsigned i = 0; i < lanes; ++i) {
      const unsigned k = load ? i * registers + j : j * lanes + i;  // element of memory
      picks.push_back(load ? std::make_pair(k / lanes, k % lanes) : std::make_pair(k % registers, k / registers));
    }
    const std::string result = "_r" + std::to_string(j);
    text += Gather(vt, result, pieces, picks);
  }
  for (unsigned j = 0; j < registers; ++j) {
    const std::string result = "_r" + std::to_string(j), piece = "_m" + std::to_string(j);
    if (load) {
      text += "memcpy(" + regs[j] + ",&" + result + ",16); ";
    } else {
      text += "memcpy(" + piece + ",&" + result + ",16); ";
      text += WholeAt(false, piece, "_a+" + std::to_string(16 * j), memory) + "; ";
    }
  }
  return text;
}

}  // namespace

std::string WholeVectorAccesses(const std::string& text, InlineMemory memory) {
  if (memory == InlineMemory::kNone) return text;
  // Most texts have no pair call: no search of them.
  if (text.find("dudori_ldp64(") == std::string::npos && text.find("dudori_stp64(") == std::string::npos)
    return text;
  static const std::regex kLoadHalf(R"(&c->vreg\[(\d+)\]\[([01])\])"), kStoreHalf(R"(c->vreg\[(\d+)\]\[([01])\])");
  std::string out;
  size_t copied = 0;
  static const std::regex kCall(R"(\bdudori_(ldp|stp)64\()");
  for (std::sregex_iterator it(text.begin(), text.end(), kCall), done; it != done; ++it) {
    size_t at = static_cast<size_t>(it->position());
    if (at < copied) continue;
    std::vector<std::string> args;
    size_t end = CallArguments(text, at + it->length() - 1, args);
    if (end == std::string::npos || args.size() != 4 || args[0] != "c") continue;
    const bool load = (*it)[1] == "ldp";
    std::smatch low, high;
    const std::regex& half = load ? kLoadHalf : kStoreHalf;
    if (!std::regex_match(args[2], low, half) || !std::regex_match(args[3], high, half) || low[1] != high[1] ||
        low[2] != "0" || high[2] != "1")
      continue;
    out.append(text, copied, at - copied);
    out += Whole(load, low[1], args[1], memory);
    copied = end;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

namespace {

// The lane's bytes (1 to 8) and number of LD1 or ST1 of one lane, from
// opcode, S and size; false for a reserved form.
bool LaneOf(uint32_t w, unsigned& bytes, unsigned& lane) {
  const unsigned q = (w >> 30) & 1, s = (w >> 12) & 1, size = (w >> 10) & 3, opcode = (w >> 13) & 7;
  if (opcode == 0) {
    bytes = 1, lane = q << 3 | s << 2 | size;
  } else if (opcode == 2 && !(size & 1)) {
    bytes = 2, lane = q << 2 | s << 1 | size >> 1;
  } else if (opcode == 4 && size == 0) {
    bytes = 4, lane = q << 1 | s;
  } else if (opcode == 4 && size == 1 && !s) {
    bytes = 8, lane = q;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool VectorLaneStructure(uint32_t w, std::string& out) {
  const bool post = (w & 0xbf800000) == 0x0d800000;
  if (!post && (w & 0xbf9f0000) != 0x0d000000) return false;
  if ((w >> 21) & 1) return false;  // two or four registers
  const bool load = (w >> 22) & 1, q = (w >> 30) & 1, replicate = ((w >> 13) & 7) == 6;
  unsigned bytes = 0, lane = 0;
  if (replicate) {
    if (!load || ((w >> 12) & 1)) return false;
    bytes = 1u << ((w >> 10) & 3);
  } else if (!LaneOf(w, bytes, lane)) {
    return false;
  }
  const unsigned rt = w & 31, rn = (w >> 5) & 31, rm = (w >> 16) & 31, bits = 8 * bytes;
  const std::string reg = VectorName(rt), vt = "zrv_u" + std::to_string(bits) + "x" + std::to_string(16 / bytes);
  const std::string lane_type = "uint" + std::to_string(bits) + "_t";
  const std::string access = "dudori_" + std::string(load ? "load" : "store") + std::to_string(bits);
  std::string text = "{ uint64_t _a=c->x[" + std::to_string(rn) + "]; ";
  if (replicate) {
    text += lane_type + " _e=(" + lane_type + ")" + access + "(c,_a); " + vt + " _q=(" + vt + "){0}+_e; ";
    text += q ? "memcpy(" + reg + ",&_q,16); " : "memcpy(" + reg + ",&((zrv_u64x2){zrv_low64(&_q), 0}),16); ";
  } else {
    text += vt + " _q; memcpy(&_q," + reg + ",16); ";
    const std::string at = "_q[" + std::to_string(lane) + "]";
    if (load)
      text += at + "=(" + lane_type + ")" + access + "(c,_a); memcpy(" + reg + ",&_q,16); ";
    else
      text += access + "(c,_a," + at + "); ";
  }
  if (post) {
    text += "c->x[" + std::to_string(rn) + "]=_a+";
    text += rm == 31 ? std::to_string(bytes) + "ULL; " : "c->x[" + std::to_string(rm) + "]; ";
  }
  out += "    " + text + "}\n";
  return true;
}

bool WholeVectorStructure(uint32_t w, InlineMemory memory, bool vectors, std::string& out) {
  if (memory == InlineMemory::kNone || !((w >> 30) & 1)) return false;
  const bool post = (w & 0xbfa00000) == 0x0c800000;
  if (!post && (w & 0xbfbf0000) != 0x0c000000) return false;
  unsigned registers = 0, structure = 1;
  switch ((w >> 12) & 15) {
    case 7: registers = 1; break;
    case 10: registers = 2; break;
    case 6: registers = 3; break;
    case 2: registers = 4; break;
    case 8: registers = structure = 2; break;
    case 4: registers = structure = 3; break;
    case 0: registers = structure = 4; break;
    default: return false;
  }
  if (structure > 1 && !vectors) return false;
  const bool load = (w >> 22) & 1;
  const unsigned rt = w & 31, rn = (w >> 5) & 31, rm = (w >> 16) & 31;
  std::string text = "{ uint64_t _a=c->x[" + std::to_string(rn) + "]; ";
  if (structure > 1)
    text += InterleavedStructure(load, registers, (w >> 10) & 3, rt, memory);
  else
    for (unsigned j = 0; j < registers; ++j)
      text += Whole(load, std::to_string((rt + j) % 32), "_a+" + std::to_string(16 * j), memory) + "; ";
  if (post) {
    text += "c->x[" + std::to_string(rn) + "]=_a+";
    text += rm == 31 ? std::to_string(16 * registers) + "ULL; " : "c->x[" + std::to_string(rm) + "]; ";
  }
  out += "    " + text + "}\n";
  return true;
}

}  // namespace kestrune
