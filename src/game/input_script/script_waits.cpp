// The input script's waits on the loop browser, the fade and the archive
// viewer, and its reach into the game: pictures, stage entities, script
// models and the trace line.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/input_script/input_script.h"
#include "render/models/model_cache.h"
#include "game/scene_build/held_pose.h"

namespace hv::game {
namespace {

// Waits here are polled: returning true asks to be called again with the same step, returning
// false lets the script move on. Progress lives in the step itself, whose count, text, start time
// and attempts are rewritten between calls. A wait that misses its goal still ends, but sets
// dropNextShot, which TakeShot spends on the next picture, so a wait has to run before the shot it
// guards. The remaining methods act at once on stage entities, placed models and the log, and
// placing a model depends on a stage having been anchored first.
constexpr float kDegrees = 57.29578f;

std::string FloorName(const Game& game) { return game.floors ? game.floors->CurrentFloorName() : std::string(); }
// Gives -1 while there is no step controller, so the comparison with a real step number fails
// instead of reading a null pointer.
int ControllerStep(const Game& game) { return game.steps ? game.steps->currentStep : -1; }

// The fallback stands in only for a number left off the end of the list; a 0 written in the script
// stays 0.
float Number(const std::vector<float>& numbers, std::size_t i, float fallback = 0.0f) {
  return i < numbers.size() ? numbers[i] : fallback;
}

}  // namespace

bool InputScript::WaitLoopStep(Game& game, Step& step) {
  // A start time of 0 means the step has not begun. The added millisecond keeps the stored value
  // off 0 when the clock itself reads 0, otherwise the minute would restart on the next call.
  if (step.startTime == 0.0f) step.startTime = ScriptClock() + 0.001f;
  const float elapsed = ScriptClock() - step.startTime;
  const bool minuteOver = elapsed >= 60.0f;
  const std::string& kind = step.kind;
  // The countdown of "browsed" and "fade": true while waiting.
  const auto countDown = [&] {
    // Spent counts stay at 0 while the minute runs out.
    const std::int32_t before = step.count;
    if (step.count > 0) --step.count;
    // Giving up needs both the count spent and the minute over. With a count of 3, the calls see
    // 3, 2 and 1; the third may give up, but only if 60 seconds have passed, and otherwise later
    // calls see 0 and wait for the clock alone.
    if (before > 1 || !minuteOver) return true;
    LogWarn("input script: s{} gave up at controller step {} floor {}", kind, ControllerStep(game), FloorName(game));
    dropNextShot = true;
    return false;
  };
  // A check rather than a wait: it ends on its first call whether or not the place matches, and a
  // mismatch costs only the next shot.
  if (kind == "at") {
    const int loop = game.floors ? game.floors->loop : 0;
    const std::string floor = FloorName(game);
    if (ControllerStep(game) == 15 && floor == step.text && loop == step.count) {
      LogInfo("input script: at {} loop {}", floor, loop);
    } else {
      LogWarn("input script: at step {} floor {} loop {}, expected {} loop {}, next shot dropped", ControllerStep(game),
              floor, loop, step.text, step.count);
      dropNextShot = true;
    }
    return false;
  }
  // Arrival is tested before the countdown, so a browser that arrives on the last permitted call
  // still counts as reached.
  if (kind == "browsed") return hooks_->LoopBrowserArrived() ? false : countDown();
  if (kind == "fade") {
    const bool idle = game.fade.mode != 1 && game.fade.mode != 2;
    // Both conditions matter: a fade that has stopped running may have stopped on a covered
    // screen, so the fourth component must also be close to 0.
    if (idle && game.fade.current[3] < 0.004f) return false;
    return countDown();
  }
  if (kind == "browse_loop" || kind == "browse_night") {
    // The step's text doubles as its state: empty before the first try, "refused" between tries,
    // then "picked" or "given up". In the last two states nothing is picked again, and the step
    // only waits for the pending jump to clear.
    if (!step.text.empty() && step.text != "refused") return hooks_->LoopJumpPending();
    const bool accepted =
        kind == "browse_night" ? hooks_->PickSurvivalNight(step.count) : hooks_->PickLoop(step.count);
    if (accepted) {
      step.text = "picked";
      return hooks_->LoopJumpPending();
    }
    step.attempts += 1.0f;
    // Retries go on until there are 1200 refusals and a full minute has passed. If the 1200th
    // refusal comes after 20 seconds, the step keeps trying until 60.
    if (step.attempts < 1200.0f || !minuteOver) {
      step.text = "refused";
      return true;
    }
    step.text = "given up";
    LogWarn("input script: loop {} refused at controller step {}", step.count, ControllerStep(game));
    dropNextShot = true;
    return hooks_->LoopJumpPending();
  }
  return false;
}

// Requests an archive entry, or waits for its viewer to show or to end. Unlike the loop waits
// there is no clock here, so the count alone limits the wait.
bool InputScript::WaitArchiveStep(Game&, Step& step) {
  const std::string& kind = step.kind;
  if (kind == "archive") {
    hooks_->RequestArchiveEntry(step.text);
    LogInfo("input script: archive entry {} requested", step.text);
    return false;
  }
  // A request still pending counts as busy, so the gap between asking for an entry and its viewer
  // opening is not mistaken for the end of the viewing.
  const bool idle = !hooks_->ArchiveRequestPending() && !hooks_->ArchiveViewerOpen();
  if (kind == "archiveshown") {
    if (hooks_->ArchiveViewerShowing()) {
      LogInfo("input script: archive viewer showing");
      return false;
    }
    if (idle) {
      // The entry's theater never opened: the next shot would show the
      // hallway, or the exhibit still up from before.
      LogWarn("input script: sarchiveshown: no viewer");
      dropNextShot = true;
      return false;
    }
  } else if (idle) {
    LogInfo("input script: archive viewer ended");
    return false;
  }
  // The count includes the current call: a step starting at 3 waits on two calls and gives up on
  // the third, and one starting at 0 or 1 gives up at once.
  if (step.count > 1) {
    --step.count;
    return true;
  }
  // An entry that never showed leaves its picture unshot; a viewer that
  // never ended would still be up for the next entry's picture. A missing
  // picture is captured again later, a wrong one never.
  LogWarn("input script: {} gave up", kind == "archiveshown" ? "sarchiveshown" : "sarchived");
  dropNextShot = true;
  return false;
}

void InputScript::TakeShot(Game& game, const std::string& name) {
  if (dropNextShot) {
    // The flag is cleared here, so several missed waits before one shot still drop just that one.
    dropNextShot = false;
    // One line whichever wait was missed (a loop, a frame, an archive view or
    // an act): the capture tools that read hv.log look for this one.
    LogWarn("input script: shot {} dropped, loop not reached", name);
    return;
  }
  std::string path = name;
  const std::string floor = FloorName(game);
  const std::string loop = std::to_string(game.floors ? game.floors->loop : 0);
  for (const auto& [from, to] : {std::pair<std::string_view, const std::string&>{"{floor}", floor},
                                 std::pair<std::string_view, const std::string&>{"{loop}", loop}}) {
    // The search resumes after the inserted text, so a value containing its own token cannot loop
    // forever. For example, "a_{floor}_{loop}" with floor "F1" and loop 2 becomes "a_F1_2".
    for (std::size_t at = path.find(from); at != std::string::npos; at = path.find(from, at + to.size()))
      path.replace(at, from.size(), to);
  }
  game.shotQueue.push_back(std::move(path));
}

// Sets both switches of the matching entities in the loaded data sets and returns the number of
// matches. A trailing '*' selects names containing the rest anywhere, not just at the start, so
// "*" alone matches every entity; without it, each data set yields at most one entity.
int InputScript::SwitchBodies(Game& game, const std::string& pattern, bool on) {
  int matches = 0;
  if (!game.stages) return 0;
  const bool wildcard = !pattern.empty() && pattern.back() == '*';
  const std::string fragment = wildcard ? pattern.substr(0, pattern.size() - 1) : pattern;
  game.stages->ForEachStage(
      [&](Stage& stage) {
        for (const std::unique_ptr<StageContent>& content : stage.contents) {
          if (!content || !content->dataSet) continue;
          const zelk2::DataSetFile& set = *content->dataSet;
          const auto switchOne = [&](const zelk2::Entity& entity) {
            EntitySwitchRecord& record = stage.EntitySwitches(&entity);
            record.visible = on;
            record.enable = on;
            // Tested before the increment, so the first three matches are logged while the
            // returned count covers them all.
            if (matches <= 2) {
              const glm::vec3 at(set.WorldTransform(entity)[3]);
              LogInfo("input script: body {} of {} at file ({:.2f} {:.2f} {:.2f})", set.EntityName(entity), stage.name,
                      at.x, at.y, at.z);
            }
            ++matches;
          };
          if (wildcard) {
            for (const zelk2::Entity& entity : set.entities)
              if (set.EntityName(entity).find(fragment) != std::string::npos) switchOne(entity);
          } else if (const zelk2::Entity* entity = set.FindEntity(fragment)) {
            switchOne(*entity);
          }
        }
      },
      true);
  // Switched bodies leave or rejoin the stage draws from the next frame on.
  if (matches > 0) game.stages->EntitySwitchChanged(1);
  // Counted even when nothing matched, but not when there are no stages, because that case returns
  // earlier.
  ++game.visibilityChanges;
  return matches;
}

void InputScript::PlaceModel(std::uint64_t frame, Game& game, const Step& step) {
  // Handled ahead of the anchor check, so models can be removed with no stage anchored.
  if (step.text == "off") {
    game.ClearScriptModels();
    LogInfo("input script frame {}: script models removed", frame);
    return;
  }
  if (fileFrameStage < 0) {
    LogWarn("input script frame {}: smodel needs an anchored stage (sanchor)", frame);
    return;
  }
  const ModelEntry* entry = game.models != nullptr ? game.models->Get(step.text) : nullptr;
  if (entry == nullptr || !entry->mesh) {
    LogWarn("input script frame {}: model {} not loaded", frame, step.text);
    return;
  }
  // The order is position x, y, z, then degrees about Y, X and Z, then a uniform scale that
  // defaults to 1.
  const std::vector<float>& n = step.numbers;
  const glm::vec3 at(Number(n, 0), Number(n, 1), Number(n, 2));
  glm::mat4 local = glm::translate(glm::mat4(1.0f), at);
  // Each call multiplies on the right, so a vertex is scaled first, turned about Z, X and then Y,
  // and moved last. With numbers 1 0 2 90, the vertex (0, 0, 1) turns to (1, 0, 0) and lands at
  // (2, 0, 2) in the file frame.
  local = glm::rotate(local, Number(n, 3) / kDegrees, glm::vec3(0.0f, 1.0f, 0.0f));
  local = glm::rotate(local, Number(n, 4) / kDegrees, glm::vec3(1.0f, 0.0f, 0.0f));
  local = glm::rotate(local, Number(n, 5) / kDegrees, glm::vec3(0.0f, 0.0f, 1.0f));
  local = glm::scale(local, glm::vec3(Number(n, 6, 1.0f)));
  // The file frame goes on the left, carrying file coordinates into the anchored stage's
  // placement. Only a raw mesh pointer is passed, so ownership stays with the cache entry.
  game.AddScriptModel(entry->mesh.get(), fileFrame * local, step.text);
  LogInfo("input script frame {}: model {} at file ({:.2f} {:.2f} {:.2f}) in stage {}", frame, step.text, at.x, at.y,
          at.z, fileFrameStage);
}

// Writes one line of camera, feet, light, stick and running demos for the current frame. Without a
// player the feet read as the origin, which looks the same as a player standing there.
void InputScript::LogTrace(Game& game, const InputState& input) {
  Camera camera;
  game.CurrentCamera(camera);
  const glm::vec3 feet = game.player ? game.player->body.position : glm::vec3(0.0f);
  std::string demos;
  if (game.demos) {
    for (const auto& d : game.demos->demos)
      if (d->started && !d->finished) demos += fmt::format(" {}@{:.3f}", d->name, d->frame);
  }
  // The held light as the scene poses it for this camera: the session's aim
  // point, or 10 m ahead while the aim has none.
  const HandyAim& aim = game.handyAim;
  const glm::vec3 target = aim.valid ? aim.point : camera.position + 10.0f * camera.Forward();
  const HeldFrame light = ViewAngles::ComputeFrame(camera, target, aim.openingWeight, aim.cameraDemoWeight,
                                                   aim.swayClock, aim.idleWeight);
  // Camera angles and field of view are converted from radians to degrees here, while positions
  // and directions are printed as they are. Each demo brings its own leading space, so with none
  // running the line simply ends in "demos".
  LogInfo("input script trace {}: camera ({:.4f} {:.4f} {:.4f}) yaw {:.3f} pitch {:.3f} roll {:.3f} feet ({:.4f} "
          "{:.4f} {:.4f}) vfov {:.3f} light aim ({:.4f} {:.4f} {:.4f}) origin ({:.4f} {:.4f} {:.4f}) dir ({:.5f} "
          "{:.5f} {:.5f}) stick ({:.3f} {:.3f}) demos{}",
          currentFrame, camera.position.x, camera.position.y, camera.position.z, camera.yaw * kDegrees,
          camera.pitch * kDegrees, camera.roll * kDegrees, feet.x, feet.y, feet.z, camera.fieldOfView * kDegrees,
          target.x, target.y, target.z, light.position.x, light.position.y, light.position.z, light.direction.x,
          light.direction.y, light.direction.z, input.move[0], input.move[1], demos);
}

}  // namespace hv::game
