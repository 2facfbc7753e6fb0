/* The stand-in SDK's state objects and builders: each keeps its state in the
 * object's own bytes, with the defaults and field widths of the NVN layer,
 * so that the layer's differential test finds both sides agreeing. Built
 * with NVN_SDK_SEEDED_BUG, the blend state's defaults name blend target 1:
 * the one difference that test must report. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "nvn_sdk.h"

/* Every state object and builder is a plain struct laid over memory the caller owns: setters pack
   their arguments into its fields, getters unpack the same bytes, and nothing is allocated.
   SetDefaults belongs ahead of the other setters, because several of them change only some bits of
   a byte or word and keep whatever the rest held. Builders that carry a device leave it alone in
   SetDefaults, so SetDevice may come before or after. Values are narrowed to their field without
   any error report. At the end, nvn_sdk_state_proc turns an "nvn" name into the matching function
   through one macro list, and a function absent from that list can't be found by name. */
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;

/* Returns a copy of the byte with one bit forced on or off, so callers must store the result. Any
   nonzero value of on sets the bit: with_bit(0x05, 1, 1) gives 0x07, and with_bit(0x07, 0, 0)
   gives 0x06. The shift binds tighter than the OR, and the cast brings the promoted result back to
   eight bits. */
static u8 with_bit(u8 byte, unsigned bit, int on) { return on ? (u8)(byte | 1u << bit) : (u8)(byte & ~(1u << bit)); }
/* The answer is exactly 0 or 1, so a flag set with, say, 4 reads back as 1. */
static int bit_of(u8 byte, unsigned bit) { return (byte >> bit) & 1; }

/* ---- Blend state: target, four functions, the equations' nibbles, the
 * advanced mode, and overlap (bits 0-1) with the two advanced flags. ---- */
typedef struct { u8 b[8]; } Blend;
/* Writes all eight bytes, so the object may hold anything beforehand. The equation byte 0x11
   unpacks to 1 for both colour and alpha, and the last byte 0x0c means overlap 0 with both
   advanced flags (bits 2 and 3) on. */
void nvn_sdk_BlendStateSetDefaults(Blend* s) {
    static const u8 defaults[8] = {0x00, 0x02, 0x01, 0x02, 0x01, 0x11, 0x00, 0x0c};
    memcpy(s->b, defaults, 8);
#ifdef NVN_SDK_SEEDED_BUG
    /* This has to follow the copy, which would otherwise put target 0 back. The other seven bytes
       stay as the table gives them. */
    s->b[0] = 1;
#endif
}
void nvn_sdk_BlendStateSetBlendTarget(Blend* s, int target) { s->b[0] = (u8)target; }
/* Each function gets a whole byte, so only the low eight bits of an argument survive to
   GetBlendFunc. */
void nvn_sdk_BlendStateSetBlendFunc(Blend* s, int src, int dst, int alpha_src, int alpha_dst) {
    s->b[1] = (u8)src;
    s->b[2] = (u8)dst;
    s->b[3] = (u8)alpha_src;
    s->b[4] = (u8)alpha_dst;
}
/* Colour goes in the low nibble and alpha in the high one: colour 3 and alpha 5 give 0x53. Masking
   both keeps an oversized value from spilling into its neighbour. */
void nvn_sdk_BlendStateSetBlendEquation(Blend* s, int colour, int alpha) {
    s->b[5] = (u8)((colour & 0xf) | (alpha & 0xf) << 4);
}
void nvn_sdk_BlendStateSetAdvancedMode(Blend* s, int mode) { s->b[6] = (u8)mode; }
/* Only bits 0 and 1 are replaced, because the two advanced flags share this byte. From the default
   0x0c, overlap 2 gives 0x0e. */
void nvn_sdk_BlendStateSetAdvancedOverlap(Blend* s, int overlap) { s->b[7] = (u8)((s->b[7] & ~3u) | (overlap & 3)); }
void nvn_sdk_BlendStateSetAdvancedPremultipliedSrc(Blend* s, u8 on) { s->b[7] = with_bit(s->b[7], 2, on); }
void nvn_sdk_BlendStateSetAdvancedNormalizedDst(Blend* s, u8 on) { s->b[7] = with_bit(s->b[7], 3, on); }
int nvn_sdk_BlendStateGetBlendTarget(const Blend* s) { return s->b[0]; }
void nvn_sdk_BlendStateGetBlendFunc(const Blend* s, int* src, int* dst, int* alpha_src, int* alpha_dst) {
    *src = s->b[1];
    *dst = s->b[2];
    *alpha_src = s->b[3];
    *alpha_dst = s->b[4];
}
/* The high nibble needs no mask, since nothing lies above it in a byte. */
void nvn_sdk_BlendStateGetBlendEquation(const Blend* s, int* colour, int* alpha) {
    *colour = s->b[5] & 0xf;
    *alpha = s->b[5] >> 4;
}
int nvn_sdk_BlendStateGetAdvancedMode(const Blend* s) { return s->b[6]; }
int nvn_sdk_BlendStateGetAdvancedOverlap(const Blend* s) { return s->b[7] & 3; }
u8 nvn_sdk_BlendStateGetAdvancedPremultipliedSrc(const Blend* s) { return (u8)bit_of(s->b[7], 2); }
u8 nvn_sdk_BlendStateGetAdvancedNormalizedDst(const Blend* s) { return (u8)bit_of(s->b[7], 3); }

/* ---- Colour state: blend enables (a bit per target), logic op, alpha
 * test. ---- */
typedef struct { u8 b[4]; } Colour;
/* Blending starts disabled for all eight targets, with logic op 3 and alpha function 8. All four
   bytes are written, so no earlier content remains. */
void nvn_sdk_ColorStateSetDefaults(Colour* s) {
    s->b[0] = 0;
    s->b[1] = 3;
    s->b[2] = 8;
    s->b[3] = 0;
}
/* The index wraps at eight instead of being rejected: 9 changes target 1. Going through unsigned
   also makes a negative index well defined, so -1 changes target 7. */
void nvn_sdk_ColorStateSetBlendEnable(Colour* s, int index, u8 on) { s->b[0] = with_bit(s->b[0], (unsigned)index & 7, on); }
void nvn_sdk_ColorStateSetLogicOp(Colour* s, int op) { s->b[1] = (u8)op; }
void nvn_sdk_ColorStateSetAlphaTest(Colour* s, int function) { s->b[2] = (u8)function; }
/* Wraps the index in the same way as the setter, so both reach the same bit for any index. */
u8 nvn_sdk_ColorStateGetBlendEnable(const Colour* s, int index) { return (u8)bit_of(s->b[0], (unsigned)index & 7); }
int nvn_sdk_ColorStateGetLogicOp(const Colour* s) { return s->b[1]; }
int nvn_sdk_ColorStateGetAlphaTest(const Colour* s) { return s->b[2]; }

