// The words' texts, as the word emitters write them, whose work on a
// single's copy the held singles pass can do on the float: each form is
// matched whole, so a text of another shape stays on the copies.
#include "held_single_lines.h"

#include <string>
#include <string_view>

#include "emit_text.h"

namespace kestrune {

std::string HeldFloat(unsigned n) { return "_hf" + std::to_string(n); }

std::string HeldRebuilds(HeldMask mask) {
  std::string text;
  for (unsigned n = 0; n < 32; ++n)
    if (mask >> n & 1u)
      text += " memcpy(_vr" + std::to_string(n) + ", &((zrv_f32x4){" + HeldFloat(n) + ", 0.0f, 0.0f, 0.0f}), 16);";
  return text;
}

bool HeldNumber(std::string_view text, size_t at, unsigned& n, size_t& end) {
  n = 0;
  for (end = at; end < text.size() && text[end] >= '0' && text[end] <= '9' && end < at + 2; ++end)
    n = n * 10 + static_cast<unsigned>(text[end] - '0');
  return end > at && n < 32 && (end == text.size() || !IdentifierChar(text[end]));
}

bool HeldNameStart(std::string_view text, size_t at) { return at == 0 || !IdentifierChar(text[at - 1]); }

namespace {

// Reads "_vrN" + `behind` at `at`; `end` one past it.
bool HeldCopyAt(std::string_view line, size_t at, std::string_view behind, unsigned& n, size_t& end) {
  size_t length = 0;
  const int number = VectorNameAt(line, at, length);
  end = at + length;
  if (number < 0 || line.compare(end, behind.size(), behind) != 0) return false;
  n = static_cast<unsigned>(number);
  end += behind.size();
  return true;
}

// The line from its first character on, without its newline.
std::string_view HeldStatement(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || line.back() != '\n') return {};
  return line.substr(first, line.size() - 1 - first);
}

// "{ uint64_t r = COND ? _vrN[0] : _vrM[0]; memcpy(_vrD, &((zrv_u64x2){r
// & 0xFFFFFFFFULL, 0}), 16); }", COND on the flags' copies alone.
bool HeldSelectOf(std::string_view line, HeldForm& form) {
  const std::string_view head = "{ uint64_t r = ";
  if (line.compare(0, head.size(), head) != 0) return false;
  const size_t ask = line.find(" ? _vr", head.size());
  if (ask == std::string_view::npos) return false;
  form.text = std::string(line.substr(head.size(), ask - head.size()));
  if (form.text.find_first_of(";?{}") != std::string::npos || form.text.find("_vr") != std::string::npos ||
      form.text.find("_hf") != std::string::npos)
    return false;
  size_t end = 0;
  if (!HeldCopyAt(line, ask + 3, "[0] : ", form.n, end) || !HeldCopyAt(line, end, "[0]; memcpy(", form.m, end) ||
      !HeldCopyAt(line, end, ", &((zrv_u64x2){r & 0xFFFFFFFFULL, 0}), 16); }", form.d, end))
    return false;
  form.kind = HeldForm::kSelect;
  return end == line.size();
}

// "{ uint64_t a = _vrN[0] & 0xFFFFFFFFULL; memcpy(_vrD, &((zrv_u64x2){a, 0}), 16); }"
bool HeldMoveOf(std::string_view line, HeldForm& form) {
  const std::string_view head = "{ uint64_t a = ";
  size_t end = 0;
  if (line.compare(0, head.size(), head) != 0 ||
      !HeldCopyAt(line, head.size(), "[0] & 0xFFFFFFFFULL; memcpy(", form.n, end) ||
      !HeldCopyAt(line, end, ", &((zrv_u64x2){a, 0}), 16); }", form.d, end) || end != line.size())
    return false;
  form.kind = HeldForm::kMove;
  return true;
}

// "{ memcpy(_vrD, &((zrv_u64x2){KULL, 0}), 16); }" with K below 2^32, and
// the zeroing of a whole register or its low half.
bool HeldConstantOf(std::string_view line, HeldForm& form) {
  constexpr std::string_view zero = "{ zrv_u64x2 r = (zrv_u64x2){0ULL, 0ULL}; memcpy(";
  size_t end = 0;
  if (line.compare(0, zero.size(), zero) == 0) {
    if (!HeldCopyAt(line, zero.size(), "", form.d, end)) return false;
    const std::string_view rest = line.substr(end);
    if (rest != ", &r, 16); }" && rest != ", &((zrv_u64x2){zrv_low64(&r), 0}), 16); }") return false;
    form.text = "0ULL";
  } else {
    constexpr std::string_view head = "{ memcpy(";
    if (line.compare(0, head.size(), head) != 0 || !HeldCopyAt(line, head.size(), ", &((zrv_u64x2){", form.d, end))
      return false;
    const size_t digits = end;
    uint64_t value = 0;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9' && end < digits + 11)
      value = value * 10 + static_cast<uint64_t>(line[end++] - '0');
    if (end == digits || value > UINT32_MAX || line.substr(end) != "ULL, 0}), 16); }") return false;
    form.text = std::string(line.substr(digits, end + 3 - digits));
  }
  form.kind = HeldForm::kConstant;
  return true;
}

// Whether a line names copies only as its load's `names` "_vr"s, and
// neither jumps nor leaves.
bool HeldNamesOnly(std::string_view line, size_t names) {
  size_t found = 0;
  for (size_t at = line.find("_vr"); at != std::string_view::npos; at = line.find("_vr", at + 3)) ++found;
  for (const char* other : {"VS(", "VL(", "VD(", "goto", "return"})
    if (line.find(other) != std::string_view::npos) return false;
  return found == names;
}

// A line whose one block loads singles into copies and names no copy
// besides: "{ uint64_t _v=dudori_load32(c,ADDR); _vrD[0]=_v; _vrD[1]=0; }",
// or with `pair` "{ uint64_t _p0,_p1; dudori_ldp32(c,ADDR,&_p0,&_p1);
// _vrD[0]=_p0; _vrD[1]=0; _vrM[0]=_p1; _vrM[1]=0; }". `text` is the call.
bool HeldLoadsOf(std::string_view line, bool pair, HeldForm& form) {
  const std::string head = pair ? "{ uint64_t _p0,_p1; " : "{ uint64_t _v=";
  const std::string call_end = pair ? ",&_p0,&_p1); " : "); ";
  const size_t at = line.find(head + (pair ? "dudori_ldp32(c," : "dudori_load32(c,"));
  if (at == std::string_view::npos || !HeldNamesOnly(line, pair ? 4 : 2)) return false;
  const size_t call = at + head.size(), close = line.find(call_end + "_vr", call);
  if (close == std::string_view::npos) return false;
  const std::string_view loads = line.substr(call, close + call_end.size() - 2 - call);  // to its ")"
  if (loads.find_first_of(";{}") != std::string_view::npos || loads.find("_vr") != std::string_view::npos)
    return false;
  size_t end = close + call_end.size();
  const std::string values[2] = {pair ? "_p0" : "_v", "_p1"};
  unsigned* const destinations[2] = {&form.d, &form.m};
  for (size_t k = 0; k < (pair ? 2u : 1u); ++k) {
    unsigned again = 0;
    const bool last = k + 1 == (pair ? 2u : 1u);
    if (!HeldCopyAt(line, end, "[0]=" + values[k] + "; ", *destinations[k], end) ||
        !HeldCopyAt(line, end, last ? "[1]=0; }" : "[1]=0; ", again, end) || again != *destinations[k])
      return false;
  }
  form.kind = pair ? HeldForm::kLoadPair : HeldForm::kLoad;
  form.text = std::string(loads);
  form.at = at;
  form.length = end - at;
  return true;
}

// "{ if (zrv_fpx_fcmp32(zrv_g, ...)) { ... } else { ... } }": before the
// else every copy is named as "_vrN[0]" read as an argument, behind it
// only through VS.
bool HeldCompareOf(std::string_view line, HeldForm& form) {
  constexpr std::string_view head = "{ if (zrv_fpx_fcmp32(zrv_g, ";
  if (line.compare(0, head.size(), head) != 0) return false;
  const size_t split = line.find(" } else { ");
  if (split == std::string_view::npos) return false;
  const std::string_view native = line.substr(0, split), helper = line.substr(split);
  for (size_t at = native.find("_vr"); at != std::string_view::npos; at = native.find("_vr", at + 3)) {
    unsigned n = 0;
    size_t end = 0;
    if (!HeldCopyAt(native, at, "[0]", n, end) || end >= native.size() || (native[end] != ',' && native[end] != ')'))
      return false;
  }
  if (native.find("memcpy") != std::string_view::npos || native.find("VS(") != std::string_view::npos ||
      native.find("VL(") != std::string_view::npos || native.find("VD(") != std::string_view::npos ||
      helper.find("_vr") != std::string_view::npos || helper.find("VL(") != std::string_view::npos ||
      helper.find("VD(") != std::string_view::npos)
    return false;
  form.kind = HeldForm::kCompare;
  form.at = split + 9;  // behind " } else {"
  return true;
}

}  // namespace

