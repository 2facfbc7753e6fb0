// Binds every texture and image instruction to a descriptor of the
// program's Info: finds the constant-buffer address of its handle, adds or
// reuses a descriptor, gives the instruction its plain opcode and the
// descriptor index, and applies the corrections that need the bound
// texture's real state.
#include <algorithm>
#include <bit>
#include <bitset>
#include <optional>

#include <boost/container/small_vector.hpp>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/modifiers.h"
#include "shader_compiler/ir_opt/bindless_tracking.h"
#include "shader_compiler/ir_opt/constant_buffer_usage.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
using IR::Opcode;

// The pointers stay valid while neighbouring instructions are rewritten: the list is intrusive,
// and inserting into it does not move its elements.
struct TextureInst {
    ConstBufferAddr cbuf;
    IR::Inst* inst;
    IR::Block* block;
};
using TextureInstVector = boost::container::small_vector<TextureInst, 24>;

// The opcode table keeps the bindless, bound and plain forms of each group
// in the same order, so a form maps to the plain opcode at the same
// distance from the group's first entry.
struct OpcodeGroup {
    Opcode bindless_first;
    Opcode bindless_last;
    Opcode bound_first;
    Opcode bound_last;
    Opcode plain_first;
    Opcode plain_last;
};

// Each row relies on the opcodes between its ends standing in the same order in the three forms.
// An opcode added to one form has to be added to the other two at the same place.
constexpr OpcodeGroup OPCODE_GROUPS[]{
    {Opcode::BindlessImageSampleImplicitLod, Opcode::BindlessImageWrite,
     Opcode::BoundImageSampleImplicitLod, Opcode::BoundImageWrite, Opcode::ImageSampleImplicitLod,
     Opcode::ImageWrite},
    {Opcode::BindlessImageAtomicIAdd32, Opcode::BindlessImageAtomicExchange32,
     Opcode::BoundImageAtomicIAdd32, Opcode::BoundImageAtomicExchange32,
     Opcode::ImageAtomicIAdd32, Opcode::ImageAtomicExchange32},
};

// Requires that last is not before first; otherwise the unsigned subtraction wraps to a huge
// number.
constexpr size_t Distance(Opcode first, Opcode last) {
    return static_cast<size_t>(last) - static_cast<size_t>(first);
}

// Compares the lengths and not the order inside a group: two opcodes swapped in one form would
// pass this test and still map to the wrong plain opcode.
constexpr bool GroupsAligned() {
    for (const OpcodeGroup& group : OPCODE_GROUPS) {
        const size_t size{Distance(group.bindless_first, group.bindless_last)};
        if (Distance(group.bound_first, group.bound_last) != size ||
            Distance(group.plain_first, group.plain_last) != size) {
            return false;
        }
    }
    return true;
}
static_assert(GroupsAligned());

struct Mapped {
    Opcode plain;
    bool bindless;
};

// The ranges include both ends. The opcode three places after bound_first becomes the one three
// places after plain_first, with bindless false. A plain opcode gives nullopt, so an instruction
// can be mapped until Rewrite replaces its opcode, and not after that.
std::optional<Mapped> MapOpcode(Opcode opcode) {
    const auto within{[opcode](Opcode first, Opcode last) {
        return opcode >= first && opcode <= last;
    }};
    for (const OpcodeGroup& group : OPCODE_GROUPS) {
        const size_t plain_first{static_cast<size_t>(group.plain_first)};
        if (within(group.bindless_first, group.bindless_last)) {
            return Mapped{static_cast<Opcode>(plain_first + Distance(group.bindless_first, opcode)),
                          true};
        }
        if (within(group.bound_first, group.bound_last)) {
            return Mapped{static_cast<Opcode>(plain_first + Distance(group.bound_first, opcode)),
                          false};
        }
    }
    return std::nullopt;
}

// Decides the kind of descriptor in Rewrite: what is not listed here is bound as a sampled texture
// or a texture buffer. A new storage image opcode has to be added to the list.
bool IsImageOperation(Opcode plain) {
    switch (plain) {
    case Opcode::ImageRead:
    case Opcode::ImageWrite:
    case Opcode::ImageAtomicIAdd32:
    case Opcode::ImageAtomicSMin32:
    case Opcode::ImageAtomicUMin32:
    case Opcode::ImageAtomicSMax32:
    case Opcode::ImageAtomicUMax32:
    case Opcode::ImageAtomicInc32:
    case Opcode::ImageAtomicDec32:
    case Opcode::ImageAtomicAnd32:
    case Opcode::ImageAtomicOr32:
    case Opcode::ImageAtomicXor32:
    case Opcode::ImageAtomicExchange32:
        return true;
    default:
        return false;
    }
}

