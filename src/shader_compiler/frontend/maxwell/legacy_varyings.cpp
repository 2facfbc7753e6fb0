// Legacy fixed-function varyings become generic attributes, so the back end
// only declares generics. Each used colour group and texture-coordinate
// group takes a whole free generic, the fog coordinate the X component of
// one; a stage's inputs follow the map its previous stage wrote with.
#include <deque>
#include <map>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/maxwell/translate_program.h"

namespace Shader::Maxwell {
namespace {
using AttributeMap = std::map<IR::Attribute, IR::Attribute>;

// The ranges are half-open and walked in steps of four, which relies on the enumeration giving
// each group four consecutive values.
constexpr u64 COLOR_GROUPS_BEGIN{static_cast<u64>(IR::Attribute::ColorFrontDiffuseR)};
constexpr u64 COLOR_GROUPS_END{static_cast<u64>(IR::Attribute::ColorBackSpecularA) + 1};
constexpr u64 TEXTURE_GROUPS_BEGIN{static_cast<u64>(IR::Attribute::FixedFncTexture0S)};
constexpr u64 TEXTURE_GROUPS_END{static_cast<u64>(IR::Attribute::FixedFncTexture9Q) + 1};

IR::Attribute Offset(IR::Attribute attribute, u64 offset) {
    return static_cast<IR::Attribute>(static_cast<u64>(attribute) + offset);
}

// The fog coordinate is a single attribute outside both ranges, so it is tested by itself.
bool IsLegacy(IR::Attribute attribute) {
    const auto number{static_cast<u64>(attribute)};
    return (number >= COLOR_GROUPS_BEGIN && number < COLOR_GROUPS_END) ||
           attribute == IR::Attribute::FogCoordinate ||
           (number >= TEXTURE_GROUPS_BEGIN && number < TEXTURE_GROUPS_END);
}

// One used component is enough, as a group is mapped whole. `first` must be the group's first
// component, or the test would run into the next group.
bool UsesGroup(const VaryingState& state, u64 first) {
    for (u64 component = 0; component < 4; ++component) {
        if (state[static_cast<IR::Attribute>(first + component)]) {
            return true;
        }
    }
    return false;
}

// Takes from the front, which is the lowest free generic because both callers fill the list in
// ascending order. Running out throws, since sharing a generic would mix two varyings.
IR::Attribute TakeFreeGeneric(std::deque<IR::Attribute>& free_generics) {
    if (free_generics.empty()) {
        throw NotImplementedException("Legacy varyings beyond the free generic attributes");
    }
    const IR::Attribute generic{free_generics.front()};
    free_generics.pop_front();
    return generic;
}

// A missing entry throws, so no instruction is left pointing at an attribute that has no generic.
IR::Attribute Lookup(const AttributeMap& map, IR::Attribute attribute) {
    const auto it{map.find(attribute)};
    if (it == map.end()) {
        throw InvalidArgument("Legacy attribute {} has no generic attribute", attribute);
    }
    return it->second;
}

// When the reference map holds the group's first component, all four entries are copied from it
// and no free generic is used. Otherwise the group takes the next free one: if that is generic 2,
// the four components map to its X, Y, Z and W in order.
void MapGroup(AttributeMap& result, std::deque<IR::Attribute>& free_generics,
              const AttributeMap& reference, IR::Attribute first) {
    if (reference.contains(first)) {
        for (u64 component = 0; component < 4; ++component) {
            const IR::Attribute attribute{Offset(first, component)};
            result.emplace(attribute, Lookup(reference, attribute));
        }
        return;
    }
    const IR::Attribute generic{TakeFreeGeneric(free_generics)};
    for (u64 component = 0; component < 4; ++component) {
        result.emplace(Offset(first, component), Offset(generic, component));
    }
}

// The free list is taken by value, so using it up here leaves the caller's copy alone. Colour
// groups are served first, then fog, then textures: with generic 0 in use, front diffuse, fog and
// the first texture group get generics 1, 2 and 3 when the reference is empty.
AttributeMap GenerateLegacyToGenericMappings(const VaryingState& state,
                                             std::deque<IR::Attribute> free_generics,
                                             const AttributeMap& reference) {
    AttributeMap result;
    for (u64 first = COLOR_GROUPS_BEGIN; first < COLOR_GROUPS_END; first += 4) {
        if (UsesGroup(state, first)) {
            MapGroup(result, free_generics, reference, static_cast<IR::Attribute>(first));
        }
    }
    if (state[IR::Attribute::FogCoordinate]) {
        const auto it{reference.find(IR::Attribute::FogCoordinate)};
        // Only the chosen side of the conditional is evaluated, so a generic is used up only when
        // the reference has no fog entry.
        result.emplace(IR::Attribute::FogCoordinate,
                       it != reference.end() ? it->second : TakeFreeGeneric(free_generics));
    }
    for (u64 first = TEXTURE_GROUPS_BEGIN; first < TEXTURE_GROUPS_END; first += 4) {
        if (UsesGroup(state, first)) {
            MapGroup(result, free_generics, reference, static_cast<IR::Attribute>(first));
        }
    }
    return result;
}

// Points every `op` instruction on a legacy attribute at its generic and
// records the generic in `used`.
void Retarget(IR::Program& program, IR::Opcode op, const AttributeMap& map, VaryingState& used) {
    // Argument 0 holds the attribute for both opcodes this is called with, and the opcode test
    // comes first so that no other instruction's argument is read as one.
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : *block) {
            if (inst.GetOpcode() != op || !IsLegacy(inst.Arg(0).Attribute())) {
                continue;
            }
            const IR::Attribute generic{Lookup(map, inst.Arg(0).Attribute())};
            used.Set(generic);
            inst.SetArg(0, IR::Value{generic});
        }
    }
}

