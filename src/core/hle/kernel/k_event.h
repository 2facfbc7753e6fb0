// A guest event as the audio core sees it: a call that sets (true) or clears
// (false) the event the game waits on. The runtime binds it to its own
// kernel event; an empty one does nothing.
#pragma once

#include <functional>
#include <utility>

namespace Kernel {

class KEvent {
public:
    KEvent() = default;
    explicit KEvent(std::function<void(bool)> set_) : set(std::move(set_)) {}

    void Signal() const {
        if (set) set(true);
    }
    void Clear() const {
        if (set) set(false);
    }

private:
    std::function<void(bool)> set;
};

} // namespace Kernel
