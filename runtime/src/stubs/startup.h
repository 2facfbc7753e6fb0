// The diagnostics modules that start-up, the exits and guest memory call:
// frame statistics, frame captures and the overlay.
#pragma once

#include <cstdint>
#include <string>

#include "capture.h"
#include "guest_abi.h"
#include "overlay.h"
#include "perf.h"
#include "write_track.h"
