// The hallway's five riddles ("nazo"): one state word per riddle, the
// riddles' scene objects ("assets") switched in whatever stages are loaded,
// the named conditions scripts and traps raise, the zoom-hold action and the
// timed steps of the tick.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::zelk2 {
struct Entity;
}

namespace hv::game {

class Stage;

class Nazo {
 public:
  enum Puzzle : int { kXMark = 0, kHello = 1, kPeephole = 2, kPhoto = 3, kTrueEnd = 4 };
  static constexpr int kCount = 5;

  // What the riddles reach in the game; unset members are skipped.
  struct Hooks {
    std::function<Stage*(std::uint32_t id)> findStage;  // a loaded stage by id
    std::function<std::string()> currentFloor;
    std::function<void(std::uint32_t caption)> showCaption;
    // An event id, at a position when one is given.
    std::function<void(std::uint32_t event, const glm::vec3* position)> playSound;
    std::function<void(std::string_view message)> sendMessage;
    std::function<void()> ghostToNone;  // the ghost's logic back to "None"
    std::function<void(int kind)> switchChanged;  // a switch changed: 0 enable, 1 visible, 2 geom
    std::function<bool()> zoomHeld;    // the zoom is held and not locked
    std::function<void(bool)> voiceWanted;
    // Named sounds without a position, their playing ids, and whether one plays.
    std::function<std::uint32_t(std::string_view event)> playNamedSound;
    std::function<bool(std::uint32_t playing)> soundPlaying;
    // The peephole theater's look: the screen overlay's texture (empty: none),
    // whether the overlay is held back, and a mirror viewport bit.
    std::function<void(std::string_view texture)> setOverlay;
    std::function<void(bool hold)> holdOverlay;
    std::function<void(int bit, bool on)> mirrorBit;
    std::function<void(int index)> showFrame;  // a photo frame picture
    std::function<void(std::string_view name)> markReached;  // an archive entry reached
    std::function<glm::vec3()> cameraPosition;
    std::function<glm::vec3()> playerPosition;
    std::function<bool()> playerStill;
    std::function<bool()> gameFrame;  // this tick is one of the 30 Hz game frames
  };

  Hooks hooks;

  // Collects the assets of the stage's "NazoManageData" entities and applies
  // the states that show in any stage.
  void Register(Stage& stage);
  void ForgetStage(const Stage& stage);

  void Activate(int puzzle);
  void Deactivate(int puzzle);
  void Prepare(int puzzle);
  void SetSolved(int puzzle);
  void Clear(int puzzle);
  void ResetPuzzle(int puzzle);
  void ResetAll();
  void Init();
  void DeactivateUnset();
  void Apply(int puzzle);
  void SetCondition(std::string_view name, const glm::vec3& position);
  void Heard(std::string_view word);
  void VoiceOn();
  void VoiceOff();
  // A restart clears the voice state: recognition off, Jack not heard.
  void ResetVoice();
  void Tick(float dt);
  void ArmAction(int state, std::uint32_t flag);
  void SetAsset(std::string_view name, bool on);
  // The first loaded entity of the asset, preferring the "current" stage.
  bool AssetPosition(std::string_view name, glm::vec3& out) const;
  // The world matrix of the asset "Peephole", chosen as AssetPosition chooses.
  bool PeepholeView(glm::mat4& out) const;
  // The peephole theater runs: the game turns the player's view to the hole.
  bool PeepholeTheaterRuns() const;
  // One new footstep of the player: counted while the True End's first phase runs.
  void CountStep();
  // The player let go of the zoom: an unfinished peephole starts over.
  void AbortPeephole();
  // A stage was registered: a peephole finished on "f110" shows again.
  void RestorePeephole(Stage& stage);
  // The zoom-hold action was held long enough.
  void CommitAction(int state);
  void PeepholeTick(float dt);
  void TrueEndTick(float dt);
  void HelloStep();
  void SetHelloAssets(bool letters, bool hellLetters, bool ican);
  std::string DebugLine() const;

  std::array<std::uint32_t, kCount> words{};
  // The photo pieces collected, the option piece's too, are their bits of the
  // Photo word (0x8..0x80 and 0x100); the save keeps them in this form.
  static constexpr std::uint32_t kPhotoPieceBits = 0x1F8;
  std::uint32_t PhotoPieces() const { return words[kPhoto] & kPhotoPieceBits; }
  std::uint32_t activeMask = 0;
  std::array<bool, kCount> cleared{};
  float theaterTimer = 0.0f;
  float jingleTimer = 0.0f;
  float actionHoldTime = 0.0f;
  float trueEndTimer = 0.0f;
  int overlayFrames = 0;
  int overlayTicks = 0;
  int peepholeAborts = 0;
  int actionState = 0;
  std::uint32_t actionFlag = 0;
  int trueEndSteps = 0;
  bool jinglePending = false;
  bool actionArmed = false;
  bool overlayRemovalPending = false;
  bool voiceOn = false;
  bool jackHeard = false;
  std::uint32_t theaterPlayingId = 0;
  glm::vec3 viewPosition{0.0f};
  bool peepholeTargetFound = false;
  glm::vec3 lastConditionPosition{0.0f};
  // The riddle in play (-1: none), cleared when a save is loaded.
  int currentPuzzle = -1;

  struct AssetEntry {
    std::uint32_t stageId = 0;
    const zelk2::Entity* entity = nullptr;
  };
  std::map<std::string, std::vector<AssetEntry>, std::less<>> assets;

 private:
  bool Active(int puzzle) const { return (activeMask & (1u << puzzle)) != 0; }
  bool AssetWorld(std::string_view name, glm::mat4& out) const;
  void PlaySoundAtAsset(std::uint32_t event, std::string_view asset);
  void ApplyPhoto(std::uint32_t f);
  void TakePhotoOption();
  void RemoveOverlay();
  void PlaySound(std::uint32_t event, const glm::vec3* position = nullptr);
  void Caption(std::uint32_t caption);
};

const char* NazoName(int puzzle);

}  // namespace hv::game
