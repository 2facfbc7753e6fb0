/*
 * Starts the DSP's renderer app and the thread that feeds it when the first system is added, and
 * stops both when the last one is removed. The thread walks the list under mutex1, then signals
 * the DSP and waits for it without that lock, so the list can change meanwhile. Add and Remove
 * hold mutex2 throughout and mutex1 just around the list.
 */
#include "audio_core/renderer/system/system_manager.h"

#include "audio_core/adsp/apps/audio_renderer/audio_renderer.h"
#include "audio_core/audio_core.h"
#include "audio_core/renderer/system/system.h"
#include "common/logging/log.h"
#include "common/thread.h"
#include "core/core.h"

namespace AudioCore::Renderer {

SystemManager::SystemManager(Core::System& core_)
    : adsp(core_.AudioCore().ADSP().AudioRenderer()) {}

SystemManager::~SystemManager() {
    // Joins before the members go: mutex1 and active are declared after thread, so they would be
    // destroyed while the loop still used them.
    Stop();
}

void SystemManager::InitializeUnsafe() {
    if (active) {
        return;
    }
    // Set before the thread exists, since its loop ends at once on false.
    active = true;
    adsp.Start();
    thread = std::jthread([this](std::stop_token stop_token) { ThreadFunc(stop_token); });
}

void SystemManager::Stop() {
    if (active) {
        StopActive();
    }
}

void SystemManager::StopActive() {
    active = false;
    thread.request_stop();
    if (thread.joinable()) {
        thread.join();
    }
    adsp.Stop();
}

bool SystemManager::Add(System& system) {
    std::scoped_lock add_guard{mutex2};
    if (systems.size() >= MaxSystems) {
        LOG_ERROR(Service_Audio, "Maximum AudioRenderer Systems active, cannot add more!");
        return false;
    }
    std::scoped_lock list_guard{mutex1};
    // The new thread blocks on mutex1 until the system is in the list.
    if (systems.empty()) {
        InitializeUnsafe();
    }
    systems.push_back(&system);
    return true;
}

bool SystemManager::Remove(System& system) {
    std::scoped_lock add_guard{mutex2};
    {
        std::scoped_lock list_guard{mutex1};
        if (systems.remove(&system) == 0) {
            LOG_ERROR(Service_Audio, "Failed to remove a render system, it was not found in the list!");
            return false;
        }
    }
    // mutex1 is free again here, because StopActive joins a thread that may be waiting for it.
    if (systems.empty() && active) {
        StopActive();
    }
    return true;
}

void SystemManager::ThreadFunc(std::stop_token stop_token) {
    Common::SetCurrentThreadName("AudioRenderSystemManager");
    Common::SetCurrentThreadPriority(Common::ThreadPriority::High);
    while (active && !stop_token.stop_requested()) {
        {
            std::scoped_lock list_guard{mutex1};
            for (auto* system : systems) {
                system->SendCommandToDsp();
            }
        }
        adsp.Signal();
        adsp.Wait();
    }
}

} // namespace AudioCore::Renderer
