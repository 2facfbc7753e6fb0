// SHA-1 (FIPS 180-4): chunk checks, payload keys and stage names.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "seed/extract.h"

namespace rt::seed {
namespace {

// Computes SHA-1 digests and writes bytes as lower-case hex. Update gathers input into 64-byte
// blocks and hands them to Sha1Blocks, which uses HardwareBlocks when asked to and the processor
// can, and PortableBlock otherwise; both update the five words of h in place and must agree bit
// for bit. Finish sends the padding through Update and writes the words out big-endian. A Sha1
// object is spent after Finish, because h_ and total_ are not set back.
uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadBig(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

namespace {

void PortableBlock(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBig(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d), k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d, k = 0xCA62C1D6;
        }
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        // The order matters: each variable is copied onward before it is overwritten.
        e = d, d = c, c = Rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

#if defined(__x86_64__)
#define SHA_TARGET __attribute__((target("sha,sse4.1")))

// Four rounds g * 4 to g * 4 + 3 with the x86 SHA instructions: the next
// message words are prepared three groups ahead in the four registers of
// msg, and the E values alternate between e[0] and e[1].
template <int kFunction>
SHA_TARGET inline void FourRounds(__m128i& abcd, __m128i* e, __m128i* msg, int g) {
    __m128i& current = msg[g % 4];
    __m128i& e_now = e[g % 2];
    // Group 0 adds the block's starting E as it is. Later groups find an earlier abcd in e_now,
    // and sha1nexte rotates its old a by 30 to get E before adding the message words.
    e_now = g == 0 ? _mm_add_epi32(e_now, current) : _mm_sha1nexte_epu32(e_now, current);
    // Saved before the rounds change abcd, since the next group derives its E from it.
    e[(g + 1) % 2] = abcd;
    // The words of group j need three steps: msg1 in group j - 3, the xor in j - 2 and msg2 in j -
    // 1. For group 4 that is groups 1, 2 and 3, and for group 19 it is 16, 17 and 18, hence the
    // limits on g.
    if (g >= 3 && g <= 18) msg[(g + 1) % 4] = _mm_sha1msg2_epu32(msg[(g + 1) % 4], current);
    abcd = _mm_sha1rnds4_epu32(abcd, e_now, kFunction);
    if (g >= 1 && g <= 16) msg[(g + 3) % 4] = _mm_sha1msg1_epu32(msg[(g + 3) % 4], current);
    if (g >= 2 && g <= 17) msg[(g + 2) % 4] = _mm_xor_si128(msg[(g + 2) % 4], current);
}

SHA_TARGET void HardwareBlocks(uint32_t h[5], const uint8_t* data, size_t blocks) {
    // Reverses all 16 bytes, so the words become big-endian and the first lands in the top lane,
    // where the SHA instructions take it.
    const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    // The lower lanes must be zero, because group 0 adds the whole register to four message words.
    __m128i e_start = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcd_before = abcd;
        const __m128i e_before = e_start;
        __m128i msg[4];
        __m128i e[2] = {e_start, e_start};
        for (int i = 0; i < 4; ++i) {
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_order);
        }
        FourRounds<0>(abcd, e, msg, 0);
        FourRounds<0>(abcd, e, msg, 1);
        FourRounds<0>(abcd, e, msg, 2);
        FourRounds<0>(abcd, e, msg, 3);
        FourRounds<0>(abcd, e, msg, 4);
        FourRounds<1>(abcd, e, msg, 5);
        FourRounds<1>(abcd, e, msg, 6);
        FourRounds<1>(abcd, e, msg, 7);
        FourRounds<1>(abcd, e, msg, 8);
        FourRounds<1>(abcd, e, msg, 9);
        FourRounds<2>(abcd, e, msg, 10);
        FourRounds<2>(abcd, e, msg, 11);
        FourRounds<2>(abcd, e, msg, 12);
        FourRounds<2>(abcd, e, msg, 13);
        FourRounds<2>(abcd, e, msg, 14);
        FourRounds<3>(abcd, e, msg, 15);
        FourRounds<3>(abcd, e, msg, 16);
        FourRounds<3>(abcd, e, msg, 17);
        FourRounds<3>(abcd, e, msg, 18);
        FourRounds<3>(abcd, e, msg, 19);
        // e[0] still holds abcd from before the last four rounds, and its rotated a is the final
        // E.
        e_start = _mm_sha1nexte_epu32(e[0], e_before);
        abcd = _mm_add_epi32(abcd, abcd_before);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e_start, 3));
}
#endif

} // namespace

bool Sha1HasHardware() {
#if defined(__x86_64__)
    static const bool has = [] {
        unsigned a, b, c, d;
        // The SHA bit alone is not enough, as HardwareBlocks also uses SSE4.1 instructions.
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
    }();
    return has;
#else
    return false;
#endif
}

void Sha1Blocks(uint32_t h[5], const uint8_t* data, size_t blocks, bool hardware) {
#if defined(__x86_64__)
    if (hardware && Sha1HasHardware()) {
        HardwareBlocks(h, data, blocks);
        return;
    }
#endif
    (void)hardware;
    for (; blocks > 0; --blocks, data += 64) PortableBlock(h, data);
}

Sha1::Sha1() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, buffer_{} {}

void Sha1::Update(const uint8_t* data, size_t size) {
    if (size == 0) return;
    total_ += size;
    if (buffered_ > 0) {
        const size_t take = std::min(size, sizeof(buffer_) - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take, data += take, size -= take;
        if (buffered_ < sizeof(buffer_)) return;
        Sha1Blocks(h_, buffer_, 1, true);
        buffered_ = 0;
    }
    Sha1Blocks(h_, data, size / 64, true);
    data += size / 64 * 64;
    size %= 64;
    std::memcpy(buffer_, data, size);
    buffered_ = size;
}

Digest Sha1::Finish() {
    // Taken first, because the Update below adds the padding to total_.
    const uint64_t bits = total_ * 8;
    uint8_t tail[72] = {0x80};
    // Pads up to 8 bytes short of a block end. With 55 bytes buffered, pad is 1 and one block is
    // enough; with 56 it is 64, so all 72 bytes of tail are used and a second block follows.
    const size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(tail, pad + 8);
    Digest digest;
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

Digest Sha1Of(const uint8_t* data, size_t size) {
    Sha1 sha;
    sha.Update(data, size);
    return sha.Finish();
}

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace rt::seed
