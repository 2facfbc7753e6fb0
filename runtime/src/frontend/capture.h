// Frame captures: presented frames saved as PNG files by a small pool of
// writer threads behind a bounded queue, so the presenting thread goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rt {

// A guest frame buffer in the GPU's block-linear layout.
struct PresentedBuffer {
    uint64_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;       // bytes per row
    uint32_t block_height = 0; // exponent: a block is 2^n GOBs high
    uint32_t format = 1;       // 1 RGBA8888, 4 RGB565, 5 BGRA8888; others read as RGBX
};

// Queues a job for the writer threads, or drops it when 48 already wait.
void CaptureAsync(std::function<void()> job);

// Reads the buffer from guest memory now and queues its conversion and
// writing to path.
void CapturePng(const PresentedBuffer& buffer, const std::string& path);

// Writes a tightly packed BGRA picture as an RGB PNG on the calling thread.
bool WriteBgraPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* bgra);

// Waits until every queued and running job has ended, at most 30 seconds.
void FinishCaptures();

} // namespace rt