HeldForm HeldFormOf(std::string_view line) {
  HeldForm form;
  const std::string_view statement = HeldStatement(line);
  if (statement.empty()) return form;
  const size_t indent = line.size() - 1 - statement.size();
  if (HeldSelectOf(statement, form) || HeldMoveOf(statement, form) || HeldConstantOf(statement, form)) return form;
  form = HeldForm{};
  if (HeldLoadsOf(statement, false, form) || HeldLoadsOf(statement, true, form) || HeldCompareOf(statement, form)) {
    form.at += indent;
    return form;
  }
  return HeldForm{};
}

bool HeldFormWrites(const HeldForm& form, HeldMask held) {
  switch (form.kind) {
    case HeldForm::kSelect:
      return (held >> form.n & 1u) && (held >> form.m & 1u);
    case HeldForm::kMove:
    case HeldForm::kConstant:
    case HeldForm::kLoad:
    case HeldForm::kLoadPair:
      return true;
    default:
      return false;
  }
}

HeldMask HeldFormWritten(const HeldForm& form) {
  return 1u << form.d | (form.kind == HeldForm::kLoadPair ? 1u << form.m : 0u);
}

HeldMask HeldFormReads(const HeldForm& form, HeldMask held) {
  switch (form.kind) {
    case HeldForm::kSelect:
      return 1u << form.n | 1u << form.m;
    case HeldForm::kMove:
      return held & 1u << form.n;
    default:
      return 0;
  }
}

