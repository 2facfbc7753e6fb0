// The NVN layer's entry registry and its calls into the game's own NVN SDK.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "guest_abi.h"
#include "hle/hle.h"

namespace rt::nvn {

using Thunk = void (*)(GuestContext* context, void* user);

// Number of NVN entry-point names (names.inc).
inline constexpr size_t kNameCount = 527;

// Places in the host scratch region for calls into the game's SDK: the
// name string, the device address passed in place of the game's device,
// and the result slot of nvnDeviceGetInteger.
inline constexpr uint64_t kScratchName = hle::kHostScratchBase;
inline constexpr uint64_t kScratchDevice = hle::kHostScratchBase + 0x1000;
inline constexpr uint64_t kScratchInteger = hle::kHostScratchBase + 0x9000;
inline constexpr size_t kMaxNameRead = 256;

// Adds an entry point; only from static initialisers. Twice is fatal.
void RegisterProc(const char* name, Thunk thunk);

// The adapter of a typed entry point F, registered under its name.
template <auto F>
inline constexpr Thunk kBound = &hle::detail::Binder<F>::Call;

// Registers the typed entry point `name` under its own name.
#define NVN_ENTRY(name) ::rt::nvn::RegisterProc(#name, ::rt::nvn::kBound<name>)

// The guest address of the layer's host function of an NVN name; 0 (logged
// once per name) for any other name, or before Init.
uint64_t Lookup(const std::string& name);

// The guest address of the game's own SDK function of that name (0 when its
// SDK has none), asked once per name.
uint64_t RealProc(GuestContext* context, const std::string& name);

// The game's own SDK function `name` called with the scratch device and
// (a, b, c); its x0. Fatal when the SDK has no such function.
uint64_t SdkPure(GuestContext* context, const char* name, uint64_t a, uint64_t b, uint64_t c);

// A device integer as the game's own nvnDeviceGetInteger answers it.
uint32_t SdkDeviceInteger(GuestContext* context, uint32_t key);

// Holds the lock of the scratch region (recursive) for the caller's scope.
std::unique_lock<std::recursive_mutex> LockScratch();

// Registers the layer's diagnostic shadows with the tap.
void InstallShadows();

// The game's own nvnBootstrapLoader (0 until known).
uint64_t GameBootstrap();
void SetGameBootstrap(uint64_t address);

} // namespace rt::nvn
