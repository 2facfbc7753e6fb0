/*
 * Sits between code under test and the real Vulkan loader, counting and optionally logging chosen
 * device calls. A lookup through GetInstanceProcAddr or GetDeviceProcAddr returns a test's
 * override, a bench replacement, or the real function. For a counted name the real pointer is
 * stored in a slot and a trampoline is returned, which counts and then forwards. Slots, counts and
 * log are globals, because trampolines are plain C functions, so only one Interposer may exist at
 * a time. It must outlive all calls through the pointers it returned.
 */
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "interposer.h"
#include "validation.h"
#include "video_core/vulkan_common/vulkan.h"
#include "video_core/vulkan_common/vulkan_dispatch_lists.h"

namespace VkBench {

namespace {

Interposer* g_current = nullptr;

// Device entry points counted besides the vkCmd* ones.
#define ZUNT_BENCH_EXTRA_COUNTED(X)                                                              \
    X(vkAllocateMemory)                                                                          \
    X(vkCreateFence)                                                                             \
    X(vkCreateFramebuffer)                                                                       \
    X(vkCreateGraphicsPipelines)                                                                 \
    X(vkCreateImage)                                                                             \
    X(vkDeviceWaitIdle)                                                                          \
    X(vkCreateRenderPass)                                                                        \
    X(vkGetSemaphoreCounterValue)                                                                \
    X(vkQueuePresentKHR)                                                                         \
    X(vkQueueSubmit)                                                                             \
    X(vkQueueSubmit2)                                                                            \
    X(vkResetFences)                                                                             \
    X(vkWaitForFences)                                                                           \
    X(vkWaitSemaphores)

// One slot per counted entry point: the real function and its call count.
enum CountedIndex : std::size_t {
// Makes one index per name. kCounted expands the same two lists in the same order, so index i
// means the same function in g_reals, g_counts and kCounted. A name in both lists would not
// compile.
#define ZUNT_BENCH_INDEX(name) kIndex_##name,
    ZUNT_VK_DEVICE_COMMAND_FUNCTIONS(ZUNT_BENCH_INDEX) ZUNT_BENCH_EXTRA_COUNTED(ZUNT_BENCH_INDEX)
#undef ZUNT_BENCH_INDEX
    kCountedEntries,
};

// Filled by Wrap when a name is looked up, one pointer per name.
std::array<PFN_vkVoidFunction, kCountedEntries> g_reals{};
std::array<std::atomic<std::uint64_t>, kCountedEntries> g_counts{};

std::atomic<bool> g_logging{false};
// Guards g_call_log, which trampolines on several threads may append to.
std::mutex g_log_mutex;
std::vector<std::string> g_call_log;

// Declared early because of a cycle: the trampolines call it, it reads kCounted, and kCounted
// takes the trampolines' addresses.
void LogCall(std::size_t index);

// Left undefined, so a type that is not a Vulkan function pointer fails to compile.
template <typename PFN, std::size_t Index>
struct Counter;

// Counts the call, then calls the real entry point with the same arguments.
template <typename R, typename... Args, std::size_t Index>
struct Counter<R(VKAPI_PTR*)(Args...), Index> {
    static R VKAPI_CALL Call(Args... args) {
        // Relaxed is enough: the count must not lose calls, but it orders no other memory.
        g_counts[Index].fetch_add(1, std::memory_order_relaxed);
        // Tested without the lock, so calls pay for the mutex only while logging is on.
        if (g_logging.load(std::memory_order_relaxed)) {
            LogCall(Index);
        }
        // The pointer was stored under a generic type and must be cast back to its real one before
        // the call. Wrap fills the slot before it hands out this trampoline.
        return reinterpret_cast<R(VKAPI_PTR*)(Args...)>(g_reals[Index])(args...);
    }
};

struct CountedEntry {
    const char* name;
    PFN_vkVoidFunction trampoline;
};

const std::array<CountedEntry, kCountedEntries> kCounted{{
#define ZUNT_BENCH_ENTRY(name)                                                                   \
    {#name, reinterpret_cast<PFN_vkVoidFunction>(&Counter<PFN_##name, kIndex_##name>::Call)},
    ZUNT_VK_DEVICE_COMMAND_FUNCTIONS(ZUNT_BENCH_ENTRY) ZUNT_BENCH_EXTRA_COUNTED(ZUNT_BENCH_ENTRY)
#undef ZUNT_BENCH_ENTRY
}};

void LogCall(std::size_t index) {
    std::scoped_lock lock{g_log_mutex};
    g_call_log.emplace_back(kCounted[index].name);
}

// Returns the counting trampoline for a counted name, remembering the real
// function behind it; the real function itself for any other name.
PFN_vkVoidFunction Wrap(const char* name, PFN_vkVoidFunction real) {
    // A missing function stays null, so the caller does not take it for a supported one.
    if (!real) {
        return nullptr;
    }
    for (std::size_t i = 0; i < kCounted.size(); ++i) {
        if (std::strcmp(kCounted[i].name, name) == 0) {
            // A later lookup of the same name replaces the pointer, also for trampolines handed
            // out earlier.
            g_reals[i] = real;
            return kCounted[i].trampoline;
        }
    }
    return real;
}

// Calls the real query, then rewrites the driver record of the chain.
VKAPI_ATTR void VKAPI_CALL ReportedProperties2(VkPhysicalDevice physical_device,
                                               VkPhysicalDeviceProperties2* properties) {
    Interposer& interposer = Interposer::Current();
    // The real query has to come first, since it would overwrite the replaced driver record.
    interposer.real_properties2(physical_device, properties);
    if (!interposer.reported_driver) {
        return;
    }
    // Walks the caller's chain. Only a driver properties record is changed, so a query without one
    // gets the real answer untouched.
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next;
         next = next->pNext) {
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES) {
            auto* driver = reinterpret_cast<VkPhysicalDeviceDriverProperties*>(next);
            driver->driverID = interposer.reported_driver->first;
            // Clears the rest of the real name. The copy below leaves the last byte alone, so the
            // string stays terminated.
            std::memset(driver->driverName, 0, sizeof(driver->driverName));
            std::strncpy(driver->driverName, interposer.reported_driver->second.c_str(),
                         sizeof(driver->driverName) - 1);
        }
    }
}

// Every instance made through the interposer runs under the bench's
// validation.
VKAPI_ATTR VkResult VKAPI_CALL BenchCreateInstance(const VkInstanceCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator,
                                                   VkInstance* instance) {
    return CreateValidatedInstance(Interposer::Current().RealLoader(), info, allocator,
                                   instance);
}

VKAPI_ATTR void VKAPI_CALL BenchDestroyInstance(VkInstance instance,
                                                const VkAllocationCallbacks* allocator) {
    DestroyValidatedInstance(instance, allocator);
}

} // Anonymous namespace

