// What start-up, the exits and guest memory call of runtime modules that
// are not in this program yet: diagnostics, frame statistics and frame
// captures. Each module's own header replaces its lines here when the
// module lands.
#pragma once

#include <cstdint>
#include <string>

#include "capture.h"
#include "guest_abi.h"
#include "overlay.h"
#include "perf.h"
#include "write_track.h"

namespace rt::diag {
void Start();
} // namespace rt::diag
