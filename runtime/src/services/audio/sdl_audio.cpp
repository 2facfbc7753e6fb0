#include "services/audio/sdl_audio.h"

#include <SDL.h>

namespace rt::audio::sdl {

bool Init(std::string* error) {
    // SDL's audio brings up its event subsystem, which turns SIGINT and
    // SIGTERM into a quit event that only a window reads: without one (a
    // headless run) they keep their default action and end the process.
    const bool windowless = SDL_WasInit(SDL_INIT_EVENTS) == 0;
    if (windowless) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL2 takes the device buffer's size at the open, not from a hint.
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (windowless) SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    if (!started) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

std::string Driver() {
    const char* name = SDL_GetCurrentAudioDriver();
    return name != nullptr ? name : "";
}

uint32_t OpenPlayback(uint16_t frames, Callback callback, void* user, std::string* error) {
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = frames;
    wanted.callback = callback;
    wanted.userdata = user;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device plays.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        *error = SDL_GetError();
    }
    return device;
}

void Pause(uint32_t device, bool paused) { SDL_PauseAudioDevice(device, paused ? 1 : 0); }

void Close(uint32_t device) { SDL_CloseAudioDevice(device); }

} // namespace rt::audio::sdl
