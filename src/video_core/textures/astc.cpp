// The ASTC decoder's split of an image into one job per block row.
#include "video_core/textures/astc.h"

#include <algorithm>
#include <cstring>

#include "common/logging/log.h"
#include "video_core/textures/workers.h"

namespace Tegra::Texture::ASTC {

namespace {

// Checks the buffer sizes, then queues a job for each block row of a slice and waits for the slice
// before starting the next. A job decodes its blocks one by one into a local texel array and
// copies the visible part into the output, so rows of one slice write disjoint bytes and need no
// lock.
struct RowJob {
    std::span<const u8> data;
    std::span<u8> output;
    u32 width;
    u32 height;
    u32 block_width;
    u32 block_height;
    u32 rows;
    u32 cols;
    u32 z;
    u32 slice_offset; // bytes
    u32 y;            // block row
};

void DecodeRow(const RowJob& job) {
    BlockTexels texels;
    // Blocks overhang the image when its size is no multiple of the footprint. At height 10 with
    // 4x4 blocks, row 2 keeps min(4, 10 - 8) = 2 texel rows.
    const u32 texel_rows = std::min(job.block_height, job.height - job.y * job.block_height);
    for (u32 x = 0; x < job.cols; ++x) {
        const u32 block_offset = 16 * ((job.z * job.rows + job.y) * job.cols + x);
        DecompressBlock(std::span<const u8, 16>(job.data.data() + block_offset, 16), job.block_width,
                        job.block_height, texels);
        const u32 texel_columns = std::min(job.block_width, job.width - x * job.block_width);
        const u32 out_offset = job.slice_offset + 4 * (job.y * job.block_height * job.width + x * job.block_width);
        for (u32 row = 0; row < texel_rows; ++row) {
            std::memcpy(job.output.data() + out_offset + row * job.width * 4, &texels[row * job.block_width],
                        texel_columns * 4);
        }
    }
}

} // namespace

void Decompress(std::span<const u8> data, u32 width, u32 height, u32 depth, u32 block_width, u32 block_height,
                std::span<u8> output) {
    const u32 cols = (width + block_width - 1) / block_width;
    const u32 rows = (height + block_height - 1) / block_height;
    // Sizes come from guest descriptors: refuse spans too short for them
    // rather than read or write past their ends.
    const u64 input_needed = u64{16} * cols * rows * depth;
    // Capping the output at the u32 maximum also keeps the 32-bit output offsets from wrapping. On
    // refusal the output is left untouched.
    const u64 output_needed = u64{4} * width * height * depth;
    if (data.size() < input_needed || output.size() < output_needed || output_needed > UINT32_MAX) {
        LOG_ERROR(HW_GPU, "ASTC decode of {}x{}x{} needs {} input and {} output bytes, has {} and {}", width, height,
                  depth, input_needed, output_needed, data.size(), output.size());
        return;
    }
    Common::ThreadWorker& workers = GetThreadWorkers();
    for (u32 z = 0; z < depth; ++z) {
        const u32 slice_offset = z * width * height * 4;
        for (u32 y = 0; y < rows && height != 0; ++y) {
            const RowJob job{data, output, width, height, block_width, block_height, rows, cols, z, slice_offset, y};
            // The job is captured by value because the local ends with this iteration, before a
            // worker may run it.
            workers.QueueWork([job] { DecodeRow(job); });
        }
        // Queued jobs hold spans over the caller's memory, so returning without this wait could
        // leave them dangling.
        workers.WaitForRequests();
    }
}

} // namespace Tegra::Texture::ASTC
