// The video decoder device: a host1x command processor whose methods fill
// its register file; the codec selection creates the decoder and the
// execute method decodes one frame.
#pragma once

#include <memory>

#include "common/common_types.h"
#include "video_core/cdma_pusher.h"
#include "video_core/host1x/decoder.h"
#include "video_core/host1x/nvdec_common.h"

namespace Tegra::Host1x {

class Nvdec final : public CDmaPusher {
public:
    Nvdec(Host1x& host1x, s32 id, u32 syncpoint);
    ~Nvdec() override;

    const NvdecCommon::NvdecRegisters& Registers() const { return state; }

private:
    void ProcessMethod(u32 method, u32 argument) override;
    void CreateDecoder(NvdecCommon::VideoCodec codec);
    void Execute();

    s32 id;
    NvdecCommon::NvdecRegisters state{};
    std::unique_ptr<Decoder> decoder;
};

} // namespace Tegra::Host1x
