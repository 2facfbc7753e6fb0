// Frame statistics of the emulated GPU: counts presented frames.
#pragma once

namespace Core {

class PerfStats {
public:
    // One more GPU frame; frames 1 to 5 and every 60th are logged.
    void EndGameFrame();
};

} // namespace Core
