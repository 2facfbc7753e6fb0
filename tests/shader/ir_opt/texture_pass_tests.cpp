// Bindless handle tracking and the texture pass: the address found for each
// handle shape, descriptor sharing and kinds, the array budget, and the
// corrections made from the bound texture's real state.
#include <bit>
#include <cstdio>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pass_test_support.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/bindless_tracking.h"
#include "shader_compiler/ir_opt/passes.h"
#include "structured_builder.h"

namespace {
using namespace Shader;
using Shader::Test::PassEnvironment;
using Shader::Test::StructuredBuilder;

// The tests follow a texture handle from the IR expression that computes it to a constant buffer
// address, then to the descriptor and slot the texture pass gives the instruction. PassEnvironment
// plays the guest state: it supplies constant buffer words, and the texture types, pixel formats
// and integer flags are looked up by the handle those words form. It must be filled before
// tracking or the pass runs, and a word that was not set reads as 0. Values kept from emission are
// inspected afterwards through InstOf, which reaches replaced instructions too. Host limits matter
// for dynamically indexed handles, where they bound the number of array elements.
HostTranslateInfo Limits(u32 per_stage_sampled, u32 per_stage_resources, u32 set_sampled) {
    HostTranslateInfo host{};
    host.max_per_stage_sampled_images = per_stage_sampled;
    host.max_per_stage_resources = per_stage_resources;
    host.max_set_sampled_images = set_sampled;
    return host;
}

// Large enough that the limits do not get in the way of single textures.
// support_snorm_texel_buffers keeps its default here, and the scaling test depends on that being
// false.
const HostTranslateInfo WIDE{Limits(1024, 1024, 1024)};

// Both operands are immediates, the form of read at which tracking can stop and record an address.
IR::U32 Cbuf(IR::IREmitter& ir, u32 index, u32 offset) {
    return ir.GetCbuf(ir.Imm32(index), ir.Imm32(offset));
}

// A dynamic array offset: R0 << shift.
IR::U32 Dynamic(IR::IREmitter& ir, u32 shift) {
    return IR::U32{ir.ShiftLeftLogical(ir.GetReg(IR::Reg{0}), ir.Imm32(shift))};
}

// Reads the word at base + dynamic offset. With base 0x30 and a shift of 3, R0 = 2 selects 0x30 +
// 16 = 0x40.
IR::U32 ArrayHandle(IR::IREmitter& ir, u32 index, u32 base, const IR::U32& dynamic) {
    return ir.GetCbuf(ir.Imm32(index), IR::U32{ir.IAdd(ir.Imm32(base), dynamic)});
}

// The handle is a callback because each case emits it into a block of its own. An empty `expected`
// means that tracking must fail.
struct TrackCase {
    const char* name;
    std::function<IR::U32(IR::IREmitter&)> handle;
    HostTranslateInfo host;
    std::optional<ConstBufferAddr> expected; // dynamic_offset not compared
};

TEST(BindlessTracking, HandleShapes) {
    // The initialiser is positional: first word (index, offset, shift), second word (the same
    // three), dynamic offset, count, has_second_word. Reordering the fields of ConstBufferAddr
    // would silently change what both lambdas describe.
    const auto addr{[](u32 index, u32 offset, u32 shift = 0, u32 count = 1) {
        return ConstBufferAddr{index, offset, shift, 0, 0, 0, {}, count, false};
    }};
    const auto two_words{[](u32 index, u32 offset, u32 shift, u32 second_offset, u32 second_shift) {
        return ConstBufferAddr{index, offset, shift, index, second_offset, second_shift, {}, 1, true};
    }};
    const std::vector<TrackCase> cases{
        {"one word", [](IR::IREmitter& ir) { return Cbuf(ir, 3, 0x20); }, WIDE, addr(3, 0x20)},
        {"OR of two words", [](IR::IREmitter& ir) {
             return ir.BitwiseOr(Cbuf(ir, 3, 0x20), Cbuf(ir, 3, 0x28)); },
         WIDE, two_words(3, 0x20, 0, 0x28, 0)},
        {"OR of two words, reversed", [](IR::IREmitter& ir) {
             // Same result as the case above: with no shifts, the word at the lower offset comes
             // first. Both spellings of one handle therefore give one address.
             return ir.BitwiseOr(Cbuf(ir, 3, 0x28), Cbuf(ir, 3, 0x20)); },
         WIDE, two_words(3, 0x20, 0, 0x28, 0)},
        {"the shifted word is the second", [](IR::IREmitter& ir) {
             // The shift outranks the offset order: the shifted word goes second although 0x20 is
             // below 0x28.
             const IR::U32 shifted{ir.ShiftLeftLogical(Cbuf(ir, 3, 0x20), ir.Imm32(8U))};
             return ir.BitwiseOr(shifted, Cbuf(ir, 3, 0x28)); },
         WIDE, two_words(3, 0x28, 0, 0x20, 8)},
        {"shift by 8", [](IR::IREmitter& ir) {
             return IR::U32{ir.ShiftLeftLogical(Cbuf(ir, 3, 0x20), ir.Imm32(8U))}; },
         WIDE, addr(3, 0x20, 8)},
        {"mask 0xffff0000", [](IR::IREmitter& ir) {
             // The mask is recorded as a shift: 0xffff0000 has 16 zero bits at the bottom, hence
             // 16.
             return ir.BitwiseAnd(Cbuf(ir, 3, 0x20), ir.Imm32(0xffff0000U)); },
         WIDE, addr(3, 0x20, 16)},
        {"mask from buffer 1", [](IR::IREmitter& ir) {
             // Here the mask is not an immediate; its value is read from the environment, where
             // the loop below stores 0xffff0000 at buffer 1, offset 0x40.
             return ir.BitwiseAnd(Cbuf(ir, 3, 0x20), Cbuf(ir, 1, 0x40)); },
         WIDE, addr(3, 0x20, 16)},
        {"a buffer-1 first operand is the mask", [](IR::IREmitter& ir) {
             // Swapping the operands changes nothing, since the read from buffer 1 is taken as the
             // mask on either side.
             return ir.BitwiseAnd(Cbuf(ir, 1, 0x40), Cbuf(ir, 3, 0x20)); },
         WIDE, addr(3, 0x20, 16)},
        {"mask from buffer 2: the search goes on, last operand first", [](IR::IREmitter& ir) {
             // Buffer 2 is not treated as a source of masks, so no shift results and the AND is
             // searched like other instructions. Its last operand is a plain read and wins over
             // the word at 3/0x20.
             return ir.BitwiseAnd(Cbuf(ir, 3, 0x20), Cbuf(ir, 2, 0x40)); },
         WIDE, addr(2, 0x40)},
        {"through a select, last operand first", [](IR::IREmitter& ir) {
             return IR::U32{ir.Select(ir.GetPred(IR::Pred::P0), Cbuf(ir, 3, 0x20), Cbuf(ir, 4, 0x30))}; },
         WIDE, addr(4, 0x30)},
        {"array, limits 1024", [](IR::IREmitter& ir) {
             // The window is 16 bytes for each descriptor of the smallest limit, here 16 * 1024 =
             // 16384. It has room for (16384 - 48) / 8 = 2042 elements, which the limit cuts to
             // 1024.
             return ArrayHandle(ir, 3, 0x30, Dynamic(ir, 3)); },
         WIDE, addr(3, 0x30, 0, 1024)},
        {"array, limits 16, 32, 8", [](IR::IREmitter& ir) {
             // The smallest limit is 8, so the window is 128 bytes: (128 - 48) / 8 = 10 elements,
             // cut to 8.
             return ArrayHandle(ir, 3, 0x30, Dynamic(ir, 3)); },
         Limits(16, 32, 8), addr(3, 0x30, 0, 8)},
        {"array, stride 16", [](IR::IREmitter& ir) {
             // Same window, but elements are 16 bytes apart: (128 - 48) / 16 = 5, below the limit
             // of 8.
             return ArrayHandle(ir, 3, 0x30, Dynamic(ir, 4)); },
         Limits(16, 32, 8), addr(3, 0x30, 0, 5)},
        {"array base at the window's end", [](IR::IREmitter& ir) {
             // No bytes are left after the base, yet the count does not drop below 1.
             return ArrayHandle(ir, 3, 128, Dynamic(ir, 3)); },
         Limits(16, 32, 8), addr(3, 128, 0, 1)},
        {"array base within 8 bytes of the end", [](IR::IREmitter& ir) {
             // The 4 bytes left are less than one 8-byte element; the division gives 0 and the
             // count is again raised to 1.
             return ArrayHandle(ir, 3, 124, Dynamic(ir, 3)); },
         Limits(16, 32, 8), addr(3, 124, 0, 1)},
        {"computed buffer index: searched through", [](IR::IREmitter& ir) {
             // A read whose buffer index is R1 cannot be an address itself. The search enters its
             // operands and ends at the read that supplies the offset.
             return ir.GetCbuf(ir.GetReg(IR::Reg{1}), Cbuf(ir, 5, 0x10)); },
         WIDE, addr(5, 0x10)},
        {"a register", [](IR::IREmitter& ir) { return ir.GetReg(IR::Reg{4}); }, WIDE, std::nullopt},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredBuilder b;
        IR::IREmitter ir{b.Emit()};
        const IR::U32 handle{c.handle(ir)};
        PassEnvironment env;
        env.SetCbuf(1, 0x40, 0xffff0000);
        const std::optional<ConstBufferAddr> found{Optimization::Track(handle, env, c.host)};
        // An ASSERT, because *c.expected is dereferenced below once `found` is known to hold a
        // value.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found) {
            continue;
        }
        const ConstBufferAddr& e{*c.expected};
        // Fields are compared one by one, as the expected address leaves dynamic_offset empty even
        // for arrays.
        EXPECT_EQ(std::tuple(found->index, found->offset, found->shift, found->has_second_word,
                             found->count),
                  std::tuple(e.index, e.offset, e.shift, e.has_second_word, e.count));
        if (e.has_second_word) {
            EXPECT_EQ(std::tuple(found->second_index, found->second_offset, found->second_shift),
                      std::tuple(e.second_index, e.second_offset, e.second_shift));
        }
        // More than one element is useless without the offset, from which the pass computes the
        // array index.
        if (e.count > 1) {
            EXPECT_FALSE(found->dynamic_offset.IsEmpty());
        }
    }
}

