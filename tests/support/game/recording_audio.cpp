/*
 * Turns audio calls into lines of text in `calls`, in the order they arrive, and plays nothing.
 * Functions that start a sound also hand out the next id from `nextId`, which the header's
 * IsPlaying treats as playing until StopPlaying puts it into `stopped`. Positions are written out
 * at the moment of the call, so a line keeps the place even if the object moves afterwards. The
 * texts are what tests compare, so a changed format changes their expectations too.
 */
#include "support/game/recording_audio.h"

#include <fmt/format.h>

#include "game/stages/stage.h"

namespace hv::test {

namespace {
std::string Where(game::GameObject object) {
  return object ? fmt::format(" at ({:.2f} {:.2f} {:.2f})", object->x, object->y, object->z) : std::string();
}
}  // namespace

game::PlayingId RecordingAudio::PostEvent(std::string_view eventName, game::GameObject object) {
  calls.push_back(fmt::format("PostEvent {}{}", eventName, Where(object)));
  return nextId++;
}

game::PlayingId RecordingAudio::PostEventId(std::uint32_t eventId, game::GameObject object) {
  // Ids are written in hexadecimal with their prefix: event 255 becomes "PostEventId 0xff".
  calls.push_back(fmt::format("PostEventId {:#x}{}", eventId, Where(object)));
  return nextId++;
}

game::PlayingId RecordingAudio::PlayWav(std::vector<std::uint8_t> soundFile, game::GameObject object) {
  // The size has to be written before the move below, which takes the bytes out of `soundFile`.
  calls.push_back(fmt::format("PlayWav {} bytes{}", soundFile.size(), Where(object)));
  wavs.push_back(std::move(soundFile));
  // Pushed for every file, null included, so `wavPlaces[i]` belongs to `wavs[i]`. The object is
  // kept as passed, not its coordinates, so it may only be read while the caller's position lives.
  wavPlaces.push_back(object);
  return nextId++;
}

game::PlayingId RecordingAudio::PlayWavAs(std::vector<std::uint8_t> soundFile, std::string_view donorEvent,
                                          game::GameObject object) {
  // Shares `wavs` and `wavPlaces` with PlayWav; only the text tells the two apart. Here too the
  // size is read before the move.
  calls.push_back(fmt::format("PlayWavAs {} {} bytes{}", donorEvent, soundFile.size(), Where(object)));
  wavs.push_back(std::move(soundFile));
  wavPlaces.push_back(object);
  return nextId++;
}

void RecordingAudio::SetListener(const game::Vec3& p, const game::Vec3& f, const game::Vec3& u) {
  // Two decimals hide small differences: 1.004 and 1.001 both read 1.00.
  calls.push_back(fmt::format("SetListener ({:.2f} {:.2f} {:.2f}) ({:.2f} {:.2f} {:.2f}) ({:.2f} {:.2f} {:.2f})", p.x,
                              p.y, p.z, f.x, f.y, f.z, u.x, u.y, u.z));
}

void RecordingAudio::Update(double elapsedSeconds) { calls.push_back(fmt::format("Update {:.4f}", elapsedSeconds)); }

void RecordingAudio::LoadStageSounds(const game::Stage& stage) { calls.push_back("LoadStageSounds " + stage.name); }

void RecordingAudio::UnloadStageSounds(const game::Stage& stage) {
  calls.push_back("UnloadStageSounds " + stage.name);
}

void RecordingAudio::Footstep(int foot, game::GameObject object) {
  calls.push_back(fmt::format("Footstep {}{}", foot, Where(object)));
}

void RecordingAudio::AnimEvent(std::string_view eventName, std::uint64_t motionKey, game::GameObject object) {
  calls.push_back(fmt::format("AnimEvent {} {:#x}{}", eventName, motionKey, Where(object)));
}

void RecordingAudio::Reset() { calls.push_back("Reset"); }

game::PlayingId RecordingAudio::PostEventWithMedia(std::string_view eventName, std::vector<std::uint32_t> values,
                                                  game::GameObject object) {
  std::string list;
  // Each value brings its own leading space, so an empty list leaves the line with just the event
  // and its place.
  for (std::uint32_t v : values) list += fmt::format(" {:#x}", v);
  calls.push_back(fmt::format("PostEventWithMedia {}{}{}", eventName, list, Where(object)));
  return nextId++;
}

void RecordingAudio::StopPlaying(game::PlayingId playing, float fadeSeconds) {
  calls.push_back(fmt::format("StopPlaying {} {:.2f}", playing, fadeSeconds));
  // The id counts as stopped at once, whatever the fade time. Ids that were never handed out are
  // accepted as well.
  stopped.insert(playing);
}

void RecordingAudio::SetRtpc(std::string_view parameter, float value) {
  calls.push_back(fmt::format("SetRtpc {} {:.2f}", parameter, value));
}

game::PlayingId RecordingAudio::PostEventOnChannel(std::uint32_t channel, std::string_view eventName,
                                                  game::GameObject object) {
  calls.push_back(fmt::format("PostEventOnChannel {} {}{}", channel, eventName, Where(object)));
  return nextId++;
}

game::PlayingId RecordingAudio::PostEventIdOnChannel(std::uint32_t channel, std::uint32_t eventId, game::GameObject object) {
  calls.push_back(fmt::format("PostEventIdOnChannel {} {:#x}{}", channel, eventId, Where(object)));
  return nextId++;
}

void RecordingAudio::SetChannelPosition(std::uint32_t channel, game::GameObject object) {
  calls.push_back(fmt::format("SetChannelPosition {}{}", channel, Where(object)));
}

std::vector<std::string> RecordingAudio::Starting(std::string_view prefix) const {
  std::vector<std::string> out;
  // Matches at the start of the line only. "PostEvent" also finds PostEventId and
  // PostEventOnChannel lines; a trailing space in the prefix narrows it to the one call.
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

game::PlayingId PartlySilentAudio::PostEvent(std::string_view eventName, game::GameObject object) {
  if (silent.count(std::string(eventName)) > 0) {
    // The silent answer leaves `nextId` alone, so the next event that starts gets the id it would
    // have had anyway. The place is not recorded here.
    calls.push_back(fmt::format("PostEvent {} (not started)", eventName));
    return 0;
  }
  return RecordingAudio::PostEvent(eventName, object);
}

}  // namespace hv::test
