/*
 * Builds a complete IR program from a control flow graph and runs the optimization passes over it.
 * The structured syntax list comes first and supplies the block list and the post order; stage
 * data from the environment and program header is added next, then the passes rewrite the code and
 * fill program.info. Two steps wait until the passes are done: reading a fragment shader's
 * interpolation modes and adding storage buffer descriptors. The program object is the shared
 * state, and each step relies on what earlier ones left in it.
 */
#include <algorithm>
#include <array>

#include "shader_compiler/descriptor_list.h"
#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/frontend/ir/post_order.h"
#include "shader_compiler/frontend/maxwell/structured_control_flow.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"
#include "shader_compiler/ir_opt/constant_buffer_usage.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Maxwell {
namespace {
// Bits [position, position + count) of one 32-bit word of the program header.
u32 HeaderBits(const Environment& env, size_t word, u32 position, u32 count) {
    // The count must stay below 32, as shifting a 32-bit one by 32 is undefined, and the field
    // must lie within a single word.
    return (env.SPH()[word] >> position) & ((1U << count) - 1);
}

u8 HeaderByte(const Environment& env, size_t byte) {
    // Byte 0 is the lowest byte of word 0; byte 25, for instance, is bits 8 to 15 of word 6.
    return static_cast<u8>(HeaderBits(env, byte / 4, static_cast<u32>(byte % 4) * 8, 8));
}

// Blocks after the first that nothing branches to.
void RemoveUnreachableBlocks(IR::Program& program) {
    // Equal sizes mean the post-order walk reached every block, so there is nothing to remove.
    if (program.blocks.size() == program.post_order_blocks.size()) {
        return;
    }
    IR::Block* const entry{program.blocks.front()};
    const auto unreachable{std::remove_if(
        program.blocks.begin(), program.blocks.end(), [entry](const IR::Block* block) {
            // The entry block is kept explicitly because it normally has no predecessor either.
            // Erasing drops pointers from this list and does not touch the blocks themselves or
            // the syntax list.
            return block != entry && block->ImmPredecessors().empty();
        })};
    program.blocks.erase(unreachable, program.blocks.end());
}

// Relies on the four components of an attribute having consecutive enumerator values. The vertex
// index applies to the read; the write always passes zero.
void CopyAttributes(IR::IREmitter& ir, IR::Attribute first, const IR::U32& vertex) {
    for (u32 component = 0; component < 4; ++component) {
        const IR::Attribute attribute{static_cast<u64>(first) + component};
        ir.SetAttribute(attribute, ir.GetAttribute(attribute, vertex), ir.Imm32(0U));
    }
}

// A pass-through geometry program on a host without pass-through: every
// return first emits one primitive copying the pass-through attributes.
void EmitGeometryPassthrough(IR::Program& program) {
    // Replaces the vertex limit read from the header with the size of one output primitive, which
    // is also the number of input vertices copied below.
    program.output_vertices = PrimitiveVertexCount(program.output_topology);
    const VaryingState& passthrough{program.info.attribute_passthrough};
    // One passed component is enough to copy the whole position vector.
    const bool copies_position{passthrough[IR::Attribute::PositionX] ||
                               passthrough[IR::Attribute::PositionY] ||
                               passthrough[IR::Attribute::PositionZ] ||
                               passthrough[IR::Attribute::PositionW]};
    for (IR::Block* const block : program.blocks) {
        for (auto it = block->begin(); it != block->end(); ++it) {
            if (it->GetOpcode() != IR::Opcode::Epilogue) {
                continue;
            }
            // The emitter is placed at the epilogue, so the copies land in front of it while the
            // iterator stays on the epilogue and the loop does not walk over the new instructions.
            IR::IREmitter ir{*block, it};
            for (u32 vertex = 0; vertex < program.output_vertices; ++vertex) {
                const IR::U32 vertex_index{ir.Imm32(vertex)};
                for (u32 generic = 0; generic < 32; ++generic) {
                    if (passthrough.Generic(generic)) {
                        CopyAttributes(ir, IR::GenericAttribute(generic), vertex_index);
                    }
                }
                if (copies_position) {
                    CopyAttributes(ir, IR::Attribute::PositionX, vertex_index);
                }
                ir.EmitVertex(ir.Imm32(0U));
            }
            ir.EndPrimitive(ir.Imm32(0U));
        }
    }
}

// Runs before the passes, so code added for the pass-through case is rewritten and analysed like
// the translated code.
void SetupGeometry(IR::Program& program, const Environment& env,
                   const HostTranslateInfo& host_info) {
    program.output_vertices = HeaderBits(env, 4, 0, 12);
    program.output_topology = static_cast<OutputTopology>(HeaderBits(env, 3, 24, 4));
    program.invocations = HeaderBits(env, 2, 24, 8);
    program.is_geometry_passthrough = HeaderBits(env, 0, 24, 1) != 0;
    if (!program.is_geometry_passthrough) {
        return;
    }
    const std::array<u32, 8>& mask{env.GpPassthroughMask()};
    for (size_t i = 0; i < 256; ++i) {
        // The mask is inverted: a clear bit means the attribute passes through. Attribute 70 is
        // bit 6 of word 2.
        const bool passes{((mask[i / 32] >> (i % 32)) & 1) == 0};
        program.info.attribute_passthrough.mask.set(i, passes);
    }
    // A host with support gets just the flag and the attribute mask, with no change to the code.
    if (!host_info.support_geometry_shader_passthrough) {
        EmitGeometryPassthrough(program);
    }
}

void SetupStage(IR::Program& program, Environment& env, const HostTranslateInfo& host_info) {
    program.stage = env.ShaderStage();
    program.local_memory_size = env.LocalMemorySize();
    switch (program.stage) {
    case Stage::Geometry:
        SetupGeometry(program, env, host_info);
        break;
    case Stage::Compute:
        program.workgroup_size = env.WorkgroupSize();
        program.shared_memory_size = env.SharedMemorySize();
        break;
    case Stage::TessellationControl:
        program.invocations = HeaderBits(env, 2, 24, 8);
        break;
    default:
        break;
    }
}

void CollectInterpolationInfo(const Environment& env, IR::Program& program) {
    for (size_t generic = 0; generic < 32; ++generic) {
        // Each generic has one header byte with a 2-bit mode per component, x in the lowest bits.
        const u8 imap{HeaderByte(env, 24 + generic)};
        u32 mode{0};
        for (u32 component = 0; component < 4; ++component) {
            const u32 field{(imap >> (component * 2)) & 3U};
            if (field == 0) {
                continue;
            }
            // Components marked 0 are ignored, but the others must agree because one mode is
            // stored per generic. A byte of 0b00001010 gives mode 2, Smooth; 0b00001001 mixes 1
            // and 2 and throws.
            if (mode != 0 && mode != field) {
                throw NotImplementedException("Per component interpolation");
            }
            mode = field;
        }
        switch (mode) {
        case 1:
            program.info.interpolation[generic] = InterpolationMode::Flat;
            break;
        case 2:
            program.info.interpolation[generic] = InterpolationMode::Smooth;
            break;
        case 3:
            program.info.interpolation[generic] = InterpolationMode::NoPerspective;
            break;
        // No component in use: the entry keeps the value it already had.
        default:
            break;
        }
    }
}

// The NVN driver keeps a stage's 16 storage-buffer addresses in constant
// buffer 0; every slot the program reads becomes a descriptor.
void AddNvnStorageBuffers(IR::Program& program) {
    Info& info{program.info};
    const u32 base{Optimization::NvnStorageBase(program.stage)};
    for (u32 index = 0; index < 16; ++index) {
        if (!info.nvn_storage_used[index]) {
            continue;
        }
        // Slots are 16 bytes apart, so index 3 lies 48 bytes past the stage's base.
        const u32 offset{base + index * 16};
        // Only a descriptor of constant buffer 0 is this slot: one tracked
        // at the same offset of another buffer is a different buffer.
        const auto it{std::ranges::find_if(info.storage_descriptors,
                                           [offset](const StorageDescriptor& desc) {
                                               return desc.cbuf_index == 0 &&
                                                      desc.cbuf_offset == offset;
                                           })};
        if (it != info.storage_descriptors.end()) {
            // A slot that is already tracked is not added twice. Its flag is merged with OR, so a
            // descriptor known to be written stays that way. The write flag covers the whole
            // program, not a single slot.
            it->is_written |= info.writes_global_memory;
            continue;
        }
        AppendDescriptor(info.storage_descriptors,
                         StorageDescriptor{
                             .cbuf_index = 0,
                             .cbuf_offset = offset,
                             .count = 1,
                             .is_written = info.writes_global_memory,
                         },
                         "storage buffers");
    }
}

void RunPasses(IR::Program& program, Environment& env, const HostTranslateInfo& host_info,
               const TranslationSettings& settings, const TranslationPasses& passes) {
    // These lowering passes run only for features the host lacks, and ahead of the SSA rewrite, so
    // the later passes work on the lowered code.
    if (!host_info.support_float64) {
        passes.lower_fp64_to_fp32(program);
    }
    if (!host_info.support_float16) {
        passes.lower_fp16_to_fp32(program);
    }
    if (!host_info.support_int64) {
        passes.lower_int64_to_int32(program);
    }
    if (!host_info.support_conditional_barrier) {
        passes.conditional_barrier(program);
    }
    // The SSA rewrite has to precede the passes that trace values back to their source, such as
    // constant propagation and the tracking of storage buffers and textures.
    passes.ssa_rewrite(program);
    passes.constant_propagation(env, program);
    passes.position(env, program);
    passes.global_memory_to_storage_buffer(program, host_info);
    passes.texture(env, program, host_info);
    if (settings.resolution_scaling_active || settings.rescale_hack) {
        passes.rescaling(program, settings);
    }
    passes.dead_code_elimination(program);
    // Checks the program as dead code elimination leaves it; the passes after this point are not
    // covered.
    if (settings.debug) {
        passes.verification(program);
    }
    // Placed after dead code elimination so that removed instructions do not count towards the
    // program's resources.
    passes.collect_shader_info(env, program);
    passes.layer(program, host_info);
    passes.vendor_workaround(program);
}
} // namespace

