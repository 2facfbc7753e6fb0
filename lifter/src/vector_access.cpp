// Whole 16-byte vector register accesses: the pair calls of the
// translator's Q-register texts and the consecutive LD1/ST1 forms. In the
// page-table mode an access that the table cannot serve in one piece goes
// to the runtime's pair function, as the pair macro would send it.
#include "vector_access.h"

#include <regex>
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

std::string Whole(bool load, const std::string& reg, const std::string& address, InlineMemory memory) {
  const std::string vreg = "c->vreg[" + reg + "]";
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

bool WholeVectorStructure(uint32_t w, InlineMemory memory, std::string& out) {
  if (memory == InlineMemory::kNone || !((w >> 30) & 1)) return false;
  const bool post = (w & 0xbfa00000) == 0x0c800000;
  if (!post && (w & 0xbfbf0000) != 0x0c000000) return false;
  unsigned registers = 0;
  switch ((w >> 12) & 15) {
    case 7: registers = 1; break;
    case 10: registers = 2; break;
    case 6: registers = 3; break;
    case 2: registers = 4; break;
    default: return false;
  }
  const bool load = (w >> 22) & 1;
  const unsigned rt = w & 31, rn = (w >> 5) & 31, rm = (w >> 16) & 31;
  std::string text = "{ uint64_t _a=c->x[" + std::to_string(rn) + "]; ";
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
