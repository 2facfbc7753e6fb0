// A runtime kernel event the game holds handles to, bound to the audio
// core's event call: setting it wakes the guest threads waiting on it,
// clearing it wakes nobody. Called from the audio core's threads.
#pragma once

#include <memory>

#include "core/hle/kernel/k_event.h"
#include "kernel/kernel.h"
#include "kernel/threads.h"

namespace rt::audio {

class BridgedEvent {
public:
    explicit BridgedEvent(const char* name)
        : event(std::make_shared<KEvent>(name)), callable([held = event](bool value) {
              held->signalled.exchange(value);
              if (value) {
                  WakeWaiters();
              }
          }) {}

    // The call the audio core gets (it holds its own reference).
    const Kernel::KEvent& GetEvent() const { return callable; }

    std::shared_ptr<KEvent> event;

private:
    Kernel::KEvent callable;
};

} // namespace rt::audio
