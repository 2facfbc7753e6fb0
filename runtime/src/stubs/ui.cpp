// The start screen until it lands.
#include "rt.h"
#include "ui/ui.h"

namespace rt::ui {

void Run(const std::vector<std::string>&, bool, bool) {}

int RunSeed() {
    Log("seed: this program has no shader-cache run yet");
    return 1;
}

} // namespace rt::ui
