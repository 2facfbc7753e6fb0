// The host/guest function bridge on the fixture game module with seventy
// extra function starts: typed binding, host functions and their limits,
// overrides with slots.txt, guest calls and the registers they keep.
#include <bit>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "installed_game.h"
#include "hle/hle.h"
#include "host_functions.h"
#include "hle/hooks.h"
#include "hle/load.h"
#include "memory/memory.h"

namespace {

using hle_test::Clobber;
using hle_test::SumPlusThousand;

using hle_test::InstalledGame;

using rt::hle::CallGuest;
using rt::hle::CallGuestFp;

constexpr uint64_t kFoo = 0x8000000;      // x0 = x0 + x1
constexpr uint64_t kSmall = 0x8000100;    // 0x8000100 + 16 k: x0 = k
constexpr uint64_t kJumpX9 = 0x8000800;   // br x9 from a site with a slot
using hle_test::kSumWords; // x0 = sum of x1 words at x0
constexpr uint64_t kData = 0x8002000;

// The bridge's tests run on the installed fixture game.
using Bridge = InstalledGame;

int64_t Narrow(GuestContext*, uint32_t a, int32_t b, uint8_t c, bool d, int16_t e) {
    return static_cast<int64_t>(a) * 1000000 + b * 1000 + c * 10 + (d ? 1 : 0) + e * 100000000000ll;
}
double Mixed(GuestContext*, double a, uint64_t b, float c, uint64_t d, uint64_t e, uint64_t f, uint64_t g,
             uint64_t h, uint64_t i, uint64_t j, uint64_t k) {
    return a + static_cast<double>(b + d + e + f + g + h + i + j + k) + static_cast<double>(c);
}
float Negate(GuestContext*, float x) { return -x; }
int32_t MinusOne(GuestContext*) { return -1; }
bool IsSeven(GuestContext*, uint64_t x) { return x == 7; }

TEST_F(Bridge, BinderReadsTheProcedureCallOrderAndWritesTheResultRegister) {
    GuestContext c = Context();
    // Narrow integers take the low bits of their register; bool is its low byte.
    c.x[0] = 0xffffffff00000007ull; // u32 7
    c.x[1] = 0x00000000fffffffeull; // i32 -2
    c.x[2] = 0x1ff;                 // u8 0xff
    c.x[3] = 0x100;                 // bool: low byte 0, so false
    c.x[4] = 0xffff;                // i16 -1
    rt::hle::detail::Binder<Narrow>::Call(&c, nullptr);
    EXPECT_EQ(static_cast<int64_t>(c.x[0]), 7000000 - 2000 + 2550 - 100000000000ll);

    // Floats from v0, v1 independently of the integers; the ninth integer
    // and later ones from the stack.
    GuestContext m = Context();
    m.vreg[0][0] = std::bit_cast<uint64_t>(0.5);
    m.vreg[1][0] = std::bit_cast<uint32_t>(0.25f) | 0xabcd000000000000ull; // only the low 32 bits are the float
    for (int i = 0; i < 8; ++i) m.x[i] = 1;
    const uint64_t stack[2] = {100, 0};
    rt::g_mem.Write(m.x[31], stack, sizeof stack);
    const GuestContext before = m;
    rt::hle::detail::Binder<Mixed>::Call(&m, nullptr);
    EXPECT_EQ(std::bit_cast<double>(m.vreg[0][0]), 0.5 + 108 + 0.25);
    EXPECT_EQ(m.vreg[0][1], 0u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m.x[i], before.x[i]) << "x" << i;

    GuestContext f = Context();
    f.vreg[0][0] = std::bit_cast<uint32_t>(2.0f);
    f.vreg[0][1] = ~0ull;
    rt::hle::detail::Binder<Negate>::Call(&f, nullptr);
    EXPECT_EQ(f.vreg[0][0], std::bit_cast<uint32_t>(-2.0f)); // zero-extended pattern
    EXPECT_EQ(f.vreg[0][1], 0u);

    rt::hle::detail::Binder<MinusOne>::Call(&f, nullptr);
    EXPECT_EQ(f.x[0], ~0ull); // sign-extended
    f.x[0] = 7;
    rt::hle::detail::Binder<IsSeven>::Call(&f, nullptr);
    EXPECT_EQ(f.x[0], 1u);
}

TEST_F(Bridge, HostFunctionsAreNamedAndReturnToTheCaller) {
    const uint64_t address = rt::hle::RegisterTyped<Negate>("test.negate");
    EXPECT_EQ((address - 0xf1000000) % 16, 0u);
    EXPECT_EQ(rt::hle::HostFunctionName(address), "test.negate");
    EXPECT_EQ(rt::hle::HostFunctionName(0xf1000000), "return to host");
    EXPECT_EQ(rt::hle::HostFunctionName(address + 8), "");
    EXPECT_EQ(rt::Describe(address), "0x" + [&] {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(address));
        return std::string(hex);
    }() + " (host:test.negate)");

