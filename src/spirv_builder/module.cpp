/*
 * Keeps the sections of a SPIR-V module apart, mostly as word streams, and joins them only at
 * assembly. Emitters pack operands into words and end in AppendInstruction, which writes the
 * header word and appends to the chosen stream. Types and constants go through a lookup keyed on
 * the whole instruction, so a repeated declaration yields the earlier id, and scalar number types
 * are remembered so that Constant can encode literals for them. A scalar type must therefore be
 * declared before its constants, and deferred phis must be patched before assembly, because their
 * value words hold 0 until then.
 */
#include "spirv_builder/module.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace Sirit {

namespace {

constexpr std::uint32_t kMagic = 0x07230203;
// No registered generator: tool id 0, version 1.
constexpr std::uint32_t kGenerator = 0x00000001;
// The word count occupies the upper 16 bits of an instruction's first word, which caps its length.
constexpr std::uint32_t kMaxWordCount = 0xffff;

using WordList = std::vector<std::uint32_t>;

// The word count and opcode, then `prefix` (the result type and id of
// instructions that have them), then the operands.
void AppendInstruction(WordList& section, spv::Op op, std::initializer_list<std::uint32_t> prefix,
                       std::span<const std::uint32_t> operands) {
    const std::size_t count = prefix.size() + operands.size() + 1;
    // Checked before the first push, so an oversized instruction throws without leaving a partial
    // one in the section.
    if (count > kMaxWordCount) {
        throw std::length_error("SPIR-V instruction " + std::to_string(static_cast<unsigned>(op)) +
                                " has " + std::to_string(count) + " words, more than 65535");
    }
    // The count includes this header word: OpMemoryModel (14) with two operands has count 3 and
    // gives 0x0003000e.
    section.push_back(static_cast<std::uint32_t>(count) << 16 | static_cast<std::uint32_t>(op));
    section.insert(section.end(), prefix.begin(), prefix.end());
    section.insert(section.end(), operands.begin(), operands.end());
}

void AppendInstruction(WordList& section, spv::Op op, std::span<const std::uint32_t> operands) {
    AppendInstruction(section, op, {}, operands);
}

// Round-to-nearest-even conversion to IEEE half precision.
std::uint16_t ToHalf(double value) {
    const float f = static_cast<float>(value);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    const std::uint32_t abs = bits & 0x7fffffff;
    if (abs >= 0x7f800000) {  // infinity or NaN
        // A NaN becomes the quiet pattern 0x7e00 plus sign; its payload is dropped. Infinity keeps
        // a zero mantissa.
        return static_cast<std::uint16_t>(sign | 0x7c00 | (abs > 0x7f800000 ? 0x200 : 0));
    }
    // 0x477ff000 is 65520, halfway between the largest half, 65504, and the next step, 65536. The
    // tie goes to even, which here means infinity.
    if (abs >= 0x477ff000) {  // rounds to beyond the largest half
        return static_cast<std::uint16_t>(sign | 0x7c00);
    }
    // Below 2^-14 a half is a multiple of 2^-24, so scaling by 2^24 makes the rounded integer the
    // mantissa itself. Rounding up to 1024 gives 0x0400, which is correctly the smallest normal
    // half. nearbyint follows the current rounding mode, so ties go to even only under the default
    // one.
    if (abs < 0x38800000) {  // half subnormal or zero
        const float scaled = std::bit_cast<float>(abs) * 16777216.0f;  // 2^24
        return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::nearbyint(scaled)));
    }
    // Subtracting 112 << 23 changes the exponent bias from 127 to 15, and the shift drops 13
    // mantissa bits: 1.0f is 0x3f800000, becomes 0x07800000, then 0x3c00.
    std::uint32_t half = ((abs - 0x38000000) >> 13);
    const std::uint32_t rest = abs & 0x1fff;
    // The dropped bits are compared with half a unit, 0x1000; an exact tie rounds up only from an
    // odd value. A carry out of the mantissa moves into the exponent as intended: 0x3fff becomes
    // 0x4000, which is 2.0. The overflow test above keeps the carry from reaching infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) {
        ++half;
    }
    return static_cast<std::uint16_t>(sign | half);
}

