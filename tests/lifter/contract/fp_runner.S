/* uint64_t fp_run_case(uint64_t stub, uint64_t fpcr, uint64_t a, uint64_t b,
 *                      uint64_t z, uint64_t* fpsr): runs one stub under the
 * given FPCR with FPSR cleared, returns x0 of the stub and stores the FPSR. */
    .text
    .globl fp_run_case
    .type fp_run_case, %function
fp_run_case:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x5, [sp, #16]
    mov x9, x0
    msr fpcr, x1
    msr fpsr, xzr
    mov x0, x2
    mov x1, x3
    mov x2, x4
    blr x9
    mrs x10, fpsr
    msr fpcr, xzr
    ldr x5, [sp, #16]
    str x10, [x5]
    ldp x29, x30, [sp], #32
    ret
    .size fp_run_case, .-fp_run_case
