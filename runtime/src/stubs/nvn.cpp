// The NVN layer's shader, command and diagnostic services until their units
// land: the installers and the profiler do nothing and the test modes stop
// the run naming their variable.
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

void RunDiffTest(GuestContext*) { Fatal("nvn: RT_NVN_DIFFTEST: the differential test is not implemented yet"); }

} // namespace rt::nvn
