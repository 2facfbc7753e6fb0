// The system shim as the GPU tests give it: the device memory is the fake
// backing, host1x and the GPU are whatever the test put in place, the GPU
// clock reads a set tick count, frames are counted, and gathering the
// GPU's dirty memory hands over the ranges the test set.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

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
// What the next gathering of the GPU's dirty memory reports (then nothing).
void SetDirtyRanges(std::vector<std::pair<u64, std::size_t>> ranges);

} // namespace FakeSystem
