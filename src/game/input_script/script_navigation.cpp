// The input script's navigation: frames of reference, entity lookup, the
// direct walking bot, and the pad steering of the pad bot.
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/scripts/nazo.h"
#include "game/session/game.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/input_script/input_script.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.29578f;

// Yaw 0 looks along -z and grows towards -x: an offset of (-1, 0) gives a quarter turn, +pi/2.
float Heading(float dx, float dz) { return std::atan2(-dx, -dz); }

// Into [-pi, pi).
float WrapError(float e) {
  // fmod keeps the sign of its input, so a negative remainder needs one more turn. For e = -4 the
  // remainder is -0.86, which becomes 5.42 and comes out as 2.28: the short way round.
  float r = std::fmod(e + kPi, 2.0f * kPi);
  if (r < 0.0f) r += 2.0f * kPi;
  return r - kPi;
}

// The shared stuck watch of both bots.
void WatchStuck(std::uint64_t& count, glm::vec3& previous, const glm::vec3& feet, const glm::vec3& target,
                const char* who) {
  if (glm::length(feet - previous) < 0.001f) {
    ++count;
  } else {
    count = 0;
  }
  // Tested for equality, so a long standstill warns once, on the 120th call in a row without
  // movement. It only reports; giving up is left to the step's own count.
  if (count == 120) {
    LogWarn("input script: {}stuck at ({:.2f} {:.2f} {:.2f}) going to ({:.2f} {:.2f} {:.2f})", who, feet.x, feet.y,
            feet.z, target.x, target.y, target.z);
  }
  previous = feet;
}

}  // namespace

// The first content that knows the name wins. The entity's transform is local to the stage, so the
// stage's placement goes on the left. On failure out is left untouched.
bool StageEntityTransform(const Stage& stage, std::string_view name, glm::mat4& out) {
  for (const std::unique_ptr<StageContent>& content : stage.contents) {
    if (!content || !content->dataSet) continue;
    if (const zelk2::Entity* entity = content->dataSet->FindEntity(name)) {
      out = stage.placement * content->dataSet->WorldTransform(*entity);
      return true;
    }
  }
  return false;
}

// The stick has the opposite sign to the error. Deflection is proportional between a floor of 0.2,
// which keeps small errors moving, and full tilt from 0.4 radians on: an error of 0.2 gives -0.5.
float InputScript::StickForAngle(float angleError, float deadZone) {
  const float magnitude = std::abs(angleError);
  if (deadZone > magnitude) return 0.0f;
  const float stick = std::min(1.0f, std::max(0.2f, 2.5f * magnitude));
  return angleError > 0.0f ? -stick : stick;
}

// Measures from the player's feet to each stage's startDoor. Stages without one are skipped, and
// the result is null if none has one or there is no player.
Stage* InputScript::NearestStartDoorStage(Game& game) {
  if (!game.stages || !game.player) return nullptr;
  const glm::vec3 feet = game.player->body.position;
  Stage* best = nullptr;
  float bestDistance = std::numeric_limits<float>::infinity();
  game.stages->ForEachStage(
      [&](Stage& stage) {
        glm::mat4 door;
        if (!StageEntityTransform(stage, "startDoor", door)) return;
        const float distance = glm::length(glm::vec3(door[3]) - feet);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = &stage;
        }
      },
      true);
  return best;
}

void InputScript::ResolveStepFrame(Game& game, Step& step) {
  // This must come before the relative block, which reads loopFrame. If no start door is found,
  // the old loopFrame stays in force and the request is still dropped.
  if (step.reanchorLoop) {
    if (Stage* stage = NearestStartDoorStage(game)) {
      loopFrame = stage->placement;
      LogInfo("input script: loop anchored to stage {} ({})", stage->id, stage->label);
    }
    step.reanchorLoop = false;
  }
  if (step.relative) {
    const glm::vec4 p = loopFrame * anchorFrame * glm::vec4(step.x, step.y, step.z, 1.0f);
    step.x = p.x;
    step.y = p.y;
    step.z = p.z;
    // Each flag is cleared once it is applied, because the step is rewritten in place and a second
    // call would transform it again.
    step.relative = false;
  }
  if (step.fileFrame != 0) {
    const glm::vec4 p = fileFrame * glm::vec4(step.x, step.y, step.z, 1.0f);
    step.x = p.x;
    step.y = p.y;
    step.z = p.z;
    if (step.kind == "photoview") {
      // This is a point, so w is 1 and the frame's translation applies.
      const glm::vec4 q = fileFrame * glm::vec4(step.extra[0], step.extra[1], step.extra[2], 1.0f);
      step.extra[0] = q.x;
      step.extra[1] = q.y;
      step.extra[2] = q.z;
      step.extra[3] = 0.0f;
    } else if (step.kind == "camera") {
      // These two vectors are directions, so w is 0: the frame turns them but must not shift them.
      // extra[3] lies between them and is left alone.
      const glm::vec4 f = fileFrame * glm::vec4(step.extra[0], step.extra[1], step.extra[2], 0.0f);
      const glm::vec4 u = fileFrame * glm::vec4(step.extra[4], step.extra[5], step.extra[6], 0.0f);
      step.extra[0] = f.x;
      step.extra[1] = f.y;
      step.extra[2] = f.z;
      step.extra[4] = u.x;
      step.extra[5] = u.y;
      step.extra[6] = u.z;
    }
    step.fileFrame = 0;
  }
}

