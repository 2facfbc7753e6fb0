/* A printf subset: d i u o x X c s p n %, and f F e E g G with exact
 * decimal digits (computed in integers, rounded to nearest with ties to
 * even). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Turns a format string and its arguments into characters for a file descriptor or a caller's
   string, and writes plain text. The formatted calls end in vfprintf or vsnprintf, which set up a
   Sink on the stack and hand it to Format. Format parses one conversion at a time into a Spec and
   passes the argument to Integer, Floating or straight to Emit, which pads it and feeds Put.
   Floating-point values first become a full decimal string, which is then rounded as text. A Sink
   is flushed before vfprintf returns, so no output is held between calls. */
struct FILE {
  int fd;
};
static FILE g_stdout = {1}, g_stderr = {2};
FILE* const stdout = &g_stdout;
FILE* const stderr = &g_stderr;

/* Where formatted text goes: a file descriptor through a small buffer, or
 * a string of `cap` bytes. `count` is every byte produced. */
typedef struct Sink {
  /* Negative selects the string; zero or more selects the descriptor and the buffer. */
  int fd;
  char* string;
  size_t cap;
  size_t count;
  char buffer[256];
  size_t used;
  int failed;
} Sink;

/* Writes out the buffer, going on after a short write. On an error the remaining bytes are dropped
   and `used` still returns to 0, so Put has room again; `failed` stays set and makes vfprintf
   return -1. */
static void Flush(Sink* s) {
  size_t done = 0;
  while (done < s->used) {
    ssize_t n = write(s->fd, s->buffer + done, s->used - done);
    if (n <= 0) {
      s->failed = 1;
      break;
    }
    done += (size_t)n;
  }
  s->used = 0;
}

static void Put(Sink* s, char ch) {
  if (s->fd >= 0) {
    if (s->used == sizeof s->buffer) Flush(s);
    s->buffer[s->used++] = ch;
  } else if (s->cap > 0 && s->count < s->cap - 1) {
    s->string[s->count] = ch;
  }
  /* Counted even when the character was dropped, which is how vsnprintf can report the full
     length. */
  ++s->count;
}

static void PutText(Sink* s, const char* text, size_t n) {
  while (n--) Put(s, *text++);
}

static void Pad(Sink* s, char ch, int n) {
  while (n-- > 0) Put(s, ch);
}

typedef struct Spec {
  int left, plus, space, alt, zero;
  int width, precision;  /* precision -1: none */
  char conversion;
} Spec;

/* Prints sign/prefix, then digits with padding as the flags ask. */
static void Emit(Sink* s, const Spec* sp, const char* prefix, const char* digits, size_t n, int zeros) {
  size_t prefix_n = strlen(prefix);
  int body = (int)(prefix_n + (size_t)zeros + n);
  int pad = sp->width > body ? sp->width - body : 0;
  if (!sp->left && !sp->zero) Pad(s, ' ', pad);
  PutText(s, prefix, prefix_n);
  if (!sp->left && sp->zero) Pad(s, '0', pad);
  Pad(s, '0', zeros);
  PutText(s, digits, n);
  if (sp->left) Pad(s, ' ', pad);
}

