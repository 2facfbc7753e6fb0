// Fixed-function state objects: blend, colour, channel mask, depth-stencil,
// multisample, polygon, vertex attribute and vertex stream state. They live
// only in the game's memory: a setter reads the object's bytes, changes one
// field and writes them back; nothing is checked or translated here.
#include <array>
#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"

namespace rt::nvn {

namespace {

// Packs the game's enums, flags and offsets into small fixed-size records in guest memory and
// unpacks them again. Setters go through Change, which combines Get and Put; getters decode a
// fresh copy from Get. There is no host object and no lock, so two threads changing one object at
// once can lose a change. Setters keep the bits they don't own, so SetDefaults has to run first to
// give those bits a known value. Values wider than their field are cut to it, and getters return
// the cut value.
template <size_t N>
using Bytes = std::array<uint8_t, N>;

// N is the size of the whole object, not of the field wanted. The result is a host copy, so
// editing it has no effect until Put.
template <size_t N>
Bytes<N> Get(uint64_t object) {
    Bytes<N> bytes{};
    g_mem.Read(object, bytes.data(), N);
    return bytes;
}

template <size_t N>
void Put(uint64_t object, const Bytes<N>& bytes) {
    g_mem.Write(object, bytes.data(), N);
}

// Reads the object's first N bytes, lets `change` edit them, writes them back.
template <size_t N, typename F>
void Change(uint64_t object, F change) {
    // Callers name N and let F be deduced, as in Change<8>(s, ...). The read and the write are
    // separate accesses, not one atomic step.
    Bytes<N> bytes = Get<N>(object);
    change(bytes);
    Put(object, bytes);
}

// Leaves the other seven bits alone: 0x05 with bit 1 on gives 0x07, and 0x05 with bit 2 off gives
// 0x01. The shift binds tighter than the bitwise or.
uint8_t WithBit(uint8_t byte, unsigned bit, bool on) {
    return static_cast<uint8_t>(on ? byte | 1u << bit : byte & ~(1u << bit));
}

bool Bit(uint8_t byte, unsigned bit) { return (byte >> bit & 1) != 0; }

// The parameter type fixes how many bytes are written. Getters pass single bytes such as b[1],
// which are widened here so that the game's whole 32-bit result is set.
void PutU32(uint64_t address, uint32_t value) { Store(address, value); }
void PutU64(uint64_t address, uint64_t value) { Store(address, value); }

// memcpy is used because a byte array promises no alignment for a uint32_t. The value is in host
// byte order, so on a little-endian host byte 0 is the lowest.
template <size_t N>
uint32_t U32(const Bytes<N>& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

template <size_t N>
void SetU32(Bytes<N>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// ---- Blend state (8 bytes) ----
constexpr uint64_t kBlendDefault = 0x0c00110102010200;

// Stored little-endian, the constant gives bytes 00 02 01 02 01 11 00 0c. Read through the
// getters, that is target 0, factors 2 and 1 for both colour and alpha, equation 1 for both, mode
// 0, overlap 0, and both flags in byte 7 on.
void nvnBlendStateSetDefaults(GuestContext*, uint64_t s) { PutU64(s, kBlendDefault); }
void nvnBlendStateSetBlendTarget(GuestContext*, uint64_t s, uint32_t target) {
    Change<8>(s, [&](auto& b) { b[0] = static_cast<uint8_t>(target); });
}
void nvnBlendStateSetBlendFunc(GuestContext*, uint64_t s, uint32_t src, uint32_t dst, uint32_t alpha_src,
                               uint32_t alpha_dst) {
    // Each factor has a whole byte to itself, so no masking of neighbours is needed.
    Change<8>(s, [&](auto& b) {
        b[1] = static_cast<uint8_t>(src);
        b[2] = static_cast<uint8_t>(dst);
        b[3] = static_cast<uint8_t>(alpha_src);
        b[4] = static_cast<uint8_t>(alpha_dst);
    });
}
void nvnBlendStateSetBlendEquation(GuestContext*, uint64_t s, uint32_t colour, uint32_t alpha) {
    // Colour takes the low nibble and alpha the high one: colour 1 with alpha 3 is stored as 0x31.
    Change<8>(s, [&](auto& b) { b[5] = static_cast<uint8_t>((colour & 0xf) | (alpha & 0xf) << 4); });
}
void nvnBlendStateSetAdvancedMode(GuestContext*, uint64_t s, uint32_t mode) {
    Change<8>(s, [&](auto& b) { b[6] = static_cast<uint8_t>(mode); });
}
void nvnBlendStateSetAdvancedOverlap(GuestContext*, uint64_t s, uint32_t overlap) {
    // Overlap shares byte 7 with the two flags in bits 2 and 3, so only bits 0 and 1 are replaced.
    // Overlap 2 on the default 0x0c gives 0x0e.
    Change<8>(s, [&](auto& b) { b[7] = static_cast<uint8_t>((b[7] & ~3u) | (overlap & 3)); });
}
void nvnBlendStateSetAdvancedPremultipliedSrc(GuestContext*, uint64_t s, bool on) {
    Change<8>(s, [&](auto& b) { b[7] = WithBit(b[7], 2, on); });
}
void nvnBlendStateSetAdvancedNormalizedDst(GuestContext*, uint64_t s, bool on) {
    Change<8>(s, [&](auto& b) { b[7] = WithBit(b[7], 3, on); });
}
uint32_t nvnBlendStateGetBlendTarget(GuestContext*, uint64_t s) { return Get<8>(s)[0]; }
void nvnBlendStateGetBlendFunc(GuestContext*, uint64_t s, uint64_t src, uint64_t dst, uint64_t alpha_src,
                               uint64_t alpha_dst) {
    // One read serves all four results, so they come from the same copy of the state.
    const auto b = Get<8>(s);
    PutU32(src, b[1]);
    PutU32(dst, b[2]);
    PutU32(alpha_src, b[3]);
    PutU32(alpha_dst, b[4]);
}
void nvnBlendStateGetBlendEquation(GuestContext*, uint64_t s, uint64_t colour, uint64_t alpha) {
    const auto b = Get<8>(s);
    PutU32(colour, b[5] & 0xfu);
    PutU32(alpha, b[5] >> 4u);
}
uint32_t nvnBlendStateGetAdvancedMode(GuestContext*, uint64_t s) { return Get<8>(s)[6]; }
// The mask drops the two flags stored above the overlap.
uint32_t nvnBlendStateGetAdvancedOverlap(GuestContext*, uint64_t s) { return Get<8>(s)[7] & 3u; }
bool nvnBlendStateGetAdvancedPremultipliedSrc(GuestContext*, uint64_t s) { return Bit(Get<8>(s)[7], 2); }
bool nvnBlendStateGetAdvancedNormalizedDst(GuestContext*, uint64_t s) { return Bit(Get<8>(s)[7], 3); }

// ---- Colour state (4 bytes) ----
void nvnColorStateSetDefaults(GuestContext*, uint64_t s) { PutU32(s, 0x00080300); }
// Byte 0 holds one enable bit per colour target. Masking the index with 7 keeps the shift inside
// the byte: index 9 lands on bit 1, and -1, made unsigned first, on bit 7.
void nvnColorStateSetBlendEnable(GuestContext*, uint64_t s, int32_t index, bool on) {
    Change<4>(s, [&](auto& b) { b[0] = WithBit(b[0], static_cast<uint32_t>(index) & 7, on); });
}
// The operation fills byte 1, where the defaults word 0x00080300 puts 3.
void nvnColorStateSetLogicOp(GuestContext*, uint64_t s, uint32_t op) {
    Change<4>(s, [&](auto& b) { b[1] = static_cast<uint8_t>(op); });
}
// The function fills byte 2, where the defaults put 8.
void nvnColorStateSetAlphaTest(GuestContext*, uint64_t s, uint32_t function) {
    Change<4>(s, [&](auto& b) { b[2] = static_cast<uint8_t>(function); });
}
bool nvnColorStateGetBlendEnable(GuestContext*, uint64_t s, int32_t index) {
    // Wraps the index just as the setter does, so both reach the same bit.
    return Bit(Get<4>(s)[0], static_cast<uint32_t>(index) & 7);
}
uint32_t nvnColorStateGetLogicOp(GuestContext*, uint64_t s) { return Get<4>(s)[1]; }
uint32_t nvnColorStateGetAlphaTest(GuestContext*, uint64_t s) { return Get<4>(s)[2]; }

// ---- Channel mask state (4 bytes: a nibble per colour target) ----
void nvnChannelMaskStateSetDefaults(GuestContext*, uint64_t s) { PutU32(s, 0xffffffff); }
// Target n owns bits 4n to 4n + 3, red lowest. From the all-ones default, index 2 with only red
// and blue on has shift 8 and nibble 5, and the word becomes 0xfffff5ff.
void nvnChannelMaskStateSetChannelMask(GuestContext*, uint64_t s, int32_t index, bool r, bool g, bool b, bool a) {
    const uint32_t shift = 4 * (static_cast<uint32_t>(index) & 7);
    const uint32_t nibble = (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u);
    // The old nibble is cleared before the new one goes in; a bare OR could never switch a channel
    // off.
    Change<4>(s, [&](auto& bytes) { SetU32(bytes, 0, (U32(bytes, 0) & ~(0xfu << shift)) | nibble << shift); });
}
void nvnChannelMaskStateGetChannelMask(GuestContext*, uint64_t s, int32_t index, uint64_t r, uint64_t g, uint64_t b,
                                       uint64_t a) {
    // The multiplication binds before the shift. Nibbles of higher targets stay in the upper bits,
    // but the loop looks only at bits 0 to 3.
    const uint32_t nibble = U32(Get<4>(s), 0) >> 4 * (static_cast<uint32_t>(index) & 7);
    const uint64_t outs[4] = {r, g, b, a};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t on = (nibble >> i) & 1;
        // Each result is a single byte of 0 or 1, so the bytes beside it in guest memory are left
        // as they were.
        g_mem.Write(outs[i], &on, 1);
    }
}

// ---- Depth-stencil state (8 bytes; faces: bit 0 front, bit 1 back) ----
constexpr uint64_t kDepthStencilDefault = 0x0111011100880202;
// Setters take faces as a mask and can write both at once. Getters return one face: exactly this
// value selects back, and any other value, 3 included, reads front.
constexpr uint32_t kBack = 2;

// Stored little-endian this is 02 02 88 00 11 01 11 01: depth write on, depth and stencil tests
// off, depth function 2, stencil function 8 on both faces, and all three stencil operations 1 on
// both faces.
void nvnDepthStencilStateSetDefaults(GuestContext*, uint64_t s) { PutU64(s, kDepthStencilDefault); }
void nvnDepthStencilStateSetDepthTestEnable(GuestContext*, uint64_t s, bool on) {
    Change<8>(s, [&](auto& b) { b[0] = WithBit(b[0], 0, on); });
}
// Byte 0 carries three flags: bit 0 depth test, bit 1 depth write, bit 2 stencil test. WithBit
// keeps the other two.
void nvnDepthStencilStateSetDepthWriteEnable(GuestContext*, uint64_t s, bool on) {
    Change<8>(s, [&](auto& b) { b[0] = WithBit(b[0], 1, on); });
}
void nvnDepthStencilStateSetStencilTestEnable(GuestContext*, uint64_t s, bool on) {
    Change<8>(s, [&](auto& b) { b[0] = WithBit(b[0], 2, on); });
}
void nvnDepthStencilStateSetDepthFunc(GuestContext*, uint64_t s, uint32_t function) {
    Change<8>(s, [&](auto& b) { b[1] = static_cast<uint8_t>(function); });
}
// Front is the low nibble of byte 2 and back the high one. Function 3 for back only turns 0x88
// into 0x38; faces 3 sets both, and faces 0 changes nothing.
void nvnDepthStencilStateSetStencilFunc(GuestContext*, uint64_t s, uint32_t faces, uint32_t function) {
    Change<8>(s, [&](auto& b) {
        if (faces & 1) b[2] = static_cast<uint8_t>((b[2] & 0xf0) | (function & 0xf));
        if (faces & 2) b[2] = static_cast<uint8_t>((b[2] & 0x0f) | (function & 0xf) << 4);
    });
}
void nvnDepthStencilStateSetStencilOp(GuestContext*, uint64_t s, uint32_t faces, uint32_t fail, uint32_t depth_fail,
                                      uint32_t depth_pass) {
    // Packs one nibble per operation: fail 1, depth_fail 2 and depth_pass 3 make 0x0321.
    const uint16_t ops = static_cast<uint16_t>((fail & 0xf) | (depth_fail & 0xf) << 4 | (depth_pass & 0xf) << 8);
    Change<8>(s, [&](auto& b) {
        // The front face keeps its 16-bit word at byte 4 and the back face at byte 6, the offsets
        // GetStencilOp reads.
        if (faces & 1) std::memcpy(b.data() + 4, &ops, 2);
        if (faces & 2) std::memcpy(b.data() + 6, &ops, 2);
    });
}
bool nvnDepthStencilStateGetDepthTestEnable(GuestContext*, uint64_t s) { return Bit(Get<8>(s)[0], 0); }
bool nvnDepthStencilStateGetDepthWriteEnable(GuestContext*, uint64_t s) { return Bit(Get<8>(s)[0], 1); }
bool nvnDepthStencilStateGetStencilTestEnable(GuestContext*, uint64_t s) { return Bit(Get<8>(s)[0], 2); }
uint32_t nvnDepthStencilStateGetDepthFunc(GuestContext*, uint64_t s) { return Get<8>(s)[1]; }
uint32_t nvnDepthStencilStateGetStencilFunc(GuestContext*, uint64_t s, uint32_t face) {
    const uint8_t functions = Get<8>(s)[2];
    // The shift alone isolates back, as nothing lies above it in the byte; front needs the mask.
    return face == kBack ? functions >> 4u : functions & 0xfu;
}
void nvnDepthStencilStateGetStencilOp(GuestContext*, uint64_t s, uint32_t face, uint64_t fail, uint64_t depth_fail,
                                      uint64_t depth_pass) {
    const auto b = Get<8>(s);
    uint16_t ops = 0;
    // Uses the same 16-bit host order as the setter's memcpy, so the nibbles come out where they
    // went in.
    std::memcpy(&ops, b.data() + (face == kBack ? 6 : 4), 2);
    PutU32(fail, ops & 0xfu);
    PutU32(depth_fail, ops >> 4 & 0xfu);
    PutU32(depth_pass, ops >> 8 & 0xfu);
}

// ---- Multisample state (24 bytes) ----
template <unsigned kBit>
void SetMultisampleBit(GuestContext*, uint64_t s, bool on) {
    // One template body serves the flags in byte 0. The bit number is a template argument, so each
    // flag gets a distinct function with the plain signature of an entry point.
    Change<24>(s, [&](auto& b) { b[0] = WithBit(b[0], kBit, on); });
}
template <unsigned kBit>
bool GetMultisampleBit(GuestContext*, uint64_t s) {
    return Bit(Get<24>(s)[0], kBit);
}
// For the fields that fill a whole byte. Byte 0 belongs to the flags, so these start at byte 1.
template <size_t kByte>
void SetMultisampleByte(GuestContext*, uint64_t s, uint32_t value) {
    Change<24>(s, [&](auto& b) { b[kByte] = static_cast<uint8_t>(value); });
}
template <size_t kByte>
uint32_t GetMultisampleByte(GuestContext*, uint64_t s) {
    return Get<24>(s)[kByte];
}

void nvnMultisampleStateSetDefaults(GuestContext*, uint64_t s) {
    // Clears the whole object, including bytes 5 to 23, which no setter here writes.
    Bytes<24> bytes{};
    // Sets bits 0 and 2: multisampling and alpha-to-coverage dither start on, the other flags off.
    bytes[0] = 0x05;
    Put(s, bytes);
}
// These constants give each template instance its entry point's name, so that NVN_ENTRY can list
// it like an ordinary function. A setter and its getter must carry the same bit number, or a value
// written would not read back.
constexpr auto nvnMultisampleStateSetMultisampleEnable = &SetMultisampleBit<0>;
constexpr auto nvnMultisampleStateGetMultisampleEnable = &GetMultisampleBit<0>;
constexpr auto nvnMultisampleStateSetAlphaToCoverageEnable = &SetMultisampleBit<1>;
constexpr auto nvnMultisampleStateGetAlphaToCoverageEnable = &GetMultisampleBit<1>;
constexpr auto nvnMultisampleStateSetAlphaToCoverageDither = &SetMultisampleBit<2>;
constexpr auto nvnMultisampleStateGetAlphaToCoverageDither = &GetMultisampleBit<2>;
constexpr auto nvnMultisampleStateSetCoverageToColorEnable = &SetMultisampleBit<3>;
constexpr auto nvnMultisampleStateGetCoverageToColorEnable = &GetMultisampleBit<3>;
constexpr auto nvnMultisampleStateSetSampleLocationsEnable = &SetMultisampleBit<4>;
constexpr auto nvnMultisampleStateGetSampleLocationsEnable = &GetMultisampleBit<4>;
constexpr auto nvnMultisampleStateSetSampleLocationsGridEnable = &SetMultisampleBit<5>;
constexpr auto nvnMultisampleStateGetSampleLocationsGridEnable = &GetMultisampleBit<5>;
// From here the argument is a byte index, not a bit. Bytes 1 to 4 are in use.
constexpr auto nvnMultisampleStateSetSamples = &SetMultisampleByte<1>;
constexpr auto nvnMultisampleStateGetSamples = &GetMultisampleByte<1>;
constexpr auto nvnMultisampleStateSetRasterSamples = &SetMultisampleByte<2>;
constexpr auto nvnMultisampleStateGetRasterSamples = &GetMultisampleByte<2>;
constexpr auto nvnMultisampleStateSetCoverageToColorOutput = &SetMultisampleByte<3>;
constexpr auto nvnMultisampleStateGetCoverageToColorOutput = &GetMultisampleByte<3>;
constexpr auto nvnMultisampleStateSetCoverageModulationMode = &SetMultisampleByte<4>;
constexpr auto nvnMultisampleStateGetCoverageModulationMode = &GetMultisampleByte<4>;

// ---- Polygon state (4 bytes) ----
template <size_t kByte>
void SetPolygonByte(GuestContext*, uint64_t s, uint32_t value) {
    // Each of the four bytes is one field, so nothing needs masking.
    Change<4>(s, [&](auto& b) { b[kByte] = static_cast<uint8_t>(value); });
}
template <size_t kByte>
uint32_t GetPolygonByte(GuestContext*, uint64_t s) {
    return Get<4>(s)[kByte];
}

// Little-endian bytes 00 01 02 00: cull face 0, front face 1, polygon mode 2 and no offset
// enables.
void nvnPolygonStateSetDefaults(GuestContext*, uint64_t s) { PutU32(s, 0x00020100); }
constexpr auto nvnPolygonStateSetCullFace = &SetPolygonByte<0>;
constexpr auto nvnPolygonStateGetCullFace = &GetPolygonByte<0>;
constexpr auto nvnPolygonStateSetFrontFace = &SetPolygonByte<1>;
constexpr auto nvnPolygonStateGetFrontFace = &GetPolygonByte<1>;
constexpr auto nvnPolygonStateSetPolygonMode = &SetPolygonByte<2>;
constexpr auto nvnPolygonStateGetPolygonMode = &GetPolygonByte<2>;
constexpr auto nvnPolygonStateSetPolygonOffsetEnables = &SetPolygonByte<3>;
constexpr auto nvnPolygonStateGetPolygonOffsetEnables = &GetPolygonByte<3>;

// ---- Vertex attribute state (u32: format, stream index, relative offset) ----
constexpr uint32_t kAttribStreamMask = 0x1f00;

void nvnVertexAttribStateSetDefaults(GuestContext*, uint64_t s) { PutU32(s, 0); }
// The word holds the format in bits 0 to 7, the stream index in bits 8 to 12 and the offset in
// bits 13 to 31. Format 0x2a at offset 12 on stream 3 is stored as 0x0001832a.
void nvnVertexAttribStateSetFormat(GuestContext*, uint64_t s, uint32_t format, int64_t offset) {
    Change<4>(s, [&](auto& b) {
        // 19 bits are left for the offset, so the largest that survives is 524287; higher bits are
        // dropped.
        const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(offset) & 0x7ffff);
        // Only the stream bits of the old word are kept, so format and stream index may be set in
        // either order.
        SetU32(b, 0, (U32(b, 0) & kAttribStreamMask) | (format & 0xff) | low << 13);
    });
}
void nvnVertexAttribStateSetStreamIndex(GuestContext*, uint64_t s, int32_t index) {
    Change<4>(s, [&](auto& b) {
        // Five bits hold streams 0 to 31; index 32 would wrap to 0.
        SetU32(b, 0, (U32(b, 0) & ~kAttribStreamMask) | (static_cast<uint32_t>(index) & 0x1f) << 8);
    });
}
void nvnVertexAttribStateGetFormat(GuestContext*, uint64_t s, uint64_t format, uint64_t offset) {
    const uint32_t word = U32(Get<4>(s), 0);
    PutU32(format, word & 0xff);
    // The offset goes out as 64 bits while the format goes out as 32, matching the width of each
    // result. The unsigned shift needs no mask, since the offset reaches the top bit.
    PutU64(offset, word >> 13);
}
uint32_t nvnVertexAttribStateGetStreamIndex(GuestContext*, uint64_t s) { return U32(Get<4>(s), 0) >> 8 & 0x1f; }

// ---- Vertex stream state (8 bytes: u32 stride, u32 divisor) ----
void nvnVertexStreamStateSetDefaults(GuestContext*, uint64_t s) { PutU64(s, 0); }
void nvnVertexStreamStateSetStride(GuestContext*, uint64_t s, int64_t stride) {
    // Only the low 32 bits of the 64-bit stride are stored, and the getter extends them with
    // zeros.
    Change<8>(s, [&](auto& b) { SetU32(b, 0, static_cast<uint32_t>(stride)); });
}
void nvnVertexStreamStateSetDivisor(GuestContext*, uint64_t s, int32_t divisor) {
    // Offset 4 is the second word, so the stride in the first is untouched.
    Change<8>(s, [&](auto& b) { SetU32(b, 4, static_cast<uint32_t>(divisor)); });
}
uint64_t nvnVertexStreamStateGetStride(GuestContext*, uint64_t s) { return U32(Get<8>(s), 0); }
uint32_t nvnVertexStreamStateGetDivisor(GuestContext*, uint64_t s) { return U32(Get<8>(s), 4); }

// The lambda runs while the program's globals are initialised. A new entry point has to be added
// to this list as well as defined above.
const bool kRegistered = [] {
    NVN_ENTRY(nvnBlendStateSetDefaults);
    NVN_ENTRY(nvnBlendStateSetBlendTarget);
    NVN_ENTRY(nvnBlendStateSetBlendFunc);
    NVN_ENTRY(nvnBlendStateSetBlendEquation);
    NVN_ENTRY(nvnBlendStateSetAdvancedMode);
    NVN_ENTRY(nvnBlendStateSetAdvancedOverlap);
    NVN_ENTRY(nvnBlendStateSetAdvancedPremultipliedSrc);
    NVN_ENTRY(nvnBlendStateSetAdvancedNormalizedDst);
    NVN_ENTRY(nvnBlendStateGetBlendTarget);
    NVN_ENTRY(nvnBlendStateGetBlendFunc);
    NVN_ENTRY(nvnBlendStateGetBlendEquation);
    NVN_ENTRY(nvnBlendStateGetAdvancedMode);
    NVN_ENTRY(nvnBlendStateGetAdvancedOverlap);
    NVN_ENTRY(nvnBlendStateGetAdvancedPremultipliedSrc);
    NVN_ENTRY(nvnBlendStateGetAdvancedNormalizedDst);
    NVN_ENTRY(nvnColorStateSetDefaults);
    NVN_ENTRY(nvnColorStateSetBlendEnable);
    NVN_ENTRY(nvnColorStateSetLogicOp);
    NVN_ENTRY(nvnColorStateSetAlphaTest);
    NVN_ENTRY(nvnColorStateGetBlendEnable);
    NVN_ENTRY(nvnColorStateGetLogicOp);
    NVN_ENTRY(nvnColorStateGetAlphaTest);
    NVN_ENTRY(nvnChannelMaskStateSetDefaults);
    NVN_ENTRY(nvnChannelMaskStateSetChannelMask);
    NVN_ENTRY(nvnChannelMaskStateGetChannelMask);
    NVN_ENTRY(nvnDepthStencilStateSetDefaults);
    NVN_ENTRY(nvnDepthStencilStateSetDepthTestEnable);
    NVN_ENTRY(nvnDepthStencilStateSetDepthWriteEnable);
    NVN_ENTRY(nvnDepthStencilStateSetStencilTestEnable);
    NVN_ENTRY(nvnDepthStencilStateSetDepthFunc);
    NVN_ENTRY(nvnDepthStencilStateSetStencilFunc);
    NVN_ENTRY(nvnDepthStencilStateSetStencilOp);
    NVN_ENTRY(nvnDepthStencilStateGetDepthTestEnable);
    NVN_ENTRY(nvnDepthStencilStateGetDepthWriteEnable);
    NVN_ENTRY(nvnDepthStencilStateGetStencilTestEnable);
    NVN_ENTRY(nvnDepthStencilStateGetDepthFunc);
    NVN_ENTRY(nvnDepthStencilStateGetStencilFunc);
    NVN_ENTRY(nvnDepthStencilStateGetStencilOp);
    NVN_ENTRY(nvnMultisampleStateSetDefaults);
    NVN_ENTRY(nvnMultisampleStateSetMultisampleEnable);
    NVN_ENTRY(nvnMultisampleStateGetMultisampleEnable);
    NVN_ENTRY(nvnMultisampleStateSetAlphaToCoverageEnable);
    NVN_ENTRY(nvnMultisampleStateGetAlphaToCoverageEnable);
    NVN_ENTRY(nvnMultisampleStateSetAlphaToCoverageDither);
    NVN_ENTRY(nvnMultisampleStateGetAlphaToCoverageDither);
    NVN_ENTRY(nvnMultisampleStateSetCoverageToColorEnable);
    NVN_ENTRY(nvnMultisampleStateGetCoverageToColorEnable);
    NVN_ENTRY(nvnMultisampleStateSetSampleLocationsEnable);
    NVN_ENTRY(nvnMultisampleStateGetSampleLocationsEnable);
    NVN_ENTRY(nvnMultisampleStateSetSampleLocationsGridEnable);
    NVN_ENTRY(nvnMultisampleStateGetSampleLocationsGridEnable);
    NVN_ENTRY(nvnMultisampleStateSetSamples);
    NVN_ENTRY(nvnMultisampleStateGetSamples);
    NVN_ENTRY(nvnMultisampleStateSetRasterSamples);
    NVN_ENTRY(nvnMultisampleStateGetRasterSamples);
    NVN_ENTRY(nvnMultisampleStateSetCoverageToColorOutput);
    NVN_ENTRY(nvnMultisampleStateGetCoverageToColorOutput);
    NVN_ENTRY(nvnMultisampleStateSetCoverageModulationMode);
    NVN_ENTRY(nvnMultisampleStateGetCoverageModulationMode);
    NVN_ENTRY(nvnPolygonStateSetDefaults);
    NVN_ENTRY(nvnPolygonStateSetCullFace);
    NVN_ENTRY(nvnPolygonStateGetCullFace);
    NVN_ENTRY(nvnPolygonStateSetFrontFace);
    NVN_ENTRY(nvnPolygonStateGetFrontFace);
    NVN_ENTRY(nvnPolygonStateSetPolygonMode);
    NVN_ENTRY(nvnPolygonStateGetPolygonMode);
    NVN_ENTRY(nvnPolygonStateSetPolygonOffsetEnables);
    NVN_ENTRY(nvnPolygonStateGetPolygonOffsetEnables);
    NVN_ENTRY(nvnVertexAttribStateSetDefaults);
    NVN_ENTRY(nvnVertexAttribStateSetFormat);
    NVN_ENTRY(nvnVertexAttribStateSetStreamIndex);
    NVN_ENTRY(nvnVertexAttribStateGetFormat);
    NVN_ENTRY(nvnVertexAttribStateGetStreamIndex);
    NVN_ENTRY(nvnVertexStreamStateSetDefaults);
    NVN_ENTRY(nvnVertexStreamStateSetStride);
    NVN_ENTRY(nvnVertexStreamStateSetDivisor);
    NVN_ENTRY(nvnVertexStreamStateGetStride);
    NVN_ENTRY(nvnVertexStreamStateGetDivisor);
    return true;
}();

} // namespace

} // namespace rt::nvn
