// Where the player is in the chain of hallway floors: the floor names in
// walking order, the current slot, the pass number of a floor that repeats,
// the floor written into the next save, and the floor's random source. A pass
// ends with GoNextFloor; the move happens at the next tick's ProcessPending,
// which repeats a floor while its puzzle is unsolved and applies the floor's
// setup (gimmicks, ghost mode, puzzles, mirror, lighting row).
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/mat4x4.hpp>

namespace hv::game {

class Game;

class FloorProgress {
 public:
  static constexpr int kSlots = 31;
  static constexpr std::uint32_t kPendingNextFloor = 0x1;
  static constexpr std::uint32_t kPendingKill = 0x8;
  static constexpr std::uint32_t kPendingPlaceObjects = 0x10;

  explicit FloorProgress(Game* game);

  const std::string& CurrentFloorName() const { return floors[static_cast<std::size_t>(index)]; }
  bool IsCurrentFloor(std::string_view name) const { return CurrentFloorName() == name; }
  // The first of slots 0 to 29 with that name; -1 when none.
  int FindFloor(std::string_view name) const;
  // Puts the player on the named floor, on slot 0 when the name is unknown
  // (then false).
  bool SetFloorLevel(std::string_view name);
  // Renames a slot 0 to 30; other slot numbers are ignored.
  void SetFloorName(int slot, std::string_view name);
  void PreviousFloor();
  void AdvanceIndex();
  void ResetLoop() { loop = 1; }
  void SetSaveFloor(std::string_view name) { saveFloor = name; }
  // Asks for the move to the next floor at the next tick; with `save` the
  // floor being left becomes the save floor and a save is requested.
  void GoNextFloor(bool save);
  void ProcessPending();
  // The fall check and the rare random event of "f160".
  void Tick(float seconds);
  void ApplyFloorSetup();
  void EnablePlayObjects();
  void PlaceGameObjects();
  // xorshift (13, 7, 5) over `randomState`.
  std::uint32_t NextRandom();

  std::array<std::string, kSlots> floors;
  std::int32_t index = 0;
  std::int32_t loop = 1;
  std::uint32_t pending = 0;
  std::uint32_t randomState = 0x9E3779B9u;
  std::string saveFloor = "f000";
  glm::mat4 loopOrigin{1.0f};
  bool ghostKilledPlayer = false;

 private:
  void NextFloor();
  void RollF160Event(float seconds);

  Game* game_;
};

}  // namespace hv::game
