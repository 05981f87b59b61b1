// The program's session: the steps of its end, which ShutDownSession
// (app/loop/session_shutdown.h) calls.
#include "app/program_session.h"

namespace hv {

void ProgramSession::ClosePads() {
  if (pads_ != nullptr) pads_->Close();
}

std::pair<int, int> ProgramSession::ScriptExpectations() const {
  const game::ScriptDevices* devices = script_ != nullptr ? script_->Devices() : nullptr;
  if (devices == nullptr) return {0, 0};
  return {devices->ExpectationsCounted(), devices->ExpectationsFailed()};
}

void ProgramSession::ShutDownSound() {
  // A date still running at the quit holds the game's sound for its music
  // and loops, and its destructor stops them: it goes now, while that sound
  // stands, not with the game after the sound is gone. Its held saves were
  // written already; no ending runs.
  ui_.date = nullptr;
  game_.date.reset();
  game_.SetAudio(nullptr);
  if (sound_ != nullptr) sound_->Shutdown();
  sound_ = nullptr;
}

void ProgramSession::WaitGpuIdle() {
  if (app_.renderer.device() != nullptr) app_.renderer.device()->WaitIdle();
}

void ProgramSession::ClearEffectsHooks() {
  if (vfx_ != nullptr) ClearEffectHooks(app_.scene);
}

void ProgramSession::JoinWarmup() {
  warmup_.CancelRemaining();
  warmup_.Join();
}

void ProgramSession::ShutDownEffects() {
  if (vfx_ != nullptr) vfx_->Release();
  vfx_ = nullptr;
}

void ProgramSession::ClearUiHooks() {
  app_.renderer.overlay = nullptr;
  app_.renderer.uiVisible = nullptr;
}

void ProgramSession::EndWindowsHdr() {
  hdr_.Exit();
  hdrServices_.JoinQuery();
}

}  // namespace hv
