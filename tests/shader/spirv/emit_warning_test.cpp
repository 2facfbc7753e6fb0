// The back end's fallbacks log a warning and go on: this test binary supplies
// the common logger's entry point itself and records what arrives.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/assert.h"
#include "common/logging/log.h"
#include "kernel_builder.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "spirv_text.h"

namespace {
// One message as it reached the logger, already formatted into its final text.
struct LogEntry {
    Common::Log::Class log_class;
    Common::Log::Level level;
    std::string message;
};
// Shared by all tests in this binary. Each one clears it before building its program, otherwise
// the messages of an earlier test would be counted too.
std::vector<LogEntry> g_entries;
}  // namespace

namespace Common::Log {
// Takes the place of the common logger at link time, so its signature must match the declaration
// in the logging header exactly.
void FmtLogMessageImpl(Class log_class, Level log_level, const char*, unsigned int, const char*,
                       fmt::string_view format, const fmt::format_args& args) {
    // Formats at once, because format_args only refers to the caller's arguments and is of no use
    // after the call returns. The source position is not kept.
    g_entries.push_back({log_class, log_level, fmt::vformat(format, args)});
}
}  // namespace Common::Log

// The assertion hooks are this program's too: the common ones stop the common
// logger, which would link its back end beside the entry point above.
void AssertFailSoftImpl() {}
// Must not return: code behind a fatal assertion relies on its condition. Aborting ends the whole
// test binary, not just the running test.
void AssertFatalImpl() {
    std::abort();
}

namespace ShaderTest {
namespace {

using Common::Log::Class;
using Shader::IR::Attribute;

// Reached by counting up from distance 0. The enum has to be cast to an integer and back for the
// addition.
constexpr Attribute kClipDistance5 = static_cast<Attribute>(static_cast<u64>(Attribute::ClipDistance0) + 5);

// The warnings logged, in order.
std::vector<std::string> Warnings(Class log_class) {
    std::vector<std::string> messages;
    for (const LogEntry& entry : g_entries) {
        // Filters by class and level, so a test sees only the part of the back end it asks about.
        // Messages of other classes or levels are passed over without failing anything.
        if (entry.log_class == log_class && entry.level == Common::Log::Level::Warning) {
            messages.push_back(entry.message);
        }
    }
    return messages;
}

TEST(EmitWarning, GlobalMemoryWithoutInt64ReadsZeroAndDropsWrites) {
    g_entries.clear();
    Kernel k;
    k.b.program.info.uses_global_memory = true;
    // The address is never looked at on this path.
    const Value address = k.In(0);
    // The load still has to produce a value for the extracts that follow, and on this path it is a
    // pair of zeros.
    const Value pair = k.Op(Opcode::LoadGlobal64, {address});
    k.Out(0, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{0u}}));
    k.Out(1, k.Op(Opcode::CompositeExtractU32x2, {pair, Value{1u}}));
    k.Op(Opcode::WriteGlobal32, {address, Value{5u}});
    // The inputs are nonzero, so zeros in the outputs cannot have come from the buffer.
    const std::vector<u32> out = k.Run({1, 2});
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    // One message from the load and one from the write. The extracts and output stores add none.
    EXPECT_EQ(Warnings(Class::Shader_SPIRV), (std::vector<std::string>(2, "Int64 not supported, ignoring memory operation")));
}

TEST(EmitWarning, PairAtomicsWarnByHost) {
    for (const bool aliasing : {true, false}) {
        // Inside the loop, so the second round does not see the warning of the first.
        g_entries.clear();
        Kernel k;
        k.b.profile.has_descriptor_aliasing = aliasing;
        k.b.profile.has_int64_atomics = true;
        // The kernel touches the buffer both as single words, for its inputs and outputs, and as
        // pairs, for the exchange.
        k.b.program.info.storage_access_types = Shader::IR::Type::U32 | Shader::IR::Type::U32x2;
        const Value value = k.Op(Opcode::CompositeConstructU32x2, {Value{7u}, Value{8u}});
        // At offset 0 the pair covers input words 0 and 1, which hold 1 and 2 at the start. The
        // exchange tries to put 7 and 8 there.
        const Value old = k.Op(Opcode::StorageAtomicExchange32x2, {Value{0u}, Value{0u}, value});
        k.Out(0, k.Op(Opcode::CompositeExtractU32x2, {old, Value{1u}}));
        // Reads the second word again after the exchange, which shows whether the new pair reached
        // memory. Placed before it, this would give 2 in both rounds.
        k.Out(1, k.In(1));
        const std::vector<u32> out = k.Run({1, 2});
        SCOPED_TRACE(aliasing);
        // With aliasing the exchange happens, only not atomically: the old word 2 comes back and 8
        // is stored. Without it the result is 0 and the buffer keeps its 2.
        EXPECT_EQ(out[0], aliasing ? 2u : 0u);
        EXPECT_EQ(out[1], aliasing ? 8u : 2u);
        EXPECT_EQ(Warnings(Class::Shader_SPIRV),
                  (std::vector<std::string>{aliasing ? "Int64 atomics not supported, fallback to non-atomic"
                                                     : "Descriptor aliasing not supported, this cannot be atomic."}));
    }
}

