// The audio core the system shim hands out. The audio renderer and its host
// output are not in this program yet: this one is silent.
#pragma once

namespace Core {
class System;
}

namespace AudioCore {

class AudioCore {
public:
    explicit AudioCore(Core::System& system);
};

} // namespace AudioCore
