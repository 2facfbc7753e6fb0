// Horner loops run at once under the gate. A polynomial's loop over its
// coefficients, as compilers write it,
//     fmul dP, dZ, dP; ldr dQ, [xB, #o]; sub xB, xB, #s; fadd dP, dP, dQ;
//     cmp xE, xB; b.ne
// is one floating-point run a pass, whose text tests the gate, a product's
// magnitude and a sum's finiteness at every pass, and whose first pass
// (P zero, the usual start) fails the run on its zero product. In the
// direct memory mode the loop now tries all its passes in front of it where
// the gate is open: the passes on doubles, the least magnitude of the
// products but the first's, where P is zero (then exact: a zero, or a NaN
// that the end finds), and one test at the loop's exit: that least above
// the smallest normal and the last sum finite. Once a value of the chain is
// a NaN or an infinity every later one is (a product or a sum of it with a
// number), so a finite last sum means every sum and product was finite;
// with products above the smallest normal no word underflowed, and under
// the gate (FPCR at its default, FPSR.IXC set) no word raised a flag not
// set already. Where the test fails B is put back and the loop runs as
// before: the attempt wrote only its own locals and B, and the loads it made
// the passes make again (a load that faults ends the program).
#include <set>
#include <string>
#include <utility>

#include "a64.h"
#include "emit_text.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// The registers of a Horner loop: P the accumulator, Z its factor, Q the
// loaded coefficient, B the stepped base, E the end it is compared with.
struct HornerLoop {
  unsigned accumulator, factor, loaded, base, end;
  bool step_down;
  uint32_t step;
};

constexpr uint32_t kScalarDoubleMask = 0xffe0fc00, kFmulDouble = 0x1e600800, kFaddDouble = 0x1e602800;

// LDR Dt, [Xn, #imm] (unsigned offset) and ADD or SUB Xd, Xd, #imm
// (unshifted).
bool IsDoubleLoadAtOffset(uint32_t w) { return (w & 0xffc00000) == 0xfd400000; }
bool IsBaseStep(uint32_t w) {
  return ((w & 0xffc00000) == 0x91000000 || (w & 0xffc00000) == 0xd1000000) && a64::Rd(w) == a64::Rn(w);
}

// The other operand of a two-operand word one of whose operands is `reg`,
// or 32 where neither is.
unsigned OtherOperand(uint32_t w, unsigned reg) {
  if (a64::Rn(w) == reg) return a64::Rm(w);
  return a64::Rm(w) == reg ? a64::Rn(w) : 32;
}

// The loop of six words at `first` whose last is B.NE back to `first`, if
// it is a Horner loop: P, Z and Q distinct, B and E distinct and neither SP
// nor ZR.
bool MatchHornerLoop(const Image& image, uint64_t first, HornerLoop& loop) {
  const uint32_t product = image.Word(first), load = image.Word(first + 4), step = image.Word(first + 8);
  const uint32_t sum = image.Word(first + 12), compare = image.Word(first + 16), branch = image.Word(first + 20);
  if ((product & kScalarDoubleMask) != kFmulDouble || !IsDoubleLoadAtOffset(load) || !IsBaseStep(step) ||
      (sum & kScalarDoubleMask) != kFaddDouble || !a64::IsCompareRegisters64(compare) ||
      !a64::IsBranchBackNe(branch, 20))
    return false;
  const unsigned p = a64::Rd(product), q = a64::Rd(load), b = a64::Rn(load);
  loop = {p, OtherOperand(product, p), q, b, OtherOperand(compare, b), a64::Bits(step, 30, 1) == 1,
          a64::Imm12(step)};
  if (loop.factor == 32 || loop.factor == p || loop.factor == q || q == p) return false;
  if (a64::Rd(sum) != p || OtherOperand(sum, p) != q || a64::Rd(step) != b) return false;
  return b != 31 && loop.end != 31 && loop.end != 32 && loop.end != b;
}

std::string VectorLocal(unsigned reg) { return "_vr" + std::to_string(reg); }

// The text between `open` and `close` after `from` in `text`, or "".
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0) {
  const size_t start = text.find(open, from);
  const size_t stop = start == std::string::npos ? start : text.find(close, start + open.size());
  return stop == std::string::npos ? "" : text.substr(start + open.size(), stop - start - open.size());
}

