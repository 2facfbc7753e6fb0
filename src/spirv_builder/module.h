// A SPIR-V module builder: ids, de-duplicated types and constants,
// decorations, names, global variables, functions, labels that can be
// allocated before they are placed, capabilities and extensions as sets, the
// GLSL.std.450 import, deferred phis, entry points and execution modes, and
// assembly into words. One emitter method exists per SPIR-V instruction
// (generated from the grammar into emitters.inc). A module holds no state
// outside itself, so any number of threads may build modules at once.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <spirv/unified1/spirv.hpp11>

namespace Sirit {

// A result id; 0 means "none". Trivial, so it can be kept in plain words;
// Id{} is 0.
struct Id {
    std::uint32_t value;
    constexpr bool operator==(const Id&) const = default;
};

// A number for OpConstant and OpSwitch. Integer alternatives given to a
// float type are taken as its bit pattern.
using Literal = std::variant<std::uint32_t, std::uint64_t, std::int32_t, std::int64_t, float, double>;

namespace detail {

// Appends the operands of an instruction as words: ids, literals, enums,
// strings, optional values (nothing when empty) and ranges of ids.
inline void Append(std::vector<std::uint32_t>& words, Id id) {
    words.push_back(id.value);
}
template <typename E>
    requires std::is_enum_v<E>
void Append(std::vector<std::uint32_t>& words, E value) {
    words.push_back(static_cast<std::uint32_t>(value));
}
template <std::integral T>
void Append(std::vector<std::uint32_t>& words, T value) {
    words.push_back(static_cast<std::uint32_t>(value));
}
void Append(std::vector<std::uint32_t>& words, std::string_view text);
inline void Append(std::vector<std::uint32_t>& words, const char* text) {
    Append(words, std::string_view{text});
}
inline void Append(std::vector<std::uint32_t>& words, const std::string& text) {
    Append(words, std::string_view{text});
}
inline void Append(std::vector<std::uint32_t>& words, std::span<const Id> ids) {
    for (const Id id : ids) {
        words.push_back(id.value);
    }
}
inline void Append(std::vector<std::uint32_t>& words, const std::vector<Id>& ids) {
    Append(words, std::span<const Id>{ids});
}
inline void Append(std::vector<std::uint32_t>& words, std::initializer_list<Id> ids) {
    Append(words, std::span<const Id>{ids.begin(), ids.size()});
}
template <typename T>
void Append(std::vector<std::uint32_t>& words, const std::optional<T>& value) {
    if (value) {
        Append(words, *value);
    }
}

}  // namespace detail

class Module {
public:
    // version is the header's version word, for example 0x00010300.
    explicit Module(std::uint32_t version = 0x00010000);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    Module(Module&&) noexcept;
    Module& operator=(Module&&) noexcept;

    // The module as words: magic, version, generator, bound, schema, then
    // every section in the order SPIR-V requires.
    std::vector<std::uint32_t> Assemble() const;

    std::uint32_t Version() const;

    // Declared once however often they are added; kept in first-added order.
    void AddCapability(spv::Capability capability);
    void AddExtension(std::string_view name);

    // Logical GLSL450 unless set.
    void SetMemoryModel(spv::AddressingModel addressing, spv::MemoryModel memory);

    void AddEntryPoint(spv::ExecutionModel model, Id entry_point, std::string_view name,
                       std::span<const Id> interfaces);
    template <typename... Ts>
    void AddEntryPoint(spv::ExecutionModel model, Id entry_point, std::string_view name,
                       Ts&&... interfaces) {
        std::vector<std::uint32_t> words;
        (detail::Append(words, std::forward<Ts>(interfaces)), ...);
        AddEntryPointWords(model, entry_point, name, words);
    }

    template <typename... Ts>
    void AddExecutionMode(Id entry_point, spv::ExecutionMode mode, Ts&&... literals) {
        std::vector<std::uint32_t> words;
        (detail::Append(words, std::forward<Ts>(literals)), ...);
        AddExecutionModeWords(entry_point, mode, words);
    }

    // The id of the GLSL.std.450 import, declared on first use.
    Id GetGLSLstd450();

    template <typename... Ts>
    Id OpExtInst(Id result_type, Id set, std::uint32_t instruction, Ts&&... operands) {
        return Emit(spv::Op::OpExtInst, result_type, set, instruction, std::forward<Ts>(operands)...);
    }

    // Allocates a label id without placing it; AddLabel places it.
    Id OpLabel();
    Id AddLabel();
    Id AddLabel(Id label);

