// The texture builder and texture view entry points: both live only in the
// game's memory; every call reads the whole structure and setters write it
// back whole.
#include <cstddef>
#include <string>

#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/texture_layout.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// The result is a host copy: changing it does nothing in guest memory until a caller stores the
// whole 96 bytes back.
TextureBuilder LoadBuilder(uint64_t builder) { return Load<TextureBuilder>(builder); }
TextureView LoadView(uint64_t view) { return Load<TextureView>(view); }

// Field is a pointer to member chosen at compile time, so one body serves each single-field setter
// and the value converts to that field's own type. The other fields go back as they were read.
// Load, change and store are separate steps with no lock here, so two calls on the same builder
// must not overlap, or the later store undoes the earlier one.
template <auto Field, typename V>
void SetBuilder(uint64_t address, V value) {
    TextureBuilder b = LoadBuilder(address);
    b.*Field = value;
    Store(address, b);
}

// ---- Builder setters ----
void nvnTextureBuilderSetDevice(GuestContext*, uint64_t b, uint64_t device) { SetBuilder<&TextureBuilder::device>(b, device); }

// Builds the defaults in a zeroed structure and carries over only the device. Whatever else was
// set before this call (size, format, flags, pool, stride, packaged layout) is lost, so the other
// setters have to come after it, while the device may be set before.
void nvnTextureBuilderSetDefaults(GuestContext*, uint64_t address) {
    TextureBuilder b{};
    // Has to be read before the store below, which overwrites the whole structure.
    b.device = LoadBuilder(address).device;
    b.target = kTarget2D;
    // The layout code counts 0 levels as 1 anyway, but the getter reports the stored number, so
    // the default is written out.
    b.levels = 1;
    // The default gives the four channels four different values, in the r, g, b, a order that the
    // swizzle setter and getter also use.
    b.swizzle[0] = 2;
    b.swizzle[1] = 3;
    b.swizzle[2] = 4;
    b.swizzle[3] = 5;
    Store(address, b);
}

// This setter and the plain ones after it store the guest's value unchecked. An unknown format or
// too many levels only comes to light when a layout is computed from the builder.
void nvnTextureBuilderSetFlags(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::flags>(b, v); }
void nvnTextureBuilderSetTarget(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::target>(b, v); }
void nvnTextureBuilderSetWidth(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::width>(b, v); }
void nvnTextureBuilderSetHeight(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::height>(b, v); }
void nvnTextureBuilderSetDepth(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::depth>(b, v); }
void nvnTextureBuilderSetLevels(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::levels>(b, v); }
void nvnTextureBuilderSetFormat(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::format>(b, v); }
void nvnTextureBuilderSetSamples(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::samples>(b, v); }
void nvnTextureBuilderSetDepthStencilMode(GuestContext*, uint64_t b, uint32_t v) {
    SetBuilder<&TextureBuilder::depth_stencil_mode>(b, v);
}
void nvnTextureBuilderSetGLTextureName(GuestContext*, uint64_t b, uint32_t v) { SetBuilder<&TextureBuilder::gl_name>(b, v); }

// Writes all three extents in one load and store. The 1D and 2D forms pass 1 for the extents they
// lack, so nothing stays behind from an earlier, larger size. The target decides later what an
// extent means: height is the layer count of a 1D array, and depth is that of a 2D array.
void SetSize(uint64_t address, uint32_t width, uint32_t height, uint32_t depth) {
    TextureBuilder b = LoadBuilder(address);
    b.width = width;
    b.height = height;
    b.depth = depth;
    Store(address, b);
}

void nvnTextureBuilderSetSize1D(GuestContext*, uint64_t b, uint32_t w) { SetSize(b, w, 1, 1); }
void nvnTextureBuilderSetSize2D(GuestContext*, uint64_t b, uint32_t w, uint32_t h) { SetSize(b, w, h, 1); }
void nvnTextureBuilderSetSize3D(GuestContext*, uint64_t b, uint32_t w, uint32_t h, uint32_t d) { SetSize(b, w, h, d); }

