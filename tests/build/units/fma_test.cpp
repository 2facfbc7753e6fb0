// The game module's C library against the host's: the fused multiply-add
// (which the module computes without the host's instruction) in every
// rounding mode over random and edge operands, and overlapping moves.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <random>

namespace {

struct GameLibc {
    GameLibc() : handle(dlopen(OVIT_TEST_LIBC_SO, RTLD_NOW | RTLD_LOCAL)) {
        if (handle != nullptr) {
            fma = reinterpret_cast<double (*)(double, double, double)>(dlsym(handle, "fma"));
            fmaf = reinterpret_cast<float (*)(float, float, float)>(dlsym(handle, "fmaf"));
            memmove = reinterpret_cast<void* (*)(void*, const void*, size_t)>(dlsym(handle, "memmove"));
        }
    }
    ~GameLibc() {
        if (handle != nullptr) dlclose(handle);
    }
    void* handle;
    double (*fma)(double, double, double) = nullptr;
    float (*fmaf)(float, float, float) = nullptr;
    void* (*memmove)(void*, const void*, size_t) = nullptr;
};

double RandomDouble(std::mt19937_64& random) {
    // Exponents near each other make cancellation and near-ties likely; a
    // few are extreme for overflow and subnormal results.
    const uint64_t bits = random();
    const int choice = static_cast<int>(random() % 8);
    if (choice == 0) return std::bit_cast<double>(bits);
    const uint64_t exponent = choice == 1 ? random() % 60 : choice == 2 ? 2047 - 1 - random() % 60 : 1000 + random() % 48;
    return std::bit_cast<double>((bits & 0x800fffffffffffffULL) | (exponent << 52));
}

float RandomFloat(std::mt19937_64& random) {
    const uint32_t bits = static_cast<uint32_t>(random());
    const int choice = static_cast<int>(random() % 8);
    if (choice == 0) return std::bit_cast<float>(bits);
    const uint32_t exponent = choice == 1 ? random() % 30 : choice == 2 ? 254 - random() % 30 : 110 + random() % 30;
    return std::bit_cast<float>((bits & 0x807fffffU) | (exponent << 23));
}

// The host's results under the current rounding mode. The compiler takes
// std::fma for a pure function of its operands and may compute it once for
// all the modes (an optimised build then compares every mode with
// round-to-nearest); operands read through volatile keep it in the loop.
double HostFma(double x, double y, double z) {
    volatile double a = x, b = y, c = z;
    return std::fma(a, b, c);
}

float HostFmaf(float x, float y, float z) {
    volatile float a = x, b = y, c = z;
    return std::fmaf(a, b, c);
}

bool SameResult(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

TEST(BuildGameLibc, FusedMultiplyAddMatchesTheHostInEveryRoundingMode) {
    GameLibc game;
    ASSERT_NE(game.fma, nullptr) << dlerror();
    std::mt19937_64 random(12345);
    const double edge[] = {0.0, -0.0, 1.0, -1.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, 0x1.fffffffffffffp1023,
                           INFINITY, -INFINITY, NAN, 0x1.0000000000001p0, 0x1.fffffffffffffp-1, 3.0};
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const double x : edge) {
            for (const double y : edge) {
                for (const double z : edge) {
                    ASSERT_TRUE(SameResult(game.fma(x, y, z), HostFma(x, y, z))) << x << " " << y << " " << z;
                }
            }
        }
        for (int i = 0; i < 200000; ++i) {
            const double x = RandomDouble(random), y = RandomDouble(random);
            // z often close to -x*y, for cancellation
            const double z = i % 3 == 0 ? -(x * y) * (1 + std::ldexp(static_cast<double>(random() % 16), -50))
                                        : RandomDouble(random);
            ASSERT_TRUE(SameResult(game.fma(x, y, z), HostFma(x, y, z)))
                << std::hexfloat << x << " " << y << " " << z << " mode " << mode;
            const float a = RandomFloat(random), b = RandomFloat(random), c = RandomFloat(random);
            ASSERT_TRUE(SameResult(game.fmaf(a, b, c), HostFmaf(a, b, c)))
                << std::hexfloat << a << " " << b << " " << c << " mode " << mode;
        }
    }
    std::fesetround(FE_TONEAREST);
}

TEST(BuildGameLibc, OverlappingMoves) {
    GameLibc game;
    ASSERT_NE(game.memmove, nullptr);
    char forward[] = "abcdefgh", backward[] = "abcdefgh";
    game.memmove(forward + 2, forward, 5);
    game.memmove(backward, backward + 2, 5);
    EXPECT_STREQ(forward, "ababcdeh");
    EXPECT_STREQ(backward, "cdefgfgh");
}

} // namespace
