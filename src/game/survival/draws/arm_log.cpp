// Diagnostics of the first-person arms, written from AddArmDraws once the
// skeleton is posed and the rig corrected, both off unless their switch is
// set:
//   HV_SURVIVAL_ARM_LOG    the wrist and arm lines, every 30th frame, or on
//                          every frame with the value "every";
//   HV_SURVIVAL_HAND_DUMP  a folder for text files that capture the posed
//                          arms, their bones and the held item for study
//                          outside the game: "hand_{kind}_{state}" with
//                          .parts, .obj, .bones, .rig and .joints.
// The log's positions are in the world (the posed bones under the rig); the
// dump's are in the held item's frame (inverse item × rig × bone).
//
// Threads: main thread only (the game's frame).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/draws/night_draws.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/survival_arms.h"
#include "platform/env.h"
#include "platform/files.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;
constexpr std::uint64_t kLogFrames = 30;
constexpr std::uint64_t kReloadDumpFrames = 2;
constexpr std::uint64_t kDumpFrames = 30;

// The switches, each read the first time it is needed.
bool ArmLogOn() {
  static const bool on = EnvIsSet("HV_SURVIVAL_ARM_LOG");
  return on;
}
bool ArmLogEveryFrame() {
  static const bool every = ArmLogOn() && GetEnv("HV_SURVIVAL_ARM_LOG") == "every";
  return every;
}
const std::optional<std::string>& HandDumpFolder() {
  static const std::optional<std::string> folder =
      EnvIsSet("HV_SURVIVAL_HAND_DUMP") ? std::optional<std::string>(GetEnv("HV_SURVIVAL_HAND_DUMP")) : std::nullopt;
  return folder;
}

glm::vec3 Place(const glm::mat4& m) { return glm::vec3(m[3]); }

// trunc(1000 × seconds) as a whole number; 0 for a value that is not finite.
long long Thousandths(float seconds) {
  const double v = std::trunc(1000.0 * static_cast<double>(seconds));
  if (!std::isfinite(v)) return 0;
  return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

// A text file built whole and written at once; one that cannot be opened
// is skipped without a word (a diagnostic must not disturb the game).
void WriteText(const std::string& path, const std::string& text) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const std::unique_ptr<std::FILE, Closer> file(OpenCFile(path, "w"));
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file.get());
}

void AppendColumns(std::string& out, const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    fmt::format_to(std::back_inserter(out), " {:.6f} {:.6f} {:.6f} {:.6f}", m[c][0], m[c][1], m[c][2], m[c][3]);
}

// The .joints file's bones: the hands and forearms by name, and the names
// longer than 11 letters with "R" or "L" then "F" as the ninth and tenth
// (the fingers).
bool IsJoint(std::string_view name) {
  if (name.find("HAND") != std::string_view::npos || name.find("FARM") != std::string_view::npos) return true;
  return name.size() > 11 && (name[8] == 'R' || name[8] == 'L') && name[9] == 'F';
}

}  // namespace

NightArmsState::WristAngles NightDraws::MeasureWrist(const glm::mat4& forearm, const glm::mat4& hand, bool left) {
  NightArmsState::WristAngles out;
  const glm::vec3 line = Place(hand) - Place(forearm);
  const float length = glm::length(line);
  if (!(length > 1e-9f)) return out;
  const glm::vec3 f = line / length;
  const glm::vec3 c0(hand[0]), c1(hand[1]), c2(hand[2]);
  const float axis = glm::length(c0);
  if (axis > 1e-9f) out.bend = std::acos(std::clamp(glm::dot(f, -c0 / axis), -1.0f, 1.0f)) * kDegrees;
  glm::vec3 g(glm::dot(f, c0), glm::dot(f, c1), glm::dot(f, c2));
  const float size = glm::length(g);
  if (!(size > 1e-9f)) return out;
  g /= size;
  const float x = left ? g.x : -g.x;
  // + 0 writes a negative zero as 0.
  out.palm = std::atan2(g.y, x) * kDegrees + 0.0f;
  out.side = std::atan2(g.z, x) * kDegrees + 0.0f;
  return out;
}

