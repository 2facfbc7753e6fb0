// Built-in programs that stand in for well-known macros, recognised by the
// hash of their code. They do the macro's job directly on the 3D engine and
// its draw manager; draws whose arguments the GPU may have written become
// indirect draws over the memory that holds them.
#pragma once

#include <array>
#include <memory>

#include "common/common_types.h"

namespace Tegra {

class CachedMacro;
namespace Engines {
class Maxwell3D;
}

// The code hashes with a built-in program, in table order.
extern const std::array<u64, 15> kHLEMacroHashes;

// The built-in program for a code hash; null when there is none.
std::unique_ptr<CachedMacro> MakeHLEProgram(u64 hash, Engines::Maxwell3D& maxwell3d);

} // namespace Tegra