/* ---- Channel masks: a nibble (r, g, b, a from bit 0) per target. ---- */
typedef struct { u32 masks; } ChannelMask;
/* All 32 bits on means that each of the eight targets writes all four channels. */
void nvn_sdk_ChannelMaskStateSetDefaults(ChannelMask* s) { s->masks = 0xffffffffu; }
/* Replaces the whole nibble of one target and leaves the other seven alone. With index 2 and only
   r and b on, the shift is 8 and the nibble is 5, so the default 0xffffffff becomes 0xfffff5ff. */
void nvn_sdk_ChannelMaskStateSetChannelMask(ChannelMask* s, int index, u8 r, u8 g, u8 b, u8 a) {
    const unsigned shift = 4 * ((unsigned)index & 7);
    /* Each channel is reduced to its own single bit first, so a nonzero value such as 2 can't turn
       on a neighbouring channel. */
    const u32 nibble = (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u);
    /* The old nibble is cleared before the new one is merged; a plain OR could only ever turn
       channels on. */
    s->masks = (s->masks & ~(0xfu << shift)) | nibble << shift;
}
void nvn_sdk_ChannelMaskStateGetChannelMask(const ChannelMask* s, int index, u8* r, u8* g, u8* b, u8* a) {
    /* The multiplication is done before the shift. The nibbles of higher targets are still present
       above bit 3 afterwards, which is why each output below is masked to one bit. */
    const u32 nibble = s->masks >> 4 * ((unsigned)index & 7);
    *r = nibble & 1;
    *g = nibble >> 1 & 1;
    *b = nibble >> 2 & 1;
    *a = nibble >> 3 & 1;
}

/* ---- Depth-stencil state: enables, depth function, the stencil
 * functions' nibbles (front low), and each face's three operations. ---- */
typedef struct {
    /* In enables, bit 0 is the depth test, bit 1 depth writes and bit 2 the stencil test. */
    u8 enables, depth_func, stencil_funcs, unused;
    /* Each face's word holds three nibbles from the bottom up: stencil fail, depth fail, depth
       pass. The top four bits stay zero. */
    u16 ops[2]; /* front, back */
} DepthStencil;
/* The same value serves as a bit in the setters' faces argument and as the exact face the getters
   compare with. */
#define FACE_BACK 2
void nvn_sdk_DepthStencilStateSetDefaults(DepthStencil* s) {
    /* Only bit 1 is on: depth writes are enabled, while the depth and stencil tests are off. */
    s->enables = 0x02;
    s->depth_func = 0x02;
    /* One nibble per face, so both faces start with stencil function 8. */
    s->stencil_funcs = 0x88;
    s->unused = 0;
    /* Operation 1 in all three nibbles, the same for front and back. */
    s->ops[0] = 0x0111;
    s->ops[1] = 0x0111;
}
void nvn_sdk_DepthStencilStateSetDepthTestEnable(DepthStencil* s, u8 on) { s->enables = with_bit(s->enables, 0, on); }
void nvn_sdk_DepthStencilStateSetDepthWriteEnable(DepthStencil* s, u8 on) { s->enables = with_bit(s->enables, 1, on); }
void nvn_sdk_DepthStencilStateSetStencilTestEnable(DepthStencil* s, u8 on) { s->enables = with_bit(s->enables, 2, on); }
void nvn_sdk_DepthStencilStateSetDepthFunc(DepthStencil* s, int function) { s->depth_func = (u8)function; }
/* The faces argument is a bit mask: 1 is front, 2 is back, 3 changes both and 0 changes nothing.
   Each branch keeps the other face's nibble, so from 0x88, faces 2 with function 3 gives 0x38. */
void nvn_sdk_DepthStencilStateSetStencilFunc(DepthStencil* s, int faces, int function) {
    if (faces & 1) s->stencil_funcs = (u8)((s->stencil_funcs & 0xf0) | (function & 0xf));
    if (faces & 2) s->stencil_funcs = (u8)((s->stencil_funcs & 0x0f) | (function & 0xf) << 4);
}
/* The three operations are packed once and stored whole in each selected face, so none can be
   changed alone. Operations 1, 2 and 3 give 0x0321. */
void nvn_sdk_DepthStencilStateSetStencilOp(DepthStencil* s, int faces, int fail, int depth_fail, int depth_pass) {
    const u16 ops = (u16)((fail & 0xf) | (depth_fail & 0xf) << 4 | (depth_pass & 0xf) << 8);
    if (faces & 1) s->ops[0] = ops;
    if (faces & 2) s->ops[1] = ops;
}
u8 nvn_sdk_DepthStencilStateGetDepthTestEnable(const DepthStencil* s) { return (u8)bit_of(s->enables, 0); }
u8 nvn_sdk_DepthStencilStateGetDepthWriteEnable(const DepthStencil* s) { return (u8)bit_of(s->enables, 1); }
u8 nvn_sdk_DepthStencilStateGetStencilTestEnable(const DepthStencil* s) { return (u8)bit_of(s->enables, 2); }
int nvn_sdk_DepthStencilStateGetDepthFunc(const DepthStencil* s) { return s->depth_func; }
/* Unlike the setter's mask, face names a single face: only the exact value 2 reads the back, and
   anything else, 3 included, reads the front. */
int nvn_sdk_DepthStencilStateGetStencilFunc(const DepthStencil* s, int face) {
    return face == FACE_BACK ? s->stencil_funcs >> 4 : s->stencil_funcs & 0xf;
}
/* Chooses the face by the same exact comparison as GetStencilFunc, then unpacks the nibbles in the
   order SetStencilOp packed them. */
void nvn_sdk_DepthStencilStateGetStencilOp(const DepthStencil* s, int face, int* fail, int* depth_fail, int* depth_pass) {
    const u16 ops = s->ops[face == FACE_BACK ? 1 : 0];
    *fail = ops & 0xf;
    *depth_fail = ops >> 4 & 0xf;
    *depth_pass = ops >> 8 & 0xf;
}

/* ---- Multisample state: six flags, then samples, raster samples,
 * coverage-to-colour output and modulation mode. ---- */
typedef struct { u8 b[24]; } Multisample;
void nvn_sdk_MultisampleStateSetDefaults(Multisample* s) {
    /* Clears the whole 24-byte object, although the accessors below use only bytes 0 to 4. */
    memset(s->b, 0, sizeof s->b);
    /* Bits 0 and 2 are on, which the table below names MultisampleEnable and
       AlphaToCoverageDither. The sample counts stay 0 from the memset. */
    s->b[0] = 0x05;
}
/* Makes a setter and getter for one bit of byte 0. The name is pasted into both function names, so
   it must match the spelling in the procedure list at the end. Here bit is a bit number, not a
   mask. */
#define MULTISAMPLE_FLAG(name, bit) \
    void nvn_sdk_MultisampleStateSet##name(Multisample* s, u8 on) { s->b[0] = with_bit(s->b[0], bit, on); } \
    u8 nvn_sdk_MultisampleStateGet##name(const Multisample* s) { return (u8)bit_of(s->b[0], bit); }
