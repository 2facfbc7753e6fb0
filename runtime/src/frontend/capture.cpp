// Frame captures: the presenting thread copies a frame's bytes out of guest
// memory and queues a job; writer threads unswizzle, convert and write the
// PNG, so a capture costs the presenter one copy.
#include "frontend/capture_internal.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <stb_image_write.h>

#include "memory/memory.h"
#include "options.h"
#include "rt.h"
#include "video_core/textures/decoders.h"

namespace rt::capture {
namespace {

constexpr uint32_t kFormatRgb565 = 4;
constexpr uint32_t kFormatBgra8888 = 5;
// The GPU's blocks are at most 32 GOBs high.
constexpr uint32_t kMaxBlockHeight = 5;
constexpr uint32_t kGobBytes = 64;
constexpr uint32_t kGobRows = 8;

// Every format but RGB565 counts as four bytes, in step with PixelToRgb, which reads an unlisted
// format as red, green, blue and an ignored fourth byte.
uint32_t BytesPerPixel(uint32_t format) {
    return format == kFormatRgb565 ? 2 : 4;
}

// Rows of the block-linear image: the height rounded up to whole blocks.
uint64_t TiledRows(const PresentedBuffer& buffer) {
    // block_height is an exponent: 4 gives blocks of 8 << 4 = 128 rows, so a height of 1080 rounds
    // up to 9 blocks, 1152 rows.
    const uint64_t block_rows = uint64_t{kGobRows} << buffer.block_height;
    return (buffer.height + block_rows - 1) / block_rows * block_rows;
}

void PixelToRgb(uint32_t format, const uint8_t* pixel, uint8_t* rgb) {
    if (format == kFormatRgb565) {
        const uint32_t p = pixel[0] | (uint32_t{pixel[1]} << 8);
        // Scaling by 255/31 rather than shifting lets the largest value reach full white: 31 gives
        // 255, 16 gives 131. Green has six bits, hence 63.
        rgb[0] = static_cast<uint8_t>((p >> 11) * 255 / 31);
        rgb[1] = static_cast<uint8_t>(((p >> 5) & 63) * 255 / 63);
        rgb[2] = static_cast<uint8_t>((p & 31) * 255 / 31);
    } else if (format == kFormatBgra8888) {
        rgb[0] = pixel[2];
        rgb[1] = pixel[1];
        rgb[2] = pixel[0];
    } else {
        rgb[0] = pixel[0];
        rgb[1] = pixel[1];
        rgb[2] = pixel[2];
    }
}

Writer& Global() {
    // Made on first use and never destroyed: its threads serve the whole run.
    static Writer* writer = new Writer(WriterCount(std::thread::hardware_concurrency()));
    return *writer;
}

} // namespace

unsigned WriterCount(unsigned hardware_threads) {
    // A quarter of the hardware threads within 2 to 6: 16 gives 4, 32 gives 6. An unknown count,
    // reported as 0, gives 2.
    return std::clamp(hardware_threads / 4, 2U, 6U);
}

Writer::Writer(unsigned threads) : thread_count_(threads) {}

Writer::~Writer() {
    // All threads are asked to stop before clear joins them one by one, so they wind down
    // together.
    for (auto& thread : threads_) {
        thread.request_stop();
    }
    work_.notify_all();
    threads_.clear();
}

bool Writer::Queue(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    const size_t waiting = queue_.size();
    if (waiting >= kMaxWaiting) {
        // Released before logging so that the writers are not held up by it.
        lock.unlock();
        Log("capture: %zu captures still being written, this one is dropped", waiting);
        return false;
    }
    queue_.push_back(std::move(job));
    // The threads start with the first accepted job, so a run without captures has none. They wait
    // for the mutex held here before looking at the queue.
    if (threads_.empty()) {
        for (unsigned i = 0; i < thread_count_; ++i) {
            threads_.emplace_back([this](std::stop_token stop) { WriterMain(stop); });
        }
    }
    work_.notify_one();
    return true;
}

void Writer::WriterMain(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // After a stop request this wait still returns true while jobs are queued, so the destructor
    // lets the queue drain; a thread leaves only once it finds the queue empty.
    while (work_.wait(lock, stop, [this] { return !queue_.empty(); })) {
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        // Counted under the same lock as the pop, so Finish cannot see an empty queue and take a
        // job still being written for done.
        ++running_;
        lock.unlock();
        job();
        // Frees what the job captured, such as its reference to the frame copy, while the lock is
        // not held.
        job = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) {
            done_.notify_all();
        }
    }
}

