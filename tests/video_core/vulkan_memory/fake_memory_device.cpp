/*
 * Simulates the memory side of a Vulkan device in ordinary host memory. The constructor registers
 * scripted entry points with the fake driver and then loads the dispatch table from it. Those
 * callbacks carry no context, so they find the one live FakeMemoryDevice through Current(). Tests
 * set limits, heaps, requirements and failures beforehand, and afterwards read call counts, ranges
 * and errors. Misuse such as a double free or a second map is counted in errors, and the callbacks
 * that change this state hold the mutex.
 */
#include <cstring>
#include <stdexcept>

#include "fake_memory_device.h"

namespace VkBench {

namespace {

// Set by the constructor and cleared by the destructor; null means that Current() throws.
FakeMemoryDevice* g_current = nullptr;

// An invented non-null handle, needed only so that Load has an instance to pass along.
const VkInstance kInstance = reinterpret_cast<VkInstance>(std::uintptr_t{0x1000});

FakeMemoryDevice& Fake() {
    return FakeMemoryDevice::Current();
}

// Takes no lock itself: the caller must already hold the mutex, because calls is a shared map.
void Count(FakeMemoryDevice& f, const char* name) {
    ++f.calls[name];
}

template <typename Handle>
uint64_t Raw(Handle handle) {
    return reinterpret_cast<uint64_t>(handle);
}

VKAPI_ATTR void VKAPI_CALL GetProperties(VkPhysicalDevice, VkPhysicalDeviceProperties* p) {
    *p = {};
    p->apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    // Copied at the time of the query, so a test has to change limits before the code under test
    // asks for them.
    p->limits = Fake().limits;
}

VKAPI_ATTR void VKAPI_CALL GetMemoryProperties2(VkPhysicalDevice,
                                                VkPhysicalDeviceMemoryProperties2* p) {
    FakeMemoryDevice& f = Fake();
    p->memoryProperties = f.memory;
    // Walks the caller's chain and fills only the budget structure; other structures in it are
    // left untouched.
    for (auto* next = static_cast<VkBaseOutStructure*>(p->pNext); next; next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT) {
            auto* budget = reinterpret_cast<VkPhysicalDeviceMemoryBudgetPropertiesEXT*>(next);
            for (uint32_t h = 0; h < f.memory.memoryHeapCount; ++h) {
                // at() throws if the budget list is shorter than the heap count. AddHeap keeps
                // them in step, so heaps should be added through it.
                budget->heapBudget[h] = f.heap_budget.at(h);
                budget->heapUsage[h] = f.heap_usage.at(h);
            }
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks*,
                                              VkDeviceMemory* memory) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkAllocateMemory");
    // Counts down scripted failures: set to 2, the next two allocations fail and the third
    // succeeds. Failed calls are still counted in calls, but add nothing to live.
    if (f.failing_allocations > 0) {
        --f.failing_allocations;
        return f.allocate_failure;
    }
    if (info->memoryTypeIndex >= f.memory.memoryTypeCount) {
        ++f.errors;
        return VK_ERROR_UNKNOWN;
    }
    // Memory and buffers draw from the same counter in steps of 0x10, so no two handles are equal,
    // whatever their kind.
    const uint64_t handle = f.next_handle.fetch_add(0x10);
    f.live.emplace(handle, FakeMemoryDevice::Memory{info->allocationSize, info->memoryTypeIndex,
                                                    nullptr, 0});
    f.allocated_types.push_back(info->memoryTypeIndex);
    *memory = reinterpret_cast<VkDeviceMemory>(handle);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory memory,
                                      const VkAllocationCallbacks*) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkFreeMemory");
    // erase returns 0 for a handle that is unknown or already freed. Erasing also drops the
    // backing bytes, so pointers from an earlier map end here, even without an unmap.
    if (f.live.erase(Raw(memory)) != 1) {
        ++f.errors;
    }
}

VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset,
                                         VkDeviceSize, VkMemoryMapFlags, void** data) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkMapMemory");
    const auto it = f.live.find(Raw(memory));
    // Only live, host-visible memory that is not mapped yet may be mapped; Vulkan forbids mapping
    // the same memory twice.
    if (it == f.live.end() || it->second.map_count != 0 ||
        !(f.memory.memoryTypes[it->second.type].propertyFlags &
          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
        ++f.errors;
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    // Made on the first map and kept through unmapping, so data written earlier is still there on
    // the next map. The new bytes start as zero.
    if (!it->second.backing) {
        it->second.backing = std::make_unique<unsigned char[]>(it->second.size);
    }
    ++it->second.map_count;
    *data = it->second.backing.get() + offset;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory memory) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkUnmapMemory");
    const auto it = f.live.find(Raw(memory));
    // map_count is only ever 0 or 1, so anything but 1 is an unmap without a map.
    if (it == f.live.end() || it->second.map_count != 1) {
        ++f.errors;
        return;
    }
    --it->second.map_count;
}