IR::BlockList GenerateBlocks(const IR::AbstractSyntaxList& syntax_list) {
    IR::BlockList blocks;
    for (const IR::AbstractSyntaxNode& node : syntax_list) {
        if (node.type == IR::AbstractSyntaxNode::Type::Block) {
            IR::Block* const block{node.data.block};
            // The order number is the block's index at this moment. Blocks removed later leave
            // gaps, so it must not be used as an index into the final list.
            block->SetOrder(static_cast<u32>(blocks.size()));
            blocks.push_back(block);
        }
    }
    return blocks;
}

u32 PrimitiveVertexCount(OutputTopology topology) {
    switch (topology) {
    case OutputTopology::PointList:
        return 1;
    case OutputTopology::LineStrip:
        return 2;
    // Covers triangle strips as well as any header value without a case of its own.
    default:
        return 3;
    }
}

const TranslationPasses& DefaultTranslationPasses() {
    // A function-local static is built once, on first use, and the returned reference stays valid
    // until the program exits. Callers of the longer TranslateProgram overload can supply another
    // table to replace single passes.
    static const TranslationPasses passes{
        .lower_fp64_to_fp32 = Optimization::LowerFp64ToFp32,
        .lower_fp16_to_fp32 = Optimization::LowerFp16ToFp32,
        .lower_int64_to_int32 = Optimization::LowerInt64ToInt32,
        .conditional_barrier = Optimization::ConditionalBarrierPass,
        .ssa_rewrite = Optimization::SsaRewritePass,
        .constant_propagation = Optimization::ConstantPropagationPass,
        .position = Optimization::PositionPass,
        .global_memory_to_storage_buffer = Optimization::GlobalMemoryToStorageBufferPass,
        .texture = Optimization::TexturePass,
        .rescaling = Optimization::RescalingPass,
        .dead_code_elimination = Optimization::DeadCodeEliminationPass,
        .verification = Optimization::VerificationPass,
        .collect_shader_info = Optimization::CollectShaderInfoPass,
        .layer = Optimization::LayerPass,
        .vendor_workaround = Optimization::VendorWorkaroundPass,
    };
    return passes;
}

