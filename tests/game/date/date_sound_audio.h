// The recording game audio of the date's sound tests, with the date music
// and the scare's stream: "PlayMedia <frames> frames" and "PlayWav <bytes>
// bytes" lines, the media kept, and events that can be made to fail (their
// post records the line and answers 0).
#pragma once

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "support/game/recording_audio.h"

namespace hv::test {

class DateSoundAudio : public RecordingAudio {
 public:
  game::PlayingId PostEvent(std::string_view eventName, game::GameObject object) override {
    const game::PlayingId id = RecordingAudio::PostEvent(eventName, object);
    return failingEvents.count(std::string(eventName)) > 0 ? 0 : id;
  }
  game::PlayingId PostEventId(std::uint32_t eventId, game::GameObject object) override {
    const game::PlayingId id = RecordingAudio::PostEventId(eventId, object);
    return failingEventIds.count(eventId) > 0 ? 0 : id;
  }
  game::PlayingId PlayMedia(game::SharedMedia media, game::GameObject) override {
    calls.push_back(fmt::format("PlayMedia {} frames", media != nullptr ? media->FrameCount() : 0));
    medias.push_back(std::move(media));
    return nextId++;
  }
  game::PlayingId PlayWav(std::vector<std::uint8_t> soundFile, game::GameObject) override {
    calls.push_back(fmt::format("PlayWav {} bytes", soundFile.size()));
    wavs.push_back(std::move(soundFile));
    return nextId++;
  }

  std::set<std::string> failingEvents;
  std::set<std::uint32_t> failingEventIds;
  std::vector<game::SharedMedia> medias;
};

}  // namespace hv::test
