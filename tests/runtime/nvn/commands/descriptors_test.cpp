// The descriptors of one stage from fixtures of its shader info: every
// reason a binding is refused for, constant buffers sized by what the
// shader reads, the view types, scaled bindings past a stage's range, and
// the guards on guest sizes (linear textures, buffer ranges, group counts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../bench.h"
#include "../child_checks.h"
#include "../gpu.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/descriptors.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/heavy_profile.h"
#include "nvn/commands/draw_record.h"
#include "nvn/objects/images.h"
#include "nvn/objects/sampler.h"
#include "nvn/objects/texture_pool.h"
#include "nvn/vk_core.h"
#include "../recording.h"

namespace descriptors_test {

using nvn_test::InChild;

// Runs the body and hands back the text of the NotYet it throws, or no text when it returns
// normally, so refusals and passes are compared the same way. Other exceptions go through and end
// the child.
std::string ReasonOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const rt::nvn::NotYet& e) {
        return e.what();
    }
    return "";
}

class Descriptors : public nvn_test::LayerOnLavapipe {};

// A translation on the layer's device with a write list of its own.
struct Translation {
    // Must stay the first member: `t` and `state` are references into it, and members are
    // initialised in the order they are declared.
    nvn_test::Recording recording;
    std::vector<rt::nvn::WriteBack> writes;
    rt::nvn::Translator& t = recording.translator;
    rt::nvn::RenderState& state = *recording.state;
    // The translator keeps a pointer to this object's own list. A copy of a Translation would
    // still refer to the original's recording and writes, so tests make one and pass its parts on.
    Translation() { t.write_backs = &writes; }
};

// A texture made through the entry points with its storage at `offset`
// of `storage`, registered at `index` of the texture pool.
void RegisterTexture(uint64_t texture_pool, uint32_t index, uint32_t target, uint32_t format, uint32_t width,
                     uint32_t height, const nvn_test::PoolMade& storage, uint64_t offset = 0) {
    // Guest memory for the builder object; the calls go through the entry points by name, as a
    // guest's would, and so fill the same state the descriptors read later.
    const uint64_t builder = nvn_test::Alloc(128);
    nvn_test::Call("nvnTextureBuilderSetDefaults", {builder});
    nvn_test::Call("nvnTextureBuilderSetTarget", {builder, target});
    // Buffer textures are made with this call too: the width is then the number of texels and the
    // height 1.
    nvn_test::Call("nvnTextureBuilderSetSize2D", {builder, width, height});
    nvn_test::Call("nvnTextureBuilderSetFormat", {builder, format});
    // `offset` moves the texture within its storage pool. The buffer-texture test uses it to end a
    // texture exactly at the pool's last byte, or one byte past it.
    nvn_test::Call("nvnTextureBuilderSetStorage", {builder, storage.pool, offset});
    const uint64_t texture = nvn_test::Alloc(192);
    nvn_test::Call("nvnTextureInitialize", {texture, builder});
    nvn_test::Call("nvnTexturePoolRegisterTexture", {texture_pool, index, texture, 0});
}

// A texture pool of 10 entries with a 2D RGBA8 texture at entry 5.
uint64_t TexturePoolWithTexture5() {
    // Entries run from 0 to 9 and only entry 5 is registered here, so a handle naming another one
    // finds no texture unless the test registers it as well.
    const uint64_t pool = nvn_test::Alloc(64);
    nvn_test::Call("nvnTexturePoolInitialize", {pool, nvn_test::MakePool(0x10000).pool, 0, 10});
    RegisterTexture(pool, 5, rt::nvn::kTarget2D, 37, 8, 8, nvn_test::MakePool(0x10000));
    return pool;
}

// 0x25 in the log lines. VK_FORMAT_R8G8B8A8_UNORM is also 37, so a line with "format 37 (NVN
// 0x25)" shows two separate numberings that agree here.
constexpr uint32_t kRgba8 = 37;
constexpr uint32_t kRgb8 = 25; // known to the layer, no Vulkan format
constexpr uint32_t kBc1 = 65;  // sampled only: no storage image, no texel buffer

// The c0 word at `offset`: where the fixtures keep their handles.
void PutHandle(rt::nvn::RenderState& state, uint32_t offset, uint32_t handle) {
    // `offset` counts bytes and must match the offset in the shader's descriptor. It is not
    // checked, so the four bytes have to lie inside graphics_c0.
    std::memcpy(state.graphics_c0.data() + offset, &handle, 4);
}

// A sampler pool of 4 entries with entry 3 registered.
uint64_t SamplerPoolWithSampler3() {
    // Entry 3 is the sampler that the handle 0x00300005 names in its upper bits. The pool and the
    // builder are guest objects filled through the entry points, like the textures.
    const uint64_t pool = nvn_test::Alloc(64);
    nvn_test::Call("nvnSamplerPoolInitialize", {pool, nvn_test::MakePool(0x1000).pool, 0, 4});
    const uint64_t builder = nvn_test::Alloc(128);
    nvn_test::Call("nvnSamplerBuilderSetDefaults", {builder});
    nvn_test::Call("nvnSamplerPoolRegisterSamplerBuilder", {pool, 3, builder});
    return pool;
}