TEST(BindlessTracking, SizeShiftsHandlesAndCaches) {
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    // Shifts of 2 and 31 both fall back to 3, the 8-byte element, while 30 is kept. A value with
    // no shift at all gets the same default.
    EXPECT_EQ(Optimization::DynamicDescriptorSizeShift(Dynamic(ir, 2)), 3U);
    EXPECT_EQ(Optimization::DynamicDescriptorSizeShift(Dynamic(ir, 31)), 3U);
    EXPECT_EQ(Optimization::DynamicDescriptorSizeShift(Dynamic(ir, 30)), 30U);
    EXPECT_EQ(Optimization::DynamicDescriptorSizeShift(ir.GetReg(IR::Reg{0})), 3U);

    PassEnvironment env;
    // Worked through, the handle is 0xabcd0000 | 0x1234abcd = 0xbbfdabcd.
    env.SetCbuf(3, 0x20, 0x1234abcd);
    const IR::U32 masked{ir.BitwiseAnd(Cbuf(ir, 3, 0x20), ir.Imm32(0xffff0000U))};
    const std::optional<ConstBufferAddr> addr{Optimization::TrackCached(masked, env, WIDE)};
    ASSERT_TRUE(addr);
    // (w << 16) | w: the second word is the first one again.
    EXPECT_EQ(Optimization::GetTextureHandleCached(env, *addr), (0x1234abcdU << 16) | 0x1234abcdU);
    // One read serves both halves of the handle, and the repeated call below adds none because the
    // handle is cached.
    EXPECT_EQ(env.cbuf_reads, 1U);
    EXPECT_EQ(Optimization::GetTextureHandleCached(env, *addr), (0x1234abcdU << 16) | 0x1234abcdU);
    EXPECT_EQ(env.cbuf_reads, 1U);
    EXPECT_EQ(env.track_cache.size(), 2U); // the AND and the word it tracked through the cache
    // Untracked handles are not cached.
    EXPECT_FALSE(Optimization::TrackCached(ir.GetReg(IR::Reg{1}), env, WIDE));
    // A failed search leaves no entry, so the count stays at 2.
    EXPECT_EQ(env.track_cache.size(), 2U);
}

