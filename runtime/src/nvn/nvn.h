// The NVN layer as start-up and the exits see it.
#pragma once

namespace rt::nvn {

// Whether the NVN layer answers the game's NVN calls (RT_GPU), decided on
// the first call and fixed for the run.
bool Enabled();

// Registers the NVN entry points and overrides the game's bootstrap loader.
void Init();

// Saves the pipeline cache before the process ends or is replaced.
void SavePipelineCacheAtExit();

} // namespace rt::nvn

namespace rt::nvn::tap {

// Installs the NVN call tap when RT_NVN_TAP is set.
void Init();

} // namespace rt::nvn::tap