std::string NightDraws::HandDumpState() const {
  const std::uint64_t frame = game_.tickCount;
  if (weapons_.reloadTimer > 0.0f)
    return frame % kReloadDumpFrames == 0 ? "r" + std::to_string(Thousandths(weapons_.reloadPoseTime)) : std::string();
  if (weapons_.meleeTime >= 0.0f)
    return frame % kReloadDumpFrames == 0 ? "r" + std::to_string(Thousandths(weapons_.meleeTime) + 2000)
                                          : std::string();
  if (frame % kDumpFrames != 0) return {};
  if (weapons_.aim > 0.98f) return player_.sightsBlend > 0.98f ? "sights" : "ads";
  if (weapons_.aim < 0.02f) return "hip";
  return {};
}

void NightDraws::WriteArmDiagnostics(const NightArmsState::ArmView& view) {
  if (ArmLogOn() && (ArmLogEveryFrame() || game_.tickCount % kLogFrames == 0)) {
    const anim::PlayerAnimator& animator = view.animator;
    const glm::mat4& rig = view.rig;
    const auto world = [&](const glm::mat4& bone) { return glm::vec3(rig * bone[3]); };
    glm::mat4 forearm(1.0f), hand(1.0f);
    const bool rightForearm = animator.BoneMatrix("SKL_022_RFARM", forearm);
    const bool rightHand = animator.BoneMatrix("SKL_023_RHAND", hand);
    if (rightForearm && rightHand) {
      const NightArmsState::WristAngles w = MeasureWrist(forearm, hand, false);
      LogInfo(
          "survival wrist: {:.1f} deg palm {:.1f} side {:.1f} aim {:.2f} "
          "reload {:.2f} tilt {:.2f}",
          w.bend, w.palm, w.side, weapons_.aim, weapons_.reloadTimer, weapons_.reloadPoseWeight);
    }
    glm::mat4 leftForearm(1.0f), leftHand(1.0f);
    const bool leftForearmFound = animator.BoneMatrix("SKL_012_LFARM", leftForearm);
    const bool leftHandFound = animator.BoneMatrix("SKL_013_LHAND", leftHand);
    if (view.leftTarget != nullptr && leftForearmFound && leftHandFound) {
      const NightArmsState::WristAngles w = MeasureWrist(leftForearm, leftHand, true);
      LogInfo(
          "survival left wrist: palm {:.1f} side {:.1f} aim {:.2f} sights "
          "{:.2f} reload {:.2f}",
          w.palm, w.side, weapons_.aim, player_.sightsBlend, weapons_.reloadTimer);
    }
    // A bone the animator lacks stands at the origin in these two lines.
    glm::mat4 upper(1.0f), leftUpper(1.0f);
    const bool upperFound = animator.BoneMatrix("SKL_021_RUARM", upper);
    const bool leftUpperFound = animator.BoneMatrix("SKL_011_LUARM", leftUpper);
    const glm::vec3 none(0.0f);
    const glm::vec3 target = Place(view.rightTarget);
    const glm::vec3 handAt = rightHand ? world(hand) : none;
    const glm::vec3 elbow = rightForearm ? world(forearm) : none;
    const glm::vec3 shoulder = upperFound ? world(upper) : none;
    const glm::vec3 eye = view.eyeInBody;
    const glm::vec3 flash = game_.handyAim.explicitOrigin;
    const glm::vec3 beam = game_.handyAim.explicitDirection;
    LogInfo(
        "survival arm: target ({:.3f} {:.3f} {:.3f}) hand ({:.3f} {:.3f} "
        "{:.3f}) elbow ({:.3f} {:.3f} {:.3f}) shoulder "
        "({:.3f} {:.3f} {:.3f}) eye model ({:.3f} {:.3f} {:.3f}) flash "
        "({:.3f} {:.3f} {:.3f}) beam ({:.3f} {:.3f} {:.3f})",
        target.x, target.y, target.z, handAt.x, handAt.y, handAt.z, elbow.x, elbow.y, elbow.z, shoulder.x, shoulder.y,
        shoulder.z, eye.x, eye.y, eye.z, flash.x, flash.y, flash.z, beam.x, beam.y, beam.z);
    // The left hand's target: what the left-hand function wants for the
    // posed hand (model space); the hand itself without one.
    const glm::vec3 leftAt = leftHandFound ? world(leftHand) : none;
    glm::vec3 leftTarget = leftAt;
    if (view.leftTarget != nullptr && *view.leftTarget && leftHandFound) {
      glm::mat4 wanted(1.0f);
      if ((*view.leftTarget)(leftHand, wanted)) leftTarget = world(wanted);
    }
    const glm::vec3 leftShoulder = leftUpperFound ? world(leftUpper) : none;
    const float rightDepth = upperFound ? glm::dot(world(upper) - view.camera.position, view.camera.Forward()) : 0.0f;
    LogInfo(
        "survival arm: left {:.2f} target ({:.3f} {:.3f} {:.3f}) hand "
        "({:.3f} {:.3f} {:.3f}) off {:.3f} shoulder ({:.3f} "
        "{:.3f} {:.3f}) reach {:.3f} aim {:.2f} speed {:.2f} shift ({:.3f} "
        "{:.3f} {:.3f}) twist {:.3f} right shoulder z "
        "{:.3f}",
        view.supportWeight, leftTarget.x, leftTarget.y, leftTarget.z, leftAt.x, leftAt.y, leftAt.z,
        glm::length(leftTarget - leftAt), leftShoulder.x, leftShoulder.y, leftShoulder.z,
        glm::length(leftTarget - leftShoulder), weapons_.aim, player_.moveSpeed, arms_.armShift.x, arms_.armShift.y,
        arms_.armShift.z, arms_.armTwist, rightDepth);
  }

  const std::optional<std::string>& folder = HandDumpFolder();
  if (!folder) return;
  const std::string state = HandDumpState();
  if (state.empty()) return;
  const int held = std::min<int>(weapons_.weapon, 5);
  WriteHandDump(fmt::format("{}/hand_{}_{}", *folder, held, state), view);
}

