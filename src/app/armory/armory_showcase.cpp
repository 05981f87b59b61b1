// BuildArmoryShowcase and the armory services over the game.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "app/armory/armory_studio.h"
#include "app/armory/armory_showcase.h"
#include "game/session/game.h"
#include "render/scene/gpu_mesh.h"

namespace hv {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The turntable angle's period for everything that reads it: ten turns of
// the model, seven of the sway sin(0.7 turn).
constexpr float kTurnPeriod = 20.0f * kPi;
// The showcase camera's axes: it looks along -Z with Y up.
const glm::vec3 kForward(0.0f, 0.0f, -1.0f);
const glm::vec3 kUp(0.0f, 1.0f, 0.0f);
const glm::vec3 kRight(1.0f, 0.0f, 0.0f);

// Smoothstep: 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5. The clamp lets callers pass
// ramps that run far outside 0 to 1, which then rest at either end.
float Smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

glm::mat4 Translate(const glm::vec3& v) { return glm::translate(glm::mat4(1.0f), v); }
glm::mat4 Rotate(float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); }

void Draw(std::vector<DrawItem>& draws, const GpuMesh* mesh, const glm::mat4& world) {
  // Optional parts such as the hammer or the magazine can thus be passed without a check at the
  // call.
  if (mesh == nullptr) return;
  DrawItem item;  // tint (1, 1, 1, 1), no bones, material override -1, the rest 0
  item.mesh = mesh;
  item.world = world;
  draws.push_back(item);
}

void ShowTorch(ArmorySelection& a, ArmoryServices& services, const game::SurvivalNight& night,
               const Camera& camera, std::vector<DrawItem>& draws, SceneLighting& lighting);
void ShowWeapon(ArmorySelection& a, const std::vector<int>& list, ArmoryServices& services,
                const game::SurvivalNight& night, int slot, const Camera& camera, std::vector<DrawItem>& draws,
                SceneLighting& lighting);

}  // namespace

// ---------------------------------------------------------------- services over the game

game::SurvivalNight* GameArmoryServices::EnsureSurvivalNight() { return game_.EnsureSurvivalNight(); }
game::survival_armory::SkinRecord GameArmoryServices::Skin(int id) { return game::survival_armory::SkinById(id); }
glm::vec3 GameArmoryServices::TorchColour(int id) { return game::survival_armory::TorchById(id).light; }
void GameArmoryServices::ApplySkin(const game::GunRig& gun, int skin) {
  game::survival_armory::ApplySkin(textures_, gun, skin);
}
void GameArmoryServices::AnimateSkin(const game::GunRig& gun, int skin, double time) {
  game::survival_armory::AnimateSkin(textures_, gun, skin, time);
}
void GameArmoryServices::ApplyTorchColour(const game::ArmoryModels& armory, int colour, float strength) {
  game::survival_armory::ApplyTorchColour(textures_, armory, colour, strength);
}
void GameArmoryServices::AddMythicMotes(const game::ArmoryModels& armory, const game::GunRig& gun,
                                        const glm::mat4& transform, int skin, double time, std::uint8_t flag0,
                                        std::uint8_t flag1, std::uint8_t flag2, float strength,
                                        std::vector<DrawItem>& draws) {
  game::survival_armory::AddMythicMotes(textures_, armory, gun, transform, skin, time, flag0, flag1, flag2, strength,
                                        draws);
}
glm::vec3 GameArmoryServices::SkinGlowAt(int skin, double time) {
  return game::survival_armory::SkinGlowAt(skin, time);
}

// ---------------------------------------------------------------- the showcase