bool IsFloating(const Literal& value) {
    return std::holds_alternative<float>(value) || std::holds_alternative<double>(value);
}

double AsDouble(const Literal& value) {
    return std::visit([](auto v) { return static_cast<double>(v); }, value);
}

// The literal's bits, sign-extended from signed alternatives.
std::uint64_t AsBits(const Literal& value) {
    // An int32 of -1 gives 64 one bits, while a uint32 of 0xffffffff leaves the upper half zero.
    // Constant and OpSwitch cut the result down to the width they need.
    return std::visit(
        [](auto v) -> std::uint64_t {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, float>) {
                return std::bit_cast<std::uint32_t>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return std::bit_cast<std::uint64_t>(v);
            } else {
                // Signed alternatives sign-extend to 64 bits.
                return static_cast<std::uint64_t>(v);
            }
        },
        value);
}

}  // namespace

namespace detail {

void Append(std::vector<std::uint32_t>& words, std::string_view text) {
    // Nul-terminated UTF-8, little-endian within each word, zero padded.
    const std::size_t first = words.size();
    // Dividing by 4 and adding 1 leaves room for the terminator even when the text fills its last
    // word: 12 characters take 4 words, the last one all zero, and an empty text takes one.
    words.resize(first + text.size() / 4 + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast through unsigned char stops bytes from 0x80 up from sign-extending over the
        // other bytes of the word. "GLSL" packs to 0x4c534c47.
        words[first + i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
    }
}

}  // namespace detail

struct Module::Impl {
    std::uint32_t version;
    // The next id to hand out, which is also the header's bound, since every id must be below it.
    // It starts at 1 because 0 stands for no id.
    std::uint32_t bound = 1;

    // The vector keeps first-added order for output and the set detects repeats; extensions are
    // held the same way.
    std::vector<spv::Capability> capabilities;
    std::set<spv::Capability> capability_set;
    std::vector<std::string> extensions;
    std::set<std::string, std::less<>> extension_set;
    WordList ext_inst_imports;
    Id glsl_std_450{};
    spv::AddressingModel addressing = spv::AddressingModel::Logical;
    spv::MemoryModel memory = spv::MemoryModel::GLSL450;
    WordList entry_points;
    WordList execution_modes;
    WordList debug;
    WordList annotations;
    std::set<WordList> annotation_set;
    // Types, constants and global variables share one stream in creation order, so an operand
    // declared earlier also precedes its users in the output.
    WordList declarations;
    WordList code;

    // Declared instruction (opcode, result type, operands) -> result id.
    std::map<WordList, Id> declared;
    // Scalar number types by id: {opcode, width, signedness}.
    std::map<std::uint32_t, std::array<std::uint32_t, 3>> number_types;