std::string LavapipeManifest() {
    for (const char* path : {"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                             "/usr/share/vulkan/icd.d/lvp_icd.json"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

void UseLavapipeOnly() {
    const std::string manifest = LavapipeManifest();
    // Loaders differ in which of the two variables they read, so both are set, replacing values
    // from the user's environment.
    setenv("VK_ICD_FILENAMES", manifest.c_str(), 1);
    setenv("VK_DRIVER_FILES", manifest.c_str(), 1);
}

Interposer::Interposer() {
    if (g_current) {
        throw std::logic_error("only one interposer at a time");
    }
    library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        throw std::runtime_error("the Vulkan loader is not installed");
    }
    real_get_instance_proc_addr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    // Registered only once the library is open, so a constructor that throws leaves no dangling
    // pointer here.
    g_current = this;
    // The counts are global and would otherwise carry over from an earlier interposer.
    ResetCounts();
}

Interposer::~Interposer() {
    g_current = nullptr;
    g_logging.store(false);
    {
        std::scoped_lock lock{g_log_mutex};
        g_call_log.clear();
    }
    // The pointers lead into the library closed below, so they are dropped first.
    g_reals.fill(nullptr);
    if (library) {
        dlclose(library);
    }
}

Interposer& Interposer::Current() {
    if (!g_current) {
        throw std::logic_error("no interposer");
    }
    return *g_current;
}

// Skips overrides and counting. Instance creation and destruction still go through the bench
// versions, so the two always match.
PFN_vkVoidFunction Interposer::Real(VkInstance instance, const char* name) const {
    const std::string_view view{name};
    if (view == "vkCreateInstance") {
        return reinterpret_cast<PFN_vkVoidFunction>(&BenchCreateInstance);
    }
    if (view == "vkDestroyInstance") {
        return reinterpret_cast<PFN_vkVoidFunction>(&BenchDestroyInstance);
    }
    return real_get_instance_proc_addr(instance, name);
}

// Call this before the code under test looks up vkGetPhysicalDeviceProperties2: the replacement is
// chosen at lookup time.
void Interposer::ReportDriver(VkDriverId id, const std::string& name) {
    reported_driver.emplace(id, name);
}

std::uint64_t Interposer::Count(const std::string& name) const {
    for (std::size_t i = 0; i < kCounted.size(); ++i) {
        if (name == kCounted[i].name) {
            return g_counts[i].load();
        }
    }
    // Throws instead of returning 0, so a misspelt name cannot pass for a function that was never
    // called.
    throw std::invalid_argument("not a counted entry point: " + name);
}

// With 3 calls of vkQueueSubmit and 2 of vkQueueSubmit2, the prefix "vkQueueSubmit" gives 5. A
// prefix that matches nothing gives 0.
std::uint64_t Interposer::CountWithPrefix(const std::string& prefix) const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kCounted.size(); ++i) {
        if (std::string_view{kCounted[i].name}.starts_with(prefix)) {
            total += g_counts[i].load();
        }
    }
    return total;
}