TextureInstVector CollectTextureInsts(Environment& env, IR::Program& program,
                                      const HostTranslateInfo& host_info) {
    TextureInstVector to_replace;
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : block->Instructions()) {
            const std::optional<Mapped> mapped{MapOpcode(inst.GetOpcode())};
            if (!mapped) {
                continue;
            }
            std::optional<ConstBufferAddr> cbuf;
            if (mapped->bindless) {
                // Argument 0 of a bindless instruction is the handle value, whose origin has to be
                // traced to a constant buffer. Without an address no descriptor can be made, so
                // the pass stops with an exception.
                cbuf = TrackCached(inst.Arg(0), env, host_info);
                if (!cbuf) {
                    throw BindlessTrackingError{};
                }
            } else {
                // A bound instruction gives its place in the texture-bound buffer as an immediate,
                // so no tracking is needed.
                cbuf = SingleWordAddr(env.TextureBoundBuffer(), inst.Arg(0).U32());
            }
            // Nothing is changed during this walk: ArrayBudget still needs the original opcodes,
            // and Rewrite is to see the entries in sorted order.
            to_replace.push_back(TextureInst{*cbuf, &inst, block});
        }
    }
    return to_replace;
}

template <typename List>
u32 SumCounts(const List& list, u32 below) {
    u32 sum{0};
    for (const auto& desc : list) {
        // The bound is exclusive: 2 takes the single descriptors and leaves out the arrays.
        if (desc.count < below) {
            sum += desc.count;
        }
    }
    return sum;
}

// The largest element count each dynamically indexed texture array may get
// so that all arrays together fit the host's per-stage limits beside every
// other descriptor of the stage. The constant buffers are counted from the
// program itself: their descriptors are only listed by info collection.
u32 ArrayBudget(const IR::Program& program, const TextureInstVector& insts,
                const HostTranslateInfo& host_info) {
    u32 arrays{0};
    for (const TextureInst& entry : insts) {
        const IR::TextureInstInfo flags{entry.inst->Flags<IR::TextureInstInfo>()};
        // The optional can be read without a test because the list holds mapped instructions and
        // Rewrite has not yet replaced their opcodes.
        const Opcode plain{MapOpcode(entry.inst->GetOpcode())->plain};
        // Storage images and texture buffers are left out because Rewrite does not cut their
        // counts to the budget. Instructions are counted and not distinct arrays, so two samples
        // of one array count twice and make each share smaller.
        if (entry.cbuf.count > 1 && !IsImageOperation(plain) &&
            flags.Type() != TextureType::TexBuffer) {
            ++arrays;
        }
    }
    u32 sampled{std::min(host_info.max_per_stage_sampled_images, host_info.max_set_sampled_images)};
    // A limit of zero is taken as one, which keeps the result at one or more.
    const u32 resources{host_info.max_per_stage_resources == 0 ? 1U
                                                               : host_info.max_per_stage_resources};
    if (arrays == 0) {
        // With no array to share between, the limits themselves are the budget, capped at 1024 and
        // not below 1.
        return sampled <= 1 ? 1U : std::min({sampled, 1024U, resources});
    }
    sampled = std::max(sampled, 1U);
    const Info& info{program.info};
    constexpr u32 ANY{~0U};
    const u32 single_textures{SumCounts(info.texture_buffer_descriptors, 2) +
                              SumCounts(info.texture_descriptors, 2)};
    // A set of indices and not a sum, so a buffer that the program reads and the info also lists
    // counts once.
    std::bitset<Info::MAX_CBUFS> constant_buffers{ConstantBuffersRead(program)};
    for (const CbufDescriptor& desc : info.cbuf_descriptors) {
        // The test is needed because std::bitset::set throws for a position outside the set.
        if (desc.index < Info::MAX_CBUFS) {
            constant_buffers.set(desc.index);
        }
    }
    const u32 others{single_textures + static_cast<u32>(constant_buffers.count()) +
                     SumCounts(info.storage_descriptors, ANY) +
                     SumCounts(info.image_buffer_descriptors, ANY) +
                     SumCounts(info.image_descriptors, ANY)};
    // Has to come before the subtractions below, which are unsigned and would wrap. When nothing
    // is left over, each array falls back to a single element.
    if (sampled <= single_textures || resources <= others) {
        return 1;
    }
    // With 100 sampled images, 4 single textures, 3 arrays, 200 resources and 50 others, the
    // shares are 96 / 3 = 32 and 150 / 3 = 50, so the budget is 32. The maximum with 1 covers the
    // case of more arrays than remaining places, where the division gives 0.
    return std::max(1U, std::min((sampled - single_textures) / arrays, (resources - others) / arrays));
}

