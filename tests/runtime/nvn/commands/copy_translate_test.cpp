// Texture copies and clears translated on lavapipe with the validation
// layers (children: the core is made once per process). The layer
// device's copy, blit and clear calls are logged from its dispatch table;
// write-backs are applied as the retire step applies them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../bench.h"
#include "../gpu.h"
#include "memory/memory.h"
#include "nvn/commands/copy_translate.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/images.h"
#include "../recording.h"

namespace {

using namespace rt::nvn;
using nvn_test::InChild;
using nvn_test::Recording;
using nvn_test::Texture;

// Base address of the textures. Tests that need more than one place the others at offsets from it,
// such as kA + 0x100000, so that each description has an address of its own.
constexpr uint64_t kA = 0x10000000;

// The device's own entry points, null until LogCopies saves them. The loggers below forward to
// them, so a logged command is still recorded and its result can be read back.
PFN_vkCmdCopyBufferToImage g_real_upload = nullptr;
PFN_vkCmdCopyImage g_real_copy = nullptr;
PFN_vkCmdBlitImage g_real_blit = nullptr;
PFN_vkCmdClearColorImage g_real_clear = nullptr;

// Prints the first region only, while all `count` regions are forwarded. The tests compare the
// printed line word for word, so a change of this format must be made in their expected strings
// too.
VKAPI_ATTR void VKAPI_CALL LoggedUpload(VkCommandBuffer cmd, VkBuffer buffer, VkImage image, VkImageLayout layout,
                                        uint32_t count, const VkBufferImageCopy* r) {
    // Layers are printed as first+count, so "layers 0+1" means layer 0 alone. Row length and image
    // height are in texels, as Vulkan counts them even for block-compressed formats.
    std::fprintf(stderr, "upload row %u height %u offset %d,%d,%d extent %ux%ux%u level %u layers %u+%u\n",
                 r->bufferRowLength, r->bufferImageHeight, r->imageOffset.x, r->imageOffset.y, r->imageOffset.z,
                 r->imageExtent.width, r->imageExtent.height, r->imageExtent.depth, r->imageSubresource.mipLevel,
                 r->imageSubresource.baseArrayLayer, r->imageSubresource.layerCount);
    g_real_upload(cmd, buffer, image, layout, count, r);
}

VKAPI_ATTR void VKAPI_CALL LoggedCopy(VkCommandBuffer cmd, VkImage src, VkImageLayout src_layout, VkImage dst,
                                      VkImageLayout dst_layout, uint32_t count, const VkImageCopy* r) {
    // Only the size matters here: the line shows that a plain image copy was chosen instead of a
    // blit.
    std::fprintf(stderr, "image copy %ux%u\n", r->extent.width, r->extent.height);
    g_real_copy(cmd, src, src_layout, dst, dst_layout, count, r);
}

VKAPI_ATTR void VKAPI_CALL LoggedBlit(VkCommandBuffer cmd, VkImage src, VkImageLayout src_layout, VkImage dst,
                                      VkImageLayout dst_layout, uint32_t count, const VkImageBlit* r,
                                      VkFilter filter) {
    // Both boxes are printed as corner to corner. Differing sizes show that the blit scales, and
    // the filter is read from the call itself, not from the record.
    std::fprintf(stderr, "blit %d,%d-%d,%d to %d,%d-%d,%d %s\n", r->srcOffsets[0].x, r->srcOffsets[0].y,
                 r->srcOffsets[1].x, r->srcOffsets[1].y, r->dstOffsets[0].x, r->dstOffsets[0].y, r->dstOffsets[1].x,
                 r->dstOffsets[1].y, filter == VK_FILTER_LINEAR ? "linear" : "nearest");
    g_real_blit(cmd, src, src_layout, dst, dst_layout, count, r, filter);
}

VKAPI_ATTR void VKAPI_CALL LoggedClear(VkCommandBuffer cmd, VkImage image, VkImageLayout layout,
                                       const VkClearColorValue* colour, uint32_t count,
                                       const VkImageSubresourceRange* range) {
    // The colour is not logged; the test of clears checks it by counting red texels in the
    // downloaded images.
    std::fprintf(stderr, "clear level %u layers %u+%u\n", range->baseMipLevel, range->baseArrayLayer,
                 range->layerCount);
    g_real_clear(cmd, image, layout, colour, count, range);
}

// Call it once per process, before translating anything. A second call would save the loggers as
// the real functions, and each logger would then call itself without end.
void LogCopies() {
    nvn_test::ValidatedCore();
    // The loader is handed out as const, but the loggers must be written into the very table the
    // device calls through. Changing a copy of it would log nothing.
    auto& dispatch = const_cast<Vulkan::vk::DeviceDispatch&>(Vk().device->GetDispatchLoader());
    g_real_upload = dispatch.vkCmdCopyBufferToImage;
    g_real_copy = dispatch.vkCmdCopyImage;
    g_real_blit = dispatch.vkCmdBlitImage;
    g_real_clear = dispatch.vkCmdClearColorImage;
    dispatch.vkCmdCopyBufferToImage = &LoggedUpload;
    dispatch.vkCmdCopyImage = &LoggedCopy;
    dispatch.vkCmdBlitImage = &LoggedBlit;
    dispatch.vkCmdClearColorImage = &LoggedClear;
}

// Serves both directions: TranslateCopyBufferToTexture and TranslateCopyTextureToBuffer take the
// same record. Zero initialisation leaves the texture view absent, so a case that wants level 1
// sets `view` itself.
CopyBufferToTextureRecord BufferRecord(uint64_t buffer, const TextureState& texture, CopyRegion region) {
    CopyBufferToTextureRecord record{};
    record.buffer = buffer;
    record.texture = texture;
    record.region = region;
    return record;
}

// Flags default to 0. The scaled-target test keeps 0 and still expects a linear blit, so the
// logged filter does not depend on a nonzero flag.
CopyTextureToTextureRecord CopyRecord(const TextureState& source, CopyRegion from, const TextureState& destination,
                                      CopyRegion to, uint32_t flags = 0) {
    CopyTextureToTextureRecord record{};
    record.source = source;
    record.source_region = from;
    record.destination = destination;
    record.destination_region = to;
    record.flags = flags;
    return record;
}

// Makes an opaque red: the colour words hold float bits, 0x3f800000 being 1.0, and green and blue
// stay 0 from the initialiser. In an RGBA8 texture that reads back as 255, 0, 0, 255.
ClearTextureRecord ClearRecord(const TextureState& texture, CopyRegion region, uint32_t mask) {
    ClearTextureRecord record{};
    record.texture = texture;
    record.region = region;
    record.colour[0] = 0x3f800000; // red 1.0
    record.colour[3] = 0x3f800000;
    record.mask = mask;
    return record;
}

// What the retire step does with a submission's write-backs.
void Retire(Recording& r, const std::vector<WriteBack>& writes) {
    // Makes the device's writes visible to the host before the copy below reads them through the
    // mapped ring. It has to follow Submit, since until then the ring does not hold the copied
    // texels.
    r.readback.Invalidate();
    for (const WriteBack& w : writes) {
        // Here `source` is a host address kept as an integer. Write-backs that carry their bytes
        // in `data`, as the update in the next test does, are not handled by this helper.
        rt::g_mem.Write(w.address, reinterpret_cast<const void*>(w.source), w.size);
    }
}

class CopyTranslation : public nvn_test::LayerOnLavapipe {};

TEST_F(CopyTranslation, BlockCompressedRegionsGoThroughTheRingsUnchanged) {
    const auto run = InChild([] {
        LogCopies();
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
        // One BC1 block: 8 bytes for 4x4 texels. The values all differ, so swapped or shifted
        // bytes would show in the comparison.
        const uint8_t block[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
        rt::g_mem.Write(pool.storage, block, sizeof block);
        const TextureState bc1 = Texture(kA, kTarget2D, 0x41, 16, 16);
        std::vector<WriteBack> writes;
        Recording r;
        r.translator.write_backs = &writes;
        // The region at 4,4 of size 4x4 covers exactly one block, the second in each direction, so
        // a translation that ignored the offset would log 0,0,0.
        TranslateCopyBufferToTexture(r.translator, BufferRecord(pool.storage, bc1, {4, 4, 0, 4, 4, 1}));
        // Reads the same block back to another place in the pool. With 0x100 between them, the
        // source bytes cannot be mistaken for the result.
        TranslateCopyTextureToBuffer(r.translator, BufferRecord(pool.storage + 0x100, bc1, {4, 4, 0, 4, 4, 1}));
        r.Submit();
        // Taken after Submit but before Retire: the destination must still be zero, because a
        // texture-to-buffer copy reaches guest memory only when its write-back is applied.
        const auto before = nvn_test::Bytes(pool.storage + 0x100, 8);
        // at(0) throws if the copy recorded no write-back, where indexing would read past an empty
        // list. The printed "origin" is the write-back's flags and "stage" its tag.
        std::fprintf(stderr, "before retire %s; write %llu bytes origin %u stage %u\n",
                     before == std::vector<uint8_t>(8, 0) ? "zero" : "written",
                     static_cast<unsigned long long>(writes.at(0).size), writes[0].flags, writes[0].tag);
        Retire(r, writes);
        const auto after = nvn_test::Bytes(pool.storage + 0x100, 8);
        std::fprintf(stderr, "after retire %s\n", std::memcmp(after.data(), block, 8) == 0 ? "same" : "different");
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("upload row 4 height 4 offset 4,4,0 extent 4x4x1 level 0 layers 0+1")) << run.Text();
    EXPECT_TRUE(run.Has("before retire zero; write 8 bytes origin 4 stage 255")) << run.Text();
    EXPECT_TRUE(run.Has("after retire same")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// A buffer that a shader of an earlier submission still in flight wrote,
// or that this submission updated, is copied into the texture with those
// bytes, not with the guest bytes the writes have not reached yet.
TEST_F(CopyTranslation, ABufferIsCopiedIntoTheTextureAsTheGpuWillSeeIt) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
        const TextureState rgba = Texture(kA, kTarget2D, 37, 4, 1);
        Recording r;
        std::vector<WriteBack> writes;
        r.translator.write_backs = &writes;
        // Stands for the output of a shader in an earlier submission: bytes 1 to 8 lie in a ring
        // slice, and the guest's buffer does not have them.
        const UploadRing::Slice shader = r.upload.Allocate(8, 16, 0);
        for (uint8_t i = 0; i < 8; ++i) shader.pointer[i] = static_cast<uint8_t>(i + 1);
        const std::vector<WriteBack> earlier{BytesWriteBack(pool.storage, 8, shader.pointer, shader.buffer,
                                                            shader.offset, kWriteFromStorageBuffer)};
        // The translator gets a pointer to the local list, which therefore has to outlive the
        // translation calls below.
        r.translator.earlier.push_back({&earlier, nullptr, false});
        // A pending update of this same submission, bytes 12 to 15 of the buffer. It carries its
        // bytes in `data` and must be in the list before the copy is translated to be seen by it.
        WriteBack update;
        update.address = pool.storage + 12;
        update.size = 4;
        update.data = {9, 10, 11, 12};
        writes.push_back(update);
        // Copies 4x1 RGBA8 texels, 16 bytes: 0 to 7 come from the earlier shader write, 8 to 11
        // are the guest's zeros and 12 to 15 come from the update.
        TranslateCopyBufferToTexture(r.translator, BufferRecord(pool.storage, rgba, {0, 0, 0, 4, 1, 1}));
        TranslateCopyTextureToBuffer(r.translator, BufferRecord(pool.storage + 0x100, rgba, {0, 0, 0, 4, 1, 1}));
        r.Submit();
        r.readback.Invalidate();
        std::vector<uint8_t> texels(16);
        // The last write-back is the one from the texture-to-buffer copy, as the update was pushed
        // before it. Its ring bytes are read directly, without a retire, so guest memory plays no
        // part in the result.
        std::memcpy(texels.data(), reinterpret_cast<const void*>(writes.back().source), texels.size());
        // One line in one write: the layer's threads log beside it.
        std::string line = "texels";
        for (const uint8_t byte : texels) line += " " + std::to_string(byte);
        std::fprintf(stderr, "%s\n", line.c_str());
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("texels 1 2 3 4 5 6 7 8 0 0 0 0 9 10 11 12")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// A record the translation must stop on. `line` is the expected text after "[rt] FATAL: ", and a
// POOL in it is replaced with the buffer address, known only once the child has run.
struct FatalCase {
    const char* what;
    std::function<void(Recording&, uint64_t pool_storage)> body;
    std::string line;
};

TEST_F(CopyTranslation, RegionsOutsideTheTextureOrItsPoolStop) {
    // Level 0 is 64x64 and level 1 is 32x32, so a region can fit the one and not the other.
    const TextureState two_levels = Texture(kA, kTarget2D, 37, 64, 64, 1, 2, 0x10000);
    const TextureState array = Texture(kA + 0x100000, kTarget2DArray, 37, 16, 16, 4);
    const FatalCase cases[] = {
        {"level 1 with a 33-wide region",
         [=](Recording& r, uint64_t p) {
             // 33 texels fit level 0 but not the 32 of level 1. The stop shows that the bounds are
             // those of the level the view selects.
             CopyBufferToTextureRecord rec = BufferRecord(p, two_levels, {0, 0, 0, 33, 1, 1});
             rec.view.present = 1;
             rec.view.view.mask = kViewLevels;
             rec.view.view.base_level = 1;
             TranslateCopyBufferToTexture(r.translator, rec);
         },
         "nvn: CopyBufferToTexture: region 0,0,0 33x1x1 level 1 outside the texture (32x32, 1 layers)"},
        {"x + width past 2^31",
         [=](Recording& r, uint64_t p) {
             // 0x7ffffffc + 8 is 2147483652, which wraps to a negative number in signed 32 bits.
             // Compared that way the end would seem to lie below 64, so the sum has to be formed
             // in a wider type.
             TranslateCopyBufferToTexture(r.translator, BufferRecord(p, two_levels, {0x7ffffffc, 0, 0, 8, 1, 1}));
         },
         "nvn: CopyBufferToTexture: region 2147483644,0,0 8x1x1 level 0 outside the texture (64x64, 1 layers)"},
        {"layers 3+2 of 4",
         [=](Recording& r, uint64_t p) {
             // For an array texture the region's z and depth are first layer and layer count: 3 +
             // 2 = 5 is more than the 4 layers, though the 16x16 area fits.
             TranslateCopyTextureToBuffer(r.translator, BufferRecord(p, array, {0, 0, 3, 16, 16, 2}));
         },
         "nvn: CopyTextureToBuffer: region 0,0,3 16x16x2 level 0 outside the texture (16x16, 4 layers)"},
        {"the buffer's last byte past the pool",
         [=](Recording& r, uint64_t p) {
             // Two rows of one 4-byte texel need 8 bytes. Starting at 0xffc of a 0x1000-byte pool,
             // the first four lie inside and the last four outside.
             TranslateCopyBufferToTexture(r.translator, BufferRecord(p + 0xffc, array, {0, 0, 0, 1, 2, 1}));
         },
         "nvn: CopyBufferToTexture: 0x8 bytes at 0x" + std::string() + "POOL are not in one memory pool"},
        {"a copy of layers 3+2 of 4",
         [=](Recording& r, uint64_t) {
             // The 4x4 area fits the 16x16 level, and the destination's layers 0+2 exist. Only the
             // source layers 3+2 are out of range, although the message prints the area alone.
             TranslateCopyTextureToTexture(r.translator, CopyRecord(array, {0, 0, 3, 4, 4, 2}, array, {0, 0, 0, 4, 4, 2}));
         },
         "nvn: CopyTextureToTexture: region 0,0 4x4 outside level 0 (16x16)"},
        {"block-compressed of other sizes",
         [=](Recording& r, uint64_t) {
             // Both regions cover their whole texture in one format, so the difference in size is
             // the only reason for the stop. Vulkan has no blit to a block-compressed image to
             // fall back on.
             const TextureState a = Texture(kA + 0x200000, kTarget2D, 0x41, 16, 16);
             const TextureState b = Texture(kA + 0x300000, kTarget2D, 0x41, 32, 32);
             TranslateCopyTextureToTexture(r.translator, CopyRecord(a, {0, 0, 0, 16, 16, 1}, b, {0, 0, 0, 32, 32, 1}));
         },
         "nvn: CopyTextureToTexture scaling or converting format 0x41 to 0x41 is not implemented yet"},
        {"a clear of the upper half",
         [=](Recording& r, uint64_t) {
             // Covers 32 of the 64 rows. vkCmdClearColorImage takes levels and layers but no
             // rectangle, so a partial clear cannot be passed on to it.
             TranslateClearTexture(r.translator, ClearRecord(two_levels, {0, 0, 0, 64, 32, 1}, 0xf));
         },
         "nvn: ClearTexture of region 0,0,0 64x32x1 (level 0: 64x64x1) is not implemented yet"},
        {"a clear of layer 4 of 4",
         [=](Recording& r, uint64_t) { TranslateClearTexture(r.translator, ClearRecord(array, {0, 0, 4, 16, 16, 1}, 0xf)); },
         "nvn: ClearTexture of region 0,0,4 16x16x1 (level 0: 16x16x4) is not implemented yet"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t storage = 0;
        // Each case needs a child of its own, because the stop it expects ends the process.
        const auto run = InChild([&] {
            nvn_test::ValidatedCore();
            const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
            // The pool is made in the child, so its address has to be printed for the parent to
            // build the expected line.
            std::fprintf(stderr, "pool 0x%llx\n", static_cast<unsigned long long>(pool.storage));
            std::vector<WriteBack> writes;
            Recording r;
            r.translator.write_backs = &writes;
            c.body(r, pool.storage);
            // Reached only when the body returned. It then appears in the output of the failed
            // exit-code check below and tells a missed stop from a wrong message.
            std::fprintf(stderr, "no stop\n");
        });
        std::string line = c.line;
        const size_t mark = line.find("POOL");
        if (mark != std::string::npos) {
            const size_t at = run.Text().find("pool 0x");
            ASSERT_NE(at, std::string::npos) << run.Text();
            // Skips the 7 characters of "pool 0x" and takes up to 16, the most hex digits a 64-bit
            // address has. stoull stops at the line's end if the address is shorter.
            const uint64_t base = std::stoull(run.Text().substr(at + 7, 16), nullptr, 16);
            char hex[32];
            // The case passes p + 0xffc, so a pool at 0x20000000 gives 20000ffc in place of POOL.
            std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(base + 0xffc));
            line.replace(mark, 4, hex);
        }
        (void)storage;
        // 70 is the exit code of a fatal stop, which tells it from a crash or a normal end.
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("[rt] FATAL: " + line)) << run.Text();
    }
}

// Follows one colour through all three commands: `a` is cleared red, copied to `b` at the same
// size and scaled down into `c`. The log shows which command was chosen, and the downloads show
// that it worked.
TEST_F(CopyTranslation, CopiesBlitsAndClears) {
    const auto run = InChild([] {
        LogCopies();
        const TextureState a = Texture(kA, kTarget2D, 37, 64, 64, 1, 1, 0x10000);
        const TextureState b = Texture(kA + 0x100000, kTarget2D, 37, 64, 64, 1, 1, 0x10000);
        const TextureState c = Texture(kA + 0x200000, kTarget2D, 37, 32, 32, 1, 1, 0x10000);
        Recording r;
        TranslateClearTexture(r.translator, ClearRecord(a, {0, 0, 0, 64, 64, 1}, 0xf));
        TranslateCopyTextureToTexture(r.translator, CopyRecord(a, {0, 0, 0, 64, 64, 1}, b, {0, 0, 0, 64, 64, 1}));
        // Source and destination sizes differ, which an image copy cannot do, so this one has to
        // become a blit.
        TranslateCopyTextureToTexture(r.translator, CopyRecord(a, {0, 0, 0, 64, 64, 1}, c, {0, 0, 0, 32, 32, 1}, 1));
        r.Submit();
        size_t red = 0;
        for (const TextureState& t : {b, c}) {
            const std::vector<uint8_t> bytes = DownloadImage(t, 0);
            // Counts texels with full red and no green. All of `b` and `c` must match: 64 x 64 +
            // 32 x 32 = 4096 + 1024 = 5120.
            for (size_t i = 0; i + 4 <= bytes.size(); i += 4) red += bytes[i] == 255 && bytes[i + 1] == 0;
        }
        std::fprintf(stderr, "red texels %zu\n", red);
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("clear level 0 layers 0+1")) << run.Text();
    EXPECT_TRUE(run.Has("image copy 64x64")) << run.Text();
    EXPECT_TRUE(run.Has("blit 0,0-64,64 to 0,0-32,32 linear")) << run.Text();
    EXPECT_TRUE(run.Has("red texels 5120")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// Both regions say 1280x720, which at equal scale would be an image copy. The target's image is
// twice as large each way, so its box becomes 2560x1440 and the copy a blit down to the unscaled
// texture.
TEST_F(CopyTranslation, AScaledTargetIsBlittedFromItsScaledBox) {
    const auto run = InChild([] {
        // Comes before LogCopies, which makes the core, so the resolution is already chosen when
        // the device and the images come into being.
        nvn_test::At1440p();
        LogCopies();
        const TextureState target = Texture(kA, kTarget2D, 37, 1280, 720, 1, 1, 0x400000);
        // Differs from the target in having two levels. The expected blit shows that this one
        // keeps its guest size.
        const TextureState plain = Texture(kA + 0x1000000, kTarget2D, 37, 1280, 720, 1, 2, 0x800000);
        Recording r;
        TranslateCopyTextureToTexture(r.translator,
                                      CopyRecord(target, {0, 0, 0, 1280, 720, 1}, plain, {0, 0, 0, 1280, 720, 1}));
        r.Submit();
        nvn_test::ReportValidation();
    });
    EXPECT_EQ(run.code, 0) << run.Text();
    EXPECT_TRUE(run.Has("blit 0,0-2560,1440 to 0,0-1280,720 linear")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

} // namespace
