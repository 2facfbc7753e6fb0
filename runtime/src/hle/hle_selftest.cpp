// The bridge's self-test (RT_HLE_SELFTEST): typed binding of integer,
// narrow, stack and float parameters, dispatch through the jump hook, a
// guest call nested in a host function, and a float result.
#include <bit>

#include "hle/hle.h"
#include "hle/hle_internal.h"
#include "hle/hooks.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::hle {
namespace {

// TestNested pushes 16 bytes below this, at 0x200ffef0, so that memory must be writable too.
constexpr uint64_t kScratchSp = 0x200fff00; // inside the main stack
// 1 + 2 - 3 + 4 + 5 + 6 + 7 + 8 = 30, plus 100000 from the stack, 25 and 15 from the floats and
// 1000 for the bool.
constexpr unsigned long long kWantedSum = 101070;

// The typed adapter ignores its user pointer, so TestNested gets the address from here; SelfTest
// sets it before the first call.
uint64_t g_sum_address = 0;

float TestHalf(GuestContext*, float x) { return 0.5f * x; }

// Ten integer-class parameters: a to h fill x0-x7, while i and l come from the stack. j and k are
// counted apart, in v0 and v1. Each has its own weight, so a misplaced one changes the sum.
uint64_t TestSum(GuestContext*, uint64_t a, uint32_t b, int32_t c, uint8_t d, uint64_t e, uint64_t f, uint64_t g,
                 uint64_t h, uint64_t i, float j, double k, bool l) {
    // Wrapping 64-bit arithmetic with truncating conversions.
    return a + b + static_cast<uint64_t>(static_cast<int64_t>(c)) + d + e + f + g + h + i +
           static_cast<uint64_t>(k * 100) + static_cast<uint64_t>(j * 10) + (l ? 1000 : 0);
}

uint64_t TestNested(GuestContext* context, uint64_t a) {
    // Two 8-byte stack arguments, i and l; 16 bytes keep sp 16-byte aligned.
    context->x[31] -= 16;
    const uint64_t stack_words[2] = {100000, 1};
    g_mem.Write(context->x[31], stack_words, sizeof stack_words);
    // CallGuest passes no floating-point arguments here and leaves the vector registers as they
    // are, so these values reach TestSum.
    context->vreg[0][0] = std::bit_cast<uint32_t>(1.5f);
    context->vreg[1][0] = std::bit_cast<uint64_t>(0.25);
    // 260 does not fit the uint8_t parameter and must arrive as 4.
    const uint64_t sum = CallGuest(context, g_sum_address,
                                   {a, 2, static_cast<uint64_t>(-3), 260, 5, 6, 7, 8});
    // x0 held a on entry, and TestSum's result has overwritten it since.
    if (context->x[0] != a) Fatal("hle self-test: CallGuest did not restore x0");
    context->x[31] += 16;
    return sum;
}

} // namespace

void SelfTest() {
    g_sum_address = RegisterTyped<TestSum>("selftest.sum");
    const uint64_t half = RegisterTyped<TestHalf>("selftest.half");
    const uint64_t nested = RegisterTyped<TestNested>("selftest.nested");

    // Zeroed, with no host_mem: enough because only host functions run on it, and they reach guest
    // memory through g_mem.
    GuestContext context{};
    context.x[0] = 7;
    context.x[31] = kScratchSp;
    const unsigned long long sum = CallGuest(&context, nested, {1});
    if (sum != kWantedSum) Fatal("hle self-test: nested sum is %llu, want %llu", sum, kWantedSum);
    if (context.x[0] != 7) Fatal("hle self-test: CallGuest did not restore the caller's registers");

    // No CallGuest this time, so the return address is set by hand; CallHost copies it to pc.
    context.x[30] = kReturnToHost;
    context.vreg[0][0] = std::bit_cast<uint32_t>(3.0f);
    // Garbage in the high half shows whether the float result clears it.
    context.vreg[0][1] = ~0ull;
    rt_host_jump(&context, half);
    if (context.pc != kReturnToHost || std::bit_cast<float>(static_cast<uint32_t>(context.vreg[0][0])) != 1.5f ||
        context.vreg[0][1] != 0) {
        Fatal("hle self-test: float result or return address wrong");
    }

    const std::string description = Describe(half);
    if (HostFunctionName(half) != "selftest.half" || description.find("host:selftest.half") == std::string::npos) {
        Fatal("hle self-test: names wrong (%s)", description.c_str());
    }
    Log("hle: self-test passed (binding, dispatch, nested CallGuest, float result)");
}

} // namespace rt::hle