bool InputScript::FindEntityTransform(Game& game, const std::string& name, glm::mat4& out) {
  if (game.stages) {
    // The stage of the file frame is asked first, so a name that occurs in several stages resolves
    // there. A negative id means no such stage.
    if (fileFrameStage >= 0) {
      if (Stage* stage = game.stages->FindStageById(static_cast<std::uint32_t>(fileFrameStage))) {
        if (StageEntityTransform(*stage, name, out)) return true;
      }
    }
    bool found = false;
    game.stages->ForEachStage(
        [&](Stage& stage) {
          // The walk goes on after a hit, so the guard keeps a later stage from overwriting the
          // result.
          if (!found) found = StageEntityTransform(stage, name, out);
        },
        true);
    if (found) return true;
  }
  // A riddle's asset by the name its riddle data gives it: only a position.
  glm::vec3 point;
  if (game.puzzles && game.puzzles->AssetPosition(name, point)) {
    out = glm::translate(glm::mat4(1.0f), point);
    return true;
  }
  return false;
}

bool InputScript::FaceTarget(Game& game, const Step& step, glm::vec3& point) {
  if (step.kind == "face") {
    point = {step.x, step.y, step.z};
    return true;
  }
  if (step.kind == "face_nerith") {
    const std::optional<ScriptGameHooks::Nerith> nerith = hooks_->FindNerith();
    if (!nerith) return false;
    point = nerith->position + glm::vec3(0.0f, 1.5f, 0.0f);
    return true;
  }
  glm::mat4 transform;
  if (!FindEntityTransform(game, step.text, transform)) {
    LogWarn("input script: entity {} not found", step.text);
    return false;
  }
  if (step.kind == "fent") {
    point = glm::vec3(transform[3]);
    return true;
  }
  // Any other kind looks the way the entity's z axis points, flattened to the ground. The point is
  // set 5 units from the eye at eye height, which makes the wanted pitch zero. An axis that is
  // almost vertical has no usable heading and fails.
  const glm::vec2 flat(transform[2].x, transform[2].z);
  const float length = glm::length(flat);
  if (length < 0.0001f || !game.player) return false;
  const glm::vec3 eye = game.player->eye;
  point = eye + 5.0f * glm::vec3(flat.x / length, 0.0f, flat.y / length);
  return true;
}

// Needs a non-empty queue. Returns true while it is walking and has filled input; on arrival,
// timeout or a missing player it pops the step itself and returns false. step refers into the
// queue, so it must not be read after the pop.
bool InputScript::DirectGoto(std::uint64_t frame, Game& game, InputState& input) {
  Step& step = queue.front();
  if (!game.player) {
    queue.pop_front();
    return false;
  }
  PlayerController& player = *game.player;
  const glm::vec3 target(step.x, step.y, step.z);
  const glm::vec3 feet = player.body.position;
  // A positive extra[0] changes two things: it replaces the 0.35 radius, and distance and heading
  // are then taken from the eye instead of the feet. Height is ignored either way.
  const float radius = step.extra[0] > 0.0f ? step.extra[0] : 0.35f;
  const glm::vec3 reference = step.extra[0] > 0.0f ? player.eye : feet;
  const float distance = std::hypot(target.x - reference.x, target.z - reference.z);
  if (distance < radius) {
    LogInfo("input script: reached ({:.2f} {:.2f} {:.2f}) at frame {}", feet.x, feet.y, feet.z, frame);
    queue.pop_front();
    stuckCount = 0;
    return false;
  }
  // A count of 0 means no limit. A count of 3 walks for two calls and gives up on the third,
  // unless the target is reached first.
  if (step.count > 0 && --step.count == 0) {
    LogInfo("input script: gave up on ({:.2f} {:.2f} {:.2f}) at ({:.2f} {:.2f} {:.2f}), frame {}", target.x, target.y,
            target.z, feet.x, feet.y, feet.z, frame);
    queue.pop_front();
    return false;
  }
  const float heading = Heading(target.x - reference.x, target.z - reference.z);
  // The view snaps straight to the target, so plain forward input leads there. Body yaw runs half
  // a turn away from view yaw, hence the added pi.
  player.viewYaw = player.targetYaw = heading;
  player.bodyYaw = player.targetBodyYaw = WrapAngle(heading + kPi);
  input.move = {0.0f, 1.0f};
  input.stick_move = 1;
  WatchStuck(stuckCount, stuckFeet, feet, target, "");
  return true;
}

