/* Pattern matching: a backtracking matcher over a small regular-expression
   language (literals, ".", classes "[a-z0-9_]" and "[^...]", groups with
   alternatives, the quantifiers "*", "+", "?" and "{m,n}", the anchors "^"
   and "$"), compiled into nodes and matched by recursion with a chain of
   continuations, over generated log lines. Greedy, leftmost first. */
#include <string.h>

#include "bench.h"

/* Compiles patterns into nodes linked by index and searches text by recursive backtracking.
   parse_alternatives, parse_seq and parse_atom call one another to build the nodes; match_seq
   walks them, hands groups to match_group and, at the end of a sequence, lets resume continue with
   the enclosing group. In the matcher a returned pointer is the end of the match, and 0 makes the
   caller try its next choice. main folds each match into a checksum. */
#define MAX_NODES 64
#define MAX_ALTERNATIVES 4
#define UNBOUNDED 0x7fffffff

enum { CHAR, ANY, CLASS, GROUP, END };

/* next is the index of the following node in Regex.nodes, -1 at the end of a sequence. min and max
   bound the repeats and are both 1 without a quantifier. */
typedef struct {
  int kind, min, max, next;
  uint8_t set[32];                  /* CLASS: the bytes it matches */
  int alternative[MAX_ALTERNATIVES]; /* GROUP: first node of each (-1: empty) */
  int alternatives;
  char ch;
} Node;

typedef struct {
  Node nodes[MAX_NODES];
  int count, first, anchored;
} Regex;

/* What runs once an alternative of a group ends: another turn of the
   group, which has had `iter` turns, the last one starting at `start`. */
typedef struct Cont {
  int node, iter;
  const char* start;
  /* The links live in the stack frames of match_group, so a Cont is valid only while the call that
     made it runs. */
  const struct Cont* next;
} Cont;

/* --- Compiling --- */

static const char* parse_seq(Regex* r, const char* p, int* first);

static int new_node(Regex* r, int kind) {
  if (r->count == MAX_NODES) {
    printf("pattern too long\n");
    exit(1);
  }
  Node* n = &r->nodes[r->count];
  memset(n, 0, sizeof *n);
  n->kind = kind;
  n->min = n->max = 1;
  n->next = -1;
  return r->count++;
}

/* One bit for each byte value: 'a' is 97, so byte 12, bit 1. */
static void set_add(uint8_t* set, int c) { set[c >> 3] |= (uint8_t)(1 << (c & 7)); }

static const char* parse_class(Node* n, const char* p) {
  int negate = *p == '^';
  if (negate) p++;
  while (*p && *p != ']') {
    int lo = (uint8_t)*p++;
    int hi = lo;
    /* A dash makes a range only when an end follows it: "a-z" covers 97 to 122, while in "[a-]"
       the dash stands for itself. */
    if (*p == '-' && p[1] && p[1] != ']') {
      hi = (uint8_t)p[1];
      p += 2;
    }
    for (int c = lo; c <= hi; c++) set_add(n->set, c);
  }
  if (negate)
    for (int i = 0; i < 32; i++) n->set[i] = (uint8_t)~n->set[i];
  n->set[0] &= 0xfe; /* never the terminating zero */
  return *p ? p + 1 : p;
}

static int parse_number(const char** p) {
  int v = 0;
  while (**p >= '0' && **p <= '9') v = v * 10 + (*(*p)++ - '0');
  return v;
}

/* Without a quantifier p comes back unchanged and the node keeps its single turn. "{3}" gives 3
   and 3, "{2,4}" gives 2 and 4, "{3,}" gives 3 and UNBOUNDED. */
static const char* parse_quantifier(Node* n, const char* p) {
  if (*p == '*') n->min = 0, n->max = UNBOUNDED;
  else if (*p == '+') n->min = 1, n->max = UNBOUNDED;
  else if (*p == '?') n->min = 0, n->max = 1;
  else if (*p == '{') {
    p++;
    n->min = parse_number(&p);
    n->max = n->min;
    if (*p == ',') {
      p++;
      n->max = *p == '}' ? UNBOUNDED : parse_number(&p);
    }
    if (*p != '}') {
      printf("bad repeat\n");
      exit(1);
    }
  } else {
    return p;
  }
  return p + 1;
}

