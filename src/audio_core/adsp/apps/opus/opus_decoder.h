// The DSP's Opus app: serves the host-side client's requests one at a time
// on its own thread, against decode objects in the decoders' work buffers
// and the record the client shares with it.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

#include "audio_core/adsp/apps/opus/shared_memory.h"
#include "audio_core/adsp/mailbox.h"

namespace Core {
class System;
}

namespace AudioCore::ADSP::OpusDecoder {

class OpusDecoder {
public:
    explicit OpusDecoder(Core::System& system);
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder&) = delete;
    OpusDecoder& operator=(const OpusDecoder&) = delete;

    bool IsRunning() const { return running.load(); }
    void Send(Direction direction, u32 message) { mailbox.Send(direction, message); }
    u32 Receive(Direction direction, std::stop_token stop_token = {}) {
        return mailbox.Receive(direction, stop_token);
    }
    // The client's record; set once by the client, before its first request.
    void SetSharedMemory(SharedMemory& memory) { shared_memory = &memory; }
    // Called on the app's thread with every request it takes (tests watch
    // the exchanges); set before the first request.
    void SetRequestObserver(std::function<void(u32)> observer) { request_observer = std::move(observer); }

private:
    void Init(std::stop_token stop_token);
    void Main(std::stop_token stop_token);
    // Runs one request; false for a code the app does not know.
    bool Handle(u32 message);
    void DecodeInterleaved(bool multistream);

    Core::System& system;
    Mailbox mailbox;
    std::jthread init_thread;
    std::jthread main_thread;
    std::atomic<bool> running{false};
    SharedMemory* shared_memory = nullptr;
    std::function<void(u32)> request_observer;
};

} // namespace AudioCore::ADSP::OpusDecoder
