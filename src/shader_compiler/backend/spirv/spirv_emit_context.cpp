// The emit context's constructor: common types and constants, local and
// shared memory, and every resource with its binding number.
#include "shader_compiler/backend/spirv/spirv_emit_context.h"

#include <algorithm>
#include <string>
#include <utility>

#include <boost/container/static_vector.hpp>
#include <fmt/format.h>

#include "shader_compiler/exception.h"

namespace Shader::Backend::SPIRV {

namespace {

// Makes the module's declarations while the context is constructed, and afterwards turns IR values
// into ids. Types and constants come first because the memory and resource steps refer to them,
// and an id of value 0 marks a type that was not declared. The resource steps draw on one running
// binding number held in the caller's Bindings, so a further context given the same object
// continues where this one stopped. Buffers are declared once per element type, with all views of
// a descriptor on one binding, and the ids are recorded in tables for later lookup.
bool HasType(IR::Type mask, IR::Type type) {
    return (mask & type) != IR::Type::Void;
}

// Rounds up with integer arithmetic: 5 bytes in words of 4 give (5 + 3) / 4 = 2, and 0 gives 0.
// The divisor must not be zero, and value + divisor - 1 must fit in 32 bits.
u32 DivCeil(u32 value, u32 divisor) {
    return (value + divisor - 1) / divisor;
}

// Typeless becomes Unknown, so the declared image type carries no format of its own. A value
// outside the listed formats leaves the switch and throws.
spv::ImageFormat GetImageFormat(ImageFormat format) {
    switch (format) {
    case ImageFormat::Typeless:
        return spv::ImageFormat::Unknown;
    case ImageFormat::R8_UINT:
        return spv::ImageFormat::R8ui;
    case ImageFormat::R8_SINT:
        return spv::ImageFormat::R8i;
    case ImageFormat::R16_UINT:
        return spv::ImageFormat::R16ui;
    case ImageFormat::R16_SINT:
        return spv::ImageFormat::R16i;
    case ImageFormat::R32_UINT:
        return spv::ImageFormat::R32ui;
    case ImageFormat::R32G32_UINT:
        return spv::ImageFormat::Rg32ui;
    case ImageFormat::R32G32B32A32_UINT:
        return spv::ImageFormat::Rgba32ui;
    }
    throw InvalidArgument("Invalid image format {}", static_cast<u32>(format));
}

// "{stage}_{prefix}{cbuf index}_{cbuf offset:02x}", with "x{count}" for
// arrays.
template <typename Descriptor>
std::string DescriptorName(Stage stage, std::string_view prefix, const Descriptor& desc) {
    // A vertex texture at index 2, offset 8 is named vs_tex2_08, and with a count of 4 it is
    // vs_tex2_08x4. The offset is printed in hexadecimal, the count in decimal.
    if (desc.count > 1) {
        return fmt::format("{}_{}{}_{:02x}x{}", StageName(stage), prefix, desc.cbuf_index, desc.cbuf_offset,
                           desc.count);
    }
    return fmt::format("{}_{}{}_{:02x}", StageName(stage), prefix, desc.cbuf_index, desc.cbuf_offset);
}

// 64-bit types are declared only for programs that use them (the passes
// lower them on hosts without); an immediate of one elsewhere is malformed IR.
void RequireImmediateType(Id type, IR::Type ir_type) {
    // A zero id means DefineCommonTypes left the type out. Throwing here names the type, where a
    // constant built on id 0 would make the module invalid.
    if (type.value == 0) {
        throw LogicError("Immediate of type {} in a program that does not use the type", ir_type);
    }
}

}  // namespace

// The result views a string literal, so it stays valid without an owner. It serves as the prefix
// of block and resource names, and the two vertex stages get different ones.
std::string_view StageName(Stage stage) {
    switch (stage) {
    case Stage::VertexA:
        return "vs_a";
    case Stage::VertexB:
        return "vs";
    case Stage::TessellationControl:
        return "tcs";
    case Stage::TessellationEval:
        return "tes";
    case Stage::Geometry:
        return "gs";
    case Stage::Fragment:
        return "fs";
    case Stage::Compute:
        return "cs";
    }
    throw InvalidArgument("Invalid stage {}", static_cast<u32>(stage));
}

// Entry n - 1 holds the type with n components. Entry 0 is the scalar itself, because SPIR-V has
// no vectors of one component. For the name u32 the entries are u32, u32x2, u32x3 and u32x4.
void VectorTypes::Define(Sirit::Module& module, Id base_type, std::string_view name) {
    defs[0] = module.Name(base_type, name);
    for (u32 size = 2; size <= 4; ++size) {
        defs[size - 1] = module.Name(module.TypeVector(base_type, size), fmt::format("{}x{}", name, size));
    }
}

// The two first scale bits are copied in the initializer list, before DefineTextures and
// DefineImages advance the counters, so they keep the first number that belongs to this program.
EmitContext::EmitContext(const Profile& profile_, const RuntimeInfo& pipeline_info_, IR::Program& program,
                         Bindings& bindings)
    : Sirit::Module(profile_.spirv_version), profile{profile_}, pipeline_info{pipeline_info_},
      stage{program.stage}, first_texture_scale_bit{bindings.next_texture_scale_bit},
      first_image_scale_bit{bindings.next_image_scale_bit} {
    // The order of these steps is the order of declarations and functions
    // in the module.
    const Info& info = program.info;
    AddCapability(spv::Capability::Shader);
    // Later steps test ids such as U8 and U64 to learn which views they may declare, so the
    // optional types must be settled first.
    DefineCommonTypes(info);
    DefineCommonConstants();
    DefineInterfaces(program);
    DefineLocalMemory(program);
    DefineSharedMemory(program);
    DefineSharedMemoryFunctions(program);
    // The binding counter is passed by reference from here through DefineImages. Reordering these
    // calls would renumber the resources, and the host's descriptor layout has to follow the same
    // order.
    DefineConstantBuffers(info, bindings.next_binding);
    DefineConstantBufferIndirectFunctions(info);
    DefineStorageBuffers(info, bindings.next_binding);
    DefineTextureBuffers(info, bindings.next_binding);
    DefineImageBuffers(info, bindings.next_binding);
    DefineTextures(info, bindings.next_binding, bindings.next_texture_scale_bit);
    DefineImages(info, bindings.next_binding, bindings.next_image_scale_bit);
    DefineAttributeMemAccess(info);
    DefineWriteStorageCasLoopFunction(info);
    DefineGlobalMemoryFunctions(info);
    // This must precede DefineRenderArea: it may place the render area in its own block, and the
    // later step then finds area_block set and returns.
    DefineRescalingInput(info);
    DefineRenderArea(info);
}

EmitContext::~EmitContext() = default;

// An instruction's result is looked up and not emitted here, so the instruction must have received
// its definition before an operand refers to it. Immediates become constants of the matching type.
Id EmitContext::Def(const IR::Value& value) {
    if (!value.IsImmediate()) {
        return value.InstRecursive()->Definition<Id>();
    }
    const IR::Value immediate = value.Resolve();
    switch (immediate.Type()) {
    case IR::Type::Void:
        // The null id has value 0 and names nothing in the module.
        return Id{};
    case IR::Type::U1:
        return immediate.U1() ? c_true : c_false;
    case IR::Type::U32:
        return Const(immediate.U32());
    case IR::Type::U64:
        RequireImmediateType(U64, immediate.Type());
        return Constant(U64, immediate.U64());
    case IR::Type::F32:
        return Constant(F32[1], immediate.F32());
    case IR::Type::F64:
        RequireImmediateType(F64[1], immediate.Type());
        return Constant(F64[1], immediate.F64());
    default:
        // 8-bit and 16-bit immediates end up here too, since they have no case above.
        throw NotImplementedException("Immediate type {}", immediate.Type());
    }
}

// Gives the bit position of a byte inside its 32-bit word. Both paths agree: offset 7 gives (7 &
// 3) * 8 = 24 when known, and (7 << 3) & 24 = 24 when computed in the shader.
Id EmitContext::BitOffset8(const IR::Value& offset) {
    if (offset.IsImmediate()) {
        return Const((offset.U32() & 3) * 8);
    }
    return OpBitwiseAnd(U32[1], OpShiftLeftLogical(U32[1], Def(offset), Const(3u)), Const(24u));
}

// Gives the bit position of a halfword, 0 or 16. The lowest offset bit has no effect: offset 2
// gives 16, and offset 3 gives 24 & 16 = 16 as well.
Id EmitContext::BitOffset16(const IR::Value& offset) {
    if (offset.IsImmediate()) {
        return Const((offset.U32() * 8) & 16);
    }
    return OpBitwiseAnd(U32[1], OpShiftLeftLogical(U32[1], Def(offset), Const(3u)), Const(16u));
}

// Before SPIR-V 1.4 an entry point lists only its inputs and outputs; from
// 1.4 on it lists every global variable it uses. Shared memory follows the
// same rule (listing it in a 1.3 module is invalid).
void EmitContext::ApplyInterfaceRule(Id variable) {
    // The version word keeps the major number in bits 16 to 23 and the minor in bits 8 to 15, so
    // 1.3 is 0x10300 and 1.4 is 0x10400. The limit is the highest value that still reads as 1.3.
    if (profile.spirv_version > 0x103FF) {
        interface_ids.push_back(variable);
    }
}

// The types up to the pointers are declared for all programs; the rest depend on what the program
// uses, and their ids stay 0 otherwise. Each capability is added beside the type that needs it,
// since SPIR-V rejects an 8-, 16- or 64-bit type without its capability.
void EmitContext::DefineCommonTypes(const Info& info) {
    t_void = TypeVoid();
    U1 = Name(TypeBool(), "u1");
    F32.Define(*this, TypeFloat(32), "f32");
    U32.Define(*this, TypeInt(32, false), "u32");
    S32.Define(*this, TypeInt(32, true), "s32");
    ptr_private_u32 = Name(TypePointer(spv::StorageClass::Private, U32[1]), "private_u32");
    ptr_in_f32 = Name(TypePointer(spv::StorageClass::Input, F32[1]), "input_f32");
    ptr_in_u32 = Name(TypePointer(spv::StorageClass::Input, U32[1]), "input_u32");
    ptr_in_s32 = Name(TypePointer(spv::StorageClass::Input, S32[1]), "input_s32");
    ptr_out_f32 = Name(TypePointer(spv::StorageClass::Output, F32[1]), "output_f32");
    ptr_out_u32 = Name(TypePointer(spv::StorageClass::Output, U32[1]), "output_u32");
    // Use by the program is not enough: on a host without 8-bit integers U8 stays 0, and
    // DefineSharedMemory tests for that before making a byte view.
    if (info.uses_int8 && profile.has_int8) {
        AddCapability(spv::Capability::Int8);
        U8 = Name(TypeInt(8, false), "u8");
        S8 = Name(TypeInt(8, true), "s8");
    }
    if (info.uses_int16 && profile.has_int16) {
        AddCapability(spv::Capability::Int16);
        U16 = Name(TypeInt(16, false), "u16");
        S16 = Name(TypeInt(16, true), "s16");
    }
    // Global memory addresses are 64-bit.
    if ((info.uses_int64 || info.uses_global_memory) && profile.has_int64) {
        AddCapability(spv::Capability::Int64);
        U64 = Name(TypeInt(64, false), "u64");
    }
    // The packed-half atomics compute in half precision.
    if (info.uses_fp16 || info.uses_atomic_f16x2_add || info.uses_atomic_f16x2_min || info.uses_atomic_f16x2_max) {
        AddCapability(spv::Capability::Float16);
        F16.Define(*this, TypeFloat(16), "f16");
    }
    if (info.uses_fp64) {
        AddCapability(spv::Capability::Float64);
        F64.Define(*this, TypeFloat(64), "f64");
    }
}

// Needs the U1, U32 and F32 types, so it cannot run before DefineCommonTypes. The emitters use
// these ids directly as the common operands true, false and zero.
void EmitContext::DefineCommonConstants() {
    c_true = ConstantTrue(U1);
    c_false = ConstantFalse(U1);
    c_u32_zero = Const(0u);
    c_f32_zero = Constant(F32[1], 0.0f);
}

// Private storage gives each invocation its own copy. A program without local memory gets no
// variable, so local_words is not set for it.
void EmitContext::DefineLocalMemory(const IR::Program& program) {
    if (program.local_memory_size == 0) {
        return;
    }
    // The size is in bytes and is rounded up to whole words: 10 bytes take 3 elements.
    const u32 num_elements = DivCeil(program.local_memory_size, 4);
    const Id type = TypeArray(U32[1], Const(num_elements));
    const Id pointer = TypePointer(spv::StorageClass::Private, type);
    local_words = AddGlobalVariable(pointer, spv::StorageClass::Private);
    ApplyInterfaceRule(local_words);
}

// With explicit workgroup layout the same bytes are exposed through several typed blocks. Without
// it there is a single array of words, and narrower or wider accesses have to be built from that.
void EmitContext::DefineSharedMemory(const IR::Program& program) {
    const u32 size = program.shared_memory_size;
    if (size == 0) {
        return;
    }
    if (!profile.has_explicit_workgroup_layout) {
        // This array gets no stride, offset or Block decoration, because laying out workgroup
        // memory explicitly needs the extension that this host lacks.
        const Id array = TypeArray(U32[1], Const(DivCeil(size, 4)));
        t_shared_u32_block = TypePointer(spv::StorageClass::Workgroup, array);
        ptr_shared_u32 = TypePointer(spv::StorageClass::Workgroup, U32[1]);
        shared_view_u32 = AddGlobalVariable(t_shared_u32_block, spv::StorageClass::Workgroup);
        ApplyInterfaceRule(shared_view_u32);
        DefineNarrowSharedStores(program.info);
        return;
    }
    AddExtension("SPV_KHR_workgroup_memory_explicit_layout");
    AddCapability(spv::Capability::WorkgroupMemoryExplicitLayoutKHR);
    // One aliased block per element type over the same workgroup memory.
    const auto make_view = [&](Id element_type, u32 element_size, u32 num_elements, Id& element_pointer) {
        const Id array = TypeArray(element_type, Const(num_elements));
        // Stride and offset are spelled out so that a given byte lies at the same place in each
        // view: byte 8 is word 2 and the start of pair 1.
        Decorate(array, spv::Decoration::ArrayStride, element_size);
        const Id block = TypeStruct(array);
        MemberDecorate(block, 0, spv::Decoration::Offset, 0u);
        Decorate(block, spv::Decoration::Block);
        const Id block_pointer = TypePointer(spv::StorageClass::Workgroup, block);
        element_pointer = TypePointer(spv::StorageClass::Workgroup, element_type);
        const Id variable = AddGlobalVariable(block_pointer, spv::StorageClass::Workgroup);
        // Writes through one view must be visible through the others. Without Aliased a driver may
        // assume that the variables do not overlap and reorder accesses between them.
        Decorate(variable, spv::Decoration::Aliased);
        ApplyInterfaceRule(variable);
        return std::pair{variable, block_pointer};
    };
    // Narrow and wide views need their element types, which exist only when
    // the host has them.
    if (program.info.uses_int8 && U8.value != 0) {
        AddCapability(spv::Capability::WorkgroupMemoryExplicitLayout8BitAccessKHR);
        shared_view_u8 = make_view(U8, 1, size, ptr_shared_u8).first;
    }
    if (program.info.uses_int16 && U16.value != 0) {
        AddCapability(spv::Capability::WorkgroupMemoryExplicitLayout16BitAccessKHR);
        shared_view_u16 = make_view(U16, 2, DivCeil(size, 2), ptr_shared_u16).first;
    }
    if (program.info.uses_int64 && U64.value != 0) {
        shared_view_u64 = make_view(U64, 8, DivCeil(size, 8), ptr_shared_u64).first;
    }
    // The 32-bit view does not depend on the program's use of types, and it is the one view whose
    // block pointer type is kept.
    std::tie(shared_view_u32, t_shared_u32_block) = make_view(U32[1], 4, DivCeil(size, 4), ptr_shared_u32);
    shared_view_u32x2 = make_view(U32[2], 8, DivCeil(size, 8), ptr_shared_u32x2).first;
    // Each view rounds up by itself: 20 bytes become 5 words, 3 pairs and 2 four-word vectors, so
    // the wider blocks can be larger than the size asked for.
    shared_view_u32x4 = make_view(U32[4], 16, DivCeil(size, 16), ptr_shared_u32x4).first;
    // A host without the narrow types has no narrow views to store through.
    DefineNarrowSharedStores(program.info);
}

// A program may read bytes from a buffer without uses_int8 being set, in which case
// DefineCommonTypes skipped the types. The zero test keeps later calls from replacing ids already
// in use. Callers check has_int8 first, as nothing here does.
void EmitContext::EnsureInt8Types() {
    if (U8.value == 0) {
        AddCapability(spv::Capability::Int8);
        U8 = Name(TypeInt(8, false), "u8");
        S8 = Name(TypeInt(8, true), "s8");
    }
}

// The 16-bit counterpart of EnsureInt8Types, with the same precondition: the caller has
// established has_int16.
void EmitContext::EnsureInt16Types() {
    if (U16.value == 0) {
        AddCapability(spv::Capability::Int16);
        U16 = Name(TypeInt(16, false), "u16");
        S16 = Name(TypeInt(16, true), "s16");
    }
}

// DefineConstBuffers takes the binding by value, so each view starts again at the same number and
// the views of one buffer share it. The caller's counter moves once, at the end, by the number of
// descriptors.
void EmitContext::DefineConstantBuffers(const Info& info, u32& binding) {
    if (info.cbuf_descriptors.empty()) {
        return;
    }
    // Without aliasing a binding can carry one variable, so each buffer is declared a single time
    // as four-word vectors, and smaller reads must extract their part from a vector.
    if (!profile.has_descriptor_aliasing) {
        DefineConstBuffers(info, &UniformDefinitions::U32x4, binding, U32[4], 'u', 16);
        binding += static_cast<u32>(info.cbuf_descriptors.size());
        return;
    }
    IR::Type types = info.cbuf_access_types | info.indirect_cbuf_access_types;
    if (HasType(types, IR::Type::U8)) {
        if (profile.has_int8 && profile.has_8bit_buffer_access) {
            EnsureInt8Types();
            AddExtension("SPV_KHR_8bit_storage");
            AddCapability(spv::Capability::UniformAndStorageBuffer8BitAccess);
            DefineConstBuffers(info, &UniformDefinitions::U8, binding, U8, 'u', 1);
            DefineConstBuffers(info, &UniformDefinitions::S8, binding, S8, 's', 1);
        } else {
            // With no byte view available, the word view is requested so that there is something
            // to extract the bytes from.
            types |= IR::Type::U32;
        }
    }
    if (HasType(types, IR::Type::U16)) {
        if (profile.has_int16 && profile.has_16bit_buffer_access) {
            EnsureInt16Types();
            AddExtension("SPV_KHR_16bit_storage");
            AddCapability(spv::Capability::UniformAndStorageBuffer16BitAccess);
            DefineConstBuffers(info, &UniformDefinitions::U16, binding, U16, 'u', 2);
            DefineConstBuffers(info, &UniformDefinitions::S16, binding, S16, 's', 2);
        } else {
            types |= IR::Type::U32;
        }
    }
    // Tested after the narrow types, because either of them may just have added U32 to the set.
    if (HasType(types, IR::Type::U32)) {
        DefineConstBuffers(info, &UniformDefinitions::U32, binding, U32[1], 'u', 4);
    }
    if (HasType(types, IR::Type::F32)) {
        DefineConstBuffers(info, &UniformDefinitions::F32, binding, F32[1], 'f', 4);
    }
    if (HasType(types, IR::Type::U32x2)) {
        DefineConstBuffers(info, &UniformDefinitions::U32x2, binding, U32[2], 'u', 8);
    }
    // Counts descriptors and neither views nor array elements: three descriptors starting at
    // binding 4 leave the counter at 7, however many views were made.
    binding += static_cast<u32>(info.cbuf_descriptors.size());
}

// Declares one view of each constant buffer. The member pointer names the slot that this view
// fills in the type and variable tables, which lets one routine serve all element types.
void EmitContext::DefineConstBuffers(const Info& info, Id UniformDefinitions::*member, u32 binding,
                                     Id element_type, char type_char, u32 element_size) {
    cbuf_elem_ptr_types.*member = TypePointer(spv::StorageClass::Uniform, element_type);
    // Descriptors reading the same number of elements share one block type.
    boost::container::static_vector<std::pair<u32, Id>, Info::MAX_CBUFS> blocks;
    for (const CbufDescriptor& desc : info.cbuf_descriptors) {
        // A program that uses global memory gets blocks of 0x10000 bytes, and the recorded sizes
        // are not consulted. With 16-byte elements that makes 4096 entries.
        const u32 size = info.uses_global_memory ? 0x10000 : info.cbuf_used_sizes.at(desc.index);
        // SPIR-V does not allow an array of length 0, so a buffer with a used size of 0 still gets
        // one element.
        const u32 num_elements = std::max(DivCeil(size, element_size), 1u);
        const auto found = std::find_if(blocks.begin(), blocks.end(),
                                        [num_elements](const auto& block) { return block.first == num_elements; });
        Id block{};
        // Sizes of 20 and 24 bytes both need 2 elements of 16 bytes, so those two buffers use the
        // same block and its decorations are written once.
        if (found != blocks.end()) {
            block = found->second;
        } else {
            const Id array = TypeArray(element_type, Const(num_elements));
            // The stride equals the element size, so elements are packed without gaps and element
            // i starts at byte i * element_size.
            Decorate(array, spv::Decoration::ArrayStride, element_size);
            block = TypeStruct(array);
            Name(block, fmt::format("{}_cbuf_block_{}{}", StageName(stage), type_char, element_size * 8));
            Decorate(block, spv::Decoration::Block);
            MemberName(block, 0, "data");
            MemberDecorate(block, 0, spv::Decoration::Offset, 0u);
            blocks.emplace_back(num_elements, block);
        }
        // A descriptor array is one binding holding count blocks.
        const Id variable_type = desc.count > 1 ? TypeArray(block, Const(desc.count)) : block;
        const Id variable =
            AddGlobalVariable(TypePointer(spv::StorageClass::Uniform, variable_type), spv::StorageClass::Uniform);
        Decorate(variable, spv::Decoration::Binding, binding);
        Decorate(variable, spv::Decoration::DescriptorSet, 0u);
        Name(variable, fmt::format("c{}", desc.index));
        // A descriptor array takes consecutive constant buffer indices: index 3 with a count of 2
        // fills slots 3 and 4 with the same variable and with elements 0 and 1. A single
        // descriptor is recorded as a non-array with element 0.
        for (u32 element = 0; element < desc.count; ++element) {
            cbuf_vars.at(desc.index + element).*member = variable;
            cbuf_elements.at(desc.index + element) = {desc.count > 1, element};
        }
        ApplyInterfaceRule(variable);
        ++binding;
    }
}

// Works like DefineConstantBuffers: views of a buffer share its binding, and the counter advances
// by the number of descriptors after the last view. The access types gathered by the program
// select the views.
void EmitContext::DefineStorageBuffers(const Info& info, u32& binding) {
    if (info.storage_descriptors.empty()) {
        return;
    }
    AddExtension("SPV_KHR_storage_buffer_storage_class");
    // On a host without aliasing the program's access types are ignored and one 32-bit view is
    // declared per buffer.
    IR::Type types = profile.has_descriptor_aliasing ? info.storage_access_types : IR::Type::U32;
    // The compare-and-swap functions work on the 32-bit view.
    if (NeedsStorageCasFunctions(info) || NeedsNarrowStorageStore(info)) {
        types |= IR::Type::U32;
    }
    if (HasType(types, IR::Type::U8) && profile.has_int8 && profile.has_8bit_buffer_access) {
        EnsureInt8Types();
        AddExtension("SPV_KHR_8bit_storage");
        AddCapability(spv::Capability::StorageBuffer8BitAccess);
        DefineSsbos(info, &StoragePointerTypes::U8, &StorageDefinitions::U8, binding, U8, 1);
        DefineSsbos(info, &StoragePointerTypes::S8, &StorageDefinitions::S8, binding, S8, 1);
    }
    if (HasType(types, IR::Type::U16) && profile.has_int16 && profile.has_16bit_buffer_access) {
        EnsureInt16Types();
        AddExtension("SPV_KHR_16bit_storage");
        AddCapability(spv::Capability::StorageBuffer16BitAccess);
        DefineSsbos(info, &StoragePointerTypes::U16, &StorageDefinitions::U16, binding, U16, 2);
        DefineSsbos(info, &StoragePointerTypes::S16, &StorageDefinitions::S16, binding, S16, 2);
    }
    if (HasType(types, IR::Type::U32)) {
        DefineSsbos(info, &StoragePointerTypes::U32, &StorageDefinitions::U32, binding, U32[1], 4);
    }
    if (HasType(types, IR::Type::F32)) {
        DefineSsbos(info, &StoragePointerTypes::F32, &StorageDefinitions::F32, binding, F32[1], 4);
    }
    // U64 exists if the host has 64-bit integers and the program uses them or global memory;
    // otherwise this view is left out.
    if (HasType(types, IR::Type::U64) && U64.value != 0) {
        DefineSsbos(info, &StoragePointerTypes::U64, &StorageDefinitions::U64, binding, U64, 8);
    }
    if (HasType(types, IR::Type::U32x2)) {
        DefineSsbos(info, &StoragePointerTypes::U32x2, &StorageDefinitions::U32x2, binding, U32[2], 8);
    }
    if (HasType(types, IR::Type::U32x4)) {
        DefineSsbos(info, &StoragePointerTypes::U32x4, &StorageDefinitions::U32x4, binding, U32[4], 16);
    }
    binding += static_cast<u32>(info.storage_descriptors.size());
    // Placed after the views because the functions access storage through the 32-bit variables
    // declared above.
    DefineStorageCasFunctions(info);
}

// Declares one view of each storage buffer. Unlike constant buffers, all descriptors can use one
// block type, since a runtime array has no declared length in which they could differ.
void EmitContext::DefineSsbos(const Info& info, StorageTypeDefinition StoragePointerTypes::*type_def,
                              Id StorageDefinitions::*member, u32 binding, Id element_type, u32 stride) {
    const Id array = TypeRuntimeArray(element_type);
    Decorate(array, spv::Decoration::ArrayStride, stride);
    const Id block = TypeStruct(array);
    Decorate(block, spv::Decoration::Block);
    MemberDecorate(block, 0, spv::Decoration::Offset, 0u);
    const Id block_pointer = TypePointer(spv::StorageClass::StorageBuffer, block);
    // The block and element pointer types are kept together, as access code needs the element
    // pointer type as the result type of its access chain.
    ssbo_ptr_types.*type_def = {block_pointer, TypePointer(spv::StorageClass::StorageBuffer, element_type)};
    u32 index = 0;
    for (const StorageDescriptor& desc : info.storage_descriptors) {
        // A descriptor array is one binding holding count blocks.
        const Id variable_pointer =
            desc.count > 1 ? TypePointer(spv::StorageClass::StorageBuffer, TypeArray(block, Const(desc.count)))
                           : block_pointer;
        const Id variable = AddGlobalVariable(variable_pointer, spv::StorageClass::StorageBuffer);
        Decorate(variable, spv::Decoration::Binding, binding);
        Decorate(variable, spv::Decoration::DescriptorSet, 0u);
        Name(variable, fmt::format("ssbo{}", index));
        ApplyInterfaceRule(variable);
        // The index counts array elements while the binding counts descriptors. Counts of 1, 3 and
        // 1 start at slots 0, 1 and 4 but take three consecutive bindings.
        for (u32 element = 0; element < desc.count; ++element) {
            ssbo_vars.at(index + element).*member = variable;
            ssbo_elements.at(index + element) = {desc.count > 1, element};
        }
        index += desc.count;
        ++binding;
    }
}

void EmitContext::DefineTextureBuffers(const Info& info, u32& binding) {
    if (info.texture_buffer_descriptors.empty()) {
        return;
    }
    // One type serves all texture buffers: float results, not depth, not arrayed and
    // single-sampled. The 1 marks an image that is read through the sampling path, and the format
    // is left unknown.
    t_texel_buffer_image =
        TypeImage(F32[1], spv::Dim::Buffer, 0u, 0u, 0u, 1u, spv::ImageFormat::Unknown);
    const Id pointer = TypePointer(spv::StorageClass::UniformConstant, t_texel_buffer_image);
    texture_buffer_defs.reserve(info.texture_buffer_descriptors.size());
    for (const TextureBufferDescriptor& desc : info.texture_buffer_descriptors) {
        // A count of 0 is refused as well as one above 1, so each entry recorded below stands for
        // exactly one buffer.
        if (desc.count != 1) {
            throw NotImplementedException("Array of texture buffers");
        }
        const Id variable = AddGlobalVariable(pointer, spv::StorageClass::UniformConstant);
        Decorate(variable, spv::Decoration::Binding, binding);
        Decorate(variable, spv::Decoration::DescriptorSet, 0u);
        Name(variable, DescriptorName(stage, "texbuf", desc));
        texture_buffer_defs.push_back({variable, desc.count});
        ApplyInterfaceRule(variable);
        ++binding;
    }
}

// The image type is made anew for each descriptor, because format and component type can differ
// between them. With no descriptors the loop does not run and nothing is declared.
void EmitContext::DefineImageBuffers(const Info& info, u32& binding) {
    image_buffer_defs.reserve(info.image_buffer_descriptors.size());
    for (const ImageBufferDescriptor& desc : info.image_buffer_descriptors) {
        const spv::ImageFormat format = GetImageFormat(desc.format);
        const Id sampled_type = desc.is_integer ? U32[1] : F32[1];
        // The 2 marks a storage image, which is read and written without a sampler, in contrast to
        // the 1 used for texture buffers.
        const Id image_type = TypeImage(sampled_type, spv::Dim::Buffer, 0u, 0u, 0u, 2u, format);
        const Id pointer = TypePointer(spv::StorageClass::UniformConstant, image_type);
        const Id variable_pointer =
            desc.count > 1 ? TypePointer(spv::StorageClass::UniformConstant, TypeArray(image_type, Const(desc.count)))
                           : pointer;
        const Id variable = AddGlobalVariable(variable_pointer, spv::StorageClass::UniformConstant);
        Decorate(variable, spv::Decoration::Binding, binding);
        Decorate(variable, spv::Decoration::DescriptorSet, 0u);
        Name(variable, DescriptorName(stage, "imgbuf", desc));
        image_buffer_defs.push_back({variable, image_type, pointer, desc.count, desc.is_integer});
        ApplyInterfaceRule(variable);
        ++binding;
    }
}

// Declares a combined image and sampler per descriptor, so a texture takes one binding and not
// two. Definitions are appended in descriptor order, which makes a descriptor's position its index
// in texture_defs.
void EmitContext::DefineTextures(const Info& info, u32& binding, u32& scale_bit) {
    texture_defs.reserve(info.texture_descriptors.size());
    for (const TextureDescriptor& desc : info.texture_descriptors) {
        const Id sampled_type = desc.is_integer ? U32[1] : F32[1];
        const u32 depth = desc.is_depth ? 1 : 0;
        const u32 multisample = desc.is_multisample ? 1 : 0;
        // Holds what all shapes have in common. The sample flag is a parameter because just the
        // two-dimensional shapes pass it on; the others give 0 even if the descriptor is marked
        // multisampled.
        const auto image = [&](spv::Dim dim, u32 arrayed, u32 ms) {
            return TypeImage(sampled_type, dim, depth, arrayed, ms, 1u, spv::ImageFormat::Unknown);
        };
        Id image_type{};
        switch (desc.type) {
        case TextureType::Tex1D:
            image_type = image(spv::Dim::Dim1D, 0, 0);
            break;
        case TextureType::Tex1DArray:
            image_type = image(spv::Dim::Dim1D, 1, 0);
            break;
        case TextureType::Tex2D:
        // Rectangle textures are declared as ordinary 2D images, so nothing in the type tells the
        // two apart.
        case TextureType::Tex2DRect:
            image_type = image(spv::Dim::Dim2D, 0, multisample);
            break;
        case TextureType::Tex2DArray:
            image_type = image(spv::Dim::Dim2D, 1, multisample);
            break;
        case TextureType::Tex3D:
            image_type = image(spv::Dim::Dim3D, 0, 0);
            break;
        case TextureType::TexCube:
            image_type = image(spv::Dim::Cube, 0, 0);
            break;
        case TextureType::TexCubeArray:
            image_type = image(spv::Dim::Cube, 1, 0);
            break;
        // Buffer textures are not accepted here, as they have a descriptor list and a step of
        // their own.
        default:
            throw InvalidArgument("Invalid texture type {}", static_cast<u32>(desc.type));
        }
        const Id sampled_image = TypeSampledImage(image_type);
        const Id pointer = TypePointer(spv::StorageClass::UniformConstant, sampled_image);
        const Id variable_pointer =
            desc.count > 1
                ? TypePointer(spv::StorageClass::UniformConstant, TypeArray(sampled_image, Const(desc.count)))
                : pointer;
        const Id variable = AddGlobalVariable(variable_pointer, spv::StorageClass::UniformConstant);
        Decorate(variable, spv::Decoration::Binding, binding);
        Decorate(variable, spv::Decoration::DescriptorSet, 0u);
        Name(variable, DescriptorName(stage, "tex", desc));
        // Besides the variable, the entry keeps the sampled image, pointer and plain image types,
        // so code that uses the texture need not rebuild them from the descriptor.
        texture_defs.push_back(
            {variable, sampled_image, pointer, image_type, desc.count, desc.is_multisample, desc.is_integer});
        ApplyInterfaceRule(variable);
        ++binding;
        // A descriptor takes one scale bit whatever its count. If the first bit is 3, the third
        // texture has bit 5.
        ++scale_bit;
    }
    if (info.uses_image_atomics) {
        // Image atomics work on a pointer to a single texel, and SPIR-V gives such pointers the
        // Image storage class. The type is declared once here for all atomics on 32-bit unsigned
        // texels.
        ptr_image_u32 = TypePointer(spv::StorageClass::Image, U32[1]);
    }
}

// Follows the pattern of DefineTextures for storage images, with two differences: the format is
// part of the type, and no sampler is attached.
void EmitContext::DefineImages(const Info& info, u32& binding, u32& scale_bit) {
    image_defs.reserve(info.image_descriptors.size());
    for (const ImageDescriptor& desc : info.image_descriptors) {
        const spv::ImageFormat format = GetImageFormat(desc.format);
        spv::Dim dim{};
        u32 arrayed = 0;
        switch (desc.type) {
        case TextureType::Tex1D:
            dim = spv::Dim::Dim1D;
            break;
        case TextureType::Tex1DArray:
            dim = spv::Dim::Dim1D;
            arrayed = 1;
            break;
        case TextureType::Tex2D:
            dim = spv::Dim::Dim2D;
            break;
        case TextureType::Tex2DArray:
            dim = spv::Dim::Dim2D;
            arrayed = 1;
            break;
        case TextureType::Tex3D:
            dim = spv::Dim::Dim3D;
            break;
        // Has its own case so that the exception differs from the one for other unsupported
        // shapes: a buffer is a valid type that this step does not handle.
        case TextureType::TexBuffer:
            throw NotImplementedException("Image buffer");
        // Cube shapes and rectangles have no case in this switch, so they are rejected as invalid.
        default:
            throw InvalidArgument("Invalid texture type {}", static_cast<u32>(desc.type));
        }
        const Id sampled_type = desc.is_integer ? U32[1] : F32[1];
        // Depth and multisampling are fixed at 0, so just the dimension, the array flag, the
        // component type and the format vary between images.
        const Id image_type = TypeImage(sampled_type, dim, 0u, arrayed, 0u, 2u, format);
        const Id pointer = TypePointer(spv::StorageClass::UniformConstant, image_type);
        const Id variable_pointer =
            desc.count > 1 ? TypePointer(spv::StorageClass::UniformConstant, TypeArray(image_type, Const(desc.count)))
                           : pointer;
        const Id variable = AddGlobalVariable(variable_pointer, spv::StorageClass::UniformConstant);
        Decorate(variable, spv::Decoration::Binding, binding);
        Decorate(variable, spv::Decoration::DescriptorSet, 0u);
        Name(variable, DescriptorName(stage, "img", desc));
        image_defs.push_back({variable, image_type, pointer, desc.count, desc.is_integer});
        ApplyInterfaceRule(variable);
        ++binding;
        // Images count their scale bits apart from textures, although both draw their bindings
        // from the same counter.
        ++scale_bit;
    }
}

void EmitContext::DefineRescalingInput(const Info& info) {
    if (info.uses_rescaling_input) {
        DefineRescalingInputPushConstant(info);
    }
}

// One push-constant block per entry point: the rescaling masks and factor,
// followed by the render area when the program reads it too.
void EmitContext::DefineRescalingInputPushConstant(const Info& info) {
    // With one bit per scale number, four words cover texture numbers 0 to 127 and two words cover
    // image numbers 0 to 63.
    t_scale_texture_mask = TypeArray(U32[1], Const(4u));
    t_scale_image_mask = TypeArray(U32[1], Const(2u));
    Decorate(t_scale_texture_mask, spv::Decoration::ArrayStride, 4u);
    Decorate(t_scale_image_mask, spv::Decoration::ArrayStride, 4u);
    std::vector<Id> members{t_scale_texture_mask, t_scale_image_mask};
    scale_member_textures = 0;
    scale_member_images = 1;
    // A compute block has no down factor, so the numbers of later members shift: the render area
    // is member 2 in compute and member 3 in other stages. Users must go through the stored member
    // numbers.
    if (stage != Stage::Compute) {
        scale_member_down_factor = static_cast<u32>(members.size());
        members.push_back(F32[1]);
    }
    if (info.uses_render_area) {
        area_member = static_cast<u32>(members.size());
        members.push_back(F32[4]);
    }
    const Id block = TypeStruct(members);
    Decorate(block, spv::Decoration::Block);
    Name(block, "ResolutionInfo");
    MemberName(block, scale_member_textures, "rescaling_textures");
    // The offsets are shared constants and are not summed from the member sizes. The code that
    // fills the push constants has to write at these same offsets.
    MemberDecorate(block, scale_member_textures, spv::Decoration::Offset, kRescalingTexturesOffset);
    MemberName(block, scale_member_images, "rescaling_images");
    MemberDecorate(block, scale_member_images, spv::Decoration::Offset, kRescalingImagesOffset);
    if (stage != Stage::Compute) {
        MemberName(block, scale_member_down_factor, "down_factor");
        MemberDecorate(block, scale_member_down_factor, spv::Decoration::Offset, kDownFactorOffset);
    }
    if (info.uses_render_area) {
        MemberName(block, area_member, "render_area");
        // The offset is the same in all stages. Where the down factor is absent its place stays a
        // gap and the render area does not move up.
        MemberDecorate(block, area_member, spv::Decoration::Offset, kRenderAreaOffsetAfterRescaling);
    }
    scale_block = AddGlobalVariable(TypePointer(spv::StorageClass::PushConstant, block),
                                    spv::StorageClass::PushConstant);
    Name(scale_block, "rescaling_push_constants");
    // An entry point may use one push-constant block, so the area shares this one. Setting
    // area_block also tells DefineRenderArea that nothing is left to declare.
    if (info.uses_render_area) {
        area_block = scale_block;
    }
    ApplyInterfaceRule(scale_block);
}

// Makes a block holding the render area alone, for programs that read it without the rescaling
// input. The area then lies at offset 0 and not at kRenderAreaOffsetAfterRescaling, so whoever
// fills the push constants must know which of the two layouts applies.
void EmitContext::DefineRenderArea(const Info& info) {
    if (!info.uses_render_area || area_block.value != 0) {
        return;
    }
    const Id block = TypeStruct(F32[4]);
    Decorate(block, spv::Decoration::Block);
    Name(block, "RenderAreaInfo");
    MemberName(block, 0, "render_area");
    MemberDecorate(block, 0, spv::Decoration::Offset, 0u);
    // Stored even though it is 0, so that code reading the area can use area_block and area_member
    // without asking which layout was chosen.
    area_member = 0;
    area_block = AddGlobalVariable(TypePointer(spv::StorageClass::PushConstant, block),
                                   spv::StorageClass::PushConstant);
    Name(area_block, "render_area_push_constants");
    ApplyInterfaceRule(area_block);
}

}  // namespace Shader::Backend::SPIRV
