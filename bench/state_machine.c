/* A state machine over globals: a parser of text sentences in the manner
   of an embedded protocol ("$ID,field,field*CS" with a hexadecimal
   checksum), one character per call, its state, counters and fields all
   global variables, decided by long chains of ifs, fed with a generated
   stream of good and damaged sentences. */
#include "bench.h"

enum { IDLE, ID, FIELD, NUMBER, SIGN, CHECK_HI, CHECK_LO, SKIP };

int g_state, g_id_len, g_field, g_digits, g_negative;
unsigned g_sum, g_check;
long g_number, g_total, g_fields_ok, g_sentences, g_bad_check, g_bad_char, g_overflow;
unsigned g_id;
long g_by_id[8];

static int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

static void end_field(void) {
  if (g_digits > 0) {
    g_total += g_negative ? -g_number : g_number;
    g_fields_ok++;
  }
  g_field++;
  g_number = 0;
  g_digits = 0;
  g_negative = 0;
}

__attribute__((noinline)) static void step(int c) {
  if (c == '$') {
    g_state = ID;
    g_id = 0;
    g_id_len = 0;
    g_sum = 0;
    g_field = 0;
    return;
  }
  if (g_state == IDLE || g_state == SKIP) {
    if (c == '\n') g_state = IDLE;
    return;
  }
  if (g_state == CHECK_HI || g_state == CHECK_LO) {
    int v = hex_value(c);
    if (v < 0) {
      g_bad_char++;
      g_state = SKIP;
    } else if (g_state == CHECK_HI) {
      g_check = (unsigned)v << 4;
      g_state = CHECK_LO;
    } else {
      g_check |= (unsigned)v;
      if (g_check == (g_sum & 0xff)) {
        g_sentences++;
        g_by_id[g_id & 7]++;
      } else {
        g_bad_check++;
      }
      g_state = SKIP;
    }
    return;
  }
  if (c == '*') {
    if (g_state == NUMBER || g_state == SIGN || g_state == FIELD) end_field();
    g_state = CHECK_HI;
    return;
  }
  g_sum ^= (unsigned)c;
  if (g_state == ID) {
    if (c >= 'A' && c <= 'Z' && g_id_len < 5) {
      g_id = g_id * 31 + (unsigned)(c - 'A');
      g_id_len++;
    } else if (c == ',' && g_id_len > 0) {
      g_state = FIELD;
    } else {
      g_bad_char++;
      g_state = SKIP;
    }
  } else if (c == ',') {
    end_field();
    g_state = FIELD;
  } else if (c == '-' && g_state == FIELD) {
    g_negative = 1;
    g_state = SIGN;
  } else if (c >= '0' && c <= '9') {
    if (g_digits >= 9) {
      g_overflow++;
      g_state = SKIP;
    } else {
      g_number = g_number * 10 + (c - '0');
      g_digits++;
      g_state = NUMBER;
    }
  } else if (c == '.' && g_state == NUMBER) {
    g_state = NUMBER;
  } else if (c == ' ' && g_state == FIELD) {
  } else {
    g_bad_char++;
    g_state = SKIP;
  }
}

static char text[1 << 18];

/* Sentences of two to six fields with numbers, some with a wrong checksum
   or a stray character. */
static size_t make_text(uint64_t* state) {
  size_t n = 0;
  while (n + 80 < sizeof text) {
    uint64_t r = bench_random(state);
    size_t begin = n;
    text[n++] = '$';
    int id_len = 3 + (int)(r & 1);
    for (int k = 0; k < id_len; k++) text[n++] = (char)('A' + (r >> (4 + 5 * k)) % 26);
    int fields = 2 + (int)((r >> 30) % 5);
    for (int f = 0; f < fields; f++) {
      text[n++] = ',';
      uint64_t v = bench_random(state);
      if (v & 1) text[n++] = '-';
      int digits = 1 + (int)((v >> 1) % 8);
      for (int d = 0; d < digits; d++) text[n++] = (char)('0' + (v >> (8 + 4 * d)) % 10);
    }
    unsigned sum = 0;
    for (size_t k = begin + 1; k < n; k++) sum ^= (unsigned char)text[k];
    if ((r >> 40) % 16 == 0) sum ^= 1;
    if ((r >> 44) % 32 == 0) text[begin + 2] = '!';
    text[n++] = '*';
    text[n++] = "0123456789ABCDEF"[(sum >> 4) & 15];
    text[n++] = "0123456789ABCDEF"[sum & 15];
    text[n++] = '\n';
  }
  return n;
}

int main(int argc, char** argv) {
  long rounds = bench_size(argc, argv, 250, 4000);
  uint64_t state = 0x5eed;
  size_t n = make_text(&state);
  uint64_t sum = 0;
  for (long r = 0; r < rounds; r++) {
    for (size_t i = 0; i < n; i++) step(text[i]);
    sum = bench_mix(sum, (uint64_t)g_total);
    sum = bench_mix(sum, (uint64_t)(g_sentences * 7 + g_bad_check * 3 + g_bad_char + g_overflow));
  }
  for (int k = 0; k < 8; k++) sum = bench_mix(sum, (uint64_t)g_by_id[k]);
  printf("state_machine %ld %016llx\n", rounds, (unsigned long long)sum);
  return 0;
}
