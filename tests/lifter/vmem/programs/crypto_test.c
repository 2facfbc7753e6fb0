/* Known answers of the AES, SHA-1 and SHA-256 instructions through their
 * intrinsics: AES-128 of FIPS-197 appendix C.1 (AESE/AESMC, and back with
 * AESD/AESIMC), SHA-256 and SHA-1 of "abc" and of the two-block message of
 * FIPS 180-2. Prints each result in hexadecimal; the exit status counts the
 * results that differ from the standard's. */
#include <arm_neon.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Raised once by Report for each mismatch and returned by main, so 0 means that every answer
   matched. */
static int g_wrong;

/* One line "<what> <hex> ok|WRONG", written with fputs alone. */
static void Report(const char* what, const uint8_t* bytes, int n, const char* want) {
  static const char digits[] = "0123456789abcdef";
  /* Two digits a byte and the terminator: n may be at most 64. The longest result here is 32
     bytes. */
  char text[129];
  for (int i = 0; i < n; ++i) text[2 * i] = digits[bytes[i] >> 4], text[2 * i + 1] = digits[bytes[i] & 15];
  text[2 * n] = 0;
  /* The comparison is exact, so want must be written in lower case like digits. */
  int ok = strcmp(text, want) == 0;
  g_wrong += !ok;
  fputs(what, stdout);
  fputs(" ", stdout);
  fputs(text, stdout);
  fputs(ok ? " ok\n" : " WRONG\n", stdout);
}

/* ---- AES-128 ---- */

static uint8_t Sbox(uint8_t x) {
  /* Multiplicative inverse in GF(2^8) by exponentiation (x^254), then the
   * affine map: the key schedule needs the S-box in plain C. */
  uint8_t result = 1, base = x;
  /* Square and multiply over the bits of 254 (binary 11111110): bit 0 is clear, so result collects
     x^2, x^4 and so on up to x^128, whose exponents add up to 254. */
  for (int e = 254; e; e >>= 1) {
    if (e & 1) {
      uint8_t a = result, b = base, p = 0;
      /* Carry-less product of result and base: a doubles at each step, and a bit shifted out of
         the top is folded back with 0x1b, so 0x80 becomes 0x1b. The addition is XOR. */
      for (; b; b >>= 1, a = (uint8_t)((a << 1) ^ ((a >> 7) * 0x1b))) if (b & 1) p ^= a;
      result = p;
    }
    /* Squares base with the same product, ready for the next bit of e. */
    uint8_t a = base, b = base, p = 0;
    for (; b; b >>= 1, a = (uint8_t)((a << 1) ^ ((a >> 7) * 0x1b))) if (b & 1) p ^= a;
    base = p;
  }
  if (x == 0) result = 0;
  uint8_t s = result;
  /* XORs in the inverse rotated left by 1 to 4 bits. For x = 1 the inverse is 1, s becomes 0x1f
     and the function returns 0x7c; for x = 0 it returns 0x63. */
  for (int i = 1; i <= 4; ++i) s ^= (uint8_t)((result << i) | (result >> (8 - i)));
  return (uint8_t)(s ^ 0x63);
}

/* Builds the 11 round keys as 44 words of four bytes, each the XOR of the word 16 bytes back and
   the word just before it, the latter transformed at the start of each 16-byte key. */
static void ExpandKey(const uint8_t key[16], uint8x16_t round_keys[11]) {
  uint8_t w[176];
  memcpy(w, key, 16);
  uint8_t rcon = 1;
  for (int i = 16; i < 176; i += 4) {
    uint8_t t[4] = {w[i - 4], w[i - 3], w[i - 2], w[i - 1]};
    if (i % 16 == 0) {
      /* Kept aside because t[0] is overwritten before the rotation needs it for t[3]. */
      uint8_t first = t[0];
      t[0] = (uint8_t)(Sbox(t[1]) ^ rcon);
      t[1] = Sbox(t[2]);
      t[2] = Sbox(t[3]);
      t[3] = Sbox(first);
      /* Doubles in the same field as Sbox: the ten uses see 1, 2, 4 up to 0x80, then 0x1b and
         0x36. */
      rcon = (uint8_t)((rcon << 1) ^ ((rcon >> 7) * 0x1b));
    }
    for (int j = 0; j < 4; ++j) w[i + j] = w[i - 16 + j] ^ t[j];
  }
  for (int r = 0; r < 11; ++r) round_keys[r] = vld1q_u8(w + 16 * r);
}

static void Aes(void) {
  uint8_t key[16], plain[16], out[16];
  for (int i = 0; i < 16; ++i) key[i] = (uint8_t)i, plain[i] = (uint8_t)(i * 0x11);
  uint8x16_t rk[11];
  ExpandKey(key, rk);
  uint8x16_t state = vld1q_u8(plain);
  /* AESE XORs the round key in before it substitutes and shifts, so the first pass also does the
     initial key addition with rk[0]. The nine passes use rk[0] to rk[8]. */
  for (int r = 0; r < 9; ++r) state = vaesmcq_u8(vaeseq_u8(state, rk[r]));
  /* The final round has no MixColumns, and the last key has no AESE left to add it, hence the
     plain XOR. */
  state = veorq_u8(vaeseq_u8(state, rk[9]), rk[10]);
  vst1q_u8(out, state);
  Report("aes128-encrypt", out, 16, "69c4e0d86a7b0430d8cdb78070b4c55a");

  /* The equivalent inverse cipher: round keys in reverse, the middle ones
   * through InvMixColumns. */
  state = vld1q_u8(out);
  /* Nine passes take rk[10] down to rk[2]. AESD also adds its key first; since the state has been
     through InvMixColumns by then, the middle keys need the same transform. */
  for (int r = 10; r > 1; --r) {
    uint8x16_t k = r == 10 ? rk[10] : vaesimcq_u8(rk[r]);
    state = vaesimcq_u8(vaesdq_u8(state, k));
  }
  state = veorq_u8(vaesdq_u8(state, vaesimcq_u8(rk[1])), rk[0]);
  vst1q_u8(out, state);
  Report("aes128-decrypt", out, 16, "00112233445566778899aabbccddeeff");
}

