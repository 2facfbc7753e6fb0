// The service "nvn:t" of the NVN recording title, present only in this test
// build of the runtime: it walks a command handle as a submission does on
// one render state of its own, and answers
// words of that state's constant buffers as the pipeline builder reads them.
// It also writes a texture's image as "texture<N>.png".
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "ipc/service.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/render_state.h"
#include "nvn/objects/texture.h"
#include "submit.h"
#include "title_services.h"

namespace {

class NvnTestService : public rt::Service {
public:
    NvnTestService() : Service("nvn:t") {
        Register(0, "Submit", [this](rt::IpcContext& c) {
            const auto handle = c.Pop<uint64_t>();
            std::lock_guard lock(mutex_);
            nvn_test::Submit(*state_, handle);
        });
        Register(1, "CbufWord", [this](rt::IpcContext& c) {
            const auto stage = c.Pop<uint32_t>();
            const auto cbuf = c.Pop<uint32_t>();
            const auto offset = c.Pop<uint32_t>();
            std::lock_guard lock(mutex_);
            c.Push<uint32_t>(nvn_test::CbufWord(*state_, stage, cbuf, offset));
        });
        Register(3, "SaveTexture", [](rt::IpcContext& c) {
            const auto texture = c.Pop<uint64_t>();
            const auto number = c.Pop<uint32_t>();
            SaveTexture(rt::nvn::TextureStateOf(texture), number);
        });
    }

private:
    // Level 0 of an RGBA8 texture's image, as the GPU holds it (scaled
    // images at their scaled size).
    static void SaveTexture(const rt::nvn::TextureState& state, uint32_t number) {
        const std::unique_ptr<rt::nvn::ImageDownload> download = rt::nvn::StartDownload(state, 0);
        if (!download) rt::Fatal("nvn:t: texture %u has no image", number);
        const std::vector<uint8_t> bytes = download->Take();
        const uint64_t row = uint64_t{download->width} * 4;
        if (state.builder.format != 37 || bytes.size() < row * download->height) {
            rt::Fatal("nvn:t: texture %u is not an RGBA8 image", number);
        }
        const std::string path = "texture" + std::to_string(number) + ".png";
        if (stbi_write_png(path.c_str(), static_cast<int>(download->width), static_cast<int>(download->height), 4,
                           bytes.data(), static_cast<int>(row)) == 0) {
            rt::Fatal("nvn:t: cannot write %s", path.c_str());
        }
        rt::Log("nvn:t: wrote %s (%ux%u)", path.c_str(), download->width, download->height);
    }

    std::mutex mutex_;
    std::unique_ptr<rt::nvn::RenderState> state_ = std::make_unique<rt::nvn::RenderState>();
};

const bool registered = rt::test::RegisterTitleService<NvnTestService>("nvn:t");

} // namespace
