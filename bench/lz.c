/* Compression: a small LZ77 compressor in the manner of LZ4 (a hash table
   of 4-byte prefixes, tokens of literal and match lengths, 16-bit offsets)
   and its decompressor, round trip over text-like data. */
#include <string.h>

#include "bench.h"

#define HASH_BITS 14
#define MIN_MATCH 4
#define MAX_OFFSET 65535

static uint32_t read32(const uint8_t* p) {
  uint32_t v;
  /* memcpy allows any alignment. The byte order is the host's, which does not matter as the value
     is only hashed and compared. */
  memcpy(&v, p, 4);
  return v;
}

static uint32_t hash4(uint32_t v) { return (v * 2654435761u) >> (32 - HASH_BITS); }

/* Writes what is left after the token's 15 as a run of 255s and one byte below 255, which ends it:
   300 becomes 255, 45 and 255 becomes 255, 0. */
static uint8_t* put_length(uint8_t* out, size_t length) {
  while (length >= 255) {
    *out++ = 255;
    length -= 255;
  }
  *out++ = (uint8_t)length;
  return out;
}

static uint8_t* put_sequence(uint8_t* out, const uint8_t* literals, size_t literal_length, size_t match_length,
                             size_t offset) {
  uint8_t* token = out++;
  /* A match length of 0 marks the closing sequence, which has no offset. Otherwise the code is the
     length less 4: a match of 20 has code 16, so the token holds 15 and one extra byte holds 1. */
  size_t match_code = match_length ? match_length - MIN_MATCH : 0;
  *token = (uint8_t)(((literal_length < 15 ? literal_length : 15) << 4) | (match_code < 15 ? match_code : 15));
  if (literal_length >= 15) out = put_length(out, literal_length - 15);
  memcpy(out, literals, literal_length);
  out += literal_length;
  if (match_length) {
    *out++ = (uint8_t)offset;
    *out++ = (uint8_t)(offset >> 8);
    if (match_code >= 15) out = put_length(out, match_code - 15);
  }
  return out;
}

/* Returns the compressed size; `out` holds at least n + n / 255 + 16 bytes.
   The last sequence has literals only. */
static size_t compress(const uint8_t* in, size_t n, uint8_t* out) {
  /* Maps a hash to the latest position seen with it. 0 means empty, which is why the scan starts
     at i = 1 and position 0 is never entered. */
  static uint32_t table[1 << HASH_BITS];
  memset(table, 0, sizeof table);
  uint8_t* start = out;
  size_t anchor = 0, i = 1;
  /* Searching stops when fewer than 12 bytes remain, so an input under 13 bytes comes out as
     literals alone. */
  while (i + MIN_MATCH + 8 <= n) {
    uint32_t h = hash4(read32(in + i));
    size_t candidate = table[h];
    table[h] = (uint32_t)i;
    /* Different prefixes can share a hash, so the four bytes are compared too; the distance must
       fit the two offset bytes. */
    if (candidate == 0 || i - candidate > MAX_OFFSET || read32(in + candidate) != read32(in + i)) {
      i++;
      continue;
    }
    size_t length = MIN_MATCH;
    while (i + length + 8 <= n && in[candidate + length] == in[i + length]) length++;
    out = put_sequence(out, in + anchor, i - anchor, length, i - candidate);
    /* Positions inside the match are skipped without being entered in the table. */
    i += length;
    anchor = i;
  }
  /* Runs for every input: matches stop at least 7 bytes before the end, and an empty input still
     yields one zero token. */
  out = put_sequence(out, in + anchor, n - anchor, 0, 0);
  return (size_t)(out - start);
}

static size_t get_length(const uint8_t** in, size_t length) {
  /* A nibble below 15 is the whole length and takes no further input. */
  if (length < 15) return length;
  uint8_t b;
  do {
    b = *(*in)++;
    length += b;
  } while (b == 255);
  return length;
}

/* Returns the decompressed size, or 0 on a malformed stream. */
static size_t decompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const uint8_t* end = in + n;
  size_t o = 0;
  while (in < end) {
    uint8_t token = *in++;
    size_t literal_length = get_length(&in, token >> 4);
    /* o never exceeds capacity, so the subtraction cannot wrap. */
    if (literal_length > capacity - o || literal_length > (size_t)(end - in)) return 0;
    memcpy(out + o, in, literal_length);
    in += literal_length;
    o += literal_length;
    /* Input that ends right after the literals marks the closing sequence. */
    if (in == end) break;
    size_t offset = in[0] | (size_t)in[1] << 8;
    in += 2;
    size_t match_length = get_length(&in, token & 15) + MIN_MATCH;
    if (offset == 0 || offset > o || match_length > capacity - o) return 0;
    /* Copies byte by byte in ascending order because source and target may overlap: offset 1
       repeats the last byte match_length times, which memcpy could not do. */
    for (size_t k = 0; k < match_length; k++, o++) out[o] = out[o - offset];
  }
  return o;
}

static void make_text(uint8_t* text, size_t n, uint64_t seed) {
  static const char* words[] = {"the ", "lifter ", "reads ", "each ", "module ", "and ", "writes ",
                                "source ", "for ", "every ", "function ", "it ", "finds ", "in ",
                                "code ", "data ", "tables ", "of ", "a ", "game ", "\n", "0x1f, ",
                                "branch ", "register "};
  size_t count = sizeof words / sizeof words[0];
  uint64_t state = seed;
  size_t i = 0;
  while (i < n) {
    uint64_t r = bench_random(&state);
    const char* w = words[r % count];
    /* About one draw in sixteen writes a single arbitrary byte in place of the word, which breaks
       up matches. */
    if ((r >> 40) % 16 == 0) {
      text[i++] = (uint8_t)(r >> 48); /* a little noise */
      continue;
    }
    /* The last word is cut off where the buffer ends. */
    for (size_t k = 0; w[k] && i < n; k++) text[i++] = (uint8_t)w[k];
  }
}

#define TEXT_SIZE (4 << 20)

static uint8_t text[TEXT_SIZE], packed[TEXT_SIZE + TEXT_SIZE / 255 + 16], unpacked[TEXT_SIZE];

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 12, 1000);
  size_t n = sizeof text;
  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    make_text(text, n, 0x5eed + (uint64_t)r);
    size_t size = compress(text, n, packed);
    size_t back = decompress(packed, size, unpacked, n);
    /* A rejected stream gives back = 0, so the length test catches it before the contents are
       compared. */
    if (back != n || memcmp(text, unpacked, n) != 0) {
      printf("round trip %ld failed\n", r);
      return 1;
    }
    sum = bench_mix(sum, size);
  }
  printf("lz %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}
