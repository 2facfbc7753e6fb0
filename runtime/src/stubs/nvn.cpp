// The NVN layer's profiler services until their units land: the part timers
// and the heavy-submission output do nothing.
#include <string>

#include "nvn/heavy_profile.h"
#include "nvn/nvn.h"
#include "rt.h"
#include "nvn/services.h"
#include "nvn/translator.h"
#include "nvn/cmdbuf.h"

namespace rt::nvn {

uint64_t HeavyPartStart() { return 0; }
void HeavyPartEnd(uint32_t, uint64_t) {}

// The heavy-submission output keeps nothing until it lands.
void HeavyRetired(uint32_t, uint64_t, uint64_t, double, const HeavyProfile&, const std::vector<double>&, uint32_t,
                  const std::vector<double>&, const std::vector<uint8_t>&, const std::vector<WriteComparison>&) {}

} // namespace rt::nvn
