// Texture and image access on lavapipe: explicit-LOD sampling and fetches of
// an RGBA8 texture, explicit-LOD sampling of a BC1 texture whose blocks
// stb_dxt compressed, size queries, and reads, writes and atomics of an R32UI
// storage image; the structural rules (NonUniform indices, constant offsets
// clamped to the device's range, gather offsets) and the failures on
// spirv-val and in the module text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <functional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include "kernel_builder.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::TextureType;

// Builds the 32-bit flags word that the texture and image instructions carry. The bit_cast
// compiles only while TextureInstInfo is exactly as large as a u32, and fields not set here stay
// zero. The descriptor is an index into the program's texture or image descriptor list, so slot 0
// is the first one pushed.
u32 Flags(TextureType type, u32 descriptor = 0, Shader::ImageFormat format = Shader::ImageFormat::Typeless) {
    Shader::IR::TextureInstInfo info{};
    info.descriptor_slot = descriptor;
    info.texture_type = static_cast<u32>(type);
    info.storage_format = static_cast<u32>(format);
    return std::bit_cast<u32>(info);
}

// 2x2 RGBA8 texels: (x + 1) * 10 + y in red, 200 + x in green, y in blue,
// 255 alpha.
std::vector<u32> Texels() {
    std::vector<u32> texels;
    // Rows outside, columns inside: texel (x, y) lands at index y * 2 + x, the tightly packed
    // order in which the image is filled.
    for (u32 y = 0; y < 2; ++y) {
        for (u32 x = 0; x < 2; ++x) {
            // Red sits in the lowest byte, as R8G8B8A8 lays it out in memory on a little-endian
            // host. Texel (1, 0) gives red 20, green 201, blue 0, alpha 255, which is 0xFF00C914.
            texels.push_back(((x + 1) * 10 + y) | (200 + x) << 8 | y << 16 | 0xFFu << 24);
        }
    }
    return texels;
}

// The texel's red and green as the sampled floats would give them back.
u32 RedOf(u32 x, u32 y) {
    // Has to stay the same formula as the red byte in Texels. The four results 10, 20, 11 and 21
    // all differ, so reading a wrong texel shows up as a wrong number.
    return (x + 1) * 10 + y;
}

// Runs the kernel with a storage buffer at binding 0 and the image at
// binding 1; returns the outputs and the image's texels.
std::pair<std::vector<u32>, std::vector<u32>> RunWithImage(Kernel& k, bool storage_image,
                                                           const std::vector<u32>& texels) {
    const std::vector<u32> words = k.Emit();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and would not
    // compile in a function that returns one.
    EXPECT_TRUE(PassesValidator(words, k.b.TargetEnv()));
    ComputeJob job(ComputeDevice::Get());
    // The filler makes an output word that the kernel never wrote stand out from a legitimate
    // zero.
    std::vector<u32> storage(Kernel::kFirstOutput + 16, 0xDEADBEEFu);
    const size_t buffer = job.AddStorageBuffer(0, std::as_bytes(std::span{storage}));
    // Both formats take four bytes per texel, so the same vector of four words fills a 2x2 image
    // of either kind.
    const size_t image =
        storage_image ? job.AddStorageImage(1, VK_FORMAT_R32_UINT, 2, 2, std::as_bytes(std::span{texels}))
                      : job.AddSampledImage(1, VK_FORMAT_R8G8B8A8_UNORM, 2, 2, std::as_bytes(std::span{texels}));
    job.Dispatch(words, 1);
    const std::vector<u32> out = job.ReadAs<u32>(buffer);
    // Drops the words in front of kFirstOutput, so element n of the first vector is what the
    // kernel stored with Out(n).
    return {{out.begin() + Kernel::kFirstOutput, out.end()}, job.ReadAs<u32>(image)};
}

// Puts one 2D texture in slot 0. It has to run before Emit, since emitting an instruction whose
// slot has no descriptor throws.
void DeclareTexture(Kernel& k) {
    k.b.program.info.texture_descriptors.push_back({TextureType::Tex2D, false, false, false, false, 0, 0x20, 0, 0,
                                                    0, 0, 1, 0});
}