// A program of one block; `body` emits its instructions.
struct OneBlock {
    // Must precede `ir`, which is initialised from it.
    StructuredBuilder b;
    IR::IREmitter ir{b.Emit()};
    IR::Program& Finish() {
        b.Return();
        return b.Finish();
    }
};

// The other fields are zero, including descriptor_slot, so a slot other than 0 seen after the pass
// was written by it.
IR::TextureInstInfo Info2D() {
    IR::TextureInstInfo info{};
    info.texture_type = static_cast<u32>(TextureType::Tex2D);
    return info;
}

// Two components, to go with the 2D type; the rectangle test expects one multiplication for each.
IR::Value Coords(IR::IREmitter& ir) {
    return ir.CompositeConstruct(ir.Imm32(0.5f), ir.Imm32(0.25f));
}

// Resolves identities first, so it also works on a fetch that was replaced by a vector.
IR::Inst* InstOf(const IR::Value& value) {
    return value.InstRecursive();
}

// Matches by name prefix so that no list of opcodes has to be kept up to date. EXPECT reports each
// leftover instruction and lets the calling test continue.
void ExpectNoBoundOrBindless(const IR::Program& program) {
    for (const IR::Block* const block : program.blocks) {
        for (const IR::Inst& inst : *block) {
            const std::string_view name{IR::NameOf(inst.GetOpcode())};
            EXPECT_FALSE(name.starts_with("BoundImage") || name.starts_with("BindlessImage")) << name;
        }
    }
}

