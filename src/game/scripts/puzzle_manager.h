// Per-stage puzzle data, look locks and step counting.
// Least form until the scripts subsystem lands: state a test sets, calls counted.
#pragma once

#include <array>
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

  // The five puzzles: 0 "XMark", 1 "Hello", 2 "Peephole", 3 "Photo", 4 "TrueEnd".
  static constexpr int kPuzzles = 5;
  bool IsSolved(int k) const { return Valid(k) && solved[static_cast<std::size_t>(k)]; }
  // State 1, inactive.
  void ResetPuzzle(int k) {
    if (!Valid(k)) return;
    state[static_cast<std::size_t>(k)] = 1;
    active[static_cast<std::size_t>(k)] = false;
  }
  // Activates an unsolved puzzle.
  void ActivatePuzzle(int k) {
    if (Valid(k) && !solved[static_cast<std::size_t>(k)]) active[static_cast<std::size_t>(k)] = true;
  }
  // State 2 for "Hello" and "Photo", else 0.
  void PrimePuzzle(int k) {
    if (Valid(k)) state[static_cast<std::size_t>(k)] = (k == 1 || k == 3) ? 2 : 0;
  }
  // Solves the puzzle; a fresh solve leaves the solve sound pending.
  void SolvePuzzle(int k) {
    if (!Valid(k) || solved[static_cast<std::size_t>(k)]) return;
    solved[static_cast<std::size_t>(k)] = true;
    solveSoundPending = true;
  }
  void ClearPendingSolveSound() { solveSoundPending = false; }
  // Back to unsolved and inactive; the current puzzle is cleared.
  void ClearPuzzle(int k) {
    if (!Valid(k)) return;
    state[static_cast<std::size_t>(k)] = 0;
    solved[static_cast<std::size_t>(k)] = false;
    active[static_cast<std::size_t>(k)] = false;
    currentPuzzle = -1;
  }
  void PlacePuzzleGimmicks(int k) {
    if (Valid(k)) ++gimmickPlacements[static_cast<std::size_t>(k)];
  }
  void VoiceOn() { voice = true; }
  void VoiceOff() { voice = false; }
  void ResetAll() {
    state.fill(0);
    solved.fill(false);
    active.fill(false);
    solveSoundPending = false;
  }
  void Tick(float) { ++ticks; }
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
  std::array<int, kPuzzles> state{};
  std::array<bool, kPuzzles> solved{};
  std::array<bool, kPuzzles> active{};
  std::array<int, kPuzzles> gimmickPlacements{};
  std::array<std::uint8_t, kPuzzles> wordMarks{};
  std::uint32_t photoBits = 0;
  int currentPuzzle = -1;
  bool solveSoundPending = false;
  bool voice = false;
  std::uint64_t ticks = 0;

 private:
  static bool Valid(int k) { return k >= 0 && k < kPuzzles; }

  Game* game_;
};

}  // namespace hv::game