// One fixture per reason; every reason in one child.
TEST_F(Descriptors, EveryRefusalNamesItsReason) {
    // The cases share one translator and one state, so what a fixture writes to the bindings or to
    // c0 stays for those after it. Each fixture therefore sets the values it depends on, and a new
    // one should do the same.
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        Translation translation;
        nvn_test::Recording& recording = translation.recording;
        rt::nvn::Translator& t = translation.t;
        rt::nvn::RenderState& state = translation.state;
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
        // One past the pool's last byte. The range cases are built back from here, so each misses
        // or meets the end by a single byte.
        const uint64_t pool_end = pool.storage + 0x1000;
        state.texture_pool = TexturePoolWithTexture5();
        // Handles at c0[0x100 + 4 i] name entries 5 to 8: a 2D RGBA8 texture,
        // a 2D BC1 texture, buffer textures of RGB8 and of BC1.
        RegisterTexture(state.texture_pool, 6, rt::nvn::kTarget2D, kBc1, 8, 8, nvn_test::MakePool(0x1000));
        RegisterTexture(state.texture_pool, 7, rt::nvn::kTargetBuffer, kRgb8, 16, 1, nvn_test::MakePool(0x1000));
        RegisterTexture(state.texture_pool, 8, rt::nvn::kTargetBuffer, kBc1, 16, 1, nvn_test::MakePool(0x1000));
        for (uint32_t i = 0; i < 4; ++i) PutHandle(state, 0x100 + 4 * i, 5 + i);
        auto texture_buffer = [](uint32_t offset) {
            // The values are positional: the third is the handle's byte offset in c0 and the
            // eighth the number of elements, which the case of arrays sets to 2.
            return Shader::TextureBufferDescriptor{false, 0, offset, 0, 0, 0, 0, 1, 0};
        };
        auto storage_at = [&](uint64_t address, uint32_t size) {
            // Writes a storage buffer's entry as the translation reads it from c0: the address in
            // 8 bytes, then the size in 4.
            std::memcpy(state.graphics_c0.data() + rt::nvn::kC0StorageBase, &address, 8);
            std::memcpy(state.graphics_c0.data() + rt::nvn::kC0StorageBase + 8, &size, 4);
        };
        struct Case {
            // The text AddDescriptors must refuse with, or none for a fixture that has to pass.
            // The fixture fills the shader info and may change the shared state.
            const char* reason;
            std::function<void(Shader::Info&)> fixture;
        };
        const Case cases[] = {
            {"a shader reading an unbound uniform buffer",
             [&](Shader::Info& info) {
                 info.cbuf_descriptors.push_back({3, 1});
                 // uniform_buffers[0] is what the shader sees as c3. The size is valid and the
                 // address 0, so the address alone makes it count as unbound.
                 state.bindings[0].uniform_buffers[0] = {0, 64};
             }},
            {"", // just inside the pool: the last 64 bytes
             [&](Shader::Info& info) {
                 info.cbuf_descriptors.push_back({3, 1});
                 info.cbuf_used_sizes[3] = 64;
                 state.bindings[0].uniform_buffers[0] = {pool_end - 64, 64};
             }},
            {"a buffer range outside its memory pool", // one byte past its end
             [&](Shader::Info& info) {
                 info.cbuf_descriptors.push_back({3, 1});
                 info.cbuf_used_sizes[3] = 64;
                 // pool_end - 63 + 64 is pool_end + 1. With the fixture above, which ends exactly
                 // at pool_end, this pins the limit to the byte.
                 state.bindings[0].uniform_buffers[0] = {pool_end - 63, 64};
             }},
            {"a buffer range outside its memory pool", // in no pool at all
             [&](Shader::Info& info) {
                 info.cbuf_descriptors.push_back({3, 1});
                 // Alloc gives guest memory that belongs to no memory pool. That the address can
                 // be read is not enough; the range must lie in a pool.
                 state.bindings[0].uniform_buffers[0] = {nvn_test::Alloc(0x10000), 0x10000};
             }},
            {"a constant buffer above c20", [&](Shader::Info& info) { info.cbuf_descriptors.push_back({21, 1}); }},
            {"an unbound storage buffer",
             [&](Shader::Info& info) {
                 // Address and size both zero: the entry of a storage buffer that was not bound.
                 storage_at(0, 0);
                 info.storage_descriptors.push_back({0, rt::nvn::kC0StorageBase, 1, false});
             }},
            {"",
             [&](Shader::Info& info) {
                 // 0x800 + 0x800 ends exactly at the pool's 0x1000 bytes and must pass.
                 storage_at(pool.storage + 0x800, 0x800);
                 info.storage_descriptors.push_back({0, rt::nvn::kC0StorageBase, 1, false});
             }},
            {"a buffer range outside its memory pool",
             [&](Shader::Info& info) {
                 // One byte longer than the fixture before, and marked as written: a range that
                 // leaves the pool is refused for written buffers too.
                 storage_at(pool.storage + 0x800, 0x801);
                 info.storage_descriptors.push_back({0, rt::nvn::kC0StorageBase, 1, true});
             }},
            {"texture buffer arrays",
             [&](Shader::Info& info) { info.texture_buffer_descriptors.push_back({false, 0, 0, 0, 0, 0, 0, 2, 0}); }},
            {"a buffer-texture handle naming no registered texture",
             [&](Shader::Info& info) { info.texture_buffer_descriptors.push_back({false, 0, 0, 0, 0, 0, 0, 1, 0}); }},
            {"image buffer arrays",
             [&](Shader::Info& info) {
                 // The seventh value is the number of elements. Two are refused before the handle
                 // matters.
                 info.image_buffer_descriptors.push_back({Shader::ImageFormat::Typeless, false, true, false, 0, 0, 2, 0});
             }},
            {"texture arrays",
             [&](Shader::Info& info) {
                 info.texture_descriptors.push_back(
                     {Shader::TextureType::Tex2D, false, false, false, false, 0, 0, 0, 0, 0, 0, 2, 0});
             }},
            {"multisample textures",
             [&](Shader::Info& info) {
                 // The third value marks the texture as multisampled. The count is 1, so the check
                 // for arrays does not answer first.
                 info.texture_descriptors.push_back(
                     {Shader::TextureType::Tex2D, false, true, false, false, 0, 0, 0, 0, 0, 0, 1, 0});
             }},
            {"a texture handle naming no registered texture",
             [&](Shader::Info& info) {
                 // A valid single texture whose handle is read at c0[0]. This test puts its
                 // handles at 0x100 and above, so no registered entry is named.
                 info.texture_descriptors.push_back(
                     {Shader::TextureType::Tex2D, false, false, false, false, 0, 0, 0, 0, 0, 0, 1, 0});
             }},
            {"image arrays",
             [&](Shader::Info& info) {
                 info.image_descriptors.push_back(
                     {Shader::TextureType::Tex2D, Shader::ImageFormat::Typeless, false, true, false, 0, 0, 2, 0});
             }},
            {"an image handle naming no registered image",
             [&](Shader::Info& info) {
                 info.image_descriptors.push_back(
                     {Shader::TextureType::Tex2D, Shader::ImageFormat::Typeless, false, true, false, 0, 0, 1, 0});
             }},
            {"storage images of a format the device cannot store to",
             [&](Shader::Info& info) {
                 // Offset 0x104 holds the handle of entry 6, the BC1 texture. The third value
                 // marks the image as written, which needs a format that storage images support.
                 info.image_descriptors.push_back(
                     {Shader::TextureType::Tex2D, Shader::ImageFormat::Typeless, true, true, false, 0, 0x104, 1, 0});
             }},
            {"a buffer-texture binding of a texture that is no buffer texture",
             [&](Shader::Info& info) { info.texture_buffer_descriptors.push_back(texture_buffer(0x100)); }},
            {"a buffer texture of a format without a Vulkan format",
             [&](Shader::Info& info) { info.texture_buffer_descriptors.push_back(texture_buffer(0x108)); }},
            {"a buffer texture of a format the device cannot use as a texel buffer",
             [&](Shader::Info& info) { info.texture_buffer_descriptors.push_back(texture_buffer(0x10c)); }},
            {"a buffer texture of a format the device cannot use as a texel buffer", // written
             [&](Shader::Info& info) {
                 // The image-buffer form of the case before it: the same BC1 entry through 0x10c,
                 // now read and written, must give the same reason.
                 info.image_buffer_descriptors.push_back(
                     {Shader::ImageFormat::Typeless, true, true, false, 0, 0x10c, 1, 0});
             }},
        };
        // Info, list and bits are made anew for each case, so descriptors left by one fixture
        // cannot change the outcome of the next.
        for (const Case& c : cases) {
            Shader::Info info;
            c.fixture(info);
            rt::nvn::DescriptorList list;
            rt::nvn::RescaleBits bits;
            const std::string reason = ReasonOf([&] { rt::nvn::AddDescriptors(t, 0, {}, info, list, bits); });
            // A mismatch is printed and the loop goes on, so one run names every case that
            // differs, not just the first.
            if (reason != c.reason) std::fprintf(stderr, "CHECK FAILED: \"%s\" for \"%s\"\n", reason.c_str(), c.reason);
        }
        // View types; buffers are not sampled textures.
        NVN_CHILD_CHECK(rt::nvn::ViewType(Shader::TextureType::Tex2D) == VK_IMAGE_VIEW_TYPE_2D);
        // A rectangle texture has no view type of its own in Vulkan and is viewed as plain 2D.
        NVN_CHILD_CHECK(rt::nvn::ViewType(Shader::TextureType::Tex2DRect) == VK_IMAGE_VIEW_TYPE_2D);
        NVN_CHILD_CHECK(rt::nvn::ViewType(Shader::TextureType::TexCubeArray) == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY);
        NVN_CHILD_CHECK(rt::nvn::ViewType(Shader::TextureType::Tex1DArray) == VK_IMAGE_VIEW_TYPE_1D_ARRAY);
        for (const uint32_t type : {7u, 9u}) {
            NVN_CHILD_CHECK(ReasonOf([&] { (void)rt::nvn::ViewType(static_cast<Shader::TextureType>(type)); }) ==
                            "buffer textures");
        }
        // Linear textures: a height of 0 and anything but one 2D level.
        const rt::nvn::TextureImage image;
        // Height 0 with a valid stride of 16. `image` is default-made with no Vulkan image behind
        // it, which is enough as long as the refusals come before it is used.
        rt::nvn::TextureState linear = nvn_test::Texture(pool.storage, rt::nvn::kTarget2D, 37, 4, 0);
        linear.builder.stride = 16;
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::UploadLinear(t, linear, image); }) ==
                        "a linear texture of this format or stride");
        linear.builder.height = 4;
        // A row of 4 RGBA8 texels takes 16 bytes, so a stride of 6 cannot hold one. The height is
        // valid by now, leaving the stride as the only cause.
        linear.builder.stride = 6;
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::UploadLinear(t, linear, image); }) ==
                        "a linear texture of this format or stride");
        // Puts the valid stride back first, so that the target is what gets refused.
        linear.builder.stride = 16;
        linear.builder.target = 2; // 3D
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::UploadLinear(t, linear, image); }) ==
                        "linear textures other than 2D with one level");
        // Its rows (3 x 16 + 4 x 4 = 64 bytes) lie in its pool: one byte
        // past the end is refused before the ring is touched, the last 64
        // bytes are uploaded.
        linear = nvn_test::Texture(pool_end - 63, rt::nvn::kTarget2D, kRgba8, 4, 4);
        linear.builder.stride = 16;
        // The ring's position and its number of buffers together show whether space was taken: an
        // allocation moves the offset or adds a buffer.
        const uint64_t ring_offset = recording.upload.offset;
        const size_t ring_buffers = recording.upload.buffers.size();
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::UploadLinear(t, linear, image); }) ==
                        "a buffer range outside its memory pool");
        // A refused upload must leave the ring as it was, so the range has to be checked before a
        // slice is allocated.
        NVN_CHILD_CHECK(recording.upload.offset == ring_offset && recording.upload.buffers.size() == ring_buffers);
        // 64 bytes from here end exactly at the pool's end, so the upload goes ahead and needs a
        // real image, unlike the refusals above.
        linear.address = pool_end - 64;
        const auto uploaded = rt::nvn::ImageFor(linear, t.cmd);
        // The upload records commands that use the image, so the submission has to keep it alive
        // until they have run.
        t.Hold(uploaded);
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::UploadLinear(t, linear, *uploaded); }).empty());
        // Group counts: the device's limit passes (and meets the missing
        // program), one more is refused.
        const uint32_t most = rt::nvn::Vk().device->GetLimits().maxComputeWorkGroupCount[0];
        // No program is bound in this test. Getting this reason at the limit, and the other one
        // just above it, shows that the counts are checked before the program.
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::Dispatch(t, most, 1, 1, nullptr); }) ==
                        "a dispatch without a compute program");
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::Dispatch(t, most + 1, 1, 1, nullptr); }) ==
                        "a dispatch of more groups than the device allows");
        // Each axis has a limit of its own. Testing z as well catches a check that compares every
        // count with the limit for x.
        const uint32_t most_z = rt::nvn::Vk().device->GetLimits().maxComputeWorkGroupCount[2];
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::Dispatch(t, 1, 1, most_z + 1, nullptr); }) ==
                        "a dispatch of more groups than the device allows");
        // Runs what the passing cases recorded, so the validation layers judge those commands too
        // and not only the refusals.
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    // Exactly one line: of all the attempts above, only the last one reached the upload.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: linear texture 4x4 format 0x25 (stride 16) uploaded from guest memory"),
              1u)
        << run.Text();
}

