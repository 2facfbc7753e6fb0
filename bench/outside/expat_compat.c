/* What expat asks of the C library beside the test library's: the clock
   and the environment, which it reads for its hash salt (the harness sets
   one) and its debug switches. Both builds take these, so both run alike. */
struct timeval {
    long tv_sec;
    long tv_usec;
};
int gettimeofday(struct timeval* tv, void* tz) {
    (void)tz;
    tv->tv_sec = 0;
    tv->tv_usec = 0;
    return 0;
}
char* getenv(const char* name) {
    (void)name;
    return 0;
}
