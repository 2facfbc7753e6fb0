// Runs the thread "AudioRenderSystemManager": once per DSP frame every
// registered renderer system sends its command list, then the DSP's
// renderer app renders them. Active while at least one system is
// registered (at most two).
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "common/common_types.h"

namespace Core {
class System;
}
namespace AudioCore::ADSP::AudioRenderer {
class AudioRenderer;
}

namespace AudioCore::Renderer {

class System;

class SystemManager {
public:
    static constexpr size_t MaxSystems = 2;

    explicit SystemManager(Core::System& core);
    ~SystemManager();
    SystemManager(const SystemManager&) = delete;
    SystemManager& operator=(const SystemManager&) = delete;

    bool Add(System& system);
    bool Remove(System& system);
    void Stop();
    bool IsActive() const { return active.load(); }

private:
    void InitializeUnsafe();
    void ThreadFunc(std::stop_token stop_token);
    // Marks the manager inactive, joins the thread and stops the DSP app.
    void StopActive();

    std::list<System*> systems;
    std::jthread thread;
    std::mutex mutex1; // the list, held while the thread walks it
    std::mutex mutex2; // serialises Add and Remove; taken first
    std::atomic<bool> active{};
    ADSP::AudioRenderer::AudioRenderer& adsp;
};

} // namespace AudioCore::Renderer