// Only the low 32 bits of the stride are kept, so 0x100000100 is stored as 0x100. The field is
// signed, hence a stored -1 reads back as -1 through the getter, whereas the linear layout takes
// the same bits as unsigned.
void nvnTextureBuilderSetStride(GuestContext*, uint64_t b, int64_t stride) {
    SetBuilder<&TextureBuilder::stride>(b, static_cast<int32_t>(static_cast<uint32_t>(stride)));
}

// Pool and offset change together in one store. Neither enters the storage size or alignment, so
// those can be queried before any storage is assigned.
void nvnTextureBuilderSetStorage(GuestContext*, uint64_t address, uint64_t pool, int64_t offset) {
    TextureBuilder b = LoadBuilder(address);
    b.pool = pool;
    b.offset = offset;
    Store(address, b);
}

void nvnTextureBuilderSetPackagedTextureData(GuestContext*, uint64_t b, uint64_t data) {
    SetBuilder<&TextureBuilder::packaged_data>(b, data);
}

// Takes the value out of the guest's layout object now and does not keep its address, so later
// changes to that object have no effect on the builder. Only the low 12 bits of the first word
// survive: 0x12345 is stored as 0x345. Address 0 removes the layout.
void nvnTextureBuilderSetPackagedTextureLayout(GuestContext*, uint64_t address, uint64_t layout) {
    TextureBuilder b = LoadBuilder(address);
    b.packaged_layout = layout != 0 ? (Load<uint32_t>(layout) & 0xfff) : 0;
    // A separate flag is needed because the masked word can itself be 0. The getter and the layout
    // code test this flag, not the value.
    b.has_packaged_layout = layout != 0 ? 1 : 0;
    Store(address, b);
}

// All four values are checked before the builder is touched. Each is stored in one byte, so
// without the check 256 would silently become 0.
void nvnTextureBuilderSetSwizzle(GuestContext*, uint64_t address, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t values[4] = {r, g, b, a};
    for (const uint32_t value : values) {
        if (value >= 256) Fatal("nvn: texture swizzle %u is no NVN value", value);
    }
    TextureBuilder builder = LoadBuilder(address);
    for (int i = 0; i < 4; ++i) builder.swizzle[i] = static_cast<uint8_t>(values[i]);
    Store(address, builder);
}

// ---- Builder getters ----
uint64_t nvnTextureBuilderGetDevice(GuestContext*, uint64_t b) { return LoadBuilder(b).device; }
uint32_t nvnTextureBuilderGetFlags(GuestContext*, uint64_t b) { return LoadBuilder(b).flags; }
uint32_t nvnTextureBuilderGetTarget(GuestContext*, uint64_t b) { return LoadBuilder(b).target; }
uint32_t nvnTextureBuilderGetWidth(GuestContext*, uint64_t b) { return LoadBuilder(b).width; }
uint32_t nvnTextureBuilderGetHeight(GuestContext*, uint64_t b) { return LoadBuilder(b).height; }
uint32_t nvnTextureBuilderGetDepth(GuestContext*, uint64_t b) { return LoadBuilder(b).depth; }
uint32_t nvnTextureBuilderGetLevels(GuestContext*, uint64_t b) { return LoadBuilder(b).levels; }
uint32_t nvnTextureBuilderGetFormat(GuestContext*, uint64_t b) { return LoadBuilder(b).format; }
uint32_t nvnTextureBuilderGetSamples(GuestContext*, uint64_t b) { return LoadBuilder(b).samples; }
uint32_t nvnTextureBuilderGetDepthStencilMode(GuestContext*, uint64_t b) { return LoadBuilder(b).depth_stencil_mode; }
uint32_t nvnTextureBuilderGetGLTextureName(GuestContext*, uint64_t b) { return LoadBuilder(b).gl_name; }
uint64_t nvnTextureBuilderGetMemoryPool(GuestContext*, uint64_t b) { return LoadBuilder(b).pool; }
int64_t nvnTextureBuilderGetMemoryOffset(GuestContext*, uint64_t b) { return LoadBuilder(b).offset; }
uint64_t nvnTextureBuilderGetPackagedTextureData(GuestContext*, uint64_t b) { return LoadBuilder(b).packaged_data; }
// The 32-bit field is sign-extended here, so a negative stride keeps its sign in the 64-bit
// result.
int64_t nvnTextureBuilderGetStride(GuestContext*, uint64_t b) { return LoadBuilder(b).stride; }

