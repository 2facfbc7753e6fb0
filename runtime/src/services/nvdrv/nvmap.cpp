/*
 * Keeps the table of nvmap handles and maps their guest memory into the emulated GPU's device
 * address space. A handle is made by Create, given its memory by Alloc, and mapped by the first
 * PinHandle; later pins reuse that mapping. Free drops a reference, and the last one removes the
 * mapping and the entry. The table is shared by every NvMapDevice and by the display functions at
 * the end, so a handle made through one descriptor is visible to the others.
 */
#include "services/nvdrv/nvmap.h"

#include <bit>

#include "core/core.h"
#include "core_shims/gpu_bridge.h"
#include "hle/load.h"
#include "memory/gpu_pin.h"
#include "memory/memory.h"
#include "rt.h"
#include "video_core/host1x/host1x.h"

namespace rt::nvdrv {
namespace {

constexpr uint64_t kPageSize = 0x1000;
constexpr uint64_t kDeviceGranule = 0x10000; // device ranges are handed out in 64 KiB
constexpr uint32_t kIgnoredFlag = 1u << 2;
constexpr uint32_t kAllocatedParam = 0x40000000;
constexpr uint32_t kParamNotSupported = 0xFFFFFFEA; // -22

// Rounds up to a multiple of alignment: 0x1001 becomes 0x2000 with 0x1000, and 0 stays 0. The
// alignment must not be 0; callers pass at least 0x1000.
uint64_t RoundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Starts the GPU first, because the memory manager belongs to it.
Tegra::MaxwellDeviceMemoryManager& DeviceMemory() {
    gpu::Init();
    return Core::System::GetInstance().Host1x().MemoryManager();
}

// Removes a handle's device mapping and gives its range back.
void Unpin(NvMapHandle& handle) {
    Tegra::MaxwellDeviceMemoryManager& device = DeviceMemory();
    device.Unmap(handle.device_address, handle.mapped_size);
    // Must round exactly as PinHandle did when it allocated the range. A mapped size of 0x11000
    // occupies 0x20000 of device space.
    device.Free(handle.device_address, RoundUp(handle.mapped_size, kDeviceGranule));
    // Zero marks the handle as unmapped, so a later pin would map it afresh.
    handle.device_address = 0;
}

struct CreateArgs {
    uint32_t size;
    uint32_t handle;
};
struct FromIdArgs {
    uint32_t id;
    uint32_t handle;
};
struct AllocArgs {
    uint32_t handle;
    uint32_t heap_mask;
    uint32_t flags;
    uint32_t alignment;
    uint8_t kind;
    uint8_t reserved[7];
    uint64_t address;
};
struct FreeArgs {
    uint32_t handle;
    uint32_t reserved;
    uint64_t address;
    uint32_t size;
    uint32_t flags;
};
struct ParamArgs {
    uint32_t handle;
    uint32_t param;
    uint32_t result;
};
struct GetIdArgs {
    uint32_t id;
    uint32_t handle;
};
static_assert(sizeof(AllocArgs) == 32 && sizeof(FreeArgs) == 24 && sizeof(ParamArgs) == 12);

NvResult Create(CreateArgs& args) {
    NvMapFile& file = NvMapHandles();
    const uint32_t id = file.next_id++;
    NvMapHandle handle;
    handle.size = RoundUp(args.size, kPageSize); // 64-bit: 0xFFFFFFFF gives 0x100000000
    // Kept apart from the rounded size because Param 1 reports it: a Create of 0x1234 answers
    // 0x1234, not 0x2000.
    handle.requested_size = args.size;
    file.handles[id] = handle;
    Log("nv   nvmap Create size 0x%x -> handle %u", args.size, id);
    args.handle = id;
    return kSuccess;
}

// The id and the handle are the same number. Success takes a reference, which needs a Free of its
// own.
NvResult FromId(FromIdArgs& args) {
    NvMapHandle* handle = args.id == 0 ? nullptr : NvMapHandles().Find(args.id);
    if (handle == nullptr) return kBadValue;
    ++handle->references;
    args.handle = args.id;
    return kSuccess;
}

NvResult Alloc(AllocArgs& args) {
    if (args.handle == 0) return kBadValue;
    if (args.alignment != 0 && !std::has_single_bit(args.alignment)) return kBadValue;
    // An alignment of 0 is accepted and becomes 0x1000, as does any smaller power of two.
    args.alignment = std::max<uint32_t>(args.alignment, kPageSize);
    NvMapHandle* handle = NvMapHandles().Find(args.handle);
    if (handle == nullptr) return kBadValue;
    // A second Alloc must not replace the address or size, since the device mapping may already
    // have been built from them.
    if (handle->allocated) return kAlreadyAllocated;
    if (args.address == 0) Fatal("nvmap Alloc without a CPU address (handle %u)", args.handle);
    handle->flags = args.flags & ~kIgnoredFlag;
    handle->kind = args.kind;
    handle->alignment = args.alignment;
    // The mapping may be longer than the handle: size 0x5000 with alignment 0x20000 maps 0x20000
    // bytes.
    handle->mapped_size = RoundUp(handle->size, args.alignment);
    handle->address = args.address;
    handle->allocated = true;
    Log("nv   nvmap Alloc handle %u at %s size 0x%llx align 0x%x kind %u", args.handle,
        Describe(args.address).c_str(), static_cast<unsigned long long>(handle->size), args.alignment, args.kind);
    return kSuccess;
}

NvResult Free(FreeArgs& args) {
    NvMapFile& file = NvMapHandles();
    NvMapHandle* handle = args.handle == 0 ? nullptr : file.Find(args.handle);
    if (handle == nullptr) return kSuccess;
    // Compares the count before the decrement. With 2 references the first Free only lowers it to
    // 1 and leaves address, size and flags as sent; the second goes on to release the handle.
    if (handle->references-- > 1) return kSuccess;
    if (handle->device_address != 0) Unpin(*handle); // whatever `pins` says
    // Copied out before the erase below destroys the handle.
    args.address = handle->address;
    args.size = static_cast<uint32_t>(handle->size);
    args.flags = handle->flags & 1;
    file.handles.erase(args.handle);
    return kSuccess;
}

NvResult Param(ParamArgs& args) {
    const NvMapHandle* handle = args.handle == 0 ? nullptr : NvMapHandles().Find(args.handle);
    if (handle == nullptr) return kBadValue;
    switch (args.param) {
    case 1: args.result = static_cast<uint32_t>(handle->requested_size); break;
    case 2: args.result = handle->alignment; break;
    // The call itself succeeds; the error is reported in the result field.
    case 3: args.result = kParamNotSupported; break;
    case 4: args.result = handle->allocated ? kAllocatedParam : 0; break;
    case 5: args.result = handle->kind; break;
    case 6: args.result = 0; break;
    default: return kBadValue;
    }
    return kSuccess;
}

NvResult GetId(GetIdArgs& args) {
    if (args.handle == 0) return kBadValue;
    if (NvMapHandles().Find(args.handle) == nullptr) return kAccessDenied;
    args.id = args.handle;
    return kSuccess;
}

} // namespace

// The pointer leads into the table, so it must not be used once Free has erased the entry.
NvMapHandle* NvMapFile::Find(uint32_t id) {
    const auto found = handles.find(id);
    return found == handles.end() ? nullptr : &found->second;
}

// Expects a handle that has been through Alloc, which sets the address and mapped size used here.
// NvMapPin checks this for its callers.
uint64_t PinHandle(NvMapHandle& handle) {
    if (handle.device_address == 0) {
        g_mem.MakeDeviceVisible(handle.address, handle.mapped_size);
        Tegra::MaxwellDeviceMemoryManager& device = DeviceMemory();
        const uint64_t device_address = device.Allocate(RoundUp(handle.mapped_size, kDeviceGranule));
        // Address 0 means both a failed allocation and an unmapped handle, so it can never be
        // stored as a valid mapping.
        if (device_address == 0) Fatal("nvmap: SMMU address space exhausted");
        handle.device_address = device_address;
        device.Map(device_address, handle.address, handle.mapped_size, ProcessAsid(), true);
    }
    ++handle.pins;
    return handle.device_address;
}

// Does the work of PinHandle for memory without a handle. No record of the mapping is kept here,
// and the caller gets only its address.
uint64_t PinHostRegionIntoDevice(uint64_t guest_address, uint64_t size) {
    g_mem.MakeDeviceVisible(guest_address, size);
    Tegra::MaxwellDeviceMemoryManager& device = DeviceMemory();
    const uint64_t device_address = device.Allocate(RoundUp(size, kDeviceGranule));
    if (device_address == 0) Fatal("nvmap: SMMU address space exhausted");
    device.Map(device_address, guest_address, size, ProcessAsid(), true);
    return device_address;
}

Core::Asid ProcessAsid() {
    // The static registers the process once, at the first mapping; all mappings then share that
    // id.
    static const Core::Asid asid = [] {
        return DeviceMemory().RegisterProcess(&Core::System::GetInstance().ApplicationMemory());
    }();
    return asid;
}

namespace {
// The overlay's surface is pinned here: the program's device memory is the
// emulated GPU's.
const bool pinner_installed = [] {
    SetHostRegionPinner(PinHostRegionIntoDevice);
    return true;
}();
} // namespace

NvMapFile& NvMapHandles() {
    static NvMapFile file;
    return file;
}

NvResult NvMapDevice::Ioctl1(uint32_t command, IoctlBufs& bufs) {
    switch (command) {
    case 0x0101: return Fixed<CreateArgs>(bufs, Create);
    case 0x0103: return Fixed<FromIdArgs>(bufs, FromId);
    case 0x0104: return Fixed<AllocArgs>(bufs, Alloc);
    case 0x0105: return Fixed<FreeArgs>(bufs, Free);
    case 0x0109: return Fixed<ParamArgs>(bufs, Param);
    case 0x010E: return Fixed<GetIdArgs>(bufs, GetId);
    default: Unknown(1, command);
    }
}

} // namespace rt::nvdrv

namespace rt {

// The display service's ways to its buffers' handles (under the global lock).
bool NvMapLookup(uint32_t id, uint64_t* address, uint64_t* size) {
    // Does not ask whether Alloc has run, so the address means something only after it has. On
    // false the outputs are untouched.
    const nvdrv::NvMapHandle* handle = nvdrv::NvMapHandles().Find(id);
    if (handle == nullptr) return false;
    *address = handle->address;
    *size = handle->size;
    return true;
}

uint64_t NvMapPin(uint32_t id) {
    nvdrv::NvMapHandle* handle = nvdrv::NvMapHandles().Find(id);
    // A result of 0 means failure, as PinHandle never returns it.
    if (handle == nullptr || !handle->allocated) return 0;
    return nvdrv::PinHandle(*handle);
}

void NvMapUnpin(uint32_t id) {
    nvdrv::NvMapHandle* handle = nvdrv::NvMapHandles().Find(id);
    // Reaching 0 does not unmap anything: the mapping waits for the next pin or for the last Free.
    // The test keeps a surplus call from taking the count below 0.
    if (handle != nullptr && handle->pins > 0) --handle->pins;
}

} // namespace rt
