/*
 * Builds and tears down the sound engine and connects it to a playback device or to offline
 * rendering. Init loads the banks into a new engine, queues the starting parameters and may open
 * an output, whose callbacks pull sound from the engine through a raw pointer. The output must
 * therefore close before the engine is destroyed, an order Shutdown keeps. An open output also
 * decides who renders: while there is one, the offline calls give silence.
 */
#include "audio/sound/sound_system.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "audio/banks/bank_set.h"
#include "audio/banks/sound_package.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/audio_names.h"
#include "audio/output/main_output.h"
#include "platform/env.h"

namespace hv::audio {

SoundSystem::SoundSystem() : SoundSystem(SystemDeviceLayer()) {}

SoundSystem::SoundSystem(DeviceLayer& layer) : layer_(layer) {}

SoundSystem::~SoundSystem() {
  // Shutdown only closes and frees; nothing in it throws, and the destructor
  // is noexcept, so a throw would end the process rather than escape.
  Shutdown();
}

bool SoundSystem::Init(Vfs& vfs, bool openDevice, bool surround) {
  // Starting from an empty state means that a failed load below leaves no engine, which the other
  // methods take as the sign to do nothing.
  Shutdown();
  vfs_ = &vfs;
  auto banks = std::make_unique<BankSet>();
  std::string error;
  if (!banks->LoadAll(vfs, ResidentPackages(), &error)) {
    LogError("audio: {}", error);
    return false;
  }
  LogInfo("audio: {} banks, {} media", banks->BankCount(), banks->MediaCount());
  engine_ = std::make_unique<SoundEngine>(std::move(banks));
  // The engine must exist by now, as SetRtpc does nothing without one. The environment comes next
  // so that its parameter is queued after this one, and the device last, so that both are queued
  // before its first render.
  SetRtpc("volumeRtpc", 1.0f, 0);
  ApplyEnvironment();
  if (openDevice) OpenDevice(surround);
  return true;
}

void SoundSystem::ApplyEnvironment() {
  soloEvent_ = 0;
  if (EnvIsSet("HV_SOLO_EVENT")) {
    const std::string solo = GetEnv("HV_SOLO_EVENT");
    soloEvent_ = HashName32(solo);
    LogInfo("audio: only {} ({:08X}) is posted", solo, soloEvent_);
  }
  const std::string setting = GetEnv("HV_SET_RTPC");
  const std::size_t equals = setting.find('=');
  // The text is split at the first equals sign: "123=0.5" sets parameter 123 to 0.5. The id must
  // be a decimal number; a name there reads as 0. Text without an equals sign is ignored.
  if (equals != std::string::npos) {
    // strtol and strtod: leading spaces and a sign accepted, 0 without a number.
    const std::string idText = setting.substr(0, equals);
    const std::string valueText = setting.substr(equals + 1);
    const auto id = static_cast<std::uint32_t>(std::strtol(idText.c_str(), nullptr, 10));
    const auto value = static_cast<float>(std::strtod(valueText.c_str(), nullptr));
    SetRtpc(id, value, 0);
    LogInfo("audio: game parameter {} set to {}", id, value);
  }
}

// May be called repeatedly or before Init, since each step accepts an empty state; Init and the
// destructor rely on this. The callbacks and the post observer stay set for the next engine.
void SoundSystem::Shutdown() {
  CloseOutput();
  engine_.reset();
  objects_.clear();
  {
    std::lock_guard lock(positionsLock_);
    positions_.clear();
  }
  registrations_ = 0;
  frozen_ = false;
}

bool SoundSystem::OpenDevice(bool surround) {
  if (!engine_) return false;
  // An open device is kept and `surround` ignored; changing the layout takes Reopen, which closes
  // first for this reason.
  if (output_) return true;
  auto output = std::make_unique<MainOutput>(layer_);
  SoundEngine* engine = engine_.get();
  const bool opened = output->Open(
      kOutputRate, surround,
      [engine](float* out, unsigned frames, unsigned channels) { engine->Render(out, frames, channels); },
      [engine](float* out, unsigned frames, AudioObjectMix& mix) { engine->RenderWithObjects(out, frames, mix); });
  if (!opened) {
    LogWarn("audio: no playback device, offline rendering only");
    return false;
  }
  // Stored only after a successful open, so a non-null output_ means an open device and, as an
  // engine was required above, a live engine. CloseOutput uses engine_ untested on that ground.
  output_ = std::move(output);
  return true;
}

bool SoundSystem::Reopen(bool surround) {
  if (!engine_) return false;
  CloseOutput();
  return OpenDevice(surround);
}

void SoundSystem::CloseOutput() {
  if (!output_) return;
  output_->Close();
  output_.reset();
  // The render thread has stopped: the last block's motor levels must not
  // go on being sent to the pads.
  engine_->ClearRumble();
}

void SoundSystem::ReopenIfDeviceChanged(bool surround, std::uint64_t now) {
  // Without an output nothing is polled, so after a failed reopen this does nothing until
  // OpenDevice or Reopen succeeds.
  if (!output_ || !output_->PollDeviceChanges(now)) return;
  if (Reopen(surround)) {
    LogInfo("audio: playback device opened again: {}", output_->DeviceName());
  } else {
    LogInfo("audio: playback device opened again: none, offline rendering only");
  }
}

bool SoundSystem::HasOutputDevice() const { return output_ != nullptr; }

std::string SoundSystem::DeviceName() const { return output_ ? output_->DeviceName() : std::string(); }

void SoundSystem::RenderOffline(float* out, std::uint32_t frames) { RenderOffline(out, frames, 2); }

void SoundSystem::RenderOffline(float* out, std::uint32_t frames, std::uint32_t channels) {
  if (!engine_ || output_) {
    // The count is widened before multiplying, so large requests do not wrap at 32 bits; 256
    // frames of 2 channels clear 512 floats.
    std::fill_n(out, std::size_t{frames} * channels, 0.0f);
    return;
  }
  engine_->Render(out, frames, channels);
}

void SoundSystem::RenderObjectsOffline(float* out, std::uint32_t frames, AudioObjectMix& mix) {
  if (!engine_ || output_) {
    std::fill_n(out, std::size_t{frames} * 8, 0.0f);
    // Clearing the bed is not enough: a count left from an earlier render would make the caller
    // play old objects.
    mix.count = 0;
    return;
  }
  engine_->RenderWithObjects(out, frames, mix);
}

void SoundSystem::SetFrozen(bool frozen) {
  // The flag is kept even without an engine, but Init starts with Shutdown, which clears it, so a
  // freeze has to be set after Init.
  frozen_ = frozen;
  if (engine_) engine_->SetMuted(frozen);
}

std::uint64_t SoundSystem::FramesPlayed() const { return engine_ ? engine_->FramesPlayed() : 0; }
std::uint64_t SoundSystem::FrameClock() const { return engine_ ? engine_->FrameClock() : 0; }

}  // namespace hv::audio
