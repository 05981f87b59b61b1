// The records that pass between game threads and the sound engine's render
// thread: a queued request (EngineCommand), what the render side hands back
// (EngineNotification) and the engine's counters (EngineStatistics).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hv::audio {

class Media;

// The request kinds; the fields each one fills are listed beside it. Every
// other field of the command stays at its empty value.
enum class CommandKind : std::uint8_t {
  PostEvent = 0,                // playingId, gameObject, id = event, secondId = donor flag, idList = media ids, media
  PostDialogueEvent = 1,        // playingId, gameObject, id = dialogue event, idList = argument values
  StopPlayingId = 2,            // playingId, id = fade curve, value = fade ms
  StopAll = 3,                  // value = fade ms
  RegisterGameObject = 4,       // gameObject, name
  UnregisterGameObject = 5,     // gameObject
  SetPosition = 6,              // gameObject, position, front
  SetAuxSends = 7,              // gameObject, sends
  SetObstructionOcclusion = 8,  // gameObject, value = obstruction, secondValue = occlusion
  SetListener = 9,              // position, front, top
  SetState = 10,                // id = state group, secondId = state
  SetSwitch = 11,               // gameObject, id = switch group, secondId = switch
  SetGameParameter = 12,        // gameObject (0: global), id = game parameter, value
  ResetGameParameter = 13,      // gameObject (0: global), id = game parameter
  SeedRandom = 14,              // id = seed
  SetMasterVolume = 15,         // value = volume
  SeekPlayingId = 16,           // playingId, value = seconds
  ResetSession = 17,            // nothing
};

using Vec3 = std::array<float, 3>;

// One send of a game object to an aux bus.
struct AuxSend {
  std::uint32_t auxBusId = 0;
  float level = 0.0f;
};

// One queued request. Owns what it carries; a command destroyed unapplied
// releases its media with it.
struct EngineCommand {
  CommandKind kind = CommandKind::PostEvent;
  std::uint32_t playingId = 0;
  std::uint64_t gameObject = 0;
  std::uint32_t id = 0;
  std::uint32_t secondId = 0;
  float value = 0.0f;
  float secondValue = 0.0f;
  Vec3 position{};
  Vec3 front{};
  Vec3 top{};
  std::string name;
  std::vector<std::uint32_t> idList;
  std::vector<AuxSend> sends;
  std::shared_ptr<const Media> media;
};

// What the render side reports to the game: a marker reached (kind 0, with
// its label and the game object of the voice that reached it) or a playing
// id ended (kind 1).
struct EngineNotification {
  static constexpr std::uint32_t kMarker = 0;
  static constexpr std::uint32_t kEnded = 1;
  std::uint32_t kind = kEnded;
  std::uint32_t playingId = 0;
  std::string label;
  std::uint64_t gameObject = 0;
};

struct EngineStatistics {
  std::uint32_t activeVoices = 0;
  std::uint32_t virtualVoices = 0;
  std::uint32_t playingIds = 0;
  std::uint32_t containerPlayers = 0;
  std::uint32_t musicPlayers = 0;
  float peakLeft = 0.0f;
  float peakRight = 0.0f;
};

}  // namespace hv::audio