void Interposer::ResetCounts() {
    for (auto& count : g_counts) {
        count.store(0);
    }
}

// Starts with an empty log. Logging then stays on until the interposer is destroyed.
void Interposer::StartCallLog() {
    std::scoped_lock lock{g_log_mutex};
    g_call_log.clear();
    g_logging.store(true);
}

// Returns a copy made under the lock, so other threads may go on logging.
std::vector<std::string> Interposer::CallLog() const {
    std::scoped_lock lock{g_log_mutex};
    return g_call_log;
}

PFN_vkVoidFunction VKAPI_CALL Interposer::GetInstanceProcAddr(VkInstance instance,
                                                              const char* name) {
    Interposer& self = Current();
    // Remembered for GetDeviceProcAddr, which receives only a device. Global lookups pass null and
    // must not erase it.
    if (instance) {
        self.last_instance = instance;
    }
    const std::string_view view{name};
    // Answered before the overrides, so device lookups keep passing through the interposer.
    if (view == "vkGetDeviceProcAddr") {
        return reinterpret_cast<PFN_vkVoidFunction>(&Interposer::GetDeviceProcAddr);
    }
    // An override is returned as it is, so calls to it are not counted.
    if (const auto it = self.overrides.find(name); it != self.overrides.end()) {
        return it->second;
    }
    if (view == "vkCreateInstance" || view == "vkDestroyInstance") {
        return self.Real(instance, name);
    }
    if (view == "vkGetPhysicalDeviceProperties2" && self.reported_driver) {
        self.real_properties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(
            self.real_get_instance_proc_addr(instance, name));
        return reinterpret_cast<PFN_vkVoidFunction>(&ReportedProperties2);
    }
    return Wrap(name, self.real_get_instance_proc_addr(instance, name));
}

PFN_vkVoidFunction VKAPI_CALL Interposer::GetDeviceProcAddr(VkDevice device, const char* name) {
    Interposer& self = Current();
    // The same override table serves instance and device lookups.
    if (const auto it = self.overrides.find(name); it != self.overrides.end()) {
        return it->second;
    }
    // Needs an earlier instance lookup with a non-null instance. With several instances the one
    // used last is taken.
    const auto real_device_proc_addr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(
        self.real_get_instance_proc_addr(self.last_instance, "vkGetDeviceProcAddr"));
    return Wrap(name, real_device_proc_addr(device, name));
}

} // namespace VkBench
