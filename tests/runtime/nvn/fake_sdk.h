/* A fake NVN SDK inside the fixture game module (funcs.c includes it with
 * FIXTURE_NVN_SDK): "lifted" functions at 0x600 + 16 k that answer with
 * fixed encodings and append every call to a log the tests read back
 * (fixture_nvn_calls). Uses funcs.c's LOAD64 and STORE64. */
#include <string.h>

#define FAKE_BASE 0x8000000ULL

struct FixtureNvnCall {
    char function[40];
    uint64_t x0, x1, x2, x3;
    char name[40];           /* the string at the name argument, if any */
    unsigned char bytes[32]; /* the 32 bytes at the name argument, if any */
};

struct FixtureNvnCall fixture_nvn_calls[512];
unsigned fixture_nvn_call_count;

static void fake_read_bytes(GuestContext* c, uint64_t address, unsigned char* out, unsigned count) {
    unsigned i;
    for (i = 0; i < count; i += 8) {
        uint64_t word = LOAD64(c, address + i);
        unsigned k;
        for (k = 0; k < 8 && i + k < count; ++k) out[i + k] = (unsigned char)(word >> (8 * k));
    }
}

static struct FixtureNvnCall* fake_log(GuestContext* c, const char* function, uint64_t name_address) {
    struct FixtureNvnCall* call = &fixture_nvn_calls[fixture_nvn_call_count++ % 512];
    memset(call, 0, sizeof *call);
    strncpy(call->function, function, sizeof call->function - 1);
    call->x0 = c->x[0];
    call->x1 = c->x[1];
    call->x2 = c->x[2];
    call->x3 = c->x[3];
    if (name_address != 0) {
        fake_read_bytes(c, name_address, call->bytes, sizeof call->bytes);
        fake_read_bytes(c, name_address, (unsigned char*)call->name, sizeof call->name - 1);
    }
    return call;
}

#define FAKE_RETURN(value) \
    do { \
        c->x[0] = (value); \
        c->pc = c->x[30]; \
    } while (0)

/* nvnBootstrapLoader (0x600): only nvnDeviceGetProcAddress. */
void fn_600(GuestContext* c) {
    struct FixtureNvnCall* call = fake_log(c, "nvnBootstrapLoader", c->x[0]);
    FAKE_RETURN(strcmp(call->name, "nvnDeviceGetProcAddress") == 0 ? FAKE_BASE + 0x610 : 0);
}

static const struct {
    const char* name;
    uint64_t offset;
} kFakeProcs[] = {
    {"nvnDeviceGetInteger", 0x620},
    {"nvnDeviceGetTextureHandle", 0x630},
    {"nvnDeviceGetSeparateSamplerHandle", 0x640},
    {"nvnMemoryPoolBuilderGetMemory", 0x650},
    {"nvnMemoryPoolBuilderGetSize", 0x660},
    {"nvnMemoryPoolBuilderGetFlags", 0x670},
    {"nvnMemoryPoolGetBufferAddress", 0x680},
};

/* nvnDeviceGetProcAddress (0x610): the functions above, else 0. */
void fn_610(GuestContext* c) {
    struct FixtureNvnCall* call = fake_log(c, "nvnDeviceGetProcAddress", c->x[1]);
    uint64_t answer = 0;
    unsigned i;
    for (i = 0; i < sizeof kFakeProcs / sizeof kFakeProcs[0]; ++i) {
        if (strcmp(call->name, kFakeProcs[i].name) == 0) answer = FAKE_BASE + kFakeProcs[i].offset;
    }
    FAKE_RETURN(answer);
}

/* nvnDeviceGetInteger (0x620): the 32-bit value 0x1000 + key at x2. */
void fn_620(GuestContext* c) {
    uint64_t word;
    fake_log(c, "nvnDeviceGetInteger", 0);
    word = LOAD64(c, c->x[2]);
    STORE64(c, c->x[2], (word & ~0xffffffffULL) | (0x1000 + (c->x[1] & 0xffffffff)));
    c->pc = c->x[30];
}

/* nvnDeviceGetTextureHandle (0x630): sampler << 20 | texture. */
void fn_630(GuestContext* c) {
    fake_log(c, "nvnDeviceGetTextureHandle", 0);
    FAKE_RETURN(((c->x[2] & 0xfff) << 20) | (c->x[1] & 0xfffff));
}

/* nvnDeviceGetSeparateSamplerHandle (0x640): sampler << 20. */
void fn_640(GuestContext* c) {
    fake_log(c, "nvnDeviceGetSeparateSamplerHandle", 0);
    FAKE_RETURN((c->x[1] & 0xfff) << 20);
}

/* The pool builder's getters (0x650 to 0x670), on the layer's own layout. */
void fn_650(GuestContext* c) {
    fake_log(c, "nvnMemoryPoolBuilderGetMemory", 0);
    FAKE_RETURN(LOAD64(c, c->x[0] + 16));
}
void fn_660(GuestContext* c) {
    fake_log(c, "nvnMemoryPoolBuilderGetSize", 0);
    FAKE_RETURN(LOAD64(c, c->x[0] + 24));
}
void fn_670(GuestContext* c) {
    fake_log(c, "nvnMemoryPoolBuilderGetFlags", 0);
    FAKE_RETURN(LOAD64(c, c->x[0] + 8) & 0xffffffff);
}

/* nvnMemoryPoolGetBufferAddress (0x680): the driver's GPU address, kept at
 * byte 0x20 of its pool object. */
void fn_680(GuestContext* c) {
    fake_log(c, "nvnMemoryPoolGetBufferAddress", 0);
    FAKE_RETURN(LOAD64(c, c->x[0] + 0x20));
}

#define FIXTURE_NVN_SDK_ENTRIES \
    {0x600ULL, fn_600}, {0x610ULL, fn_610}, {0x620ULL, fn_620}, {0x630ULL, fn_630}, {0x640ULL, fn_640}, \
        {0x650ULL, fn_650}, {0x660ULL, fn_660}, {0x670ULL, fn_670}, {0x680ULL, fn_680},
