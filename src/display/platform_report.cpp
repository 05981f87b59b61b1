/*
 * Puts SDL's drivers, its audio devices and some environment variables into text for diagnosis.
 * The two Log functions write their lines themselves, while PlatformSummary only returns its text
 * to the caller. Empty answers are replaced by words such as "none" or "(unset)", so a log line
 * has no unexplained gap.
 */
#include "display/platform_report.h"

#include <vector>

#include "core/log.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"

namespace hv {
namespace {

// Takes the counting and naming functions as arguments, so the video and audio lists share one
// loop.
template <class CountFn, class NameFn>
std::string DriverList(CountFn count, NameFn name) {
  std::string text;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    const std::string driver = name(i);
    if (driver.empty()) continue;
    // Testing the text instead of the index keeps a skipped first driver from leaving a leading
    // comma.
    if (!text.empty()) text += ", ";
    text += driver;
  }
  return text.empty() ? std::string("none") : text;
}

std::string OrNone(std::string text) { return text.empty() ? std::string("none") : text; }

}  // namespace

std::string EnvAssignment(const char* name) {
  std::string value = GetEnv(name);
  // A variable set to an empty value also shows as "(unset)".
  if (value.empty()) value = "(unset)";
  return std::string(name) + "=" + value;
}

std::string VideoDriverList() { return DriverList(sdl::GetNumVideoDrivers, sdl::GetVideoDriver); }
std::string AudioDriverList() { return DriverList(sdl::GetNumAudioDrivers, sdl::GetAudioDriver); }

std::string AudioDeviceList(const sdl::AudioDeviceId* ids, int count) {
  if (ids == nullptr || count <= 0) return "none";
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += "; ";
    // A device without a name keeps its place as "?", so the entries still match the count: two
    // devices may read "Speakers; ?".
    const std::optional<std::string> name = sdl::GetAudioDeviceName(ids[i]);
    text += name ? *name : std::string("?");
  }
  return text;
}

void LogVideoDriver() {
  LogInfo("video: SDL driver {} (built in: {})", OrNone(sdl::CurrentVideoDriver()), VideoDriverList());
}

std::string PlatformSummary() {
  std::string hint = sdl::GetVideoDriverHint();
  if (hint.empty()) hint = "(unset)";
  const sdl::Version v = sdl::CompiledVersion();
  return fmt::format("SDL {}.{}.{}, video drivers built in: {}; SDL_VIDEO_DRIVER hint: {}; {}; {}; {}", v.major,
                     v.minor, v.micro, VideoDriverList(), hint, EnvAssignment("DISPLAY"),
                     EnvAssignment("WAYLAND_DISPLAY"), EnvAssignment("XDG_SESSION_TYPE"));
}

void LogAudioDevices(bool withRecording) {
  const std::string driver = OrNone(sdl::GetCurrentAudioDriver());
  const std::vector<sdl::AudioDeviceId> playback = sdl::GetAudioPlaybackDevices();
  LogInfo("audio: SDL driver {} (built in: {}), playback devices: {}", driver, AudioDriverList(),
          AudioDeviceList(playback.data(), static_cast<int>(playback.size())));
  // The recording devices are queried only on request and get a line of their own.
  if (withRecording) {
    const std::vector<sdl::AudioDeviceId> recording = sdl::GetAudioRecordingDevices();
    LogInfo("audio: recording devices: {}", AudioDeviceList(recording.data(), static_cast<int>(recording.size())));
  }
}

}  // namespace hv
