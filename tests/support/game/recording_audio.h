// A game audio that records every call as one line of text ("PostEvent
// Play_x at (1.00 2.00 3.00)") and answers with playing ids counted from 1.
// Tests decide which ids still play.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "game/audio_interface/game_audio.h"

namespace hv::test {

class RecordingAudio : public game::GameAudio {
 public:
  game::PlayingId PostEvent(std::string_view eventName, game::GameObject object) override;
  game::PlayingId PostEventId(std::uint32_t eventId, game::GameObject object) override;
  bool IsEventPlaying(std::string_view eventName) override { return playingEvents.count(std::string(eventName)) > 0; }
  bool IsPlaying(game::PlayingId playing) override { return playing != 0 && stopped.count(playing) == 0; }
  bool IsEventIdPlaying(std::uint32_t eventId) override { return playingEventIds.count(eventId) > 0; }
  void SetListener(const game::Vec3& position, const game::Vec3& front, const game::Vec3& up) override;
  void Update(double elapsedSeconds) override;
  void LoadStageSounds(const game::Stage& stage) override;
  void UnloadStageSounds(const game::Stage& stage) override;
  void Footstep(int foot, game::GameObject object) override;
  void AnimEvent(std::string_view eventName, std::uint64_t motionKey, game::GameObject object) override;
  void Reset() override;
  game::PlayingId PostEventWithMedia(std::string_view eventName, std::vector<std::uint32_t> values,
                                    game::GameObject object) override;
  void StopPlaying(game::PlayingId playing, float fadeSeconds) override;
  // Recorded as "PlayWav <bytes> bytes at (...)"; the file is kept in `wavs`
  // and its position pointer in `wavPlaces`.
  game::PlayingId PlayWav(std::vector<std::uint8_t> soundFile, game::GameObject object) override;
  // Recorded as "PlayWavAs <donor> <bytes> bytes at (...)"; the file is kept
  // in `wavs` and its position pointer in `wavPlaces`.
  game::PlayingId PlayWavAs(std::vector<std::uint8_t> soundFile, std::string_view donorEvent,
                            game::GameObject object) override;
  void SetRtpc(std::string_view parameter, float value) override;
  game::PlayingId PostEventOnChannel(std::uint32_t channel, std::string_view eventName,
                                     game::GameObject object) override;
  game::PlayingId PostEventIdOnChannel(std::uint32_t channel, std::uint32_t eventId, game::GameObject object) override;
  void SetChannelPosition(std::uint32_t channel, game::GameObject object) override;
  void SetCaptionCallback(game::CaptionCallback callback) override {
    calls.push_back(callback ? "SetCaptionCallback set" : "SetCaptionCallback empty");
  }

  // The recorded lines that begin with `prefix`.
  std::vector<std::string> Starting(std::string_view prefix) const;

  std::vector<std::string> calls;
  std::vector<std::vector<std::uint8_t>> wavs;
  std::vector<game::GameObject> wavPlaces;
  std::set<std::string> playingEvents;  // answers of IsEventPlaying
  std::set<std::uint32_t> playingEventIds;  // answers of IsEventIdPlaying
  std::set<game::PlayingId> stopped;    // ids that no longer play
  game::PlayingId nextId = 1;
};

// A recording audio whose events named in `silent` never start: they are
// recorded with " (not started)" and answered with playing id 0.
class PartlySilentAudio : public RecordingAudio {
 public:
  game::PlayingId PostEvent(std::string_view eventName, game::GameObject object) override;

  std::set<std::string> silent;
};

}  // namespace hv::test
