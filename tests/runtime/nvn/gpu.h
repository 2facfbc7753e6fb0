// What the image and render tests do in place of the queue until it lands:
// a translator over a command buffer of the layer's device, recorded and
// submitted once and waited for, and textures and render targets described
// in a few words. Used in child processes only (the layer's Vulkan core is
// made once per process).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../sanitizer.h"
#include "bench.h"
#include "lavapipe_checks.h"
#include "log_capture.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "nvn/commands/translator.h"
#include "nvn/vk_core.h"
#include "resolution.h"
#include "submit.h"
#include "rt.h"

namespace nvn_test {

// A translation of one submission on the layer's device.
class Recording {
public:
    Recording() {
        const Vulkan::vk::Device& device = rt::nvn::Vk().device->GetLogical();
        pool_ = device.CreateCommandPool({VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0,
                                          rt::nvn::Vk().device->GetGraphicsFamily()});
        auto buffers = pool_.Allocate(1);
        if (!buffers) rt::Fatal("test: no command buffer");
        translator.cmd = Vulkan::vk::CommandBuffer((*buffers)[0], rt::nvn::Vk().device->GetDispatchLoader());
        translator.cmd.Begin({VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                              VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr});
    }

    // Ends the open pass and the command buffer, submits it and waits.
    void Submit() { SubmitAndWait(translator.cmd); }

    std::unique_ptr<rt::nvn::RenderState> state = std::make_unique<rt::nvn::RenderState>();
    rt::nvn::UploadRing upload;
    rt::nvn::UploadRing readback;
    std::vector<std::shared_ptr<const void>> keep_alive;
    rt::nvn::Translator translator{*state, {}, &upload, &readback, &keep_alive};

private:
    Vulkan::vk::CommandPool pool_;
};

// A texture at `address` (storage size `size`).
inline rt::nvn::TextureState Texture(uint64_t address, uint32_t target, uint32_t format, uint32_t width,
                                     uint32_t height, uint32_t depth = 1, uint32_t levels = 1,
                                     uint64_t size = 0x1000) {
    rt::nvn::TextureState state{};
    state.builder.target = target;
    state.builder.format = format;
    state.builder.width = width;
    state.builder.height = height;
    state.builder.depth = depth;
    state.builder.levels = levels;
    state.size = size;
    state.address = address;
    return state;
}

inline rt::nvn::RenderTarget Target(const rt::nvn::TextureState& state, const rt::nvn::ViewArg* view = nullptr) {
    rt::nvn::RenderTarget target{};
    std::memcpy(target.texture.data(), &state, sizeof state);
    if (view != nullptr) {
        std::memcpy(target.view.data(), &view->view, sizeof view->view);
        target.has_view = view->present;
    }
    return target;
}

// Prints every captured line at Warning or above as "reported: ...",
// except the performance hint that an image is copied in the GENERAL
// layout (the layer keeps every image in GENERAL by design) and the
// validation layer's own give-up on a timeline semaphore it tracks, which
// it raises when its bookkeeping falls behind on a loaded machine and
// names "most likely a validation bug".
inline void ReportValidation() {
    for (const auto& line : VkBench::CapturedLines()) {
        const bool general_hint = line.message.starts_with("Validation Performance Warning") &&
                                  line.message.find("DrawState-InvalidImageLayout") != std::string::npos &&
                                  line.message.find("instead of GENERAL") != std::string::npos;
        const bool tracker_timeout = line.message.find("UNASSIGNED-VkSemaphore-state-timeout") != std::string::npos;
        if (line.level >= Common::Log::Level::Warning && !general_hint && !tracker_timeout) {
            std::fprintf(stderr, "reported: %s\n", line.message.c_str());
        }
    }
}

// The layer's core with the validation layers on (in a child).
inline void ValidatedCore() {
    setenv("RT_VK_VALIDATION", "1", 1);
    unsetenv("RT_VK_DEVICE");
    VkBench::ClearCapturedLines();
    rt::nvn::Vk();
}

// Draws at 1440p: the resolution is chosen as start-up chooses it.
inline void At1440p() {
    setenv("RT_RES", "1440p", 1);
    rt::resolution::Choose(0);
}

// Tests of the layer on lavapipe (skipped without it).
class LayerOnLavapipe : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        SKIP_WITHOUT_LAVAPIPE();
        InstallLayer();
    }
};

} // namespace nvn_test
