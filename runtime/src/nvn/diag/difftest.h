// The differential test of the layer against the game's own NVN SDK
// (RT_NVN_DIFFTEST): the pieces its harness, its scenarios and their tests
// share. Everything runs on the one guest thread that holds the scratch
// lock, so nothing here is guarded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "guest_abi.h"

namespace rt::nvn::difftest {

// One setter or initialiser call after the object.
struct Step {
    const char* name;
    std::vector<uint64_t> args;
    std::vector<float> fargs;
};

// One read-back: `args` come after the object, then `outCount` out
// pointers `outSize` bytes apart. retBytes 0 leaves the integer return
// value out, otherwise keeps that many low bytes; retFloat compares the
// single-precision result instead.
struct Getter {
    const char* name;
    std::vector<uint64_t> args;
    uint32_t outCount = 0;
    uint32_t outSize = 0;
    uint32_t retBytes = 0;
    bool retFloat = false;
};

// One NVN object type: its setters and the getters that show them.
struct Suite {
    const char* name;
    const char* defaults;
    std::vector<Step> init;
    std::vector<Step> steps;
    std::vector<Getter> getters;
};

// The memory handed to one command buffer through TestCallback. Entry 0 is
// the layer's and 1 the SDK's command buffer of the comparison phase, 2 the
// layer's of the record phase.
struct CallbackSide {
    uint64_t controlBase = 0;
    uint64_t controlNext = 0;
    uint64_t commandOffset = 0;
    uint32_t commandCount = 0;
    std::vector<std::pair<uint32_t, uint64_t>> events; // {event, minimum size}
};

inline constexpr uint32_t kEventCommand = 0;
inline constexpr uint32_t kEventControl = 1;
inline constexpr size_t kCallbackSides = 3;

// Scratch addresses of the harness.
inline constexpr uint64_t kDevice = 0xf1101000;
inline constexpr uint64_t kSdkOut = 0xf1109000;
inline constexpr uint64_t kLayerOut = 0xf1109100;
inline constexpr uint64_t kOutBytes = 256;
inline constexpr uint64_t kBorderColour = 0xf1109200;
inline constexpr uint64_t kPackagedLayout = 0xf1109220;
inline constexpr uint64_t kTexturePointers = 0xf1109240;
inline constexpr uint64_t kSdkObject = 0xf110a000;
inline constexpr uint64_t kLayerObject = 0xf110a200;
inline constexpr uint64_t kObjectBytes = 512;

extern uint64_t g_compared;
extern uint64_t g_differences;
extern std::array<CallbackSide, kCallbackSides> g_cb;
extern uint64_t g_test_pool;

// The 16 suites; writes the scratch data blocks they point at.
std::vector<Suite> Suites();

// `name` called on one side with the object, `args` and `fargs`; x0 after
// the call. Fatal for a missing function or more than 8 arguments of a kind.
uint64_t Call(GuestContext* context, bool sdk, const char* name, uint64_t object, const std::vector<uint64_t>& args,
              const std::vector<float>& fargs = {});

// Every getter of the suite on both sides; each different answer counted
// and reported after `label`.
void CompareGetters(GuestContext* context, const Suite& suite, const std::string& label);

// "name(0x5, 0x6, 0.5)".
std::string Show(const char* name, const std::vector<uint64_t>& args, const std::vector<float>& fargs);

// The compared text of one getter call: its kept return value and its out
// values read from `out` (kOutBytes bytes).
std::string ResultText(const Getter& getter, uint64_t ret, uint64_t fp_ret, const uint8_t* out);

// A failed check: one difference and its report line.
void Expect(bool ok, const std::string& what, uint64_t got, uint64_t expected);

// The size of the control chunk given at the side's n-th callback (n
// counting every callback of the side, this one included).
uint64_t ControlChunkSize(size_t n);

// The command chunk given at the side's c-th command callback (from 0):
// its size and how far the next chunk's offset moves.
struct CommandChunk {
    uint64_t size;
    uint64_t advance;
};
CommandChunk CommandChunkAt(uint32_t c);

// The memory callback of the command buffers (x0 command buffer, w1 event,
// x2 minimum size, x3 the callback data naming the side).
void TestCallback(GuestContext* context, uint64_t command_buffer, uint32_t event, uint64_t min_size, uint64_t data);

// The scenarios, in this order after the suites.
void RunCommandBufferTest(GuestContext* context);
void RunQueueTest(GuestContext* context);
void RunCopyTest(GuestContext* context);
void RunWindowTest(GuestContext* context);

// Layer-side call without floating-point arguments.
inline uint64_t Layer(GuestContext* context, const char* name, uint64_t object, const std::vector<uint64_t>& args = {}) {
    return Call(context, false, name, object, args);
}

} // namespace rt::nvn::difftest
