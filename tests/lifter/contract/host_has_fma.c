/* Configure-time probe: exits 0 when the CPU running the build has FMA. */
int main(void) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") ? 0 : 1;
#else
    return 1;
#endif
}