// Red of a sampled 4-vector back as the byte it came from.
Value RedByte(Kernel& k, const Value& color) {
    const Value red = k.Op(Opcode::CompositeExtractF32x4, {color, Value{0u}});
    // The sampler returns the byte divided by 255. The conversion to integer truncates, so
    // rounding must come first: a product a hair below 20 would otherwise turn into 19.
    return k.Op(Opcode::ConvertU32F32, {k.Op(Opcode::FPRoundEven32, {k.Op(Opcode::FPMul32, {red, Value{255.0f}})})});
}

// Dispatches by hand instead of through RunWithImage, because the kernel needs a 1 in input word 0
// for its dynamic offset and RunWithImage fills the whole buffer with the marker.
TEST(EmitTexture, SamplesFetchesAndQueriesAnRgba8Texture) {
    Kernel k;
    DeclareTexture(k);
    const u32 flags = Flags(TextureType::Tex2D);
    // The centre of texel (1, 0): 0.75 * 2 = 1.5 and 0.25 * 2 = 0.5. Sampling at centres keeps the
    // result independent of filtering. The expected red is 20.
    const Value coords = k.Op(Opcode::CompositeConstructF32x2, {Value{0.75f}, Value{0.25f}});
    k.Out(0, RedByte(k, k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, coords, Value{0.0f}, Value{}}, flags)));
    // A constant offset of (1, 1) from texel (0, 0), and a fetch with one.
    const Value origin = k.Op(Opcode::CompositeConstructF32x2, {Value{0.25f}, Value{0.25f}});
    // Both components are constants, so the sample can take them as a constant offset. From texel
    // (0, 0) it reaches (1, 1), whose red is 21.
    const Value one_one = k.Op(Opcode::CompositeConstructU32x2, {Value{1u}, Value{1u}});
    k.Out(1, RedByte(k, k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, origin, Value{0.0f}, one_one}, flags)));
    const Value texel = k.Op(Opcode::CompositeConstructU32x2, {Value{0u}, Value{1u}});
    // The x offset comes from the buffer and is known only at run time. With input word 0 set to
    // 1, the fetch at (0, 1) moves to (1, 1), which also holds red 21.
    const Value offset = k.Op(Opcode::CompositeConstructU32x2, {k.In(0), Value{0u}});
    k.Out(2, RedByte(k, k.Op(Opcode::ImageFetch, {Value{0u}, texel, offset, Value{0u}, Value{}}, flags)));
    const Value size = k.Op(Opcode::ImageQueryDimensions, {Value{0u}, Value{0u}, Value{false}}, flags);
    // Spreads the four components of the size query over outputs 3 to 6.
    for (u32 component = 0; component < 4; ++component) {
        k.Out(3 + component, k.Op(Opcode::CompositeExtractU32x4, {size, Value{component}}));
    }
    std::vector<u32> inputs{1};
    const std::vector<u32> words = k.Emit();
    ASSERT_TRUE(PassesValidator(words, k.b.TargetEnv()));
    ComputeJob job(ComputeDevice::Get());
    // resize keeps the 1 already in word 0 and gives the marker to the added words only.
    inputs.resize(Kernel::kFirstOutput + 16, 0xDEADBEEFu);
    const size_t buffer = job.AddStorageBuffer(0, std::as_bytes(std::span{inputs}));
    const std::vector<u32> texels = Texels();
    job.AddSampledImage(1, VK_FORMAT_R8G8B8A8_UNORM, 2, 2, std::as_bytes(std::span{texels}));
    job.Dispatch(words, 1);
    const std::vector<u32> out = job.ReadAs<u32>(buffer);
    const u32* result = out.data() + Kernel::kFirstOutput;
    EXPECT_EQ(result[0], RedOf(1, 0));
    EXPECT_EQ(result[1], RedOf(1, 1));
    EXPECT_EQ(result[2], RedOf(1, 1));
    // Width 2, height 2, zero for the depth that a 2D texture lacks, and 1 in the last component.
    EXPECT_EQ((std::vector<u32>{result + 3, result + 7}), (std::vector<u32>{2, 2, 0, 1}));
}

