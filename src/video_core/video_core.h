// Bringing up the emulated GPU: the GPU object and the renderer the backend
// setting chooses.
#pragma once

#include <optional>

#include "video_core/gpu.h"

namespace Core {
class System;
namespace Frontend {
class EmuWindow;
}
} // namespace Core

namespace ZirerOvod {

// Builds the GPU object in `gpu` (destroying one already there) with its
// renderer. A renderer that cannot be made (a backend without a renderer in
// this build, a construction that throws) is logged and leaves `gpu` empty.
void CreateGPU(std::optional<Tegra::GPU>& gpu, Core::Frontend::EmuWindow& window, Core::System& system);

} // namespace ZirerOvod
