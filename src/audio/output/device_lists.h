// Playback device lists and their names: SDL's playback devices joined with
// the Windows render endpoints by name, the choice of the device the
// settings name, the log texts of choices and lists, and the recognition of
// a game controller's own audio endpoint. A failed SDL or OS call gives an
// empty list, an empty name or 0 channels; nothing here logs.
//
// On Linux the Windows endpoint list is empty, so no device has an endpoint
// id; JoinPlaybackDevices takes both lists so the join can be tested anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// A game controller's kind from its USB ids: 0 not a Sony pad, 1 DualShock 4,
// 2 DualSense.
int SonyPadKind(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace hv

namespace hv::audio {

struct PlaybackDeviceInfo {
  std::string name;
  std::string endpointId;  // empty when no single endpoint of that name exists
  int channels = 0;        // 0 when unknown
  bool isDefault = false;
};

enum class OutputChoiceStatus : std::uint8_t {
  SystemDefault = 0,   // no device is chosen
  Chosen = 1,          // the chosen device is listed
  ChosenMissing = 2,   // a device is chosen but not listed: the default plays
};

struct OutputChoice {
  OutputChoiceStatus status = OutputChoiceStatus::SystemDefault;
  std::size_t index = 0;
  bool hasIndex = false;  // only with Chosen
};

enum class ControllerEndpoint : std::uint8_t { None = 0, DualSense = 1, DualShock4 = 2 };

// One device as SDL lists it, before the join.
struct SdlPlaybackDevice {
  std::uint32_t id = 0;
  std::string name;
  int channels = 0;
};

// The active Windows render endpoints (name = friendly name, channels 0);
// empty where there are none (always on Linux).
std::vector<PlaybackDeviceInfo> ListRenderEndpoints();
// SDL's name of its default playback device; empty when SDL's audio is not
// up or it has none.
std::string DefaultPlaybackDeviceName();
// SDL's playback devices joined with the endpoints; `ids`, when given,
// receives each record's SDL device id in the same order.
std::vector<PlaybackDeviceInfo> ListPlaybackDevices(std::vector<std::uint32_t>* ids = nullptr);
// The join: devices without a name are skipped; a device whose name exactly
// one endpoint has takes that endpoint's id and default flag, any other is
// the default when its name equals `defaultName`.
std::vector<PlaybackDeviceInfo> JoinPlaybackDevices(const std::vector<SdlPlaybackDevice>& devices,
                                                    const std::vector<PlaybackDeviceInfo>& endpoints,
                                                    std::string_view defaultName, std::vector<std::uint32_t>* ids);

// The first device of exactly that name; an empty name is the default.
OutputChoice ChooseOutputDevice(const std::vector<PlaybackDeviceInfo>& devices, std::string_view chosenName);
std::string_view OutputChoiceText(OutputChoiceStatus status);
// "'Speakers' (2 ch, id X, system default); ..." or "none".
std::string DescribePlaybackDevices(const std::vector<PlaybackDeviceInfo>& devices);

ControllerEndpoint ControllerEndpointKind(std::string_view name);
std::string_view ControllerEndpointName(ControllerEndpoint kind);
bool EndpointBelongsToPad(int padKind, std::string_view name);
// ASCII letters compare without case; an empty needle is never contained.
bool ContainsIgnoreCase(std::string_view text, std::string_view needle);

// UTF-16 and UTF-8; an empty or invalid input gives an empty result.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace hv::audio
