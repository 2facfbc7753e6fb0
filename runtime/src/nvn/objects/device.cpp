// The NVN device's entry points: builder, initialisation on the layer's
// Vulkan core, labels, proc addresses, device integers, modes, debug
// callback and domains, timestamps, fast clears and the handle getters
// (encoded by the game's own SDK).
#include "nvn/objects/device.h"

#include <atomic>
#include <chrono>
#include <map>

#include "nvn/layer.h"
#include "memory/memory.h"
#include "rt.h"
#include "nvn/vk_core.h"

namespace rt::nvn {

namespace {

// The device integers the layer answers itself.
const std::map<uint32_t, uint32_t> kDeviceValues = {
    {23, 2},      {24, 0x100},     {43, 0x40000}, {45, 0x800},  {55, 0x80},   {56, 0x20},   {58, 0x10000},
    {59, 1},      {61, 0x4000},    {62, 0x8000000}, {63, 0x800}, {64, 0x4000}, {65, 0x4000}, {98, 0x20},
};

// Last debug domain id handed out, shared by all devices. It is atomic because ids may be
// requested from several threads.
std::atomic<uint32_t> g_debug_domains{0};

// Gives the host object behind a guest device address, checked against the device type. Entry
// points that ignore its result call it just for that lookup.
Device* DeviceAt(uint64_t device) { return As<Device>(device, Type::device); }

uint32_t ReadU32(uint64_t address) {
    uint32_t value = 0;
    g_mem.Read(address, &value, sizeof value);
    return value;
}

void WriteU32(uint64_t address, uint32_t value) { g_mem.Write(address, &value, sizeof value); }

// The builder has no host object: its state is the 32-bit flags word at the start of the guest
// structure, which the three builder calls read and write directly.
void nvnDeviceBuilderSetDefaults(GuestContext*, uint64_t builder) { WriteU32(builder, 0); }
void nvnDeviceBuilderSetFlags(GuestContext*, uint64_t builder, uint32_t flags) { WriteU32(builder, flags); }
uint32_t nvnDeviceBuilderGetFlags(GuestContext*, uint64_t builder) { return ReadU32(builder); }

bool nvnDeviceInitialize(GuestContext*, uint64_t device, uint64_t builder) {
    // The Vulkan core is requested before anything is allocated or written to the guest device.
    Vk();
    Device* object = new Device;
    object->address = device;
    // The flags are copied here, so changing the builder afterwards does not alter this device.
    object->flags = ReadU32(builder);
    // Initialised again without Finalize: the old host object goes.
    delete static_cast<Device*>(InitializedAt(device, Type::device));
    // Must follow the lookup of the old object above, since this overwrites the header through
    // which that object is found.
    PutHeader(device, Type::device, object);
    Log("nvn: device initialized (flags 0x%x)", object->flags);
    return true;
}

void nvnDeviceFinalize(GuestContext*, uint64_t device) {
    Device* object = DeviceAt(device);
    // The header loses its pointer first and the object is deleted after, so the guest device does
    // not refer to freed memory.
    PutHeader(device, Type::device, nullptr);
    delete object;
}

void nvnDeviceSetDebugLabel(GuestContext*, uint64_t device, uint64_t label) {
    DeviceAt(device);
    // A null label is accepted and logs nothing. The read is bounded by kMaxNameRead, as the
    // string comes from guest memory.
    if (label != 0) Log("nvn: device label \"%s\"", g_mem.ReadString(label, kMaxNameRead).c_str());
}

uint64_t nvnDeviceGetProcAddress(GuestContext*, uint64_t, uint64_t name) {
    // A null name gives 0 without touching guest memory. Other names are resolved by Lookup; the
    // device argument plays no part.
    return name == 0 ? 0 : Lookup(g_mem.ReadString(name, kMaxNameRead));
}

void nvnDeviceGetInteger(GuestContext* context, uint64_t, uint32_t key, uint64_t out) {
    // Exactly 32 bits are written to `out`, whichever source DeviceInteger takes the value from.
    WriteU32(out, DeviceInteger(context, key));
}

void nvnDeviceSetDepthMode(GuestContext*, uint64_t device, uint32_t mode) {
    Device* object = DeviceAt(device);
    Log("nvn: nvnDeviceSetDepthMode(%u)", mode);
    // Only stored here. Code that needs the mode gets it through DeviceClipModes, together with
    // the window origin mode.
    object->depth_mode = mode;
}

uint32_t nvnDeviceGetDepthMode(GuestContext*, uint64_t device) { return DeviceAt(device)->depth_mode; }

void nvnDeviceSetWindowOriginMode(GuestContext*, uint64_t device, uint32_t mode) {
    Device* object = DeviceAt(device);
    Log("nvn: nvnDeviceSetWindowOriginMode(%u)", mode);
    object->window_origin_mode = mode;
}

uint32_t nvnDeviceGetWindowOriginMode(GuestContext*, uint64_t device) {
    return DeviceAt(device)->window_origin_mode;
}

void nvnDeviceInstallDebugCallback(GuestContext*, uint64_t device, uint64_t callback, uint64_t data, bool enable) {
    Device* object = DeviceAt(device);
    // Disabling is stored as a null callback, while the data pointer is kept either way. A nonzero
    // debug_callback thus means installed and enabled.
    object->debug_callback = enable ? callback : 0;
    object->debug_callback_data = data;
}

// Pre-increment returns the new value, so the first id is 1 and 0 is not given out until the
// 32-bit counter wraps. The name is not recorded.
uint32_t nvnDeviceGenerateDebugDomainId(GuestContext*, uint64_t, uint64_t) { return ++g_debug_domains; }
// Does nothing: nvnDeviceFinalize deletes its host object immediately instead of queuing it.
void nvnDeviceApplyDeferredFinalizes(GuestContext*, uint64_t, int32_t) {}
bool nvnDeviceIsExternalDebuggerAttached(GuestContext*, uint64_t) { return false; }

uint64_t nvnDeviceGetCurrentTimestampInNanoseconds(GuestContext*, uint64_t) {
    // steady_clock does not run backwards, but its starting point is unspecified. The values are
    // good for differences, not as a time of day.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Fast clears need no registration: every clear is a plain clear here.
bool nvnDeviceRegisterFastClearColor(GuestContext*, uint64_t device, uint64_t, uint32_t) {
    DeviceAt(device);
    return true;
}
bool nvnDeviceRegisterFastClearColori(GuestContext*, uint64_t device, uint64_t, uint32_t) {
    DeviceAt(device);
    return true;
}
bool nvnDeviceRegisterFastClearColorui(GuestContext*, uint64_t device, uint64_t, uint32_t) {
    DeviceAt(device);
    return true;
}
bool nvnDeviceRegisterFastClearDepth(GuestContext*, uint64_t device, float) {
    DeviceAt(device);
    return true;
}

// Handles are exactly what the game's own SDK composes from the ids.
uint64_t nvnDeviceGetTextureHandle(GuestContext* context, uint64_t, uint32_t texture, uint32_t sampler) {
    return SdkPure(context, "nvnDeviceGetTextureHandle", texture, sampler, 0);
}
uint64_t nvnDeviceGetSeparateTextureHandle(GuestContext* context, uint64_t, uint32_t texture) {
    return SdkPure(context, "nvnDeviceGetSeparateTextureHandle", texture, 0, 0);
}
uint64_t nvnDeviceGetSeparateSamplerHandle(GuestContext* context, uint64_t, uint32_t sampler) {
    return SdkPure(context, "nvnDeviceGetSeparateSamplerHandle", sampler, 0, 0);
}
uint64_t nvnDeviceGetImageHandle(GuestContext* context, uint64_t, uint32_t image) {
    return SdkPure(context, "nvnDeviceGetImageHandle", image, 0, 0);
}
uint64_t nvnDeviceGetTexelFetchHandle(GuestContext* context, uint64_t, uint32_t texture) {
    return SdkPure(context, "nvnDeviceGetTexelFetchHandle", texture, 0, 0);
}

const bool kRegistered = [] {
    NVN_ENTRY(nvnDeviceBuilderSetDefaults);
    NVN_ENTRY(nvnDeviceBuilderSetFlags);
    NVN_ENTRY(nvnDeviceBuilderGetFlags);
    NVN_ENTRY(nvnDeviceInitialize);
    NVN_ENTRY(nvnDeviceFinalize);
    NVN_ENTRY(nvnDeviceSetDebugLabel);
    NVN_ENTRY(nvnDeviceGetProcAddress);
    NVN_ENTRY(nvnDeviceGetInteger);
    NVN_ENTRY(nvnDeviceSetDepthMode);
    NVN_ENTRY(nvnDeviceGetDepthMode);
    NVN_ENTRY(nvnDeviceSetWindowOriginMode);
    NVN_ENTRY(nvnDeviceGetWindowOriginMode);
    NVN_ENTRY(nvnDeviceInstallDebugCallback);
    NVN_ENTRY(nvnDeviceGenerateDebugDomainId);
    NVN_ENTRY(nvnDeviceApplyDeferredFinalizes);
    NVN_ENTRY(nvnDeviceIsExternalDebuggerAttached);
    NVN_ENTRY(nvnDeviceGetCurrentTimestampInNanoseconds);
    NVN_ENTRY(nvnDeviceRegisterFastClearColor);
    NVN_ENTRY(nvnDeviceRegisterFastClearColori);
    NVN_ENTRY(nvnDeviceRegisterFastClearColorui);
    NVN_ENTRY(nvnDeviceRegisterFastClearDepth);
    NVN_ENTRY(nvnDeviceGetTextureHandle);
    NVN_ENTRY(nvnDeviceGetSeparateTextureHandle);
    NVN_ENTRY(nvnDeviceGetSeparateSamplerHandle);
    NVN_ENTRY(nvnDeviceGetImageHandle);
    NVN_ENTRY(nvnDeviceGetTexelFetchHandle);
    return true;
}();

} // namespace

// The table is consulted first, so its entries override the SDK: key 24 yields 0x100 directly,
// while key 25 is absent and is passed to SdkDeviceInteger.
uint32_t DeviceInteger(GuestContext* context, uint32_t key) {
    const auto it = kDeviceValues.find(key);
    return it != kDeviceValues.end() ? it->second : SdkDeviceInteger(context, key);
}

ClipModes DeviceClipModes(uint64_t device) {
    const Device* object = DeviceAt(device);
    // Returns a copy of both modes as they are now; a later mode change is not seen through it.
    // Both are 0 until the game sets them.
    return {object->depth_mode, object->window_origin_mode};
}

} // namespace rt::nvn
