/* Compares the exact conversion helpers, the reciprocal estimates and the
 * FPX1 native attempts of the generated runtime with the results that
 * qemu-aarch64 gave for the same operations (fp_reference_gen.c).
 *
 * Usage: fp_reference_check <reference file> [--expect-host N] [--expect-fma64 N]
 *
 * Conversions and estimates must match bit for bit, FPSR included. A native
 * attempt may refuse, but when it keeps a result, that result must be qemu's
 * and qemu must have raised no flag but IXC. Each attempt must succeed
 * somewhere when the build has a native path for it, and nowhere otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dudori_runtime.h"
#include "fp_forms.h"
#include "fp_reference.h"

/* Replays each record of the reference file through the runtime and keeps score per form in
   tallies. main reads one FpRecord at a time and hands it to check, which calls convert for
   conversions and estimates or attempt for the native paths, and sends any mismatch to report. All
   of them index fp_forms and tallies with r->form, so main must range-check it first. Once the
   file is read, main turns the tallies into the exit status: 1 for differences or unmet
   expectations, while a usage error, an unopenable file or a bad record gives 2. */
typedef struct Tally { unsigned long cases, wrong, native; } Tally;

static Tally tallies[FP_FORM_COUNT];

static void report(const FpRecord* r, uint64_t got, uint32_t got_fpsr, const char* what) {
    Tally* t = &tallies[r->form];
    /* The count rises before the test, so the first eight mismatches of a form are printed and
       later ones still reach the total in main. */
    if (++t->wrong > 8) return;
    fprintf(stderr,
            "%s %s fbits %u fpcr %08x a %016llx b %016llx z %016llx: "
            "qemu %016llx fpsr %02x, ours %016llx fpsr %02x\n",
            what, fp_forms[r->form].name, r->fbits, r->fpcr, (unsigned long long)r->a,
            (unsigned long long)r->b, (unsigned long long)r->z, (unsigned long long)r->result,
            r->fpsr, (unsigned long long)got, got_fpsr);
}

static uint64_t convert(const FpRecord* r, uint64_t* fpsr) {
    const FpForm* f = &fp_forms[r->form];
    GuestContext c;
    switch (f->kind) {
    case FP_TO_INT:
        return dudori_fp_to_int(r->a, f->fp_bits, f->int_bits, f->is_signed, f->rmode, r->fpcr,
                                fpsr);
    case FP_TO_FIXED:
        return dudori_fp_to_fixed(r->a, f->fp_bits, f->int_bits, r->fbits, f->is_signed, r->fpcr,
                                  fpsr);
    /* Both kinds share one helper because an integer is a fixed-point number with fbits 0, which
       is what the generator records for a form with a single stub. */
    case FP_FROM_INT:
    case FP_FROM_FIXED:
        return dudori_fixed_to_fp(r->a, f->fp_bits, f->int_bits, r->fbits, f->is_signed, r->fpcr,
                                  fpsr);
    default:
        /* The estimate helper reads FPCR from a guest context and leaves its flags there. Zeroing
           the context makes c.fpsr hold only what this one operation raised. */
        memset(&c, 0, sizeof c);
        c.fpcr = r->fpcr;
        {
            uint64_t v = dudori_fp_estimate(&c, r->a, (unsigned)f->fp_bits, f->op);
            *fpsr = c.fpsr;
            return v;
        }
    }
}

/* Whether this build has a native path for the operation at all. */
static int has_native(const FpForm* f) {
    if (DUDORI_FPX_HOST == 0) return 0;
    /* These three operations have a separate switch in 64 bits, so a build can have native add or
       divide and still lack them. */
    if (f->fp_bits == 64 && (f->op == FPX_FMA || f->op == FPX_RECPS || f->op == FPX_RSQRTS))
        return DUDORI_FPX_FMA64;
    return 1;
}

/* Returns nonzero when the runtime kept a native result in *v. No FPCR is passed, which is why the
   generator records these forms under FPCR 0 only. */
static int attempt(const FpRecord* r, uint64_t* v) {
    const int d = fp_forms[r->form].fp_bits == 64;
    switch (fp_forms[r->form].op) {
    case FPX_ADD: return d ? dudori_fpx_add64(r->a, r->b, v) : dudori_fpx_add32(r->a, r->b, v);
    case FPX_SUB: return d ? dudori_fpx_sub64(r->a, r->b, v) : dudori_fpx_sub32(r->a, r->b, v);
    case FPX_MUL: return d ? dudori_fpx_mul64(r->a, r->b, v) : dudori_fpx_mul32(r->a, r->b, v);
    case FPX_DIV: return d ? dudori_fpx_div64(r->a, r->b, v) : dudori_fpx_div32(r->a, r->b, v);
    case FPX_FMA:
        return d ? dudori_fpx_fma64(r->a, r->b, r->z, v) : dudori_fpx_fma32(r->a, r->b, r->z, v);
    case FPX_RECPS:
        return d ? dudori_fpx_recps64(r->a, r->b, v) : dudori_fpx_recps32(r->a, r->b, v);
    case FPX_RSQRTS:
        return d ? dudori_fpx_rsqrts64(r->a, r->b, v) : dudori_fpx_rsqrts32(r->a, r->b, v);
    default: return d ? dudori_fpx_sqrt64(r->a, v) : dudori_fpx_sqrt32(r->a, v);
    }
}

