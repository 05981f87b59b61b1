// The frame loop's side of the start markers: once the risky graphics path
// has proven itself by rendering frames, its marker goes and the hv.ini flags
// that an earlier failure left are cleared (DirectX 12 after 120 frames,
// Streamline's DLSS Frame Generation after 600 windowed frames). Also the
// crash test that dies with the DirectX 12 marker still in place.
//
// Main thread only. Each marker is removed at most once per run; a missing
// marker file is fine. Without a settings file nothing is saved and the
// flags stay as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/settings_file.h"
#include "settings/settings.h"

namespace hv {

// The parts of the application record the markers touch.
struct StartMarkerRecord {
  Settings& settings;
  const std::filesystem::path& settingsPath;   // empty: no hv.ini
  std::filesystem::path& streamlineMarker;      // empty: none written at this start
  bool& d3d12MarkerPending;
  RunOnlyDisplay& runOnly;  // what a save puts back of hv.ini's display values
};

struct StartMarkerHooks {
  std::function<void()> removeD3d12Marker;  // default: RemoveD3d12StartMarker
  std::function<void()> crash;              // default: the process's crash path (SIGSEGV)
};

class StartMarkerUpkeep {
 public:
  // `crashTest`: HV_TEST_CRASH (null when unset).
  StartMarkerUpkeep(StartMarkerRecord record, const char* crashTest, StartMarkerHooks hooks = {});

  // A windowed frame without VR while Streamline is loaded: the 600th such
  // frame removes the Streamline marker.
  void StreamlineFrame();
  // After the frame's pacing, with the frame counter: the crash test on
  // frame 5 and the DirectX 12 marker from frame 120 on.
  void AfterPacing(std::uint64_t frame);

 private:
  void Save();

  StartMarkerRecord record_;
  std::string crashTest_;
  StartMarkerHooks hooks_;
  std::uint64_t streamlineFrames_ = 0;
};

}  // namespace hv
