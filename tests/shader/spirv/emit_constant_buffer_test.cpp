// Constant-buffer reads through typed views and through 16-byte rows: odd
// offsets, immediate and dynamic offsets, the bounds select and buffers
// that are not declared.
#include <gtest/gtest.h>

#include "kernel_builder.h"
#include "shader_compiler/exception.h"
#include "spirv_text.h"

namespace ShaderTest {
namespace {

using Shader::IR::Type;

void DeclareCbuf(Kernel& k, bool aliasing) {
    k.b.profile.has_descriptor_aliasing = aliasing;
    k.b.profile.needs_cbuf_bounds_select = true;
    if (aliasing) {
        // Typed views of one buffer are tightly packed arrays.
        k.validator_options = {"--scalar-block-layout"};
    }
    k.b.program.info.cbuf_descriptors.push_back({0, 1});
    k.b.program.info.cbuf_used_sizes[0] = 64;
    k.b.program.info.cbuf_access_types = Type::U8 | Type::U16 | Type::U32 | Type::F32 | Type::U32x2;
    k.uniform = {0x11111111u, 0x8765F0A1u, 0x00000000u, 0x40490FDBu, 0xAAAAAAAAu, 0xBBBBBBBBu, 0, 0,
                 0,           0,           0,           0,           0,           0,           0, 0};
}

TEST(EmitConstantBuffer, ReadsAtOddOffsetsOnEveryView) {
    for (const bool aliasing : {false, true}) {
        Kernel k;
        DeclareCbuf(k, aliasing);
        const Value c0 = Value{0u};
        k.Out(0, k.Op(Opcode::GetCbufU32, {c0, Value{6u}}));
        k.Out(1, k.Op(Opcode::GetCbufU8, {c0, Value{7u}}));
        k.Out(2, k.Op(Opcode::GetCbufS8, {c0, Value{7u}}));
        k.Out(3, k.Op(Opcode::GetCbufU16, {c0, Value{6u}}));
        k.Out(4, k.Op(Opcode::GetCbufS16, {c0, Value{6u}}));
        k.OutFloat(5, k.Op(Opcode::GetCbufF32, {c0, Value{12u}}));
        const Value pair = k.Op(Opcode::GetCbufU32x2, {c0, Value{16u}});
        k.Out(6, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{0u}}));
        k.Out(7, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
        // Dynamic offsets 7 and 16 from the storage buffer.
        k.Out(8, k.Op(Opcode::GetCbufS8, {c0, k.In(0)}));
        const Value dynamic_pair = k.Op(Opcode::GetCbufU32x2, {c0, k.In(1)});
        k.Out(9, k.Op(Opcode::CompositeExtractU32x2, {dynamic_pair, Value{1u}}));
        // A buffer the program does not declare reads zero.
        k.Out(10, k.Op(Opcode::GetCbufU32, {Value{17u}, Value{0u}}));
        std::string text;
        const std::vector<u32> out = k.Run({7, 16}, &text);
        SCOPED_TRACE(aliasing);
        EXPECT_EQ(out[0], 0x8765F0A1u);
        EXPECT_EQ(out[1], 0x87u);
        EXPECT_EQ(out[2], 0xFFFFFF87u);
        EXPECT_EQ(out[3], 0x8765u);
        EXPECT_EQ(out[4], 0xFFFF8765u);
        EXPECT_EQ(out[5], 0x40490FDBu);
        EXPECT_EQ(out[6], 0xAAAAAAAAu);
        EXPECT_EQ(out[7], 0xBBBBBBBBu);
        EXPECT_EQ(out[8], 0xFFFFFF87u);
        EXPECT_EQ(out[9], 0xBBBBBBBBu);
        EXPECT_EQ(out[10], 0u);
        // Only the dynamic reads are bounds-checked.
        EXPECT_EQ(Instructions(text, {"*", "=", "OpULessThanEqual"}).size(), 2u) << text;
    }
}

TEST(EmitConstantBuffer, DynamicBindingIsRefusedClearly) {
    Kernel k;
    DeclareCbuf(k, true);
    k.Out(0, k.Op(Opcode::GetCbufU32, {k.In(0), Value{0u}}));
    EXPECT_THROW(k.Emit(), Shader::NotImplementedException);
}

}  // namespace
}  // namespace ShaderTest