// An 8x8 RGBA picture: four blocks of different colour ramps.
std::vector<u8> Bc1Picture() {
    std::vector<u8> rgba;
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            // Numbers the 4x4 blocks row by row: 0 and 1 on top, 2 and 3 below.
            const u32 block = (y / 4) * 2 + x / 4;
            // The cast keeps the low eight bits, so the ramp wraps in block 3: at x = 4 the sum
            // 180 + 80 = 260 becomes 4. The test does not mind, because it compares against the
            // decoded blocks and never against this picture.
            rgba.push_back(static_cast<u8>(block * 60 + x * 20));
            rgba.push_back(static_cast<u8>(255 - y * 30));
            rgba.push_back(static_cast<u8>((block % 2) * 200 + (x + y) * 5));
            rgba.push_back(255);
        }
    }
    return rgba;
}

// The blocks of an 8x8 picture, row of blocks after row of blocks.
std::vector<u8> CompressBc1(const std::vector<u8>& rgba) {
    std::vector<u8> blocks;
    for (u32 by = 0; by < 2; ++by) {
        for (u32 bx = 0; bx < 2; ++bx) {
            // The compressor wants the sixteen texels of one block next to each other, while in
            // the picture the rows of a block lie 32 bytes apart. They are gathered here first.
            std::array<u8, 64> texels{};
            for (u32 row = 0; row < 4; ++row) {
                // Copies four texels of four bytes. For the lower right block, row 0 starts at
                // byte ((4 + 0) * 8 + 4) * 4 = 144 of the picture.
                std::copy_n(&rgba[((by * 4 + row) * 8 + bx * 4) * 4], 16, &texels[row * 16]);
            }
            std::array<u8, 8> block{};
            // The 0 asks for no alpha block, so exactly the eight bytes of a BC1 block are
            // written. With 1 the function would write sixteen and overrun the array.
            stb_compress_dxt_block(block.data(), texels.data(), 0, STB_DXT_HIGHQUAL);
            blocks.insert(blocks.end(), block.begin(), block.end());
        }
    }
    return blocks;
}

// BC1 as the format defines it: two RGB565 end points, two colours between
// them (or one and transparent black when the first is not greater), and a
// 2-bit index per texel, row by row from the low bits.
std::array<u8, 4> DecodeBc1Texel(const u8* block, u32 x, u32 y) {
    // End points are stored low byte first. Their order as plain integers matters later, since it
    // selects the block's mode.
    const u32 c0 = block[0] | block[1] << 8;
    const u32 c1 = block[2] | block[3] << 8;
    // Widens 5 and 6 bits to 8 by repeating the top bits at the bottom, so that full scale stays
    // full scale: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    const auto expand = [](u32 c) {
        const u32 r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        return std::array<u32, 3>{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    };
    const std::array<u32, 3> e0 = expand(c0);
    const std::array<u32, 3> e1 = expand(c1);
    // The last byte is cast before the shift, because as a promoted int its top bit would land in
    // the sign.
    const u32 indices = block[4] | block[5] << 8 | block[6] << 16 | static_cast<u32>(block[7]) << 24;
    // Two bits per texel, sixteen texels in 32 bits. Texel (1, 2) is number 9, so its index starts
    // at bit 18.
    const u32 index = (indices >> ((y * 4 + x) * 2)) & 3;
    std::array<u8, 4> texel{0, 0, 0, 255};
    for (u32 channel = 0; channel < 3; ++channel) {
        const u32 a = e0[channel], b = e1[channel];
        u32 value = 0;
        switch (index) {
        case 0: value = a; break;
        case 1: value = b; break;
        // Index 2 lies a third of the way from the first end point, with the added 1 rounding to
        // nearest: 255 and 0 give 511 / 3 = 170. In the other mode it is the plain average.
        case 2: value = c0 > c1 ? (2 * a + b + 1) / 3 : (a + b) / 2; break;
        default: value = c0 > c1 ? (a + 2 * b + 1) / 3 : 0; break;
        }
        texel[channel] = static_cast<u8>(value);
    }
    // Only the mode with a first end point that is not greater has a transparent entry. Its colour
    // channels were already set to 0 by the switch.
    if (index == 3 && c0 <= c1) {
        texel[3] = 0;
    }
    return texel;
}

