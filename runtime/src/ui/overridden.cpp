// What the build hands the lifter so that the hooks' overrides also catch
// the game's direct calls of the functions they replace.
#include <cstdio>

#include "hle/load.h"
#include "ui/code_check.h"
#include "ui/ui.h"

namespace rt::ui {

std::vector<std::string> OverriddenFunctions() {
    std::vector<std::string> functions;
    for (const code_check::Row& row : code_check::Table()) {
        if (row.address < kImageBase) continue;
        char offset[32];
        std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(row.address - kImageBase));
        functions.emplace_back(offset);
    }
    // The console-variable hook's nnMain; the NVN layer's and the call
    // tap's nvnBootstrapLoader.
    functions.emplace_back("nnMain");
    functions.emplace_back("nvnBootstrapLoader");
    return functions;
}

} // namespace rt::ui
