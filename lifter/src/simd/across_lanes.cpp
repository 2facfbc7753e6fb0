// Integer reductions across the lanes of a vector: ADDV, SADDLV / UADDLV,
// SMAXV / UMAXV and SMINV / UMINV, as halving steps on the whole vector
// (each step folds the upper half of the lanes still counted onto the lower
// half) instead of a helper that walks the lanes through the record.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {
namespace {

// "v = OP(v, v's lanes from `step` on)", for the first `step` lanes; the
// other lanes keep their own value and are no longer counted.
std::string Fold(const std::string& type, unsigned lanes, unsigned step, const std::string& combine) {
  std::string text = "{ " + type + " h = __builtin_shufflevector(v, v";
  for (unsigned i = 0; i < lanes; ++i) text += ", " + std::to_string(i < step ? i + step : i);
  return text + "); " + combine + " } ";
}

}  // namespace

std::string AcrossLanes(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned rd, unsigned rn) {
  const unsigned lane = 8u << size, counted = (q ? 128u : 64u) / lane;
  if (size == 3 || counted < 4) return "";  // the reserved arrangements
  const bool widening = opcode == 3;        // SADDLV / UADDLV
  const bool compare = opcode == 10 || opcode == 26;
  if (!widening && !compare && !(opcode == 27 && !u)) return "";  // ADDV has U clear
  // The sums of ADDV wrap: they run on unsigned lanes. The widened sums
  // cannot overflow (16 bytes into 16 bits, 8 halfwords into 32, 4 words
  // into 64).
  const bool is_signed = !u && opcode != 27;
  const unsigned width = widening ? 2 * lane : lane;
  const unsigned lanes = 128 / lane;  // of the vector the steps run on
  const std::string type = T(is_signed, width, widening ? 32 : 16);
  std::string combine = "v += h;";
  if (compare)
    combine = type + " m = (" + type + ")(v " + (opcode == 10 ? ">" : "<") + " h); v = (v & m) | (h & ~m);";
  std::string text = Load(T(is_signed, lane, 16), "a", rn, 0) + type + " v = " +
                     (widening ? "__builtin_convertvector(a, " + type + ")" : std::string("a")) + "; ";
  for (unsigned step = counted / 2; step >= 1; step /= 2) text += Fold(type, lanes, step, combine);
  const std::string scalar = std::string(is_signed ? "int" : "uint") + std::to_string(width) + "_t";
  return text + scalar + " s = v[0]; zrv_u64x2 r = {0, 0}; memcpy(&r, &s, sizeof s); " + Store(rd, "r", true);
}

}  // namespace kestrune::simd
