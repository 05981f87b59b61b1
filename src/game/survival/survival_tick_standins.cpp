// The later steps of the night's tick in their least form, until the
// player, weapons, enemies, tasks, street lamps, director and
// radio land. Each notes its call in tickSteps; the few whose answer the
// tick needs give the plainest one.
#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::StageStudio(std::int32_t /*view*/) { tickSteps.push_back("StageStudio"); }
void SurvivalNight::Accuse(std::int32_t /*choice*/) { tickSteps.push_back("Accuse"); }
void SurvivalNight::UpdateFlareThrow(float /*dt*/, const Camera& /*camera*/) { tickSteps.push_back("UpdateFlareThrow"); }
void SurvivalNight::UpdateLitFlares(float /*dt*/) { tickSteps.push_back("UpdateLitFlares"); }
void SurvivalNight::UseTask(float /*dt*/, std::uint32_t /*heldActions*/) { tickSteps.push_back("UseTask"); }
void SurvivalNight::UpdateLampSupply() { tickSteps.push_back("UpdateLampSupply"); }
void SurvivalNight::UpdateDarkCount(float /*dt*/) { tickSteps.push_back("UpdateDarkCount"); }
void SurvivalNight::UpdateTaskNotices(float /*dt*/) { tickSteps.push_back("UpdateTaskNotices"); }
void SurvivalNight::UpdatePhantoms(float /*dt*/, const Camera& /*camera*/) { tickSteps.push_back("UpdatePhantoms"); }
void SurvivalNight::UpdateLampFailure(float /*dt*/) { tickSteps.push_back("UpdateLampFailure"); }
void SurvivalNight::UpdateBoss(float /*dt*/) { tickSteps.push_back("UpdateBoss"); }

// Every lamp on; the street dark while a blackout runs; white light.
float SurvivalNight::LampsOnFraction() const { return 1.0f; }
float SurvivalNight::OutageLevel() const { return blackoutClock >= 0.0f ? 0.0f : 1.0f; }
glm::vec3 SurvivalNight::StreetLampTint() const { return glm::vec3(1.0f); }
void SurvivalNight::DimStreetMaterials(float level, const glm::vec3& tint) {
  streetLight = level;
  streetTint = tint;
}

float SurvivalNight::TaskProgress() const { return 0.0f; }
// No lanterns burn, the street's light is the blackout's alone, no flare burns.
float SurvivalNight::LanternsBurningFraction() const { return 0.0f; }
float SurvivalNight::StreetLightLevel() const { return OutageLevel(); }
bool SurvivalNight::BurningFlareNear(const glm::vec3& /*position*/) const { return false; }
void SurvivalNight::TaskDone() {
  tickSteps.push_back("TaskDone");
  taskMarked = true;
  ++tasksDone;
}
void SurvivalNight::EndTask() {
  tickSteps.push_back("EndTask");
  taskOffer = radioTuned = taskMarked = false;
}
void SurvivalNight::AddFear(float amount) {
  tickSteps.push_back("AddFear");
  fear = std::clamp(fear + amount, 0.0f, 1.0f);
}

void SurvivalNight::VanishAndReturn(Enemy& /*boss*/) { tickSteps.push_back("VanishAndReturn"); }

// The held gun, else the handgun.
std::uint8_t SurvivalNight::AmmoSlotNeeded() const { return weapon != 0 ? weapon : std::uint8_t{1}; }
std::uint8_t SurvivalNight::PickAmmoSlot() { return AmmoSlotNeeded(); }
bool SurvivalNight::NearLitLamp(const glm::vec3& /*position*/, float /*radius*/) const { return false; }
std::vector<glm::vec2> SurvivalNight::LitLampPoints() const { return {}; }
float SurvivalNight::DarknessDistance(const glm::vec3& /*position*/) const { return 0.0f; }