TEST(EmitTexture, SamplesABc1TextureAsAHostDecodeOfItsBlocks) {
    Kernel k;
    DeclareTexture(k);
    // One invocation for each texel of the 8x8 image, each writing its own output word.
    k.SetInvocations(64);
    const Value id = k.Invocation();
    // Normalized coordinate of a texel's centre, (texel + 0.5) / 8. Texel 3 gives 3.5 * 0.125 =
    // 0.4375, which a float holds exactly.
    const auto centre = [&](const Value& texel) {
        const Value plus_half = k.Op(Opcode::FPAdd32, {k.Op(Opcode::ConvertF32U32, {texel}), Value{0.5f}});
        return k.Op(Opcode::FPMul32, {plus_half, Value{0.125f}});
    };
    // Splits the invocation number into column and row: 13 is x = 5, y = 1. The checking loop
    // splits its index the same way, so the two must change together.
    const Value x = k.Op(Opcode::BitwiseAnd32, {id, Value{7u}});
    const Value y = k.Op(Opcode::ShiftRightLogical32, {id, Value{3u}});
    const Value coords = k.Op(Opcode::CompositeConstructF32x2, {centre(x), centre(y)});
    const Value color =
        k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, coords, Value{0.0f}, Value{}}, Flags(TextureType::Tex2D));
    // RGBA back as bytes, packed into one word.
    Value packed{0u};
    // This loop runs while the kernel is being built and lays down one chain of instructions per
    // channel. Red ends up in the low byte, and each OR takes the result of the previous round.
    for (u32 channel = 0; channel < 4; ++channel) {
        const Value component = k.Op(Opcode::CompositeExtractF32x4, {color, Value{channel}});
        const Value byte = k.Op(Opcode::ConvertU32F32,
                                {k.Op(Opcode::FPRoundEven32, {k.Op(Opcode::FPMul32, {component, Value{255.0f}})})});
        packed = k.Op(Opcode::BitwiseOr32, {packed, k.Op(Opcode::ShiftLeftLogical32, {byte, Value{channel * 8}})});
    }
    // Storage offsets are in bytes, hence the final shift by 2. The word depends on the
    // invocation, so the store is written out here with a computed offset.
    const Value offset = k.Op(Opcode::ShiftLeftLogical32, {k.Op(Opcode::IAdd32, {id, Value{Kernel::kFirstOutput}}),
                                                            Value{2u}});
    k.Op(Opcode::WriteStorage32, {Value{0u}, offset, packed});
    const std::vector<u32> words = k.Emit();
    ASSERT_TRUE(PassesValidator(words, k.b.TargetEnv()));

    const std::vector<u8> blocks = CompressBc1(Bc1Picture());
    ComputeJob job(ComputeDevice::Get());
    std::vector<u32> storage(Kernel::kFirstOutput + 64, 0xDEADBEEFu);
    const size_t buffer = job.AddStorageBuffer(0, std::as_bytes(std::span{storage}));
    // The extent is given in texels, while the data is four blocks of eight bytes, 32 in all.
    job.AddUploadedSampledImage(1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 8, 8, std::as_bytes(std::span{blocks}));
    job.Dispatch(words, 1);
    const std::vector<u32> out = job.ReadAs<u32>(buffer);
    for (u32 texel = 0; texel < 64; ++texel) {
        const u32 tx = texel % 8, ty = texel / 8;
        // Finds the eight bytes that cover the texel. Texel 44 is (4, 5), so its block is 1 * 2 +
        // 1 = 3 at byte 24, and inside the block it is texel (0, 1).
        const u8* block = &blocks[((ty / 4) * 2 + tx / 4) * 8];
        const std::array<u8, 4> expected = DecodeBc1Texel(block, tx % 4, ty % 4);
        const u32 sampled = out[Kernel::kFirstOutput + texel];
        for (u32 channel = 0; channel < 4; ++channel) {
            // Signed, so that the difference below can go negative instead of wrapping round.
            const int got = static_cast<int>((sampled >> (channel * 8)) & 0xFF);
            // Decoders may round the interpolated colours either way.
            EXPECT_LE(std::abs(got - expected[channel]), 1)
                << "texel (" << tx << ", " << ty << ") channel " << channel << ": " << got << " vs "
                << int{expected[channel]};
        }
    }
}

