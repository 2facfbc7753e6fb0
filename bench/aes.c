/* Table-driven AES-128: the S-box computed from the field inverse and the
   affine map, four 1 KiB round tables from it, and counter-mode encryption
   of one buffer (every round sixteen table loads by byte of the state and
   the round key's words). Checked against the standard's example block. */
#include <string.h>

#include "bench.h"

static uint8_t sbox[256];
static uint32_t te0[256], te1[256], te2[256], te3[256];

/* Doubling in GF(2^8): when the shift pushes out bit 7, the XOR with 0x1b reduces the result and
   the cast drops bit 8. 0xae shifts to 0x15c and ends as 0x47. */
static uint8_t times2(uint8_t x) { return (uint8_t)((x << 1) ^ ((x >> 7) * 0x1b)); }

/* Shift-and-add multiplication with XOR as the addition: a is doubled for each bit of b. 0x57
   times 0x13 is 0x57 ^ 0xae ^ 0x07 = 0xfe. */
static uint8_t field_mul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (; b; b >>= 1, a = times2(a))
    if (b & 1) p ^= a;
  return p;
}

static uint8_t rotl8(uint8_t x, int r) { return (uint8_t)((x << r) | (x >> (8 - r))); }

static uint32_t ror32(uint32_t x, int r) { return (x >> r) | (x << (32 - r)); }

static void make_tables(void) {
  for (int x = 0; x < 256; x++) {
    /* x^254 is the inverse of x (0 for 0) in GF(2^8). */
    uint8_t inverse = 1, square = (uint8_t)x;
    /* Square-and-multiply: 254 is 11111110 in binary, so the product gathers x^2, x^4 and so on up
       to x^128. */
    for (int e = 254; e; e >>= 1, square = field_mul(square, square))
      if (e & 1) inverse = field_mul(inverse, square);
    if (x == 0) inverse = 0;
    uint8_t s = inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63;
    sbox[x] = s;
    /* The column one substituted byte contributes, from the top byte down: 2s, s, s, 3s. For x =
       0, s is 0x63 and the word is 0xc66363a5. The other tables hold it rotated, one for each
       lower row the byte can come from. */
    uint32_t t = (uint32_t)times2(s) << 24 | (uint32_t)s << 16 | (uint32_t)s << 8 | (uint8_t)(times2(s) ^ s);
    te0[x] = t;
    te1[x] = ror32(t, 8);
    te2[x] = ror32(t, 16);
    te3[x] = ror32(t, 24);
  }
}

static uint32_t sub_word(uint32_t w) {
  return (uint32_t)sbox[w >> 24] << 24 | (uint32_t)sbox[(w >> 16) & 0xff] << 16 |
         (uint32_t)sbox[(w >> 8) & 0xff] << 8 | sbox[w & 0xff];
}

static void expand_key(const uint8_t key[16], uint32_t rk[44]) {
  for (int i = 0; i < 4; i++) rk[i] = (uint32_t)key[4 * i] << 24 | (uint32_t)key[4 * i + 1] << 16 |
                                      (uint32_t)key[4 * i + 2] << 8 | key[4 * i + 3];
  uint8_t rcon = 1;
  for (int i = 4; i < 44; i++) {
    uint32_t w = rk[i - 1];
    if (i % 4 == 0) {
      /* Reads the S-box, so make_tables must have run. With key bytes 0 to 15, rk[3] = 0x0c0d0e0f
         rotates to 0x0d0e0f0c, substitutes to 0xd7ab76fe and, after rcon and rk[0], gives rk[4] =
         0xd6aa74fd. */
      w = sub_word((w << 8) | (w >> 24)) ^ (uint32_t)rcon << 24;
      rcon = times2(rcon);
    }
    rk[i] = rk[i - 4] ^ w;
  }
}

static uint32_t load_be(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static void store_be(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24), p[1] = (uint8_t)(v >> 16), p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)v;
}

