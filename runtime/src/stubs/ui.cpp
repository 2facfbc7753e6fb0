// The seed-run screen until it lands.
#include "rt.h"
#include "ui/ui.h"

namespace rt::ui {

int RunSeed() {
    Log("seed: this program has no shader-cache run yet");
    return 1;
}

} // namespace rt::ui
