// A block under test with an emitter at its end, and a second block that
// produces operands of any type without touching the block under test.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_of.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/object_pool.h"

namespace Shader::IR {
// Failures print opcode names.
inline void PrintTo(Opcode op, std::ostream* os) {
    *os << NameOf(op);
}
} // namespace Shader::IR

namespace EmitterTest {

using namespace Shader;
using namespace Shader::IR;

using ShaderTest::MessageOf;

class EmitterTest : public ::testing::Test {
protected:
    // An instruction of the operand block.
    Value Make(Opcode op, std::initializer_list<Value> args = {}) {
        return Value{&*source.PrependNewInst(source.end(), op, args)};
    }
    Value MakeF16() {
        return Make(Opcode::ConvertF16F32, {Value{1.0f}});
    }
    Value MakeU32() {
        return Make(Opcode::UndefU32);
    }
    Value MakeU64() {
        return Make(Opcode::UndefU64);
    }
    Value MakeU1() {
        return Make(Opcode::UndefU1);
    }

    // The opcodes of the block under test, in order.
    std::vector<Opcode> Opcodes() const {
        std::vector<Opcode> result;
        for (const Inst& inst : block) {
            result.push_back(inst.GetOpcode());
        }
        return result;
    }
    // The instruction a value refers to, which must be in the block under test.
    static const Inst& InstOf(const Value& value) {
        return *value.Inst();
    }

    ObjectPool<Inst> inst_pool{256};
    Block source{inst_pool};
    Block block{inst_pool};
    IREmitter ir{block};
};

} // namespace EmitterTest