TEST(EmitTexture, ReadsWritesAndAtomicsOfAnR32uiImage) {
    Kernel k;
    Shader::Info& info = k.b.program.info;
    // Declares what the kernel uses, as the descriptor pushed next does. Emit works from this
    // program info, so it has to be filled in before RunWithImage.
    info.uses_image_atomics = true;
    info.image_descriptors.push_back(
        {TextureType::Tex2D, Shader::ImageFormat::R32_UINT, true, true, true, 0, 0x40, 1, 0});
    const u32 flags = Flags(TextureType::Tex2D, 0, Shader::ImageFormat::R32_UINT);
    const auto at = [&](u32 x, u32 y) { return k.Op(Opcode::CompositeConstructU32x2, {Value{x}, Value{y}}); };
    // The four operations below touch four different texels, so their results do not depend on the
    // order in which the device makes the accesses visible. Texel (1, 0) is the second word, 20.
    const Value texel = k.Op(Opcode::ImageRead, {Value{0u}, at(1, 0)}, flags);
    k.Out(0, k.Op(Opcode::CompositeExtractU32x4, {texel, Value{0u}}));
    k.Op(Opcode::ImageWrite,
         {Value{0u}, at(0, 1), k.Op(Opcode::CompositeConstructU32x4, {Value{77u}, Value{0u}, Value{0u}, Value{0u}})},
         flags);
    // An atomic returns the value from before the operation: 40 comes back and 45 stays in the
    // image.
    k.Out(1, k.Op(Opcode::ImageAtomicIAdd32, {Value{0u}, at(1, 1), Value{5u}}, flags));
    // The maximum of 10 and 3 leaves the texel as it was, so 10 is both the returned and the
    // stored value.
    k.Out(2, k.Op(Opcode::ImageAtomicUMax32, {Value{0u}, at(0, 0), Value{3u}}, flags));
    const auto [out, image] = RunWithImage(k, true, {10, 20, 30, 40});
    EXPECT_EQ(out[0], 20u);
    EXPECT_EQ(out[1], 40u);
    EXPECT_EQ(out[2], 10u);
    // In row order: 10 kept by the maximum, 20 only read, 77 from the write at (0, 1), and 45 from
    // the addition at (1, 1).
    EXPECT_EQ(image, (std::vector<u32>{10, 20, 77, 45}));
}

// A one-texture compute program emitted for its text.
struct TextureProgram {
    Kernel k;

    // A count above 1 makes the descriptor an array, so that an instruction's first argument can
    // select an element.
    explicit TextureProgram(u32 count = 1) {
        k.b.program.info.texture_descriptors.push_back(
            {TextureType::Tex2D, false, false, false, false, 0, 0x20, 0, 0, 0, 0, count, 0});
        k.b.profile.has_descriptor_indexing = true;
    }

    // Emits the program, so every instruction must be in place before the call. An exception from
    // Emit passes through to the caller.
    std::string Text() {
        const std::vector<u32> words = k.Emit();
        EXPECT_TRUE(PassesValidator(words, k.b.TargetEnv()));
        return Disassembly(words);
    }
};