ReloadPreviewPose ReloadPreview(int style, float remaining, float duration) {
  ReloadPreviewPose pose;
  // The negated comparisons also catch NaN. With no preview running, or one of 0.05 seconds or
  // less, the default pose is returned.
  if (!(remaining > 0.0f) || !(duration > 0.05f)) return pose;
  // Progress from 0 at the start to 1 at the end: 1.5 seconds left of 2 gives 0.25.
  const float p = std::clamp(1.0f - remaining / duration, 0.0f, 1.0f);
  // The magazine is fully out at p = 0.25, stays out until 0.52 and is back at 0.82. Both branches
  // give 1 at p = 0.5, so the switch between them does not show.
  pose.magazine = p < 0.5f ? Smooth(std::min(1.0f, 4.0f * p)) : Smooth((0.82f - p) / 0.3f);
  // Rises until p = 0.18, holds 1 until 0.70 and is 0 again from 0.86.
  pose.envelope = Smooth(p / 0.18f) * Smooth((0.86f - p) / 0.16f);
  // Half a sine wave that peaks at p = 0.83 and is 0 at both ends of its window, so the part
  // starts and stops without a jump.
  pose.bump = p > 0.72f && p < 0.94f ? std::sin(kPi * (p - 0.72f) / 0.22f) : 0.0f;
  const glm::vec3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
  switch (style) {
    case 1: {
      // The roll is fully in at p = 0.15, starts to leave at 0.82 and is gone at 1; the short dip
      // q peaks at 0.86 within it.
      const float w = Smooth(p / 0.15f) * Smooth((1.0f - p) / 0.18f);
      const float q = p > 0.76f && p < 0.96f ? std::sin(kPi * (p - 0.76f) / 0.2f) : 0.0f;
      pose.motion = Rotate(0.55f * w, z) * Rotate(-0.22f * q, x);
      break;
    }
    case 2: {
      // c runs from 0 to 1 while p goes from 0.54 to 0.96. At c = 1 the gun has made one whole
      // turn and the sines are 0 again, so it ends in the pose it began in; the lift is highest at
      // p = 0.75.
      const float c = Smooth((p - 0.54f) / 0.42f);
      pose.motion = Rotate(2.0f * kPi * c, x) * Rotate(0.24f * std::sin(kPi * c), z);
      pose.lift = 0.24f * std::sin(kPi * c);
      break;
    }
    case 3: {
      // g is 0 at p = 0 and p = 1 and scales every angle and the lift. Without it the cosine term
      // would start the gun already tipped by 0.18 radians.
      const float g = Smooth(p / 0.16f) * Smooth((1.0f - p) / 0.16f);
      pose.style3 = g;
      pose.motion = Rotate(0.65f * g * std::sin(kPi * p), y) * Rotate(0.34f * g * std::sin(2.0f * kPi * p), z) *
                    Rotate(-0.18f * g * std::cos(2.0f * kPi * p), x);
      pose.lift = (0.22f + 0.06f * std::sin(4.0f * kPi * p)) * g;
      break;
    }
    default:
      break;
  }
  return pose;
}

int OwnedSkin(int equipped, std::uint64_t ownership) { return game::survival_armory::OwnedSkin(equipped, ownership); }

float ArmoryShowcaseFieldOfView(float aspect) {
  constexpr float kWide = 16.0f / 9.0f;
  constexpr float kFieldOfView = 0.6632251f;  // 38 degrees
  // Zero, negative and NaN aspects get the wide view too. Below 16:9 the angle widens: 4:3 gives 2
  // * atan(0.344 * 1.333), about 49 degrees.
  if (!(aspect > 0.0f) || aspect >= kWide) return kFieldOfView;
  return 2.0f * std::atan(std::tan(0.5f * kFieldOfView) * kWide / aspect);
}

void BuildArmoryShowcase(ArmorySelection& a, const std::vector<int>& skins, ArmoryServices& services,
                         float seconds, float aspect, Camera& camera, std::vector<DrawItem>& draws,
                         SceneLighting& lighting) {
  // Cleared before any early return, so a missing night or mesh leaves an empty list and not the
  // last frame's items.
  draws.clear();
  const float dt = std::clamp(seconds, 0.0f, 0.05f);  // also NaN to 0
  a.runningTime += dt;
  if (a.holdTime > 0.0f) {
    // The floor gives exactly 0, which ShowWeapon's test for the sway relies on. The turntable
    // moves again on the frame after the one that reaches 0.
    a.holdTime = std::max(0.0f, a.holdTime - dt);
  } else {
    // Kept within one period, so that the angle's float keeps its fraction
    // on a page left open for days.
    a.turn = std::fmod(a.turn + 0.45f * dt, kTurnPeriod);
  }
  a.previewRemaining = std::max(0.0f, a.previewRemaining - dt);

  game::SurvivalNight* night = services.EnsureSurvivalNight();
  if (night == nullptr) return;
  // The item shown: 6 the chest flashlight, else a weapon slot 1 to 5.
  night->PrepareArmoryModels(a.weapon == 6 ? 6 : std::clamp(a.weapon, 1, 5));

  camera = Camera{};
  // The item sits right of the centre, in the page's preview area; on a
  // window narrower than 16:9 the canvas is fitted to the width, so the view
  // keeps the 16:9 horizontal extent to keep the item where the area is.
  camera.fieldOfView = ArmoryShowcaseFieldOfView(aspect);
  // Small items stand close: a torch at the least size of 0.045 is only about 0.2 in front of the
  // camera.
  camera.nearPlane = 0.02f;
  camera.farPlane = 20.0f;

  if (a.weapon == 6) {
    ShowTorch(a, services, *night, camera, draws, lighting);
  } else {
    ShowWeapon(a, skins, services, *night, std::clamp(a.weapon, 1, 5), camera, draws, lighting);
  }
}

