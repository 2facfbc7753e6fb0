/* What the generated runtime source gives a lifted module, as far as the
 * fixture functions need it: the module base, the trace slot, and the
 * out-of-line loads and stores, which go to the host memory bridge. The
 * parenthesised names keep the direct form's macros of the same names out. */
#include "zr_funcs.h"

uint64_t g_module_base = 0;
_Thread_local uint64_t rt_trace_pc = 0;

uint64_t(dudori_load64)(GuestContext* c, uint64_t a) { return c->host_mem->load(c->host_mem->user, a, 8); }

void(dudori_store64)(GuestContext* c, uint64_t a, uint64_t v) { c->host_mem->store(c->host_mem->user, a, 8, v); }