/* Makes a setter and getter for one whole byte. Values are cut to eight bits, so 256 reads back as
   0. Byte 0 belongs to the flags and must not be used here. */
#define MULTISAMPLE_VALUE(name, byte) \
    void nvn_sdk_MultisampleStateSet##name(Multisample* s, int value) { s->b[byte] = (u8)value; } \
    int nvn_sdk_MultisampleStateGet##name(const Multisample* s) { return s->b[byte]; }
/* These arguments are the object's layout: flags take distinct bits of byte 0, and values take
   distinct bytes from 1 up. Giving two entries the same place would make one setter overwrite the
   other's value. */
MULTISAMPLE_FLAG(MultisampleEnable, 0)
MULTISAMPLE_FLAG(AlphaToCoverageEnable, 1)
MULTISAMPLE_FLAG(AlphaToCoverageDither, 2)
MULTISAMPLE_FLAG(CoverageToColorEnable, 3)
MULTISAMPLE_FLAG(SampleLocationsEnable, 4)
MULTISAMPLE_FLAG(SampleLocationsGridEnable, 5)
MULTISAMPLE_VALUE(Samples, 1)
MULTISAMPLE_VALUE(RasterSamples, 2)
MULTISAMPLE_VALUE(CoverageToColorOutput, 3)
MULTISAMPLE_VALUE(CoverageModulationMode, 4)

/* ---- Polygon state: cull face, front face, mode, offset enables. ---- */
typedef struct { u8 b[4]; } Polygon;
/* The four bytes follow the order of the POLYGON_VALUE entries: cull face 0, front face 1, polygon
   mode 2 and no offset enables. */
void nvn_sdk_PolygonStateSetDefaults(Polygon* s) {
    s->b[0] = 0;
    s->b[1] = 1;
    s->b[2] = 2;
    s->b[3] = 0;
}
/* Makes a setter and getter for one byte of the object. The offset enables also pass through as
   one whole byte, with no separate access to their bits. */
#define POLYGON_VALUE(name, byte) \
    void nvn_sdk_PolygonStateSet##name(Polygon* s, int value) { s->b[byte] = (u8)value; } \
    int nvn_sdk_PolygonStateGet##name(const Polygon* s) { return s->b[byte]; }
POLYGON_VALUE(CullFace, 0)
POLYGON_VALUE(FrontFace, 1)
POLYGON_VALUE(PolygonMode, 2)
POLYGON_VALUE(PolygonOffsetEnables, 3)

/* ---- Vertex attribute: format (bits 0-7), stream (8-12), relative
 * offset (13-31). ---- */
typedef struct { u32 word; } VertexAttrib;
/* Covers the five stream bits. Its complement is everything that SetFormat owns, so the two
   setters can be called in either order once the defaults are in place. */
#define ATTRIB_STREAM_MASK 0x1f00u
void nvn_sdk_VertexAttribStateSetDefaults(VertexAttrib* s) { s->word = 0; }
/* Keeps only the stream bits and replaces format and offset together. With stream 3 already set,
   format 0x21 and offset 16 give 0x20000 | 0x300 | 0x21, which is 0x20321. The offset has 19 bits,
   so 524287 is the largest that survives; larger ones lose their upper bits. */
void nvn_sdk_VertexAttribStateSetFormat(VertexAttrib* s, int format, ptrdiff_t offset) {
    s->word = (s->word & ATTRIB_STREAM_MASK) | ((u32)format & 0xff) | ((u32)offset & 0x7ffff) << 13;
}
/* The index is masked to five bits before shifting, so 32 becomes stream 0 instead of running into
   the offset field. */
void nvn_sdk_VertexAttribStateSetStreamIndex(VertexAttrib* s, int index) {
    s->word = (s->word & ~ATTRIB_STREAM_MASK) | ((u32)index & 0x1f) << 8;
}
/* The offset is the topmost field and the word is unsigned, so the shift alone isolates it and the
   result is never negative. */
void nvn_sdk_VertexAttribStateGetFormat(const VertexAttrib* s, int* format, ptrdiff_t* offset) {
    *format = (int)(s->word & 0xff);
    *offset = (ptrdiff_t)(s->word >> 13);
}
int nvn_sdk_VertexAttribStateGetStreamIndex(const VertexAttrib* s) { return (int)(s->word >> 8 & 0x1f); }

/* ---- Vertex stream: stride and divisor. ---- */
typedef struct { u32 stride, divisor; } VertexStream;
void nvn_sdk_VertexStreamStateSetDefaults(VertexStream* s) { s->stride = s->divisor = 0; }
/* Only the low 32 bits of the stride are kept. */
void nvn_sdk_VertexStreamStateSetStride(VertexStream* s, ptrdiff_t stride) { s->stride = (u32)stride; }
void nvn_sdk_VertexStreamStateSetDivisor(VertexStream* s, int divisor) { s->divisor = (u32)divisor; }
/* The stored value is unsigned, so widening it to a 64-bit ptrdiff_t fills the upper half with
   zeros, not with a sign. */
ptrdiff_t nvn_sdk_VertexStreamStateGetStride(const VertexStream* s) { return (ptrdiff_t)s->stride; }
int nvn_sdk_VertexStreamStateGetDivisor(const VertexStream* s) { return (int)s->divisor; }

/* ---- Device builder ---- */
typedef struct { u32 flags; } DeviceBuilder;
void nvn_sdk_DeviceBuilderSetDefaults(DeviceBuilder* b) { b->flags = 0; }
/* Stored as given, without checking for unknown bits. */
void nvn_sdk_DeviceBuilderSetFlags(DeviceBuilder* b, int flags) { b->flags = (u32)flags; }
int nvn_sdk_DeviceBuilderGetFlags(const DeviceBuilder* b) { return (int)b->flags; }

/* ---- Memory pool builder; SetDefaults keeps the device. ---- */
typedef struct {
    /* The device is an opaque number here: it is stored and handed back, never followed as a
       pointer. */
    u64 device;
    u32 flags, unused;
    u64 memory, size;
} PoolBuilder;
void nvn_sdk_MemoryPoolBuilderSetDevice(PoolBuilder* b, u64 device) { b->device = device; }
/* Assigns field by field instead of clearing the struct, which is how the device survives. Flags
   start as 0x21, that is bits 0 and 5, with no storage attached. */
void nvn_sdk_MemoryPoolBuilderSetDefaults(PoolBuilder* b) {
    b->flags = 0x21;
    b->memory = 0;
    b->size = 0;
}
void nvn_sdk_MemoryPoolBuilderSetFlags(PoolBuilder* b, int flags) { b->flags = (u32)flags; }
/* Records the address and size only. The memory itself is neither read nor written, and ownership
   stays with the caller. */
