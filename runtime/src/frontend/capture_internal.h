// The parts of frame captures that tests and the benchmark reach directly:
// the writer pool, the size of a frame's block-linear bytes and their
// conversion to an RGB picture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "frontend/capture.h"

namespace rt::capture {

// Jobs allowed to wait; the next one is dropped.
inline constexpr size_t kMaxWaiting = 48;
// Frames larger than this are refused (a corrupt description).
inline constexpr uint64_t kMaxFrameBytes = 256ull << 20;

// Writer threads for a machine with this many hardware threads: a quarter,
// at least 2 and at most 6.
unsigned WriterCount(unsigned hardware_threads);

// A bounded first-in first-out queue of jobs run by a pool of threads,
// started with the first job.
class Writer {
public:
    explicit Writer(unsigned threads);
    // Stops and joins the threads (queued jobs not yet taken are dropped).
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Queues the job, or logs and drops it when kMaxWaiting already wait.
    // True when queued.
    bool Queue(std::function<void()> job);
    // Waits until nothing is queued or running, at most limit; logs what is
    // left when the limit passes. True when everything ended.
    bool Finish(std::chrono::steady_clock::duration limit);
    size_t Threads();

private:
    void WriterMain(std::stop_token stop);

    const unsigned thread_count_;
    std::mutex mutex_;
    std::condition_variable_any work_;
    std::condition_variable_any done_;
    std::deque<std::function<void()>> queue_;
    size_t running_ = 0;
    std::vector<std::jthread> threads_;
};

// The bytes of the frame's block-linear image: whole blocks of rows, stride
// / 64 GOB columns. None when the description cannot be a frame (no pixels,
// a block height beyond 32 GOBs, or more than kMaxFrameBytes).
std::optional<uint64_t> TiledSize(const PresentedBuffer& buffer);

// The frame as width x height RGB (3 bytes a pixel, rows of width x 3
// bytes), alpha dropped; pixels outside the stride stay black.
std::vector<uint8_t> ToRgb(const PresentedBuffer& buffer, std::span<const uint8_t> tiled);

// The presenting thread's part of a capture: size bytes of guest memory
// copied out (a violation of the guest's regions is fatal there).
std::shared_ptr<const uint8_t[]> CopyFrame(uint64_t address, uint64_t size);

// A relative capture path names a file in the output folder.
std::string ResolvePath(const std::string& path);

// Writes a width x height RGB picture as a PNG; true on success.
bool WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb);

} // namespace rt::capture