// Descriptor lookups: an equal descriptor is reused (its usage bits ORed
// in), else a new one is appended; the result is its index.
u32 Add(TextureBufferDescriptors& list, const TextureBufferDescriptor& desc) {
    // Descriptors are compared as a whole here, so a match leaves nothing to merge.
    const auto it{std::ranges::find(list, desc)};
    if (it != list.end()) {
        return static_cast<u32>(it - list.begin());
    }
    list.push_back(desc);
    return static_cast<u32>(list.size() - 1);
}

// Image and image buffer descriptors: an equal one (the type, for images,
// format, address, count and stride) gets the usage bits ORed in.
template <typename List, typename Descriptor>
u32 AddImage(List& list, const Descriptor& desc) {
    const auto it{std::ranges::find_if(list, [&](const Descriptor& existing) {
        // Settled at compile time for each descriptor type, so one function also serves the image
        // buffers, which have no type to compare.
        if constexpr (requires { desc.type; }) {
            if (existing.type != desc.type) {
                return false;
            }
        }
        return existing.format == desc.format && existing.cbuf_index == desc.cbuf_index &&
               existing.cbuf_offset == desc.cbuf_offset && existing.count == desc.count &&
               existing.size_shift == desc.size_shift;
    })};
    if (it == list.end()) {
        list.push_back(desc);
        return static_cast<u32>(list.size() - 1);
    }
    // These bits are not part of the match: a read and a write of one image share a descriptor,
    // which ends up with both bits set.
    it->is_written |= desc.is_written;
    it->is_read |= desc.is_read;
    it->is_integer |= desc.is_integer;
    return static_cast<u32>(it - list.begin());
}

u32 Add(ImageBufferDescriptors& list, const ImageBufferDescriptor& desc) {
    return AddImage(list, desc);
}

u32 Add(TextureDescriptors& list, const TextureDescriptor& desc) {
    const auto it{std::ranges::find_if(list, [&](const TextureDescriptor& existing) {
        // The depth bit belongs to the match, so a texture sampled both with and without depth
        // comparison gets two descriptors. The multisample and integer bits do not; they are
        // merged below.
        return existing.type == desc.type && existing.is_depth == desc.is_depth &&
               existing.has_second_word == desc.has_second_word &&
               existing.cbuf_index == desc.cbuf_index &&
               existing.cbuf_offset == desc.cbuf_offset && existing.cbuf_shift == desc.cbuf_shift &&
               existing.second_cbuf_index == desc.second_cbuf_index &&
               existing.second_cbuf_offset == desc.second_cbuf_offset &&
               existing.second_cbuf_shift == desc.second_cbuf_shift &&
               existing.count == desc.count && existing.size_shift == desc.size_shift;
    })};
    if (it == list.end()) {
        // New entries go to the end, so the indices already stored in instruction flags stay
        // valid.
        list.push_back(desc);
        return static_cast<u32>(list.size() - 1);
    }
    it->is_multisample |= desc.is_multisample;
    it->is_integer |= desc.is_integer;
    return static_cast<u32>(it - list.begin());
}

u32 Add(ImageDescriptors& list, const ImageDescriptor& desc) {
    return AddImage(list, desc);
}

IR::Block::iterator IteratorOf(IR::Inst& inst) {
    return IR::Block::InstructionList::s_iterator_to(inst);
}