void ConvertOutputs(IR::Program& program) {
    Info& info{program.info};
    std::deque<IR::Attribute> free_generics;
    for (size_t generic = 0; generic < IR::NUM_GENERICS; ++generic) {
        if (!info.attribute_stores.Generic(generic)) {
            free_generics.push_back(IR::GenericAttribute(generic));
        }
    }
    // The empty reference makes every group take a fresh generic. The map is kept in the info, as
    // the next stage needs it to read the same places. It is complete before Retarget starts
    // adding generics to the mask it was built from.
    info.legacy_output_map =
        GenerateLegacyToGenericMappings(info.attribute_stores, free_generics, {});
    Retarget(program, IR::Opcode::SetAttribute, info.legacy_output_map, info.attribute_stores);
}

void ConvertInputs(IR::Program& program, const RuntimeInfo& runtime_info) {
    Info& info{program.info};
    std::deque<IR::Attribute> free_generics;
    for (size_t generic = 0; generic < IR::NUM_GENERICS; ++generic) {
        // A generic is held back only when the previous stage writes it, this stage reads it and
        // its input type is enabled. Failing one of the three frees it: a generic written upstream
        // but not read here may be taken.
        if (!runtime_info.upstream_outputs.Generic(generic) ||
            !info.attribute_loads.Generic(generic) ||
            runtime_info.generic_in_types[generic] == AttributeType::Disabled) {
            free_generics.push_back(IR::GenericAttribute(generic));
        }
    }
    // Groups found in the previous stage's map keep their generics; the free list serves only
    // those it lacks.
    const AttributeMap map{GenerateLegacyToGenericMappings(
        info.attribute_loads, free_generics, runtime_info.previous_stage_legacy_stores_mapping)};
    Retarget(program, IR::Opcode::GetAttribute, map, info.attribute_loads);
}
} // namespace

// Outputs and inputs use separate masks and free lists, so a stage may need one conversion, both
// or neither, and neither conversion affects the other.
void ConvertLegacyToGeneric(IR::Program& program, const RuntimeInfo& runtime_info) {
    if (program.info.attribute_stores.Legacy()) {
        ConvertOutputs(program);
    }
    if (program.info.attribute_loads.Legacy()) {
        ConvertInputs(program, runtime_info);
    }
}

} // namespace Shader::Maxwell
