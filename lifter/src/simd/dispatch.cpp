// Vector instruction dispatch: which words the host-vector emitter covers.
#include "simd/simd.h"

namespace kestrune::simd {

bool Emit(uint32_t, std::string&) { return false; }

bool EmitFp(uint32_t, const std::string&, std::string&) { return false; }

const std::string& Header() {
  static const std::string text;
  return text;
}

}  // namespace kestrune::simd