static void Integer(Sink* s, Spec* sp, unsigned long long v, int negative) {
  /* 64 bits need at most 22 octal digits, the longest case here. */
  char digits[32];
  int n = 0;
  unsigned base = sp->conversion == 'o' ? 8 : (sp->conversion == 'x' || sp->conversion == 'X' || sp->conversion == 'p') ? 16 : 10;
  const char* set = sp->conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  for (unsigned long long t = v; t != 0; t /= base) digits[n++] = set[t % base];
  /* Zero yields no digits in the loop above. Without a precision it gets its "0" here; with one,
     the digits come from `zeros`, so %.0d of 0 prints nothing and %.3d prints 000. */
  if (sp->precision < 0 && v == 0) digits[n++] = '0';
  for (int i = 0; i < n / 2; ++i) {
    char t = digits[i];
    digits[i] = digits[n - 1 - i];
    digits[n - 1 - i] = t;
  }
  const char* prefix = negative ? "-" : sp->plus ? "+" : sp->space ? " " : "";
  if (sp->conversion == 'p' || (sp->alt && v != 0 && (sp->conversion == 'x' || sp->conversion == 'X')))
    prefix = sp->conversion == 'X' ? "0X" : "0x";
  int zeros = sp->precision > n ? sp->precision - n : 0;
  /* '#' promises a leading 0 in octal, so one is added unless the precision or the number itself
     already supplies it. */
  if (sp->alt && sp->conversion == 'o' && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;
  /* An explicit precision switches off zero padding: %06.3d of 5 prints "   005". */
  if (sp->precision >= 0) sp->zero = 0;
  Emit(s, sp, prefix, digits, (size_t)n, zeros);
}

/* A big unsigned number in 32-bit words, least significant first. */
enum { kBigWords = 42 };
typedef struct Big {
  uint32_t w[kBigWords];
} Big;

static int BigIsZero(const Big* b) {
  for (int i = 0; i < kBigWords; ++i)
    if (b->w[i]) return 0;
  return 1;
}

/* Long division from the top word down; returns the remainder, which is the lowest decimal digit.
   The remainder stays below 10, so each quotient fits in 32 bits. */
static unsigned BigDivide10(Big* b) {
  uint64_t rest = 0;
  for (int i = kBigWords - 1; i >= 0; --i) {
    uint64_t cur = rest << 32 | b->w[i];
    b->w[i] = (uint32_t)(cur / 10);
    rest = cur % 10;
  }
  return (unsigned)rest;
}

static void BigTimes10(Big* b) {
  uint64_t carry = 0;
  for (int i = 0; i < kBigWords; ++i) {
    uint64_t cur = (uint64_t)b->w[i] * 10 + carry;
    b->w[i] = (uint32_t)cur;
    carry = cur >> 32;
  }
}

static unsigned BigBit(const Big* b, int bit) { return b->w[bit / 32] >> (bit % 32) & 1; }

/* Sets b to v shifted left by `shift` bits. */
static void BigSet(Big* b, uint64_t v, int shift) {
  memset(b, 0, sizeof *b);
  for (int i = 0; i < 64; ++i)
    if (v >> i & 1) b->w[(i + shift) / 32] |= 1u << ((i + shift) % 32);
}

/* Takes the bits from `bit` up (the next digit) out of b. */
static unsigned BigTakeAbove(Big* b, int bit) {
  unsigned digit = 0;
  for (int i = 3; i >= 0; --i) digit = digit << 1 | BigBit(b, bit + i);
  for (int i = 0; i < 4; ++i) b->w[(bit + i) / 32] &= ~(1u << ((bit + i) % 32));
  return digit;
}

/* The exact decimal digits of the finite value whose bits are `bits`, sign
 * left out: the whole part's digits ("0" below one), then every fraction
 * digit up to the last one that is not zero. Returns their count and sets
 * *point to the count of whole digits. */
static int ExactDigits(uint64_t bits, char* text, int* point) {
  int exponent = (int)(bits >> 52 & 0x7ff);
  uint64_t mantissa = bits & ((1ULL << 52) - 1);
  if (exponent) mantissa |= 1ULL << 52;
  /* A subnormal has exponent field 0 and no implied top bit, but shares the scale of field 1,
     which is 2^-1074. */
  int scale = (exponent ? exponent : 1) - 1075; /* value = mantissa * 2^scale */
  Big whole, fraction;
  int fraction_bits = scale < 0 ? -scale : 0;
  if (scale >= 0) {
    BigSet(&whole, mantissa, scale);
    memset(&fraction, 0, sizeof fraction);
  } else {
    /* Shifting a 64-bit number by 64 or more is undefined in C. With that many fraction bits the
       53-bit mantissa lies wholly behind the point, so the whole part is 0. */
    BigSet(&whole, fraction_bits < 64 ? mantissa >> fraction_bits : 0, 0);
    BigSet(&fraction, fraction_bits < 64 ? mantissa & ((1ULL << fraction_bits) - 1) : mantissa, 0);
  }
  int n = 0;
  do text[n++] = (char)('0' + BigDivide10(&whole));
  while (!BigIsZero(&whole));
  /* Division delivered the lowest digit first, so the whole part is turned round. */
  for (int i = 0; i < n / 2; ++i) {
    char t = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = t;
  }
  *point = n;
  /* Each multiplication by ten uses up one factor of two, so this ends after at most fraction_bits
     digits. For 0.5 the mantissa is 2^52 with 53 fraction bits; times ten it is 5 * 2^53, giving
     the digit 5 and rest 0, so text is "05" with point 1. */
  while (fraction_bits && !BigIsZero(&fraction)) {
    BigTimes10(&fraction);
    text[n++] = (char)('0' + BigTakeAbove(&fraction, fraction_bits));
  }
  return n;
}

/* Rounds the n digits of text to their first `keep` (to nearest, ties to
 * the even digit), zeros filling in past n. Returns 1 where the carry ran
 * out of the digits: text then starts with a new "1". */
static int RoundDigits(char* text, int n, int keep) {
  if (keep >= n) {
    memset(text + n, '0', (size_t)(keep - n));
    return 0;
  }
  int up = text[keep] > '5';
  /* An exact half goes to the even digit: 2.5 to no places gives 2 and 1.5 gives 2. A nonzero
     digit anywhere behind the 5 means more than half, so it rounds up. */
  if (text[keep] == '5') {
    up = keep > 0 && (text[keep - 1] - '0') % 2 == 1;
    for (int i = keep + 1; i < n && !up; ++i) up = text[i] != '0';
  }
  if (!up) return 0;
  /* The carry runs left through nines. For "95" with keep 1 the 9 becomes 0 and no digit is left
     to raise, so the text becomes "10" and 1 is returned. */
  int i = keep - 1;
  while (i >= 0 && text[i] == '9') text[i--] = '0';
  if (i >= 0) {
    ++text[i];
    return 0;
  }
  memmove(text + 1, text, (size_t)keep);
  text[0] = '1';
  return 1;
}

enum { kDigits = 1500 }; /* 309 whole digits, 1074 fraction ones, a precision's zeros */

/* f: `precision` digits behind the point. */
static size_t FixedText(char* text, int n, int point, int precision, int alt, char* out) {
  /* A carry out of the top adds a whole digit, so the point moves right by one: 9.5 with precision
     0 becomes "10" with point 2. */
  point += RoundDigits(text, n, point + precision);
  size_t m = (size_t)point;
  memcpy(out, text, m);
  if (precision > 0 || alt) out[m++] = '.';
  memcpy(out + m, text + point, (size_t)precision);
  return m + (size_t)precision;
}

/* The exponent of the first significant digit (0 for zero) and where it is. */
static int DecimalExponent(const char* text, int n, int point, int* first) {
  int i = 0;
  while (i < n && text[i] == '0') ++i;
  *first = i < n ? i : point - 1;
  return point - 1 - *first;
}

/* e: one digit, the point, `precision` digits, then the exponent. */
static size_t ExponentText(char* text, int n, int point, int precision, int alt, char e, char* out) {
  int first;
  int x = DecimalExponent(text, n, point, &first);
  /* When 9.99 is rounded to two digits the carry leaves "100" at `first` and raises the exponent
     to 1, which prints as 1.0e+01. */
  x += RoundDigits(text + first, n - first, precision + 1);
  size_t m = 0;
  out[m++] = text[first];
  if (precision > 0 || alt) out[m++] = '.';
  memcpy(out + m, text + first + 1, (size_t)precision);
  m += (size_t)precision;
  out[m++] = e;
  out[m++] = x < 0 ? '-' : '+';
  int a = x < 0 ? -x : x;
  /* The exponent has at least two digits, and a third when it is needed. */
  if (a >= 100) out[m++] = (char)('0' + a / 100);
  out[m++] = (char)('0' + a / 10 % 10);
  out[m++] = (char)('0' + a % 10);
  return m;
}

/* g: `precision` significant digits as f or as e by the exponent, the
 * fraction's trailing zeros dropped unless '#' asks for them. */
static size_t GeneralText(char* text, int n, int point, int precision, int alt, char e, char* out) {
  int p = precision < 0 ? 6 : precision == 0 ? 1 : precision;
  /* The form depends on the exponent after rounding, so a copy is rounded to learn it; `text` must
     stay exact because the chosen helper rounds it again. 999999.5 at six digits carries to
     exponent 6, which is not below the precision, so it prints as 1e+06. */
  char rounded[kDigits];
  memcpy(rounded, text, (size_t)n);
  int first;
  int x = DecimalExponent(rounded, n, point, &first);
  x += RoundDigits(rounded + first, n - first, p);
  size_t m = p > x && x >= -4 ? FixedText(text, n, point, p - 1 - x, alt, out)
                              : ExponentText(text, n, point, p - 1, alt, e, out);
  if (alt) return m;
  size_t mark = 0;
  while (mark < m && out[mark] != '.') ++mark;
  /* Without a point the zeros belong to the whole number and stay, as in 100. */
  if (mark == m) return m;
  size_t end = mark + 1;
  while (end < m && out[end] >= '0' && out[end] <= '9') ++end;
  size_t last = end;
  while (last > mark + 1 && out[last - 1] == '0') --last;
  if (last == mark + 1) last = mark;
  /* Closes the gap by moving up what follows the digits, the exponent if there is one. The point
     goes too when no fraction digit is left. */
  memmove(out + last, out + end, m - end);
  return m - (end - last);
}

/* f F e E g G with exact decimal digits. */
static void Floating(Sink* s, Spec* sp, double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  int negative = (int)(bits >> 63), exponent = (int)(bits >> 52 & 0x7ff);
  const char* prefix = negative ? "-" : sp->plus ? "+" : sp->space ? " " : "";
  char c = sp->conversion;
  int upper = c == 'F' || c == 'E' || c == 'G';
  /* Infinity and NaN share this exponent. Shifting out the sign and exponent leaves the mantissa,
     which is nonzero for NaN. Zero padding is turned off so that the words are padded with spaces. */
  if (exponent == 0x7ff) {
    sp->zero = 0;
    Emit(s, sp, prefix, bits << 12 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"), 3, 0);
    return;
  }
  /* Bounds the digits that must fit in `text` and `out`: %.500f prints 400 fraction digits. */
  int precision = sp->precision > 400 ? 400 : sp->precision;
  char text[kDigits], out[kDigits + 16];
  int point;
  int n = ExactDigits(bits, text, &point);
  size_t m;
  if (c == 'f' || c == 'F')
    m = FixedText(text, n, point, precision < 0 ? 6 : precision, sp->alt, out);
  else if (c == 'e' || c == 'E')
    m = ExponentText(text, n, point, precision < 0 ? 6 : precision, sp->alt, upper ? 'E' : 'e', out);
  else
    m = GeneralText(text, n, point, precision, sp->alt, upper ? 'E' : 'e', out);
  Emit(s, sp, prefix, out, m, 0);
}

/* Reads flags, width and precision and returns the place of the length modifier. `ap` is a pointer
   so that values taken for '*' advance the caller's list too. */
static const char* ParseSpec(const char* f, Spec* sp, va_list* ap) {
  memset(sp, 0, sizeof *sp);
  sp->precision = -1;
  for (;; ++f) {
    if (*f == '-') sp->left = 1;
    else if (*f == '+') sp->plus = 1;
    else if (*f == ' ') sp->space = 1;
    else if (*f == '#') sp->alt = 1;
    else if (*f == '0') sp->zero = 1;
    else break;
  }
  if (*f == '*') {
    sp->width = va_arg(*ap, int);
    /* A negative width from an argument means left alignment in its absolute width. */
    if (sp->width < 0) sp->left = 1, sp->width = -sp->width;
    ++f;
  }
  while (*f >= '0' && *f <= '9') sp->width = sp->width * 10 + (*f++ - '0');
  if (*f == '.') {
    ++f;
    sp->precision = 0;
    if (*f == '*') {
      sp->precision = va_arg(*ap, int);
      /* A negative precision from an argument counts as none given. */
      if (sp->precision < 0) sp->precision = -1;
      ++f;
    }
    while (*f >= '0' && *f <= '9') sp->precision = sp->precision * 10 + (*f++ - '0');
  }
  if (sp->left) sp->zero = 0;
  return f;
}

/* Length modifiers as a count of 'l' (2 for ll, j, z, t), or -1/-2 for h/hh. */
static const char* ParseLength(const char* f, int* length) {
  *length = 0;
  if (*f == 'h') {
    *length = f[1] == 'h' ? -2 : -1;
    return f + (f[1] == 'h' ? 2 : 1);
  }
  if (*f == 'l') {
    *length = f[1] == 'l' ? 2 : 1;
    return f + (f[1] == 'l' ? 2 : 1);
  }
  if (*f == 'j' || *f == 'z' || *f == 't') {
    *length = 2;
    return f + 1;
  }
  if (*f == 'L') return f + 1;
  return f;
}

/* Arguments narrower than int arrive promoted to int, so they are read as int and then cut down:
   %hhd of 300 prints 44. */
static long long SignedArg(int length, va_list* ap) {
  if (length >= 1) return va_arg(*ap, long long);
  int v = va_arg(*ap, int);
  return length == -1 ? (short)v : length == -2 ? (signed char)v : v;
}

static unsigned long long UnsignedArg(int length, va_list* ap) {
  if (length >= 1) return va_arg(*ap, unsigned long long);
  unsigned v = va_arg(*ap, unsigned);
  return length == -1 ? (unsigned short)v : length == -2 ? (unsigned char)v : v;
}

static void Format(Sink* s, const char* f, va_list ap) {
  va_list args;
  /* Where va_list is an array type, the parameter is really a pointer and its address has the
     wrong type for the helpers. The local copy can be passed by address everywhere. */
  va_copy(args, ap);
  while (*f) {
    if (*f != '%') {
      Put(s, *f++);
      continue;
    }
    Spec sp;
    int length;
    f = ParseLength(ParseSpec(f + 1, &sp, &args), &length);
    /* A format that ends inside a conversion is treated as '%', and f stays on the terminator so
       the loop stops. */
    sp.conversion = *f ? *f++ : '%';
    switch (sp.conversion) {
      case 'd':
      case 'i': {
        long long v = SignedArg(length, &args);
        /* Negating in unsigned arithmetic also works for the lowest long long, whose magnitude
           2^63 does not fit the signed type. */
        Integer(s, &sp, v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v, v < 0);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        sp.plus = sp.space = 0;
        Integer(s, &sp, UnsignedArg(length, &args), 0);
        break;
      case 'p': {
        void* p = va_arg(args, void*);
        if (p) {
          Integer(s, &sp, (uintptr_t)p, 0);
        } else {
          sp.zero = 0;
          Emit(s, &sp, "", "(nil)", 5, 0);
        }
        break;
      }
      case 'c': {
        char ch = (char)va_arg(args, int);
        sp.zero = 0;
        Emit(s, &sp, "", &ch, 1, 0);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        /* "(null)" appears whole or not at all: a precision below 6 prints an empty text. */
        if (!text) text = sp.precision < 0 || sp.precision >= 6 ? "(null)" : "";
        /* With a precision the text need not be terminated, so no byte beyond the precision is
           read. */
        size_t n = sp.precision < 0 ? strlen(text) : strnlen(text, (size_t)sp.precision);
        sp.zero = 0;
        Emit(s, &sp, "", text, n, 0);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        Floating(s, &sp, va_arg(args, double));
        break;
      case 'n':
        *va_arg(args, int*) = (int)s->count;
        break;
      default:
        Put(s, '%');
        if (sp.conversion != '%') Put(s, sp.conversion);
        break;
    }
  }
  va_end(args);
}

int vfprintf(FILE* f, const char* format, va_list ap) {
  Sink s = {f->fd, 0, 0, 0, {0}, 0, 0};
  Format(&s, format, ap);
  Flush(&s);
  return s.failed ? -1 : (int)s.count;
}

/* Returns the length the full text would have. With cap 4, "hello" leaves "hel" and a terminator
   and returns 5. With cap 0 nothing is stored, so `string` may be null. */
int vsnprintf(char* string, size_t cap, const char* format, va_list ap) {
  Sink s = {-1, string, cap, 0, {0}, 0, 0};
  Format(&s, format, ap);
  if (cap > 0) string[s.count < cap ? s.count : cap - 1] = 0;
  return (int)s.count;
}

int vsprintf(char* string, const char* format, va_list ap) { return vsnprintf(string, (size_t)-1 / 2, format, ap); }
int vprintf(const char* format, va_list ap) { return vfprintf(stdout, format, ap); }

int printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stdout, format, ap);
  va_end(ap);
  return n;
}

int fprintf(FILE* f, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(f, format, ap);
  va_end(ap);
  return n;
}

int sprintf(char* string, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsprintf(string, format, ap);
  va_end(ap);
  return n;
}

int snprintf(char* string, size_t cap, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(string, cap, format, ap);
  va_end(ap);
  return n;
}

/* Bypasses the Sink and writes at once; a short write counts as failure. */
int fputs(const char* text, FILE* f) {
  size_t n = strlen(text);
  return write(f->fd, text, n) == (ssize_t)n ? 0 : EOF;
}

int puts(const char* text) {
  if (fputs(text, stdout) == EOF) return EOF;
  return write(1, "\n", 1) == 1 ? 0 : EOF;
}

int fputc(int ch, FILE* f) {
  unsigned char c = (unsigned char)ch;
  /* Returned as an unsigned char, so the byte 0xff gives 255 and cannot be confused with EOF. */
  return write(f->fd, &c, 1) == 1 ? c : EOF;
}

int putc(int ch, FILE* f) { return fputc(ch, f); }
int putchar(int ch) { return fputc(ch, stdout); }
int fflush(FILE* f) {
  (void)f;
  return 0;
}
