// The guest process as the video and audio cores see it: its memory.
#pragma once

namespace Core::Memory {
class Memory;
}

namespace Kernel {

// Stands for the kernel; it has no behaviour of its own.
class KernelCore {};

class KProcess {
public:
    Core::Memory::Memory& GetMemory();
};

} // namespace Kernel
