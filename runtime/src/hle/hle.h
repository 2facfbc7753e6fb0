// The host/guest function bridge. Host functions get guest addresses in the
// host-function region (0xf1000000 + 16 x index) and are reached through
// the jump hook like guest functions; overrides put host functions in the
// place of lifted ones (and of the offset-table slots bound to them); guest
// calls run a guest function from host code on a thread's register record.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "guest_abi.h"

namespace rt::hle {

using HostFunction = void (*)(GuestContext* context, void* user);

inline constexpr uint64_t kReturnToHost = 0xf1000000;  // the marker a guest call returns to
inline constexpr uint64_t kHostScratchBase = 0xf1100000; // guest memory for host components
inline constexpr uint64_t kHostScratchSize = 0x100000;
inline constexpr size_t kMaxHostFunctions = 0xffff;
inline constexpr size_t kMaxOverrides = 64;
inline constexpr size_t kMaxCallArguments = 8;

// Overrides in use; the jump hook asks the bridge only when it is not 0.
extern std::atomic<uint32_t> g_override_count;

// Maps the two regions, reads the slots file (when it opens) and runs the
// self-test when RT_HLE_SELFTEST is set.
void Init(const std::string& slots_path);

uint64_t RegisterHostFunction(const std::string& name, HostFunction function, void* user);
// "return to host" for 0xf1000000, a registered function's name, else "".
std::string HostFunctionName(uint64_t address);
// Runs the host function at a host-region address as a guest call.
void CallHost(GuestContext* context, uint64_t address);

// By symbol or by "0x..." address; returns the overridden guest address.
uint64_t OverrideGuestFunction(const std::string& name, HostFunction function, void* user);
bool CallOverride(GuestContext* context, uint64_t address);
bool IsOverridden(uint64_t address);

// A guest function run on the context; the caller's registers are kept
// (x0-x18, x29, x30, sp, pc, flags and the vector registers). fp arguments
// are the 64-bit patterns of the low halves of v0, v1, ...
uint64_t CallGuest(GuestContext* context, uint64_t address, std::initializer_list<uint64_t> ints,
                   bool direct = false);
uint64_t CallGuestFp(GuestContext* context, uint64_t address, std::initializer_list<uint64_t> ints,
                     std::initializer_list<uint64_t> fps, uint64_t* fp_result, bool direct = false);
// The lifted function at an overridden address, arguments and results in
// the context.
void CallOriginal(GuestContext* context, uint64_t address);
// The n-th 8-byte stack argument (guest sp + 8 n).
uint64_t StackArg(const GuestContext* context, int n);

// Seconds on the steady clock since the bridge started: the time base of
// trace lines.
double TraceSeconds();

// True while call sites are traced (RT_HLE_TRACE items "site:<hex>"): the
// jump hook then reports every jump to NoteSite.
extern std::atomic<bool> g_trace_sites;
// Logs the target of a jump made from a traced call site (x30 is the
// site's return address).
void NoteSite(GuestContext* context, uint64_t target);

namespace detail {

// Integer-class parameters take x0-x7, then the stack; floating-point ones
// take v0-v7, counted apart from the integers.
template <typename T>
inline constexpr bool kIsFloat = std::is_same_v<T, float> || std::is_same_v<T, double>;

template <typename T>
inline constexpr bool kIsInteger = std::is_integral_v<T> || std::is_enum_v<T>;

template <typename... Args>
struct Slots {
    // Position of each parameter within its class.
    static constexpr auto kIndex = [] {
        struct {
            int value[sizeof...(Args) + 1];
        } index{};
        int ints = 0;
        int fps = 0;
        int at = 0;
        ((index.value[at++] = kIsFloat<Args> ? fps++ : ints++), ...);
        return index;
    }();
    static constexpr int kFloats = (0 + ... + (kIsFloat<Args> ? 1 : 0));
};

uint64_t IntegerArgument(const GuestContext* context, int index);

template <typename T>
T Argument(const GuestContext* context, int index) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(static_cast<uint32_t>(context->vreg[index][0]));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(context->vreg[index][0]);
    } else if constexpr (std::is_same_v<T, bool>) {
        return (IntegerArgument(context, index) & 0xff) != 0;
    } else {
        return static_cast<T>(IntegerArgument(context, index));
    }
}

template <typename R>
void WriteResult(GuestContext* context, R value) {
    if constexpr (std::is_same_v<R, float>) {
        context->vreg[0][0] = std::bit_cast<uint32_t>(value);
        context->vreg[0][1] = 0;
    } else if constexpr (std::is_same_v<R, double>) {
        context->vreg[0][0] = std::bit_cast<uint64_t>(value);
        context->vreg[0][1] = 0;
    } else if constexpr (std::is_same_v<R, bool>) {
        context->x[0] = value ? 1 : 0;
    } else if constexpr (std::is_signed_v<R>) {
        context->x[0] = static_cast<uint64_t>(static_cast<int64_t>(value));
    } else {
        context->x[0] = static_cast<uint64_t>(value);
    }
}

template <auto F, typename Signature = decltype(F)>
struct Binder;

// The adapter of a typed host function F: its parameters come from the
// guest's registers and stack in the procedure-call order, its result goes
// to x0 or v0. No other register changes.
template <auto F, typename R, typename... Args>
struct Binder<F, R (*)(GuestContext*, Args...)> {
    static_assert(((kIsFloat<Args> || kIsInteger<Args>)&&...), "host function parameters: integers and floats");
    static_assert(Slots<Args...>::kFloats <= 8, "at most 8 floating-point parameters");

    static void Call(GuestContext* context, void*) { Invoke(context, std::index_sequence_for<Args...>{}); }

private:
    template <size_t... I>
    static void Invoke(GuestContext* context, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            F(context, Argument<Args>(context, Slots<Args...>::kIndex.value[I])...);
        } else {
            WriteResult<R>(context, F(context, Argument<Args>(context, Slots<Args...>::kIndex.value[I])...));
        }
    }
};

} // namespace detail

// Registers a typed host function through its adapter.
template <auto F>
uint64_t RegisterTyped(const std::string& name) {
    return RegisterHostFunction(name, &detail::Binder<F>::Call, nullptr);
}

} // namespace rt::hle
