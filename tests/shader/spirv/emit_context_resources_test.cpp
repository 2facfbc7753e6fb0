// The emit context's resources: binding numbers and rescaling bits, names,
// constant-buffer array sizes, descriptor arrays, push-constant blocks, the
// interface rule and the error texts. Every module built here passes
// spirv-val.
#include <gtest/gtest.h>

#include <algorithm>

#include "program_builder.h"
#include "spirv_text.h"
#include "shader_compiler/backend/spirv/spirv_emit_context.h"
#include "shader_compiler/exception.h"

namespace ShaderTest {
namespace {

using Shader::ImageFormat;
using Shader::Stage;
using Shader::TextureType;
using Shader::Backend::SPIRV::EmitContext;

// Constant buffers are arrays of 4-byte (or narrower) elements: the module
// relies on the host's standard uniform-buffer layout, and on scalar block
// layout for 8- and 16-bit views.
::testing::AssertionResult IsValidWithLayout(const std::vector<u32>& words, const std::string& env,
                                             const std::string& layout) {
    // The layout option is passed on to spirv-val, which would otherwise judge the block layouts
    // by stricter default rules.
    const ToolResult result = Validate(words, env, {layout});
    if (result.exit_code == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "spirv-val --target-env " << env << ":\n" << result.output;
}

// Emits the program and returns its validated disassembly.
std::string EmitText(ProgramBuilder& b, const std::string& layout = "--uniform-buffer-standard-layout") {
    // Callers only fill in the program's info. The empty block and the return complete the body,
    // so a builder should go through here once. Emitting also advances b.bindings, which several
    // tests read afterwards.
    b.AddBlock(b.NewBlock());
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    // A module that fails validation does not end the helper; the disassembly is still returned
    // for the caller's own checks.
    EXPECT_TRUE(IsValidWithLayout(words, b.TargetEnv(), layout));
    const ToolResult text = Disassemble(words);
    EXPECT_EQ(text.exit_code, 0) << text.output;
    return text.output;
}

// Counts matches of a plain substring. The search resumes one character after each match, so
// overlapping matches count as well.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Whether an array type of that many elements is declared.
bool HasArrayOf(const std::string& text, unsigned length) {
    // OpTypeArray names its length by the id of a constant, not by the number, so the id is looked
    // up first. If the module has no such constant, it has no array of that length either. The
    // element type is not looked at.
    const std::string constant = U32Constant(text, length);
    return !constant.empty() && !Results(text, {"OpTypeArray", "*", constant}).empty();
}

// Fills in eight resources: two constant buffers, two storage buffers, and one each of texture
// buffer, image buffer, texture and image. The buffer index and the hexadecimal offset reappear in
// the names of the last four: index 3 with offset 0x4c gives fs_tex3_4c.
void AddOneOfEachResource(Shader::Info& info) {
    info.cbuf_descriptors.push_back({.index = 3, .count = 1});
    info.cbuf_descriptors.push_back({.index = 5, .count = 1});
    // Sizes are in bytes. They differ on purpose of the caller's check: 256 and 64 bytes need
    // arrays of different lengths and therefore two block types.
    info.cbuf_used_sizes[3] = 256;
    info.cbuf_used_sizes[5] = 64;
    info.cbuf_access_types = Shader::IR::Type::F32;
    info.storage_descriptors.push_back({.cbuf_index = 0, .cbuf_offset = 0x10, .count = 1, .is_written = true});
    info.storage_descriptors.push_back({.cbuf_index = 0, .cbuf_offset = 0x20, .count = 1, .is_written = false});
    info.storage_access_types = Shader::IR::Type::U32;
    Shader::TextureBufferDescriptor texture_buffer{};
    texture_buffer.cbuf_index = 2;
    texture_buffer.cbuf_offset = 0x8;
    texture_buffer.count = 1;
    info.texture_buffer_descriptors.push_back(texture_buffer);
    Shader::ImageBufferDescriptor image_buffer{};
    image_buffer.format = ImageFormat::R32_UINT;
    image_buffer.is_integer = true;
    image_buffer.cbuf_index = 2;
    image_buffer.cbuf_offset = 0x10;
    image_buffer.count = 1;
    info.image_buffer_descriptors.push_back(image_buffer);
    Shader::TextureDescriptor texture{};
    texture.type = TextureType::Tex2D;
    texture.cbuf_index = 3;
    texture.cbuf_offset = 0x4c;
    texture.count = 1;
    info.texture_descriptors.push_back(texture);
    Shader::ImageDescriptor image{};
    image.type = TextureType::Tex2D;
    // A typeless image goes with the typeless read and write flags, which the calling test sets.
    image.format = ImageFormat::Typeless;
    image.cbuf_index = 3;
    image.cbuf_offset = 0x100;
    image.count = 1;
    info.image_descriptors.push_back(image);
}

TEST(EmitContextResources, ConsecutiveBindingsInResourceOrderAndScaleBits) {
    ProgramBuilder b(Stage::Fragment);
    b.profile.has_descriptor_aliasing = true;
    // The counters start at different nonzero values, which shows that numbering continues from
    // what the caller passes in and that the counters do not get mixed up.
    b.bindings.next_binding = 5;
    b.bindings.next_texture_scale_bit = 2;
    b.bindings.next_image_scale_bit = 1;
    // Nothing in this program should move this counter, so an unusual value is set here and
    // expected back unchanged.
    b.bindings.next_storage_buffer = 77;
    AddOneOfEachResource(b.program.info);
    b.program.info.uses_typeless_image_writes = true;
    b.program.info.uses_typeless_image_reads = true;
    b.profile.has_typeless_image_loads = true;
    const std::string text = EmitText(b);
    const std::pair<const char*, int> expected[]{
        {"c3", 5},           {"c5", 6},          {"ssbo0", 7},          {"ssbo1", 8},
        {"fs_texbuf2_08", 9}, {"fs_imgbuf2_10", 10}, {"fs_tex3_4c", 11}, {"fs_img3_100", 12},
    };
    for (const auto& [name, binding] : expected) {
        EXPECT_EQ(BindingNamed(text, name), binding) << name << "\n" << text;
    }
    // Eight resources move the binding from 5 to 13. The scale bits move by one each, for the
    // single texture and the single image; buffers take none.
    EXPECT_EQ(b.bindings.next_binding, 13u);
    EXPECT_EQ(b.bindings.next_texture_scale_bit, 3u);
    EXPECT_EQ(b.bindings.next_image_scale_bit, 2u);
    EXPECT_EQ(b.bindings.next_storage_buffer, 77u);
    // One name for two block types, because the arrays inside have different lengths.
    EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_f32").size(), 2u) << text;
    // With f32 as the only access type each constant buffer has a single view, so eight resources
    // give eight decorated variables.
    EXPECT_EQ(Count(text, "DescriptorSet 0"), 8u);
}

TEST(EmitContextResources, ConstantBufferArraysAreSizedToTheBytesRead) {
    // Without global memory the arrays follow the used sizes. With it, the sizes are ignored and
    // the arrays get a fixed length.
    for (const bool global_memory : {false, true}) {
        ProgramBuilder b(Stage::Fragment);
        b.profile.has_descriptor_aliasing = true;
        Shader::Info& info = b.program.info;
        info.cbuf_descriptors.push_back({.index = 1, .count = 1});
        info.cbuf_descriptors.push_back({.index = 2, .count = 1});
        info.cbuf_used_sizes[1] = 256;
        info.cbuf_used_sizes[2] = 4096;
        info.cbuf_access_types = Shader::IR::Type::F32;
        info.uses_global_memory = global_memory;
        const std::string text = EmitText(b);
        if (global_memory) {
            // 16384 elements of 4 bytes are 65536 bytes. Both buffers then have the same array
            // length and share one block type, hence the single name below.
            EXPECT_TRUE(HasArrayOf(text, 16384)) << text;
            EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_f32").size(), 1u) << text;
        } else {
            // 256 / 4 = 64 and 4096 / 4 = 1024 elements, one block type for each length.
            EXPECT_TRUE(HasArrayOf(text, 64) && HasArrayOf(text, 1024)) << text;
            EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_f32").size(), 2u) << text;
        }
    }
}

TEST(EmitContextResources, ConstantBufferViews) {
    {
        // Read only as u8 on a host without 8-bit buffer access: a u32 view.
        ProgramBuilder b(Stage::Fragment);
        b.profile.has_descriptor_aliasing = true;
        b.program.info.cbuf_descriptors.push_back({.index = 0, .count = 1});
        b.program.info.cbuf_used_sizes[0] = 16;
        b.program.info.cbuf_access_types = Shader::IR::Type::U8;
        const std::string text = EmitText(b);
        EXPECT_EQ(IdsNamed(text, "c0").size(), 1u);
        EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_u32").size(), 1u) << text;
        // The fallback must not leave an 8-bit integer type behind in the module.
        EXPECT_EQ(text.find("OpTypeInt 8"), std::string::npos) << text;
    }
    {
        // Read as u32 and f32 with aliasing: two variables at one binding.
        ProgramBuilder b(Stage::Fragment);
        b.profile.has_descriptor_aliasing = true;
        b.bindings.next_binding = 2;
        b.program.info.cbuf_descriptors.push_back({.index = 4, .count = 1});
        b.program.info.cbuf_used_sizes[4] = 32;
        b.program.info.cbuf_access_types = Shader::IR::Type::U32 | Shader::IR::Type::F32;
        const std::string text = EmitText(b);
        const std::vector<std::string> views = IdsNamed(text, "c4");
        // Stops the case here if a view is absent, since both entries are indexed below.
        ASSERT_EQ(views.size(), 2u) << text;
        EXPECT_EQ(BindingOf(text, views[0]), 2);
        EXPECT_EQ(BindingOf(text, views[1]), 2);
    }
    {
        // Without aliasing one u32x4 view; 8-bit views with host support.
        ProgramBuilder b(Stage::Fragment);
        b.program.info.cbuf_descriptors.push_back({.index = 0, .count = 1});
        b.program.info.cbuf_used_sizes[0] = 64;
        const std::string text = EmitText(b);
        EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_u128").size(), 1u) << text;
    }
    {
        ProgramBuilder b(Stage::Fragment);
        b.profile.has_descriptor_aliasing = true;
        b.profile.has_int8 = true;
        // Unlike the first case, the host has both 8-bit integers and 8-bit buffer access, so the
        // narrow views can be declared.
        b.profile.has_8bit_buffer_access = true;
        b.program.info.cbuf_descriptors.push_back({.index = 0, .count = 1});
        b.program.info.cbuf_used_sizes[0] = 64;
        b.program.info.cbuf_access_types = Shader::IR::Type::U8;
        // The elements of these arrays are one byte apart, which the standard uniform-buffer
        // layout used by default here does not cover.
        const std::string text = EmitText(b, "--scalar-block-layout");
        EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_u8").size(), 1u) << text;
        // The signed view comes along with the unsigned one, although only U8 is listed as an
        // access type.
        EXPECT_EQ(IdsNamed(text, "fs_cbuf_block_s8").size(), 1u) << text;
    }
}

TEST(EmitContextResources, DescriptorArraysTakeOneBindingEach) {
    ProgramBuilder b(Stage::Fragment);
    Shader::Info& info = b.program.info;
    // Counts of 2 and 1 give three storage buffer indices: 0 and 1 are elements of one array, 2
    // stands alone.
    info.storage_descriptors.push_back({.cbuf_index = 0, .cbuf_offset = 0x10, .count = 2, .is_written = true});
    info.storage_descriptors.push_back({.cbuf_index = 0, .cbuf_offset = 0x30, .count = 1, .is_written = true});
    info.storage_access_types = Shader::IR::Type::U32;
    Shader::TextureDescriptor textures{};
    textures.type = TextureType::Tex2D;
    textures.cbuf_index = 3;
    textures.cbuf_offset = 0x4c;
    textures.count = 8;
    info.texture_descriptors.push_back(textures);
    Shader::ImageDescriptor images{};
    images.type = TextureType::Tex2DArray;
    images.format = ImageFormat::R32_UINT;
    images.is_integer = true;
    images.cbuf_index = 1;
    images.cbuf_offset = 0x8;
    images.count = 2;
    info.image_descriptors.push_back(images);
    {
        // The context is built from a copy of the info in a builder of its own, so b still starts
        // with fresh binding counters when it is emitted below.
        ProgramBuilder copy(Stage::Fragment);
        copy.program.info = info;
        EmitContext ctx{copy.profile, copy.runtime_info, copy.program, copy.bindings};
        // Both indices of the array refer to one variable and are told apart by their element
        // number; the next descriptor has a different variable.
        EXPECT_EQ(ctx.ssbo_vars[0].U32, ctx.ssbo_vars[1].U32);
        EXPECT_NE(ctx.ssbo_vars[1].U32, ctx.ssbo_vars[2].U32);
        EXPECT_FALSE(ctx.ssbo_elements[0].in_array && ctx.ssbo_elements[0].element != 0);
        EXPECT_TRUE(ctx.ssbo_elements[1].in_array);
        EXPECT_EQ(ctx.ssbo_elements[1].element, 1u);
        // A descriptor with a count of 1 is a plain variable, not an array of one.
        EXPECT_FALSE(ctx.ssbo_elements[2].in_array);
        EXPECT_EQ(ctx.texture_defs.at(0).count, 8u);
    }
    const std::string text = EmitText(b);
    // Names and bindings count differently. The second storage descriptor is named after its first
    // buffer index, 2, but takes binding 1. Texture and image arrays carry their count in the
    // name, as in x8.
    EXPECT_EQ(BindingNamed(text, "ssbo0"), 0);
    EXPECT_EQ(BindingNamed(text, "ssbo2"), 1);
    EXPECT_EQ(BindingNamed(text, "fs_tex3_4cx8"), 2);
    EXPECT_EQ(BindingNamed(text, "fs_img1_08x2"), 3);
    // The four descriptors cover 2 + 1 + 8 + 2 = 13 elements but use only four bindings.
    EXPECT_EQ(b.bindings.next_binding, 4u);
    // Scale bits also go by descriptor: eight textures in one array take a single bit.
    EXPECT_EQ(b.bindings.next_texture_scale_bit, 1u);
    EXPECT_EQ(b.bindings.next_image_scale_bit, 1u);
    // Arrays of 2 storage blocks, 8 sampled images and 2 storage images.
    EXPECT_TRUE(HasArrayOf(text, 2)) << text;
    EXPECT_TRUE(HasArrayOf(text, 8)) << text;
}

TEST(EmitContextResources, ResolutionInfoBlockOffsets) {
    for (const Stage stage : {Stage::Fragment, Stage::Compute}) {
        ProgramBuilder b(stage);
        b.program.info.uses_rescaling_input = true;
        const std::string text = EmitText(b);
        const std::vector<std::string> block = IdsNamed(text, "ResolutionInfo");
        ASSERT_EQ(block.size(), 1u) << text;
        const std::string& id = block[0];
        EXPECT_NE(text.find("OpMemberDecorate " + id + " 0 Offset 0"), std::string::npos) << text;
        EXPECT_NE(text.find("OpMemberDecorate " + id + " 1 Offset 16"), std::string::npos) << text;
        // Comparing presence with the stage checks both directions in one line: the third member
        // has to be there in the fragment stage and absent in compute.
        EXPECT_EQ(text.find("OpMemberDecorate " + id + " 2 Offset 24") != std::string::npos,
                  stage != Stage::Compute)
            << text;
        EXPECT_EQ(text.find("\"down_factor\"") != std::string::npos, stage != Stage::Compute);
        EXPECT_EQ(IdsNamed(text, "rescaling_push_constants").size(), 1u);
    }
}

TEST(EmitContextResources, RescalingAndRenderAreaShareOnePushConstantBlock) {
    {
        ProgramBuilder b(Stage::Fragment, 0x10400);
        b.program.info.uses_rescaling_input = true;
        b.program.info.uses_render_area = true;
        const std::string text = EmitText(b);
        // The leading space and the line end pick out variables, where the storage class comes
        // last. Pointer types name the storage class too, but a type id follows it. Vulkan lets an
        // entry point use only one push-constant block, so the two features have to share it.
        EXPECT_EQ(Count(text, " PushConstant\n"), 1u) << text;
        const std::string id = IdsNamed(text, "ResolutionInfo").at(0);
        // The render area comes after down_factor, which is at offset 24, and starts at the next
        // multiple of 16, which is 32.
        EXPECT_NE(text.find("OpMemberDecorate " + id + " 3 Offset 32"), std::string::npos) << text;
        EXPECT_NE(text.find("OpMemberName " + id + " 3 \"render_area\""), std::string::npos) << text;
        ProgramBuilder again(Stage::Fragment, 0x10400);
        again.program.info = b.program.info;
        EmitContext ctx{again.profile, again.runtime_info, again.program, again.bindings};
        // Both features must refer to the same block, with the render area found by its member
        // index; the index 3 matches the decoration checked above.
        EXPECT_EQ(ctx.area_block, ctx.scale_block);
        EXPECT_EQ(ctx.area_member, 3u);
    }
    {
        ProgramBuilder b(Stage::Fragment);
        // Without rescaling there is no block to join, so the render area gets one of its own and
        // becomes member 0 at offset 0.
        b.program.info.uses_render_area = true;
        const std::string text = EmitText(b);
        const std::string id = IdsNamed(text, "RenderAreaInfo").at(0);
        EXPECT_NE(text.find("OpMemberDecorate " + id + " 0 Offset 0"), std::string::npos) << text;
        EXPECT_EQ(IdsNamed(text, "render_area_push_constants").size(), 1u);
    }
}

TEST(EmitContextResources, ResourcesJoinTheInterfaceFromVersion14) {
    // These are SPIR-V 1.3 and 1.4. From 1.4 on, the entry point has to list the global variables
    // it uses whatever their storage class.
    for (const u32 version : {0x10300u, 0x10400u}) {
        ProgramBuilder b(Stage::Compute, version);
        b.program.info.storage_descriptors.push_back({.cbuf_index = 0, .cbuf_offset = 0, .count = 1, .is_written = true});
        b.program.info.storage_access_types = Shader::IR::Type::U32;
        b.program.local_memory_size = 10;
        b.program.shared_memory_size = 64;
        const std::string text = EmitText(b);
        const auto entry = Instructions(text, {"OpEntryPoint", "GLCompute"});
        ASSERT_EQ(entry.size(), 1u) << text;
        // The first four tokens are the opcode, the execution model, the function id and the name;
        // the interface ids come after them.
        const std::vector<std::string> interface(entry[0].begin() + 4, entry[0].end());
        const std::string ssbo = IdsNamed(text, "ssbo0").at(0);
        EXPECT_EQ(std::find(interface.begin(), interface.end(), ssbo) != interface.end(), version >= 0x10400);
        // Before 1.4 only inputs and outputs are listed; local memory holds
        // ceil(10 / 4) words.
        EXPECT_EQ(interface.size(), version >= 0x10400 ? 3u : 0u);
        EXPECT_TRUE(HasArrayOf(text, 3)) << text;
    }
}

TEST(EmitContextResources, ExplicitWorkgroupLayoutViews) {
    ProgramBuilder b(Stage::Compute, 0x10400);
    b.profile.has_explicit_workgroup_layout = true;
    // The host must offer the narrow types and the program must use them; both are set so that the
    // 8- and 16-bit views are expected too.
    b.profile.has_int8 = true;
    b.profile.has_int16 = true;
    b.program.info.uses_int8 = true;
    b.program.info.uses_int16 = true;
    b.program.shared_memory_size = 100;
    const std::string text = EmitText(b);
    // u8, u16, u32, u32x2 and u32x4 views of the same memory.
    EXPECT_EQ(Count(text, " Workgroup\n"), 5u) << text;
    // The views overlap in the same memory, so each carries the decoration that tells the consumer
    // not to assume they are separate.
    EXPECT_EQ(Count(text, " Aliased\n"), 5u) << text;
}

TEST(EmitContextResources, ErrorTexts) {
    // Gives each case a fresh fragment program, lets it fill in the info and builds only the
    // context, since the errors come from its constructor. Returns the message, or a marker that
    // matches none of the expected texts if nothing was thrown.
    const auto failure = [](auto fill) {
        ProgramBuilder b(Stage::Fragment);
        fill(b.program.info);
        try {
            EmitContext ctx{b.profile, b.runtime_info, b.program, b.bindings};
        } catch (const Shader::Exception& exception) {
            return std::string(exception.what());
        }
        return std::string("(no exception)");
    };
    EXPECT_EQ(failure([](Shader::Info& info) {
                  Shader::ImageDescriptor image{};
                  // Both the type and the format are out of range here. The message names the
                  // format, so the format is the one reported when both are wrong.
                  image.type = static_cast<TextureType>(12);
                  image.format = static_cast<ImageFormat>(9);
                  image.count = 1;
                  info.image_descriptors.push_back(image);
              }),
              "Invalid image format 9");
    EXPECT_EQ(failure([](Shader::Info& info) {
                  Shader::ImageBufferDescriptor image{};
                  image.format = static_cast<ImageFormat>(8);
                  image.count = 1;
                  info.image_buffer_descriptors.push_back(image);
              }),
              "Invalid image format 8");
    EXPECT_EQ(failure([](Shader::Info& info) {
                  Shader::TextureBufferDescriptor texture_buffer{};
                  // Unlike textures, images and storage buffers, texture buffers cannot form
                  // arrays, so a count of 2 is refused.
                  texture_buffer.count = 2;
                  info.texture_buffer_descriptors.push_back(texture_buffer);
              }),
              "Array of texture buffers is not implemented");
    EXPECT_EQ(failure([](Shader::Info& info) {
                  Shader::ImageDescriptor image{};
                  // A buffer type among the ordinary images gets its own message; image buffers
                  // are described in image_buffer_descriptors instead.
                  image.type = TextureType::TexBuffer;
                  image.count = 1;
                  info.image_descriptors.push_back(image);
              }),
              "Image buffer is not implemented");
    EXPECT_EQ(failure([](Shader::Info& info) {
                  Shader::ImageDescriptor image{};
                  // The message gives the enum's numeric value, so TexCube has to stay 5 for this
                  // text to hold.
                  image.type = TextureType::TexCube;
                  image.count = 1;
                  info.image_descriptors.push_back(image);
              }),
              "Invalid texture type 5");
    EXPECT_EQ(failure([](Shader::Info& info) {
                  Shader::TextureDescriptor texture{};
                  // The same type that gets a message of its own as an image is reported here as
                  // an invalid texture type, by its number 7.
                  texture.type = TextureType::TexBuffer;
                  texture.count = 1;
                  info.texture_descriptors.push_back(texture);
              }),
              "Invalid texture type 7");
    // StageName needs no context, so it is called directly. Catching InvalidArgument checks the
    // exception's type as well as its text.
    try {
        (void)Shader::Backend::SPIRV::StageName(static_cast<Stage>(7));
        // Reached only if the call returns; without it a missing exception would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const Shader::InvalidArgument& exception) {
        EXPECT_STREQ(exception.what(), "Invalid stage 7");
    }
}

}  // namespace
}  // namespace ShaderTest
