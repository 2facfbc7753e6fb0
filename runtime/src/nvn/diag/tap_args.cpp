// The functions whose arguments the tap samples, and which registers.
#include <cstring>

#include "nvn/diag/tap.h"

namespace rt::nvn::tap {

namespace {

// Holds the fixed table that decides which calls have their arguments sampled and from which
// registers. Wrap looks a name up once through FindArgSpec and keeps the result in the function's
// record; CountCall then reads the registers listed there into a tuple, and the writer prints that
// tuple under the row's label. Values from 100 upward select vector registers, so kV0 is where
// floating-point arguments begin.
constexpr int32_t kV0 = 100; // the low half of v0

// Registers are listed from the left and the first -1 ends the list, because the writer stops
// printing there. The label has one word per register in the same order: {2, 3, -1, -1} with
// "offset size" prints x2 and then x3. Rows may skip registers, as {1, 2, 4, -1} does with x3. No
// row samples x0. The vector row shows raw bits, so an anisotropy of 16.0 appears as 0x41800000.
// Names must be unique, since a lookup takes the first match.
constexpr ArgSpec kArgSpecs[] = {
    {"nvnDeviceBuilderSetFlags", {1, -1, -1, -1}, "flags"},
    {"nvnDeviceGetInteger", {1, -1, -1, -1}, "which"},
    {"nvnQueueBuilderSetFlags", {1, -1, -1, -1}, "flags"},
    {"nvnQueueBuilderSetCommandMemorySize", {1, -1, -1, -1}, "size"},
    {"nvnQueueBuilderSetComputeMemorySize", {1, -1, -1, -1}, "size"},
    {"nvnQueueBuilderSetControlMemorySize", {1, -1, -1, -1}, "size"},
    {"nvnQueueBuilderSetCommandFlushThreshold", {1, -1, -1, -1}, "bytes"},
    {"nvnMemoryPoolBuilderSetFlags", {1, -1, -1, -1}, "flags"},
    {"nvnTextureBuilderSetFlags", {1, -1, -1, -1}, "flags"},
    {"nvnTextureBuilderSetTarget", {1, -1, -1, -1}, "target"},
    {"nvnTextureBuilderSetFormat", {1, -1, -1, -1}, "format"},
    {"nvnTextureBuilderSetSize1D", {1, -1, -1, -1}, "w"},
    {"nvnTextureBuilderSetLevels", {1, -1, -1, -1}, "levels"},
    {"nvnTextureBuilderSetSamples", {1, -1, -1, -1}, "samples"},
    {"nvnTextureBuilderSetStride", {1, -1, -1, -1}, "stride"},
    {"nvnTextureBuilderSetDepthStencilMode", {1, -1, -1, -1}, "mode"},
    {"nvnTextureViewSetFormat", {1, -1, -1, -1}, "format"},
    {"nvnTextureViewSetTarget", {1, -1, -1, -1}, "target"},
    {"nvnSamplerBuilderSetReductionFilter", {1, -1, -1, -1}, "filter"},
    {"nvnProgramSetShaders", {1, -1, -1, -1}, "count"},
    {"nvnWindowBuilderSetTextures", {1, -1, -1, -1}, "count"},
    {"nvnWindowBuilderSetPresentInterval", {1, -1, -1, -1}, "interval"},
    {"nvnWindowSetPresentInterval", {1, -1, -1, -1}, "interval"},
    {"nvnCommandBufferDrawArrays", {1, -1, -1, -1}, "mode"},
    {"nvnCommandBufferDrawArraysInstanced", {1, -1, -1, -1}, "mode"},
    {"nvnCommandBufferBindVertexBuffer", {1, -1, -1, -1}, "index"},
    {"nvnCommandBufferBindVertexAttribState", {1, -1, -1, -1}, "count"},
    {"nvnCommandBufferBindVertexStreamState", {1, -1, -1, -1}, "count"},
    {"nvnCommandBufferSetRenderTargets", {1, -1, -1, -1}, "colors"},
    {"nvnCommandBufferBarrier", {1, -1, -1, -1}, "bits"},
    {"nvnQueueBuilderSetQueueMemory", {2, -1, -1, -1}, "size"},
    {"nvnCommandBufferAddControlMemory", {2, -1, -1, -1}, "size"},
    {"nvnMemoryPoolBuilderSetStorage", {2, -1, -1, -1}, "size"},
    {"nvnBufferBuilderSetStorage", {3, -1, -1, -1}, "size"},
    {"nvnTexturePoolInitialize", {3, -1, -1, -1}, "descriptors"},
    {"nvnSamplerPoolInitialize", {3, -1, -1, -1}, "descriptors"},
    {"nvnCommandBufferUpdateUniformBuffer", {4, -1, -1, -1}, "data_size"},
    {"nvnCommandBufferAddCommandMemory", {2, 3, -1, -1}, "offset size"},
    {"nvnTextureBuilderSetSize2D", {1, 2, -1, -1}, "w h"},
    {"nvnSamplerBuilderSetMinMagFilter", {1, 2, -1, -1}, "min mag"},
    {"nvnSamplerBuilderSetCompare", {1, 2, -1, -1}, "mode func"},
    {"nvnCommandBufferDrawElements", {1, 2, -1, -1}, "mode index_type"},
    {"nvnCommandBufferDrawElementsBaseVertex", {1, 2, -1, -1}, "mode index_type"},
    {"nvnCommandBufferDrawElementsInstanced", {1, 2, -1, -1}, "mode index_type"},
    {"nvnCommandBufferBindTexture", {1, 2, -1, -1}, "stage slot"},
    {"nvnCommandBufferBindImage", {1, 2, -1, -1}, "stage slot"},
    {"nvnCommandBufferBindVertexBuffers", {1, 2, -1, -1}, "first count"},
    {"nvnCommandBufferClearColor", {1, 3, -1, -1}, "index mask"},
    {"nvnTextureBuilderSetSize3D", {1, 2, 3, -1}, "w h d"},
    {"nvnSamplerBuilderSetWrapMode", {1, 2, 3, -1}, "s t r"},
    {"nvnCommandBufferBindTextures", {1, 2, 3, -1}, "stage first count"},
    {"nvnCommandBufferBindUniformBuffers", {1, 2, 3, -1}, "stage first count"},
    {"nvnCommandBufferBindStorageBuffers", {1, 2, 3, -1}, "stage first count"},
    {"nvnCommandBufferDispatchCompute", {1, 2, 3, -1}, "x y z"},
    {"nvnCommandBufferBindUniformBuffer", {1, 2, 4, -1}, "stage slot size"},
    {"nvnCommandBufferBindStorageBuffer", {1, 2, 4, -1}, "stage slot size"},
    {"nvnSamplerBuilderSetMaxAnisotropy", {kV0, -1, -1, -1}, "aniso(f32 bits)"},
};

} // namespace

// Compares whole names, so nvnCommandBufferDrawArrays does not match its Instanced variant. The
// pointer refers to the static table and stays valid for the life of the process, which is why a
// record can keep it. Null means the calls are counted without sampling. The linear search costs
// little, because Wrap runs it when it creates a record and not on the calls themselves.
const ArgSpec* FindArgSpec(const std::string& name) {
    for (const ArgSpec& spec : kArgSpecs) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

// Taken from the table itself, so adding a row needs no second edit.
size_t ArgSpecCount() { return std::size(kArgSpecs); }

} // namespace rt::nvn::tap