VKAPI_ATTR VkResult VKAPI_CALL FlushRanges(VkDevice, uint32_t count,
                                           const VkMappedMemoryRange* ranges) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkFlushMappedMemoryRanges");
    // Ranges add up over calls, letting a test check everything flushed so far, in order.
    f.flushed.insert(f.flushed.end(), ranges, ranges + count);
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL InvalidateRanges(VkDevice, uint32_t count,
                                                const VkMappedMemoryRange* ranges) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkInvalidateMappedMemoryRanges");
    f.invalidated.insert(f.invalidated.end(), ranges, ranges + count);
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo*,
                                            const VkAllocationCallbacks*, VkBuffer* buffer) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkCreateBuffer");
    *buffer = reinterpret_cast<VkBuffer>(f.next_handle.fetch_add(0x10));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer, const VkAllocationCallbacks*) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkDestroyBuffer");
}

// Every buffer gets the same scripted requirements, whatever size it was created with.
VKAPI_ATTR void VKAPI_CALL BufferRequirements(VkDevice, VkBuffer, VkMemoryRequirements* r) {
    *r = Fake().buffer_requirements;
}

VKAPI_ATTR VkResult VKAPI_CALL BindBufferMemory(VkDevice, VkBuffer, VkDeviceMemory memory,
                                                VkDeviceSize) {
    FakeMemoryDevice& f = Fake();
    std::scoped_lock lock{f.mutex};
    Count(f, "vkBindBufferMemory");
    // Binding to unknown memory still returns success, so the mistake shows only in errors.
    if (!f.live.contains(Raw(memory))) {
        ++f.errors;
    }
    return VK_SUCCESS;
}

} // Anonymous namespace

FakeMemoryDevice::FakeMemoryDevice() {
    // Checked before g_current is set, so a second device throws and leaves the first one in
    // charge.
    if (g_current) {
        throw std::logic_error("only one fake memory device at a time");
    }
    g_current = this;
    // A granularity of 1 puts no distance between linear and optimal resources. With an atom size
    // of 64, flushed ranges must start on multiples of 64, so a write at offset 70 needs a flush
    // from 64.
    limits.bufferImageGranularity = 1;
    limits.nonCoherentAtomSize = 64;
    driver.physical_devices = {{"Scripted memory device"}};
    driver.Provide("vkGetPhysicalDeviceProperties", &GetProperties);
    driver.Provide("vkGetPhysicalDeviceMemoryProperties2", &GetMemoryProperties2);
    driver.Provide("vkAllocateMemory", &AllocateMemory);
    driver.Provide("vkFreeMemory", &FreeMemory);
    driver.Provide("vkMapMemory", &MapMemory);
    driver.Provide("vkUnmapMemory", &UnmapMemory);
    driver.Provide("vkFlushMappedMemoryRanges", &FlushRanges);
    driver.Provide("vkInvalidateMappedMemoryRanges", &InvalidateRanges);
    driver.Provide("vkCreateBuffer", &CreateBuffer);
    driver.Provide("vkDestroyBuffer", &DestroyBuffer);
    driver.Provide("vkGetBufferMemoryRequirements", &BufferRequirements);
    driver.Provide("vkBindBufferMemory", &BindBufferMemory);
    // Comes after the Provide calls, because Load looks up its entry points through this function.
    dld.vkGetInstanceProcAddr = &FakeDriver::GetInstanceProcAddr;
    if (!Vulkan::vk::Load(kInstance, dld)) {
        throw std::logic_error("the fake driver lacks a required instance entry point");
    }
}

FakeMemoryDevice::~FakeMemoryDevice() {
    g_current = nullptr;
}

FakeMemoryDevice& FakeMemoryDevice::Current() {
    if (!g_current) {
        throw std::logic_error("no fake memory device");
    }
    return *g_current;
}

// Returns the new heap's index for use in AddType: the first call returns 0 and leaves the count
// at 1. The budget starts at the full size with nothing used.
uint32_t FakeMemoryDevice::AddHeap(VkDeviceSize size, VkMemoryHeapFlags flags) {
    memory.memoryHeaps[memory.memoryHeapCount] = {size, flags};
    heap_budget.push_back(size);
    heap_usage.push_back(0);
    return memory.memoryHeapCount++;
}

// Types are numbered in the order added, and that number is what vkAllocateMemory receives and
// allocated_types records.
void FakeMemoryDevice::AddType(VkMemoryPropertyFlags flags, uint32_t heap) {
    memory.memoryTypes[memory.memoryTypeCount++] = {flags, heap};
}

Vulkan::vk::Device FakeMemoryDevice::MakeDevice() {
    // The fake driver's device takes no queue.
    return Vulkan::vk::Device::Create(FakePhysicalDeviceHandle(1), {}, {}, nullptr, dld);
}

Vulkan::vk::PhysicalDevice FakeMemoryDevice::Physical() const {
    return Vulkan::vk::PhysicalDevice(FakePhysicalDeviceHandle(1), dld);
}

} // namespace VkBench
