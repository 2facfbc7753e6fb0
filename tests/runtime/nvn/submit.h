// What the tests and the titles' "nvn:t" service use beside the queue: a
// submission's walk of a command handle on a test-owned render state (with
// or without a command buffer of its own), and the pipeline builder's
// constant-buffer word reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "memory/memory.h"
#include "nvn/commands/binds.h"
#include "nvn/commands/copy_translate.h"
#include "nvn/objects/cmdbuf.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "nvn/commands/translator.h"
#include "nvn/vk_core.h"
#include "rt.h"

namespace nvn_test {

// One record of a segment, read from guest memory: at most 65535 bytes.
inline std::vector<uint8_t> ReadRecord(uint64_t at, uint64_t end) {
    uint32_t header = 0;
    if (at + 4 <= end) rt::g_mem.Read(at, &header, sizeof header);
    const uint32_t size = header >> 16;
    if (at + 4 > end || size < 4 || at + size > end) {
        rt::Fatal("nvn:t: bad record header 0x%08x at 0x%llx", header, static_cast<unsigned long long>(at));
    }
    std::vector<uint8_t> record(size);
    rt::g_mem.Read(at, record.data(), size);
    return record;
}

// Walks the handle's records in order on the translator: texture and
// sampler pools are set on the state, every other record goes to the
// layer's translators (copies and clears only with a command buffer).
inline void Walk(rt::nvn::Translator& translator, uint64_t handle) {
    rt::nvn::RenderState& state = translator.state;
    for (const rt::nvn::Segment& segment : rt::nvn::Segments(handle)) {
        const uint64_t end = segment.address + segment.size;
        for (uint64_t at = segment.address; at < end;) {
            const std::vector<uint8_t> record = ReadRecord(at, end);
            at += record.size();
            uint16_t number = 0;
            std::memcpy(&number, record.data(), sizeof number);
            const auto op = static_cast<rt::nvn::Op>(number);
            const uint8_t* payload = record.data() + 4;
            const auto length = static_cast<uint32_t>(record.size() - 4);
            if (op == rt::nvn::Op::SetTexturePool || op == rt::nvn::Op::SetSamplerPool) {
                uint64_t pool = 0;
                if (length < sizeof pool) rt::Fatal("nvn:t: a %s record is too short", rt::nvn::OpName(op));
                std::memcpy(&pool, payload, sizeof pool);
                (op == rt::nvn::Op::SetTexturePool ? state.texture_pool : state.sampler_pool) = pool;
            } else if (!rt::nvn::TranslateBindRecord(translator, op, payload, length) &&
                       !rt::nvn::TranslateRenderRecord(translator, op, payload, length) &&
                       !(*translator.cmd != VK_NULL_HANDLE &&
                         rt::nvn::TranslateCopyRecord(translator, op, payload, length))) {
                rt::Fatal("nvn: %s records are not translated yet (NVN layer, RT_GPU=nvn)", rt::nvn::OpName(op));
            }
        }
    }
}

// The walk without a GPU: state records only.
inline void Submit(rt::nvn::RenderState& state, uint64_t handle) {
    rt::nvn::Translator translator{state};
    Walk(translator, handle);
}

// Ends the open pass and the command buffer, submits it under the queue
// lock and waits for it.
inline void SubmitAndWait(const Vulkan::vk::CommandBuffer& cmd) {
    rt::nvn::EndOpenPass(cmd);
    cmd.End();
    const auto& dld = rt::nvn::Vk().device->GetDispatchLoader();
    const VkCommandBuffer handle = *cmd;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &handle;
    const VkQueue queue = *rt::nvn::Vk().device->GetGraphicsQueue();
    const Vulkan::vk::Device& device = rt::nvn::Vk().device->GetLogical();
    const Vulkan::vk::Fence fence = device.CreateFence({VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0});
    const VkFence fence_handle = *fence;
    {
        std::lock_guard lock(rt::nvn::QueueLock());
        if (dld.vkQueueSubmit(queue, 1, &submit, fence_handle) != VK_SUCCESS) rt::Fatal("nvn:t: submit failed");
    }
    dld.vkWaitForFences(*device, 1, &fence_handle, VK_TRUE, UINT64_MAX);
}

// The walk into a command buffer of the layer's core, submitted and
// waited for; the write-backs are then copied into guest memory as the
// retire step does.
inline void SubmitOnGpu(rt::nvn::RenderState& state, uint64_t handle) {
    const Vulkan::vk::Device& device = rt::nvn::Vk().device->GetLogical();
    const Vulkan::vk::CommandPool pool = device.CreateCommandPool(
        {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0, rt::nvn::Vk().device->GetGraphicsFamily()});
    auto buffers = pool.Allocate(1);
    if (!buffers) rt::Fatal("nvn:t: no command buffer");
    rt::nvn::UploadRing upload;
    rt::nvn::UploadRing readback;
    std::vector<std::shared_ptr<const void>> keep_alive;
    std::vector<rt::nvn::WriteBack> writes;
    rt::nvn::Translator translator{state, {}, &upload, &readback, &keep_alive, &writes};
    translator.cmd = Vulkan::vk::CommandBuffer((*buffers)[0], rt::nvn::Vk().device->GetDispatchLoader());
    translator.cmd.Begin(
        {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr});
    Walk(translator, handle);
    SubmitAndWait(translator.cmd);
    readback.Invalidate();
    for (const rt::nvn::WriteBack& w : writes) {
        rt::g_mem.Write(w.address, reinterpret_cast<const void*>(w.source), w.size);
    }
}

// A constant-buffer word as the pipeline builder reads it for a stage (NVN
// stage number): the images of the state for c0 and c2, guest memory
// through the stage's uniform buffers for c3 to c20.
inline uint32_t CbufWord(const rt::nvn::RenderState& state, uint32_t stage, uint32_t cbuf, uint32_t offset) {
    using namespace rt::nvn;
    if (stage >= kStageCount) rt::Fatal("nvn:t: stage %u out of range", stage);
    const uint64_t end = uint64_t{offset} + 4;
    uint32_t word = 0;
    if (cbuf == 0 && stage == kComputeStage) rt::Fatal("nvn:t: the compute c0 image is composed by the pipeline builder");
    if (cbuf == 0) {
        if (end <= kGraphicsC0Size) std::memcpy(&word, state.graphics_c0.data() + offset, sizeof word);
    } else if (cbuf == 2) {
        if (end <= kC2Size) std::memcpy(&word, state.c2[PipelineOrder(stage)].data() + offset, sizeof word);
    } else if (cbuf >= 3 && cbuf <= 20) {
        const BufferBinding& buffer = state.bindings[stage].uniform_buffers[cbuf - 3];
        if (buffer.address != 0 && end <= buffer.size) rt::g_mem.Read(buffer.address + offset, &word, sizeof word);
    } else {
        rt::Fatal("nvn: constant buffer c%u read at translation", cbuf);
    }
    return word;
}

} // namespace nvn_test
