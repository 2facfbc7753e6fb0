// The shared "ImageTranscode" pool on which the CPU texture transcoders
// (the ASTC decoder and the BC1/BC3 encoder) split their work.
#pragma once

#include "common/thread_worker.h"

namespace Tegra::Texture {

// Half the hardware threads, at least one.
[[nodiscard]] constexpr unsigned TranscodeWorkerCount(unsigned hardware_threads) {
    return (hardware_threads > 2 ? hardware_threads : 2) / 2;
}

// The pool, made on first use with TranscodeWorkerCount of the host's
// hardware threads; it lives until the program ends. Its wait covers every
// job queued by anyone: never wait on it from one of its own threads.
[[nodiscard]] Common::ThreadWorker& GetThreadWorkers();

} // namespace Tegra::Texture
