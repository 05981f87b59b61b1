/*
 * Plays float audio by letting each opened SDL2 device pull from at most one stream.
 * OpenAudioDevice enters a device in a mutex-guarded table, BindAudioStream joins a stream to it
 * and builds the converter between their formats, and ResumeAudioDevice starts the pulling. From
 * then on DeviceCallback runs on SDL's thread, calls the stream's get-callback when the converter
 * holds too little, and drains the converter into the device's buffer. Device and stream point to
 * each other, and what the callback reads changes under SDL's device lock.
 */
#include "platform/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads.h"

namespace hv::sdl {

// Lives from CreateAudioStream to DestroyAudioStream. While it is bound, the device thread reads
// converter, callback and userdata.
class AudioStream {
 public:
  AudioSpec input;
  SDL_AudioStream* converter = nullptr;  // input -> the bound device's format
  AudioDeviceId device = 0;              // bound to, 0 when not
  AudioStreamCallback callback = nullptr;
  void* userdata = nullptr;
};

namespace {

// SDL holds this record's address as the callback's userdata, so the record must outlast the SDL
// device.
struct OpenedDevice {
  SDL_AudioDeviceID sdl = 0;
  AudioSpec format;        // what SDL gave
  std::string name;      // empty for the default device
  AudioStream* stream = nullptr;
  std::vector<Uint8> scratch;
};

struct OpenedTable {
  std::mutex mutex;  // the table itself; callbacks hold only SDL's device lock
  AudioDeviceId next = 1;
  std::map<AudioDeviceId, std::unique_ptr<OpenedDevice>> devices;
};

OpenedTable& Opened() {
  static OpenedTable table;
  return table;
}

// The pointer is used after the mutex is released and is valid until CloseAudioDevice removes the
// entry, so a lookup's user and a close must not overlap.
OpenedDevice* FindOpened(AudioDeviceId id) {
  OpenedTable& table = Opened();
  std::lock_guard lock(table.mutex);
  const auto it = table.devices.find(id);
  return it == table.devices.end() ? nullptr : it->second.get();
}

// Samples are 4-byte floats: a stereo frame takes 8 bytes.
int FrameBytes(const AudioSpec& format) { return format.channels * 4; }

// Rebuilds the stream's converter for its input and its device's format.
bool RebuildConverter(AudioStream& stream, const AudioSpec& output) {
  // Input still queued in the old converter is lost here. If the new one cannot be made, the
  // pointer is null, which DeviceCallback plays as silence and PutAudioStreamData refuses.
  if (stream.converter) SDL_FreeAudioStream(stream.converter);
  stream.converter = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(stream.input.channels), stream.input.freq,
                                        AUDIO_F32SYS, static_cast<Uint8>(output.channels), output.freq);
  return stream.converter != nullptr;
}

// SDL2's pull callback: asks the bound stream for what is missing, then
// takes the device's bytes; silence for the rest. SDL starts the thread it
// runs on, so the thread's signal stack is reserved at its first call.
void SDLCALL DeviceCallback(void* userdata, Uint8* out, int length) {
  ReserveSignalStack();
  auto* device = static_cast<OpenedDevice*>(userdata);
  // Zero bytes are silence in float samples, so an early return or a short read needs no further
  // filling.
  std::memset(out, 0, static_cast<std::size_t>(length));
  AudioStream* stream = device->stream;
  if (!stream || !stream->converter) return;
  const int available = SDL_AudioStreamAvailable(stream->converter);
  if (available < length && stream->callback) {
    const int outFrameBytes = FrameBytes(device->format);
    // Rounds up to whole device frames, then counts them in the input's frame size; the rates do
    // not enter. With length 8192, 1000 bytes available, a stereo device and mono input, (7192 +
    // 7) / 8 gives 899 frames and 3596 bytes are asked for.
    const int missingFrames = (length - available + outFrameBytes - 1) / outFrameBytes;
    const int additional = missingFrames * FrameBytes(stream->input);
    stream->callback(stream->userdata, stream, additional, additional);
  }
  const int got = SDL_AudioStreamGet(stream->converter, out, length);
  if (got < 0) std::memset(out, 0, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<AudioSpec> GetAudioDeviceFormat(AudioDeviceId id) {
  SDL_AudioSpec format{};
  // Tested before the flag bits, so that the default's id is not taken for an opened or listed
  // one.
  if (id == kDefaultPlaybackDevice) {
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0) return std::nullopt;
    SDL_free(name);
  } else if (id & kOpenedDeviceBit) {
    const OpenedDevice* device = FindOpened(id);
    if (!device) {
      SDL_SetError("unknown audio device %u", id);
      return std::nullopt;
    }
    return device->format;
  } else {
    const int index = AudioDeviceIndex(id);
    if (index < 0) {
      SDL_SetError("audio device %u is not listed", id);
      return std::nullopt;
    }
    if (SDL_GetAudioDeviceSpec(index, (id & kRecordingDeviceBit) ? 1 : 0, &format) != 0) return std::nullopt;
  }
  // SDL's own sample format is left out, since this layer opens devices as 32-bit float and SDL
  // converts.
  return AudioSpec{kAudioF32, format.channels, format.freq};
}

std::optional<std::string> GetDefaultAudioPlaybackDeviceName() {
  char* name = nullptr;
  SDL_AudioSpec format{};
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0 || name == nullptr) return std::nullopt;
  std::string out = name;
  SDL_free(name);
  if (out.empty()) return std::nullopt;
  return out;
}

AudioDeviceId OpenAudioDevice(AudioDeviceId device, const AudioSpec& format) {
  auto opened = std::make_unique<OpenedDevice>();
  if (device != kDefaultPlaybackDevice) {
    // GetAudioDeviceName never gives an empty name, so an empty opened->name is left to mean the
    // default device.
    std::optional<std::string> name = GetAudioDeviceName(device);
    if (!name) {
      SDL_SetError("audio device %u is not listed", device);
      return 0;
    }
    opened->name = std::move(*name);
  }
  SDL_AudioSpec want{};
  want.freq = format.freq;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = DeviceCallback;
  // Moving the unique_ptr into the table below does not change this address.
  want.userdata = opened.get();
  SDL_AudioSpec have{};
  // Rate and sample format are not among the allowed changes, so SDL converts those itself. The
  // device starts paused: no callback runs before the table entry exists.
  const SDL_AudioDeviceID sdlId = SDL_OpenAudioDevice(opened->name.empty() ? nullptr : opened->name.c_str(), 0, &want,
                                                      &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (sdlId == 0) return 0;
  opened->sdl = sdlId;
  opened->format = {kAudioF32, have.channels, have.freq};
  OpenedTable& table = Opened();
  // Locked only now, because naming an already opened device above goes through FindOpened, which
  // takes the same non-recursive mutex.
  std::lock_guard lock(table.mutex);
  const AudioDeviceId id = kOpenedDeviceBit | (table.next++ & ~(kOpenedDeviceBit | kRecordingDeviceBit));
  table.devices[id] = std::move(opened);
  return id;
}

void CloseAudioDevice(AudioDeviceId opened) {
  std::unique_ptr<OpenedDevice> device;
  {
    OpenedTable& table = Opened();
    std::lock_guard lock(table.mutex);
    const auto it = table.devices.find(opened);
    if (it == table.devices.end()) return;
    device = std::move(it->second);
    table.devices.erase(it);
  }
  // The table's mutex must be free here: a running get-callback that calls GetAudioStreamFormat
  // needs it, and the close would wait for that callback forever.
  SDL_CloseAudioDevice(device->sdl);  // waits for a running callback
  // The stream outlives its device; without this reset BindAudioStream would refuse it as already
  // bound.
  if (device->stream) device->stream->device = 0;
}

bool ResumeAudioDevice(AudioDeviceId opened) {
  OpenedDevice* device = FindOpened(opened);
  if (!device) {
    SDL_SetError("unknown audio device %u", opened);
    return false;
  }
  SDL_PauseAudioDevice(device->sdl, 0);
  return true;
}

std::optional<std::string> OpenedAudioDeviceName(AudioDeviceId opened) {
  const OpenedDevice* device = FindOpened(opened);
  if (!device) return std::nullopt;
  // A device opened as the default gets the name of SDL's present default, which may have changed
  // since the opening.
  if (!device->name.empty()) return device->name;
  return GetDefaultAudioPlaybackDeviceName();
}

bool AudioDevicePresent(AudioDeviceId opened) {
  const OpenedDevice* device = FindOpened(opened);
  return device != nullptr && SDL_GetAudioDeviceStatus(device->sdl) != SDL_AUDIO_STOPPED;
}

AudioStream* CreateAudioStream(const AudioSpec& input) {
  if (input.format != kAudioF32 || input.channels <= 0 || input.freq <= 0) {
    SDL_SetError("unsupported stream format");
    return nullptr;
  }
  auto* stream = new AudioStream;
  stream->input = input;
  return stream;
}

void DestroyAudioStream(AudioStream* stream) {
  if (!stream) return;
  // Must come before the frees: a running callback could still be using the converter.
  UnbindAudioStream(stream);
  if (stream->converter) SDL_FreeAudioStream(stream->converter);
  delete stream;
}

bool BindAudioStream(AudioDeviceId opened, AudioStream* stream) {
  OpenedDevice* device = FindOpened(opened);
  if (!device || !stream) {
    SDL_SetError("no such device or stream");
    return false;
  }
  // One stream per device and one device per stream; even the same pair must be unbound before it
  // is bound again.
  if (stream->device != 0 || device->stream != nullptr) {
    SDL_SetError("already bound");
    return false;
  }
  // Keeps the callback out while the converter is replaced and both ends of the link are set. If
  // the build fails, neither end is set.
  SDL_LockAudioDevice(device->sdl);
  const bool built = RebuildConverter(*stream, device->format);
  if (built) {
    device->stream = stream;
    stream->device = opened;
  }
  SDL_UnlockAudioDevice(device->sdl);
  return built;
}

void UnbindAudioStream(AudioStream* stream) {
  if (!stream || stream->device == 0) return;
  OpenedDevice* device = FindOpened(stream->device);
  if (device) {
    SDL_LockAudioDevice(device->sdl);
    // Once the lock is released, no callback can reach the stream. Its converter stays until a
    // later bind or the destroy frees it.
    device->stream = nullptr;
    SDL_UnlockAudioDevice(device->sdl);
  }
  stream->device = 0;
}

bool GetAudioStreamFormat(AudioStream* stream, AudioSpec* input, AudioSpec* output) {
  if (!stream) {
    SDL_SetError("no stream");
    return false;
  }
  if (input) *input = stream->input;
  if (output) {
    const OpenedDevice* device = stream->device ? FindOpened(stream->device) : nullptr;
    *output = device ? device->format : AudioSpec{};
  }
  return true;
}

bool SetAudioStreamFormat(AudioStream* stream, const AudioSpec& input) {
  if (!stream || input.format != kAudioF32 || input.channels <= 0 || input.freq <= 0) {
    SDL_SetError("unsupported stream format");
    return false;
  }
  OpenedDevice* device = stream->device ? FindOpened(stream->device) : nullptr;
  if (!device) {
    // Without a device there is no output format yet; BindAudioStream builds the converter from
    // this input.
    stream->input = input;
    return true;
  }
  SDL_LockAudioDevice(device->sdl);
  // Changed under the same lock as the converter, because the callback sizes its request by
  // stream->input.
  stream->input = input;
  const bool built = RebuildConverter(*stream, device->format);
  SDL_UnlockAudioDevice(device->sdl);
  return built;
}

bool SetAudioStreamGetCallback(AudioStream* stream, AudioStreamCallback callback, void* userdata) {
  if (!stream) {
    SDL_SetError("no stream");
    return false;
  }
  OpenedDevice* device = stream->device ? FindOpened(stream->device) : nullptr;
  // Function and userdata change as a pair, so the device thread never calls the new function with
  // the old userdata.
  if (device) SDL_LockAudioDevice(device->sdl);
  stream->callback = callback;
  stream->userdata = userdata;
  if (device) SDL_UnlockAudioDevice(device->sdl);
  return true;
}

bool PutAudioStreamData(AudioStream* stream, const void* data, int bytes) {
  if (!stream || !stream->converter) {
    SDL_SetError("stream not bound");
    return false;
  }
  // Takes no lock of its own; inside the get-callback, SDL's device thread already holds the
  // device's lock.
  return SDL_AudioStreamPut(stream->converter, data, bytes) == 0;
}

}  // namespace hv::sdl
