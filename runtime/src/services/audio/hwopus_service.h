// The hardware Opus service "hwopus" and its decoder sessions
// "hwopus:IHardwareOpusDecoder": the game decodes Opus packets into
// interleaved 16-bit PCM through the emulated DSP's Opus app.
#pragma once

#include <memory>

#include "audio_core/opus/decoder.h"
#include "audio_core/opus/decoder_manager.h"
#include "core/hle/kernel/k_transfer_memory.h"
#include "ipc/service.h"
#include "kernel/kernel.h"

namespace rt::audio {

// The process's one decoder manager, built on first use.
AudioCore::OpusDecoder::OpusDecoderManager& OpusManager();

class HardwareOpusDecoderManager final : public Service {
public:
    HardwareOpusDecoderManager();

private:
    // Opens a session over copy handle 0 for already converted parameters.
    template <typename Parameters>
    void Open(IpcContext& context, const Parameters& parameters, uint32_t work_buffer_size);
};

class HardwareOpusDecoder final : public Service {
public:
    explicit HardwareOpusDecoder(std::shared_ptr<KTransferMemory> transfer_memory);
    // The decoder goes before the transfer memory it worked in.
    ~HardwareOpusDecoder() override;

    template <typename Parameters>
    uint32_t Initialize(const Parameters& parameters) {
        return decoder->Initialize(parameters, &transfer_memory_record, transfer_memory->size);
    }

private:
    void Decode(IpcContext& context, bool multistream, bool performance, bool reset_input);

    std::shared_ptr<KTransferMemory> transfer_memory;
    Kernel::KTransferMemory transfer_memory_record;
    std::unique_ptr<AudioCore::OpusDecoder::OpusDecoder> decoder;
};

} // namespace rt::audio