// The hit in its least form: the amount off the health, the enemy down at 0.
void SurvivalNight::Damage(Enemy& enemy, float amount, const glm::vec3& /*from*/, const glm::vec3& /*point*/,
                           const glm::vec3& /*direction*/, bool head, bool /*byPlayer*/) {
  tickSteps.push_back("Damage");
  if (enemy.state == static_cast<std::uint8_t>(EnemyState::Dead)) return;
  enemy.hp -= amount;
  if (enemy.hp > 0.0f) return;
  enemy.state = static_cast<std::uint8_t>(EnemyState::Dead);
  ++kills;
  if (head) ++headshots;
}

// The weapons' neighbours. RayHitEnemy tests the head sphere and the kind's
// body box; the rest give the plainest answer or record their call.
bool SurvivalNight::RayHitEnemy(const glm::vec3& o, const glm::vec3& d, float maxDistance, const Enemy* ignore,
                                Enemy*& hit, float& distance, bool& head) {
  hit = nullptr;
  head = false;
  float best = maxDistance;
  for (Enemy& e : enemies) {
    if (&e == ignore || e.state == static_cast<std::uint8_t>(EnemyState::Dead) || e.sink > 0.6f) continue;
    const EnemyKind& row = KindRow(e.kind);
    const float s = ScaleOf(e.kind);
    const glm::vec3 centre = e.position + glm::vec3(0.0f, s, 0.0f);
    if (glm::length(o + d * std::max(glm::dot(centre - o, d), 0.0f) - centre) > 2.4f * s) continue;
    const glm::vec3 oc = o - e.headPoint;
    const float b = glm::dot(d, oc), q = glm::dot(oc, oc) - e.headRadius * e.headRadius, disc = b * b - q;
    if (disc >= 0.0f) {
      const float t = -b - std::sqrt(disc);
      if (t + 2.0f * std::sqrt(disc) > 0.0f && std::max(t, 0.01f) < best) {
        best = std::max(t, 0.01f);
        hit = &e;
        head = true;
        continue;
      }
    }
    const float c = std::cos(e.yaw), sn = std::sin(e.yaw);
    const glm::vec3 lo(c * (o.x - e.position.x) - sn * (o.z - e.position.z) - row.boxCentre.x,
                       (o.y - e.position.y) + 1.9f * s * e.sink - row.boxCentre.y,
                       sn * (o.x - e.position.x) + c * (o.z - e.position.z) - row.boxCentre.z);
    const glm::vec3 ld(c * d.x - sn * d.z, d.y, sn * d.x + c * d.z);
    float enter = 0.0f, leave = best;
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
      if (std::abs(ld[k]) < 1e-7f) {
        inside = std::abs(lo[k]) <= row.boxHalf[k];
        continue;
      }
      float t0 = (-row.boxHalf[k] - lo[k]) / ld[k], t1 = (row.boxHalf[k] - lo[k]) / ld[k];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
      inside = enter <= leave;
    }
    if (inside && std::max(enter, 0.01f) < best) {
      best = std::max(enter, 0.01f);
      hit = &e;
      head = false;
    }
  }
  distance = best;
  return hit != nullptr;
}

bool SurvivalNight::BreakHellLantern(const glm::vec3& /*origin*/, const glm::vec3& /*direction*/, float /*maxDistance*/) {
  return false;
}
void SurvivalNight::PlayHandlingSound(std::string_view name) { handlingSoundsPlayed.push_back(name); }
float SurvivalNight::StartFlareThrow() {
  tickSteps.push_back("StartFlareThrow");
  return -1.0f;
}

}  // namespace hv::game

namespace hv::game {

// Until the held item sits in the body's hands: the view camera's frame
// (left, up, forward, the eye), or the seam's frame when a test gives one.
glm::mat4& SurvivalNight::PoseArms(glm::mat4& out, const Camera& camera) const {
  if (poseArmsSeam) {
    poseArmsSeam(camera, out);
    return out;
  }
  LookBasis(out, camera.position, camera.Forward(), camera.Up());
  return out;
}
// No shove, pipe swing or flare throw moves the arms yet.
float SurvivalNight::ShoveThrustWeight() const { return 0.0f; }
float SurvivalNight::ShoveWindupWeight() const { return 0.0f; }
float SurvivalNight::PipeSwingWeight() const { return 0.0f; }
float SurvivalNight::PipeHoldWeight() const { return 0.0f; }
float SurvivalNight::FlareThrowWeight() const { return 0.0f; }

// The wake-up camera leaves the camera as it is.
void SurvivalNight::WakeCamera(Camera& /*camera*/) { ++wakeCameraCalls; }

}  // namespace hv::game