void NightDraws::WriteHandDump(const std::string& base, const NightArmsState::ArmView& view) {
  const anim::PlayerAnimator& animator = view.animator;
  const glm::mat4 toItem = glm::inverse(view.item) * view.rig;  // the body model's space into the item's frame
  const std::size_t held = std::min<std::size_t>(weapons_.weapon, 5);
  const GunRig& gun = arms_.armory.guns[held];
  const auto out = [](std::string& text) { return std::back_inserter(text); };

  // The player model's bones, from its model cache entry.
  const FmdlModel* model = nullptr;
  if (arms_.models != nullptr && game_.demos != nullptr)
    if (const ModelEntry* entry = arms_.models->Get(game_.demos->PlayerModelFile()); entry != nullptr && entry->model)
      model = entry->model.get();
  static const std::vector<std::string> kNoNames;
  const std::vector<std::string>& names = model != nullptr ? model->boneNames : kNoNames;

  // .parts: the reload pose's values, the camera and the left hand with the
  // reload items it carries.
  {
    ReloadPose pose;
    if (!held_.SampleReloadKeys(pose)) pose = ReloadPose{};  // zeros without a keyed reload
    std::string text;
    fmt::format_to(out(text),
                   "at {:.4f} swing {:.4f} open {:.4f} left {:.4f} hand {:.4f} "
                   "away {:.4f} item {:.4f} seat {:.4f} spent {:.4f}\n",
                   weapons_.reloadPoseTime, weapons_.cylinderOpen, weapons_.breakOpen, view.supportWeight, pose.hand,
                   pose.away, pose.item, pose.seat, pose.spent);
    const glm::mat4 fromWorld = glm::inverse(view.item);
    const glm::vec3 eye(fromWorld * glm::vec4(view.camera.position, 1.0f));
    const glm::vec3 forward(fromWorld * glm::vec4(view.camera.Forward(), 0.0f));
    const glm::vec3 up(fromWorld * glm::vec4(view.camera.Up(), 0.0f));
    fmt::format_to(out(text),
                   "eye {:.5f} {:.5f} {:.5f} {:.5f} {:.5f} {:.5f} {:.5f} "
                   "{:.5f} {:.5f} {:.5f}\n",
                   eye.x, eye.y, eye.z, forward.x, forward.y, forward.z, up.x, up.y, up.z, view.camera.fieldOfView);
    glm::mat4 leftHand(1.0f);
    if (animator.BoneMatrix("SKL_013_LHAND", leftHand)) {
      std::vector<DrawItem> items;
      ReloadItemDraws(items, view.camera, view.rig * leftHand, view.item, 1);
      text += "hand";
      AppendColumns(text, toItem * leftHand);
      text += '\n';
      for (const DrawItem& d : items) {
        text += "item";
        AppendColumns(text, fromWorld * d.world);
        text += '\n';
      }
    }
    WriteText(base + ".parts", text);
  }

  // .obj and .bones: each shown hand's dump mesh skinned with the palette,
  // one bone name per vertex; faces count from 1 across both objects.
  {
    std::string obj, bones;
    std::size_t first = 1;
    for (std::size_t h = 0; h < 2; ++h) {
      if (h == 1 && !(view.supportWeight > 0.02f)) break;
      const MeshData& mesh = arms_.armDumpMeshes[h];
      const std::vector<HandPressKey>& press = h == 0 ? gun.right_press : gun.left_press;
      fmt::format_to(out(obj), "o {}\n", h == 0 ? "right" : "left");
      for (const Vertex& v : mesh.vertices) {
        const glm::vec4 at(v.position + HandPressOffset(press, v.position), 1.0f);
        glm::vec4 sum(0.0f);
        float total = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t bone = v.boneIndices[k];
          if (v.boneWeights[k] == 0 || bone >= arms_.armPalette.size()) continue;
          const float w = static_cast<float>(v.boneWeights[k]) / 255.0f;
          sum += w * (arms_.armPalette[bone] * at);
          total += w;
        }
        const glm::vec3 p = total > 0.0f ? glm::vec3(toItem * (sum / total)) : glm::vec3(0.0f);
        fmt::format_to(out(obj), "v {:.5f} {:.5f} {:.5f}\n", p.x, p.y, p.z);
        std::size_t slot = 0;
        for (std::size_t k = 1; k < 4; ++k)
          if (v.boneWeights[k] > v.boneWeights[slot]) slot = k;
        const std::size_t dominant = v.boneIndices[slot];
        bones += dominant < names.size() ? names[dominant] : std::string("?");
        bones += '\n';
      }
      // A triangle with a corner outside the mesh would make the file
      // unreadable: such a triangle is left out.
      const std::size_t count = mesh.vertices.size();
      for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        if (a >= count || b >= count || c >= count) continue;
        fmt::format_to(out(obj), "f {} {} {}\n", first + a, first + b, first + c);
      }
      first += count;
    }
    WriteText(base + ".obj", obj);
    WriteText(base + ".bones", bones);
  }

  // .rig: the posed bones inside the palette with their inverse bind, then
  // both dump meshes as the model has them.
  {
    std::string text;
    for (std::size_t b = 0; b < names.size() && b < arms_.armPalette.size(); ++b) {
      glm::mat4 posed(1.0f);
      if (!animator.BoneMatrix(names[b], posed)) continue;
      const int parent = b < model->boneParents.size() && model->boneParents[b] >= 0 ? model->boneParents[b] : -1;
      fmt::format_to(out(text), "bone {} {} {}", b, names[b], parent);
      AppendColumns(text, toItem * posed);
      AppendColumns(text, glm::inverse(posed) * arms_.armPalette[b]);
      text += '\n';
    }
    for (std::size_t m = 0; m < 2; ++m) {
      const MeshData& mesh = arms_.armDumpMeshes[m];
      for (const Vertex& v : mesh.vertices)
        fmt::format_to(out(text), "vertex {} {:.5f} {:.5f} {:.5f} {} {} {} {} {} {} {} {}\n", m, v.position.x,
                       v.position.y, v.position.z, v.boneIndices[0], v.boneIndices[1], v.boneIndices[2],
                       v.boneIndices[3], v.boneWeights[0], v.boneWeights[1], v.boneWeights[2], v.boneWeights[3]);
      for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3)
        fmt::format_to(out(text), "face {} {} {} {}\n", m, mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
    }
    WriteText(base + ".rig", text);
  }

  // .joints: the hands, forearms and fingers in the item's frame.
  {
    std::string text;
    for (const std::string& name : names) {
      glm::mat4 posed(1.0f);
      if (!IsJoint(name) || !animator.BoneMatrix(name, posed)) continue;
      const glm::mat4 m = toItem * posed;
      fmt::format_to(out(text),
                     "{} {:.5f} {:.5f} {:.5f}  x {:.3f} {:.3f} {:.3f}  y "
                     "{:.3f} {:.3f} {:.3f}  z {:.3f} {:.3f} {:.3f}\n",
                     name, m[3][0], m[3][1], m[3][2], m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0],
                     m[2][1], m[2][2]);
    }
    WriteText(base + ".joints", text);
  }
}

}  // namespace hv::game
