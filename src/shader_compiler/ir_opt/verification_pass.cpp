/*
 * Checks the structure of an IR program without changing it: operand types, use counts, definition
 * order and phi placement. Each check walks program.blocks in list order and reports a violation
 * by throwing LogicError with a dump of the block or program.
 */
#include <map>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "shader_compiler/exception.h"
#include "shader_compiler/frontend/ir/basic_block.h"
#include "shader_compiler/ir_opt/passes.h"

namespace Shader::Optimization {
namespace {
void VerifyTypes(const IR::Program& program) {
    for (const IR::Block* const block : program.blocks) {
        for (const IR::Inst& inst : *block) {
            // The expected type depends only on opcode and operand position; phis are exempt from
            // this comparison.
            if (inst.GetOpcode() == IR::Opcode::Phi) {
                continue;
            }
            const size_t num_args{inst.NumArgs()};
            for (size_t i = 0; i < num_args; ++i) {
                const IR::Type expected{IR::ArgumentTypeOf(inst.GetOpcode(), i)};
                if (!IR::AreTypesCompatible(inst.Arg(i).Type(), expected)) {
                    throw LogicError("Invalid types in block:\n{}", IR::DumpBlock(*block));
                }
            }
        }
    }
}

// Recounts operand references, phi operands included, and compares them with the count each
// instruction stores. An instruction passed as both operands of one add counts twice.
void VerifyUses(const IR::Program& program) {
    absl::flat_hash_map<const IR::Inst*, int> actual_uses;
    for (const IR::Block* const block : program.blocks) {
        for (const IR::Inst& inst : *block) {
            const size_t num_args{inst.NumArgs()};
            for (size_t i = 0; i < num_args; ++i) {
                const IR::Value arg{inst.Arg(i)};
                if (!arg.IsImmediate()) {
                    ++actual_uses[arg.Inst()];
                }
            }
        }
    }
    // Only instructions referenced at least once have an entry here.
    for (const auto& [inst, uses] : actual_uses) {
        if (inst->UseCount() != uses) {
            throw LogicError("Invalid uses in block: {}", IR::DumpProgram(program));
        }
    }
}

void VerifyForwardDeclarations(const IR::Program& program) {
    // Shared by all blocks, so a value defined in an earlier listed block is accepted; this tests
    // list order, not control flow.
    absl::flat_hash_set<const IR::Inst*> definitions;
    for (const IR::Block* const block : program.blocks) {
        for (const IR::Inst& inst : *block) {
            definitions.insert(&inst);
            // A loop phi may name a value defined further down, so phis are recorded as
            // definitions but their operands are not checked.
            if (inst.GetOpcode() == IR::Opcode::Phi) {
                continue;
            }
            const size_t num_args{inst.NumArgs()};
            for (size_t i = 0; i < num_args; ++i) {
                const IR::Value arg{inst.Arg(i)};
                if (!arg.IsImmediate() && !definitions.contains(arg.Inst())) {
                    throw LogicError("Forward declaration in block: {}", IR::DumpBlock(*block));
                }
            }
        }
    }
}

void VerifyPhiPlacement(const IR::Program& program) {
    for (const IR::Block* const block : program.blocks) {
        // Restarts per block: Phi, Phi, IAdd32 passes, while Phi, IAdd32, Phi throws at the last
        // one.
        bool seen_other{false};
        for (const IR::Inst& inst : *block) {
            if (inst.GetOpcode() != IR::Opcode::Phi) {
                seen_other = true;
            } else if (seen_other) {
                throw LogicError("Interleaved phi nodes: {}", IR::DumpBlock(*block));
            }
        }
    }
}
} // namespace

// The first failing check throws, so later ones do not run.
void VerificationPass(const IR::Program& program) {
    VerifyTypes(program);
    VerifyUses(program);
    VerifyForwardDeclarations(program);
    VerifyPhiPlacement(program);
}

} // namespace Shader::Optimization