// ---- what the first-person arms call of their neighbours, in its least
// form: no reload style, the gun's own frame, no flashlight reach, pipe strike or flare throw,
// the gun record's finger poses, and the held item at the hip.
namespace hv::game {

void SurvivalNight::GunModelMatrix(glm::mat4& out) const { out = glm::mat4(1.0f); }
float SurvivalNight::FlashlightHandInView(const Camera& /*camera*/, glm::mat4& out) const {
  out = glm::mat4(1.0f);
  return 0.0f;
}
void SurvivalNight::RightHandFingers(FingerPose& out) const { out = FingerPose{}; }
void SurvivalNight::GunGripFingers(FingerPose& out, const GunRig& gun) const { out = gun.fingers; }
void SurvivalNight::SwitchPressFingers(FingerPose& out) const { out = FingerPose{}; }
void SurvivalNight::SupportFingers(FingerPose& out, const GunRig& gun) const { out = gun.support_fingers; }
float SurvivalNight::PipeStrikeWeight() const { return 0.0f; }
bool SurvivalNight::PipeStrikeHandMatrix(const Camera& /*camera*/, glm::mat4& /*out*/) const { return false; }
void SurvivalNight::PipeStrikeFingers(FingerPose& out) const { out = armory.guns[1].fingers; }
float SurvivalNight::FlareThrowHand(const Camera& /*camera*/, glm::mat4& out) const {
  out = glm::mat4(1.0f);
  return 0.0f;
}
void SurvivalNight::FlareThrowFingers(FingerPose& out) const { out = armory.guns[1].fingers; }
glm::mat4 SurvivalNight::FlareInHandMatrix() { return glm::mat4(1.0f); }
anim::LightProvider SurvivalNight::LeftHandTargetFunction(const Camera& /*camera*/, const glm::mat4& /*item*/,
                                                          const glm::mat4& /*rig*/, float /*flareWeight*/,
                                                          const glm::mat4& /*flareHand*/, float /*reachWeight*/,
                                                          const glm::mat4& /*reachHand*/, float /*supportWeight*/,
                                                          const glm::mat4& /*supportFrame*/) const {
  ++leftHandTargetsMade;
  return [](const glm::mat4& /*current*/, glm::mat4& /*target*/) { return false; };
}
void SurvivalNight::AddReloadItemDraw(float seat, int mode, std::vector<DrawItem>& /*out*/, const GpuMesh* model,
                                      const glm::mat4& hand, const glm::mat4& gun, const glm::vec3& scale, int index) {
  reloadItemCalls.push_back({seat, mode, model, hand, gun, scale, index});
}
// The held item at the hip of the view frame (columns left, up, forward).
glm::mat4 SurvivalNight::PoseArms(const Camera& camera) {
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 up = camera.Up();
  const glm::vec3 left = glm::normalize(glm::cross(up, forward));
  const HeldPose& row = HeldPoseRow(weapon);
  glm::mat4 out(glm::vec4(left, 0.0f), glm::vec4(up, 0.0f), glm::vec4(forward, 0.0f), glm::vec4(camera.position, 1.0f));
  return glm::translate(out, glm::vec3(-row.hipRight, row.hipUp, row.hipForward));
}
// The night's draw collection: only the first-person arms, while a night
// runs outside its wake demo and is seen from the eyes.
void SurvivalNight::AddNightDraws(std::vector<DrawItem>& out, const Camera& camera) {
  if (!active || waking || BodySeenFromOutside()) return;
  MakeArms();
  const glm::mat4 item = PoseArms(camera);
  AddArmDraws(out, camera, item);
}

}  // namespace hv::game
