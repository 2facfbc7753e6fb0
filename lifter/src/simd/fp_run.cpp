// A run of floating-point words tested once: each word's native attempt
// rewritten as a statement on register values in locals (the zrv_fpx_run_
// and ..val functions of "zr_simd.h"), the registers the run reads first
// loaded from the record, one test of every word's accepted lanes, and the
// registers it wrote stored back.
#include <stdexcept>
#include <string>
#include <vector>

#include "simd/fast_path.h"
#include "simd/simd.h"

namespace kestrune::simd {
namespace {

// The arguments of a call text "name(a, b(c, d), e)", split at the commas
// outside parentheses; empty when the text is no call.
std::vector<std::string> CallArguments(const std::string& call, std::string& name) {
  std::vector<std::string> args;
  const size_t open = call.find('(');
  if (open == std::string::npos || call.back() != ')') return args;
  name = call.substr(0, open);
  int depth = 0;
  size_t from = open + 1;
  for (size_t i = open + 1; i + 1 < call.size(); ++i) {
    if (call[i] == '(') ++depth;
    if (call[i] == ')') --depth;
    if (call[i] == ',' && depth == 0) {
      args.push_back(call.substr(from, i - from));
      from = i + 2;  // past ", "
    }
  }
  args.push_back(call.substr(from, call.size() - 1 - from));
  return args;
}

bool RegisterNumber(const std::string& text, unsigned& value) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = static_cast<unsigned>(std::stoul(text));
  return value < 32;
}

// A register given whole, "c->vreg[N]".
bool RegisterArgument(const std::string& text, unsigned& value) {
  static const std::string kField = "c->vreg[";
  return text.size() > kField.size() + 1 && text.compare(0, kField.size(), kField) == 0 && text.back() == ']' &&
         RegisterNumber(text.substr(kField.size(), text.size() - kField.size() - 1), value);
}

std::string Local(unsigned reg) { return "_v" + std::to_string(reg); }

// An address of a load or store that reads general registers, which no
// word of a run writes, and nothing else of the record.
bool PlainAddress(const std::string& address) {
  if (address.empty()) return false;
  for (const char* marker : {";", "=", "{", "vreg", "rt_", "fp", "_v", "_s"})
    if (address.find(marker) != std::string::npos) return false;
  return true;
}

}  // namespace

void FpRun::Read(unsigned reg) {
  if (!((written_ | loaded_) >> reg & 1u)) {
    loaded_ |= 1u << reg;
    loads_.push_back(reg);
  }
}

void FpRun::Write(unsigned reg) {
  if (!(written_ >> reg & 1u)) stores_.push_back(reg);
  written_ |= 1u << reg;
}

// A scalar operand of a native call on the record ("c->vreg[N][H]", maybe
// with a sign flipped, or "zrv_fpx_lane32(c->vreg[N], I)") as the same value of
// the run's locals; false for anything else.
bool FpRun::ScalarOperand(const std::string& operand, std::string& value) {
  unsigned reg = 0;
  static const std::string kLane = "zrv_fpx_lane32(";
  if (operand.rfind(kLane, 0) == 0) {
    const size_t comma = operand.find(", ", kLane.size());
    if (comma == std::string::npos || !RegisterArgument(operand.substr(kLane.size(), comma - kLane.size()), reg))
      return false;
    Read(reg);
    value = "(uint64_t)" + Local(reg) + "[" + operand.substr(comma + 2, operand.size() - comma - 3) + "]";
    return true;
  }
  if (operand.rfind("c->vreg[", 0) != 0) return false;
  const size_t close = operand.find("][", 8);
  if (close == std::string::npos || !RegisterNumber(operand.substr(8, close - 8), reg)) return false;
  const size_t end = operand.find(']', close + 2);
  if (end == std::string::npos) return false;
  Read(reg);
  value = "zrv_fpx_half(" + Local(reg) + ", " + operand.substr(close + 2, end - close - 2) + ")" +
          operand.substr(end + 1);
  return true;
}

