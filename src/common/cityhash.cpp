// CityHash 1.1, written from the published algorithm.
#include "common/cityhash.h"

#include <bit>
#include <cstring>

namespace Common {

namespace {

// Some primes between 2^63 and 2^64.
constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 k1 = 0xb492b66fbe98f273ULL;
constexpr u64 k2 = 0x9ae16a3b2f90404fULL;

u64 Fetch64(const char* p) {
    u64 result;
    std::memcpy(&result, p, sizeof(result));
    if constexpr (std::endian::native == std::endian::big) {
        result = __builtin_bswap64(result);
    }
    return result;
}

u32 Fetch32(const char* p) {
    u32 result;
    std::memcpy(&result, p, sizeof(result));
    if constexpr (std::endian::native == std::endian::big) {
        result = __builtin_bswap32(result);
    }
    return result;
}

u64 Rotate(u64 val, int shift) {
    return shift == 0 ? val : ((val >> shift) | (val << (64 - shift)));
}

u64 ShiftMix(u64 val) {
    return val ^ (val >> 47);
}

// The 128-to-64 mix.
u64 Hash128to64(u128 x) {
    constexpr u64 kMul = 0x9ddfea08eb382d69ULL;
    u64 a = (x.first ^ x.second) * kMul;
    a ^= (a >> 47);
    u64 b = (x.second ^ a) * kMul;
    b ^= (b >> 47);
    b *= kMul;
    return b;
}

u64 HashLen16(u64 u, u64 v) {
    return Hash128to64(u128{u, v});
}

u64 HashLen16(u64 u, u64 v, u64 mul) {
    u64 a = (u ^ v) * mul;
    a ^= (a >> 47);
    u64 b = (v ^ a) * mul;
    b ^= (b >> 47);
    b *= mul;
    return b;
}

u64 HashLen17to32(const char* s, std::size_t len) {
    const u64 mul = k2 + len * 2;
    const u64 a = Fetch64(s) * k1;
    const u64 b = Fetch64(s + 8);
    const u64 c = Fetch64(s + len - 8) * mul;
    const u64 d = Fetch64(s + len - 16) * k2;
    return HashLen16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + k2, 18) + c, mul);
}

// 16 bytes of hash for 48 bytes of input and two seeds; weak alone.
std::pair<u64, u64> WeakHashLen32WithSeeds(u64 w, u64 x, u64 y, u64 z, u64 a, u64 b) {
    a += w;
    b = Rotate(b + a + z, 21);
    const u64 c = a;
    a += x;
    a += y;
    b += Rotate(a, 44);
    return {a + z, b + c};
}

std::pair<u64, u64> WeakHashLen32WithSeeds(const char* s, u64 a, u64 b) {
    return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a,
                                  b);
}

u64 HashLen33to64(const char* s, std::size_t len) {
    const u64 mul = k2 + len * 2;
    u64 a = Fetch64(s) * k2;
    u64 b = Fetch64(s + 8);
    const u64 c = Fetch64(s + len - 24);
    const u64 d = Fetch64(s + len - 32);
    const u64 e = Fetch64(s + 16) * k2;
    const u64 f = Fetch64(s + 24) * 9;
    const u64 g = Fetch64(s + len - 8);
    const u64 h = Fetch64(s + len - 16) * mul;
    const u64 u = Rotate(a + g, 43) + (Rotate(b, 30) + c) * 9;
    const u64 v = ((a + g) ^ d) + f + 1;
    const u64 w = __builtin_bswap64((u + v) * mul) + h;
    const u64 x = Rotate(e + f, 42) + c;
    const u64 y = (__builtin_bswap64((v + w) * mul) + g) * mul;
    const u64 z = e + f + c;
    a = __builtin_bswap64((x + z) * mul + y) + b;
    b = ShiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}

// A 128-bit hash for inputs shorter than 128 bytes.
u128 CityMurmur(const char* s, std::size_t len, u128 seed) {
    u64 a = seed.first;
    u64 b = seed.second;
    u64 c = 0;
    u64 d = 0;
    if (len <= 16) {
        a = ShiftMix(a * k1) * k1;
        c = b * k1 + HashLen0to16(s, len);
        d = ShiftMix(a + (len >= 8 ? Fetch64(s) : c));
    } else {
        c = HashLen16(Fetch64(s + len - 8) + k1, a);
        d = HashLen16(b + len, c + Fetch64(s + len - 16));
        a += d;
        // 16 bytes a round, the last round possibly overlapping the previous.
        std::ptrdiff_t l = static_cast<std::ptrdiff_t>(len) - 16;
        do {
            a ^= ShiftMix(Fetch64(s) * k1) * k1;
            a *= k1;
            b ^= a;
            c ^= ShiftMix(Fetch64(s + 8) * k1) * k1;
            c *= k1;
            d ^= c;
            s += 16;
            l -= 16;
        } while (l > 0);
    }
    a = HashLen16(a, c);
    b = HashLen16(d, b);
    return u128{a ^ b, HashLen16(b, a)};
}

} // namespace

