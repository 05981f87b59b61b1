/*
 * Waits for proof that the graphics path works, then takes back what an earlier failed start left.
 * The two public methods run independently: StreamlineFrame counts its own calls, AfterPacing goes
 * by the caller's frame number. Both write through the references in the record, so the
 * application sees cleared flags and paths at once, and both take the marker away before they
 * touch hv.ini.
 */
#include "app/start_marker_upkeep.h"

#include <csignal>
#include <system_error>

#include "core/log.h"
#include "app/start_markers.h"

namespace hv {

StartMarkerUpkeep::StartMarkerUpkeep(StartMarkerRecord record, const char* crashTest, StartMarkerHooks hooks)
    : record_(record), crashTest_(crashTest != nullptr ? crashTest : ""), hooks_(std::move(hooks)) {
  if (!hooks_.removeD3d12Marker) hooks_.removeD3d12Marker = [] { RemoveD3d12StartMarker(); };
  // The same path as a real crash: the fault reaches the crash handler.
  if (!hooks_.crash) hooks_.crash = [] { std::raise(SIGSEGV); };
}

void StartMarkerUpkeep::Save() { SaveProgramSettings(record_.settingsPath, record_.settings, record_.runOnly); }

void StartMarkerUpkeep::StreamlineFrame() {
  if (record_.streamlineMarker.empty()) return;
  // Counts only while a marker path is set; clearing the path below keeps later frames from
  // getting this far.
  if (++streamlineFrames_ != 600) return;
  std::error_code ec;
  std::filesystem::remove(record_.streamlineMarker, ec);
  record_.streamlineMarker.clear();
  LogInfo("streamline: 600 frames rendered, start marker removed");
  auto& interrupted = record_.settings.upscaling.dlssg_interrupted;
  if (interrupted != 0 && !record_.settingsPath.empty()) {
    interrupted = 0;
    Save();
    LogInfo("streamline: ran after the interrupted start (hv.ini dlssg_interrupted = 0)");
  }
}

void StartMarkerUpkeep::AfterPacing(std::uint64_t frame) {
  // Frame 5 comes before the removal at 120, so the marker is still on disk when the crash hits.
  if (frame == 5 && record_.d3d12MarkerPending && crashTest_ == "d3d12frames") {
    LogInfo("crash test: d3d12frames");
    hooks_.crash();
  }
  if (!record_.d3d12MarkerPending || frame < 120) return;
  record_.d3d12MarkerPending = false;
  hooks_.removeD3d12Marker();
  LogInfo("rendering api: DirectX 12 drew 120 frames, start marker removed");
  auto& display = record_.settings.display;
  if ((display.d3d12_crashed == 0 && display.d3d12_interrupted == 0 && !display.d3d12_auto_fallback) ||
      record_.settingsPath.empty()) {
    return;
  }
  if (display.d3d12_crashed != 0)
    LogInfo("rendering api: DirectX 12 ran, the earlier crash no longer keeps it off (hv.ini d3d12_crashed = 0)");
  if (display.d3d12_interrupted != 0)
    LogInfo("rendering api: DirectX 12 ran after the interrupted start (hv.ini d3d12_interrupted = 0)");
  // Undoes the switch EvaluateD3d12StartMarker made; a player who was not on DirectX 12 then has
  // no such flag and keeps the current choice.
  if (display.d3d12_auto_fallback) {
    display.rendering_api = "d3d12";
    LogInfo("rendering api: the automatic switch to Vulkan is undone, hv.ini rendering_api = d3d12 again");
  }
  display.d3d12_crashed = 0;
  display.d3d12_interrupted = 0;
  display.d3d12_auto_fallback = false;
  Save();
}

}  // namespace hv
