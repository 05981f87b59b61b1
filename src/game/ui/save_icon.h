// The saving / loading icon: the console game's own indicator model,
// animated with the set-in, loop and set-out animations its layout names.
// The game UI builds it once at start-up, shows it shortly after a save or
// load begins, advances it every tick and draws it while recording the UI.
//
// Phases: 0 hidden -> Show -> 1 (saving) or 2 (loading) -> after two
// seconds of shown time -> 3 setting out -> the set-out pair ends -> 0.
// A Show in any phase starts over. The animations advance in fixed steps of
// 1/30 s whatever the tick rate, so the icon looks the same at any frame rate.
//
// Main thread only. The model and its textures belong to the UI assets,
// which must outlive the icon.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "formats/ui/uia.h"
#include "formats/ui/uia_player.h"
#include "ui/uif/uif_instance.h"

namespace hv {
class Vfs;
}  // namespace hv

namespace hv::ui {
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class UiAssets;

class SaveIcon {
 public:
  static constexpr std::string_view kModelPath = "/Assets/qorv/ui/ModelAsset/sys_loadicon/Scenes/UI_sys_loadicon.uif";
  static constexpr std::string_view kLayoutPath = "/Assets/qorv/ui/LayoutAsset/sys_loading/UI_sys_loading.uilb";
  static constexpr float kStep = 1.0f / 30.0f;
  static constexpr float kShownSeconds = 2.0f;

  // Two animations started together with one speed; either may be null.
  struct AnimationPair {
    const ui::UiaAnimation* first = nullptr;
    const ui::UiaAnimation* second = nullptr;
    float speed = 1.0f;
  };

  // Finds the model, reads the layout and its animations (a missing layout
  // or animation is warned about and left out) and binds the instance.
  // False, after a warning, when the model is missing: the icon then never draws.
  bool Init(UiAssets& assets, const Vfs& vfs);
  // The UIA animation of a file, kept by the icon; null for an empty name
  // (silently) or after "ui: save icon animation {}: {}".
  const ui::UiaAnimation* LoadAnimation(const Vfs& vfs, std::string_view file);
  // Starts both animations of the pair; nothing for a null pair.
  void PlayPair(const AnimationPair* pair, bool loop);
  // Whether either animation of the pair still plays; false for a null pair.
  bool PairPlaying(const AnimationPair* pair) const;

  // Starts the icon for a load (true) or a save (false).
  void Show(bool loading);
  // Advances the icon by the tick's seconds.
  void Update(float seconds);
  // Draws the icon at the layout's first element while it is not hidden.
  void Draw(ui::UiDrawList& list, const ui::UiCanvas& canvas);

  std::uint32_t Phase() const { return phase_; }
  float ShownTime() const { return shownTime_; }
  float StepRemainder() const { return remainder_; }
  const AnimationPair* SetIn() const { return setIn_; }
  const AnimationPair* Loop() const { return loop_; }
  const AnimationPair* SetOut() const { return setOut_; }
  glm::vec2 RootTranslation() const { return rootTranslation_; }
  const ui::UiaPlayer& Player() const { return player_; }
  ui::UifInstance& Instance() { return instance_; }

 private:
  const ui::UifModel* model_ = nullptr;
  ui::UifInstance instance_;
  ui::UiaPlayer player_;
  std::vector<std::unique_ptr<ui::UiaAnimation>> animations_;
  std::unordered_map<std::uint64_t, AnimationPair> pairs_;
  const AnimationPair* setIn_ = nullptr;
  const AnimationPair* loop_ = nullptr;
  const AnimationPair* setOut_ = nullptr;
  glm::vec2 rootTranslation_{0.0f};
  std::uint32_t phase_ = 0;
  float shownTime_ = 0.0f;
  float remainder_ = 0.0f;
};

}  // namespace hv::game
