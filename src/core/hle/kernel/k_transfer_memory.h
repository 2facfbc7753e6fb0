// Memory the game lent to a service, as the audio core sees it: where and
// how much.
#pragma once

#include "common/common_types.h"

namespace Kernel {

struct KTransferMemory {
    u64 address = 0;
    u64 size = 0;
};

} // namespace Kernel
