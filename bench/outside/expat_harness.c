/* expat over a generated XML document: elements, attributes, character
   data, entities and CDATA, parsed in chunks by handlers that count and
   hash what they see. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "expat.h"
#include "generated_text.h"

/* Power-of-two size classes over one arena, each with its own free list; a
   block's class stands in the 16 bytes in front of it (expat's free and
   realloc are not told the size). */
static char arena[64 << 20] __attribute__((aligned(16)));
static size_t arena_used;
static void* free_lists[40];

/* Finds the smallest k whose block of 2^k bytes holds n plus the 16-byte header: n = 100 needs
   116, so k = 7 and a block of 128. */
static int ClassOf(size_t n) {
    int k = 4;
    while (((size_t)1 << k) < n + 16) ++k;
    return k;
}

static void* Alloc(size_t n) {
    int k = ClassOf(n);
    char* q = free_lists[k];
    if (q) {
        /* The first word of a free block links to the next one; in a used block the same word
           holds the class. */
        free_lists[k] = *(void**)q;
    } else {
        size_t bytes = (size_t)1 << k;
        /* Blocks are never split or joined. Each size is a multiple of 16, so the address returned
           stays 16-byte aligned. */
        if (arena_used + bytes > sizeof arena) return 0;
        q = arena + arena_used;
        arena_used += bytes;
    }
    *(size_t*)q = (size_t)k;
    return q + 16;
}

static void Free(void* p) {
    if (!p) return;
    char* q = (char*)p - 16;
    /* The class must be read first, as the link written next overwrites it. */
    int k = (int)*(size_t*)q;
    *(void**)q = free_lists[k];
    free_lists[k] = q;
}

static void* Realloc(void* p, size_t n) {
    if (!p) return Alloc(n);
    /* What the block can hold, not what was asked for: class 7 gives 112 bytes. Requests up to
       that keep the block in place. */
    size_t old = ((size_t)1 << *(size_t*)((char*)p - 16)) - 16;
    if (n <= old) return p;
    void* r = Alloc(n);
    /* On failure the old block is left untouched and still belongs to the caller. */
    if (!r) return 0;
    memcpy(r, p, old);
    Free(p);
    return r;
}

/* These run on through all rounds, so the printed totals cover every parse of the document. */
static unsigned long hash = 5381, elements = 0, attributes = 0, chars = 0, depth_max = 0, depth = 0;

static void Mix(const char* s, int n) {
    for (int i = 0; i < n; ++i) hash = hash * 33 + (unsigned char)s[i];
}

static void XMLCALL Start(void* ud, const XML_Char* name, const XML_Char** atts) {
    (void)ud;
    ++elements;
    if (++depth > depth_max) depth_max = depth;
    Mix(name, (int)strlen(name));
    /* atts alternates names and values and ends with a null pointer. */
    for (; *atts; atts += 2) {
        ++attributes;
        Mix(atts[0], (int)strlen(atts[0]));
        Mix(atts[1], (int)strlen(atts[1]));
    }
}

static void XMLCALL End(void* ud, const XML_Char* name) {
    (void)ud;
    --depth;
    /* Only the first byte of the name goes into the hash. */
    Mix(name, 1);
}

/* The parser may deliver one run of text in several calls, without a terminator. Mixing byte by
   byte makes the hash and the count independent of where it is split. */
static void XMLCALL Text(void* ud, const XML_Char* s, int len) {
    (void)ud;
    chars += (unsigned long)len;
    Mix(s, len);
}

static char* doc;
static size_t doc_len, doc_cap;

static void Put(const char* s) {
    size_t n = strlen(s);
    /* The first call finds doc null, which Realloc treats as a plain allocation. Adding n before
       doubling makes any single string fit. The buffer has no terminator; doc_len gives its end. */
    if (doc_len + n >= doc_cap) {
        doc_cap = (doc_cap + n) * 2;
        doc = Realloc(doc, doc_cap);
    }
    memcpy(doc + doc_len, s, n);
    doc_len += n;
}

/* A node with up to four children a level, five levels deep. */
static void Tree(int level) {
    char b[128];
    /* Level 5 gets no children, which ends the recursion. */
    int kids = level < 5 ? 1 + (int)(generated_next() % 4) : 0;
    unsigned id = generated_next() % 100000, kind = generated_next() % 7;
    snprintf(b, sizeof b, "<node id=\"%u\" kind=\"k%u\" level='%d'>", id, kind, level);
    Put(b);
    /* The entities and character references reach Text decoded, as in "text 7 & <more> AB". */
    snprintf(b, sizeof b, "text %u &amp; &lt;more&gt; &#65;&#x42;", generated_next() % 1000);
    Put(b);
    if (generated_next() % 5 == 0) Put("<![CDATA[raw <data> & stuff]]>");
    for (int i = 0; i < kids; ++i) Tree(level + 1);
    Put("</node>\n");
}

int main(int argc, char** argv) {
    int trees = argc > 1 ? atoi(argv[1]) : 100, rounds = argc > 2 ? atoi(argv[2]) : 1;
    Put("<?xml version=\"1.0\"?>\n<!DOCTYPE doc [<!ENTITY greet \"hello world\">]>\n<doc>&greet;\n");
    for (int i = 0; i < trees; ++i) Tree(0);
    Put("</doc>\n");
    XML_Memory_Handling_Suite mem = {Alloc, Realloc, Free};
    for (int r = 0; r < rounds; ++r) {
        XML_Parser p = XML_ParserCreate_MM(NULL, &mem, NULL);
        /* A fixed salt keeps the parser's hash tables alike from run to run; it must be set before
           parsing starts. */
        XML_SetHashSalt(p, 12345);
        XML_SetElementHandler(p, Start, End);
        XML_SetCharacterDataHandler(p, Text);
        /* Each round uses larger chunks, 4096 then 4608, so the boundaries cut the document at
           different places. */
        size_t chunk = 4096 + (size_t)r * 512;
        for (size_t at = 0; at < doc_len; at += chunk) {
            size_t n = doc_len - at < chunk ? doc_len - at : chunk;
            /* The last argument is true only for the chunk that reaches doc_len, telling the
               parser that the document ends there. */
            if (XML_Parse(p, doc + at, (int)n, at + n == doc_len) == XML_STATUS_ERROR) {
                printf("parse error at line %lu: %s\n", (unsigned long)XML_GetCurrentLineNumber(p),
                       XML_ErrorString(XML_GetErrorCode(p)));
                return 1;
            }
        }
        /* Returns the parser's blocks to the free lists, from which the next round draws. */
        XML_ParserFree(p);
    }
    printf("expat %d x %d: %zu bytes, %lu elements, %lu attributes, %lu chars, depth %lu, hash %lx\n", trees, rounds,
           doc_len, elements, attributes, chars, depth_max, hash);
    return 0;
}
