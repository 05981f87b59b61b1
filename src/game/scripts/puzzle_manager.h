// Per-stage puzzle data, look locks and step counting.
// Least form until the scripts subsystem lands: state a test sets, calls counted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::game {

class Game;
class Stage;

class PuzzleManager {
 public:
  static constexpr std::uint32_t kPeepholeLookLock = 8;

  explicit PuzzleManager(Game* game) : game_(game) {}

  void RegisterStage(Stage&) {}
  void RestoreCompletedPeephole(Stage&) {}
  void ForgetStage(Stage&) {}
  bool LookTransform(glm::mat4& out) const {
    if (!lookTransform) return false;
    out = *lookTransform;
    return true;
  }
  void ZoomReleased() { ++zoomReleases; }
  void CountStep() { ++steps; }
  void ResetVoice() { ++voiceResets; }
  bool EntityPosition(std::string_view name, glm::vec3& out) const {
    const auto it = entityPositions.find(name);
    if (it == entityPositions.end()) return false;
    out = it->second;
    return true;
  }

  std::uint32_t flags = 0;
  bool playerHold = false;
  std::optional<glm::mat4> lookTransform;
  std::map<std::string, glm::vec3, std::less<>> entityPositions;
  int zoomReleases = 0;
  std::uint64_t steps = 0;
  int voiceResets = 0;

 private:
  Game* game_;
};

}  // namespace hv::game
