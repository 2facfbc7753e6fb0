// Records the nvdrv devices share with the GPU.
#pragma once

#include "common/common_types.h"

namespace Service::Nvidia {

// A point on a syncpoint: reached when its value is at least `value`.
struct NvFence {
    s32 id;
    u32 value;
};
static_assert(sizeof(NvFence) == 8);

} // namespace Service::Nvidia
