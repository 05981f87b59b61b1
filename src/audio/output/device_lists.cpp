/*
 * Builds the playback device list and the helpers that interpret device names. SDL's devices are
 * collected first, then matched by name against the render endpoints, and the resulting records
 * feed both the choice of an output and the log text. Controller recognition works purely on the
 * endpoint name, through a case-insensitive substring search. The UTF-8 and UTF-16 converters
 * reject malformed text as a whole instead of replacing bad parts. The functions keep no state
 * between calls.
 */
#include "audio/output/device_lists.h"

#include <algorithm>

#include "platform/sdl.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_devices.h"

namespace hv {

// Both ids must match. The results 1 and 2 are the same numbers EndpointBelongsToPad takes as
// padKind, so the two functions have to change together.
int SonyPadKind(std::uint16_t vendorId, std::uint16_t productId) {
  if (vendorId != 0x054C) return 0;
  switch (productId) {
    case 0x05C4:
    case 0x09CC:
      return 1;
    case 0x0CE6:
    case 0x0DF2:
      return 2;
    default:
      return 0;
  }
}

}  // namespace hv

namespace hv::audio {
namespace {

// Only 'A' to 'Z' change, so the bytes of multi-byte UTF-8 characters pass through untouched and
// no locale is involved.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<PlaybackDeviceInfo> ListRenderEndpoints() { return {}; }  // Core Audio exists only on Windows

std::string DefaultPlaybackDeviceName() {
  if (!sdl::WasInit(sdl::kInitAudio)) return {};
  return sdl::GetDefaultAudioPlaybackDeviceName().value_or(std::string());
}

std::vector<PlaybackDeviceInfo> ListPlaybackDevices(std::vector<std::uint32_t>* ids) {
  // Cleared before the early return, so a caller that reuses its vector never keeps ids from an
  // earlier listing.
  if (ids) ids->clear();
  if (!sdl::WasInit(sdl::kInitAudio)) return {};
  const std::vector<PlaybackDeviceInfo> endpoints = ListRenderEndpoints();
  const std::string defaultName = DefaultPlaybackDeviceName();
  std::vector<SdlPlaybackDevice> devices;
  for (const sdl::AudioDeviceId id : sdl::GetAudioPlaybackDevices()) {
    SdlPlaybackDevice device;
    device.id = id;
    device.name = sdl::GetAudioDeviceName(id).value_or(std::string());
    const std::optional<sdl::AudioSpec> format = sdl::GetAudioDeviceFormat(id);
    // A device whose format can't be read stays in the list with 0 channels; it can still be
    // chosen by name.
    device.channels = format ? format->channels : 0;
    devices.push_back(std::move(device));
  }
  return JoinPlaybackDevices(devices, endpoints, defaultName, ids);
}

// Keeps the returned records and `ids` in step: record i belongs to ids[i]. MainOutput::Open
// depends on that when it turns a chosen index into an SDL id.
std::vector<PlaybackDeviceInfo> JoinPlaybackDevices(const std::vector<SdlPlaybackDevice>& devices,
                                                    const std::vector<PlaybackDeviceInfo>& endpoints,
                                                    std::string_view defaultName, std::vector<std::uint32_t>* ids) {
  if (ids) ids->clear();
  std::vector<PlaybackDeviceInfo> out;
  for (const SdlPlaybackDevice& device : devices) {
    // Skipped before either push, so a nameless device leaves no gap between the two lists.
    if (device.name.empty()) continue;
    PlaybackDeviceInfo info;
    info.name = device.name;
    info.channels = device.channels;
    const PlaybackDeviceInfo* match = nullptr;
    // Counts instead of stopping at the first hit, because two endpoints both called "Speakers"
    // can't be told apart by name. Such a device gets no endpoint id.
    int matches = 0;
    for (const PlaybackDeviceInfo& endpoint : endpoints) {
      if (endpoint.name != device.name) continue;
      ++matches;
      match = &endpoint;
    }
    if (matches == 1) {
      info.endpointId = match->endpointId;
      info.isDefault = match->isDefault;
    } else {
      // Without a unique endpoint only the name decides, so two devices that share the default's
      // name are both flagged as default.
      info.isDefault = device.name == defaultName;
    }
    out.push_back(std::move(info));
    if (ids) ids->push_back(device.id);
  }
  return out;
}

OutputChoice ChooseOutputDevice(const std::vector<PlaybackDeviceInfo>& devices, std::string_view chosenName) {
  OutputChoice choice;
  if (chosenName.empty()) return choice;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // The comparison is exact, including case; among devices with equal names the first listed one
    // wins.
    if (devices[i].name != chosenName) continue;
    choice.status = OutputChoiceStatus::Chosen;
    choice.index = i;
    choice.hasIndex = true;
    return choice;
  }
  // index stays 0 here, which is also a valid position, so callers must look at status or hasIndex
  // before using it.
  choice.status = OutputChoiceStatus::ChosenMissing;
  return choice;
}

// The texts are sentence fragments. LogMainOutput appends " device" to the two default cases, so
// their endings matter.
std::string_view OutputChoiceText(OutputChoiceStatus status) {
  switch (status) {
    case OutputChoiceStatus::Chosen: return "chosen in the settings";
    case OutputChoiceStatus::ChosenMissing: return "the chosen device is not connected, so the system default";
    default: return "the system default";
  }
}

std::string DescribePlaybackDevices(const std::vector<PlaybackDeviceInfo>& devices) {
  if (devices.empty()) return "none";
  std::string out;
  for (const PlaybackDeviceInfo& device : devices) {
    if (!out.empty()) out += "; ";
    out += "'" + device.name + "' (" + std::to_string(device.channels) + " ch";
    if (!device.endpointId.empty()) out += ", id " + device.endpointId;
    if (device.isDefault) out += ", system default";
    if (const ControllerEndpoint kind = ControllerEndpointKind(device.name); kind != ControllerEndpoint::None) {
      out += ", ";
      out += ControllerEndpointName(kind);
      out += " controller";
    }
    out += ")";
  }
  return out;
}

ControllerEndpoint ControllerEndpointKind(std::string_view name) {
  // This test must come first: a name such as "Xbox Wireless Controller" contains "Wireless
  // Controller" and would otherwise be taken for a DualShock 4.
  if (name.size() >= 4 && (name.find("Xbox") != std::string_view::npos || name.find("XBOX") != std::string_view::npos))
    return ControllerEndpoint::None;
  if (EndpointBelongsToPad(2, name)) return ControllerEndpoint::DualSense;
  if (EndpointBelongsToPad(1, name)) return ControllerEndpoint::DualShock4;
  return ControllerEndpoint::None;
}

std::string_view ControllerEndpointName(ControllerEndpoint kind) {
  switch (kind) {
    case ControllerEndpoint::DualSense: return "DualSense";
    case ControllerEndpoint::DualShock4: return "DualShock 4";
    default: return "none";
  }
}

bool EndpointBelongsToPad(int padKind, std::string_view name) {
  if (padKind == 2) return ContainsIgnoreCase(name, "DualSense");
  // The second test keeps the kinds apart: "DualSense Wireless Controller" contains both phrases
  // and belongs to kind 2 only.
  if (padKind == 1) return ContainsIgnoreCase(name, "Wireless Controller") && !ContainsIgnoreCase(name, "DualSense");
  return false;
}

bool ContainsIgnoreCase(std::string_view text, std::string_view needle) {
  // The size check makes sure at least one starting position exists. A 5-character text and a
  // 3-character needle give positions 0 to 2.
  if (needle.empty() || needle.size() > text.size()) return false;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same; ++i) same = FoldAscii(text[at + i]) == FoldAscii(needle[i]);
    if (same) return true;
  }
  return false;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The length test comes first, so text[i + 1] is read only when it exists. A high surrogate
      // without its low half voids the whole result.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
      // Each half carries 10 bits, and ++i consumes the second one. D83C DFAE gives 0x10000 +
      // (0x3C << 10) + 0x3AE = 0x1F3AE, written below as F0 9F 8E AE.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[++i]) - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};  // a lone low surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // char may be signed, so bytes from 0x80 up are made unsigned before they are compared and
  // masked.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t lead = byte(i);
    std::uint32_t c = 0;
    std::size_t length = 0;
    // The smallest value that needs this length. C0 80 decodes to 0, below the minimum of 0x80,
    // and is rejected.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      c = lead, length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1Fu, length = 2, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0Fu, length = 3, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07u, length = 4, minimum = 0x10000;
    } else {
      // Reached by a continuation byte in lead position (0x80 to 0xBF) and by 0xF8 and above.
      return {};
    }
    // Checked before the loop reads ahead, so a sequence cut off at the end of the text is
    // refused, not read past.
    if (i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return {};
      c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past Unicode are invalid.
    if (c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {};
    // Splits the value back into two 10-bit halves: 0x1F3AE less 0x10000 is 0xF3AE, giving D83C
    // and DFAE.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

}  // namespace hv::audio