void nvn_sdk_MemoryPoolBuilderSetStorage(PoolBuilder* b, u64 memory, size_t size) {
    b->memory = memory;
    b->size = size;
}
u64 nvn_sdk_MemoryPoolBuilderGetDevice(const PoolBuilder* b) { return b->device; }
int nvn_sdk_MemoryPoolBuilderGetFlags(const PoolBuilder* b) { return (int)b->flags; }
u64 nvn_sdk_MemoryPoolBuilderGetMemory(const PoolBuilder* b) { return b->memory; }
size_t nvn_sdk_MemoryPoolBuilderGetSize(const PoolBuilder* b) { return b->size; }

/* ---- Buffer builder; SetDefaults keeps the device. ---- */
typedef struct {
    u64 device, pool;
    /* Signed, so that a ptrdiff_t offset comes back with its sign. */
    int64_t offset;
    u64 size;
} BufferBuilder;
void nvn_sdk_BufferBuilderSetDevice(BufferBuilder* b, u64 device) { b->device = device; }
/* Resets the storage triple and skips the device, so a device set earlier remains. */
void nvn_sdk_BufferBuilderSetDefaults(BufferBuilder* b) {
    b->pool = 0;
    b->offset = 0;
    b->size = 0;
}
/* Pool, offset and size are replaced as a group, and the range isn't checked against the pool. */
void nvn_sdk_BufferBuilderSetStorage(BufferBuilder* b, u64 pool, ptrdiff_t offset, size_t size) {
    b->pool = pool;
    b->offset = offset;
    b->size = size;
}
u64 nvn_sdk_BufferBuilderGetDevice(const BufferBuilder* b) { return b->device; }
u64 nvn_sdk_BufferBuilderGetMemoryPool(const BufferBuilder* b) { return b->pool; }
ptrdiff_t nvn_sdk_BufferBuilderGetMemoryOffset(const BufferBuilder* b) { return b->offset; }
size_t nvn_sdk_BufferBuilderGetSize(const BufferBuilder* b) { return b->size; }

/* ---- Queue builder: the four sizes answer whether they were set. ---- */
typedef struct {
    u64 device;
    u32 flags, command_size, compute_size, control_size;
    u64 memory, memory_size;
    u32 flush_threshold;
    /* The set bits tell a size that was explicitly given as 0 from one that was never given.
       Priority is kept in 16 bits. */
    u16 priority, set; /* set: bit 0 command, 1 compute, 2 control, 3 threshold */
} QueueBuilder;
void nvn_sdk_QueueBuilderSetDevice(QueueBuilder* b, u64 device) { b->device = device; }
void nvn_sdk_QueueBuilderSetDefaults(QueueBuilder* b) {
    /* The memset below wipes the whole struct, so the device is carried across it. If SetDevice
       hasn't run yet, this carries over whatever the bytes held, and a later SetDevice replaces
       it. */
    const u64 device = b->device;
    /* This also clears the set bits, so after the defaults all four size getters answer 0. */
    memset(b, 0, sizeof *b);
    b->device = device;
    /* The one setting whose default isn't zero, so it must come after the memset. */
    b->priority = 100;
}
void nvn_sdk_QueueBuilderSetFlags(QueueBuilder* b, int flags) { b->flags = (u32)flags; }
/* Makes a setter that stores a size and marks it, and a getter that returns the mark. The getter
   writes the size in either case, so after the defaults it gives 0 and returns 0, while after
   setting 0 it gives 0 and returns 1. The bit argument is a mask, unlike the bit number
   MULTISAMPLE_FLAG takes. */
#define QUEUE_SIZE(name, field, bit) \
    void nvn_sdk_QueueBuilderSet##name(QueueBuilder* b, int size) { \
        b->field = (u32)size; \
        b->set |= bit; \
    } \
    u8 nvn_sdk_QueueBuilderGet##name(const QueueBuilder* b, int* size) { \
        *size = (int)b->field; \
        return (b->set & bit) != 0; \
    }
/* The masks 1, 2, 4 and 8 must stay distinct powers of two, or setting one size would mark another
   as set too. */
QUEUE_SIZE(CommandMemorySize, command_size, 1)
QUEUE_SIZE(ComputeMemorySize, compute_size, 2)
QUEUE_SIZE(ControlMemorySize, control_size, 4)
QUEUE_SIZE(CommandFlushThreshold, flush_threshold, 8)
void nvn_sdk_QueueBuilderSetQueuePriority(QueueBuilder* b, int priority) { b->priority = (u16)priority; }
/* Queue memory has no mark in set; a getter can only show whether the address is zero. */
void nvn_sdk_QueueBuilderSetQueueMemory(QueueBuilder* b, u64 memory, size_t size) {
    b->memory = memory;
    b->memory_size = size;
}
u64 nvn_sdk_QueueBuilderGetDevice(const QueueBuilder* b) { return b->device; }
int nvn_sdk_QueueBuilderGetFlags(const QueueBuilder* b) { return (int)b->flags; }
int nvn_sdk_QueueBuilderGetQueuePriority(const QueueBuilder* b) { return b->priority; }
u64 nvn_sdk_QueueBuilderGetMemory(const QueueBuilder* b) { return b->memory; }

/* ---- Sampler builder ---- */
typedef struct {
    u64 device;
    int min, mag, wrap[3], reduction, compare_mode, compare_func;
    float min_lod, max_lod, lod_bias, max_anisotropy, lod_snap;
    /* The three border colour forms share these sixteen bytes. The last setter called wins, and
       which form it used isn't recorded. */
    u8 border[16];
} SamplerBuilder;
void nvn_sdk_SamplerBuilderSetDevice(SamplerBuilder* b, u64 device) { b->device = device; }
void nvn_sdk_SamplerBuilderSetDefaults(SamplerBuilder* b) {
    /* Saved because the memset clears the entire struct, device included. */
    const u64 device = b->device;
    memset(b, 0, sizeof *b);
    b->device = device;
    /* Only nonzero defaults are written from here on. Reduction, compare mode, minimum LOD, bias,
       snap and the border bytes stay 0 from the memset. */
    b->min = b->mag = 1;
    b->wrap[0] = b->wrap[1] = b->wrap[2] = 1;
    /* The compare function has a default of 2 although the compare mode stays 0, so SetCompare has
       to be given both. */
    b->compare_func = 2;
    /* With the minimum left at 0, the default clamp runs from 0 to 1000. */
    b->max_lod = 1000.0f;
    b->max_anisotropy = 1.0f;
}
void nvn_sdk_SamplerBuilderSetMinMagFilter(SamplerBuilder* b, int min, int mag) {
    b->min = min;
    b->mag = mag;
}
void nvn_sdk_SamplerBuilderSetWrapMode(SamplerBuilder* b, int s, int t, int r) {
    b->wrap[0] = s;
    b->wrap[1] = t;
    b->wrap[2] = r;
}
/* Both ends are stored as given: they aren't swapped or adjusted if min is above max. */
void nvn_sdk_SamplerBuilderSetLodClamp(SamplerBuilder* b, float min, float max) {
    b->min_lod = min;
    b->max_lod = max;
}
void nvn_sdk_SamplerBuilderSetLodBias(SamplerBuilder* b, float bias) { b->lod_bias = bias; }
void nvn_sdk_SamplerBuilderSetCompare(SamplerBuilder* b, int mode, int function) {
    b->compare_mode = mode;
    b->compare_func = function;
}
void nvn_sdk_SamplerBuilderSetMaxAnisotropy(SamplerBuilder* b, float value) { b->max_anisotropy = value; }
void nvn_sdk_SamplerBuilderSetReductionFilter(SamplerBuilder* b, int filter) { b->reduction = filter; }
void nvn_sdk_SamplerBuilderSetLodSnap(SamplerBuilder* b, float snap) { b->lod_snap = snap; }
/* The source must hold at least 16 readable bytes. Copying them as raw bytes puts no alignment
   demand on the pointer and changes no value. */
