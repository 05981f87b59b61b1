// SDL3's playback model over SDL2: a logical device opened by id with a
// format, and an audio stream bound to it that the device pulls from. The
// stream takes 32-bit float frames of its input format and converts them
// (SDL2's SDL_AudioStream) to what the device plays; when the device needs
// more than the stream holds, it asks the stream's get-callback for the
// missing input bytes first, then takes what there is and plays silence for
// the rest (also while nothing is bound).
//
// Threads: open, close, create, bind, unbind and destroy on one thread (the
// game's); the get-callback runs on SDL's device thread and may call
// PutAudioStreamData. Bind, unbind, destroy, close and format changes hold
// the device's lock, so no callback runs during them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sdl_audio_format.h"
#include "platform/sdl_devices.h"

namespace hv::sdl {


class AudioStream;
// (userdata, stream, additional input bytes wanted, total bytes wanted)
using AudioStreamCallback = void (*)(void* userdata, AudioStream* stream, int additional, int total);

// The format of a listed device (SDL_GetAudioDeviceSpec), of the default
// device (SDL_GetDefaultAudioInfo) or of an opened device (what SDL gave it);
// empty when SDL cannot tell.
std::optional<AudioSpec> GetAudioDeviceFormat(AudioDeviceId id);
// SDL's name of the default playback device; empty when it has none.
std::optional<std::string> GetDefaultAudioPlaybackDeviceName();

// Opens `device` (kDefaultPlaybackDevice for the default) paused, in
// 32-bit float at format's rate and channels; SDL may change only the channel
// count. 0 on failure (GetError says why).
AudioDeviceId OpenAudioDevice(AudioDeviceId device, const AudioSpec& format);
void CloseAudioDevice(AudioDeviceId opened);
bool ResumeAudioDevice(AudioDeviceId opened);
// The name of what an opened device plays on; empty for the default device
// when SDL names no default.
std::optional<std::string> OpenedAudioDeviceName(AudioDeviceId opened);
// False once SDL has stopped an opened device, and for an unknown id. SDL2
// stops a device that was removed: it plays nothing from then on, even when
// a device of the same name is listed again (under the same id, see
// AudioDeviceId).
bool AudioDevicePresent(AudioDeviceId opened);

// A stream of `input` frames (32-bit float only); null on failure.
AudioStream* CreateAudioStream(const AudioSpec& input);
// Unbinds it first when bound.
void DestroyAudioStream(AudioStream* stream);
bool BindAudioStream(AudioDeviceId opened, AudioStream* stream);
void UnbindAudioStream(AudioStream* stream);
// The input format and, when bound, the device's format as output.
bool GetAudioStreamFormat(AudioStream* stream, AudioSpec* input, AudioSpec* output);
bool SetAudioStreamFormat(AudioStream* stream, const AudioSpec& input);
bool SetAudioStreamGetCallback(AudioStream* stream, AudioStreamCallback callback, void* userdata);
// Adds input bytes (whole frames of the input format).
bool PutAudioStreamData(AudioStream* stream, const void* data, int bytes);

}  // namespace hv::sdl
