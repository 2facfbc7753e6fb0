// Integer multiplies by an element: MUL, MLA and MLS of every 16- or 32-bit
// lane of a vector by one lane of another register, on whole host vectors.
// The products wrap as the guest's do (unsigned lanes); the long, doubling
// and saturating forms of the group are left to the translator.
#include <string>

#include "simd/groups.h"
#include "simd/text.h"

namespace kestrune::simd {

std::string ByElement(unsigned q, unsigned u, unsigned size, unsigned opcode, unsigned index, unsigned rd,
                      unsigned rn, unsigned rm) {
  if (size != 1 && size != 2) return "";
  const bool mul = !u && opcode == 8, mla = u && opcode == 0, mls = u && opcode == 4;
  if (!mul && !mla && !mls) return "";
  const unsigned e = 8u << size;
  const std::string tu = T(false, e, 16);
  // The lane comes from a whole copy of Vm, which then stays one host vector.
  std::string text = Load(tu, "a", rn, 0) + Load(tu, "m", rm, 0) + tu + " b = (" + tu + "){0} + " +
                     Lane("m", index) + "; ";
  std::string expression = "a * b";
  if (!mul) {
    text += Load(tu, "d", rd, 0);
    expression = std::string("d ") + (mla ? "+" : "-") + " a * b";
  }
  return text + tu + " r = (" + tu + ")(" + expression + "); " + Store(rd, "r", q);
}

}  // namespace kestrune::simd