// A rectangle texture takes texel coordinates: the normalised coordinates of
// a 2D implicit-LOD sample are scaled by the texture size.
void PatchRectangleSample(IR::Block& block, IR::Inst& inst, IR::TextureInstInfo info) {
    IR::IREmitter ir{block, IteratorOf(inst)};
    const IR::Value coords{inst.Arg(1)};
    const IR::Value dimensions{ir.ImageQueryDimension(ir.Imm32(0U), ir.Imm32(0U), ir.Imm1(true), info)};
    const auto scaled{[&](size_t component) -> IR::F32 {
        const IR::U32 size{ir.CompositeExtract(dimensions, component)};
        // The coordinate is multiplied by the reciprocal of the size: 320 on a texture 640 texels
        // wide becomes 320 * (1 / 640) = 0.5.
        const IR::F32 scale{ir.FPRecip(IR::F32{ir.ConvertUToF(32, 32, size)})};
        const IR::F32 coord{ir.CompositeExtract(coords, component)};
        return IR::F32{ir.FPMul(coord, scale)};
    }};
    // Separate statements fix the order in which the instructions are emitted. As two arguments of
    // one call their evaluation order would be unspecified, and the output could differ between
    // compilers.
    const IR::F32 y{scaled(1)};
    const IR::F32 x{scaled(0)};
    inst.SetArg(1, ir.CompositeConstruct(x, y));
}

// Scale of a signed-normalised format read as raw integers, by pixel format
// number; 0 for the formats that need none.
f32 SnormScale(TexturePixelFormat format) {
    switch (static_cast<u32>(format)) {
    case 1:  // A8B8G8R8_SNORM
    case 13: // R8_SNORM
    case 53: // R8G8_SNORM
        return 1.0f / 127.0f;
    case 18: // R16G16B16A16_SNORM
    case 42: // R16_SNORM
    case 49: // R16G16_SNORM
        return 1.0f / 32767.0f;
    default:
        return 0.0f;
    }
}

// Hosts without signed-normalised texel buffers fetch the raw integers; the
// fetch's result is converted and scaled instead.
void PatchSnormFetch(IR::Block& block, IR::Inst& inst, f32 scale) {
    const IR::Block::iterator it{IteratorOf(inst)};
    // The copy takes over the arguments and flags, so Rewrite has to have stored the slot and
    // argument 0 before this runs. The components are read from the copy because the uses of the
    // original go to the composite built from them.
    IR::Inst* const raw_fetch{&*block.PrependNewInst(it, inst)};
    IR::IREmitter ir{block, it};
    const IR::Value raw{raw_fetch};
    std::array<IR::F32, 4> components;
    for (size_t i = 0; i < 4; ++i) {
        components[i] = IR::F32{ir.CompositeExtract(raw, i)};
    }
    std::array<IR::F32, 4> products;
    for (size_t i = 4; i-- > 0;) {
        // The fetch returns values typed as float whose bits are an integer, so they are
        // reinterpreted before the signed conversion. For an 8-bit format raw 127 becomes 1.0 and
        // raw -127 becomes -1.0.
        const IR::U32 bits{ir.BitCast<IR::U32>(components[i])};
        const IR::F32 converted{ir.ConvertSToF(32, 32, bits)};
        products[i] = IR::F32{ir.FPMul(converted, ir.Imm32(scale))};
    }
    inst.ReplaceUsesWith(ir.CompositeConstruct(products[0], products[1], products[2], products[3]));
}

// Remembers the last integer-format answer: sorted entries of one handle
// come one after another.
class IntegerFormatMemo {
public:
    bool IsInteger(Environment& env, const ConstBufferAddr& cbuf, u32 handle) {
        // The key is the buffer index and offset; on a hit the handle is not used. One entry is
        // enough because TexturePass sorts by the same two fields. Without the sort the
        // environment would be asked more often.
        if (!last || last->index != cbuf.index || last->offset != cbuf.offset) {
            last = Entry{cbuf.index, cbuf.offset, env.IsTexturePixelFormatInteger(handle)};
        }
        return last->is_integer;
    }

private:
    struct Entry {
        u32 index;
        u32 offset;
        bool is_integer;
    };
    std::optional<Entry> last;
};