void nvn_sdk_SamplerBuilderSetBorderColor(SamplerBuilder* b, const void* colour) { memcpy(b->border, colour, 16); }
void nvn_sdk_SamplerBuilderSetBorderColori(SamplerBuilder* b, const void* colour) { memcpy(b->border, colour, 16); }
void nvn_sdk_SamplerBuilderSetBorderColorui(SamplerBuilder* b, const void* colour) { memcpy(b->border, colour, 16); }
u64 nvn_sdk_SamplerBuilderGetDevice(const SamplerBuilder* b) { return b->device; }
void nvn_sdk_SamplerBuilderGetMinMagFilter(const SamplerBuilder* b, int* min, int* mag) {
    *min = b->min;
    *mag = b->mag;
}
void nvn_sdk_SamplerBuilderGetWrapMode(const SamplerBuilder* b, int* s, int* t, int* r) {
    *s = b->wrap[0];
    *t = b->wrap[1];
    *r = b->wrap[2];
}
void nvn_sdk_SamplerBuilderGetLodClamp(const SamplerBuilder* b, float* min, float* max) {
    *min = b->min_lod;
    *max = b->max_lod;
}
float nvn_sdk_SamplerBuilderGetLodBias(const SamplerBuilder* b) { return b->lod_bias; }
void nvn_sdk_SamplerBuilderGetCompare(const SamplerBuilder* b, int* mode, int* function) {
    *mode = b->compare_mode;
    *function = b->compare_func;
}
float nvn_sdk_SamplerBuilderGetMaxAnisotropy(const SamplerBuilder* b) { return b->max_anisotropy; }
int nvn_sdk_SamplerBuilderGetReductionFilter(const SamplerBuilder* b) { return b->reduction; }
float nvn_sdk_SamplerBuilderGetLodSnap(const SamplerBuilder* b) { return b->lod_snap; }
/* Writes 16 bytes to out without converting them. A component stored as the float 1.0 through one
   setter therefore reads as the integer 0x3f800000 through an integer getter. */
void nvn_sdk_SamplerBuilderGetBorderColor(const SamplerBuilder* b, void* out) { memcpy(out, b->border, 16); }
void nvn_sdk_SamplerBuilderGetBorderColori(const SamplerBuilder* b, void* out) { memcpy(out, b->border, 16); }
void nvn_sdk_SamplerBuilderGetBorderColorui(const SamplerBuilder* b, void* out) { memcpy(out, b->border, 16); }

/* ---- Window builder; the present interval is kept minus one, so the
 * defaults' zero bytes mean interval 1. ---- */
typedef struct {
    u64 device, native_window;
    /* The count belongs to the textures array below and is the limit GetTexture checks against. */
    int count, interval_minus_one;
    /* Borrowed from the caller: the array isn't copied or freed, so it must stay valid for as long
       as GetTexture may be called. */
    const u64* textures;
    int active, unused;
} WindowBuilder;
void nvn_sdk_WindowBuilderSetDevice(WindowBuilder* b, u64 device) { b->device = device; }
/* After this the count is 0 and the array pointer is null, so GetTexture answers 0 for any index
   without touching the pointer. */
void nvn_sdk_WindowBuilderSetDefaults(WindowBuilder* b) {
    const u64 device = b->device;
    memset(b, 0, sizeof *b);
    b->device = device;
}
void nvn_sdk_WindowBuilderSetNativeWindow(WindowBuilder* b, u64 native) { b->native_window = native; }
/* Keeps the pointer, not the handles, so later changes to the caller's array show through
   GetTexture. Count must not exceed the array's real length, since GetTexture trusts it. */
void nvn_sdk_WindowBuilderSetTextures(WindowBuilder* b, int count, const u64* textures) {
    b->count = count;
    b->textures = textures;
}
/* Interval 2 is stored as 1, and interval 0 as -1; the getter adds the one back. Both sides must
   keep the same shift. */
void nvn_sdk_WindowBuilderSetPresentInterval(WindowBuilder* b, int interval) { b->interval_minus_one = interval - 1; }
/* Held apart from the texture count: neither is limited by the other, and SetTextures doesn't
   update it. */
void nvn_sdk_WindowBuilderSetNumActiveTextures(WindowBuilder* b, int count) { b->active = count; }
u64 nvn_sdk_WindowBuilderGetDevice(const WindowBuilder* b) { return b->device; }
int nvn_sdk_WindowBuilderGetNumTextures(const WindowBuilder* b) { return b->count; }
/* The range test comes first, so a negative index, or one at or past the count, gives 0 without
   reading the array. */
u64 nvn_sdk_WindowBuilderGetTexture(const WindowBuilder* b, int index) {
    return index < 0 || index >= b->count ? 0 : b->textures[index];
}
int nvn_sdk_WindowBuilderGetPresentInterval(const WindowBuilder* b) { return b->interval_minus_one + 1; }
int nvn_sdk_WindowBuilderGetNumActiveTextures(const WindowBuilder* b) { return b->active; }
u64 nvn_sdk_WindowBuilderGetNativeWindow(const WindowBuilder* b) { return b->native_window; }

/* ---- Texture builder: the packaged layout keeps its low 12 bits. ---- */
typedef struct {
    u64 device, pool;
    int64_t offset;
    u64 packaged_data;
    u32 flags, target, width, height, depth, levels, format, samples, depth_stencil_mode, gl_name;
    /* Signed, unlike the vertex stream's stride, so a negative value keeps its sign when read
       back. */
    int32_t stride;
    /* The second field records that a layout was supplied, since 0 is itself a possible layout
       value. */
    u32 packaged_layout, has_packaged_layout;
    u8 swizzle[4];
} TextureBuilder;
void nvn_sdk_TextureBuilderSetDevice(TextureBuilder* b, u64 device) { b->device = device; }
void nvn_sdk_TextureBuilderSetDefaults(TextureBuilder* b) {
    /* The device has to be lifted over the memset, as in the other builders that clear the whole
       struct. */
    const u64 device = b->device;
    memset(b, 0, sizeof *b);
    b->device = device;
    /* Target and levels start at 1, while width, height, depth, format and samples stay 0 until
       they are set. */
    b->target = 1;
    b->levels = 1;
    /* The four channels start with the distinct selectors 2, 3, 4 and 5, in r, g, b, a order. */
    b->swizzle[0] = 2;
    b->swizzle[1] = 3;
    b->swizzle[2] = 4;
    b->swizzle[3] = 5;
}
/* Makes a setter and getter for one 32-bit field. The value passes through u32 and back, so
   nothing is masked or range-checked. Changing one dimension this way leaves the other two alone,
   unlike the SetSize functions. */
