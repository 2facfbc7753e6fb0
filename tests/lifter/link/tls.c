/* Link fixture with a thread-local import: its TLS_TPREL64 relocation is
   one the link does not apply. */

extern __thread int thread_value __attribute__((tls_model("initial-exec")));

int module_main(void) { return thread_value; }