std::string HeldFormLine(const std::string& line, const HeldForm& form, HeldMask held) {
  const std::string d = HeldFloat(form.d);
  switch (form.kind) {
    case HeldForm::kSelect:
      return "    " + d + " = " + form.text + " ? " + HeldFloat(form.n) + " : " + HeldFloat(form.m) + ";\n";
    case HeldForm::kMove:
      // A copy not held is whole: its lane 0 is the single.
      if (held >> form.n & 1u) return "    " + d + " = " + HeldFloat(form.n) + ";\n";
      return "    memcpy(&" + d + ", _vr" + std::to_string(form.n) + ", 4);\n";
    case HeldForm::kConstant:
      return "    " + d + " = dudori_fpx_f(" + form.text + ");\n";
    case HeldForm::kLoad: {
      std::string text = line;
      return text.replace(form.at, form.length, "{ " + d + " = dudori_fpx_f(" + form.text + "); }");
    }
    case HeldForm::kLoadPair: {
      std::string text = line;
      return text.replace(form.at, form.length,
                          "{ uint64_t _p0,_p1; " + form.text + "; " + d + " = dudori_fpx_f(_p0); " +
                              HeldFloat(form.m) + " = dudori_fpx_f(_p1); }");
    }
    case HeldForm::kCompare: {
      std::string text = line;
      text.insert(form.at, HeldRebuilds(held));
      for (size_t at = form.at; at-- > 0;) {
        unsigned n = 0;
        size_t end = 0;
        if (HeldCopyAt(text, at, "[0]", n, end) && (held >> n & 1u))
          text.replace(at, end - at, "dudori_fpx_fb(" + HeldFloat(n) + ")");
      }
      return text;
    }
    default:
      return line;
  }
}

}  // namespace kestrune
