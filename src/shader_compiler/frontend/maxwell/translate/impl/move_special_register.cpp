// S2R: reads a special register: lane and invocation ids, subgroup masks,
// helper state and the like.
#include "common/logging/log.h"
#include "shader_compiler/frontend/maxwell/instruction.h"
#include "shader_compiler/frontend/maxwell/translate/impl/impl.h"

namespace Shader::Maxwell {
namespace {
// Resolves a special register number to an IR value and stores it in the destination register. The
// enumerators are the raw values of the instruction's eight-bit selector, so their numbers must
// not change. Most selectors map to a single IR query; a few need packing or a substitute value,
// and an unlisted one is logged and read as 0 so that translation goes on.
enum class SpecialRegister : u64 {
    SR_LANEID = 0,
    SR_VIRTID = 17,
    SR_Y_DIRECTION = 18,
    SR_THREAD_KILL = 19,
    SR_AFFINITY = 28,
    SR_INVOCATION_INFO = 29,
    SR_WSCALEFACTOR_XY = 30,
    SR_WSCALEFACTOR_Z = 31,
    SR_TID = 32,
    SR_TID_X = 33,
    SR_TID_Y = 34,
    SR_TID_Z = 35,
    SR_CTAID_X = 37,
    SR_CTAID_Y = 38,
    SR_CTAID_Z = 39,
    SR_EQMASK = 56,
    SR_LTMASK = 57,
    SR_LEMASK = 58,
    SR_GTMASK = 59,
    SR_GEMASK = 60,
};

// x with bits 16-23 from y and bits 26-31 from z.
IR::U32 PackedInvocationId(IR::IREmitter& ir) {
    const IR::Value id{ir.LocalInvocationId()};
    const IR::U32 z{ir.CompositeExtract(id, 2)};
    const IR::U32 y{ir.CompositeExtract(id, 1)};
    const IR::U32 x{ir.CompositeExtract(id, 0)};
    // Each insert replaces only its own field: y is cut to 8 bits and z to 6. For x = 5, y = 2, z
    // = 1 the result is 0x04020005.
    const IR::U32 xy{ir.BitFieldInsert(x, y, ir.Imm32(16U), ir.Imm32(8U))};
    return ir.BitFieldInsert(xy, z, ir.Imm32(26U), ir.Imm32(6U));
}

IR::U32 Read(IR::IREmitter& ir, SpecialRegister special_register) {
    switch (special_register) {
    case SpecialRegister::SR_LANEID:
        return ir.LaneId();
    case SpecialRegister::SR_VIRTID:
        return ir.InvocationId();
    case SpecialRegister::SR_Y_DIRECTION:
        // The bit pattern is kept as it is, with no numeric conversion to integer.
        return ir.BitCast<IR::U32>(ir.YDirection());
    case SpecialRegister::SR_THREAD_KILL:
        // A mask and not 0 or 1: all 32 bits are set for a helper invocation.
        return ir.Select(ir.IsHelperInvocation(), ir.Imm32(-1), ir.Imm32(0U));
    case SpecialRegister::SR_AFFINITY:
        LOG_WARNING(Shader, "(STUBBED) SR_AFFINITY");
        return ir.Imm32(0U);
    case SpecialRegister::SR_INVOCATION_INFO:
        return ir.InvocationInfo();
    case SpecialRegister::SR_WSCALEFACTOR_XY:
        LOG_WARNING(Shader, "(STUBBED) SR_WSCALEFACTOR_XY");
        // Logged as stubbed, yet it still emits its own IR operation, unlike SR_AFFINITY, which
        // becomes the constant 0.
        return ir.SR_WScaleFactorXY();
    case SpecialRegister::SR_WSCALEFACTOR_Z:
        LOG_WARNING(Shader, "(STUBBED) SR_WSCALEFACTOR_Z");
        return ir.SR_WScaleFactorZ();
    case SpecialRegister::SR_TID:
        return PackedInvocationId(ir);
    case SpecialRegister::SR_TID_X:
        return ir.LocalInvocationIdX();
    case SpecialRegister::SR_TID_Y:
        return ir.LocalInvocationIdY();
    case SpecialRegister::SR_TID_Z:
        return ir.LocalInvocationIdZ();
    case SpecialRegister::SR_CTAID_X:
        return ir.WorkgroupIdX();
    case SpecialRegister::SR_CTAID_Y:
        return ir.WorkgroupIdY();
    case SpecialRegister::SR_CTAID_Z:
        return ir.WorkgroupIdZ();
    case SpecialRegister::SR_EQMASK:
        return ir.SubgroupEqMask();
    case SpecialRegister::SR_LTMASK:
        return ir.SubgroupLtMask();
    case SpecialRegister::SR_LEMASK:
        return ir.SubgroupLeMask();
    case SpecialRegister::SR_GTMASK:
        return ir.SubgroupGtMask();
    case SpecialRegister::SR_GEMASK:
        return ir.SubgroupGeMask();
    }
    // There is no default case, so numbers outside the enumeration, such as 20, leave the switch
    // and arrive here.
    LOG_CRITICAL(Shader, "(STUBBED) Special register {}", static_cast<u64>(special_register));
    return ir.Imm32(0U);
}
} // namespace

void TranslatorVisitor::S2R(u64 insn) {
    // The cast does not check the selector; Read must cope with all 256 values.
    X(Instruction{insn}.DestReg(), Read(ir, static_cast<SpecialRegister>(Bits(insn, 20, 8))));
}

} // namespace Shader::Maxwell
