/*
 * Drives the NVN entry points through Call on structures placed in guest memory, so a test gets
 * ready objects as plain guest addresses. Texture and recorder set-up both build on MakePool, and
 * each object's builder is filled before the initialise call that reads it. The out-of-memory
 * callback is one slot shared by the whole process, which a single registered host function
 * forwards to.
 */
#include "recording.h"

#include <algorithm>
#include <cstdio>

#include "bench.h"
#include "hle/hle.h"

namespace nvn_test {

namespace {

// A later SetCallback replaces the behaviour for every command buffer set up earlier.
MemoryCallback& Current() {
    static MemoryCallback callback;
    return callback;
}

// The guest's four arguments arrive in x0 to x3; the kind is cut to 32 bits. An empty callback
// makes the call do nothing.
void CallbackHost(GuestContext* context, void*) {
    if (Current()) Current()(context->x[0], static_cast<uint32_t>(context->x[1]), context->x[2], context->x[3]);
}

uint64_t CallbackAddress() {
    // The static registers the host function once, on first use; later calls reuse its address.
    static const uint64_t address = rt::hle::RegisterHostFunction("test out-of-memory callback", &CallbackHost, nullptr);
    return address;
}

} // namespace

PoolMade MakePool(uint64_t size) {
    const uint64_t storage = Alloc(size, 0x1000);
    const uint64_t builder = Alloc(64);
    const uint64_t pool = Alloc(256);
    Call("nvnMemoryPoolBuilderSetDefaults", {builder});
    Call("nvnMemoryPoolBuilderSetStorage", {builder, storage, size});
    Call("nvnMemoryPoolInitialize", {pool, builder});
    return {pool, storage};
}

uint64_t MakeTexture(uint32_t width, uint32_t height, uint32_t format) {
    const uint64_t builder = Alloc(96);
    Call("nvnTextureBuilderSetDefaults", {builder});
    Call("nvnTextureBuilderSetSize2D", {builder, width, height});
    Call("nvnTextureBuilderSetFormat", {builder, format});
    // 1 MiB, or room for a large RGBA8 texture with its block-linear padding.
    const uint64_t rgba8 = uint64_t{width} * height * 4;
    // Adds a quarter, then rounds up to 64 KiB with 64 KiB to spare: 1024 x 1024 gives 0x400000,
    // then 0x500000, then 0x510000.
    const uint64_t pool = std::max<uint64_t>(0x100000, (rgba8 + rgba8 / 4 + 0x1ffff) & ~uint64_t{0xffff});
    Call("nvnTextureBuilderSetStorage", {builder, MakePool(pool).pool, 0});
    const uint64_t texture = Alloc(192);
    Call("nvnTextureInitialize", {texture, builder});
    return texture;
}

uint64_t Region(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth) {
    const uint64_t at = Alloc(24);
    const int32_t words[6] = {x, y, z, width, height, depth};
    // Negative values keep their two's complement bits.
    for (size_t i = 0; i < 6; ++i) Write<uint32_t>(at + 4 * i, static_cast<uint32_t>(words[i]));
    return at;
}

Recorder MakeRecorder(uint64_t command, uint64_t control) {
    // The pool is rounded up to whole 4 KiB pages, but only `command` bytes are handed over:
    // 0x1001 makes a 0x2000 pool.
    Recorder recorder{Alloc(160), MakePool((command + 0xfff) / 0x1000 * 0x1000), 0};
    Call("nvnCommandBufferInitialize", {recorder.cb, 0});
    Call("nvnCommandBufferAddCommandMemory", {recorder.cb, recorder.pool.pool, 0, command});
    if (control != 0) {
        recorder.control = Alloc(control);
        Call("nvnCommandBufferAddControlMemory", {recorder.cb, recorder.control, control});
    }
    return recorder;
}

void SetCallback(uint64_t cb, MemoryCallback callback) {
    Current() = std::move(callback);
    Call("nvnCommandBufferSetMemoryCallback", {cb, CallbackAddress()});
}

std::string Hex(uint64_t address, size_t size) {
    std::string text;
    for (const uint8_t byte : Bytes(address, size)) {
        // Two digits, a space and the terminator.
        char part[4];
        std::snprintf(part, sizeof part, "%02x ", byte);
        text += part;
    }
    // Drops the trailing space; a size of 0 has none.
    if (!text.empty()) text.pop_back();
    return text;
}

std::string HexU64(uint64_t value) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char part[4];
        // Lowest byte first: 0x00080003 starts "03 00 08 00".
        std::snprintf(part, sizeof part, "%02x ", static_cast<unsigned>(value >> (8 * i) & 0xff));
        text += part;
    }
    text.pop_back();
    return text;
}

} // namespace nvn_test
