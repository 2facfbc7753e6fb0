// The differential test's copy and window scenarios on the layer alone:
// buffer-to-texture copies read back from the host image row by row, and a
// window's texture order and present pacing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "nvn/diag/difftest.h"
#include "nvn/objects/formats.h"
#include "nvn/guest_io.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/texture.h"
#include "rt.h"

namespace rt::nvn::difftest {

namespace {

using ull = unsigned long long;

// These are fixed guest addresses that nothing here allocates, so a new object needs a range that
// meets none of the others. The pool's storage runs from 0xf1120000 for 0x80000 bytes, up to
// 0xf11a0000. Both tests lay their pool over it, which works because each test tears its objects
// down before it returns.
constexpr uint64_t kHandle = 0xf1109000;
constexpr uint64_t kControl = 0xf1110000;
constexpr uint64_t kPoolStorage = 0xf1120000;
constexpr uint64_t kPoolBytes = 0x80000;
constexpr uint64_t kPoolFlags = 36;

// Counts the comparison whether it holds or not. The caller decides ok; got and expected are just
// passed on and are not compared here.
void Check(bool ok, const std::string& what, uint64_t got, uint64_t expected) {
    ++g_compared;
    Expect(ok, what, got, expected);
}

// A device, a queue and a pool over the scenarios' storage.
struct Objects {
    // These are guest addresses, each builder listed before the object made from it. kCopyObjects
    // and kWindowObjects fill them by position, so a changed field order would silently swap
    // objects.
    uint64_t device_builder, device, queue_builder, queue, pool_builder, pool;
};

// The device comes first because the queue and pool builders both take it. The queue builder gets
// its device before its defaults, so it relies on the defaults leaving the device in place. A zero
// from an Initialize call goes to Fatal, as the later steps need the object.
void SetUp(GuestContext* context, const Objects& o) {
    Layer(context, "nvnDeviceBuilderSetDefaults", o.device_builder);
    if (Layer(context, "nvnDeviceInitialize", o.device, {o.device_builder}) == 0) Fatal("difftest: the test device failed");
    Layer(context, "nvnQueueBuilderSetDevice", o.queue_builder, {o.device});
    Layer(context, "nvnQueueBuilderSetDefaults", o.queue_builder);
    if (Layer(context, "nvnQueueInitialize", o.queue, {o.queue_builder}) == 0) Fatal("difftest: the test queue failed");
    Layer(context, "nvnMemoryPoolBuilderSetDefaults", o.pool_builder);
    Layer(context, "nvnMemoryPoolBuilderSetDevice", o.pool_builder, {o.device});
    Layer(context, "nvnMemoryPoolBuilderSetFlags", o.pool_builder, {kPoolFlags});
    Layer(context, "nvnMemoryPoolBuilderSetStorage", o.pool_builder, {kPoolStorage, kPoolBytes});
    if (Layer(context, "nvnMemoryPoolInitialize", o.pool, {o.pool_builder}) == 0) Fatal("difftest: the test pool failed");
}

// The device goes last because the pool and the queue were made with it. Callers finalize their
// own textures, window and sync before calling this.
void TearDown(GuestContext* context, const Objects& o) {
    Layer(context, "nvnMemoryPoolFinalize", o.pool);
    Layer(context, "nvnQueueFinalize", o.queue);
    Layer(context, "nvnDeviceFinalize", o.device);
}

// ---- Copies ----

constexpr Objects kCopyObjects{0xf110ba00, 0xf110b800, 0xf110be00, 0xf110bc00, 0xf110cc00, 0xf110ca00};
// The copy test's objects sit 0x200 bytes apart, from the device at 0xf110b800 to the pool builder
// at 0xf110cc00; the window test's follow from 0xf110ce00.
constexpr uint64_t kTextureBuilder = 0xf110c200;
constexpr uint64_t kTexture = 0xf110c400;
constexpr uint64_t kView = 0xf110c600;
constexpr uint64_t kRegion = 0xf110c800;
constexpr uint64_t kCommandBuffer = 0xf110c000;
// The first 4096 bytes of the pool are command memory, so RunCopyTest starts placing textures and
// source data behind them.
constexpr uint64_t kCommandBytes = 4096;

struct CopyCase {
    const char* name;
    uint32_t target, width, height, depth, levels, format;
    // A negative value leaves that part of the view at its defaults; with both negative the copy
    // gets no view at all.
    int32_t viewLevel, viewLayer;
    // The region is in texels, also for block formats. z and d count layers, cube faces or 3D
    // slices, which DifferentRows steps through alike.
    int32_t x, y, z, w, h, d;
};

// The cases share one pool without giving space back, so an added case must still fit behind all
// the earlier ones. For block formats x and y should be multiples of the block size, because
// DifferentRows rounds them up to whole blocks.
constexpr CopyCase kCases[] = {
    {"2D level 1 through a view", 1, 64, 32, 1, 3, 37, 1, -1, 4, 2, 0, 16, 8, 1},
    {"2D array, layers 1-2", 4, 16, 16, 4, 1, 37, -1, -1, 0, 0, 1, 16, 16, 2},
    {"2D array, view base layer 1", 4, 16, 16, 4, 1, 37, -1, 1, 2, 3, 1, 5, 7, 2},
    {"3D slices 2-4", 2, 8, 8, 8, 1, 1, -1, -1, 2, 1, 2, 4, 4, 3},
    {"BC1, blocks (1,1) 2x2", 1, 16, 16, 1, 1, 66, -1, -1, 4, 4, 0, 8, 8, 1},
    {"cube face 3", 8, 8, 8, 1, 1, 37, -1, -1, 0, 0, 3, 8, 8, 1},
    {"depth 32F", 1, 16, 8, 1, 1, 52, -1, -1, 0, 0, 0, 16, 8, 1},
};

uint64_t DivUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
// An alignment of 0 returns the value as it is instead of dividing by zero. For example, 4097
// rounded to 256 is 17 * 256 = 4352.
uint64_t RoundUp(uint64_t a, uint64_t b) { return b == 0 ? a : DivUp(a, b) * b; }

// Builds the rows tightly packed, one per row of blocks and slice. The BC1 case is 8 texels high
// with blocks of 4, so it has 2 rows rather than 8.
std::vector<uint8_t> SourceData(const CopyCase& c, size_t k, const FormatInfo& f, uint64_t row_bytes) {
    const uint64_t rows = DivUp(static_cast<uint64_t>(c.h), f.block_height) * static_cast<uint64_t>(c.d);
    std::vector<uint8_t> data(row_bytes * rows);
    // Arbitrary bytes could form NaNs or depths outside 0 to 1, so the depth case gets real floats
    // from 0 to 0.999.
    if (c.format == 52) {
        for (size_t j = 0; j < data.size() / 4; ++j) {
            const float value = static_cast<float>(j % 1000) / 1000.0f;
            std::memcpy(data.data() + 4 * j, &value, sizeof value);
        }
    } else {
        // Since 131 is odd, the bytes run through all 256 values before repeating. The case index
        // shifts the start, so data left by an earlier case does not pass for this one's: case 0
        // begins 1, 132, 7 and case 1 begins 8, 139, 14.
        for (size_t j = 0; j < data.size(); ++j) data[j] = static_cast<uint8_t>((7 * k + 1 + 131 * j) % 256);
    }
    return data;
}

// Builds the case's texture at the next aligned pool offset and returns the offset just past it,
// to which cursor is moved as well. One builder and one texture address serve all cases, so the
// defaults are set anew each time and CopyCaseRun finalizes the texture before the next case.
uint64_t MakeCopyTexture(GuestContext* context, const CopyCase& c, uint64_t& cursor) {
    const uint64_t b = kTextureBuilder;
    Layer(context, "nvnTextureBuilderSetDevice", b, {kCopyObjects.device});
    Layer(context, "nvnTextureBuilderSetDefaults", b);
    Layer(context, "nvnTextureBuilderSetTarget", b, {c.target});
    Layer(context, "nvnTextureBuilderSetSize3D", b, {c.width, c.height, c.depth});
    Layer(context, "nvnTextureBuilderSetLevels", b, {c.levels});
    Layer(context, "nvnTextureBuilderSetFormat", b, {c.format});
    // Size, levels and format have to be set by now, since the storage size and alignment are
    // asked of the builder.
    const uint64_t alignment = Layer(context, "nvnTextureBuilderGetStorageAlignment", b) & 0xffffffffu;
    const uint64_t size = Layer(context, "nvnTextureBuilderGetStorageSize", b);
    const uint64_t offset = RoundUp(cursor, alignment);
    Layer(context, "nvnTextureBuilderSetStorage", b, {kCopyObjects.pool, offset});
    if (Layer(context, "nvnTextureInitialize", kTexture, {b}) == 0) Fatal("difftest: copy test: %s: texture failed", c.name);
    cursor = offset + size;
    return offset + size;
}

void SubmitCopy(GuestContext* context, const CopyCase& c, uint64_t data_offset) {
    const uint64_t cb = kCommandBuffer;
    // Either setting alone is enough to need the view; otherwise the copy receives 0 in its place.
    const bool viewed = c.viewLevel >= 0 || c.viewLayer >= 0;
    Layer(context, "nvnCommandBufferInitialize", cb, {kCopyObjects.device});
    Layer(context, "nvnCommandBufferAddCommandMemory", cb, {kCopyObjects.pool, 0, kCommandBytes});
    Layer(context, "nvnCommandBufferAddControlMemory", cb, {kControl, 1024});
    Layer(context, "nvnCommandBufferBeginRecording", cb);
    Layer(context, "nvnCommandBufferCopyBufferToTexture", cb,
          {kPoolStorage + data_offset, kTexture, viewed ? kView : 0, kRegion, 0});
    // The submit call takes a count and the address of an array of handles, so the single handle
    // is put in guest memory first.
    Store<uint64_t>(kHandle, Layer(context, "nvnCommandBufferEndRecording", cb));
    Layer(context, "nvnQueueSubmitCommands", kCopyObjects.queue, {1, kHandle});
    // Waiting here lets DifferentRows read the finished image, and lets the next case reuse the
    // same command memory.
    Layer(context, "nvnQueueFinish", kCopyObjects.queue);
    Layer(context, "nvnCommandBufferFinalize", cb);
}

// Source rows that are not found at their place in the downloaded level.
uint64_t DifferentRows(const CopyCase& c, const FormatInfo& f, const std::vector<uint8_t>& data, uint64_t row_bytes) {
    const uint32_t level = c.viewLevel >= 0 ? static_cast<uint32_t>(c.viewLevel) : 0;
    const std::vector<uint8_t> image = DownloadImage(TextureStateOf(kTexture), level);
    // Each level halves the size but never goes below 1: level 1 of the 64x32 texture is 32x16.
    const uint64_t w = std::max<uint64_t>(c.width >> level, 1);
    const uint64_t h = std::max<uint64_t>(c.height >> level, 1);
    const uint64_t image_row = f.bytes * DivUp(w, f.block_width);
    const uint64_t layer_rows = DivUp(h, f.block_height);
    const uint64_t source_rows = DivUp(static_cast<uint64_t>(c.h), f.block_height);
    const uint64_t x_bytes = f.bytes * DivUp(static_cast<uint64_t>(c.x), f.block_width);
    const uint64_t y_rows = DivUp(static_cast<uint64_t>(c.y), f.block_height);
    const uint64_t base_layer = static_cast<uint64_t>(std::max(c.viewLayer, 0));
    uint64_t different = 0;
    for (uint64_t z = 0; z < static_cast<uint64_t>(c.d); ++z) {
        for (uint64_t row = 0; row < source_rows; ++row) {
            // Works out the byte offset in a tightly packed image of consecutive layers. For the
            // array viewed from base layer 1 with z 1 and y 3, the first row is (1 + 1 + 0) * 16 +
            // 3 = 35 rows in, then x_bytes further.
            const uint64_t at = ((base_layer + static_cast<uint64_t>(c.z) + z) * layer_rows + y_rows + row) * image_row + x_bytes;
            const uint8_t* source = data.data() + (z * source_rows + row) * row_bytes;
            // The size test comes first so that memcmp never reads past the image; a row that
            // falls outside it counts as different.
            if (at + row_bytes > image.size() || std::memcmp(image.data() + at, source, row_bytes) != 0) ++different;
        }
    }
    return different;
}

// Runs one case from texture to comparison. The source data goes behind the texture at a multiple
// of 256, and cursor ends up past both, ready for the next case.
void CopyCaseRun(GuestContext* context, size_t k, uint64_t& cursor) {
    const CopyCase& c = kCases[k];
    const FormatInfo* format = FindFormat(c.format);
    if (format == nullptr) Fatal("difftest: copy test: %s: format %u unknown to the layer", c.name, c.format);
    const uint64_t texture_end = MakeCopyTexture(context, c, cursor);
    Layer(context, "nvnTextureViewSetDefaults", kView);
    if (c.viewLevel >= 0) Layer(context, "nvnTextureViewSetLevels", kView, {static_cast<uint64_t>(c.viewLevel), 1});
    if (c.viewLayer >= 0) Layer(context, "nvnTextureViewSetLayers", kView, {static_cast<uint64_t>(c.viewLayer), 1});
    const int32_t region[6] = {c.x, c.y, c.z, c.w, c.h, c.d};
    Store(kRegion, region);
    const uint64_t row_bytes = format->bytes * DivUp(static_cast<uint64_t>(c.w), format->block_width);
    const std::vector<uint8_t> data = SourceData(c, k, *format, row_bytes);
    const uint64_t data_offset = RoundUp(texture_end, 256);
    cursor = data_offset + data.size();
    // This has to come before the write, which would otherwise run past the pool's storage.
    if (cursor > kPoolBytes) Fatal("difftest: copy test: the pool is too small");
    g_mem.Write(kPoolStorage + data_offset, data.data(), data.size());
    SubmitCopy(context, c, data_offset);
    const uint64_t different = DifferentRows(c, *format, data, row_bytes);
    Check(different == 0, std::string("copies: ") + c.name + ": rows different", different, 0);
    Layer(context, "nvnTextureFinalize", kTexture);
}

// ---- Window ----

constexpr Objects kWindowObjects{0xf110d000, 0xf110ce00, 0xf110d400, 0xf110d200, 0xf110d800, 0xf110d600};
constexpr uint64_t kWindowTextureBuilder = 0xf110da00;
constexpr uint64_t kWindowTextures = 0xf110e200;
// Three 8-byte pointers end at 0xf1109298, below kAcquired at 0xf11092a0. A fourth would just fit,
// a fifth would overwrite it.
constexpr uint64_t kTextureList = 0xf1109280;
constexpr uint64_t kWindowBuilder = 0xf110de00;
constexpr uint64_t kWindow = 0xf110dc00;
constexpr uint64_t kAcquireSync = 0xf110e000;
constexpr uint64_t kAcquired = 0xf11092a0;
constexpr uint32_t kWindowTextureCount = 3;
constexpr uint32_t kFrames = 15;
// Must stay kFrames minus the three frames presented before PresentAtInterval starts its clock.
constexpr uint32_t kTimedFrames = 12;

uint64_t WindowTexture(uint32_t t) { return kWindowTextures + 0x200 * uint64_t{t}; }

void MakeWindow(GuestContext* context) {
    const uint64_t b = kWindowTextureBuilder;
    for (uint32_t t = 0; t < kWindowTextureCount; ++t) {
        Layer(context, "nvnTextureBuilderSetDevice", b, {kWindowObjects.device});
        Layer(context, "nvnTextureBuilderSetDefaults", b);
        Layer(context, "nvnTextureBuilderSetTarget", b, {1});
        Layer(context, "nvnTextureBuilderSetSize2D", b, {64, 64});
        Layer(context, "nvnTextureBuilderSetFormat", b, {37});
        // Each texture gets 0x10000 bytes of the pool, so three take 0x30000 of its 0x80000.
        Layer(context, "nvnTextureBuilderSetStorage", b, {kWindowObjects.pool, t * uint64_t{0x10000}});
        if (Layer(context, "nvnTextureInitialize", WindowTexture(t), {b}) == 0) Fatal("difftest: window texture");
        Store<uint64_t>(kTextureList + 8 * t, WindowTexture(t));
    }
    Layer(context, "nvnWindowBuilderSetDevice", kWindowBuilder, {kWindowObjects.device});
    Layer(context, "nvnWindowBuilderSetDefaults", kWindowBuilder);
    Layer(context, "nvnWindowBuilderSetTextures", kWindowBuilder, {kWindowTextureCount, kTextureList});
    if (Layer(context, "nvnWindowInitialize", kWindow, {kWindowBuilder}) == 0) Fatal("difftest: the test window failed");
    Layer(context, "nvnSyncInitialize", kAcquireSync, {kWindowObjects.device});
}

// Acquires and presents in turn, expecting the textures in strict rotation. expect is carried by
// reference from one interval to the next; 15 frames over 3 textures bring it back to where it
// began.
void PresentAtInterval(GuestContext* context, uint32_t interval, uint32_t& expect) {
    using Clock = std::chrono::steady_clock;
    Layer(context, "nvnWindowSetPresentInterval", kWindow, {interval});
    Clock::time_point start = Clock::now();
    for (uint32_t i = 0; i < kFrames; ++i) {
        const uint64_t result = Layer(context, "nvnWindowAcquireTexture", kWindow, {kAcquireSync, kAcquired}) & 0xffffffffu;
        Check(result == 0, "window: acquire result", 1, 0);
        const uint32_t index = Load<uint32_t>(kAcquired);
        Check(index == expect, "window: acquired texture", index, expect);
        expect = (expect + 1) % kWindowTextureCount;
        // A timeout of 0 makes this a poll: the sync has to be signaled already when the acquire
        // returns.
        Check((Layer(context, "nvnSyncWait", kAcquireSync, {0}) & 0xffffffffu) == 0, "window: acquire sync signaled", 1, 0);
        Layer(context, "nvnQueuePresentTexture", kWindowObjects.queue, {kWindow, index});
        // The clock restarts after the third present, so start-up frames stay out of the
        // measurement and twelve remain.
        if (i == 2) start = Clock::now();
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Assumes a 60 Hz display: interval 2 gives 2 * 12 * 1000 / 60 = 400 ms, which passes between
    // 320 and 600 ms, and interval 1 gives 200 ms.
    const double expected = interval * kTimedFrames * 1000.0 / 60.0;
    Log("difftest: window: interval %u: %u frames in %.1f ms (%.1f expected)", interval, kTimedFrames, elapsed, expected);
    Check(elapsed > 0.8 * expected && elapsed < 1.5 * expected, "window: frame pacing (ms)",
          static_cast<uint64_t>(elapsed), static_cast<uint64_t>(expected));
}

} // namespace

// g_differences is shared by the whole differential test, so the count from before is subtracted
// to log this test's own.
void RunCopyTest(GuestContext* context) {
    const uint64_t before = g_differences;
    SetUp(context, kCopyObjects);
    uint64_t cursor = kCommandBytes;
    for (size_t k = 0; k < std::size(kCases); ++k) CopyCaseRun(context, k, cursor);
    TearDown(context, kCopyObjects);
    Log("difftest: copies: %zu cases, %llu differences", std::size(kCases), static_cast<ull>(g_differences - before));
}

void RunWindowTest(GuestContext* context) {
    static uint32_t expect = 0;
    const uint64_t before = g_differences;
    SetUp(context, kWindowObjects);
    MakeWindow(context);
    const uint64_t first = Layer(context, "nvnWindowGetPresentInterval", kWindow) & 0xffffffffu;
    const uint64_t second = Layer(context, "nvnWindowGetPresentInterval", kWindow) & 0xffffffffu;
    Check(second == 1, "window: default present interval", first, 1);
    for (const uint32_t interval : {2u, 1u}) PresentAtInterval(context, interval, expect);
    // The sync and the window go before the textures the window was built over, and the device
    // goes last.
    Layer(context, "nvnSyncFinalize", kAcquireSync);
    Layer(context, "nvnWindowFinalize", kWindow);
    for (uint32_t t = 0; t < kWindowTextureCount; ++t) Layer(context, "nvnTextureFinalize", WindowTexture(t));
    TearDown(context, kWindowObjects);
    Log("difftest: window: %llu differences", static_cast<ull>(g_differences - before));
}

} // namespace rt::nvn::difftest