/* ---- SHA-256 and SHA-1: one padded message of one or two blocks ---- */

static int Pad(const char* message, uint8_t blocks[128]) {
  size_t n = strlen(message);
  /* The 0x80 byte and the 8 length bytes must fit too: 3 + 9 = 12 takes one block, 56 + 9 = 65
     takes two. The buffer limits a message to 119 bytes. */
  int count = n + 9 > 64 ? 2 : 1;
  memset(blocks, 0, 128);
  memcpy(blocks, message, n);
  blocks[n] = 0x80;
  uint64_t bits = (uint64_t)n * 8;
  /* Writes the bit length big-endian into the last 8 bytes in use: 56 bytes are 448 = 0x1c0 bits,
     so blocks[127] is 0xc0 and blocks[126] is 0x01. */
  for (int i = 0; i < 8; ++i) blocks[64 * count - 1 - i] = (uint8_t)(bits >> (8 * i));
  return count;
}

/* Reverses the bytes within each 32-bit lane, because both hashes read their message words
   big-endian. */
static uint32x4_t LoadBigEndian(const uint8_t* p) { return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p))); }

static void StoreBigEndian(uint8_t* out, const uint32_t* h, int words) {
  for (int i = 0; i < words; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = (uint8_t)(h[i] >> (24 - 8 * j));
}

static const uint32_t k_sha256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static void Sha256(const char* what, const char* message, const char* want) {
  uint8_t blocks[128], digest[32];
  int count = Pad(message, blocks);
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint32x4_t abcd = vld1q_u32(h), efgh = vld1q_u32(h + 4);
  for (int b = 0; b < count; ++b) {
    /* A ring of the 16 latest schedule words, four to a vector; group g uses m[g % 4] and then
       replaces it. */
    uint32x4_t m[4];
    for (int i = 0; i < 4; ++i) m[i] = LoadBigEndian(blocks + 64 * b + 16 * i);
    uint32x4_t abcd_in = abcd, efgh_in = efgh;
    for (int g = 0; g < 16; ++g) {
      uint32x4_t wk = vaddq_u32(m[g % 4], vld1q_u32(k_sha256 + 4 * g));
      /* Both halves of the four-round step need the old abcd, and the next line overwrites it. */
      uint32x4_t abcd_before = abcd;
      abcd = vsha256hq_u32(abcd, efgh, wk);
      efgh = vsha256h2q_u32(efgh, abcd_before, wk);
      /* Replaces the oldest four words with the ones used four groups later. The last four groups
         need no successors: 16 + 12 * 4 = 64 words. */
      if (g < 12) m[g % 4] = vsha256su1q_u32(vsha256su0q_u32(m[g % 4], m[(g + 1) % 4]), m[(g + 2) % 4], m[(g + 3) % 4]);
    }
    /* Adds the state from before the block; the sum is also the starting state of the next block. */
    abcd = vaddq_u32(abcd, abcd_in);
    efgh = vaddq_u32(efgh, efgh_in);
  }
  vst1q_u32(h, abcd);
  vst1q_u32(h + 4, efgh);
  StoreBigEndian(digest, h, 8);
  Report(what, digest, 32, want);
}

static void Sha1(const char* what, const char* message, const char* want) {
  static const uint32_t k[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};
  uint8_t blocks[128], digest[20];
  int count = Pad(message, blocks);
  uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  uint32x4_t abcd = vld1q_u32(h);
  uint32_t e = h[4];
  for (int b = 0; b < count; ++b) {
    uint32x4_t m[4];
    for (int i = 0; i < 4; ++i) m[i] = LoadBigEndian(blocks + 64 * b + 16 * i);
    uint32x4_t abcd_in = abcd;
    uint32_t e_in = e;
    for (int g = 0; g < 20; ++g) {
      /* Each constant serves five groups of four rounds, that is 20 rounds. */
      uint32x4_t wk = vaddq_u32(m[g % 4], vdupq_n_u32(k[g / 5]));
      /* After four rounds the old a, rotated, has become e. It must be read before abcd changes,
         while the current e still feeds this group. */
      uint32_t e_next = vsha1h_u32(vgetq_lane_u32(abcd, 0));
      /* The round function changes every 20 rounds: choose for groups 0-4, parity for 5-9 and
         again 15-19, majority for 10-14. */
      if (g < 5)
        abcd = vsha1cq_u32(abcd, e, wk);
      else if (g < 10 || g >= 15)
        abcd = vsha1pq_u32(abcd, e, wk);
      else
        abcd = vsha1mq_u32(abcd, e, wk);
      e = e_next;
      if (g < 16) m[g % 4] = vsha1su1q_u32(vsha1su0q_u32(m[g % 4], m[(g + 1) % 4], m[(g + 2) % 4]), m[(g + 3) % 4]);
    }
    abcd = vaddq_u32(abcd, abcd_in);
    e += e_in;
  }
  vst1q_u32(h, abcd);
  h[4] = e;
  StoreBigEndian(digest, h, 5);
  Report(what, digest, 20, want);
}

int main(void) {
  /* 56 characters, the shortest length whose padding spills into a second block. */
  static const char* two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Aes();
  Sha256("sha256-abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256("sha256-two-blocks", two_blocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha1("sha1-abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d");
  Sha1("sha1-two-blocks", two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  return g_wrong;
}
