// What the main output asks of SDL and of the device start, as one interface
// so that the output's choices (layouts, fall-backs, polls) can be tested
// against a fake. The calls are SDL3's in shape; SdlDeviceLayer forwards them
// to the platform layer (src/platform/sdl_audio.h) and the device start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/output/device_lists.h"
#include "platform/sdl_audio.h"

namespace hv::audio {

class DeviceLayer {
 public:
  using StreamHandle = sdl::AudioStream*;
  virtual ~DeviceLayer() = default;

  virtual bool IsAudioStartRunning() = 0;
  virtual bool EnsureAudioStarted() = 0;
  virtual std::string AudioDriverList() = 0;
  virtual std::string GetError() = 0;
  // SDL's audio report without the recording devices.
  virtual void LogAudioReport() = 0;

  virtual std::vector<PlaybackDeviceInfo> ListPlaybackDevices(std::vector<std::uint32_t>* ids) = 0;
  virtual std::vector<std::uint32_t> PlaybackDeviceIds() = 0;
  virtual std::optional<std::string> DeviceName(std::uint32_t id) = 0;
  virtual std::string DefaultPlaybackDeviceName() = 0;
  virtual std::vector<PlaybackDeviceInfo> ListRenderEndpoints() = 0;
  virtual std::optional<sdl::AudioSpec> DeviceFormat(std::uint32_t id) = 0;

  virtual std::uint32_t OpenDevice(std::uint32_t id, const sdl::AudioSpec& format) = 0;
  virtual void CloseDevice(std::uint32_t opened) = 0;
  virtual bool ResumeDevice(std::uint32_t opened) = 0;
  // False once SDL has stopped the opened device (SDL2 stops one that was
  // removed, and it stays silent even when the device is listed again).
  virtual bool DevicePresent(std::uint32_t opened) = 0;
  virtual StreamHandle CreateStream(const sdl::AudioSpec& input) = 0;
  virtual void DestroyStream(StreamHandle stream) = 0;
  virtual bool BindStream(std::uint32_t opened, StreamHandle stream) = 0;
  virtual void UnbindStream(StreamHandle stream) = 0;
  virtual bool StreamFormat(StreamHandle stream, sdl::AudioSpec* input, sdl::AudioSpec* output) = 0;
  virtual bool SetStreamFormat(StreamHandle stream, const sdl::AudioSpec& input) = 0;
  virtual bool SetStreamGetCallback(StreamHandle stream, sdl::AudioStreamCallback callback, void* userdata) = 0;
  virtual bool PutStreamData(StreamHandle stream, const void* data, int bytes) = 0;
};

// The real layer: SDL through src/platform and the device start of src/app.
class SdlDeviceLayer : public DeviceLayer {
 public:
  bool IsAudioStartRunning() override;
  bool EnsureAudioStarted() override;
  std::string AudioDriverList() override;
  std::string GetError() override;
  void LogAudioReport() override;
  std::vector<PlaybackDeviceInfo> ListPlaybackDevices(std::vector<std::uint32_t>* ids) override;
  std::vector<std::uint32_t> PlaybackDeviceIds() override;
  std::optional<std::string> DeviceName(std::uint32_t id) override;
  std::string DefaultPlaybackDeviceName() override;
  std::vector<PlaybackDeviceInfo> ListRenderEndpoints() override;
  std::optional<sdl::AudioSpec> DeviceFormat(std::uint32_t id) override;
  std::uint32_t OpenDevice(std::uint32_t id, const sdl::AudioSpec& format) override;
  void CloseDevice(std::uint32_t opened) override;
  bool ResumeDevice(std::uint32_t opened) override;
  bool DevicePresent(std::uint32_t opened) override;
  StreamHandle CreateStream(const sdl::AudioSpec& input) override;
  void DestroyStream(StreamHandle stream) override;
  bool BindStream(std::uint32_t opened, StreamHandle stream) override;
  void UnbindStream(StreamHandle stream) override;
  bool StreamFormat(StreamHandle stream, sdl::AudioSpec* input, sdl::AudioSpec* output) override;
  bool SetStreamFormat(StreamHandle stream, const sdl::AudioSpec& input) override;
  bool SetStreamGetCallback(StreamHandle stream, sdl::AudioStreamCallback callback, void* userdata) override;
  bool PutStreamData(StreamHandle stream, const void* data, int bytes) override;
};

// The layer of the process: an SdlDeviceLayer.
DeviceLayer& SystemDeviceLayer();

}  // namespace hv::audio