#define TEXTURE_VALUE(name, field) \
    void nvn_sdk_TextureBuilderSet##name(TextureBuilder* b, int value) { b->field = (u32)value; } \
    int nvn_sdk_TextureBuilderGet##name(const TextureBuilder* b) { return (int)b->field; }
TEXTURE_VALUE(Flags, flags)
TEXTURE_VALUE(Target, target)
TEXTURE_VALUE(Width, width)
TEXTURE_VALUE(Height, height)
TEXTURE_VALUE(Depth, depth)
TEXTURE_VALUE(Levels, levels)
TEXTURE_VALUE(Format, format)
TEXTURE_VALUE(Samples, samples)
TEXTURE_VALUE(DepthStencilMode, depth_stencil_mode)
TEXTURE_VALUE(GLTextureName, gl_name)
static void texture_size(TextureBuilder* b, int width, int height, int depth) {
    /* All three dimensions are written each time, so nothing is left over from a larger earlier
       size. */
    b->width = (u32)width;
    b->height = (u32)height;
    b->depth = (u32)depth;
}
/* Dimensions not given become 1, not 0. After SetSize3D with 64, 64, 8, a SetSize2D with 32, 32
   leaves a depth of 1. The target isn't touched and must be set separately. */
void nvn_sdk_TextureBuilderSetSize1D(TextureBuilder* b, int w) { texture_size(b, w, 1, 1); }
void nvn_sdk_TextureBuilderSetSize2D(TextureBuilder* b, int w, int h) { texture_size(b, w, h, 1); }
void nvn_sdk_TextureBuilderSetSize3D(TextureBuilder* b, int w, int h, int d) { texture_size(b, w, h, d); }
/* Keeps the low 32 bits and reads them as signed: -256 becomes 0xffffff00 and is stored as -256
   again, which GetStride then widens with its sign. */
void nvn_sdk_TextureBuilderSetStride(TextureBuilder* b, ptrdiff_t stride) { b->stride = (int32_t)(u32)stride; }
void nvn_sdk_TextureBuilderSetStorage(TextureBuilder* b, u64 pool, ptrdiff_t offset) {
    b->pool = pool;
    b->offset = offset;
}
void nvn_sdk_TextureBuilderSetPackagedTextureData(TextureBuilder* b, u64 data) { b->packaged_data = data; }
/* The layout word is read during the call, so the pointer needn't stay valid afterwards. Passing
   NULL removes a layout set earlier. */
void nvn_sdk_TextureBuilderSetPackagedTextureLayout(TextureBuilder* b, const u32* layout) {
    /* A layout word of 0x12345 is kept as 0x345. */
    b->packaged_layout = layout != NULL ? (*layout & 0xfff) : 0;
    b->has_packaged_layout = layout != NULL;
}
/* Each selector is cut to a byte, and all four are replaced together. The blue argument is called
   bl because b is already the builder. */
void nvn_sdk_TextureBuilderSetSwizzle(TextureBuilder* b, int r, int g, int bl, int a) {
    b->swizzle[0] = (u8)r;
    b->swizzle[1] = (u8)g;
    b->swizzle[2] = (u8)bl;
    b->swizzle[3] = (u8)a;
}
u64 nvn_sdk_TextureBuilderGetDevice(const TextureBuilder* b) { return b->device; }
ptrdiff_t nvn_sdk_TextureBuilderGetStride(const TextureBuilder* b) { return b->stride; }
u64 nvn_sdk_TextureBuilderGetMemoryPool(const TextureBuilder* b) { return b->pool; }
ptrdiff_t nvn_sdk_TextureBuilderGetMemoryOffset(const TextureBuilder* b) { return b->offset; }
u64 nvn_sdk_TextureBuilderGetPackagedTextureData(const TextureBuilder* b) { return b->packaged_data; }
void nvn_sdk_TextureBuilderGetSwizzle(const TextureBuilder* b, int* r, int* g, int* bl, int* a) {
    *r = b->swizzle[0];
    *g = b->swizzle[1];
    *bl = b->swizzle[2];
    *a = b->swizzle[3];
}
/* Writes the output in both cases, so layout must not be null. A supplied layout of 0 and no
   layout at all both give 0 there; only the return value tells them apart. */
u8 nvn_sdk_TextureBuilderGetPackagedTextureLayout(const TextureBuilder* b, u32* layout) {
    *layout = b->has_packaged_layout ? b->packaged_layout : 0;
    return b->has_packaged_layout != 0;
}

/* ---- Texture view: each setter marks its field as set; the depth-stencil
 * mode sits in the mask's top two bits. ---- */
typedef struct {
    /* Layers are signed 16-bit values, so 32767 is the largest that fits, and -1 reads back as -1. */
    int16_t first_layer, layer_count;
    /* Levels and target are cut to eight bits. The mask carries six set marks in bits 0 to 5 and
       the depth-stencil mode in bits 6 and 7. */
    u8 base_level, level_count, target, mask;
    u32 format;
    u8 swizzle[4];
} TextureView;
/* The six marks fill all the space below the mode bits, so a seventh would need a wider mask or
   another field. */
#define VIEW_LEVELS 0x01
#define VIEW_LAYERS 0x02
#define VIEW_FORMAT 0x04
#define VIEW_SWIZZLE 0x08
#define VIEW_DEPTH_STENCIL 0x10
#define VIEW_TARGET 0x20
/* Zero means that no field is marked, so every getter of the view answers 0 until its setter has
   run. */
