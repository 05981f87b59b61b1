// The report on the last graphics start, made before the window is created:
// when the previous process died inside one of its graphics start steps, its
// graphics-starting.txt is still there. This start reports what it says and,
// when the death happened inside the Vulkan loader (which loads every driver
// and every implicit layer of other programs), runs without the implicit
// Vulkan layers; once the device then starts, hv.ini keeps them off.
//
// Implicit layers across starts (L = hv.ini vulkan_implicit_layers, marker
// from a Vulkan loader step "instance", "devices", "window" or "device"):
//   no marker                       layers as L says
//   marker with layers on, L != 0   layers off (retry); after a device: L = 0
//   marker with layers on, L = 0    layers off
//   marker with layers off          L = 1 again when it was 0; layers on
//
// The layers are switched off through the loader's VK_LOADER_LAYERS_DISABLE
// with the entry "~implicit~".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

struct Settings;
struct RunOnlyDisplay;

struct GraphicsStartMarker {
  bool present = false;
  std::string api;
  std::string step;  // "?" when missing or empty
  std::string time;
  int pid = 0;
  bool layersOff = false;  // only for exactly "1"
};

// graphics-starting.txt beside the settings file; empty without a settings path.
std::filesystem::path GraphicsStartMarkerPathFor(const std::filesystem::path& settingsPath);

// The marker's fields from its text: "key=value" lines (split at the first
// "="; lines without "=", empty lines and lines beginning with ";" are
// skipped; keys match exactly, other keys are ignored; nothing is trimmed).
// `present` is set.
GraphicsStartMarker ParseGraphicsStartMarker(std::string_view text);

// The bytes of a marker file that are read; the rest is ignored.
inline constexpr std::size_t kGraphicsStartMarkerReadLimit = 4096;

// Reads the marker (its first kGraphicsStartMarkerReadLimit bytes) and
// removes the file. Not present for an empty path or a missing file.
GraphicsStartMarker ReadGraphicsStartMarker(const std::filesystem::path& path);

// "instance", "devices", "window" and "device".
bool IsVulkanLoaderStep(std::string_view step);

struct LastStartDecision {
  bool layersOff = false;  // the implicit Vulkan layers are off this start
  bool retry = false;      // off because the last start died in the loader
  // The marker is the live one of another copy that is starting now: this
  // start writes no marker of its own, which would overwrite that one and
  // then be removed at the end of this start.
  bool otherCopyStarting = false;
};

struct LastStartServices {
  // Shows the warning box about the last start; empty: an SDL message box.
  std::function<void(const std::string& title, const std::string& text)> warningBox;
  // The system's error reports (hours, maximum); empty: QueryApplicationErrorEvents.
  std::function<std::vector<std::string>(double hours, int max)> queryEvents;
  // Whether a pid is another running copy of this program; empty: the system's answer.
  std::function<bool(long pid)> isRunningCopy;
};

// Reads and removes the marker at `markerPath`, reports it (log, error
// reports, a box for a Vulkan marker unless start messages are off) and
// decides the layers; a changed vulkan_implicit_layers is saved to
// `settingsPath`. `logFolder` holds hv-previous.log and the crash dumps: when
// that log holds the game's own exit and no evidence of a crash (a start
// ended by a signal from outside), the marker is only logged and the layers
// stay as hv.ini says. The live marker of another copy that is starting now
// is left where it is, nothing is reported or changed, and the decision says
// so (otherCopyStarting).
LastStartDecision ReportLastGraphicsStart(Settings& settings, const std::filesystem::path& settingsPath,
                                          const std::filesystem::path& markerPath,
                                          const std::filesystem::path& logFolder,
                                          const LastStartServices& services = {});

// VK_LOADER_LAYERS_DISABLE's value with the implicit layers off: the current
// value, a "," when it is not empty, and "~implicit~".
std::string LoaderLayersDisableValue(std::string_view current);

// For a Vulkan start: switches the implicit layers off in this process when
// `decision` says so (logging "vulkan: VK_LOADER_LAYERS_DISABLE={} for this
// process ({})"), then applies and logs the implicit-layer policy.
void ApplyImplicitLayerEnvironment(const LastStartDecision& decision);

// After a successful device start without the layers for a retry: hv.ini
// vulkan_implicit_layers = 0 (saved, with this run's command-line display
// values put back). True when it was recorded.
bool RecordLayersOffAfterDevice(Settings& settings, const std::filesystem::path& settingsPath,
                                RunOnlyDisplay& runOnly, bool retry);

}  // namespace hv
