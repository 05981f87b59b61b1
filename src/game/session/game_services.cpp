// Sound posting and the session's small services.
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/name_hash.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

// PlaySoundIdOnNerith and PlaceNerithEmitter must use the same channel, or moving the emitter
// would not reach the sounds played on it.
constexpr std::uint32_t kNerithEmitter = 1;


}  // namespace

// The event is logged before the audio check, so a run without audio still shows which sounds were
// asked for. An empty name is neither logged nor posted; 0 means nothing plays.
PlayingId Game::PlaySound(std::string_view eventName, const std::optional<glm::vec3>& position) {
  if (eventName.empty()) return 0;
  const std::string suffix =
      position ? fmt::format(" at ({:.2f} {:.2f} {:.2f})", position->x, position->y, position->z) : std::string();
  LogInfo("sound: {}{}", eventName, suffix);
  if (!audio_) return 0;
  return audio_->PostEvent(eventName, position ? &*position : nullptr);
}

PlayingId Game::PlaySoundId(std::uint32_t eventId) {
  LogInfo("sound: id {:#x}", eventId);
  if (!audio_) return 0;
  return audio_->PostEventId(eventId, nullptr);
}

PlayingId Game::PlaySoundIdAt(std::uint32_t eventId, const glm::vec3& position) {
  LogInfo("sound: id {:#x} at ({:.2f} {:.2f} {:.2f})", eventId, position.x, position.y, position.z);
  if (!audio_) return 0;
  return audio_->PostEventId(eventId, &position);
}

PlayingId Game::PlaySoundIdOnNerith(std::uint32_t eventId, const glm::vec3& position) {
  LogInfo("sound: id {:#x} on Nerith at ({:.2f} {:.2f} {:.2f})", eventId, position.x, position.y, position.z);
  if (!audio_) return 0;
  return audio_->PostEventIdOnChannel(kNerithEmitter, eventId, &position);
}

void Game::PlaceNerithEmitter(const glm::vec3& position) {
  if (audio_) audio_->SetChannelPosition(kNerithEmitter, &position);
}

void Game::SetAudio(GameAudio* audio) {
  // The old audio's callback holds this game's pointer, so it is removed before the switch. The
  // captions are then set again on the new audio, which needs audio_ assigned first.
  if (audio_ && audio_ != audio) audio_->SetCaptionCallback({});
  audio_ = audio;
  SetSoundCaptions(soundCaptions.Enabled());
}

void Game::SetSoundCaptions(bool on) {
  // The choice is kept even without audio; SetAudio applies it once there is one.
  soundCaptions.SetEnabled(on);
  if (!audio_) return;
  if (!on) {
    audio_->SetCaptionCallback({});
    return;
  }
  audio_->SetCaptionCallback([this](std::uint32_t eventId, std::optional<Vec3> position) {
    SoundPlace place;
    if (position) place = {position->x, position->y, position->z, true};
    soundCaptions.Post(eventId, place);
  });
}

// The id is cleared in the caller's variable, even without audio, so a repeated stop does nothing.
void Game::StopSound(PlayingId& playing, float fadeSeconds) {
  if (playing != 0 && audio_) audio_->StopPlaying(playing, fadeSeconds);
  playing = 0;
}

int Game::GamePlusTierOverride() {
  // Read once, at the first call; later changes to the variable go unseen. Unset or empty gives
  // -1, no override, while text that is no number parses as 0 and so forces tier 0.
  static const int tier = [] {
    const char* text = std::getenv("HV_GAMEPLUS_TIER");
    if (!text || !*text) return -1;
    return static_cast<int>(std::strtol(text, nullptr, 10));
  }();
  return tier;
}

// Game+ not being in force beats the override. Otherwise an override of 5 gives 5, and without one
// a finished save with 3 finishes gives 3.
int Game::GamePlusTier() const {
  if (!gamePlusInForce) return 0;
  const int tier = GamePlusTierOverride();
  if (tier >= 0) return tier;
  return finished ? static_cast<int>(finishes) : 0;
}

// Without now, only the choice changes and GamePlusTier keeps answering by the mode in force.
void Game::SetGamePlus(bool on, bool now) {
  gamePlusChoice = on;
  if (now) gamePlusInForce = on;
}

void Game::RegisterAnimSound(std::string_view keyText, std::string name) {
  animSounds[HashName48(keyText)] = std::move(name);
}

// The shifts scramble the seed, which must not be 0: zero stays zero and would return lower every
// time. The scaled value is below 1, so upper is excluded: for upper 10 and lower 4, a scrambled
// seed at half its range gives 4 + 3 = 7. Equal bounds return that bound.
int Game::RandomInt(int upper, int lower) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(upper) - static_cast<std::uint32_t>(lower));
  return lower + static_cast<int>(static_cast<double>(seed) * (1.0 / 4294967296.0) * static_cast<double>(span));
}

}  // namespace hv::game