/* The alternatives of group node g, up to its ")" or the pattern's end. */
static const char* parse_alternatives(Regex* r, const char* p, int g) {
  for (;;) {
    int first;
    p = parse_seq(r, p, &first);
    if (r->nodes[g].alternatives == MAX_ALTERNATIVES) {
      printf("too many alternatives\n");
      exit(1);
    }
    r->nodes[g].alternative[r->nodes[g].alternatives++] = first;
    if (*p != '|') return p;
    p++;
  }
}

static const char* parse_atom(Regex* r, const char* p, int* index) {
  int i;
  if (*p == '(') {
    i = new_node(r, GROUP);
    p = parse_alternatives(r, p + 1, i);
    if (*p == ')') p++;
  } else if (*p == '[') {
    i = new_node(r, CLASS);
    p = parse_class(&r->nodes[i], p + 1);
  } else if (*p == '.') {
    i = new_node(r, ANY);
    p++;
  } else if (*p == '$') {
    i = new_node(r, END);
    p++;
  } else {
    /* A backslash makes the next character a literal, so "\." matches a dot instead of becoming an
       ANY node. */
    if (*p == '\\' && p[1]) p++;
    i = new_node(r, CHAR);
    r->nodes[i].ch = *p++;
  }
  *index = i;
  return parse_quantifier(&r->nodes[i], p);
}

static const char* parse_seq(Regex* r, const char* p, int* first) {
  int last = -1;
  *first = -1;
  while (*p && *p != '|' && *p != ')') {
    int i;
    p = parse_atom(r, p, &i);
    if (last < 0) *first = i;
    else r->nodes[last].next = i;
    last = i;
  }
  return p;
}

static void compile(Regex* r, const char* pattern) {
  r->count = 0;
  /* "^" is an anchor only as the pattern's first character; it gets no node, and parsing starts
     just after it. */
  r->anchored = *pattern == '^';
  r->first = new_node(r, GROUP); /* the whole pattern: one turn of its alternatives */
  parse_alternatives(r, pattern + r->anchored, r->first);
}

/* --- Matching --- */

static const char* match_seq(const Regex* r, int node, const char* s, const Cont* k);

/* Tests one character against a CHAR, ANY or CLASS node; match_seq deals with GROUP and END before
   it gets here. */
static int single(const Node* n, char c) {
  if (n->kind == CHAR) return c == n->ch;
  if (n->kind == ANY) return c != 0;
  return (n->set[(uint8_t)c >> 3] >> (c & 7)) & 1;
}

/* Tries another turn before leaving the group, which makes it greedy. For "(a|ab)*b" on "ab" the
   first turn takes "a", a second turn fails at "b", and the group is left so that the final "b"
   matches. */
static const char* match_group(const Regex* r, int g, int iter, const char* s, const Cont* k) {
  const Node* n = &r->nodes[g];
  if (iter < n->max) {
    Cont again = {g, iter + 1, s, k};
    for (int a = 0; a < n->alternatives; a++) {
      const char* e = match_seq(r, n->alternative[a], s, &again);
      if (e) return e;
    }
  }
  if (iter >= n->min) return match_seq(r, n->next, s, k);
  return 0;
}

/* Runs the continuation: the rest of the pattern after a sequence. */
static const char* resume(const Regex* r, const char* s, const Cont* k) {
  if (!k) return s;
  /* Without this test a group under "*" whose body can match nothing would recurse at the same
     place forever. The whole pattern is a group too, so an empty match is never reported. */
  if (s == k->start) return 0; /* a turn that matched nothing */
  return match_group(r, k->node, k->iter, s, k->next);
}

static const char* match_seq(const Regex* r, int node, const char* s, const Cont* k) {
  if (node < 0) return resume(r, s, k);
  const Node* n = &r->nodes[node];
  if (n->kind == GROUP) return match_group(r, node, 0, s, k);
  if (n->kind == END) return *s ? 0 : match_seq(r, n->next, s, k);
  /* Takes as many characters as allowed, then gives them back one by one: "[a-z]+" on "abc" tries
     the rest of the pattern after 3, 2 and 1. With fewer than min the second loop does not run and
     the node fails. */
  int count = 0;
  while (count < n->max && s[count] && single(n, s[count])) count++;
  for (int i = count; i >= n->min; i--) {
    const char* e = match_seq(r, n->next, s + i, k);
    if (e) return e;
  }
  return 0;
}

/* The leftmost match in the line: its start, or 0; `end` its end. */
static const char* search(const Regex* r, const char* line, const char** end) {
  for (const char* s = line;; s++) {
    const char* e = match_seq(r, r->first, s, 0);
    if (e) {
      *end = e;
      return s;
    }
    /* An anchored pattern gets one start only. Others are tried at each position, the terminator
       included. */
    if (r->anchored || !*s) return 0;
  }
}