bool FpRun::Add(uint32_t insn) {
  std::string name;
  const std::vector<std::string> args = CallArguments(NativeCall(insn), name);
  // The gate state first; FCMP's form, which takes the record, sets flags.
  if (args.size() < 2 || args[0] == "c") return false;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Every check before the first Read or Write: a word refused leaves the
  // run as it was.
  FpRun before = *this;
  auto reg = [&](size_t i, unsigned& r) { return i < rest.size() && RegisterArgument(rest[i], r); };
  unsigned d = 0, n = 0, m = 0;
  std::string statement;
  const bool three = name == "zrv_fpx_v32" || name == "zrv_fpx_v64";
  const bool element = name == "zrv_fpx_v32x" || name == "zrv_fpx_v64x";
  const bool fused = name == "zrv_fpx_vfma32" || name == "zrv_fpx_vfma64";
  const bool fused_element = name == "zrv_fpx_vfma32x" || name == "zrv_fpx_vfma64x";
  const bool single = name.find("32") != std::string::npos;
  if (three || element) {  // op, d, n, m[, index], lanes
    if (!reg(1, d) || !reg(2, n) || !reg(3, m) || rest.size() != (element ? 6u : 5u)) return false;
    Read(n);
    Read(m);
    const std::string b = element ? std::string(single ? "zrv_fpx_dup32(" : "zrv_fpx_dup64(") + Local(m) +
                                        ", " + rest[4] + ")"
                                  : Local(m);
    statement = Local(d) + " = " + (single ? "zrv_fpx_run32(" : "zrv_fpx_run64(") + rest[0] + ", " + Local(n) +
                ", " + b + (single ? ", " + rest.back() : std::string()) + ", &_ok);";
    lanes_ = true;
  } else if (fused || fused_element) {  // d, n, m[, index], negate[, lanes]
    const bool is_single = single;
    const size_t count = (fused_element ? 5u : 4u) + (is_single ? 1u : 0u);
    if (!reg(0, d) || !reg(1, n) || !reg(2, m) || rest.size() != count) return false;
    Read(d);
    Read(n);
    Read(m);
    const std::string b = fused_element ? std::string(is_single ? "zrv_fpx_dup32(" : "zrv_fpx_dup64(") +
                                              Local(m) + ", " + rest[3] + ")"
                                        : Local(m);
    const std::string negate = rest[fused_element ? 4 : 3];
    statement = Local(d) + " = " + (is_single ? "zrv_fpx_run_fma32(" : "zrv_fpx_run_fma64(") + Local(d) + ", " +
                Local(n) + ", " + b + ", " + negate + (is_single ? ", " + rest.back() : std::string()) +
                ", &_ok);";
    lanes_ = true;
  } else if (name == "zrv_fpx_vsqrt32" || name == "zrv_fpx_vsqrt64") {  // d, n[, lanes]
    const bool is_single = name == "zrv_fpx_vsqrt32";
    if (!reg(0, d) || !reg(1, n) || rest.size() != (is_single ? 3u : 2u)) return false;
    Read(n);
    statement = Local(d) + " = " + (is_single ? "zrv_fpx_run_sqrt32(" + Local(n) + ", " + rest[2]
                                              : "zrv_fpx_run_sqrt64(" + Local(n)) +
                ", &_ok);";
    lanes_ = true;
  } else {
    // The scalar forms: op, d, a, b; d, a, b, z; d, a.
    std::string value;
    std::vector<std::string> operands;
    size_t first = 1;
    if (name == "zrv_fpx_s32" || name == "zrv_fpx_s64") {
      value = name == "zrv_fpx_s32" ? "zrv_fpx_sval32(" : "zrv_fpx_sval64(";
      value += rest[0] + ", ";
      if (rest.size() != 4 || !reg(1, d)) return false;
      first = 2;
    } else if (name == "zrv_fpx_fma32" || name == "zrv_fpx_fma64") {
      value = name == "zrv_fpx_fma32" ? "zrv_fpx_fmaval32(" : "zrv_fpx_fmaval64(";
      if (rest.size() != 4 || !reg(0, d)) return false;
    } else if (name == "zrv_fpx_sqrt32" || name == "zrv_fpx_sqrt64") {
      value = name == "zrv_fpx_sqrt32" ? "zrv_fpx_sqrtval32(" : "zrv_fpx_sqrtval64(";
      if (rest.size() != 2 || !reg(0, d)) return false;
    } else {
      return false;  // compares set flags, conversions are left to their words
    }
    for (size_t i = first; i < rest.size(); ++i) {
      std::string operand;
      if (!ScalarOperand(rest[i], operand)) {
        *this = before;
        return false;
      }
      value += operand + ", ";
    }
    statement = "_okn &= " + value + "&" + Local(d) + ");";
    flag_ = true;
  }
  Write(d);
  statements_.push_back(statement);
  ++words_;
  return true;
}

