/*
 * Connects the device interface to the real system by passing each call straight to the SDL
 * wrappers, the device lists or the device start. The layer keeps no data of its own and adds no
 * checks, so results and failures reach the caller just as the called function gives them. Code
 * that needs the real devices gets the shared instance from the function at the end.
 */
#include "audio/output/device_layer.h"

#include "devices/device_threads.h"
#include "display/platform_report.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"

namespace hv::audio {

// The `hv::` prefix is required: inside the class the bare name would find this member first, and
// it would call itself without end. The same holds for the `audio::` calls below that share their
// member's name.
bool SdlDeviceLayer::IsAudioStartRunning() { return hv::IsAudioStartRunning(); }
bool SdlDeviceLayer::EnsureAudioStarted() { return hv::EnsureAudioStarted(); }
std::string SdlDeviceLayer::AudioDriverList() { return hv::AudioDriverList(); }
std::string SdlDeviceLayer::GetError() { return sdl::GetError(); }
void SdlDeviceLayer::LogAudioReport() { hv::LogAudioDevices(false); }
std::vector<PlaybackDeviceInfo> SdlDeviceLayer::ListPlaybackDevices(std::vector<std::uint32_t>* ids) {
  return audio::ListPlaybackDevices(ids);
}
std::vector<std::uint32_t> SdlDeviceLayer::PlaybackDeviceIds() { return sdl::GetAudioPlaybackDevices(); }
std::optional<std::string> SdlDeviceLayer::DeviceName(std::uint32_t id) { return sdl::GetAudioDeviceName(id); }
std::string SdlDeviceLayer::DefaultPlaybackDeviceName() { return audio::DefaultPlaybackDeviceName(); }
std::vector<PlaybackDeviceInfo> SdlDeviceLayer::ListRenderEndpoints() { return audio::ListRenderEndpoints(); }
std::optional<sdl::AudioSpec> SdlDeviceLayer::DeviceFormat(std::uint32_t id) { return sdl::GetAudioDeviceFormat(id); }
// The id returned here is the one to pass as `opened` to the close, resume, presence and bind
// calls; `id` names the device to open.
std::uint32_t SdlDeviceLayer::OpenDevice(std::uint32_t id, const sdl::AudioSpec& format) {
  return sdl::OpenAudioDevice(id, format);
}
void SdlDeviceLayer::CloseDevice(std::uint32_t opened) { sdl::CloseAudioDevice(opened); }
bool SdlDeviceLayer::ResumeDevice(std::uint32_t opened) { return sdl::ResumeAudioDevice(opened); }
bool SdlDeviceLayer::DevicePresent(std::uint32_t opened) { return sdl::AudioDevicePresent(opened); }
DeviceLayer::StreamHandle SdlDeviceLayer::CreateStream(const sdl::AudioSpec& input) {
  return sdl::CreateAudioStream(input);
}
void SdlDeviceLayer::DestroyStream(StreamHandle stream) { sdl::DestroyAudioStream(stream); }
bool SdlDeviceLayer::BindStream(std::uint32_t opened, StreamHandle stream) {
  return sdl::BindAudioStream(opened, stream);
}
void SdlDeviceLayer::UnbindStream(StreamHandle stream) { sdl::UnbindAudioStream(stream); }
bool SdlDeviceLayer::StreamFormat(StreamHandle stream, sdl::AudioSpec* input, sdl::AudioSpec* output) {
  return sdl::GetAudioStreamFormat(stream, input, output);
}
bool SdlDeviceLayer::SetStreamFormat(StreamHandle stream, const sdl::AudioSpec& input) {
  return sdl::SetAudioStreamFormat(stream, input);
}
bool SdlDeviceLayer::SetStreamGetCallback(StreamHandle stream, sdl::AudioStreamCallback callback, void* userdata) {
  return sdl::SetAudioStreamGetCallback(stream, callback, userdata);
}
bool SdlDeviceLayer::PutStreamData(StreamHandle stream, const void* data, int bytes) {
  return sdl::PutAudioStreamData(stream, data, bytes);
}

DeviceLayer& SystemDeviceLayer() {
  // Built on the first call, once even if several threads arrive together, and kept until the
  // process exits. Callers borrow the reference and must not delete it.
  static SdlDeviceLayer layer;
  return layer;
}

}  // namespace hv::audio
