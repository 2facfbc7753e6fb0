#include "video_core/renderer_base.h"

namespace ZirerOvod {

RendererBase::RendererBase(Core::Frontend::EmuWindow& window, std::unique_ptr<Core::Frontend::GraphicsContext> context_)
    : render_window{window}, context{std::move(context_)} {}

RendererBase::~RendererBase() = default;

} // namespace ZirerOvod