namespace {

void ShowTorch(ArmorySelection& a, ArmoryServices& services, const game::SurvivalNight& night,
               const Camera& camera, std::vector<DrawItem>& draws, SceneLighting& lighting) {
  const game::ChestFlashlight& torch = night.armory.flashlight;
  if (torch.mesh == nullptr) return;
  if (a.torch != a.appliedTorchColour) {
    // The night's own torch wears the colour: leaving the armory puts the
    // equipped one back (PcSettings::EndArmoryPreview).
    services.ApplyTorchColour(night.armory, a.torch, 3.4f);
    a.appliedTorchColour = a.torch;
    a.texturesChanged = 1;
    a.previewShown = true;
  }
  const glm::vec3 lo = torch.mesh->boundsMin, hi = torch.mesh->boundsMax;
  // Half the diagonal of the bounds is the item's size, and distance, offsets and light ranges all
  // scale with it, so large and small items fill the view alike. The floor keeps a tiny mesh from
  // ending up at the camera.
  const float s = std::max(0.5f * glm::length(hi - lo), 0.045f);
  const float d = 4.35f * s;
  const glm::vec3 centre = 4.35f * s * kForward + 0.22f * d * kRight - 0.04f * s * kUp;
  // Read from right to left: the middle of the bounds moves to the origin, then come tilt, turn
  // and placement. Without the first step the torch would swing around its mesh origin.
  const glm::mat4 body = Translate(centre) * Rotate(a.turn + 2.55f, kUp) * Rotate(a.tilt - 0.1f, kRight) *
                         Translate(-0.5f * (lo + hi));
  Draw(draws, torch.mesh, body);
  const glm::vec3 lensAt = torch.lens + glm::vec3(0.0f, 0.0f, 0.0006f);
  Draw(draws, night.armory.lens_glow_mesh.get(), body * Translate(lensAt));

  ArmoryStudioLighting(lighting, camera, centre, s);
  // The third column is the mesh's Z axis in the scene, without the translation, so the beam turns
  // and tilts with the torch.
  const glm::vec3 axis = glm::normalize(glm::vec3(body[2]));
  SceneLight beam;
  beam.tag = ArmoryLightTag(0x10);
  beam.name = "ArmoryTorchBeam";
  beam.position = glm::vec3(body * glm::vec4(torch.lens, 1.0f)) + 0.55f * s * axis;
  beam.direction = axis;
  beam.colour = services.TorchColour(a.torch) * (4.2f * s);
  beam.innerRange = 0.08f * s;
  beam.outerRange = 14.0f * s;
  beam.coneAngle = 1.4f;
  lighting.lights.push_back(std::move(beam));
}

void ShowWeapon(ArmorySelection& a, const std::vector<int>& list, ArmoryServices& services,
                const game::SurvivalNight& night, int slot, const Camera& camera, std::vector<DrawItem>& draws,
                SceneLighting& lighting) {
  // The caller clamps the slot to 1 to 5 before it is used as an index here.
  const game::GunRig& m = night.armory.guns[static_cast<std::size_t>(slot)];
  if (m.body == nullptr) return;

  // The skin: the equipped one when owned while the reload view shows, or
  // the one browsed on the skins view.
  const bool equippedView = a.tab == 1;
  const int equipped = night.game.survivalProfile.SkinInForce(static_cast<std::size_t>(slot));
  int skin = equipped;
  if (!equippedView) {
    // A browsed skin that is not in the list gives way to the list's first; an empty list leaves
    // the choice as it is.
    if (!list.empty() && std::find(list.begin(), list.end(), a.skin) == list.end()) a.skin = list.front();
    skin = a.skin;
  }
  const game::survival_armory::SkinRecord record = services.Skin(skin);
  const bool animated = record.rarity == game::survival_armory::SkinRarity::Mythic;
  // Mythic skins are animated every frame from the running time; the others are applied only when
  // the slot or skin differs from the last one put on.
  if (animated) {
    services.AnimateSkin(m, skin, a.runningTime);
  } else if (slot != a.appliedSlot || skin != a.appliedSkin) {
    services.ApplySkin(m, skin);
  }
  if (animated || slot != a.appliedSlot || skin != a.appliedSkin) {
    // Recorded for animated skins as well, so that going from one to a still skin counts as a
    // change and applies it.
    a.appliedSlot = slot;
    a.appliedSkin = skin;
    a.texturesChanged = 1;
    // The skin went on the night's own gun, which the street and the menu
    // show too: leaving the armory puts the worn skins back.
    a.previewShown = true;
  }

  glm::vec3 lo = m.body->boundsMin, hi = m.body->boundsMax;
  // Bounds of body and moving part together set both the size and the point the gun turns about;
  // hammer and magazine do not count.
  if (m.moving != nullptr) {
    lo = glm::min(lo, m.moving->boundsMin);
    hi = glm::max(hi, m.moving->boundsMax);
  }
  const float s = std::max(0.5f * glm::length(hi - lo), 0.1f);
  const float d = 2.85f * s;
  const glm::vec3 centre = 2.85f * s * kForward + 0.22f * d * kRight - 0.02f * s * kUp;

  int style = record.reload_style;
  // On the reload view, choices 1 to 4 stand for styles 0 to 3, so 3 previews the full spin of
  // style 2. Any other value keeps the skin's own style.
  if (equippedView && a.reload >= 1 && a.reload <= 4) style = a.reload - 1;
  const ReloadPreviewPose pose = ReloadPreview(style, a.previewRemaining, a.previewLength);
  const float sway = a.holdTime == 0.0f ? 0.04f * std::sin(0.7f * a.turn) : 0.0f;
  // The reload motion acts first on the centred gun, then tilt and turn. The lift belongs to the
  // placement, so it goes straight up however the gun is turned. The quarter turn lays the mesh's
  // Z axis across the view when the turn is 0.
  const glm::mat4 body = Translate(centre + glm::vec3(0.0f, pose.lift * s, 0.0f)) *
                         Rotate(kPi / 2.0f + a.turn, kUp) * Rotate(a.tilt - 0.1f + sway, kRight) * pose.motion *
                         Translate(-0.5f * (lo + hi));

  Draw(draws, m.body, body);
  glm::mat4 moving = body;
  // The moving part: the handgun's slide and the shotgun's pump travel back,
  // the revolver's cylinder swings out, the lever turns about its pivot and
  // the double's barrels about their hinge.
  const glm::vec3 pivot = slot == 4 ? m.lever_pivot : m.hinge;
  switch (slot) {
    case 1: moving = body * Translate(glm::vec3(0.0f, 0.0f, -m.slide_travel * pose.bump)); break;
    case 2: moving = body * Translate(glm::vec3(0.0f, 0.0f, -m.pump_travel * pose.bump)); break;
    case 3: moving = body * Translate(pose.envelope * m.cylinder_swing); break;
    case 4: moving = body * Translate(pivot) * Rotate(0.75f * pose.bump, kRight) * Translate(-pivot); break;
    // Slot 5, the only value left after the caller's clamp.
    default: moving = body * Translate(pivot) * Rotate(0.55f * pose.envelope, kRight) * Translate(-pivot); break;
  }
  Draw(draws, m.moving, moving);
  Draw(draws, m.hammer, body);
  Draw(draws, m.magazine, body * Translate(0.14f * pose.magazine * m.magazine_drop));
  if (animated) services.AddMythicMotes(night.armory, m, body, skin, a.runningTime, 0, 0, 0, 4.2f, draws);

  ArmoryStudioLighting(lighting, camera, centre, s);
  if (pose.style3 > 0.01f || animated) {
    const float k = skin == 54 ? 17.0f : 3.6f;
    // The pulse swings between 0.575 and 1.15. The factor k sets its speed: 17 gives about 2.7
    // pulses a second, 3.6 a little over one in two seconds.
    const float glow = animated ? 1.15f * (0.75f + 0.25f * std::sin(k * a.runningTime)) : 0.0f;
    // The fixed red is for style 3 on a skin that is not animated; an animated skin keeps its own
    // glow colour even during that reload.
    const glm::vec3 colour = pose.style3 > 0.01f && !animated ? glm::vec3(0.96f, 0.22f, 0.32f)
                                                              : services.SkinGlowAt(skin, a.runningTime);
    SceneLight aura;
    aura.tag = ArmoryLightTag(9);
    aura.name = "ArmoryAura";
    // Below the gun and nearer to the viewer, since minus kForward points back at the camera.
    aura.position = centre - 0.45f * s * kUp - 0.75f * s * kForward;
    aura.colour = colour * ((2.2f * pose.style3 + glow) * s * s);
    aura.sourceSize = 0.25f * s;
    aura.innerRange = 0.1f * s;
    aura.outerRange = 7.0f * s;
    aura.coneAngle = 1.25f;
    lighting.lights.push_back(std::move(aura));
  }
}

}  // namespace

}  // namespace hv