// The attempt of every pass at once, on the loop's locals: `gate` the
// state the run tests, `address` the run's load address of B (before the
// step), `results` what the loop's last compare leaves, `exit` the label
// behind the loop.
std::string HornerAttempt(const HornerLoop& loop, const std::string& gate, const std::string& address,
                          const std::string& results, const std::string& exit) {
  const std::string b = GeneralRegisterLocal(loop.base), p = VectorLocal(loop.accumulator);
  return "    if (DUDORI_LIKELY((" + gate + ") & 2u)) {\n"
         "        const uint64_t _hb = " + b + "; double _hz, _hp, _hq, _hr, _hl;\n"
         "        memcpy(&_hz, " + VectorLocal(loop.factor) + ", 8); memcpy(&_hp, " + p + ", 8);\n"
         "        _hr = _hz * _hp; _hl = _hp == 0.0 ? __builtin_inf() : __builtin_fabs(_hr);\n"
         "        for (;;) {\n"
         "            memcpy(&_hq, (const void*)" + address + ", 8);\n"
         "            _hp = _hr + _hq; " + b + " = " + b + (loop.step_down ? " - " : " + ") +
         std::to_string(loop.step) + "ULL;\n"
         "            if (" + GeneralRegisterLocal(loop.end) + " == " + b + ") break;\n"
         "            _hr = _hz * _hp; { const double _hk = __builtin_fabs(_hr); _hl = _hk < _hl ? _hk : _hl; }\n"
         "        }\n"
         "        if (zrv_fpx_fine64(zrv_fpx_fin64(_hl, _hp))) { memcpy(" + p + ", &((zrv_f64x2){_hp, 0.0}), 16); "
         "memcpy(" + VectorLocal(loop.loaded) + ", &((zrv_f64x2){_hq, 0.0}), 16);" + results + " goto " + exit +
         "; }\n"
         "        " + b + " = _hb;\n"
         "    }\n";
}

}  // namespace

void FunctionEmitter::RunHornerLoopsAtOnce() {
  if (!options_.direct_mem || !options_.fpx || options_.trace_pc == 2 || LooksLikeData(spans_)) return;
  const std::set<uint64_t> labels = Labels();
  for (uint64_t first : labels) {
    HornerLoop loop;
    const uint64_t last = first + 20;
    if (last >= function_.end || !MatchHornerLoop(image_, first, loop)) continue;
    bool plain = true;
    for (uint64_t p = first; p <= last; p += 4)
      plain = plain && Reached(p) && !options_.modded_words.count(p) && (p == first || !labels.count(p));
    const std::string h = Hex(first), label = "\nL_" + h + ":;\n", jump = "goto L_" + h + ";";
    const size_t label_at = body_.find(label, frame_end_);
    if (!plain || label_at == std::string::npos) continue;
    const size_t text_at = label_at + label.size();
    const size_t jump_at = body_.find(jump, text_at);
    const size_t line_end = jump_at == std::string::npos ? jump_at : body_.find('\n', jump_at);
    // The loop's text as the passes left it: the first word's comment and
    // its run right behind the label, the back edge its only jump out.
    if (line_end == std::string::npos || body_.compare(text_at, 7, "    /* ") != 0) continue;
    const std::string text = body_.substr(text_at, line_end + 1 - text_at);
    const std::string gate = Between(text, "*/\n    if (DUDORI_LIKELY((", ") & 2u)) {\n");
    const std::string address = Between(text, "memcpy(&_d, (const void*)", ", 8);");
    if (gate.empty() || address.find(GeneralRegisterLocal(loop.base)) == std::string::npos ||
        text.find("/* " + Hex(last) + ": ") == std::string::npos || text.find(jump) != jump_at - text_at ||
        text.find("goto L_") != jump_at - text_at)
      continue;
    for (const char* other : {"return", "XS(", "XL(", "FS(", "FL(", "RT_PC", "ZR_MEM_IN", "zr_in_", "rt_", "_hb"})
      plain = plain && text.find(other) == std::string::npos;
    for (const std::string& name : {GeneralRegisterLocal(loop.base), GeneralRegisterLocal(loop.end), VectorLocal(loop.accumulator),
                                    VectorLocal(loop.factor), VectorLocal(loop.loaded)})
      plain = plain && text.find(name) != std::string::npos;
    if (!plain) continue;
    const std::string exit = "LX_" + h;
    body_.insert(line_end + 1, exit + ":;\n");
    // The back edge skips the attempt, taken once on entry.
    body_.replace(jump_at, jump.size(), "goto LC_" + h + ";");
    body_.insert(text_at, HornerAttempt(loop, gate, address, EqualCompareResults(text, GeneralRegisterLocal(loop.end)), exit) +
                              "LC_" + h + ":;\n");
  }
}

}  // namespace kestrune