/* The input is loaded completely before the first store, so in and out may be the same block. */
static void encrypt_block(const uint32_t rk[44], const uint8_t in[16], uint8_t out[16]) {
  uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1];
  uint32_t s2 = load_be(in + 8) ^ rk[2], s3 = load_be(in + 12) ^ rk[3];
  for (int round = 1; round < 10; round++) {
    const uint32_t* k = rk + 4 * round;
    /* Picking each lower byte from the next column along does the row shift, while the tables do
       substitution and column mixing. The results wait in temporaries because all four lines read
       the old state. */
    uint32_t t0 = te0[s0 >> 24] ^ te1[(s1 >> 16) & 0xff] ^ te2[(s2 >> 8) & 0xff] ^ te3[s3 & 0xff] ^ k[0];
    uint32_t t1 = te0[s1 >> 24] ^ te1[(s2 >> 16) & 0xff] ^ te2[(s3 >> 8) & 0xff] ^ te3[s0 & 0xff] ^ k[1];
    uint32_t t2 = te0[s2 >> 24] ^ te1[(s3 >> 16) & 0xff] ^ te2[(s0 >> 8) & 0xff] ^ te3[s1 & 0xff] ^ k[2];
    uint32_t t3 = te0[s3 >> 24] ^ te1[(s0 >> 16) & 0xff] ^ te2[(s1 >> 8) & 0xff] ^ te3[s2 & 0xff] ^ k[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const uint32_t* k = rk + 40;
  /* The last round has no column mixing, so it takes plain S-box bytes in the same shifted order. */
  store_be(out, ((uint32_t)sbox[s0 >> 24] << 24 | (uint32_t)sbox[(s1 >> 16) & 0xff] << 16 |
                 (uint32_t)sbox[(s2 >> 8) & 0xff] << 8 | sbox[s3 & 0xff]) ^ k[0]);
  store_be(out + 4, ((uint32_t)sbox[s1 >> 24] << 24 | (uint32_t)sbox[(s2 >> 16) & 0xff] << 16 |
                     (uint32_t)sbox[(s3 >> 8) & 0xff] << 8 | sbox[s0 & 0xff]) ^ k[1]);
  store_be(out + 8, ((uint32_t)sbox[s2 >> 24] << 24 | (uint32_t)sbox[(s3 >> 16) & 0xff] << 16 |
                     (uint32_t)sbox[(s0 >> 8) & 0xff] << 8 | sbox[s1 & 0xff]) ^ k[2]);
  store_be(out + 12, ((uint32_t)sbox[s3 >> 24] << 24 | (uint32_t)sbox[(s0 >> 16) & 0xff] << 16 |
                      (uint32_t)sbox[(s1 >> 8) & 0xff] << 8 | sbox[s2 & 0xff]) ^ k[3]);
}

/* Counter mode: the buffer XORed with the encrypted counter blocks. */
static void ctr_crypt(const uint32_t rk[44], uint64_t nonce, uint8_t* data, size_t n) {
  uint8_t counter[16], stream[16];
  for (size_t block = 0; block * 16 < n; block++) {
    /* Big-endian nonce in the first half, block index in the second. The stream depends only on
       key, nonce and index, so a second call with the same arguments restores the data. */
    for (int i = 0; i < 8; i++) counter[i] = (uint8_t)(nonce >> (56 - 8 * i));
    for (int i = 0; i < 8; i++) counter[8 + i] = (uint8_t)((uint64_t)block >> (56 - 8 * i));
    encrypt_block(rk, counter, stream);
    /* The second bound handles a short last block: with n = 20, block 1 changes bytes 16 to 19 and
       the rest of its stream is dropped. */
    for (size_t i = 0; i < 16 && block * 16 + i < n; i++) data[block * 16 + i] ^= stream[i];
  }
}

static uint8_t buffer[1 << 20];

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 40, 1000);
  make_tables();
  uint8_t key[16], block[16], out[16];
  static const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                       0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  for (int i = 0; i < 16; i++) key[i] = (uint8_t)i, block[i] = (uint8_t)(0x11 * i);
  uint32_t rk[44];
  expand_key(key, rk);
  encrypt_block(rk, block, out);
  if (memcmp(out, expected, 16) != 0) {
    printf("aes check block wrong\n");
    return 1;
  }
  uint64_t state = 0xae5;
  for (size_t i = 0; i < sizeof buffer; i++) buffer[i] = (uint8_t)(bench_random(&state) >> 56);
  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    for (int i = 0; i < 16; i++) key[i] = (uint8_t)(bench_random(&state) >> 56);
    expand_key(key, rk);
    /* Encrypts in place on top of the previous round's output, so an error in one round carries
       into the later ones. */
    ctr_crypt(rk, (uint64_t)r, buffer, sizeof buffer);
    /* The stride is odd, so the 257 samples fall on all sixteen byte positions within a block. */
    for (size_t i = 0; i < sizeof buffer; i += 4093) sum = bench_mix(sum, buffer[i]);
  }
  printf("aes %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}
