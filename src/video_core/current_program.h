// The running program's id, named in SPIR-V dump files. Stands in for the
// settings queries' program id until they land; nothing in this program
// sets it, so it stays 0 outside tests.
#pragma once

#include "common/common_types.h"

namespace VideoCore {

u64 GetCurrentProgramID();
void SetCurrentProgramID(u64 program_id);

} // namespace VideoCore
