// The operation field shared by the global, shared and surface atomics.
// Values 9 to 15 have no operation; each instruction reports them itself.
#pragma once

#include "common/common_types.h"

namespace Shader::Maxwell {

enum class AtomOp : u64 {
    ADD,
    MIN,
    MAX,
    INC,
    DEC,
    AND,
    OR,
    XOR,
    EXCH,
};

} // namespace Shader::Maxwell
