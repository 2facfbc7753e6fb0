// The inputs of a family program's run and its oracle, shared by every test
// that runs the family programs on a device: constant buffer 0 with the
// inputs and storage slot 0, the storage buffer's starting pattern, and what
// the test IR interpreter leaves in that buffer.
#pragma once

#include <vector>

#include "family_programs.h"

namespace FamilyPrograms {

// The inputs from word 0, storage slot 0 at kSlotOffset (the buffer's
// address and size); 64 KiB, a whole constant buffer.
std::vector<u32> FamilyConstantBuffer(const Family& family);

// The storage buffer before the run: a pattern the loads can read.
std::vector<u32> FamilyInitialBuffer();

// The storage buffer after the test IR interpreter ran `program` on `cbuf`
// and `buffer` (accesses the passes turned into storage-buffer ones reach
// the buffer at kBufferAddress).
std::vector<u32> InterpretFamily(const Shader::IR::Program& program, const std::vector<u32>& cbuf,
                                 const std::vector<u32>& buffer);

} // namespace FamilyPrograms
