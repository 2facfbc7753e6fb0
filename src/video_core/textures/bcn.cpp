/*
 * Compresses whole images by cutting each layer into strips four rows high and queueing one job
 * per strip on a shared worker pool. A job gathers its texels block by block, pads at the image
 * edge, and hands each block to the encoder for the format. Strips write separate block rows, so
 * they need no locking. The caller blocks until the last layer is done, which keeps the borrowed
 * spans valid for the jobs.
 */
#include "video_core/textures/bcn.h"

#include <array>
#include <cstring>

#include "common/logging/log.h"
#include "video_core/textures/bc_block_encoder.h"
#include "video_core/textures/workers.h"

namespace Tegra::Texture::BCN {

namespace {

using BlockEncoder = void (*)(u8* destination, const u8* texels, bool has_transparency);

void EncodeBc1(u8* destination, const u8* texels, bool has_transparency) {
    stb_compress_bc1_block(destination, texels, has_transparency ? 1 : 0, 0);
}

// The flag goes unused: BC3 stores alpha in its own block.
void EncodeBc3(u8* destination, const u8* texels, bool) {
    stb_compress_bc3_block(destination, texels, 0);
}

// Copied into each job. The spans do not own their memory, which must outlive the work.
struct StripJob {
    std::span<const u8> data;
    std::span<u8> output;
    u32 width;
    u32 height;
    u32 z;
    u32 y;
    u32 layer_texels;
    BlockEncoder encoder;
};

template <u32 BytesPerBlock, bool ThresholdAlpha>
void CompressStrip(const StripJob& job) {
    const u32 row_bytes = (job.width + 3) / 4 * BytesPerBlock;
    // Whole layers first, then block rows: for 10x6 texels at 8 bytes per block a row is 24 bytes,
    // so z = 1, y = 4 starts at 48 + 24 = 72.
    const u32 strip_offset = job.z * ((job.height + 3) / 4) * row_bytes + (job.y / 4) * row_bytes;
    for (u32 x = 0; x < job.width; x += 4) {
        std::array<u8, 64> texels{};
        bool has_transparency = false;
        for (u32 i = 0; i < 4; ++i) {
            for (u32 j = 0; j < 4; ++j) {
                if (x + j >= job.width || job.y + i >= job.height) {
                    // Skipping also leaves has_transparency alone, so padding by itself does not
                    // select the three-colour mode.
                    continue; // padding stays (0, 0, 0, 0)
                }
                u8* const texel = &texels[4 * (i * 4 + j)];
                const u32 source = 4 * (job.z * job.layer_texels + (job.y + i) * job.width + x + j);
                std::memcpy(texel, job.data.data() + source, 4);
                if constexpr (ThresholdAlpha) {
                    if (texel[3] < 128) {
                        // Clears colour as well as alpha, because the BC1 encoder recognises a
                        // transparent texel only when all four bytes are zero.
                        std::memset(texel, 0, 4);
                        has_transparency = true;
                    } else {
                        texel[3] = 255;
                    }
                }
            }
        }
        job.encoder(job.output.data() + strip_offset + (x / 4) * BytesPerBlock, texels.data(), has_transparency);
    }
}

template <u32 BytesPerBlock, bool ThresholdAlpha>
void CompressBCN(std::span<const u8> data, u32 width, u32 height, u32 depth, std::span<u8> output,
                 BlockEncoder encoder) {
    // Sizes come from guest descriptors: refuse spans too short for them.
    const u64 input_needed = u64{4} * width * height * depth;
    // Widened to 64 bits before multiplying, so that large dimensions do not wrap in 32 bits.
    const u64 output_needed = u64{(width + 3) / 4} * ((height + 3) / 4) * depth * BytesPerBlock;
    // Input above UINT32_MAX is refused because CompressStrip computes source offsets in u32. On
    // refusal the output is left untouched.
    if (data.size() < input_needed || output.size() < output_needed || input_needed > UINT32_MAX) {
        LOG_ERROR(HW_GPU, "BC{} encode of {}x{}x{} needs {} input and {} output bytes, has {} and {}",
                  BytesPerBlock == 8 ? 1 : 3, width, height, depth, input_needed, output_needed, data.size(),
                  output.size());
        return;
    }
    Common::ThreadWorker& workers = GetThreadWorkers();
    for (u32 z = 0; z < depth; ++z) {
        for (u32 y = 0; y < height; y += 4) {
            const StripJob job{data, output, width, height, z, y, width * height, encoder};
            // Captures the job by value, since the loop variable is gone before a worker may run
            // it.
            workers.QueueWork([job] { CompressStrip<BytesPerBlock, ThresholdAlpha>(job); });
        }
        // Waiting once per layer limits the queue to one layer's strips.
        workers.WaitForRequests();
    }
}

} // namespace

void CompressBC1(std::span<const u8> data, u32 width, u32 height, u32 depth, std::span<u8> output) {
    CompressBCN<8, true>(data, width, height, depth, output, EncodeBc1);
}

void CompressBC3(std::span<const u8> data, u32 width, u32 height, u32 depth, std::span<u8> output) {
    CompressBCN<16, false>(data, width, height, depth, output, EncodeBc3);
}

} // namespace Tegra::Texture::BCN