TEST(TexturePass, BoundAndBindlessShareDescriptors) {
    OneBlock p;
    // A bound handle is an offset into constant buffer 2, so 0x40 here and the read of 2/0x40 on
    // the next line name the same address.
    const IR::Value bound{p.ir.ImageSampleImplicitLod(p.ir.Imm32(0x40U), Coords(p.ir), {}, {}, {}, Info2D())};
    const IR::Value bindless{p.ir.ImageSampleImplicitLod(Cbuf(p.ir, 2, 0x40), Coords(p.ir), {}, {}, {}, Info2D())};
    // Kept after the two uses of 0x40. Since the memo holds one entry, the query count at the end
    // relies on those two being adjacent.
    const IR::Value other{p.ir.ImageSampleImplicitLod(Cbuf(p.ir, 2, 0x48), Coords(p.ir), {}, {}, {}, Info2D())};
    IR::Program& program{p.Finish()};
    PassEnvironment env;
    // The flag belongs to the handle value 7, which the next line stores at 0x48. Address 0x40 is
    // unset, giving handle 0, which is not an integer texture.
    env.integer_handles[7] = true;
    env.SetCbuf(2, 0x48, 7);
    Optimization::TexturePass(env, program, WIDE);
    ExpectNoBoundOrBindless(program);
    ASSERT_EQ(program.info.texture_descriptors.size(), 2U);
    const TextureDescriptor& first{program.info.texture_descriptors[0]};
    EXPECT_EQ(std::tuple(first.cbuf_index, first.cbuf_offset, first.count, first.size_shift, first.is_integer),
              std::tuple(2U, 0x40U, 1U, 3U, false));
    EXPECT_TRUE(program.info.texture_descriptors[1].is_integer);
    for (const auto& [value, slot] : {std::pair{bound, 0U}, std::pair{bindless, 0U}, std::pair{other, 1U}}) {
        const IR::Inst& inst{*InstOf(value)};
        EXPECT_EQ(inst.GetOpcode(), IR::Opcode::ImageSampleImplicitLod);
        EXPECT_EQ(inst.Flags<IR::TextureInstInfo>().descriptor_slot, slot);
        // A single texture has no array index; its descriptor is named by the slot in the flags.
        EXPECT_TRUE(inst.Arg(0).IsEmpty());
    }
    EXPECT_EQ(InstOf(other)->Flags<IR::TextureInstInfo>().integer_format, 1U);
    // The one-entry memo: one query per address.
    EXPECT_EQ(env.integer_queries, 2U);
}