// A load of one SIMD&FP register from guest memory in the direct memory
// mode's text: a scalar B, H, S or D ("{ { uint64_t _v=dudori_loadNN(c,A);
// c->vreg[T][0]=_v; c->vreg[T][1]=0; } }") or a whole Q ("{
// memcpy(c->vreg[T],(const void*)ZR_MEM_AT(A),16); }"), whose address A
// reads general registers alone. It goes to the local of T where it stands.
bool FpRun::AddLoad(const std::string& text) {
  // A load after a store might read what the store, not yet made, writes.
  if (!deferred_.empty()) return false;
  static const std::string kScalar = "{ { uint64_t _v=dudori_load", kWhole = "{ memcpy(c->vreg[";
  std::string statement, address;
  unsigned t = 0;
  if (text.rfind(kScalar, 0) == 0) {
    const size_t open = text.find("(c,", kScalar.size());
    const size_t close = text.find("); c->vreg[", kScalar.size());
    if (open == std::string::npos || close == std::string::npos || open > close) return false;
    const std::string width = text.substr(kScalar.size(), open - kScalar.size());
    if (width != "8" && width != "16" && width != "32" && width != "64") return false;
    const size_t bracket = text.find(']', close + 11);
    if (bracket == std::string::npos || !RegisterNumber(text.substr(close + 11, bracket - close - 11), t)) return false;
    const std::string reg = std::to_string(t);
    if (text.substr(close) != "); c->vreg[" + reg + "][0]=_v; c->vreg[" + reg + "][1]=0; } }") return false;
    address = text.substr(open + 3, close - open - 3);
    statement = Local(t) + " = (zrv_u32x4)(zrv_u64x2){dudori_load" + width + "(c," + address + "), 0};";
  } else if (text.rfind(kWhole, 0) == 0) {
    const size_t bracket = text.find(']', kWhole.size());
    if (bracket == std::string::npos || !RegisterNumber(text.substr(kWhole.size(), bracket - kWhole.size()), t))
      return false;
    const std::string at = "],(const void*)ZR_MEM_AT(", end = "),16); }";
    if (text.compare(bracket, at.size(), at) != 0 || text.size() < bracket + at.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
      return false;
    address = text.substr(bracket + at.size(), text.size() - end.size() - bracket - at.size());
    statement = "memcpy(&" + Local(t) + ", (const void*)ZR_MEM_AT(" + address + "), 16);";
  } else {
    return false;
  }
  if (!PlainAddress(address)) return false;
  Write(t);
  statements_.push_back(statement);
  return true;
}

// A store of one SIMD&FP register to guest memory in the direct memory
// mode's text, B, H, S or D ("{ { uint64_t _v=0; memcpy(&_v,&c->vreg[T][0],W);
// dudori_storeNN(c,A,_v); } }") or Q ("{ memcpy((void*)ZR_MEM_AT(A),
// c->vreg[T],16); }"). The value is taken where the store stands and the
// store made when the run is kept, after the run's loads as before.
bool FpRun::AddStore(const std::string& text) {
  if (statements_.empty()) return false;
  static const std::string kScalar = "{ { uint64_t _v=0; memcpy(&_v,&c->vreg[", kWhole = "{ memcpy((void*)ZR_MEM_AT(";
  const std::string value = "_s" + std::to_string(deferred_.size());
  unsigned t = 0;
  if (text.rfind(kScalar, 0) == 0) {
    const size_t bracket = text.find("][0],", kScalar.size());
    if (bracket == std::string::npos || !RegisterNumber(text.substr(kScalar.size(), bracket - kScalar.size()), t))
      return false;
    const size_t call = text.find("); dudori_store", bracket);
    if (call == std::string::npos) return false;
    const std::string bytes = text.substr(bracket + 5, call - bracket - 5);
    const size_t open = text.find("(c,", call);
    const std::string end = ",_v); } }";
    if (open == std::string::npos || text.size() < open + 3 + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
      return false;
    const std::string width = text.substr(call + 15, open - call - 15);
    if (std::to_string(std::stoul("0" + bytes) * 8) != width || (width != "8" && width != "16" && width != "32" &&
                                                                   width != "64"))
      return false;
    const std::string address = text.substr(open + 3, text.size() - end.size() - open - 3);
    if (!PlainAddress(address)) return false;
    Read(t);
    statements_.push_back("const uint64_t " + value + " = zrv_fpx_half(" + Local(t) + ", 0);");
    deferred_.push_back("dudori_store" + width + "(c," + address + "," + value + ");");
  } else if (text.rfind(kWhole, 0) == 0) {
    const std::string at = "),c->vreg[", end = "],16); }";
    const size_t comma = text.rfind(at);
    if (comma == std::string::npos || comma < kWhole.size() || text.size() < comma + at.size() + end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0 ||
        !RegisterNumber(text.substr(comma + at.size(), text.size() - end.size() - comma - at.size()), t))
      return false;
    const std::string address = text.substr(kWhole.size(), comma - kWhole.size());
    if (!PlainAddress(address)) return false;
    Read(t);
    statements_.push_back("const zrv_u32x4 " + value + " = " + Local(t) + ";");
    deferred_.push_back("memcpy((void*)ZR_MEM_AT(" + address + "), &" + value + ", 16);");
  } else {
    return false;
  }
  return true;
}

std::string FpRun::Text(const std::string& gate, const std::string& label, const std::string& kept) const {
  if (statements_.empty()) throw std::logic_error("an empty floating-point run");
  std::string locals;
  for (unsigned r = 0; r < 32; ++r)
    if ((loaded_ | written_) >> r & 1u) locals += (locals.empty() ? "" : ", ") + Local(r);
  // Indented as the function's statements are: a line "}" alone ends a
  // function.
  std::string text = "    if ((" + gate + ") & 2u) {\n        zrv_u32x4 ";
  if (lanes_) text += "_ok = ~(zrv_u32x4){0, 0, 0, 0}, ";
  text += locals + ";\n";
  if (flag_) text += "        int _okn = 1;\n";
  for (unsigned r : loads_) text += "        memcpy(&" + Local(r) + ", c->vreg[" + std::to_string(r) + "], 16);\n";
  for (const std::string& statement : statements_) text += "        " + statement + "\n";
  std::string test = lanes_ && flag_ ? "_okn && zrv_fpx_all32(_ok, 4)" : lanes_ ? "zrv_fpx_all32(_ok, 4)" : "_okn";
  text += "        if (" + test + ") {";
  for (const std::string& store : deferred_) text += " " + store;
  for (unsigned r : stores_) text += " memcpy(c->vreg[" + std::to_string(r) + "], &" + Local(r) + ", 16);";
  return text + " " + kept + "goto " + label + "; }\n    }\n";
}

}  // namespace kestrune::simd
