// The NVN layer's diagnostic services until their units land: the
// differential test stops the run naming its variable.
#include <string>

#include "nvn/nvn.h"
#include "rt.h"
#include "nvn/services.h"
#include "nvn/translator.h"
#include "nvn/cmdbuf.h"

namespace rt::nvn {

void RunDiffTest(GuestContext*) { Fatal("nvn: RT_NVN_DIFFTEST: the differential test is not implemented yet"); }

} // namespace rt::nvn
