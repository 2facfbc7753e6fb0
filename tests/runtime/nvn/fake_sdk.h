/* A fake NVN SDK inside the fixture game module (funcs.c includes it with
 * FIXTURE_NVN_SDK): "lifted" functions at 0x600 + 16 k that answer with
 * fixed encodings and append every call to a log the tests read back
 * (fixture_nvn_calls). Uses funcs.c's LOAD64 and STORE64. */
#include <string.h>

#define FAKE_BASE 0x8000000ULL

struct FixtureNvnCall {
    char function[40];
    uint64_t x0, x1, x2, x3;
    char name[48];           /* the string at the name argument, if any */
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
    {"nvnTextureBuilderGetTarget", 0x690},
    {"nvnTextureBuilderGetWidth", 0x6a0},
    {"nvnTextureBuilderGetHeight", 0x6b0},
    {"nvnTextureBuilderGetDepth", 0x6c0},
    {"nvnTextureBuilderGetLevels", 0x6d0},
    {"nvnTextureBuilderGetFormat", 0x6e0},
    {"nvnTextureBuilderGetFlags", 0x6f0},
    {"nvnTextureBuilderGetSamples", 0x700},
    {"nvnTextureBuilderGetStride", 0x710},
    {"nvnTextureBuilderGetDepthStencilMode", 0x720},
    {"nvnTextureGetTarget", 0x730},
    {"nvnTextureGetWidth", 0x740},
    {"nvnTextureGetHeight", 0x750},
    {"nvnTextureGetDepth", 0x760},
    {"nvnTextureGetLevels", 0x770},
    {"nvnTextureGetFormat", 0x780},
    {"nvnTextureGetFlags", 0x790},
    {"nvnTextureGetSamples", 0x7a0},
    {"nvnTextureGetStride", 0x7b0},
    {"nvnTextureGetStorageSize", 0x7c0},
    {"nvnTextureBuilderGetPackagedTextureLayout", 0x7d0},
    {"nvnTextureViewGetLevels", 0x7e0},
    {"nvnTextureViewGetLayers", 0x7f0},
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


/* The texture getters (0x690 on): builders on the layer's own layout; the
 * driver's texture object holds a builder image at byte 0 and its storage
 * size at byte 96; views on the layer's layout. */
#define FAKE_FIELD32(address, function, offset) \
    void fn_##address(GuestContext* c) { \
        fake_log(c, function, 0); \
        FAKE_RETURN(LOAD64(c, c->x[0] + (offset)) & 0xffffffffULL); \
    }
FAKE_FIELD32(690, "nvnTextureBuilderGetTarget", 44)
FAKE_FIELD32(6a0, "nvnTextureBuilderGetWidth", 48)
FAKE_FIELD32(6b0, "nvnTextureBuilderGetHeight", 52)
FAKE_FIELD32(6c0, "nvnTextureBuilderGetDepth", 56)
FAKE_FIELD32(6d0, "nvnTextureBuilderGetLevels", 60)
FAKE_FIELD32(6e0, "nvnTextureBuilderGetFormat", 64)
FAKE_FIELD32(6f0, "nvnTextureBuilderGetFlags", 40)
FAKE_FIELD32(700, "nvnTextureBuilderGetSamples", 68)
FAKE_FIELD32(710, "nvnTextureBuilderGetStride", 76)
FAKE_FIELD32(720, "nvnTextureBuilderGetDepthStencilMode", 72)
FAKE_FIELD32(730, "nvnTextureGetTarget", 44)
FAKE_FIELD32(740, "nvnTextureGetWidth", 48)
FAKE_FIELD32(750, "nvnTextureGetHeight", 52)
FAKE_FIELD32(760, "nvnTextureGetDepth", 56)
FAKE_FIELD32(770, "nvnTextureGetLevels", 60)
FAKE_FIELD32(780, "nvnTextureGetFormat", 64)
FAKE_FIELD32(790, "nvnTextureGetFlags", 40)
FAKE_FIELD32(7a0, "nvnTextureGetSamples", 68)
FAKE_FIELD32(7b0, "nvnTextureGetStride", 76)

static void fake_store32(GuestContext* c, uint64_t address, uint64_t value) {
    uint64_t word = LOAD64(c, address);
    STORE64(c, address, (word & ~0xffffffffULL) | (value & 0xffffffffULL));
}

void fn_7c0(GuestContext* c) {
    fake_log(c, "nvnTextureGetStorageSize", 0);
    FAKE_RETURN(LOAD64(c, c->x[0] + 96));
}

/* (builder, out): the layout word when byte 88 is set. */
void fn_7d0(GuestContext* c) {
    uint64_t present = LOAD64(c, c->x[0] + 88) & 0xff;
    fake_log(c, "nvnTextureBuilderGetPackagedTextureLayout", 0);
    fake_store32(c, c->x[1], present ? LOAD64(c, c->x[0] + 32) : 0);
    FAKE_RETURN(present);
}

/* (view, base, count) and (view, first, count), with the mask bit. */
void fn_7e0(GuestContext* c) {
    uint64_t word = LOAD64(c, c->x[0]);
    fake_log(c, "nvnTextureViewGetLevels", 0);
    fake_store32(c, c->x[1], (word >> 32) & 0xff);
    fake_store32(c, c->x[2], (word >> 40) & 0xff);
    FAKE_RETURN((word >> 56) & 1);
}
void fn_7f0(GuestContext* c) {
    uint64_t word = LOAD64(c, c->x[0]);
    fake_log(c, "nvnTextureViewGetLayers", 0);
    fake_store32(c, c->x[1], (uint64_t)(int64_t)(int16_t)(word & 0xffff));
    fake_store32(c, c->x[2], (uint64_t)(int64_t)(int16_t)((word >> 16) & 0xffff));
    FAKE_RETURN((word >> 57) & 1);
}

#define FIXTURE_NVN_SDK_ENTRIES \
    {0x600ULL, fn_600}, {0x610ULL, fn_610}, {0x620ULL, fn_620}, {0x630ULL, fn_630}, {0x640ULL, fn_640}, \
        {0x650ULL, fn_650}, {0x660ULL, fn_660}, {0x670ULL, fn_670}, {0x680ULL, fn_680}, \
        {0x690ULL, fn_690}, \
        {0x6a0ULL, fn_6a0}, \
        {0x6b0ULL, fn_6b0}, \
        {0x6c0ULL, fn_6c0}, \
        {0x6d0ULL, fn_6d0}, \
        {0x6e0ULL, fn_6e0}, \
        {0x6f0ULL, fn_6f0}, \
        {0x700ULL, fn_700}, \
        {0x710ULL, fn_710}, \
        {0x720ULL, fn_720}, \
        {0x730ULL, fn_730}, \
        {0x740ULL, fn_740}, \
        {0x750ULL, fn_750}, \
        {0x760ULL, fn_760}, \
        {0x770ULL, fn_770}, \
        {0x780ULL, fn_780}, \
        {0x790ULL, fn_790}, \
        {0x7a0ULL, fn_7a0}, \
        {0x7b0ULL, fn_7b0}, \
        {0x7c0ULL, fn_7c0}, \
        {0x7d0ULL, fn_7d0}, \
        {0x7e0ULL, fn_7e0}, \
        {0x7f0ULL, fn_7f0},