TEST(TexturePass, KindsAndCorrectionsFromTheBoundTexture) {
    OneBlock p;
    IR::TextureInstInfo info1d{};
    info1d.texture_type = static_cast<u32>(TextureType::Tex1D);
    const IR::Value sample{p.ir.ImageSampleImplicitLod(p.ir.Imm32(0x10U), Coords(p.ir), {}, {}, {}, Info2D())};
    // The sample index 3 is what makes this fetch multisampled. It uses the same address as the
    // sample above.
    const IR::Value ms_fetch{p.ir.ImageFetch(p.ir.Imm32(0x10U), Coords(p.ir), {}, p.ir.Imm32(0U),
                                             p.ir.Imm32(3U), Info2D())};
    // Emitted as a 1D fetch with a sample index, both of which the pass must correct once it sees
    // that handle 20 is a buffer texture.
    const IR::Value buffer_fetch{p.ir.ImageFetch(p.ir.Imm32(0x20U), p.ir.Imm32(5U), {}, p.ir.Imm32(0U),
                                                 p.ir.Imm32(1U), info1d)};
    // The query is emitted without a texture type, so the type has to come from the environment
    // through handle 30.
    const IR::Value query{p.ir.ImageQueryDimension(p.ir.Imm32(0x30U), p.ir.Imm32(0U), p.ir.Imm1(true))};
    IR::TextureInstInfo storage{Info2D()};
    storage.storage_format = static_cast<u32>(ImageFormat::R32_UINT);
    const IR::Value read{p.ir.ImageRead(p.ir.Imm32(0x10U), Coords(p.ir), storage)};
    const IR::Value atomic{p.ir.ImageAtomicUMax(p.ir.Imm32(0x50U), Coords(p.ir), p.ir.Imm32(1U), storage)};
    IR::Program& program{p.Finish()};
    PassEnvironment env;
    // Bound offsets are resolved through buffer 2, hence the handles for 0x20 and 0x30 are stored
    // there.
    env.SetCbuf(2, 0x20, 20);
    env.SetCbuf(2, 0x30, 30);
    env.texture_types[20] = TextureType::TexBuffer;
    env.texture_types[30] = TextureType::TexCubeArray;
    env.integer_handles[0] = true; // handle of 0x10: the unset word 0
    Optimization::TexturePass(env, program, WIDE);
    ExpectNoBoundOrBindless(program);
    const Info& result{program.info};
    // Sample and multisampled fetch of one address: one descriptor.
    ASSERT_EQ(result.texture_descriptors.size(), 2U);
    // Merging keeps the flag from the fetch even though the sample was emitted first without it.
    EXPECT_TRUE(result.texture_descriptors[0].is_multisample);
    EXPECT_EQ(InstOf(ms_fetch)->Flags<IR::TextureInstInfo>().descriptor_slot,
              InstOf(sample)->Flags<IR::TextureInstInfo>().descriptor_slot);
    // The 1D fetch of a buffer texture: a texture buffer, no sample index.
    ASSERT_EQ(result.texture_buffer_descriptors.size(), 1U);
    EXPECT_EQ(result.texture_buffer_descriptors[0].cbuf_offset, 0x20U);
    EXPECT_EQ(InstOf(buffer_fetch)->Flags<IR::TextureInstInfo>().Type(), TextureType::TexBuffer);
    EXPECT_TRUE(InstOf(buffer_fetch)->Arg(4).IsEmpty());
    // The counterpart of the check above: the sample index is dropped for the buffer texture and
    // kept for a real multisampled fetch.
    EXPECT_FALSE(InstOf(ms_fetch)->Arg(4).IsEmpty());
    // The size query takes the bound texture's type.
    EXPECT_EQ(InstOf(query)->Flags<IR::TextureInstInfo>().Type(), TextureType::TexCubeArray);
    // Entry 1 belongs to the query at 0x30; entry 0 is the shared one at 0x10.
    EXPECT_EQ(result.texture_descriptors[1].type, TextureType::TexCubeArray);
    // The same address read as a storage image: its own list.
    const ImageDescriptor& image{result.image_descriptors.at(0)};
    // is_integer is true because the handle read from 0x10 is 0, the one flagged above, and
    // is_written stays false for a plain read.
    EXPECT_EQ(std::tuple(image.cbuf_offset, image.format, image.is_read, image.is_written, image.is_integer),
              std::tuple(0x10U, ImageFormat::R32_UINT, true, false, true));
    EXPECT_EQ(InstOf(read)->GetOpcode(), IR::Opcode::ImageRead);
    // An atomic both reads and writes its image.
    EXPECT_EQ(InstOf(atomic)->GetOpcode(), IR::Opcode::ImageAtomicUMax32);
    ASSERT_EQ(result.image_descriptors.size(), 2U);
    EXPECT_TRUE(result.image_descriptors[1].is_read && result.image_descriptors[1].is_written);
    // Slots count within the image list, so the two texture descriptors do not shift this number.
    EXPECT_EQ(InstOf(atomic)->Flags<IR::TextureInstInfo>().descriptor_slot, 1U);
}