TEST(EmitTexture, DynamicArrayIndicesAreDecoratedNonUniformOnce) {
    TextureProgram p{4};
    const u32 flags = Flags(TextureType::Tex2D);
    const Value coords = p.k.Op(Opcode::CompositeConstructF32x2, {Value{0.5f}, Value{0.5f}});
    const Value index = p.k.In(0);
    // The dynamic index is used twice and must not be decorated a second time. The constant 2
    // needs no decoration at all. Repeating output 0 does no harm, because the module is only
    // disassembled and never run.
    for (const Value& element : {index, index, Value{2u}}) {
        p.k.OutFloat(0, p.k.Op(Opcode::CompositeExtractF32x4,
                          {p.k.Op(Opcode::ImageSampleExplicitLod, {element, coords, Value{0.0f}, Value{}}, flags),
                           Value{0u}}));
    }
    const std::string text = p.Text();
    EXPECT_EQ(Instructions(text, {"OpDecorate", "*", "NonUniform"}).size(), 1u) << text;
}

TEST(EmitTexture, ConstantOffsetsAreClampedAndDynamicOnesKeptOnlyForGathers) {
    TextureProgram p;
    // Fixes the range in the profile, so the expected clamp does not hang on a device's limits.
    p.k.b.profile.min_texel_offset = -8;
    p.k.b.profile.max_texel_offset = 7;
    const u32 flags = Flags(TextureType::Tex2D);
    const Value coords = p.k.Op(Opcode::CompositeConstructF32x2, {Value{0.5f}, Value{0.5f}});
    // The offsets are signed even though they travel as u32: 0xFFFFFFF0 is -16, below the minimum,
    // while the 1 is in range and stays.
    const Value big = p.k.Op(Opcode::CompositeConstructU32x2, {Value{1u}, Value{0xFFFFFFF0u}});
    p.k.OutFloat(0, p.k.Op(Opcode::CompositeExtractF32x4,
                           {p.k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, coords, Value{0.0f}, big}, flags),
                            Value{0u}}));
    // One component read from the buffer is enough to make the whole vector non-constant. The same
    // value goes to a sample, which has to drop it, and to a gather, which may keep it.
    const Value dynamic = p.k.Op(Opcode::CompositeConstructU32x2, {p.k.In(0), Value{0u}});
    p.k.OutFloat(1, p.k.Op(Opcode::CompositeExtractF32x4,
                           {p.k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, coords, Value{0.0f}, dynamic}, flags),
                            Value{0u}}));
    p.k.OutFloat(2, p.k.Op(Opcode::CompositeExtractF32x4,
                           {p.k.Op(Opcode::ImageGather, {Value{0u}, coords, dynamic, Value{}}, flags), Value{0u}}));
    const std::string text = p.Text();
    // (1, -16) becomes (1, -8).
    const std::vector<std::string> minus_eight = Results(text, {"OpConstant", "*", "-8"});
    ASSERT_FALSE(minus_eight.empty()) << text;
    EXPECT_TRUE(Has(text, "ConstOffset")) << text;
    EXPECT_EQ(Instructions(text, {"*", "=", "OpImageGather"}).size(), 1u);
    // The leading space keeps ConstOffset from matching, so this finds only the operand that takes
    // a run-time value.
    EXPECT_TRUE(Has(text, " Offset %")) << text;
    // Dropping the dynamic offset must leave the sample itself in place, so both are still
    // counted.
    EXPECT_EQ(Instructions(text, {"*", "=", "OpImageSampleExplicitLod"}).size(), 2u);
}

