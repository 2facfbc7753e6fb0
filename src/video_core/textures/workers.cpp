/*
 * Keeps the pool in a function-local static, so concurrent first calls still construct it once.
 */
#include "video_core/textures/workers.h"

#include <thread>

namespace Tegra::Texture {

Common::ThreadWorker& GetThreadWorkers() {
    static Common::ThreadWorker workers{TranscodeWorkerCount(std::thread::hardware_concurrency()), "ImageTranscode"};
    return workers;
}

} // namespace Tegra::Texture
