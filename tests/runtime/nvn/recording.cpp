#include "recording.h"

#include <cstdio>

#include "bench.h"
#include "hle/hle.h"

namespace nvn_test {

namespace {

MemoryCallback& Current() {
    static MemoryCallback callback;
    return callback;
}

void CallbackHost(GuestContext* context, void*) {
    if (Current()) Current()(context->x[0], static_cast<uint32_t>(context->x[1]), context->x[2], context->x[3]);
}

uint64_t CallbackAddress() {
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

Recorder MakeRecorder(uint64_t command, uint64_t control) {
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
        char part[4];
        std::snprintf(part, sizeof part, "%02x ", byte);
        text += part;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

std::string HexU64(uint64_t value) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02x ", static_cast<unsigned>(value >> (8 * i) & 0xff));
        text += part;
    }
    text.pop_back();
    return text;
}

} // namespace nvn_test
