// Hosts that cannot write the layer from the vertex-processing stages get it
// in a free generic output; a generated geometry stage writes the real layer
// from there.
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
bool WritesLayerNatively(const IR::Program& program, const HostTranslateInfo& host_info) {
    switch (program.stage) {
    case Stage::Geometry:
    case Stage::Fragment:
    case Stage::Compute:
        return true;
    default:
        return host_info.support_viewport_index_layer;
    }
}

// The X component of the first generic vector nothing writes, or Layer when
// all are written.
IR::Attribute FreeGenericFor(const VaryingState& stores) {
    for (size_t generic = 0; generic < IR::NUM_GENERICS; ++generic) {
        if (!stores.Generic(generic)) {
            return IR::GenericAttribute(generic);
        }
    }
    return IR::Attribute::Layer;
}
} // namespace

void LayerPass(IR::Program& program, const HostTranslateInfo& host_info) {
    if (WritesLayerNatively(program, host_info)) {
        return;
    }
    Info& info{program.info};
    const IR::Attribute replacement{FreeGenericFor(info.attribute_stores)};
    bool redirected{false};
    for (IR::Block* const block : program.post_order_blocks) {
        for (IR::Inst& inst : *block) {
            if (inst.GetOpcode() == IR::Opcode::SetAttribute &&
                inst.Arg(0).Attribute() == IR::Attribute::Layer) {
                inst.SetArg(0, IR::Value{replacement});
                redirected = true;
            }
        }
    }
    if (!redirected) {
        return;
    }
    info.attribute_stores.Set(IR::Attribute::Layer, false);
    info.needs_layer_emulation = true;
    info.emulated_layer_attribute = replacement;
    info.attribute_stores.Set(replacement);
}

} // namespace Shader::Optimization