void nvn_sdk_TextureViewSetDefaults(TextureView* v) { memset(v, 0, sizeof *v); }
/* Base and count share one mark, so both are always given together. */
void nvn_sdk_TextureViewSetLevels(TextureView* v, int base, int count) {
    v->base_level = (u8)base;
    v->level_count = (u8)count;
    v->mask |= VIEW_LEVELS;
}
void nvn_sdk_TextureViewSetLayers(TextureView* v, int first, int count) {
    v->first_layer = (int16_t)first;
    v->layer_count = (int16_t)count;
    v->mask |= VIEW_LAYERS;
}
void nvn_sdk_TextureViewSetFormat(TextureView* v, int format) {
    v->format = (u32)format;
    v->mask |= VIEW_FORMAT;
}
void nvn_sdk_TextureViewSetSwizzle(TextureView* v, int r, int g, int b, int a) {
    v->swizzle[0] = (u8)r;
    v->swizzle[1] = (u8)g;
    v->swizzle[2] = (u8)b;
    v->swizzle[3] = (u8)a;
    v->mask |= VIEW_SWIZZLE;
}
void nvn_sdk_TextureViewSetDepthStencilMode(TextureView* v, int mode) {
    /* Masking with 0x3f keeps the marks and drops the old mode, which an OR alone would blend with
       the new one. From mask 0x21, mode 2 gives 0x21 | 0x80 | 0x10, which is 0xb1. */
    v->mask = (u8)((v->mask & 0x3f) | (mode & 3) << 6 | VIEW_DEPTH_STENCIL);
}
void nvn_sdk_TextureViewSetTarget(TextureView* v, int target) {
    v->target = (u8)target;
    v->mask |= VIEW_TARGET;
}
/* The outputs are written even when the field was never set, in which case they hold the zeros
   from the defaults. Callers must use the return value to tell that from a real 0. The other
   getters of the view work the same way. */
u8 nvn_sdk_TextureViewGetLevels(const TextureView* v, int* base, int* count) {
    *base = v->base_level;
    *count = v->level_count;
    return (v->mask & VIEW_LEVELS) != 0;
}
u8 nvn_sdk_TextureViewGetLayers(const TextureView* v, int* first, int* count) {
    *first = v->first_layer;
    *count = v->layer_count;
    return (v->mask & VIEW_LAYERS) != 0;
}
u8 nvn_sdk_TextureViewGetFormat(const TextureView* v, int* format) {
    *format = (int)v->format;
    return (v->mask & VIEW_FORMAT) != 0;
}
u8 nvn_sdk_TextureViewGetSwizzle(const TextureView* v, int* r, int* g, int* b, int* a) {
    *r = v->swizzle[0];
    *g = v->swizzle[1];
    *b = v->swizzle[2];
    *a = v->swizzle[3];
    return (v->mask & VIEW_SWIZZLE) != 0;
}
/* The mode is the top two bits of an unsigned byte, so shifting is enough: 0xb1 gives 2. Mode 0 is
   a valid setting, so its mark has a bit of its own. */
u8 nvn_sdk_TextureViewGetDepthStencilMode(const TextureView* v, int* mode) {
    *mode = v->mask >> 6;
    return (v->mask & VIEW_DEPTH_STENCIL) != 0;
}
u8 nvn_sdk_TextureViewGetTarget(const TextureView* v, int* target) {
    *target = v->target;
    return (v->mask & VIEW_TARGET) != 0;
}

