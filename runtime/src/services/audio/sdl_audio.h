// The audio host's one door to SDL: the audio subsystem and playback
// devices. Every SDL audio call of the runtime is made in sdl_audio.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace rt::audio::sdl {

// SDL fills the device's buffer through this: the device's user data, the
// buffer and its length in bytes. It must write the whole buffer.
using Callback = void (*)(void* user, uint8_t* buffer, int length);

// Starts SDL's audio subsystem; false with SDL's error text when it cannot.
// Before a window, SIGINT and SIGTERM keep their default action.
bool Init(std::string* error);
// The running audio driver's name ("" when none).
std::string Driver();
// Opens the default playback device: signed 16-bit little-endian, 2
// channels, 48000 Hz, `frames` frames per callback, paused. 0 with SDL's
// error text when it cannot.
uint32_t OpenPlayback(uint16_t frames, Callback callback, void* user, std::string* error);
void Pause(uint32_t device, bool paused);
// Closes the device; its callback has returned for good afterwards.
void Close(uint32_t device);

} // namespace rt::audio::sdl