IR::Program TranslateProgram(ObjectPool<IR::Inst>& inst_pool, ObjectPool<IR::Block>& block_pool,
                             Environment& env, Flow::CFG& cfg,
                             const HostTranslateInfo& host_info) {
    // The settings are captured once per call, so every pass of one translation sees the same
    // values.
    return TranslateProgram(inst_pool, block_pool, env, cfg, host_info,
                            SnapshotTranslationSettings(), DefaultTranslationPasses());
}

IR::Program TranslateProgram(ObjectPool<IR::Inst>& inst_pool, ObjectPool<IR::Block>& block_pool,
                             Environment& env, Flow::CFG& cfg,
                             const HostTranslateInfo& host_info_,
                             const TranslationSettings& settings,
                             const TranslationPasses& passes) {
    const HostTranslateInfo host_info{WithDefaults(host_info_)};
    IR::Program program;
    program.syntax_list = BuildASL(inst_pool, block_pool, env, cfg, host_info);
    program.blocks = GenerateBlocks(program.syntax_list);
    // Uses the front node, so the syntax list must not be empty.
    program.post_order_blocks = IR::PostOrder(program.syntax_list.front());
    // Has to come before the passes: it sets the stage, and it may add geometry code that they
    // must process.
    SetupStage(program, env, host_info);
    RemoveUnreachableBlocks(program);
    RunPasses(program, env, host_info, settings, passes);
    if (program.stage == Stage::Fragment) {
        CollectInterpolationInfo(env, program);
    }
    // Checked after the passes because it depends on the usage flags and the storage descriptors
    // in program.info; any earlier, a tracked buffer could not be recognised and would be added
    // again.
    if (program.info.uses_global_memory) {
        AddNvnStorageBuffers(program);
    }
    return program;
}

} // namespace Shader::Maxwell