TEST(EmitTexture, FourOffsetGathersAndTheirFailures) {
    // Builds a fresh program with one gather whose two offset arguments the callback fills in.
    // Returns the module text, or the exception's message behind "error: ", so that success and
    // failure can both be compared as strings.
    const auto gather = [](const std::function<void(Kernel&, Value&, Value&)>& offsets) -> std::string {
        TextureProgram p;
        const Value coords = p.k.Op(Opcode::CompositeConstructF32x2, {Value{0.5f}, Value{0.5f}});
        Value first;
        Value second;
        // Has to come before the gather is created, because the callback adds the instructions
        // that the gather takes as arguments.
        offsets(p.k, first, second);
        p.k.OutFloat(0, p.k.Op(Opcode::CompositeExtractF32x4,
                               {p.k.Op(Opcode::ImageGather, {Value{0u}, coords, first, second},
                                       Flags(TextureType::Tex2D)),
                                Value{0u}}));
        try {
            return p.Text();
        } catch (const Shader::Exception& e) {
            return std::string{"error: "} + e.what();
        }
    };
    // Four consecutive constants. The bases 0 and 4 together give the values 0 to 7, enough for
    // four (x, y) pairs.
    const auto quad = [](Kernel& k, u32 base) {
        return k.Op(Opcode::CompositeConstructU32x4, {Value{base}, Value{base + 1}, Value{base + 2}, Value{base + 3}});
    };
    const std::string text = gather([&](Kernel& k, Value& first, Value& second) {
        first = quad(k, 0);
        second = quad(k, 4);
    });
    EXPECT_TRUE(Has(text, "ConstOffsets")) << text;
    // A pair beside a quad does not make four offsets, and emitting it throws.
    EXPECT_EQ(gather([&](Kernel& k, Value& first, Value& second) {
                  first = k.Op(Opcode::CompositeConstructU32x2, {Value{0u}, Value{1u}});
                  second = quad(k, 4);
              }),
              "error: Invalid PTP arguments");
    // A single component from the buffer makes the second quad non-constant, and ConstOffsets
    // accepts constants only, so the operand must not appear.
    EXPECT_EQ(gather([&](Kernel& k, Value& first, Value& second) {
                  first = quad(k, 0);
                  second = k.Op(Opcode::CompositeConstructU32x4, {k.In(0), Value{1u}, Value{2u}, Value{3u}});
              }).find("ConstOffsets"),
              std::string::npos);
}

TEST(EmitTexture, FailuresNameTheirCase) {
    // Returns the message of the exception that Emit throws. A build that emits without one yields
    // "no failure", which then shows up in the failed comparison.
    const auto failure = [](const std::function<void(Kernel&)>& build) -> std::string {
        TextureProgram p;
        // A storage image stands beside the texture, so the same helper serves the sampling cases
        // and the atomic one.
        p.k.b.program.info.image_descriptors.push_back(
            {TextureType::Tex2D, Shader::ImageFormat::R32_UINT, true, true, true, 0, 0x40, 1, 0});
        p.k.b.program.info.uses_image_atomics = true;
        // Runs outside the try block: only exceptions from Emit count as the expected failure.
        build(p.k);
        try {
            (void)p.k.Emit();
        } catch (const Shader::Exception& e) {
            return e.what();
        }
        return "no failure";
    };
    // Only slot 0 is declared, and the flags ask for slot 3.
    EXPECT_EQ(failure([](Kernel& k) {
                  const Value coords = k.Op(Opcode::CompositeConstructF32x2, {Value{0.5f}, Value{0.5f}});
                  k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, coords, Value{0.0f}, Value{}},
                       Flags(TextureType::Tex2D, 3));
              }),
              "Texture descriptor 3 is not declared");
    // The empty values stand for derivatives that were never supplied.
    EXPECT_EQ(failure([](Kernel& k) {
                  const Value coords = k.Op(Opcode::CompositeConstructF32x2, {Value{0.5f}, Value{0.5f}});
                  k.Op(Opcode::ImageGradient, {Value{0u}, coords, Value{}, Value{}, Value{}},
                       Flags(TextureType::Tex2D));
              }),
              "Derivatives must be present");
    // The slot and format match the declared image, so what gets refused is the index, which comes
    // from the buffer instead of being a constant.
    EXPECT_EQ(failure([](Kernel& k) {
                  const Value coords = k.Op(Opcode::CompositeConstructU32x2, {Value{0u}, Value{0u}});
                  k.Op(Opcode::ImageAtomicIAdd32, {k.In(0), coords, Value{1u}},
                       Flags(TextureType::Tex2D, 0, Shader::ImageFormat::R32_UINT));
              }),
              "Image indexing is not implemented");
}

}  // namespace
}  // namespace ShaderTest
