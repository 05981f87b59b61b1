// Thin wrappers over SDL2 shaped like the SDL3 calls the program uses, so a
// move to SDL3 changes only this layer.
#pragma once

#include <cstdint>
#include <string>

namespace hv::sdl {

using MainFunction = int (*)(int argc, char** argv);

// SDL3's SDL_RunApp: prepares SDL's main and calls `main` with the process's
// UTF-8 arguments, returning its result.
int RunApp(int argc, char** argv, MainFunction main);

// Subsystem flags for Init (SDL's values).
inline constexpr std::uint32_t kInitVideo = 0x00000020u;
inline constexpr std::uint32_t kInitAudio = 0x00000010u;
inline constexpr std::uint32_t kInitJoystick = 0x00000200u;
inline constexpr std::uint32_t kInitGamepad = 0x00002000u;

// SDL_Init: true on success (SDL3's bool result).
bool Init(std::uint32_t flags);
void Quit();
// SDL_GetError's text.
std::string GetError();
// SDL_SetHint with normal priority.
bool SetHint(const char* name, const char* value);

inline constexpr std::uint32_t kMessageBoxError = 0x00000010u;
inline constexpr std::uint32_t kMessageBoxWarning = 0x00000020u;
inline constexpr std::uint32_t kMessageBoxInformation = 0x00000040u;

// SDL_ShowSimpleMessageBox without a parent window; false when no box could
// be shown (no display).
bool ShowSimpleMessageBox(std::uint32_t flags, const std::string& title, const std::string& message);

// SDL_GetCurrentVideoDriver, or an empty text.
std::string CurrentVideoDriver();

}  // namespace hv::sdl
