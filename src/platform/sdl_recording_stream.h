// SDL3's audio stream opened on a recording device (SDL_OpenAudioDeviceStream
// on a recording device without a callback, SDL_GetAudioStreamAvailable,
// SDL_GetAudioStreamData, SDL_ResumeAudioStreamDevice,
// SDL_DestroyAudioStream) over SDL2's queued audio of a device opened for
// capture: the device records into SDL's queue and the program takes the
// samples out. Signed 16-bit mono only, at the rate asked for: SDL converts
// from whatever the device records.
//
// One thread uses a stream at a time; opening and destroying may happen on
// any thread (the microphone opens devices on a thread of its own).
#pragma once

#include "platform/sdl_devices.h"

namespace hv::sdl {

class RecordingStream;

// SDL3's SDL_AUDIO_DEVICE_DEFAULT_RECORDING: the system's default recording
// device.
inline constexpr AudioDeviceId kDefaultRecordingDevice = 0xFFFFFFFEu;

// Opens `device` (an id of GetAudioRecordingDevices, or
// kDefaultRecordingDevice) paused, recording signed 16-bit mono at `rate`.
// Null on failure (GetError says why).
RecordingStream* OpenRecordingStream(AudioDeviceId device, int rate);
// Closes the device too.
void DestroyRecordingStream(RecordingStream* stream);
bool ResumeRecordingStream(RecordingStream* stream);
// Bytes recorded and not yet taken.
int GetRecordingStreamAvailable(RecordingStream* stream);
// Takes up to `bytes` bytes (whole samples) into `data`; the number taken,
// -1 on failure.
int GetRecordingStreamData(RecordingStream* stream, void* data, int bytes);
// The stream's device is still there (not removed).
bool RecordingStreamDevicePresent(RecordingStream* stream);

}  // namespace hv::sdl