// Each stored byte is widened to 32 bits, so every output address must have room for four bytes.
void nvnTextureBuilderGetSwizzle(GuestContext*, uint64_t address, uint64_t r, uint64_t g, uint64_t b, uint64_t a) {
    const TextureBuilder builder = LoadBuilder(address);
    const uint64_t outs[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) Store<uint32_t>(outs[i], builder.swizzle[i]);
}

// The output is written in both cases, with 0 when no layout is set. Only the return value tells a
// missing layout from one whose value is 0.
bool nvnTextureBuilderGetPackagedTextureLayout(GuestContext*, uint64_t address, uint64_t out) {
    const TextureBuilder b = LoadBuilder(address);
    Store<uint32_t>(out, b.has_packaged_layout != 0 ? static_cast<uint32_t>(b.packaged_layout) : 0);
    return b.has_packaged_layout != 0;
}

// The size and alignment queries return a bare number and cannot report failure, so a builder
// without a computable layout stops the run with the reason. Reading through the empty optional
// below is avoided only because Fatal does not come back.
TextureLayout LayoutOrStop(uint64_t address) {
    std::string error;
    const auto layout = ComputeLayout(LoadBuilder(address), error);
    if (!layout) Fatal("nvn: %s", error.c_str());
    return *layout;
}

// The layout is worked out afresh from the builder on each call, so the answer follows the fields
// as they stand at that moment. Size, target, format, levels and flags should be set first.
uint64_t nvnTextureBuilderGetStorageSize(GuestContext*, uint64_t b) { return LayoutOrStop(b).size; }
uint32_t nvnTextureBuilderGetStorageAlignment(GuestContext*, uint64_t b) { return LayoutOrStop(b).alignment; }

// ---- Views ----
template <typename F>
void EditView(uint64_t address, uint8_t bit, F change) {
    // Shared path of the view setters: load, let the callback change the fields, mark them as set,
    // store.
    TextureView view = LoadView(address);
    change(view);
    // The bit is added after the callback has run, because the depth/stencil setter rewrites the
    // mask itself. Setting a field only ever adds its bit; going back to "not set" takes the
    // defaults call.
    view.mask = static_cast<uint8_t>(view.mask | bit);
    Store(address, view);
}

// An all-zero view has no mask bits, so none of its fields count. The old contents are overwritten
// without being read.
void nvnTextureViewSetDefaults(GuestContext*, uint64_t view) { Store(view, TextureView{}); }

// Both numbers are stored in single bytes, so only their low 8 bits remain.
void nvnTextureViewSetLevels(GuestContext*, uint64_t view, uint32_t base, uint32_t count) {
    EditView(view, kViewLevels, [&](TextureView& v) {
        v.base_level = static_cast<uint8_t>(base);
        v.level_count = static_cast<uint8_t>(count);
    });
}

// Keeps the low 16 bits of each number. The fields are signed, so 0xffff comes back from the
// getter as -1.
void nvnTextureViewSetLayers(GuestContext*, uint64_t view, uint32_t first, uint32_t count) {
    EditView(view, kViewLayers, [&](TextureView& v) {
        v.first_layer = static_cast<int16_t>(static_cast<uint16_t>(first));
        v.layer_count = static_cast<int16_t>(static_cast<uint16_t>(count));
    });
}

void nvnTextureViewSetFormat(GuestContext*, uint64_t view, uint32_t format) {
    EditView(view, kViewFormat, [&](TextureView& v) { v.format = format; });
}

void nvnTextureViewSetSwizzle(GuestContext*, uint64_t view, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    EditView(view, kViewSwizzle, [&](TextureView& v) {
        v.swizzle[0] = static_cast<uint8_t>(r);
        v.swizzle[1] = static_cast<uint8_t>(g);
        v.swizzle[2] = static_cast<uint8_t>(b);
        v.swizzle[3] = static_cast<uint8_t>(a);
    });
}

// The mode has no field of its own and sits in the top two bits of the mask. The old mode is
// cleared first, or the two would be ORed together. With mask 0x05 and mode 2 the callback gives
// 0x85, and EditView then adds 0x10 to make 0x95; the getter shifts that right by 6 and gets 2
// again.
void nvnTextureViewSetDepthStencilMode(GuestContext*, uint64_t view, uint32_t mode) {
    EditView(view, kViewDepthStencilMode,
             [&](TextureView& v) { v.mask = static_cast<uint8_t>((v.mask & 0x3f) | ((mode & 3) << 6)); });
}