/* --- The work --- */

static const char* const kWords[] = {
    "error", "warn",  "info",  "debug", "user",  "admin", "root", "cache", "disk", "net",  "alpha",
    "beta",  "gamma", "delta", "aaab",  "abab",  "xyz",   "mail", "host",  "org",  "com",  "zzz"};
static const char* const kPatterns[] = {
    "^(error|warn) [a-z]+",
    "[a-z]+@[a-z]+\\.(com|org)",
    "([0-9]+\\.){3}[0-9]+",
    "(a|ab)*b",
    ".*x.*y.*z",
    "(ab|a)(ba|b)*c?",
    "[^ ]+ [^ ]+ [0-9]{2,4}$",
    "d(e|i)l?ta|gam+a",
    "(user|admin|root) (disk|net|cache)+",
    "[a-z]*q[a-z]*",
    "([a-z]+ ){3,5}[0-9]",
    "h.?st( [a-z]{3,})+",
};
#define PATTERNS (sizeof kPatterns / sizeof kPatterns[0])
#define WORDS (sizeof kWords / sizeof kWords[0])

static char* put_number(char* p, unsigned v) {
  char digits[12];
  int n = 0;
  /* Digits come out lowest first, 407 as 7, 0, 4, so the second loop writes them backwards. No
     terminator is added; the caller goes on from the returned pointer. */
  do digits[n++] = (char)('0' + v % 10), v /= 10;
  while (v);
  while (n) *p++ = digits[--n];
  return p;
}

/* One line of 4 to 11 fields: words, numbers, dotted quads, addresses. */
static void make_line(char* line, uint64_t* state) {
  char* p = line;
  int fields = 4 + (int)(bench_random(state) % 8);
  for (int f = 0; f < fields; f++) {
    uint64_t r = bench_random(state);
    if (f) *p++ = ' ';
    switch (r % 8) {
      case 0: p = put_number(p, (unsigned)(r >> 40) % 10000); break;
      case 1:
        for (int q = 0; q < 4; q++) {
          if (q) *p++ = '.';
          p = put_number(p, (unsigned)(r >> (16 + 8 * q)) & 255);
        }
        break;
      case 2: {
        const char* a = kWords[(r >> 8) % WORDS];
        const char* b = kWords[(r >> 16) % WORDS];
        const char* d = (r >> 24) & 1 ? "com" : "org";
        /* strcpy returns its destination, so p moves onto the copied terminator and the next write
           replaces it. */
        p += strlen(strcpy(p, a));
        *p++ = '@';
        p += strlen(strcpy(p, b));
        *p++ = '.';
        p += strlen(strcpy(p, d));
        break;
      }
      /* Remainders 3 to 7 end here, so about five fields in eight are plain words. */
      default: p += strlen(strcpy(p, kWords[(r >> 8) % WORDS]));
    }
  }
  *p = 0;
}

int main(int argc, char** argv) {
  long lines = bench_size(argc, argv, 25000, 10000000);
  static Regex regex[PATTERNS];
  for (unsigned i = 0; i < PATTERNS; i++) compile(&regex[i], kPatterns[i]);
  uint64_t state = 0xc0ffee11;
  uint64_t sum = 0, matches = 0;
  /* Enough for the longest line: 11 fields of at most 15 characters, 10 spaces and the terminator
     make 176. */
  char line[256];
  for (long l = 0; l < lines; l++) {
    make_line(line, &state);
    for (unsigned i = 0; i < PATTERNS; i++) {
      const char* s = line;
      const char* end;
      const char* at;
      while ((at = search(&regex[i], s, &end)) != 0) {
        matches++;
        /* Packs length, start and pattern into separate bits, which works because a line stays
           under 256 characters: pattern 2 matching 3 characters at 5 gives 131072 + 1280 + 3. */
        sum = bench_mix(sum, (uint64_t)(at - line) << 8 | (uint64_t)(end - at) | (uint64_t)i << 16);
        /* search takes s for the line's start, so going on with an anchored pattern would let "^"
           match in mid-line. */
        if (regex[i].anchored || !*end) break;
        /* Going on from the end keeps the matches of one pattern from overlapping. */
        s = end > at ? end : at + 1;
      }
    }
  }
  printf("regex %ld %llu %016llx\n", lines, (unsigned long long)matches, (unsigned long long)sum);
  return 0;
}
