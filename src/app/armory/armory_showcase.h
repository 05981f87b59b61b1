// The survival armory's showcase: BuildArmoryShowcase builds the frame that
// shows the selected item alone, turning slowly before a fixed camera under
// the studio rig (app/armory/armory_studio.h), with a preview of the reload
// style. It works over the armory selection that the PC settings model keeps
// (ui/pc_settings) and the skin list the armory page browses. The game, the texture manager and
// the armory's skin records are reached through ArmoryServices. Main thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/survival_armory.h"
#include "game/survival/survival_night.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {

namespace game {
class Game;
}
class TextureManager;

// What the showcase uses of the game and the armory's data.
class ArmoryServices {
 public:
  virtual ~ArmoryServices() = default;
  // The game's survival night, made when absent; null when it cannot be made.
  virtual game::SurvivalNight* EnsureSurvivalNight() = 0;
  virtual game::survival_armory::SkinRecord Skin(int id) = 0;
  virtual glm::vec3 TorchColour(int id) = 0;
  virtual void ApplySkin(const game::GunRig& gun, int skin) = 0;
  virtual void AnimateSkin(const game::GunRig& gun, int skin, double time) = 0;
  virtual void ApplyTorchColour(const game::ArmoryModels& armory, int colour, float strength) = 0;
  virtual void AddMythicMotes(const game::ArmoryModels& armory, const game::GunRig& gun, const glm::mat4& transform,
                              int skin, double time, std::uint8_t flag0, std::uint8_t flag1, std::uint8_t flag2,
                              float strength, std::vector<DrawItem>& draws) = 0;
  virtual glm::vec3 SkinGlowAt(int skin, double time) = 0;
};

// ArmoryServices over the running game and texture manager.
class GameArmoryServices final : public ArmoryServices {
 public:
  GameArmoryServices(game::Game& game, TextureManager& textures) : game_(game), textures_(textures) {}
  game::SurvivalNight* EnsureSurvivalNight() override;
  game::survival_armory::SkinRecord Skin(int id) override;
  glm::vec3 TorchColour(int id) override;
  void ApplySkin(const game::GunRig& gun, int skin) override;
  void AnimateSkin(const game::GunRig& gun, int skin, double time) override;
  void ApplyTorchColour(const game::ArmoryModels& armory, int colour, float strength) override;
  void AddMythicMotes(const game::ArmoryModels& armory, const game::GunRig& gun, const glm::mat4& transform,
                      int skin, double time, std::uint8_t flag0, std::uint8_t flag1, std::uint8_t flag2,
                      float strength, std::vector<DrawItem>& draws) override;
  glm::vec3 SkinGlowAt(int skin, double time) override;

 private:
  game::Game& game_;
  TextureManager& textures_;
};

// One moment of a reload preview (all 0 and the identity without one).
struct ReloadPreviewPose {
  float magazine = 0.0f;  // e: the magazine's drop
  float envelope = 0.0f;  // a
  float bump = 0.0f;      // b
  float style3 = 0.0f;    // g: the style-3 factor
  float lift = 0.0f;      // h over the item's size
  glm::mat4 motion{1.0f};  // M
};
// The pose of reload style `style` with `remaining` of `duration` seconds
// left; none while nothing remains or the duration is 0.05 s or less.
ReloadPreviewPose ReloadPreview(int style, float remaining, float duration);

// The skin the equipped view shows: the equipped id when owned (bit per id;
// ids above 63 count as 63 when bit 63 is set, else 0), else 0.
int OwnedSkin(int equipped, std::uint64_t ownership);

// Builds the showcase frame of `selection`: advances the turn and the reload
// preview by `seconds` (clamped to 0..0.05), sets `camera`, fills `draws` and
// replaces `lighting`. The item is the selected weapon (1..5 clamped) or the
// flashlight (6); the skins view shows the selected skin, kept inside `skins`
// (the filtered list the page browses; may be empty), the reload view the
// equipped skin with the selected reload style. `aspect` is the output's
// width over its height (see ArmoryShowcaseFieldOfView). Without a survival
// night the draw list stays empty and the camera and lighting as given.
// The skins and torch colour go on the night's own models; each change
// marks the selection's preview as shown.
void BuildArmoryShowcase(ArmorySelection& selection, const std::vector<int>& skins, ArmoryServices& services,
                         float seconds, float aspect, Camera& camera, std::vector<DrawItem>& draws,
                         SceneLighting& lighting);

// The showcase camera's vertical field of view on an output of `aspect`:
// 38 degrees on 16:9 and wider (and for an aspect that is not positive);
// narrower, the 16:9 horizontal extent, 2 atan(tan(19 degrees) x (16/9) /
// aspect).
float ArmoryShowcaseFieldOfView(float aspect);

}  // namespace hv