TEST(TexturePass, FailuresNameTheProblem) {
    {
        // The handle is a bare register, with no constant buffer read behind it to find.
        OneBlock p;
        (void)p.ir.ImageSampleImplicitLod(p.ir.GetReg(IR::Reg{3}), Coords(p.ir), {}, {}, {}, Info2D());
        IR::Program& program{p.Finish()};
        PassEnvironment env;
        try {
            Optimization::TexturePass(env, program, WIDE);
            ADD_FAILURE() << "no exception";
        } catch (const BindlessTrackingError& error) {
            EXPECT_STREQ(error.what(),
                         "Failed to track bindless texture constant buffer is not implemented");
        }
    }
    {
        OneBlock p;
        // The OR of two words is a shape that tracking accepts, so the failure has to come from
        // the image read, which has no use for a separate sampler word.
        const IR::U32 handle{p.ir.BitwiseOr(Cbuf(p.ir, 2, 0x10), Cbuf(p.ir, 2, 0x18))};
        (void)p.ir.ImageRead(handle, Coords(p.ir), Info2D());
        IR::Program& program{p.Finish()};
        PassEnvironment env;
        try {
            Optimization::TexturePass(env, program, WIDE);
            ADD_FAILURE() << "no exception";
        } catch (const BindlessTrackingError&) {
            // This handler stands first so that a tracking error is reported as one, even if its
            // type would also match the handler below.
            ADD_FAILURE() << "a tracked handle";
        } catch (const NotImplementedException& error) {
            EXPECT_STREQ(error.what(), "Unexpected separate sampler is not implemented");
        }
    }
}

// Three dynamically indexed arrays beside two single textures, seven
// storage buffers and one constant buffer (the one holding the handles):
// S = 32, P = 2, T = 10. With R = 64: min(30 / 3, 54 / 3) = 10 each; with
// R = 39 the constant buffer, listed only later by info collection, decides:
// (39 - 10) / 3 = 9, and the stage still fits.
TEST(TexturePass, ArrayBudgetCountsEveryDescriptorOfTheStage) {
    // The constant buffer tips the second case. Counting it, the stage uses 3 * 9 + 10 = 37 of 39
    // resources; left out of the budget, 30 / 3 = 10 elements each would come to 30 + 10 = 40. The
    // first case also ends at 40, well below 64.
    for (const auto& [resources, budget] : {std::pair{64U, 10U}, std::pair{39U, 9U}}) {
        SCOPED_TRACE(resources);
        OneBlock p;
        std::vector<IR::Value> samples;
        for (u32 i = 0; i < 3; ++i) {
            // Bases 0, 0x40 and 0x80 give three separate addresses, so the arrays do not merge
            // into one descriptor.
            const IR::U32 handle{ArrayHandle(p.ir, 3, 0x40 * i, Dynamic(p.ir, 3))};
            samples.push_back(p.ir.ImageSampleImplicitLod(handle, Coords(p.ir), {}, {}, {}, Info2D()));
        }
        IR::Program& program{p.Finish()};
        // Added before the pass runs, these take entries 0 and 1, which is why the arrays are
        // looked for at 2 to 4.
        for (u32 i = 0; i < 2; ++i) {
            program.info.texture_descriptors.push_back(TextureDescriptor{
                .type = TextureType::Tex3D, .is_depth = false, .is_multisample = false,
                .is_integer = false, .has_second_word = false, .cbuf_index = 5,
                .cbuf_offset = 8 * i, .cbuf_shift = 0, .second_cbuf_index = 0,
                .second_cbuf_offset = 0, .second_cbuf_shift = 0, .count = 1, .size_shift = 3});
        }
        // Storage descriptors must already be listed when the texture pass computes its budget,
        // because they use up stage resources as well.
        for (u32 i = 0; i < 7; ++i) {
            program.info.storage_descriptors.push_back(StorageDescriptor{0, 0x110 + 16 * i, 1, false});
        }
        PassEnvironment env;
        // The set limit of 1024 is too high to matter, leaving the 32 sampled images and the
        // resource count to decide.
        const HostTranslateInfo host{Limits(32, resources, 1024)};
        Optimization::TexturePass(env, program, host);
        ExpectNoBoundOrBindless(program);
        ASSERT_EQ(program.info.texture_descriptors.size(), 5U);
        for (size_t i = 2; i < 5; ++i) {
            EXPECT_EQ(program.info.texture_descriptors[i].count, budget) << i;
        }
        // The array index: min(dynamic offset >> 3, budget - 1).
        const IR::Inst& index{*InstOf(InstOf(samples[0])->Arg(0))};
        ASSERT_EQ(index.GetOpcode(), IR::Opcode::UMin32);
        // The clamp keeps the index inside the descriptor array. With a budget of 10 and R0 = 12,
        // the offset is 96, 96 >> 3 = 12, and the minimum with 9 selects the last element.
        EXPECT_EQ(index.Arg(1).U32(), budget - 1);
        const IR::Inst& shifted{*InstOf(index.Arg(0))};
        EXPECT_EQ(shifted.GetOpcode(), IR::Opcode::ShiftRightLogical32);
        EXPECT_EQ(shifted.Arg(1).U32(), 3U);
        // Has to follow the texture pass: it fills in cbuf_descriptors, without which the total
        // below would miss the constant buffer.
        Optimization::CollectShaderInfoPass(env, program);
        u32 total{0};
        for (const auto& d : program.info.texture_descriptors) total += d.count;
        for (const auto& d : program.info.storage_descriptors) total += d.count;
        for (const auto& d : program.info.cbuf_descriptors) total += d.count;
        EXPECT_EQ(program.info.cbuf_descriptors.size(), 1U);
        EXPECT_LE(total, host.max_per_stage_resources);
    }
}