/* Every function of this part, by its name without "nvn". */
#define NVN_SDK_STATE_PROCS(X) \
    X(BlendStateGetAdvancedMode) \
    X(BlendStateGetAdvancedNormalizedDst) \
    X(BlendStateGetAdvancedOverlap) \
    X(BlendStateGetAdvancedPremultipliedSrc) \
    X(BlendStateGetBlendEquation) \
    X(BlendStateGetBlendFunc) \
    X(BlendStateGetBlendTarget) \
    X(BlendStateSetAdvancedMode) \
    X(BlendStateSetAdvancedNormalizedDst) \
    X(BlendStateSetAdvancedOverlap) \
    X(BlendStateSetAdvancedPremultipliedSrc) \
    X(BlendStateSetBlendEquation) \
    X(BlendStateSetBlendFunc) \
    X(BlendStateSetBlendTarget) \
    X(BlendStateSetDefaults) \
    X(BufferBuilderGetDevice) \
    X(BufferBuilderGetMemoryOffset) \
    X(BufferBuilderGetMemoryPool) \
    X(BufferBuilderGetSize) \
    X(BufferBuilderSetDefaults) \
    X(BufferBuilderSetDevice) \
    X(BufferBuilderSetStorage) \
    X(ChannelMaskStateGetChannelMask) \
    X(ChannelMaskStateSetChannelMask) \
    X(ChannelMaskStateSetDefaults) \
    X(ColorStateGetAlphaTest) \
    X(ColorStateGetBlendEnable) \
    X(ColorStateGetLogicOp) \
    X(ColorStateSetAlphaTest) \
    X(ColorStateSetBlendEnable) \
    X(ColorStateSetDefaults) \
    X(ColorStateSetLogicOp) \
    X(DepthStencilStateGetDepthFunc) \
    X(DepthStencilStateGetDepthTestEnable) \
    X(DepthStencilStateGetDepthWriteEnable) \
    X(DepthStencilStateGetStencilFunc) \
    X(DepthStencilStateGetStencilOp) \
    X(DepthStencilStateGetStencilTestEnable) \
    X(DepthStencilStateSetDefaults) \
    X(DepthStencilStateSetDepthFunc) \
    X(DepthStencilStateSetDepthTestEnable) \
    X(DepthStencilStateSetDepthWriteEnable) \
    X(DepthStencilStateSetStencilFunc) \
    X(DepthStencilStateSetStencilOp) \
    X(DepthStencilStateSetStencilTestEnable) \
    X(DeviceBuilderGetFlags) \
    X(DeviceBuilderSetDefaults) \
    X(DeviceBuilderSetFlags) \
    X(MemoryPoolBuilderGetDevice) \
    X(MemoryPoolBuilderGetFlags) \
    X(MemoryPoolBuilderGetMemory) \
    X(MemoryPoolBuilderGetSize) \
    X(MemoryPoolBuilderSetDefaults) \
    X(MemoryPoolBuilderSetDevice) \
    X(MemoryPoolBuilderSetFlags) \
    X(MemoryPoolBuilderSetStorage) \
    X(MultisampleStateGetAlphaToCoverageDither) \
    X(MultisampleStateGetAlphaToCoverageEnable) \
    X(MultisampleStateGetCoverageModulationMode) \
    X(MultisampleStateGetCoverageToColorEnable) \
    X(MultisampleStateGetCoverageToColorOutput) \
    X(MultisampleStateGetMultisampleEnable) \
    X(MultisampleStateGetRasterSamples) \
    X(MultisampleStateGetSampleLocationsEnable) \
    X(MultisampleStateGetSampleLocationsGridEnable) \
    X(MultisampleStateGetSamples) \
    X(MultisampleStateSetAlphaToCoverageDither) \
    X(MultisampleStateSetAlphaToCoverageEnable) \
    X(MultisampleStateSetCoverageModulationMode) \
    X(MultisampleStateSetCoverageToColorEnable) \
    X(MultisampleStateSetCoverageToColorOutput) \
    X(MultisampleStateSetDefaults) \
    X(MultisampleStateSetMultisampleEnable) \
    X(MultisampleStateSetRasterSamples) \
    X(MultisampleStateSetSampleLocationsEnable) \
    X(MultisampleStateSetSampleLocationsGridEnable) \
    X(MultisampleStateSetSamples) \
    X(PolygonStateGetCullFace) \
    X(PolygonStateGetFrontFace) \
    X(PolygonStateGetPolygonMode) \
    X(PolygonStateGetPolygonOffsetEnables) \
    X(PolygonStateSetCullFace) \
    X(PolygonStateSetDefaults) \
    X(PolygonStateSetFrontFace) \
    X(PolygonStateSetPolygonMode) \
    X(PolygonStateSetPolygonOffsetEnables) \
    X(QueueBuilderGetCommandFlushThreshold) \
    X(QueueBuilderGetCommandMemorySize) \
    X(QueueBuilderGetComputeMemorySize) \
    X(QueueBuilderGetControlMemorySize) \
    X(QueueBuilderGetDevice) \
    X(QueueBuilderGetFlags) \
    X(QueueBuilderGetMemory) \
    X(QueueBuilderGetQueuePriority) \
    X(QueueBuilderSetCommandFlushThreshold) \
    X(QueueBuilderSetCommandMemorySize) \
    X(QueueBuilderSetComputeMemorySize) \
    X(QueueBuilderSetControlMemorySize) \
    X(QueueBuilderSetDefaults) \
    X(QueueBuilderSetDevice) \
    X(QueueBuilderSetFlags) \
    X(QueueBuilderSetQueueMemory) \
    X(QueueBuilderSetQueuePriority) \
    X(SamplerBuilderGetBorderColor) \
    X(SamplerBuilderGetBorderColori) \
    X(SamplerBuilderGetBorderColorui) \
    X(SamplerBuilderGetCompare) \
    X(SamplerBuilderGetDevice) \
    X(SamplerBuilderGetLodBias) \
    X(SamplerBuilderGetLodClamp) \
    X(SamplerBuilderGetLodSnap) \
    X(SamplerBuilderGetMaxAnisotropy) \
    X(SamplerBuilderGetMinMagFilter) \
    X(SamplerBuilderGetReductionFilter) \
    X(SamplerBuilderGetWrapMode) \
    X(SamplerBuilderSetBorderColor) \
    X(SamplerBuilderSetBorderColori) \
    X(SamplerBuilderSetBorderColorui) \
    X(SamplerBuilderSetCompare) \
    X(SamplerBuilderSetDefaults) \
    X(SamplerBuilderSetDevice) \
    X(SamplerBuilderSetLodBias) \
    X(SamplerBuilderSetLodClamp) \
    X(SamplerBuilderSetLodSnap) \
    X(SamplerBuilderSetMaxAnisotropy) \
    X(SamplerBuilderSetMinMagFilter) \
    X(SamplerBuilderSetReductionFilter) \
    X(SamplerBuilderSetWrapMode) \
    X(TextureBuilderGetDepth) \
    X(TextureBuilderGetDepthStencilMode) \
    X(TextureBuilderGetDevice) \
    X(TextureBuilderGetFlags) \
    X(TextureBuilderGetFormat) \
    X(TextureBuilderGetGLTextureName) \
    X(TextureBuilderGetHeight) \
    X(TextureBuilderGetLevels) \
    X(TextureBuilderGetMemoryOffset) \
    X(TextureBuilderGetMemoryPool) \
    X(TextureBuilderGetPackagedTextureData) \
    X(TextureBuilderGetPackagedTextureLayout) \
    X(TextureBuilderGetSamples) \
    X(TextureBuilderGetStride) \
    X(TextureBuilderGetSwizzle) \
    X(TextureBuilderGetTarget) \
    X(TextureBuilderGetWidth) \
    X(TextureBuilderSetDefaults) \
    X(TextureBuilderSetDepth) \
    X(TextureBuilderSetDepthStencilMode) \
    X(TextureBuilderSetDevice) \
    X(TextureBuilderSetFlags) \
    X(TextureBuilderSetFormat) \
    X(TextureBuilderSetGLTextureName) \
    X(TextureBuilderSetHeight) \
    X(TextureBuilderSetLevels) \
    X(TextureBuilderSetPackagedTextureData) \
    X(TextureBuilderSetPackagedTextureLayout) \
    X(TextureBuilderSetSamples) \
    X(TextureBuilderSetSize1D) \
    X(TextureBuilderSetSize2D) \
    X(TextureBuilderSetSize3D) \
    X(TextureBuilderSetStorage) \
    X(TextureBuilderSetStride) \
    X(TextureBuilderSetSwizzle) \
    X(TextureBuilderSetTarget) \
    X(TextureBuilderSetWidth) \
    X(TextureViewGetDepthStencilMode) \
    X(TextureViewGetFormat) \
    X(TextureViewGetLayers) \
    X(TextureViewGetLevels) \
    X(TextureViewGetSwizzle) \
    X(TextureViewGetTarget) \
    X(TextureViewSetDefaults) \
    X(TextureViewSetDepthStencilMode) \
    X(TextureViewSetFormat) \
    X(TextureViewSetLayers) \
    X(TextureViewSetLevels) \
    X(TextureViewSetSwizzle) \
    X(TextureViewSetTarget) \
    X(VertexAttribStateGetFormat) \
    X(VertexAttribStateGetStreamIndex) \
    X(VertexAttribStateSetDefaults) \
    X(VertexAttribStateSetFormat) \
    X(VertexAttribStateSetStreamIndex) \
    X(VertexStreamStateGetDivisor) \
    X(VertexStreamStateGetStride) \
    X(VertexStreamStateSetDefaults) \
    X(VertexStreamStateSetDivisor) \
    X(VertexStreamStateSetStride) \
    X(WindowBuilderGetDevice) \
    X(WindowBuilderGetNativeWindow) \
    X(WindowBuilderGetNumActiveTextures) \
    X(WindowBuilderGetNumTextures) \
    X(WindowBuilderGetPresentInterval) \
    X(WindowBuilderGetTexture) \
    X(WindowBuilderSetDefaults) \
    X(WindowBuilderSetDevice) \
    X(WindowBuilderSetNativeWindow) \
    X(WindowBuilderSetNumActiveTextures) \
    X(WindowBuilderSetPresentInterval) \
    X(WindowBuilderSetTextures)

/* Compares the name with each listed one in turn and returns the first match, or NULL for an
   unknown name. The name must be a valid string, since strcmp doesn't accept null. The result has
   a generic function type, so the caller must cast it back to the function's real type before
   calling it. */
PFNNVNGENERICFUNCPTRPROC nvn_sdk_state_proc(const char* name) {
/* Builds both halves from one list entry: BlendStateSetDefaults is compared as
   "nvnBlendStateSetDefaults" and answers with nvn_sdk_BlendStateSetDefaults. The match is exact
   and case-sensitive. */
#define NVN_SDK_ANSWER(short_name) \
    if (strcmp(name, "nvn" #short_name) == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_##short_name;
    /* Expands to one if statement per list entry. An entry without a function behind it stops the
       build, but a function left off the list merely makes its name answer NULL, so new functions
       must be added there too. */
    NVN_SDK_STATE_PROCS(NVN_SDK_ANSWER)
#undef NVN_SDK_ANSWER
    return NULL;
}
