// Host-side test code compiled into a fixture game module and run by ovit
// as the guest's entry function (Foo), after the whole start-up. It drives
// the bridge through the functions ovit exports, on the guest main thread,
// by the case named in FIXTURE_BRIDGE_CASE, and prints "probe: ..." lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hle/hle.h"
#include "host_functions.h"

namespace {

using hle_test::Clobber;
using hle_test::SumPlusThousand;

constexpr uint64_t kHostWindow = 0x400000000000;
using hle_test::kSumWords;
constexpr uint64_t kFillWords = 0x8002000;
constexpr uint64_t kSlot = 0x8002000;     // first word of the fixture's data
constexpr uint64_t kSmallFunctions = 0x8000100;

volatile uint64_t* GuestWord(uint64_t address) { return reinterpret_cast<volatile uint64_t*>(kHostWindow + address); }


// Overrides SumWords, whose slot slots.txt lists; the guest puts the
// function's address back into the slot, and the next call repairs it.
uint64_t Slots(GuestContext* context) {
    std::fprintf(stderr, "probe: first host function 0x%llx\n",
                static_cast<unsigned long long>(rt::hle::RegisterHostFunction("probe.first", SumPlusThousand, nullptr)));
    *GuestWord(kSlot) = kSumWords;
    const uint64_t host = *GuestWord(kSlot);
    rt::hle::OverrideGuestFunction("0x8001000", SumPlusThousand, nullptr);
    std::fprintf(stderr, "probe: slot after override 0x%llx (was 0x%llx)\n",
                static_cast<unsigned long long>(*GuestWord(kSlot)), static_cast<unsigned long long>(host));
    *GuestWord(kSlot) = kSumWords;
    *GuestWord(kSlot + 8) = 5;
    *GuestWord(kSlot + 16) = 6;
    const uint64_t sum = rt::hle::CallGuest(context, kSumWords, {kSlot + 8, 2});
    std::fprintf(stderr, "probe: sum through the override %llu, slot 0x%llx\n", static_cast<unsigned long long>(sum),
                static_cast<unsigned long long>(*GuestWord(kSlot)));
    return 0;
}

uint64_t HostFunctions() {
    for (;;) {
        const uint64_t address = rt::hle::RegisterHostFunction("probe.many", SumPlusThousand, nullptr);
        if (address == 0xf10ffff0) std::fprintf(stderr, "probe: 0x%llx registered\n", static_cast<unsigned long long>(address));
    }
}

uint64_t Overrides() {
    for (uint64_t k = 0; k < 70; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(kSmallFunctions + 16 * k));
        rt::hle::OverrideGuestFunction(name, SumPlusThousand, nullptr);
        std::fprintf(stderr, "probe: override %llu\n", static_cast<unsigned long long>(k + 1));
    }
    return 1;
}

uint64_t NineArguments(GuestContext* context) {
    return rt::hle::CallGuest(context, kSumWords, {1, 2, 3, 4, 5, 6, 7, 8, 9});
}


// After CallGuestFp the registers the caller keeps are as they were.
uint64_t FpState(GuestContext* context) {
    const GuestContext entry = *context; // Foo's own registers, given back at the end
    const uint64_t clobber = rt::hle::RegisterHostFunction("probe.clobber", Clobber, nullptr);
    for (int i = 0; i < 31; ++i) context->x[i] = 0x1000 + static_cast<uint64_t>(i);
    context->n = 1;
    context->z = 0;
    context->c = 1;
    context->v = 0;
    for (int i = 0; i < 32; ++i) {
        context->vreg[i][0] = 0x2000 + static_cast<uint64_t>(i);
        context->vreg[i][1] = 0x3000 + static_cast<uint64_t>(i);
    }
    GuestContext before = *context;
    uint64_t fp_result = 0;
    const uint64_t result = rt::hle::CallGuestFp(context, clobber, {1, 2}, {0x3ff0000000000000ull}, &fp_result);
    const bool kept = std::memcmp(&before, context, sizeof before) == 0;
    *context = entry;
    std::fprintf(stderr, "probe: result 0x%llx, fp result 0x%llx, caller state %s\n", static_cast<unsigned long long>(result),
                static_cast<unsigned long long>(fp_result), kept ? "kept" : "changed");
    return kept ? 0 : 1;
}

// FillWords (x1 words at x0 become x2) on a segment of the image: every
// store goes through the access path's checks when RT_NO_FASTMEM is set.
uint64_t StoreInto(GuestContext* context, uint64_t address) {
    rt::hle::CallGuest(context, kFillWords, {address, 1, 7});
    std::fprintf(stderr, "probe: stored at 0x%llx\n", static_cast<unsigned long long>(address));
    return 0;
}

// SumWords five times, for the call tracing switches.
uint64_t SumFiveTimes(GuestContext* context) {
    for (uint64_t i = 0; i < 5; ++i) rt::hle::CallGuest(context, kSumWords, {kSlot, 0});
    std::fprintf(stderr, "probe: summed five times\n");
    return 0;
}

} // namespace

extern "C" uint64_t fixture_bridge_probe(GuestContext* context) {
    const char* name = std::getenv("FIXTURE_BRIDGE_CASE");
    const std::string which = name != nullptr ? name : "";
    uint64_t result = 2;
    if (which == "slots") result = Slots(context);
    if (which == "host-functions") result = HostFunctions();
    if (which == "overrides") result = Overrides();
    if (which == "nine-arguments") result = NineArguments(context);
    if (which == "fp-state") result = FpState(context);
    if (which == "store-text") result = StoreInto(context, 0x8000000);
    if (which == "store-rodata") result = StoreInto(context, 0x8001000);
    if (which == "store-data") result = StoreInto(context, 0x8002800);
    if (which == "sum-five-times") result = SumFiveTimes(context);
    std::fflush(stderr);
    return result;
}
