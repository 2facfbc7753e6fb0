/* Record of the reference file written by the AArch64 generator under qemu
 * and read by the host checker. */
#pragma once
#include <stdint.h>

typedef struct FpRecord {
    uint16_t form;  /* index into fp_forms */
    uint8_t fbits;  /* fraction bits of the fixed-point forms, else 0 */
    uint8_t unused;
    uint32_t fpcr;  /* FPCR the operation ran under */
    uint64_t a, b, z; /* operands as bit patterns (b, z only for FPX forms) */
    uint64_t result;
    uint32_t fpsr;  /* FPSR after the operation, cleared before it */
    uint32_t unused2;
} FpRecord;

typedef char fp_record_size_check[sizeof(FpRecord) == 48 ? 1 : -1];

#define FP_FPCR_FZ (1u << 24)
#define FP_FPCR_DN (1u << 25)
/* The 16 FPCR settings: RMode 0-3 times FZ times DN. */
#define FP_FPCR_CONFIG(i) (((uint32_t)((i) & 3) << 22) | (((i) & 4) ? FP_FPCR_FZ : 0) | \
                           (((i) & 8) ? FP_FPCR_DN : 0))
