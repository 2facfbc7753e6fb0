// A fresh data folder for one test: XDG_DATA_HOME points at a new
// temporary folder, and the data-folder table's log and dump folders at
// its "zunt/log" and "zunt/dump" (made here); all removed at the end.
#pragma once

#include <filesystem>

namespace VkBench {

class ScopedDataHome {
public:
    ScopedDataHome();
    ~ScopedDataHome();
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

    const std::filesystem::path& Root() const { return root; }
    // Where the GPU log and the SPIR-V dumps go under it.
    std::filesystem::path LogDir() const { return root / "zunt" / "log"; }
    std::filesystem::path DumpDir() const { return root / "zunt" / "dump"; }

private:
    std::filesystem::path root;
};

} // namespace VkBench