void nvnTextureViewSetTarget(GuestContext*, uint64_t view, uint32_t target) {
    EditView(view, kViewTarget, [&](TextureView& v) { v.target = static_cast<uint8_t>(target); });
}

// The view getters write their outputs whether or not the field was set, and the return value says
// if it counts. After the defaults call this one writes 0 and 0 and returns false.
bool nvnTextureViewGetLevels(GuestContext*, uint64_t address, uint64_t base, uint64_t count) {
    const TextureView v = LoadView(address);
    Store<uint32_t>(base, v.base_level);
    Store<uint32_t>(count, v.level_count);
    return (v.mask & kViewLevels) != 0;
}

// Stores signed 32-bit values, so a negative layer number stays negative.
bool nvnTextureViewGetLayers(GuestContext*, uint64_t address, uint64_t first, uint64_t count) {
    const TextureView v = LoadView(address);
    Store<int32_t>(first, v.first_layer);
    Store<int32_t>(count, v.layer_count);
    return (v.mask & kViewLayers) != 0;
}

bool nvnTextureViewGetFormat(GuestContext*, uint64_t address, uint64_t format) {
    const TextureView v = LoadView(address);
    Store<uint32_t>(format, v.format);
    return (v.mask & kViewFormat) != 0;
}

bool nvnTextureViewGetSwizzle(GuestContext*, uint64_t address, uint64_t r, uint64_t g, uint64_t b, uint64_t a) {
    const TextureView v = LoadView(address);
    const uint64_t outs[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) Store<uint32_t>(outs[i], v.swizzle[i]);
    return (v.mask & kViewSwizzle) != 0;
}

bool nvnTextureViewGetDepthStencilMode(GuestContext*, uint64_t address, uint64_t mode) {
    const TextureView v = LoadView(address);
    Store<uint32_t>(mode, v.mask >> 6);
    return (v.mask & kViewDepthStencilMode) != 0;
}

bool nvnTextureViewGetTarget(GuestContext*, uint64_t address, uint64_t target) {
    const TextureView v = LoadView(address);
    Store<uint32_t>(target, v.target);
    return (v.mask & kViewTarget) != 0;
}

// Packs both layer numbers into one word for comparing. The casts to uint16_t stop a negative
// first layer from sign-extending over the count: first -1 and count 2 give 0x0002ffff.
uint32_t LayerWord(const TextureView& v) {
    return static_cast<uint16_t>(v.first_layer) | uint32_t{static_cast<uint16_t>(v.layer_count)} << 16;
}

// Bytes 2, 3, 4, 5 become 0x05040302. The last byte is widened to unsigned before its shift by 24,
// since as a plain int a value of 128 or more would reach the sign bit.
uint32_t SwizzleWord(const TextureView& v) {
    return v.swizzle[0] | v.swizzle[1] << 8 | v.swizzle[2] << 16 | uint32_t{v.swizzle[3]} << 24;
}

// Two views are equal when they set the same fields and those fields match. Leftover values in
// unset fields are ignored: with mask 0x04 on both sides only the formats are compared, even if
// the targets differ.
bool nvnTextureViewCompare(GuestContext*, uint64_t first, uint64_t second) {
    const TextureView a = LoadView(first);
    const TextureView b = LoadView(second);
    // The mode bits are stripped here, so they cannot make views differ when neither has set a
    // depth/stencil mode. From here on both masks are the same, and testing one is enough.
    const uint8_t mask = a.mask & 0x3f;
    if (mask != (b.mask & 0x3f)) return false;
    if ((mask & kViewLevels) && (a.base_level != b.base_level || a.level_count != b.level_count)) return false;
    if ((mask & kViewLayers) && LayerWord(a) != LayerWord(b)) return false;
    if ((mask & kViewFormat) && a.format != b.format) return false;
    if ((mask & kViewSwizzle) && SwizzleWord(a) != SwizzleWord(b)) return false;
    if ((mask & kViewDepthStencilMode) && (a.mask >> 6) != (b.mask >> 6)) return false;
    if ((mask & kViewTarget) && a.target != b.target) return false;
    return true;
}

