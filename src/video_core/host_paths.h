// The data folders the GPU log writes into. Stands in for the common
// layer's data-folder table until it lands, computed the same way: a
// "user" folder in the working directory, else $XDG_DATA_HOME/zunt, else
// $HOME/.local/share/zunt.
#pragma once

#include <filesystem>

namespace VideoCore::HostPaths {

std::filesystem::path LogDir();
std::filesystem::path DumpDir();

} // namespace VideoCore::HostPaths
