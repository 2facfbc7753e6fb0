/* The layout of the shared records as the lifter's generated headers give
 * it (the mod-table types as the table source writes them): offset and size of every field, then the records' sizes and the
 * counter slots. Compared with the runtime's own header by abi_test.cpp. */
#include <stddef.h>

#include "zr_funcs.h"
#include "zr_mod_types.h"

#define FIELD(T, f) offsetof(T, f), sizeof(((T*)0)->f),
const size_t zr_abi_generated[] = {
#include "abi_fields.def"
    sizeof(GuestContext), sizeof(DudoriHostMem), sizeof(RtFunc), sizeof(RtSegment),
    DUDORI_MEM_FAST_PATH_HITS, DUDORI_MEM_GPU_TRACKED, DUDORI_MEM_DEBUG, DUDORI_MEM_OTHER, DUDORI_MEM_SLOT_COUNT,
};
const size_t zr_abi_generated_count = sizeof(zr_abi_generated) / sizeof(zr_abi_generated[0]);