// Unlike DirectGoto, this steers only through the sticks and leaves the queue alone: false tells
// the caller that the step is over, whether reached, timed out or without a player.
bool InputScript::PadGoto(std::uint64_t frame, Game& game, Step& step, BotOutput& output) {
  if (!game.player) return false;
  PlayerController& player = *game.player;
  const glm::vec3 target(step.x, step.y, step.z);
  const glm::vec3 feet = player.body.position;
  const float dx = target.x - feet.x, dz = target.z - feet.z;
  const float distance = std::hypot(dx, dz);
  if (distance < 0.35f) {
    LogInfo("input script: pad reached ({:.2f} {:.2f} {:.2f}) at frame {}", feet.x, feet.y, feet.z, frame);
    stuckCount = 0;
    return false;
  }
  if (step.count > 0 && --step.count == 0) {
    LogInfo("input script: pad gave up on ({:.2f} {:.2f} {:.2f}) at ({:.2f} {:.2f} {:.2f}), frame {}", target.x,
            target.y, target.z, feet.x, feet.y, feet.z, frame);
    return false;
  }
  const float yawError = WrapError(Heading(dx, dz) - player.viewYaw);
  const bool invertX = game.options.invertHorizontal;
  // The sign flips with the player's invert option to cancel it out, so the view turns the same
  // way under either setting.
  output.rightX = StickForAngle(yawError, 0.05f) * (invertX ? -1.0f : 1.0f);
  const glm::vec3 f = player.FlatForward();
  const float ux = dx / distance, uz = dz / distance;
  // Splits the direction to the target into sideways and forward parts relative to the current
  // view, so walking is right even while the view still turns. Facing -z with the target at +x
  // gives leftX 1 and leftY 0. The arrival check above keeps distance from being zero here.
  output.leftX = f.x * uz - f.z * ux;
  output.leftY = f.x * ux + f.z * uz;
  WatchStuck(stuckCount, stuckFeet, feet, target, "pad ");
  return true;
}

// Returns true while still turning or settling, and false when done or when there is no target.
// The target is looked up afresh on every call, so a moving one is followed.
bool InputScript::PadFace(Game& game, Step& step, BotOutput& output) {
  glm::vec3 target;
  if (!game.player || !FaceTarget(game, step, target)) return false;
  PlayerController& player = *game.player;
  const glm::vec3 d = target - player.eye;
  const float yawError = WrapError(Heading(d.x, d.z) - player.viewYaw);
  // Clamped to the pitch the player can reach; otherwise a target too steep would leave an error
  // that never closes, and the step would not end.
  const float wantedPitch = std::clamp(std::atan2(d.y, std::hypot(d.x, d.z)), PlayerController::kPitchMin,
                                       PlayerController::kPitchMax);
  const float pitchError = wantedPitch - player.viewPitch;
  const float previousYaw = faceYaw;
  faceYaw = player.viewYaw;
  if (std::abs(yawError) >= 0.02f || std::abs(pitchError) >= 0.03f) {
    faceSettle = 0;
    // Both dead zones are half the tolerances tested above. A dead zone wider than its tolerance
    // could rest the stick while the error is still too large.
    output.rightX = StickForAngle(yawError, 0.01f) * (game.options.invertHorizontal ? -1.0f : 1.0f);
    output.rightY = StickForAngle(pitchError, 0.015f) * (game.options.invertVertical ? -1.0f : 1.0f);
    return true;
  }
  // Being on target is not enough, as the view may be swinging through it. Yaw must change by less
  // than 0.002 since the last call, and two such calls are waited out before a third finishes the
  // step.
  if (std::abs(player.viewYaw - previousYaw) >= 0.002f) return true;
  if (faceSettle < 2) {
    ++faceSettle;
    return true;
  }
  faceSettle = 0;
  LogInfo("input script: pad faces {} (yaw error {:.2f}, pitch error {:.2f} degrees)",
          step.kind == "face" ? std::string("point") : step.text, yawError * kDegrees, pitchError * kDegrees);
  return false;
}

}  // namespace hv::game
