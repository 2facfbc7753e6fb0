/*
 * Runs the video decoder device by storing each method's argument in a register file and acting on
 * two of the methods. Selecting a codec creates the decoder, which is handed the register file and
 * so reads addresses written by other methods. Execute then decodes one frame from whatever the
 * registers hold, so they must be filled beforehand.
 */
#include "video_core/host1x/nvdec.h"

#include <chrono>
#include <thread>

#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/host1x/frame_queue.h"
#include "video_core/host1x/h264.h"
#include "video_core/host1x/host1x.h"
#include "video_core/host1x/vp8.h"
#include "video_core/host1x/vp9.h"

namespace Tegra::Host1x {

// The syncpoint is the one its submissions signal; the device itself does
// not use it.
Nvdec::Nvdec(Host1x& host1x_, s32 id_, [[maybe_unused]] u32 syncpoint) : CDmaPusher{host1x_, id_}, id{id_} {
    host1x.GetFrameQueue().Open(id);
}

// Stops the thread here, while the decoder and registers still exist; they are gone by the time
// the base destructor runs.
Nvdec::~Nvdec() { StopThread(); }

void Nvdec::ProcessMethod(u32 method, u32 argument) {
    if (method >= NvdecCommon::NvdecRegisters::kNumRegisters) {
        LOG_ERROR(HW_GPU, "Video decoder method {:#x} ignored: the device has {} registers", method,
                  NvdecCommon::NvdecRegisters::kNumRegisters);
        return;
    }
    // Stored before the switch, so a decoder started by this method sees the new value.
    state.reg_array[method] = argument;
    switch (method) {
    case NvdecCommon::NvdecRegisters::kSetCodecId:
        CreateDecoder(static_cast<NvdecCommon::VideoCodec>(argument));
        break;
    case NvdecCommon::NvdecRegisters::kExecute:
        Execute();
        break;
    default:
        break;
    }
}

void Nvdec::CreateDecoder(NvdecCommon::VideoCodec codec) {
    // The first decoder stays for the device's lifetime, since it carries state between frames; a
    // later selection changes only the register.
    if (decoder) {
        return;
    }
    switch (codec) {
    case NvdecCommon::VideoCodec::H264:
        decoder = std::make_unique<Decoders::H264>(host1x, state, id);
        break;
    case NvdecCommon::VideoCodec::VP8:
        decoder = std::make_unique<Decoders::VP8>(host1x, state, id);
        break;
    case NvdecCommon::VideoCodec::VP9:
        decoder = std::make_unique<Decoders::VP9>(host1x, state, id);
        break;
    // The decoder stays null, so Execute does nothing until a known codec is selected.
    default:
        LOG_ERROR(HW_GPU, "Unknown video codec {}", static_cast<u64>(codec));
        break;
    }
}

void Nvdec::Execute() {
    if (Settings::values.nvdec_emulation.GetValue() == Settings::NvdecEmulation::Off) {
        // Decoding is skipped; the wait stands in for its time.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        return;
    }
    if (decoder) {
        decoder->Decode();
    }
}

} // namespace Tegra::Host1x