bool Writer::Finish(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // False means the limit passed first; the jobs are not cancelled and the writers carry on.
    const bool drained =
        done_.wait_until(lock, deadline, [this] { return queue_.empty() && running_ == 0; });
    if (!drained) {
        Log("capture: %zu captures still unwritten after %lld s", queue_.size() + running_,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    return drained;
}

size_t Writer::Threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::optional<uint64_t> TiledSize(const PresentedBuffer& buffer) {
    if (buffer.block_height > kMaxBlockHeight || buffer.width == 0 || buffer.height == 0) {
        return std::nullopt;
    }
    const uint64_t size = TiledRows(buffer) * (buffer.stride / kGobBytes) * kGobBytes;
    const uint64_t picture = uint64_t{buffer.width} * buffer.height * 3;
    // Both buffers are bounded: a huge width with a small stride keeps the tiled size low but not
    // the RGB picture.
    if (size > kMaxFrameBytes || picture > kMaxFrameBytes) {
        return std::nullopt;
    }
    return size;
}

std::vector<uint8_t> ToRgb(const PresentedBuffer& buffer, std::span<const uint8_t> tiled) {
    const uint64_t width = buffer.width;
    std::vector<uint8_t> rgb(width * buffer.height * 3);
    const std::optional<uint64_t> size = TiledSize(buffer);
    // A stride below one GOB has nothing to unswizzle: the picture stays black.
    if (!size || *size == 0 || tiled.size() < *size) {
        return rgb;
    }
    // Unswizzled as bytes: each linear row is the stride's whole GOBs.
    const auto pitch = static_cast<uint32_t>(buffer.stride / kGobBytes * kGobBytes);
    const auto rows = static_cast<uint32_t>(TiledRows(buffer));
    std::vector<uint8_t> linear(*size);
    Tegra::Texture::UnswizzleTexture(linear, tiled.first(*size), 1, pitch, rows, 1, buffer.block_height, 0, 0);
    const uint32_t bpp = BytesPerPixel(buffer.format);
    // A row may hold fewer pixels than the width. A pitch of 5120 at 4 bytes holds 1280, so a
    // width of 1300 leaves 20 black pixels at the right.
    const uint64_t visible = std::min<uint64_t>(width, pitch / bpp);
    for (uint64_t y = 0; y < buffer.height; ++y) {
        const uint8_t* row = linear.data() + y * pitch;
        uint8_t* out = rgb.data() + y * width * 3;
        for (uint64_t x = 0; x < visible; ++x) {
            PixelToRgb(buffer.format, row + x * bpp, out + x * 3);
        }
    }
    return rgb;
}

// Shared ownership lets the job holding the bytes be copied, as std::function requires, without
// copying the frame again.
std::shared_ptr<const uint8_t[]> CopyFrame(uint64_t address, uint64_t size) {
    // Not zero-filled first: every byte is overwritten by the read.
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (size != 0) {
        g_mem.Read(address, bytes.get(), size);
    }
    return bytes;
}

std::string ResolvePath(const std::string& path) {
    if (path.empty() || std::filesystem::path(path).is_absolute()) {
        return path;
    }
    return options::OutputPath(path.c_str());
}

bool WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb) {
    // The width limit is 5592405, which keeps the row length of width * 3 below 2^24 and so within
    // int.
    if (width == 0 || height == 0 || width > (1U << 24) / 3 || rgb == nullptr) {
        return false;
    }
    return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb,
                          static_cast<int>(width * 3)) != 0;
}

} // namespace rt::capture

namespace rt {

void CaptureAsync(std::function<void()> job) {
    capture::Global().Queue(std::move(job));
}

void CapturePng(const PresentedBuffer& buffer, const std::string& path) {
    const std::optional<uint64_t> size = capture::TiledSize(buffer);
    if (!size) {
        Log("capture: frame buffer %ux%u, stride %u, block height 2^%u cannot be captured (%s)", buffer.width,
            buffer.height, buffer.stride, buffer.block_height, path.c_str());
        return;
    }
    // Copied now: the caller may reuse the buffer as soon as this returns.
    std::shared_ptr<const uint8_t[]> bytes = capture::CopyFrame(buffer.address, *size);
    // The path is resolved here on the calling thread, and buffer goes in by value; the job reads
    // the copied bytes, not guest memory.
    CaptureAsync([buffer, path = capture::ResolvePath(path), bytes, size = *size] {
        const std::vector<uint8_t> rgb = capture::ToRgb(buffer, {bytes.get(), size});
        if (!capture::WriteRgbPng(path, buffer.width, buffer.height, rgb.data())) {
            Log("capture: could not write %s", path.c_str());
        }
    });
}

bool WriteBgraPng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* bgra) {
    if (bgra == nullptr) {
        return false;
    }
    // Unlike CapturePng, the conversion and the write run on the calling thread, so the result
    // tells whether the file was written.
    const size_t pixels = size_t{width} * height;
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3 + 0] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4 + 0];
    }
    return capture::WriteRgbPng(capture::ResolvePath(path), width, height, rgb.data());
}

void FinishCaptures() {
    // Runs before the process ends or is replaced, which would cut off the writer threads. After
    // 30 seconds the exit goes on and captures still unwritten are lost; with nothing queued it
    // returns at once.
    capture::Global().Finish(std::chrono::seconds(30));
}

} // namespace rt