// Whether the submission keeps the image alive.
bool KeepAliveHolds(const nvn_test::Recording& recording, const void* image) {
    // Compares addresses, not contents: the question is whether this very object is held.
    for (const auto& held : recording.keep_alive) {
        if (held.get() == image) return true;
    }
    return false;
}

// The bytes of a descriptor's buffer range in the ring it came from.
const uint8_t* Bytes(const rt::nvn::UploadRing& ring, const VkDescriptorBufferInfo& info) {
    // The ring may have grown to several buffers, so the one the descriptor names is looked up by
    // its handle and read through its mapping. A buffer from elsewhere gives null, which callers
    // must check before reading.
    for (const auto& buffer : ring.buffers) {
        if (*buffer == info.buffer) return buffer.Mapped().data() + info.offset;
    }
    return nullptr;
}

// Two sizing rules are covered: a buffer whose used size is known gets that size, rounded up, and
// one without gets the full 64 KiB. Bytes past what is bound read as zero.
TEST_F(Descriptors, ConstantBuffersAreSizedByWhatTheShaderReads) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        Translation translation;
        nvn_test::Recording& recording = translation.recording;
        rt::nvn::Translator& t = translation.t;
        rt::nvn::RenderState& state = translation.state;
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x1000);
        std::vector<uint8_t> bound(64);
        // Values 1 to 64, none of them zero, so copied bytes can be told from the zero fill that
        // follows them.
        for (size_t i = 0; i < bound.size(); ++i) bound[i] = static_cast<uint8_t>(i + 1);
        nvn_test::PutBytes(pool.storage, bound);
        // The binding is set for stage 1, the stage AddDescriptors is called with below. Slot 0 is
        // c3.
        state.bindings[1].uniform_buffers[0] = {pool.storage, 64};
        for (size_t i = 0; i < state.graphics_c0.size(); ++i) state.graphics_c0[i] = static_cast<uint8_t>(i * 7 + 1);
        Shader::Info info;
        info.cbuf_descriptors.push_back({0, 1});
        info.cbuf_descriptors.push_back({3, 1});
        // Only c3 gets a used size. For c0 it is left out on purpose, which makes its size
        // unknown.
        info.cbuf_used_sizes[3] = 100;
        rt::nvn::DescriptorList list;
        rt::nvn::RescaleBits bits;
        rt::nvn::AddDescriptors(t, 1, {}, info, list, bits);
        NVN_CHILD_CHECK(list.size() == 2);
        // c0 read to an unknown size: 64 KiB, the kept copy then zeros.
        NVN_CHILD_CHECK(list[0].buffer.range == 65536);
        const uint8_t* c0 = Bytes(recording.upload, list[0].buffer);
        NVN_CHILD_CHECK(c0 != nullptr && std::memcmp(c0, state.graphics_c0.data(), state.graphics_c0.size()) == 0);
        // Starts at 0x7000, not at the end of the kept copy, so it holds only as long as
        // graphics_c0 is no larger than that.
        NVN_CHILD_CHECK(c0 != nullptr && std::all_of(c0 + 0x7000, c0 + 65536, [](uint8_t b) { return b == 0; }));
        // c3: 100 bytes read of a 64-byte binding.
        NVN_CHILD_CHECK(list[1].buffer.range == 112);
        const uint8_t* c3 = Bytes(recording.upload, list[1].buffer);
        NVN_CHILD_CHECK(c3 != nullptr && std::memcmp(c3, bound.data(), 64) == 0);
        // Bytes 64 to 111 lie past the 64-byte binding but inside the range the shader is given,
        // so they must be zero and not whatever the ring held before.
        NVN_CHILD_CHECK(c3 != nullptr && std::all_of(c3 + 64, c3 + 112, [](uint8_t b) { return b == 0; }));
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// With the draw profile on, the c0, c1 and c2 slices of a stage count
// their bytes among what the running phase read.
TEST_F(Descriptors, TheProfileCountsTheBytesOfC0C1AndC2) {
    const auto run = InChild([] {
        // Set before the core is made and the first descriptor translated, so the profile is on
        // from the start.
        setenv("RT_PROFILE_DRAWS", "1", 1);
        nvn_test::ValidatedCore();
        Translation translation;
        Shader::Info info;
        // One descriptor entry covering three buffers, c0 to c2. It must give three descriptors,
        // as checked below.
        info.cbuf_descriptors.push_back({0, 3});
        info.cbuf_used_sizes[0] = 0x100;
        info.cbuf_used_sizes[1] = 0x20;
        info.cbuf_used_sizes[2] = 0x31; // rounded up to 0x40
        rt::nvn::DescriptorList list;
        rt::nvn::RescaleBits bits;
        {
            // Makes this the running phase for the call, and the block ends it right after. The
            // bytes are booked to whichever phase runs, not to one tied to constant buffers.
            const rt::nvn::PhaseScope phase(rt::nvn::kPhaseCbufs);
            rt::nvn::AddDescriptors(translation.t, 1, {}, info, list, bits);
        }
        NVN_CHILD_CHECK(list.size() == 3);
        // The sum is 0x100 + 0x20 + 0x40 = 0x160. The second phase is printed as a control:
        // nothing ran under it, so it must stay at 0.
        std::fprintf(stderr, "cbufs bytes 0x%llx, others %llu\n",
                     static_cast<unsigned long long>(rt::nvn::g_profile.phase_bytes[rt::nvn::kPhaseCbufs].load()),
                     static_cast<unsigned long long>(rt::nvn::g_profile.phase_bytes[rt::nvn::kPhaseTargets].load()));
        translation.recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("cbufs bytes 0x160, others 0")) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// The part timers of the descriptors with the draw profile on and a heavy
// phase table kept: a uniform binding smaller than the shader reads, one a
// window serves, one across a 64 KiB block (refused by the windows, so a
// snapshot searching the page copies) and a written storage buffer each
// add to their part in the profile and in the table alike.
TEST_F(Descriptors, EachPathTimesItsPart) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        setenv("RT_NVN_PAGE_COPY", "1", 1);
        nvn_test::ValidatedCore();
        Translation translation;
        rt::nvn::Translator& t = translation.t;
        rt::nvn::RenderState& state = translation.state;
        const nvn_test::PoolMade pool = nvn_test::MakePool(0x20000);
        // The next 64 KiB boundary above the pool's start, less 0x20. For a pool at 0x12340000
        // this is 0x1234ffe0, and 64 bytes from there end at 0x12350020, half on each side. The
        // boundary is at most 0x10000 above the start, so the range stays within the 0x20000-byte
        // pool.
        const uint64_t across = ((pool.storage + 0x10000) & ~uint64_t{0xFFFF}) - 0x20;
        state.bindings[1].uniform_buffers[0] = {pool.storage, 64};         // c3: 100 bytes read
        state.bindings[1].uniform_buffers[1] = {pool.storage + 0x100, 64}; // c4: from a window
        state.bindings[1].uniform_buffers[2] = {across, 64};               // c5: across a block
        const uint64_t written = pool.storage + 0x800;
        const uint32_t written_size = 0x100;
        // The c0 entry of the storage buffer, address then size, laid out as in the refusal test.
        std::memcpy(state.graphics_c0.data() + rt::nvn::kC0StorageBase, &written, 8);
        std::memcpy(state.graphics_c0.data() + rt::nvn::kC0StorageBase + 8, &written_size, 4);
        Shader::Info info;
        // One entry for three buffers, c3 to c5, which are slots 0 to 2 of the bindings above.
        info.cbuf_descriptors.push_back({3, 3});
        // More than the 64 bytes bound, which sends c3 down the path for small bindings. The next
        // two read exactly what is bound and so stay off it.
        info.cbuf_used_sizes[3] = 100;
        info.cbuf_used_sizes[4] = 64;
        info.cbuf_used_sizes[5] = 64;
        // The last value marks the buffer as written; the write setup is timed only for such a
        // buffer.
        info.storage_descriptors.push_back({0, rt::nvn::kC0StorageBase, 1, true});
        // Starts at zero, so a nonzero entry afterwards was added by the one call below.
        rt::nvn::HeavyPhaseTable table{};
        rt::nvn::t_heavy_phases = &table;
        rt::nvn::DescriptorList list;
        rt::nvn::RescaleBits bits;
        rt::nvn::AddDescriptors(t, 1, {}, info, list, bits);
        // The table is a local variable. The pointer is cleared as soon as the call is done, so
        // later work cannot add to a table that no longer exists.
        rt::nvn::t_heavy_phases = nullptr;
        // Three constant buffers and one storage buffer. If a path had been skipped, the timers
        // below would say little.
        NVN_CHILD_CHECK(list.size() == 4);
        const struct {
            uint32_t phase, part;
        } timed[] = {{rt::nvn::kPhaseCbufs, rt::nvn::kPartUniformSmall},
                     {rt::nvn::kPhaseCbufs, rt::nvn::kPartUniformHit},
                     {rt::nvn::kPhaseCbufs, rt::nvn::kPartUniform},
                     {rt::nvn::kPhaseCbufs, rt::nvn::kPartPageSearch},
                     {rt::nvn::kPhaseStorage, rt::nvn::kPartWriteSetup}};
        for (const auto& [phase, part] : timed) {
            // Both records must have grown. In the table a part lies at 1 + part, as the first
            // column of a phase does not belong to a part.
            std::fprintf(stderr, "%s/%s: %s\n", rt::nvn::HeavyPhaseName(phase), rt::nvn::kPartNames[part],
                         rt::nvn::g_profile.part_ns[phase][part] > 0 && table[phase][1 + part] > 0 ? "timed" : "not");
        }
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    for (const char* part : {"cbufs/uniform small", "cbufs/uniform hit", "cbufs/uniform", "cbufs/page search",
                             "storage/write setup"}) {
        EXPECT_TRUE(run.Has(std::string(part) + ": timed")) << part << "\n" << run.Text();
    }
}

// Follows one combined handle from c0 to the finished descriptor and compares sampler, view and
// layout with what direct lookups of the same entries give.
TEST_F(Descriptors, AHandleNamesItsTextureInItsLowBitsAndItsSamplerAbove) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        Translation translation;
        nvn_test::Recording& recording = translation.recording;
        rt::nvn::Translator& t = translation.t;
        rt::nvn::RenderState& state = translation.state;
        state.texture_pool = TexturePoolWithTexture5();
        state.sampler_pool = SamplerPoolWithSampler3();
        // The low 20 bits are 0x00005, texture entry 5, and the upper 12 are 0x003, sampler entry
        // 3. The two differ, so taking one index for the other would fail.
        const uint32_t handle = 0x00300005;
        std::memcpy(state.graphics_c0.data() + 0x100, &handle, 4);
        Shader::Info info;
        info.texture_descriptors.push_back(
            {Shader::TextureType::Tex2D, false, false, false, false, 0, 0x100, 0, 0, 0, 0, 1, 0});
        rt::nvn::DescriptorList list;
        rt::nvn::RescaleBits bits;
        rt::nvn::AddDescriptors(t, 1, {}, info, list, bits);
        // Looks the entry up directly, with the index already split off, to have something to
        // compare the descriptor with.
        const auto entry = rt::nvn::TexturePoolEntry(state.texture_pool, 5);
        NVN_CHILD_CHECK(list.size() == 1 && entry.has_value());
        // Compares Vulkan handles, which works because asking twice for the same pool entry gives
        // the same sampler.
        NVN_CHILD_CHECK(list[0].image.sampler == rt::nvn::SamplerFor(state.sampler_pool, 3));
        // Must return the image the descriptor was made from, not a new one; otherwise neither the
        // view below nor the kept-alive pointer could match.
        const auto image = rt::nvn::ImageFor(entry->state, t.cmd);
        NVN_CHILD_CHECK(list[0].image.imageView ==
                        rt::nvn::SampledView(*image, entry->state, entry->view, VK_IMAGE_VIEW_TYPE_2D));
        NVN_CHILD_CHECK(list[0].image.imageLayout == VK_IMAGE_LAYOUT_GENERAL);
        // The descriptor holds only a raw view handle. The submission itself has to own the image,
        // or it could be destroyed while the GPU still reads it.
        NVN_CHILD_CHECK(KeepAliveHolds(recording, image.get()));
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// The ring's key {buffer, offset, size, format} of a texel view it made.
struct TexelViewKey {
    // The default, with a null buffer and an undefined format, stands for "not found" and matches
    // none of the expected views.
    VkDescriptorBufferInfo range{};
    VkFormat format = VK_FORMAT_UNDEFINED;
};
// Searches the ring's views backwards, from the made view to its key, since a descriptor shows
// only the handle. A view made by the other ring is not found, so this also tells which ring was
// used.
TexelViewKey KeyOf(const rt::nvn::UploadRing& ring, VkBufferView view) {
    for (const auto& [key, made] : ring.texel_views) {
        if (*made == view) return {{std::get<0>(key), std::get<1>(key), std::get<2>(key)}, std::get<3>(key)};
    }
    return {};
}

// Buffer textures are viewed over a copy of width x bytes-per-texel guest
// bytes, in their own format or in the one an image buffer declares (cut
// to whole elements, told once per pair of formats); a written image
// buffer is viewed in the read-back ring with its write-back recorded.
// The range lies in its pool: its last 40 bytes pass, 41 are refused.
TEST_F(Descriptors, BufferTexturesAreViewedInTheirOwnOrTheDeclaredFormat) {
    const auto run = InChild([] {
        nvn_test::ValidatedCore();
        Translation translation;
        nvn_test::Recording& recording = translation.recording;
        rt::nvn::Translator& t = translation.t;
        rt::nvn::RenderState& state = translation.state;
        constexpr uint32_t kR8 = 1;
        const nvn_test::PoolMade storage = nvn_test::MakePool(0x1000);
        std::vector<uint8_t> guest(0x1000);
        // Steps by 5 modulo 256, so the values repeat only every 256 bytes. A copy from offset 0
        // starts with 3 and one from 0x1000 - 40 with 59, so a wrong offset is seen.
        for (size_t i = 0; i < guest.size(); ++i) guest[i] = static_cast<uint8_t>(i * 5 + 3);
        nvn_test::PutBytes(storage.storage, guest);
        state.texture_pool = nvn_test::Alloc(64);
        nvn_test::Call("nvnTexturePoolInitialize", {state.texture_pool, nvn_test::MakePool(0x10000).pool, 0, 10});
        // 10 texels of 4 bytes are 40 bytes at the start of the storage.
        RegisterTexture(state.texture_pool, 1, rt::nvn::kTargetBuffer, kRgba8, 10, 1, storage);
        RegisterTexture(state.texture_pool, 2, rt::nvn::kTargetBuffer, kR8, 40, 1, storage, 0x1000 - 40);
        // 41 one-byte texels from 0xfd8 end at 0x1001, one byte past the pool.
        RegisterTexture(state.texture_pool, 3, rt::nvn::kTargetBuffer, kR8, 41, 1, storage, 0x1000 - 40);
        // Offsets 0x100, 0x104 and 0x108 of c0 name entries 1, 2 and 3.
        for (uint32_t i = 0; i < 3; ++i) PutHandle(state, 0x100 + 4 * i, 1 + i);
        using Shader::ImageFormat;
        struct Case {
            ImageFormat declared; // typeless: a texture buffer
            bool written;
            uint32_t handle_at;
            VkFormat format;
            // The size the view must have. It is 40 bytes except for the 16-byte
            // R32G32B32A32_UINT, of which only two whole elements fit: 40 / 16 = 2, so 32 bytes.
            uint64_t size;
            uint64_t offset; // in the storage pool
        };
        const Case cases[] = {
            {ImageFormat::Typeless, false, 0x100, VK_FORMAT_R8G8B8A8_UNORM, 40, 0},
            {ImageFormat::R32_UINT, false, 0x100, VK_FORMAT_R32_UINT, 40, 0},
            {ImageFormat::R32_UINT, true, 0x100, VK_FORMAT_R32_UINT, 40, 0},
            {ImageFormat::R32G32B32A32_UINT, false, 0x100, VK_FORMAT_R32G32B32A32_UINT, 32, 0},
            {ImageFormat::Typeless, false, 0x104, VK_FORMAT_R8_UNORM, 40, 0x1000 - 40},
        };
        for (const Case& c : cases) {
            Shader::Info info;
            // A typeless case goes in as a texture buffer, read in the texture's own format. The
            // others go in as image buffers, whose declared format decides the view.
            if (c.declared == ImageFormat::Typeless && !c.written) {
                info.texture_buffer_descriptors.push_back({false, 0, c.handle_at, 0, 0, 0, 0, 1, 0});
            } else {
                info.image_buffer_descriptors.push_back({c.declared, c.written, true, false, 0, c.handle_at, 1, 0});
            }
            rt::nvn::DescriptorList list;
            rt::nvn::RescaleBits bits;
            const size_t writes_before = translation.writes.size();
            rt::nvn::AddDescriptors(t, 1, {}, info, list, bits);
            // A written buffer has to be in the read-back ring, where the host can fetch the
            // shader's results; the others only need the upload ring.
            const rt::nvn::UploadRing& ring = c.written ? recording.readback : recording.upload;
            // Without exactly one descriptor the key stays at its default. The case is then
            // reported as failed, instead of an empty list being indexed.
            const TexelViewKey key = list.size() == 1 ? KeyOf(ring, list[0].texel_buffer) : TexelViewKey{};
            const uint8_t* bytes = Bytes(ring, key.range);
            // Written buffers must hold the guest's bytes too. The whole range is written back
            // later, so elements the shader leaves alone have to carry their old values.
            const bool viewed = key.format == c.format && key.range.range == c.size && bytes != nullptr &&
                                std::memcmp(bytes, guest.data() + c.offset, c.size) == 0;
            // A written case must add one write-back and a read-only one none. Entry 1, the one
            // written, starts at offset 0, so its address is the pool's storage.
            const bool recorded = translation.writes.size() == writes_before + (c.written ? 1 : 0) &&
                                  (!c.written || (translation.writes.back().address == storage.storage &&
                                                  translation.writes.back().size == c.size));
            if (!viewed || !recorded) {
                std::fprintf(stderr, "CHECK FAILED: format %d, written %d: view format %d, %llu bytes\n",
                             static_cast<int>(c.format), c.written, static_cast<int>(key.format),
                             static_cast<unsigned long long>(key.range.range));
            }
        }
        // Entry 3 through offset 0x108, the texture that is one byte too long.
        Shader::Info past;
        past.texture_buffer_descriptors.push_back({false, 0, 0x108, 0, 0, 0, 0, 1, 0});
        rt::nvn::DescriptorList list;
        rt::nvn::RescaleBits bits;
        NVN_CHILD_CHECK(ReasonOf([&] { rt::nvn::AddDescriptors(t, 1, {}, past, list, bits); }) ==
                        "a buffer range outside its memory pool");
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    // Three cases declare a format other than the texture's, but two of them share R32_UINT, so
    // only two lines are printed.
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: an image buffer the shader declares"), 2u) << run.Text();
    // 98 is VK_FORMAT_R32_UINT, and 107 in the next check is VK_FORMAT_R32G32B32A32_UINT.
    EXPECT_TRUE(run.Has("[rt] nvn: an image buffer the shader declares as Vulkan format 98 over a buffer texture of "
                        "format 37 (NVN 0x25): viewed as the declared format"))
        << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: an image buffer the shader declares as Vulkan format 107 over a buffer texture of "
                        "format 37 (NVN 0x25): viewed as the declared format"))
        << run.Text();
}

// Needs no device, hence no fixture. It still runs in a child, because the message is printed once
// per process and has to be counted from a fresh start.
TEST(RescaleBits, ScaledBindingsSetTheirBitOrAreToldOncePastTheRange) {
    const auto run = InChild([] {
        // A stage whose range does not have to begin at bit 0, so the base has to be added to each
        // binding's index.
        const rt::nvn::RescaleRange range = rt::nvn::RescaleRangeOf(Shader::Stage::TessellationControl);
        rt::nvn::RescaleBits bits;
        bits.Note(range, false, 5, true);
        // An unscaled binding inside the range: it must leave its bit clear, which the first check
        // below covers.
        bits.Note(range, false, 4, false);
        bits.Note(range, true, 1, true);
        const uint32_t texture = range.texture_base + 5;
        // Image bits follow the texture bits from bit 128 on, which is word 4 of 32-bit words.
        const uint32_t image = 128 + range.image_base + 1;
        // The word must hold the bit of texture 5 and nothing else, so texture 4 set none. If the
        // image's bit fell in the same word the comparison would not apply, and the two checks
        // below test the bits one by one.
        NVN_CHILD_CHECK(bits.words[texture / 32] == (1u << (texture % 32)) || texture / 32 == image / 32);
        NVN_CHILD_CHECK((bits.words[texture / 32] >> (texture % 32) & 1) == 1);
        NVN_CHILD_CHECK((bits.words[image / 32] >> (image % 32) & 1) == 1);
        // The seventh and eighth textures of a range of 6, and an image past
        // its range: one line for the process.
        const auto before = bits.words;
        bits.Note(range, false, 6, true);
        bits.Note(range, false, 7, true);
        // Indices start at 0, so image_count is the first one past the range.
        bits.Note(range, true, range.image_count, true);
        // Bindings past the range must not set bits at all: a bit beyond it could belong to
        // another stage, whose texture would then be taken for scaled.
        NVN_CHILD_CHECK(bits.words == before);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] resolution: a scaled texture is bound past its stage's range: read as unscaled"),
              1u)
        << run.Text();
    // The shorter prefix also catches a second message with other wording, such as a separate one
    // for images, which the full text above would not count.
    EXPECT_EQ(run.CountStartingWith("[rt] resolution: a scaled"), 1u) << run.Text();
}

} // namespace descriptors_test
