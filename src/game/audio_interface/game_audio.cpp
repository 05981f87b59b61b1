/*
 * Gives GameAudio defaults that do nothing: the queries answer false, empty or nullopt, the play
 * calls return 0, and the setters and stops ignore their arguments. The two channel posts differ,
 * as they forward to PostEvent and PostEventId and pass on the id those return. No state is kept
 * between calls.
 */
#include "game/audio_interface/game_audio.h"

#include <utility>

namespace hv::game {

// Owning arguments are parameters by value: they are released when these
// defaults return, whatever the caller handed over.

bool GameAudio::IsEventIdPlaying(std::uint32_t) { return false; }
void GameAudio::LoadStageSounds(const Stage&) {}
void GameAudio::UnloadStageSounds(const Stage&) {}
void GameAudio::Footstep(int, GameObject) {}
void GameAudio::AnimEvent(std::string_view, std::uint64_t, GameObject) {}
void GameAudio::StopAll() {}
void GameAudio::Reset() {}
PlayingId GameAudio::PlayWav(std::vector<std::uint8_t>, GameObject) { return 0; }
PlayingId GameAudio::PlayWavAs(std::vector<std::uint8_t>, std::string_view, GameObject) { return 0; }
PlayingId GameAudio::PlayMedia(SharedMedia, GameObject) { return 0; }
PlayingId GameAudio::PlayMediaAs(SharedMedia, std::uint32_t, GameObject) { return 0; }
SharedMedia GameAudio::FindMedia(std::uint32_t) { return {}; }
PlayingId GameAudio::PostEventWithMedia(std::string_view, std::vector<std::uint32_t>, GameObject) { return 0; }
void GameAudio::SeekPlaying(PlayingId, float) {}
void GameAudio::StopPlaying(PlayingId, float) {}
void GameAudio::SetState(std::string_view, std::string_view) {}
void GameAudio::SetRtpc(std::string_view, float) {}
// The channel number is dropped, so posts on different channels become the same PostEvent call.
PlayingId GameAudio::PostEventOnChannel(std::uint32_t, std::string_view eventName, GameObject object) {
  return PostEvent(eventName, object);
}
PlayingId GameAudio::PostEventIdOnChannel(std::uint32_t, std::uint32_t eventId, GameObject object) {
  return PostEventId(eventId, object);
}
void GameAudio::SetChannelPosition(std::uint32_t, GameObject) {}
void GameAudio::SetCaptionCallback(CaptionCallback) {}
// An empty optional lets a caller tell that there is no count, as opposed to a count of 0 frames.
std::optional<std::uint64_t> GameAudio::OutputFramesPlayed() { return std::nullopt; }

}  // namespace hv::game
