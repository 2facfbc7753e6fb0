// Writing generated files so that unchanged output keeps its timestamp.
#pragma once

#include <string>

namespace kestrune {

// Writes `text` to `path` byte for byte, unless the file already holds
// exactly these bytes: then it is left untouched, so a build that depends on
// it does not run again. Throws std::runtime_error("cannot write " + path).
void WriteFile(const std::string& path, const std::string& text);

}  // namespace kestrune