    GuestContext c = Context();
    c.x[30] = 0x8000040;
    c.vreg[0][0] = std::bit_cast<uint32_t>(1.0f);
    rt_host_jump(&c, address);
    EXPECT_EQ(c.pc, 0x8000040u);
    EXPECT_EQ(c.vreg[0][0], std::bit_cast<uint32_t>(-1.0f));
}

TEST_F(Bridge, LimitsAreFatalStopsNamingTheCase) {
    GuestContext c = Context();
    EXPECT_EXIT(rt_host_jump(&c, 0xf1000008), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: branch to 0xf1000008 \\(host:\\), which is no host function");
    EXPECT_EXIT(CallGuest(&c, kFoo, {1, 2, 3, 4, 5, 6, 7, 8, 9}), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: hle: CallGuest with 9 \\+ 0 arguments \\(at most 8 each\\)");
    EXPECT_EXIT(CallGuestFp(&c, kFoo, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr), ::testing::ExitedWithCode(70),
                "CallGuest with 0 \\+ 9 arguments");
    EXPECT_EXIT(CallGuest(&c, kFoo + 4, {}, true), ::testing::ExitedWithCode(70),
                "\\[rt\\] FATAL: hle: 0x8000004 \\(Foo\\+0x4\\) is not a lifted function start");
    EXPECT_EXIT(
        {
            uint64_t last = 0;
            while (last != 0xf10ffff0) last = rt::hle::RegisterHostFunction("many", nullptr, nullptr);
            std::fprintf(stderr, "65535th at 0x%llx\n", static_cast<unsigned long long>(last));
            rt::hle::RegisterHostFunction("one more", nullptr, nullptr);
        },
        ::testing::ExitedWithCode(70), "65535th at 0xf10ffff0\n\\[rt\\] FATAL: hle: more than 65535 host functions");
    EXPECT_EXIT(
        {
            for (uint64_t k = 0; k < 70; ++k) {
                char name[24];
                std::snprintf(name, sizeof name, "0x%llx", static_cast<unsigned long long>(kSmall + 16 * k));
                rt::hle::OverrideGuestFunction(name, nullptr, nullptr);
            }
        },
        ::testing::ExitedWithCode(70), "\\[rt\\] FATAL: hle: more than 64 overrides");
}

TEST_F(Bridge, OverrideNamesAreChecked) {
    struct Case {
        const char* name;
        const char* fatal;
    };
    const Case cases[] = {
        {"NoSuchSymbol", "hle: cannot override NoSuchSymbol: 0 symbols.txt entries have that name"},
        {"0x8000004", "hle: cannot override 0x8000004: 0x8000004 \\(Foo\\+0x4\\) is not a lifted function start"},
        {"0x80zz", "hle: cannot override 0x80zz: not a hexadecimal address"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(rt::hle::OverrideGuestFunction(c.name, nullptr, nullptr), ::testing::ExitedWithCode(70),
                    std::string("\\[rt\\] FATAL: ") + c.fatal)
            << c.name;
    }
    EXPECT_EXIT(
        {
            rt::hle::OverrideGuestFunction("Foo", nullptr, nullptr);
            rt::hle::OverrideGuestFunction("0x8000000", nullptr, nullptr);
        },
        ::testing::ExitedWithCode(70), "\\[rt\\] FATAL: hle: 0x8000000 is overridden twice");
}

TEST_F(Bridge, OverrideRewritesItsBoundSlotOnEveryCall) {
    Guest(kData) = kSumWords;
    Guest(kData + 8) = 5;
    Guest(kData + 16) = 6;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(rt::hle::OverrideGuestFunction("SumWords", SumPlusThousand, nullptr), kSumWords);
    const std::string installed = ::testing::internal::GetCapturedStderr();
    const uint64_t host = Guest(kData);
    EXPECT_EQ(host >> 20, 0xf10u);
    EXPECT_EQ(installed, "[rt] hle: SumWords: GOT slot 0x8002000 (FillWords+0x0) now points at the host function\n");
    EXPECT_TRUE(rt::hle::IsOverridden(kSumWords));
    EXPECT_FALSE(rt::hle::IsOverridden(kFoo));

    // The guest stores the function's address again; the next call repairs it.
    Guest(kData) = kSumWords;
    GuestContext c = Context();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CallGuest(&c, kSumWords, {kData + 8, 2}), 1011u);
    EXPECT_EQ(Guest(kData), host);
    // A slot the game has pointed elsewhere stays as the game left it.
    Guest(kData) = 0x1234;
    EXPECT_EQ(CallGuest(&c, kSumWords, {kData + 8, 2}), 1011u);
    EXPECT_EQ(Guest(kData), 0x1234u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[rt] hle: SumWords: GOT slot 0x8002000 (FillWords+0x0) now points at the host function\n");
    // The direct flag runs the lifted function itself.
    EXPECT_EQ(CallGuest(&c, kSumWords, {kData + 8, 2}, true), 11u);
    // For an overridden function the lookup hook hands out the dispatcher.
    EXPECT_NE(rt_host_lookup(kSumWords), rt::FindFunc(kSumWords)->fn);
}


// The fixture's jumps from its site with a slot that reached the runtime.
unsigned long SlotJumpsToTheRuntime() {
    void* module = dlopen(FIXTURE_MODULE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr);
    const auto* calls = static_cast<const unsigned long*>(dlsym(module, "fixture_jump_slot_calls"));
    EXPECT_NE(calls, nullptr);
    dlclose(module);
    return calls != nullptr ? *calls : 0;
}

TEST_F(Bridge, JumpSiteKeepsItsTargetUntilTheTargetIsOverridden) {
    *rt::Game()->module_base = kFoo; // as the start-up's memory set-up leaves it
    Guest(kData + 8) = 5;
    Guest(kData + 16) = 6;
    GuestContext c = Context();
    c.x[9] = kSumWords;
    const unsigned long before = SlotJumpsToTheRuntime();
    EXPECT_EQ(CallGuest(&c, kJumpX9, {kData + 8, 2}), 11u);
    EXPECT_EQ(SlotJumpsToTheRuntime(), before + 1);
    EXPECT_EQ(CallGuest(&c, kJumpX9, {kData + 8, 2}), 11u);
    EXPECT_EQ(SlotJumpsToTheRuntime(), before + 1); // the kept function, called directly
    // Another target goes through the runtime and is kept in its turn.
    c.x[9] = kSmall + 16 * 3;
    EXPECT_EQ(CallGuest(&c, kJumpX9, {}), 3u);
    c.x[9] = kSumWords;
    EXPECT_EQ(CallGuest(&c, kJumpX9, {kData + 8, 2}), 11u);
    EXPECT_EQ(SlotJumpsToTheRuntime(), before + 3);
    // An override clears every slot: the site reaches the host function.
    rt::hle::OverrideGuestFunction("SumWords", SumPlusThousand, nullptr);
    EXPECT_EQ(CallGuest(&c, kJumpX9, {kData + 8, 2}), 1011u);
    EXPECT_EQ(CallGuest(&c, kJumpX9, {kData + 8, 2}), 1011u);
    EXPECT_EQ(SlotJumpsToTheRuntime(), before + 5); // an overridden function is never kept
    // A target where no function starts still stops the run.
    c.x[9] = kFoo + 4;
    EXPECT_EXIT(CallGuest(&c, kJumpX9, {}), ::testing::ExitedWithCode(70),
                "indirect branch to 0x8000004.*not a lifted function start");
}

TEST_F(Bridge, GuestCallsKeepTheCallersRegisters) {
    GuestContext c = Context();
    for (int i = 0; i < 31; ++i) c.x[i] = 0x1000 + static_cast<uint64_t>(i);
    c.pc = 0x8000123;
    c.n = c.c = 1;
    for (int i = 0; i < 32; ++i) {
        c.vreg[i][0] = 0x2000 + static_cast<uint64_t>(i);
        c.vreg[i][1] = 0x3000 + static_cast<uint64_t>(i);
    }
    const GuestContext before = c;
    EXPECT_EQ(CallGuest(&c, kFoo, {2, 3}), 5u);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);

    const uint64_t clobber = rt::hle::RegisterHostFunction("test.clobber", Clobber, nullptr);
    uint64_t fp_result = 0;
    EXPECT_EQ(CallGuestFp(&c, clobber, {1}, {std::bit_cast<uint64_t>(1.0)}, &fp_result), 0xdead0000u);
    EXPECT_EQ(fp_result, std::bit_cast<uint64_t>(4.0));
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);

    // Stack arguments are the caller's: StackArg reads them at sp + 8 n.
    const uint64_t words[2] = {41, 42};
    rt::g_mem.Write(c.x[31], words, sizeof words);
    EXPECT_EQ(rt::hle::StackArg(&c, 1), 42u);
}

TEST_F(Bridge, TheBridgeRegionsAreMapped) {
    const auto functions = rt::g_mem.Find(0xf1000000);
    ASSERT_TRUE(functions.has_value());
    EXPECT_EQ(functions->name, "host functions");
    EXPECT_EQ(functions->permissions, 0u);
    EXPECT_EQ(functions->size, 0x100000u);
    const auto scratch = rt::g_mem.Find(rt::hle::kHostScratchBase);
    ASSERT_TRUE(scratch.has_value());
    EXPECT_EQ(scratch->name, "host scratch");
    EXPECT_EQ(scratch->permissions, rt::kRead | rt::kWrite);
}

} // namespace