TEST(EmitWarning, StubbedSystemValuesReadTheirConstant) {
    g_entries.clear();
    Kernel k;
    k.b.program.info.uses_invocation_info = true;
    k.Out(0, k.Op(Opcode::InvocationInfo, {}));
    k.Out(1, k.Op(Opcode::SR_WScaleFactorZ, {}));
    const std::vector<u32> out = k.Run({});
    EXPECT_EQ(out[0], 0x00FF0000u);
    EXPECT_EQ(out[1], 0x00FF0000u);
    // These two warnings arrive under the general shader class and not the SPIR-V one, so the
    // filter differs from the tests above.
    EXPECT_EQ(Warnings(Class::Shader), (std::vector<std::string>(2, "(STUBBED) called")));
}

TEST(EmitWarning, UnsupportedOutputStoresAreDropped) {
    g_entries.clear();
    // Built directly as a vertex stage, because Kernel makes compute programs and those have no
    // attribute outputs.
    ProgramBuilder b{Shader::Stage::VertexB};
    // Distances 0 to 3 are supported, so of the two used here 0 is stored and 5 is over the limit.
    b.profile.max_clip_distances = 4;
    Shader::Info& info = b.program.info;
    info.attribute_stores.Set(Attribute::ClipDistance0);
    info.attribute_stores.Set(kClipDistance5);
    info.attribute_stores.Set(Attribute::ViewportIndex);
    info.attribute_stores.Set(Attribute::Layer);
    Shader::IR::Block* const block = b.NewBlock();
    for (const Attribute attribute :
         {Attribute::ClipDistance0, kClipDistance5, Attribute::ViewportIndex, Attribute::Layer}) {
        // Inserting in front of the end appends, so the stores keep the order of the list. The
        // warnings checked below depend on that order.
        block->PrependNewInst(block->end(), Opcode::SetAttribute, {Value{attribute}, Value{1.0f}, Value{0u}});
    }
    b.AddBlock(block);
    b.AddReturn();
    const std::vector<u32> words = b.Emit();
    EXPECT_TRUE(PassesValidator(words, b.TargetEnv()));
    const std::string text = Disassembly(words);
    // One store: clip distance 0. The layer store is dropped silently.
    EXPECT_EQ(Instructions(text, {"OpStore"}).size(), 1u) << text;
    // Both warnings come in block order: first the clip distance, 5 being at least 4, then the
    // viewport index.
    EXPECT_EQ(Warnings(Class::Shader), (std::vector<std::string>{"Ignoring clip distance store 5 >= 4 supported",
                                                                 "Ignoring viewport index store on non-supporting driver"}));
}

TEST(EmitWarning, TextureFallbacksSayWhatTheyDrop) {
    g_entries.clear();
    Kernel k;
    k.b.program.info.texture_descriptors.push_back(
        {Shader::TextureType::Tex2D, false, false, false, false, 0, 0x20, 0, 0, 0, 0, 1, 0});
    // Declared without a format, which is what the read further down trips over.
    k.b.program.info.image_descriptors.push_back(
        {Shader::TextureType::Tex2D, Shader::ImageFormat::Typeless, false, true, true, 0, 0x40, 1, 0});
    Shader::IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(Shader::TextureType::Tex2D);
    const u32 flags = std::bit_cast<u32>(info);
    const Value coords = k.Op(Opcode::CompositeConstructF32x2, {Value{0.5f}, Value{0.5f}});
    // The x component comes from the buffer, so the offset cannot become a constant operand of the
    // sample.
    const Value offset = k.Op(Opcode::CompositeConstructU32x2, {k.In(0), Value{0u}});
    k.OutFloat(0, k.Op(Opcode::CompositeExtractF32x4,
                       {k.Op(Opcode::ImageSampleExplicitLod, {Value{0u}, coords, Value{0.0f}, offset}, flags),
                        Value{0u}}));
    const Value texel = k.Op(Opcode::ImageRead,
                             {Value{0u}, k.Op(Opcode::CompositeConstructU32x2, {Value{0u}, Value{0u}})}, flags);
    k.Out(1, k.Op(Opcode::CompositeExtractU32x4, {texel, Value{0u}}));
    const std::vector<u32> words = k.Emit();
    // The fallbacks must still leave a valid module. It is not dispatched, since only the text of
    // the warnings matters here.
    EXPECT_TRUE(PassesValidator(words, k.b.TargetEnv()));
    EXPECT_EQ(Warnings(Class::Shader_SPIRV),
              (std::vector<std::string>{"Dropping a texture offset that is not constant",
                                        "Typeless image read not supported by host"}));
}

}  // namespace
}  // namespace ShaderTest