void Rewrite(Environment& env, Info& info, TextureInst& entry, u32 budget,
             IntegerFormatMemo& memo, const HostTranslateInfo& host_info) {
    IR::Inst& inst{*entry.inst};
    // A reference, because the count may be reduced further down and the index code at the end has
    // to see the reduced value.
    ConstBufferAddr& cbuf{entry.cbuf};
    // The handle is read on first demand and then kept, since several steps below may ask for it
    // and some instructions need it in none of them.
    std::optional<u32> cached_handle;
    const auto handle{[&] {
        if (!cached_handle) {
            cached_handle = GetTextureHandleCached(env, cbuf);
        }
        return *cached_handle;
    }};
    // Has to be looked up before the opcode is replaced, as a plain opcode no longer maps.
    const Opcode plain{MapOpcode(inst.GetOpcode())->plain};
    inst.ReplaceOpcode(plain);
    IR::TextureInstInfo flags{inst.Flags<IR::TextureInstInfo>()};
    TextureType type{flags.Type()};
    bool is_multisample{false};
    switch (plain) {
    case Opcode::ImageFetch:
        if (type == TextureType::Tex2D || type == TextureType::Tex2DArray) {
            // For the 2D types a present argument 4 marks a multisampled fetch. For the others the
            // argument is cleared, so it cannot be taken for a sample later.
            is_multisample = !inst.Arg(4).IsEmpty();
        } else {
            inst.SetArg(4, IR::Value{});
            // The instruction can say 1D where the texture behind the handle is a buffer. The real
            // type decides which descriptor list is used and is written back to the flags below.
            if (type == TextureType::Tex1D && env.ReadTextureType(handle()) == TextureType::TexBuffer) {
                type = TextureType::TexBuffer;
            }
        }
        break;
    case Opcode::ImageQueryDimensions:
        // A query takes its type from the bound texture and not from the instruction, and the
        // flags are updated to agree.
        type = static_cast<TextureType>(static_cast<u32>(env.ReadTextureType(handle())) & 7);
        flags.texture_type = static_cast<u32>(type);
        inst.SetFlags(flags);
        break;
    case Opcode::ImageSampleImplicitLod:
        if (type == TextureType::Tex2D && env.ReadTextureType(handle()) == TextureType::Tex2DRect) {
            PatchRectangleSample(*entry.block, inst, flags);
        }
        break;
    default:
        break;
    }
    // The shift turns the dynamic offset into an element number at the end of this function. A
    // single element is not indexed, but the shift is part of the descriptor comparison, so a
    // fixed value lets equal single descriptors match.
    const u32 size_shift{cbuf.count > 1 ? DynamicDescriptorSizeShift(cbuf.dynamic_offset) : 3U};
    u32 index;
    if (IsImageOperation(plain)) {
        // The image descriptors filled in below have no fields for a second handle word, so a
        // handle made of two words cannot be expressed.
        if (cbuf.has_second_word) {
            throw NotImplementedException("Unexpected separate sampler");
        }
        // An atomic is neither ImageRead nor ImageWrite, so it sets both bits.
        const bool is_written{plain != Opcode::ImageRead};
        const bool is_read{plain != Opcode::ImageWrite};
        const bool is_integer{memo.IsInteger(env, cbuf, handle())};
        const ImageFormat format{static_cast<ImageFormat>(flags.storage_format)};
        if (type == TextureType::TexBuffer) {
            index = Add(info.image_buffer_descriptors,
                        ImageBufferDescriptor{
                            .format = format,
                            .is_written = is_written,
                            .is_read = is_read,
                            .is_integer = is_integer,
                            .cbuf_index = cbuf.index,
                            .cbuf_offset = cbuf.offset,
                            .count = cbuf.count,
                            .size_shift = size_shift,
                        });
        } else {
            index = Add(info.image_descriptors, ImageDescriptor{
                                                    .type = type,
                                                    .format = format,
                                                    .is_written = is_written,
                                                    .is_read = is_read,
                                                    .is_integer = is_integer,
                                                    .cbuf_index = cbuf.index,
                                                    .cbuf_offset = cbuf.offset,
                                                    .count = cbuf.count,
                                                    .size_shift = size_shift,
                                                });
        }
    } else if (type == TextureType::TexBuffer) {
        index = Add(info.texture_buffer_descriptors,
                    TextureBufferDescriptor{
                        .has_second_word = cbuf.has_second_word,
                        .cbuf_index = cbuf.index,
                        .cbuf_offset = cbuf.offset,
                        .cbuf_shift = cbuf.shift,
                        .second_cbuf_index = cbuf.second_index,
                        .second_cbuf_offset = cbuf.second_offset,
                        .second_cbuf_shift = cbuf.second_shift,
                        .count = cbuf.count,
                        .size_shift = size_shift,
                    });
    } else {
        // Cut before the descriptor is built, so that the descriptor and the index clamp below
        // agree on the length of the array. The budget is at least 1, so it does not bring the
        // count down to 0.
        cbuf.count = std::min(cbuf.count, budget);
        const bool is_integer{memo.IsInteger(env, cbuf, handle())};
        index = Add(info.texture_descriptors, TextureDescriptor{
                                                  .type = type,
                                                  .is_depth = flags.depth_compare != 0,
                                                  .is_multisample = is_multisample,
                                                  .is_integer = is_integer,
                                                  .has_second_word = cbuf.has_second_word,
                                                  .cbuf_index = cbuf.index,
                                                  .cbuf_offset = cbuf.offset,
                                                  .cbuf_shift = cbuf.shift,
                                                  .second_cbuf_index = cbuf.second_index,
                                                  .second_cbuf_offset = cbuf.second_offset,
                                                  .second_cbuf_shift = cbuf.second_shift,
                                                  .count = cbuf.count,
                                                  .size_shift = size_shift,
                                              });
        // Set for sampled textures; the other branches record the integer format in the descriptor
        // or leave it out.
        flags.integer_format = is_integer ? 1 : 0;
    }
    // The slot is an index into the list chosen above, so it has a meaning together with the
    // opcode and the type. The rescaling pass reads both slot and type from these flags.
    flags.descriptor_slot = index;
    flags.texture_type = static_cast<u32>(type);
    inst.SetFlags(flags);
    if (cbuf.count > 1) {
        IR::IREmitter ir{*entry.block, IteratorOf(inst)};
        const IR::U32 element{ir.ShiftRightLogical(cbuf.dynamic_offset, ir.Imm32(size_shift))};
        // With a size shift of 3, an offset of 40 selects element 5; in an array of 4 it is
        // clamped to 3. The clamp keeps the index inside the descriptor even where the budget has
        // shortened the array.
        inst.SetArg(0, ir.UMin(element, ir.Imm32(cbuf.count - 1)));
    } else {
        // The slot alone identifies a single descriptor, so the handle operand is dropped. An
        // array cut to one element by the budget ends here too, whatever its dynamic offset.
        inst.SetArg(0, IR::Value{});
    }
    // Comes last because the patch copies the finished instruction. It tests the corrected type,
    // so a 1D fetch that turned out to read a buffer is included.
    if (!host_info.support_snorm_texel_buffers && plain == Opcode::ImageFetch &&
        type == TextureType::TexBuffer) {
        const f32 scale{SnormScale(env.ReadTexturePixelFormat(handle()))};
        if (scale != 0.0f) {
            PatchSnormFetch(*entry.block, inst, scale);
        }
    }
}
} // namespace

