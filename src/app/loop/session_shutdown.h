// The end of a game session, once the last frame ran: what is closed in
// which order, and the process's result.
//
// Order: a survival night still running is stopped, paid and written back
// to hv.ini (the sound and the pads still stand); options changed since the
// last save are saved, and the saves a running date holds are written (the
// date never ends on its own here); the microphone, the
// controller speaker route, the pads; the input
// script's summary; the audio capture; a date still running (its sounds
// stopped while the game's sound stands) and the game's sound; the GPU waits
// until idle; the effects' scene-renderer hooks are cleared; the pipeline warm-up
// is joined and the effects pass releases its GPU objects; the renderer's UI
// hooks are cleared; the game UI releases its GPU objects; the result is
// decided (an audio capture not written fails the run); Windows HDR is
// handed back. The owner then destroys the session's objects in the
// reverse order of their construction, the game last.
//
// A template over the session so that a recording double can watch the
// order. The session provides, in order of use:
//   EndNight(), WriteHeldSaves(), CloseMicrophone(), CloseControllerSpeaker(), ClosePads(),
//   ScriptExpectations() -> std::pair<int, int> (counted, failed),
//   WriteAudioCapture() -> bool (false: a capture asked for was not written),
//   ShutDownSound(), WaitGpuIdle(), ClearEffectsHooks(), JoinWarmup(),
//   ShutDownEffects(), ClearUiHooks(), ShutDownUi(), EndWindowsHdr().
#pragma once

#include <utility>

#include "core/log.h"

namespace hv {

// The result of a run that reached its end: 3 when an input-script
// expectation failed, else 1 when the audio capture asked for could not be
// written (a job that checks the exit code must not take the run for a
// success), else 0.
template <class Session>
int ShutDownSession(Session& s) {
  s.EndNight();
  s.WriteHeldSaves();
  s.CloseMicrophone();
  s.CloseControllerSpeaker();
  s.ClosePads();
  const auto [counted, failed] = s.ScriptExpectations();
  if (counted > 0) LogInfo("input script: {} expectations, {} failed", counted, failed);
  const bool captureWritten = s.WriteAudioCapture();
  if (!captureWritten) {
    LogError("audio capture: the capture asked for could not be written; the run ends with an error");
  }
  s.ShutDownSound();
  s.WaitGpuIdle();
  s.ClearEffectsHooks();
  s.JoinWarmup();
  s.ShutDownEffects();
  s.ClearUiHooks();
  s.ShutDownUi();
  const int result = failed > 0 ? 3 : !captureWritten ? 1 : 0;
  s.EndWindowsHdr();
  return result;
}

}  // namespace hv