TEST(TexturePass, ArrayWithOneElementAndNoArrays) {
    OneBlock p;
    // Base 0x3f8 of a 0x400-byte window: one element fits.
    const IR::Value near_end{p.ir.ImageSampleImplicitLod(ArrayHandle(p.ir, 3, 0x3f8, Dynamic(p.ir, 3)),
                                                         Coords(p.ir), {}, {}, {}, Info2D())};
    IR::Program& program{p.Finish()};
    PassEnvironment env;
    Optimization::TexturePass(env, program, Limits(64, 64, 64));
    ASSERT_EQ(program.info.texture_descriptors.size(), 1U);
    EXPECT_EQ(program.info.texture_descriptors[0].count, 1U);
    // With one element the dynamic offset is dropped, and the instruction looks like one that uses
    // a single texture.
    EXPECT_TRUE(InstOf(near_end)->Arg(0).IsEmpty());
}

// The bit pattern python3's struct module gives for a float expression.
u32 PythonFloatBits(const char* expression) {
    // The expression is pasted as it stands into a quoted shell command, so pass plain literals
    // without quote characters. "<f" rounds to a 32-bit float and "<I" reads the same four bytes
    // back as an integer.
    const std::string command{fmt::format(
        "python3 -c 'import struct; print(struct.unpack(\"<I\", struct.pack(\"<f\", {}))[0])'",
        expression)};
    // The deleter closes the pipe on both return paths and is not called if popen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{popen(command.c_str(), "r"), pclose};
    unsigned long value{};
    if (!pipe || std::fscanf(pipe.get(), "%lu", &value) != 1) {
        // None of the expected patterns is 0, so a missing interpreter or unreadable output makes
        // the comparison fail and cannot pass unnoticed.
        return 0;
    }
    return static_cast<u32>(value);
}