void TexturePass(Environment& env, IR::Program& program, const HostTranslateInfo& host_info) {
    // The caches belong to the environment and outlive a call, so entries from earlier use are
    // dropped before tracking fills them again.
    env.cbuf_word_cache.clear();
    env.handle_cache.clear();
    env.track_cache.clear();
    TextureInstVector to_replace{CollectTextureInsts(env, program, host_info)};
    // Sorting makes the slots follow the handle addresses instead of the order of the
    // instructions, and puts equal addresses side by side for the memo. The sort is not stable, so
    // entries with the same address have no fixed order among themselves.
    std::ranges::sort(to_replace, [](const TextureInst& lhs, const TextureInst& rhs) {
        return std::pair{lhs.cbuf.index, lhs.cbuf.offset} <
               std::pair{rhs.cbuf.index, rhs.cbuf.offset};
    });
    // Computed once, before Rewrite changes opcodes and adds descriptors, so that the arrays share
    // one cap that does not depend on their place in the list.
    const u32 budget{ArrayBudget(program, to_replace, host_info)};
    IntegerFormatMemo memo;
    for (TextureInst& entry : to_replace) {
        Rewrite(env, program.info, entry, budget, memo, host_info);
    }
}

// Merges by the same matching rules as binding does. New entries are appended, so indices into
// base stay valid. The indices that Add returns are dropped: an entry of source may sit at another
// index in base, and no instruction is updated here.
void JoinTextureInfo(Info& base, const Info& source) {
    for (const TextureBufferDescriptor& desc : source.texture_buffer_descriptors) {
        Add(base.texture_buffer_descriptors, desc);
    }
    for (const ImageBufferDescriptor& desc : source.image_buffer_descriptors) {
        Add(base.image_buffer_descriptors, desc);
    }
    for (const TextureDescriptor& desc : source.texture_descriptors) {
        Add(base.texture_descriptors, desc);
    }
    for (const ImageDescriptor& desc : source.image_descriptors) {
        Add(base.image_descriptors, desc);
    }
}

} // namespace Shader::Optimization