    // Holds an index and not a pointer, because code reallocates as it grows. The index stays
    // valid only while code is appended to and never has words inserted or removed before it.
    struct DeferredPhi {
        std::size_t first_value;  // index in code of the first value word
        std::size_t count;
    };
    std::vector<DeferredPhi> deferred_phis;
};

Module::Module(std::uint32_t version) : impl{std::make_unique<Impl>()} {
    impl->version = version;
}

// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it. A
// moved-from module has no Impl and may only be destroyed or assigned to.
Module::~Module() = default;
Module::Module(Module&&) noexcept = default;
Module& Module::operator=(Module&&) noexcept = default;

std::uint32_t Module::Version() const {
    return impl->version;
}

Id Module::AllocateId() {
    return Id{impl->bound++};
}

std::vector<std::uint32_t> Module::Assemble() const {
    // The final 0 is the schema word. The bound is read now, so ids allocated later need a new
    // assembly.
    WordList words{kMagic, impl->version, kGenerator, impl->bound, 0};
    for (const spv::Capability capability : impl->capabilities) {
        const std::uint32_t operand = static_cast<std::uint32_t>(capability);
        AppendInstruction(words, spv::Op::OpCapability, {&operand, 1});
    }
    for (const std::string& extension : impl->extensions) {
        WordList operands;
        detail::Append(operands, std::string_view{extension});
        AppendInstruction(words, spv::Op::OpExtension, operands);
    }
    words.insert(words.end(), impl->ext_inst_imports.begin(), impl->ext_inst_imports.end());
    const std::uint32_t model[]{static_cast<std::uint32_t>(impl->addressing),
                                static_cast<std::uint32_t>(impl->memory)};
    AppendInstruction(words, spv::Op::OpMemoryModel, model);
    // The order of this list is the section order SPIR-V prescribes. Rearranging it gives an
    // invalid module even though each instruction stays well formed.
    for (const WordList* section : {&impl->entry_points, &impl->execution_modes, &impl->debug,
                                 &impl->annotations, &impl->declarations, &impl->code}) {
        words.insert(words.end(), section->begin(), section->end());
    }
    return words;
}

void Module::AddCapability(spv::Capability capability) {
    if (impl->capability_set.insert(capability).second) {
        impl->capabilities.push_back(capability);
    }
}

void Module::AddExtension(std::string_view name) {
    if (impl->extension_set.insert(std::string{name}).second) {
        impl->extensions.emplace_back(name);
    }
}

void Module::SetMemoryModel(spv::AddressingModel addressing, spv::MemoryModel memory) {
    impl->addressing = addressing;
    impl->memory = memory;
}

void Module::AddEntryPoint(spv::ExecutionModel model, Id entry_point, std::string_view name,
                           std::span<const Id> interfaces) {
    WordList words;
    detail::Append(words, interfaces);
    AddEntryPointWords(model, entry_point, name, words);
}

void Module::AddEntryPointWords(spv::ExecutionModel model, Id entry_point, std::string_view name,
                                std::span<const std::uint32_t> interfaces) {
    WordList operands{static_cast<std::uint32_t>(model), entry_point.value};
    detail::Append(operands, name);
    // The interface ids follow the name directly; a reader finds where they start by the name's
    // terminator, so the name must be encoded first.
    operands.insert(operands.end(), interfaces.begin(), interfaces.end());
    AppendInstruction(impl->entry_points, spv::Op::OpEntryPoint, operands);
}

void Module::AddExecutionModeWords(Id entry_point, spv::ExecutionMode mode,
                                   std::span<const std::uint32_t> literals) {
    WordList operands{entry_point.value, static_cast<std::uint32_t>(mode)};
    operands.insert(operands.end(), literals.begin(), literals.end());
    AppendInstruction(impl->execution_modes, spv::Op::OpExecutionMode, operands);
}

Id Module::GetGLSLstd450() {
    // The id doubles as the flag for whether the import exists, so a module that never asks for
    // the set does not declare it.
    if (impl->glsl_std_450.value == 0) {
        impl->glsl_std_450 = AllocateId();
        WordList operands{impl->glsl_std_450.value};
        detail::Append(operands, std::string_view{"GLSL.std.450"});
        AppendInstruction(impl->ext_inst_imports, spv::Op::OpExtInstImport, operands);
    }
    return impl->glsl_std_450;
}

// Only reserves the id, so a branch can name a block before that block is placed. Each label
// should be placed once, since AddLabel appends an OpLabel on every call.
Id Module::OpLabel() {
    return AllocateId();
}

Id Module::AddLabel() {
    return AddLabel(OpLabel());
}

Id Module::AddLabel(Id label) {
    AppendInstruction(impl->code, spv::Op::OpLabel, {&label.value, 1});
    return label;
}

// Variables bypass the declaration lookup: two of the same type and storage class are different
// objects and need different ids.
Id Module::AddGlobalVariable(Id pointer_type, spv::StorageClass storage_class,
                             std::optional<Id> initializer) {
    const Id id = AllocateId();
    WordList operands{pointer_type.value, id.value, static_cast<std::uint32_t>(storage_class)};
    detail::Append(operands, initializer);
    AppendInstruction(impl->declarations, spv::Op::OpVariable, operands);
    return id;
}

Id Module::AddLocalVariable(Id pointer_type, spv::StorageClass storage_class,
                            std::optional<Id> initializer) {
    const Id id = AllocateId();
    WordList operands{pointer_type.value, id.value, static_cast<std::uint32_t>(storage_class)};
    detail::Append(operands, initializer);
    AppendInstruction(impl->code, spv::Op::OpVariable, operands);
    return id;
}

Id Module::Name(Id target, std::string_view name) {
    WordList operands{target.value};
    detail::Append(operands, name);
    AppendInstruction(impl->debug, spv::Op::OpName, operands);
    return target;
}

Id Module::MemberName(Id type, std::uint32_t member, std::string_view name) {
    WordList operands{type.value, member};
    detail::Append(operands, name);
    AppendInstruction(impl->debug, spv::Op::OpMemberName, operands);
    return type;
}

void Module::AddAnnotation(spv::Op op, std::span<const std::uint32_t> operands) {
    // The opcode is part of the key, so OpDecorate and OpMemberDecorate with equal operand words
    // stay distinct.
    WordList key{static_cast<std::uint32_t>(op)};
    key.insert(key.end(), operands.begin(), operands.end());
    if (impl->annotation_set.insert(std::move(key)).second) {
        AppendInstruction(impl->annotations, op, operands);
    }
}

Id Module::DeclareWords(spv::Op op, std::optional<Id> result_type,
                        std::span<const std::uint32_t> operands) {
    // A missing result type is stored as 0, which AllocateId never returns, so it cannot be
    // confused with a real type id. The result id is left out of the key because it is what the
    // lookup finds.
    WordList key{static_cast<std::uint32_t>(op), result_type ? result_type->value : 0};
    key.insert(key.end(), operands.begin(), operands.end());
    if (const auto found = impl->declared.find(key); found != impl->declared.end()) {
        return found->second;
    }
    const Id id = AllocateId();
    WordList words;
    if (result_type) {
        words.push_back(result_type->value);
    }
    words.push_back(id.value);
    words.insert(words.end(), operands.begin(), operands.end());
    AppendInstruction(impl->declarations, op, words);
    impl->declared.emplace(std::move(key), id);
    // Remembers width and signedness for Constant, which knows the type only by id. Floats get
    // signedness 0 when they have no second operand.
    if ((op == spv::Op::OpTypeInt || op == spv::Op::OpTypeFloat) && !operands.empty()) {
        impl->number_types[id.value] = {static_cast<std::uint32_t>(op), operands[0],
                                        operands.size() > 1 ? operands[1] : 0};
    }
    return id;
}

// For declarations that must stay separate even when their words match; they are not entered in
// the lookup either, so DeclareWords will not return them.
Id Module::DeclareUniqueWords(spv::Op op, Id result_type, std::span<const std::uint32_t> operands) {
    const Id id = AllocateId();
    AppendInstruction(impl->declarations, op, {result_type.value, id.value}, operands);
    return id;
}

Id Module::EmitWords(spv::Op op, Id result_type, std::span<const std::uint32_t> operands) {
    const Id id = AllocateId();
    AppendInstruction(impl->code, op, {result_type.value, id.value}, operands);
    return id;
}

void Module::EmitVoidWords(spv::Op op, std::span<const std::uint32_t> operands) {
    AppendInstruction(impl->code, op, operands);
}

Id Module::Constant(Id result_type, const Literal& value) {
    const auto type = impl->number_types.find(result_type.value);
    if (type == impl->number_types.end()) {
        throw std::invalid_argument("OpConstant of id " + std::to_string(result_type.value) +
                                    ", which is not an integer or float type of this module");
    }
    const auto [op, width, is_signed] = type->second;
    std::uint64_t bits = 0;
    if (op == static_cast<std::uint32_t>(spv::Op::OpTypeFloat)) {
        // An integer literal is the bit pattern: 0x3f800000 for a 32-bit float type gives the same
        // words, and so the same id, as 1.0f.
        if (!IsFloating(value)) {
            bits = AsBits(value);
        } else if (width == 16) {
            bits = ToHalf(AsDouble(value));
        } else if (width == 32) {
            bits = std::bit_cast<std::uint32_t>(static_cast<float>(AsDouble(value)));
        } else {
            bits = std::bit_cast<std::uint64_t>(AsDouble(value));
        }
    } else {
        if (IsFloating(value)) {
            throw std::invalid_argument("floating-point literal for the integer type id " +
                                        std::to_string(result_type.value));
        }
        bits = AsBits(value);
        // A 64-bit width skips the mask, since shifting a 64-bit one by 64 is undefined. For -1, a
        // signed 16-bit type ends with 0xffffffff and an unsigned one with 0x0000ffff.
        if (width < 64) {
            const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
            bits &= mask;
            // Narrow signed values are sign-extended into their word.
            if (is_signed && width < 32 && (bits >> (width - 1)) & 1) {
                bits |= ~mask & 0xffffffffu;
            }
        }
    }
    // Wider constants take two words, low half first, as SPIR-V orders them.
    if (width > 32) {
        return Declare(spv::Op::OpConstant, result_type, static_cast<std::uint32_t>(bits),
                       static_cast<std::uint32_t>(bits >> 32));
    }
    return Declare(spv::Op::OpConstant, result_type, static_cast<std::uint32_t>(bits));
}

Id Module::DeferredOpPhi(Id result_type, std::span<const Id> blocks) {
    WordList operands;
    for (const Id block : blocks) {
        // Operands are value and predecessor pairs; 0 holds the place of the value until it is
        // patched.
        operands.push_back(0);
        operands.push_back(block.value);
    }
    // The value words start after the header word, the type and the id.
    const std::size_t first_value = impl->code.size() + 3;
    const Id id = EmitWords(spv::Op::OpPhi, result_type, operands);
    impl->deferred_phis.push_back({first_value, blocks.size()});
    return id;
}

void Module::PatchDeferredPhi(const std::function<Id(std::size_t index)>& func) {
    for (const Impl::DeferredPhi& phi : impl->deferred_phis) {
        for (std::size_t i = 0; i < phi.count; ++i) {
            // The step of 2 skips the label after each value. func receives only the operand
            // index, which restarts at 0 for each phi, so the caller has to track which phi is
            // current by creation order.
            impl->code[phi.first_value + 2 * i] = func(i).value;
        }
    }
}

void Module::OpSwitch(Id selector, Id default_label, std::span<const Literal> literals,
                      std::span<const Id> labels) {
    // Checked first because the loop indexes labels by the literal count.
    if (literals.size() != labels.size()) {
        throw std::invalid_argument("OpSwitch with " + std::to_string(literals.size()) +
                                    " literals and " + std::to_string(labels.size()) + " labels");
    }
    WordList operands{selector.value, default_label.value};
    for (std::size_t i = 0; i < literals.size(); ++i) {
        // Each case value takes one word, matching a 32-bit selector: -1 is written as 0xffffffff,
        // and the upper half of a 64-bit literal is dropped.
        operands.push_back(static_cast<std::uint32_t>(AsBits(literals[i])));
        operands.push_back(labels[i].value);
    }
    AppendInstruction(impl->code, spv::Op::OpSwitch, operands);
}

}  // namespace Sirit