TEST(TexturePass, SignedNormalisedTexelBuffersAreScaled) {
    // The scale maps the largest signed integer of the component width to 1.0: 127 for 8 bits,
    // 32767 for 16. As a check, 0x3c010204 is 2^-7 * 1.007874, which is 1/127.
    const struct {
        u32 format;
        const char* scale;
        u32 bits;
    } cases[]{{1, "1/127", 0x3c010204}, {53, "1/127", 0x3c010204}, {18, "1/32767", 0x38000100},
              {42, "1/32767", 0x38000100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Checks the table itself against an independent rounding before the pass is compared with
        // it.
        EXPECT_EQ(PythonFloatBits(c.scale), c.bits);
        OneBlock p;
        IR::TextureInstInfo buffer{};
        buffer.texture_type = static_cast<u32>(TextureType::TexBuffer);
        const IR::Value fetch{p.ir.ImageFetch(p.ir.Imm32(0x20U), p.ir.Imm32(5U), {}, p.ir.Imm32(0U), {}, buffer)};
        // Gives the fetch a user that reads component 2, the same component examined below.
        p.ir.SetReg(IR::Reg{0}, IR::U32{p.ir.BitCast<IR::U32>(IR::F32{p.ir.CompositeExtract(fetch, 2)})});
        IR::Program& program{p.Finish()};
        PassEnvironment env;
        env.SetCbuf(2, 0x20, 9);
        // The format is found by handle, so the key 9 has to match the word stored at 0x20.
        env.pixel_formats[9] = c.format;
        Optimization::TexturePass(env, program, WIDE);
        // The fetch now forwards to a vector of scaled conversions.
        ASSERT_TRUE(fetch.IsIdentity());
        const IR::Inst& vector{*InstOf(fetch)};
        ASSERT_EQ(vector.GetOpcode(), IR::Opcode::CompositeConstructF32x4);
        const IR::Inst& product{*InstOf(vector.Arg(2))};
        ASSERT_EQ(product.GetOpcode(), IR::Opcode::FPMul32);
        // Compared as a bit pattern, so a scale that is off by one rounding step does not pass.
        EXPECT_EQ(product.Arg(1).U32(), c.bits);
        // The raw component is converted as a signed integer before scaling: a stored -64 becomes
        // -64.0 and then about -0.504 with 1/127.
        EXPECT_EQ(InstOf(product.Arg(0))->GetOpcode(), IR::Opcode::ConvertF32S32);
    }
    // With host support, or for another format, the fetch stays.
    for (const auto& [supported, format] : {std::pair{true, 1U}, std::pair{false, 2U}}) {
        OneBlock p;
        IR::TextureInstInfo buffer{};
        buffer.texture_type = static_cast<u32>(TextureType::TexBuffer);
        const IR::Value fetch{p.ir.ImageFetch(p.ir.Imm32(0x20U), p.ir.Imm32(5U), {}, p.ir.Imm32(0U), {}, buffer)};
        IR::Program& program{p.Finish()};
        PassEnvironment env;
        // No word is set at 0x20 in this loop, so the handle is 0 and the format is registered
        // under that key.
        env.pixel_formats[0] = format;
        HostTranslateInfo host{WIDE};
        host.support_snorm_texel_buffers = supported;
        Optimization::TexturePass(env, program, host);
        EXPECT_EQ(InstOf(fetch)->GetOpcode(), IR::Opcode::ImageFetch);
    }
}

TEST(TexturePass, RectangleTexturesTakeTexelCoordinates) {
    OneBlock p;
    const IR::Value sample{p.ir.ImageSampleImplicitLod(p.ir.Imm32(0x10U), Coords(p.ir), {}, {}, {}, Info2D())};
    IR::Program& program{p.Finish()};
    PassEnvironment env;
    // The bound texture at 0x10 has handle 0, as its word is unset.
    env.texture_types[0] = TextureType::Tex2DRect;
    Optimization::TexturePass(env, program, WIDE);
    const IR::Inst& inst{*InstOf(sample)};
    // The type can become plain 2D because the coordinates are now divided by the texture size:
    // texel 64 of a 256-wide texture turns into 0.25.
    EXPECT_EQ(inst.Flags<IR::TextureInstInfo>().Type(), TextureType::Tex2D);
    const IR::Inst& coords{*InstOf(inst.Arg(1))};
    ASSERT_EQ(coords.GetOpcode(), IR::Opcode::CompositeConstructF32x2);
    for (size_t c = 0; c < 2; ++c) {
        const IR::Inst& mul{*InstOf(coords.Arg(c))};
        ASSERT_EQ(mul.GetOpcode(), IR::Opcode::FPMul32);
        const IR::Inst& recip{*InstOf(mul.Arg(1))};
        ASSERT_EQ(recip.GetOpcode(), IR::Opcode::FPRecip32);
        // Walks back from the reciprocal through the conversion to float and the component extract
        // to the size query.
        const IR::Inst& size{*InstOf(InstOf(InstOf(recip.Arg(0))->Arg(0))->Arg(0))};
        EXPECT_EQ(size.GetOpcode(), IR::Opcode::ImageQueryDimensions);
        // Component c of the size must scale coordinate c. Mixing them up would go unseen with
        // square textures, so the extract's index is checked.
        EXPECT_EQ(InstOf(InstOf(recip.Arg(0))->Arg(0))->Arg(1).U32(), c);
    }
}

TEST(TexturePass, JoinMergesUsage) {
    Info base;
    Info source;
    // Starts as read and not written; the copies pushed into `source` below have the two flags the
    // other way round.
    ImageDescriptor image{TextureType::Tex2D, ImageFormat::R32_UINT, false, true, false, 2, 0x10, 1, 3};
    base.image_descriptors.push_back(image);
    image.is_written = true;
    image.is_read = false;
    source.image_descriptors.push_back(image);
    // Another offset means another image, so this entry must be appended while the first one
    // merges.
    image.cbuf_offset = 0x20;
    source.image_descriptors.push_back(image);
    Optimization::JoinTextureInfo(base, source);
    ASSERT_EQ(base.image_descriptors.size(), 2U);
    EXPECT_TRUE(base.image_descriptors[0].is_written);
    // The source entry has is_read false, so this holds because the flags are combined and not
    // overwritten.
    EXPECT_TRUE(base.image_descriptors[0].is_read);
}

} // namespace