u64 HashLen0to16(const char* s, std::size_t len) {
    if (len >= 8) {
        const u64 mul = k2 + len * 2;
        const u64 a = Fetch64(s) + k2;
        const u64 b = Fetch64(s + len - 8);
        const u64 c = Rotate(b, 37) * mul + a;
        const u64 d = (Rotate(a, 25) + b) * mul;
        return HashLen16(c, d, mul);
    }
    if (len >= 4) {
        const u64 mul = k2 + len * 2;
        const u64 a = Fetch32(s);
        return HashLen16(len + (a << 3), Fetch32(s + len - 4), mul);
    }
    if (len > 0) {
        const u8 a = static_cast<u8>(s[0]);
        const u8 b = static_cast<u8>(s[len >> 1]);
        const u8 c = static_cast<u8>(s[len - 1]);
        const u32 y = static_cast<u32>(a) + (static_cast<u32>(b) << 8);
        const u32 z = static_cast<u32>(len) + (static_cast<u32>(c) << 2);
        return ShiftMix(y * k2 ^ z * k0) * k2;
    }
    return k2;
}

u64 CityHash64(const char* s, std::size_t len) {
    if (len <= 32) {
        return len <= 16 ? HashLen0to16(s, len) : HashLen17to32(s, len);
    }
    if (len <= 64) {
        return HashLen33to64(s, len);
    }

    // For strings over 64 bytes: hash the end first, then 64-byte chunks
    // from the front, keeping 56 bytes of state v, w, x, y and z.
    u64 x = Fetch64(s + len - 40);
    u64 y = Fetch64(s + len - 16) + Fetch64(s + len - 56);
    u64 z = HashLen16(Fetch64(s + len - 48) + len, Fetch64(s + len - 24));
    std::pair<u64, u64> v = WeakHashLen32WithSeeds(s + len - 64, len, z);
    std::pair<u64, u64> w = WeakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + Fetch64(s);

    // Whole chunks of 64 bytes, the last one ending before the tail above.
    len = (len - 1) & ~static_cast<std::size_t>(63);
    do {
        x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
        y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + Fetch64(s + 40);
        z = Rotate(z + w.first, 33) * k1;
        v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z,
                     HashLen16(v.second, w.second) + x);
}

u64 CityHash64WithSeed(const char* s, std::size_t len, u64 seed) {
    return CityHash64WithSeeds(s, len, k2, seed);
}

u64 CityHash64WithSeeds(const char* s, std::size_t len, u64 seed0, u64 seed1) {
    return HashLen16(CityHash64(s, len) - seed0, seed1);
}

u128 CityHash128WithSeed(const char* s, std::size_t len, u128 seed) {
    if (len < 128) {
        return CityMurmur(s, len, seed);
    }

    std::pair<u64, u64> v;
    std::pair<u64, u64> w;
    u64 x = seed.first;
    u64 y = seed.second;
    u64 z = len * k1;
    v.first = Rotate(y ^ k1, 49) * k1 + Fetch64(s);
    v.second = Rotate(v.first, 42) * k1 + Fetch64(s + 8);
    w.first = Rotate(y + z, 35) * k1 + x;
    w.second = Rotate(x + Fetch64(s + 88), 53) * k1;

    // The loop of CityHash64, two chunks a round.
    do {
        for (int chunk = 0; chunk < 2; ++chunk) {
            x = Rotate(x + y + v.first + Fetch64(s + 8), 37) * k1;
            y = Rotate(y + v.second + Fetch64(s + 48), 42) * k1;
            x ^= w.second;
            y += v.first + Fetch64(s + 40);
            z = Rotate(z + w.first, 33) * k1;
            v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
            w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
            std::swap(z, x);
            s += 64;
        }
        len -= 128;
    } while (len >= 128);
    x += Rotate(v.first + z, 49) * k0;
    y = y * k0 + Rotate(w.second, 37);
    z = z * k0 + Rotate(w.first, 27);
    w.first *= 9;
    v.first *= k0;

    // Up to four 32-byte chunks from the end of what is left.
    for (std::size_t tail_done = 0; tail_done < len;) {
        tail_done += 32;
        y = Rotate(x + y, 42) * k0 + v.second;
        w.first += Fetch64(s + len - tail_done + 16);
        x = x * k0 + w.first;
        z += w.second + Fetch64(s + len - tail_done);
        w.second += v.first;
        v = WeakHashLen32WithSeeds(s + len - tail_done, v.first + z, v.second);
        v.first *= k0;
    }

    // Two different 56-to-8-byte hashes of the state.
    x = HashLen16(x, v.first);
    y = HashLen16(y + z, w.first);
    return u128{HashLen16(x + v.second, w.second) + y, HashLen16(x + w.second, y + v.second)};
}

u128 CityHash128(const char* s, std::size_t len) {
    return len >= 16
               ? CityHash128WithSeed(s + 16, len - 16, u128{Fetch64(s), Fetch64(s + 8) + k0})
               : CityHash128WithSeed(s, len, u128{k0, k1});
}

} // namespace Common
