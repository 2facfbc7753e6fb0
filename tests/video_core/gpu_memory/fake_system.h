// The system shim as the GPU tests give it: the device memory is the fake
// backing, host1x and the GPU are whatever the test put in place, the GPU
// clock reads a set tick count, and frames and gathered CPU writes are
// counted.
#pragma once

#include "common/common_types.h"

namespace Tegra {
class GPU;
namespace Host1x {
class Host1x;
}
} // namespace Tegra

namespace FakeSystem {

void SetHost1x(Tegra::Host1x::Host1x* host1x);
void SetGPU(Tegra::GPU* gpu);
void SetGpuTicks(u64 ticks);
u64 Frames();

} // namespace FakeSystem
