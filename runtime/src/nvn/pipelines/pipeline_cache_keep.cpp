// The pipeline-cache file kept unchanged for a run of its own.
#include <atomic>

#include "nvn/ui_target.h"

namespace rt::nvn {

namespace {
std::atomic<bool> g_kept{false};
}

void KeepPipelineCacheFile() { g_kept = true; }
bool PipelineCacheFileKept() { return g_kept; }

} // namespace rt::nvn