    Id AddGlobalVariable(Id pointer_type, spv::StorageClass storage_class,
                         std::optional<Id> initializer = std::nullopt);
    // Emitted where the function body currently stands (the first block).
    Id AddLocalVariable(Id pointer_type, spv::StorageClass storage_class,
                        std::optional<Id> initializer = std::nullopt);

    Id Name(Id target, std::string_view name);
    Id MemberName(Id type, std::uint32_t member, std::string_view name);

    // Identical decorations are written once.
    template <typename... Ts>
    Id Decorate(Id target, spv::Decoration decoration, Ts&&... literals) {
        std::vector<std::uint32_t> words{target.value, static_cast<std::uint32_t>(decoration)};
        (detail::Append(words, std::forward<Ts>(literals)), ...);
        AddAnnotation(spv::Op::OpDecorate, words);
        return target;
    }
    template <typename... Ts>
    Id MemberDecorate(Id structure, std::uint32_t member, spv::Decoration decoration,
                      Ts&&... literals) {
        std::vector<std::uint32_t> words{structure.value, member,
                                         static_cast<std::uint32_t>(decoration)};
        (detail::Append(words, std::forward<Ts>(literals)), ...);
        AddAnnotation(spv::Op::OpMemberDecorate, words);
        return structure;
    }

    // A scalar constant of an integer or float type declared in this module;
    // the same type and value give the same id.
    Id Constant(Id result_type, const Literal& value);

    // An OpPhi over the given predecessor labels whose values are supplied
    // later by PatchDeferredPhi.
    Id DeferredOpPhi(Id result_type, std::span<const Id> blocks);
    template <typename... Ts>
    Id DeferredOpPhi(Id result_type, Ts&&... blocks) {
        const std::vector<Id> list{blocks...};
        return DeferredOpPhi(result_type, std::span<const Id>{list});
    }
    // Calls func(operand index) for every operand of every deferred phi: phis
    // in creation order, each phi's operands from index 0 upward.
    void PatchDeferredPhi(const std::function<Id(std::size_t index)>& func);

    // A switch on a 32-bit selector: literals[i] branches to labels[i].
    void OpSwitch(Id selector, Id default_label, std::span<const Literal> literals,
                  std::span<const Id> labels);

#include "spirv_builder/emitters.inc"

private:
    enum class Section { Declarations, Code };

    struct Impl;

    static constexpr std::size_t kTypicalOperandWords = 8;

    Id AllocateId();
    // Declares a type or constant, returning the existing id when the same
    // instruction was declared before.
    Id DeclareWords(spv::Op op, std::optional<Id> result_type, std::span<const std::uint32_t> operands);
    Id DeclareUniqueWords(spv::Op op, Id result_type, std::span<const std::uint32_t> operands);
    Id EmitWords(spv::Op op, Id result_type, std::span<const std::uint32_t> operands);
    void EmitVoidWords(spv::Op op, std::span<const std::uint32_t> operands);
    void AddAnnotation(spv::Op op, std::span<const std::uint32_t> operands);
    void AddEntryPointWords(spv::ExecutionModel model, Id entry_point, std::string_view name,
                            std::span<const std::uint32_t> interfaces);
    void AddExecutionModeWords(Id entry_point, spv::ExecutionMode mode,
                               std::span<const std::uint32_t> literals);

    template <typename... Ts>
    static std::vector<std::uint32_t> Words(Ts&&... operands) {
        // Room for the operands of almost every instruction in one allocation.
        std::vector<std::uint32_t> words;
        words.reserve(kTypicalOperandWords);
        (detail::Append(words, std::forward<Ts>(operands)), ...);
        return words;
    }
    template <typename... Ts>
    Id Declare(spv::Op op, std::optional<Id> result_type, Ts&&... operands) {
        const auto words = Words(std::forward<Ts>(operands)...);
        return DeclareWords(op, result_type, words);
    }
    template <typename... Ts>
    Id DeclareUnique(spv::Op op, Id result_type, Ts&&... operands) {
        const auto words = Words(std::forward<Ts>(operands)...);
        return DeclareUniqueWords(op, result_type, words);
    }
    template <typename... Ts>
    Id Emit(spv::Op op, Id result_type, Ts&&... operands) {
        const auto words = Words(std::forward<Ts>(operands)...);
        return EmitWords(op, result_type, words);
    }
    template <typename... Ts>
    void EmitVoid(spv::Op op, Ts&&... operands) {
        const auto words = Words(std::forward<Ts>(operands)...);
        EmitVoidWords(op, words);
    }

    std::unique_ptr<Impl> impl;
};

}  // namespace Sirit
