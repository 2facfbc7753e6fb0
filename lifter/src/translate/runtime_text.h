// Texts of the generated runtime header and source that every lifted module
// is compiled against.
#pragma once

#include <string>

namespace zunt::dudori {

// The runtime header without its leading "#include <math.h>": interface
// version 6 with the FPX1 section when `fpx` is set, version 5 otherwise.
std::string BuildRuntimeH(bool fpx);
// The variant for the current `g_emit_fpx` (translate.h); both are built
// once per process.
const std::string& RuntimeH();

// The runtime source. `hosted` and `static_host` define ZUNT_HOSTED_DUDORI
// and DUDORI_STATIC_HOST at its top; the lifter writes it with both off.
std::string BuildRuntimeC(bool hosted, bool static_host);
// The text with both switches off, built once per process.
const std::string& RuntimeC();

}  // namespace zunt::dudori
