// The "Settings (F10)" window: a small developer window over the game that
// edits a few hv.ini keys (window mode, v-sync, mouse, dead zone, vibration,
// camera tilt, volume, microphone), the upscaling selection, and offers the
// progress reset. Every change takes effect at once on the running objects
// (through SettingsWindowTargets) and hv.ini is written once, when the window
// ends in a frame that changed something; v-sync applies at the next start.
//
// The window keeps no state beyond Dear ImGui's; the settings record is the
// model. Dear ImGui, main thread only, between a frame's NewFrame and
// EndFrame.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/panels/upscaling_panel.h"
#include "settings/settings.h"
#include "input/pads/rumble.h"

namespace hv {

// The running objects a change is applied to.
class SettingsWindowTargets {
 public:
  virtual ~SettingsWindowTargets() = default;
  // The window mode, marked as chosen by the player, applied to the window.
  virtual void ApplyWindowMode(int mode) = 0;
  // The gamepad manager: mouse scale (radians of look per mouse unit), dead
  // zone, vibration with its extended-rumble flags, running rumble stopped.
  virtual void SetMouseScale(float scale) = 0;
  virtual void SetDeadZone(float deadZone) = 0;
  virtual void SetVibration(bool on, ExtendedRumble flags) = 0;
  virtual void StopRumble() = 0;
  virtual std::size_t OpenPads() = 0;
  // The player controller's camera tilt.
  virtual void SetCameraTilt(float tilt) = 0;
  // The master volume, when the game's sound is open (else nothing).
  virtual void SetVolume(float volume) = 0;
  // The names of the audio recording devices; nameless devices left out.
  virtual std::vector<std::string> RecordingDevices() = 0;
  // The game still has a save to write to.
  virtual bool HasSave() = 0;
  // Deletes the save; true when something was deleted. The game writes no
  // save afterwards until the next start.
  virtual bool ResetProgress() = 0;
  // The upscaling section's host and renderer answers.
  virtual UpscalePanelSource& Upscaling() = 0;
};

// The window's "Delete": the game's progress reset, after which the game
// writes no save until the next start (its save folder is cleared), so the
// next start is a first boot as the window promises. A reset that deleted
// nothing leaves saving as it was. True when something was deleted.
template <class Game>
bool ResetProgressUntilNextStart(Game& game) {
  const bool deleted = game.ResetProgress();
  if (deleted) game.saveStore.folder.clear();
  return deleted;
}

// Draws the window and applies its changes; writes hv.ini at `settingsPath`
// (none when empty) when something changed. `selection` is the running
// upscaling selection the section edits in place; only the fields a change
// touched are stored into `settings`, so values forced for this run stay out
// of hv.ini. True when something changed this frame.
bool DrawSettingsWindow(Settings& settings, const std::filesystem::path& settingsPath, UpscaleSelection& selection,
                        SettingsWindowTargets& targets);

}  // namespace hv