// The lambda runs during static initialisation, and the constant exists only to trigger it. The
// functions above are local to this file and reached through this list, so a new entry point needs
// its own line here.
const bool kRegistered = [] {
    NVN_ENTRY(nvnTextureBuilderSetDevice);
    NVN_ENTRY(nvnTextureBuilderSetDefaults);
    NVN_ENTRY(nvnTextureBuilderSetFlags);
    NVN_ENTRY(nvnTextureBuilderSetTarget);
    NVN_ENTRY(nvnTextureBuilderSetWidth);
    NVN_ENTRY(nvnTextureBuilderSetHeight);
    NVN_ENTRY(nvnTextureBuilderSetDepth);
    NVN_ENTRY(nvnTextureBuilderSetLevels);
    NVN_ENTRY(nvnTextureBuilderSetFormat);
    NVN_ENTRY(nvnTextureBuilderSetSamples);
    NVN_ENTRY(nvnTextureBuilderSetDepthStencilMode);
    NVN_ENTRY(nvnTextureBuilderSetGLTextureName);
    NVN_ENTRY(nvnTextureBuilderSetSize1D);
    NVN_ENTRY(nvnTextureBuilderSetSize2D);
    NVN_ENTRY(nvnTextureBuilderSetSize3D);
    NVN_ENTRY(nvnTextureBuilderSetStride);
    NVN_ENTRY(nvnTextureBuilderSetStorage);
    NVN_ENTRY(nvnTextureBuilderSetPackagedTextureData);
    NVN_ENTRY(nvnTextureBuilderSetPackagedTextureLayout);
    NVN_ENTRY(nvnTextureBuilderSetSwizzle);
    NVN_ENTRY(nvnTextureBuilderGetDevice);
    NVN_ENTRY(nvnTextureBuilderGetFlags);
    NVN_ENTRY(nvnTextureBuilderGetTarget);
    NVN_ENTRY(nvnTextureBuilderGetWidth);
    NVN_ENTRY(nvnTextureBuilderGetHeight);
    NVN_ENTRY(nvnTextureBuilderGetDepth);
    NVN_ENTRY(nvnTextureBuilderGetLevels);
    NVN_ENTRY(nvnTextureBuilderGetFormat);
    NVN_ENTRY(nvnTextureBuilderGetSamples);
    NVN_ENTRY(nvnTextureBuilderGetDepthStencilMode);
    NVN_ENTRY(nvnTextureBuilderGetGLTextureName);
    NVN_ENTRY(nvnTextureBuilderGetMemoryPool);
    NVN_ENTRY(nvnTextureBuilderGetMemoryOffset);
    NVN_ENTRY(nvnTextureBuilderGetPackagedTextureData);
    NVN_ENTRY(nvnTextureBuilderGetStride);
    NVN_ENTRY(nvnTextureBuilderGetSwizzle);
    NVN_ENTRY(nvnTextureBuilderGetPackagedTextureLayout);
    NVN_ENTRY(nvnTextureBuilderGetStorageSize);
    NVN_ENTRY(nvnTextureBuilderGetStorageAlignment);
    NVN_ENTRY(nvnTextureViewSetDefaults);
    NVN_ENTRY(nvnTextureViewSetLevels);
    NVN_ENTRY(nvnTextureViewSetLayers);
    NVN_ENTRY(nvnTextureViewSetFormat);
    NVN_ENTRY(nvnTextureViewSetSwizzle);
    NVN_ENTRY(nvnTextureViewSetDepthStencilMode);
    NVN_ENTRY(nvnTextureViewSetTarget);
    NVN_ENTRY(nvnTextureViewGetLevels);
    NVN_ENTRY(nvnTextureViewGetLayers);
    NVN_ENTRY(nvnTextureViewGetFormat);
    NVN_ENTRY(nvnTextureViewGetSwizzle);
    NVN_ENTRY(nvnTextureViewGetDepthStencilMode);
    NVN_ENTRY(nvnTextureViewGetTarget);
    NVN_ENTRY(nvnTextureViewCompare);
    return true;
}();

} // namespace

} // namespace rt::nvn