static void check(const FpRecord* r) {
    const FpForm* f = &fp_forms[r->form];
    tallies[r->form].cases++;
    if (f->kind != FP_FPX) {
        uint64_t fpsr = 0;
        uint64_t got = convert(r, &fpsr);
        /* fpsr is compared at its full 64 bits against the 32-bit record, so a stray high bit also
           counts as a difference. */
        if (got != r->result || fpsr != r->fpsr) report(r, got, (uint32_t)fpsr, "differs:");
        return;
    }
    {
        /* A marker value, so that an attempt that refuses and yet writes to its output is noticed. */
        const uint64_t untouched = UINT64_C(0x5a5a5a5a5a5a5a5a);
        uint64_t v = untouched;
        if (!attempt(r, &v)) {
            if (v != untouched) report(r, v, 0, "refused but wrote:");
            return;
        }
        tallies[r->form].native++;
        /* 16 is IXC. A recorded FPSR of 0x10 is acceptable, but 0x11 adds IOC, and a native result
           kept there would have lost that flag. */
        if (v != r->result || (r->fpsr & ~16u) != 0) report(r, v, 0, "native kept a wrong result:");
    }
}

int main(int argc, char** argv) {
    FILE* in;
    FpRecord r;
    unsigned long total = 0, wrong = 0;
    /* -1 stands for no expectation, so 0 can still be demanded explicitly. */
    int expect_host = -1, expect_fma64 = -1, i, failed = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: %s <reference> [--expect-host N] [--expect-fma64 N]\n", argv[0]);
        return 2;
    }
    for (i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--expect-host")) expect_host = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--expect-fma64")) expect_fma64 = atoi(argv[i + 1]);
    }
    /* A wrong configuration marks the run as failed but lets the records be compared, so one run
       shows both kinds of trouble. */
    if (expect_host >= 0 && expect_host != DUDORI_FPX_HOST) {
        fprintf(stderr, "DUDORI_FPX_HOST is %d, expected %d\n", DUDORI_FPX_HOST, expect_host);
        failed = 1;
    }
    if (expect_fma64 >= 0 && expect_fma64 != DUDORI_FPX_FMA64) {
        fprintf(stderr, "DUDORI_FPX_FMA64 is %d, expected %d\n", DUDORI_FPX_FMA64, expect_fma64);
        failed = 1;
    }
#if DUDORI_FPX_FMA64 && defined(__x86_64__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) {
        fprintf(stderr, "DUDORI_FPX_FMA64 is 1 on a host without FMA\n");
        failed = 1;
    }
#endif
    in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    while (fread(&r, sizeof r, 1, in) == 1) {
        if (r.form >= FP_FORM_COUNT) {
            fprintf(stderr, "bad record %lu\n", total);
            return 2;
        }
        check(&r);
        ++total;
    }
    fclose(in);
    for (i = 0; i < FP_FORM_COUNT; ++i) {
        const FpForm* f = &fp_forms[i];
        const Tally* t = &tallies[i];
        wrong += t->wrong;
        /* Without this an empty reference file would pass, since it produces no differences. */
        if (t->cases == 0) {
            fprintf(stderr, "%s: no cases\n", f->name);
            failed = 1;
        }
        if (f->kind != FP_FPX) continue;
        printf("%-14s %7lu cases, native kept %7lu\n", f->name, t->cases, t->native);
        /* A build with a native path must keep at least one result, or the attempts could refuse
           everything and go unnoticed; a build without one must keep none. */
        if (has_native(f) ? t->native == 0 : t->native != 0) {
            fprintf(stderr, "%s: native kept %lu results in a build %s a native path\n", f->name,
                    t->native, has_native(f) ? "with" : "without");
            failed = 1;
        }
    }
    printf("%lu cases, %lu differences (DUDORI_FPX_HOST %d, DUDORI_FPX_FMA64 %d)\n", total, wrong,
           DUDORI_FPX_HOST, DUDORI_FPX_FMA64);
    return failed || wrong ? 1 : 0;
}
