// The input script's command vocabulary: what a due command does at once,
// which step it queues, and what each step kind does when it runs.
#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/scripts/nazo.h"
#include "game/stages/stage.h"
#include "input/pads/gamepad_manager.h"
#include "game/input_script/input_script.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.29578f;

// Reads an argument that may be missing: commands are parsed without a check of their argument
// count, so a short one falls back here instead of reading past the vector. "goto 1 0 2" thus gets
// 0 for its fourth and fifth numbers.
float Number(const std::vector<float>& numbers, std::size_t i, float fallback = 0.0f) {
  return i < numbers.size() ? numbers[i] : fallback;
}
// Returns a reference even when the word is missing; the static empty string outlives the call, so
// callers may keep the result as a const reference.
const std::string& Word(const std::vector<std::string>& words, std::size_t i) {
  static const std::string empty;
  return i < words.size() ? words[i] : empty;
}
// Converting a float outside the integer's range is undefined in C++, so the value is clamped
// first. The upper limit is the largest float below 2^31: 3e9 becomes 2147483520. NaN fails the
// comparison with itself and gives 0; fractions are cut toward zero.
std::int32_t ToCount(float v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

// These run the moment they fall due. Their queued partners are listed in IsQueuedPadKind, and a
// new pad command usually needs an entry in both lists.
bool IsPadCommand(const std::string& name) {
  static const char* const kNames[] = {"sound", "expect", "pattach", "pdetach", "pbutton",
                                       "ptap",  "paxis",  "ptouch",  "pgyro",   "pbot"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}
bool IsKeyMouseCommand(const std::string& name) {
  return name == "key" || name == "ktap" || name == "mbutton" || name == "mtap" || name == "mquick";
}
// Queued pad and key commands keep their own names as their kinds.
bool IsQueuedPadKind(const std::string& kind) {
  // QueueStep tests this list before its plain names, so these kinds keep the leading "s". RunStep
  // relies on that when it swaps the first letter for "p".
  static const char* const kNames[] = {"sattach", "sdetach", "sbutton", "stap", "saxis",
                                       "stouch",  "sgyro",   "ssound",  "sexpect"};
  return std::find(std::begin(kNames), std::end(kNames), kind) != std::end(kNames);
}
bool IsQueuedKeyKind(const std::string& kind) {
  return kind == "skey" || kind == "sktap" || kind == "smbutton" || kind == "smtap" || kind == "smquick";
}

// Names offered to the game UI's script operations before they run.
bool OfferedToUiFirst(const std::string& name) {
  // Each name here also has a branch in RunImmediate, which is what Dispatch falls back to when
  // the UI refuses the operation. A name added here without such a branch would be dropped
  // silently, as Dispatch ignores the fallback's result.
  static const char* const kNames[] = {"shot", "pose", "inspect", "camera", "trace", "ev", "handylight", "log"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The word reaches the riddles as if voice recognition had heard it.
void HearVoice(Game& game, const std::string& word) {
  if (game.puzzles) game.puzzles->Heard(word.empty() ? std::string("jack") : word);
}

// This and the next three helpers let log lines and waits run before the game has all its parts: a
// missing part reads as an empty name, loop 0, step -1 or the origin.
std::string FloorName(const Game& game) { return game.floors ? game.floors->CurrentFloorName() : std::string(); }
int LoopNumber(const Game& game) { return game.floors ? game.floors->loop : 0; }
int ControllerStep(const Game& game) { return game.steps ? game.steps->currentStep : -1; }
glm::vec3 Feet(const Game& game) { return game.player ? game.player->body.position : glm::vec3(0.0f); }

// Writes the current and the target angles together, so that no difference is left between them.
// The body's yaw is half a turn from the view's: a view yaw of 0 gives the body pi, before
// wrapping.
void SetYaw(PlayerController& player, float yaw) {
  player.viewYaw = player.targetYaw = yaw;
  player.bodyYaw = player.targetBodyYaw = WrapAngle(yaw + kPi);
}

// The yaw (radians) of a view along `d`: the view direction of yaw y is
// (-sin y, 0, -cos y).
float YawOf(const glm::vec3& d) { return std::atan2(-d.x, -d.z); }

// "ev": "auto" hands the exposure back to the automatic exposure, a number
// makes it manual with that value; the form the log shows.
std::string SetExposure(Game& game, const std::string& word, const std::vector<float>& numbers) {
  // A command without a number also means automatic, so "ev" alone acts like "ev auto", and "ev
  // auto 2" ignores its 2. The last manual value stays stored but switched off.
  if (word == "auto" || numbers.empty()) {
    game.manualExposure = false;
    return "auto";
  }
  game.manualExposure = true;
  game.exposureValue = numbers[0];
  return fmt::format("{:.3f}", numbers[0]);
}

// The camera command's numbers: position, forward with the field of view, up.
void FixCamera(Game& game, const glm::vec3& position, const std::array<float, 9>& e) {
  // Callers fill e from the command's fourth number on: e[0] to e[2] hold the forward direction,
  // e[3] the field of view and e[4] to e[6] the up direction. The last two entries are not read.
  game.SetFixedCamera(position, glm::vec4(e[0], e[1], e[2], e[3]), glm::vec3(e[4], e[5], e[6]), true);
}

}  // namespace

// --- due commands ----------------------------------------------------------------

void InputScript::Dispatch(const Command& command, std::uint64_t frame, Game& game, InputState& input) {
  // Tries the possible owners of a name in a fixed order and stops at the first that takes it: pad
  // devices, key and mouse devices, the sequence queue, then the immediate commands and the UI
  // operations. The device groups end here even without devices, so their names never reach the
  // unknown-command warning.
  const std::string& name = command.name;
  if (IsPadCommand(name)) {
    if (devices_ != nullptr) {
      devices_->RunPadCommand(*this, name, command.words, command.numbers, frame, game, input);
    } else if (name == "expect") {
      LogWarn("input script frame {}: expect: no expectation checker in this run", frame);
    } else if (name != "sound") {
      // "sound" is the one pad command that passes without a message when there are no devices, so
      // a script with sound checks stays quiet in such a run.
      LogWarn("input script frame {}: {} needs virtual pads (--virtual-pads)", frame, name);
    }
    return;
  }
  if (IsKeyMouseCommand(name)) {
    if (devices_ != nullptr) {
      devices_->RunKeyMouseCommand(*this, name, command.words, command.numbers, frame);
    } else {
      LogWarn("input script frame {}: {} '{}': no input device (--virtual-pads)", frame, name,
              Word(command.words, 0));
    }
    return;
  }
  // Queuing only stores the step. As Apply works through the queue after its due commands, a step
  // put on an empty queue can run in this same tick.
  if (QueueStep(command)) return;
  if (OfferedToUiFirst(name)) {
    if (hooks_->RunUiScriptOp(name, command.text, command.numbers)) return;
    RunImmediate(command, frame, game, input);
    return;
  }
  if (RunImmediate(command, frame, game, input)) return;
  // The UI gets a last chance at the name. A name it owns but refuses, for instance because no UI
  // is there, is still known and must not be reported as unknown.
  if (hooks_->RunUiScriptOp(name, command.text, command.numbers) || Game::IsUiCommand(name)) return;
  // Nothing knows the name: the command does nothing, which a check that
  // never ran would hide. Said once per name.
  if (unknownNamesWarned_.insert(name).second) {
    LogWarn("input script: unknown command {} at frame {}", name, frame);
  }
}

// The result says whether the name has a branch here, not whether anything changed. A command that
// finds no player still returns true, which keeps Dispatch from going on to the UI and the
// warning.
bool InputScript::RunImmediate(const Command& command, std::uint64_t frame, Game& game, InputState& input) {
  const std::string& name = command.name;
  const std::vector<float>& n = command.numbers;
  PlayerController* player = game.player.get();
  if (name == "move") {
    // The stick value stays in force over later ticks until another "move" replaces it; "move 0 0"
    // ends it, because Apply writes only a stick longer than zero. A queued step that writes the
    // stick takes precedence for that tick.
    scriptMove = {Number(n, 0), Number(n, 1)};
  } else if (name == "look") {
    // Added to what the tick already holds, so real mouse motion and several "look" commands due
    // together sum up.
    input.mouse[0] += Number(n, 0);
    input.mouse[1] += Number(n, 1);
  } else if (name == "action") {
    // Only a flag: WriteButtons turns it into a press at the end of Apply and clears it, so the
    // button is held for one tick.
    actionPulse = true;
  } else if (name == "zoom") {
    zoomHeld = Number(n, 0) != 0.0f;
  } else if (name == "yaw") {
    if (player != nullptr) SetYaw(*player, Number(n, 0));
  } else if (name == "pitch") {
    if (player != nullptr) player->SetView(player->viewYaw, Number(n, 0));
  } else if (name == "mmove" || name == "mclick" || name == "mright") {
    input.pointer = {Number(n, 0), Number(n, 1)};
    input.pointer_set = 1;
    // Both click fields are written each time, so "mmove" also clears a click that was set earlier
    // in the tick.
    input.left_click = name == "mclick" ? 1 : 0;
    input.right_click = name == "mright" ? 1 : 0;
  } else if (name == "mmotion") {
    if (pads_ == nullptr) {
      LogWarn("input script frame {}: mmotion: no input device (--virtual-pads)", frame);
    } else {
      const float dx = Number(n, 0), dy = Number(n, 1);
      const std::int32_t samples = ToCount(Number(n, 2));
      pads_->ScriptMouseMotion(dx, dy, samples);
      LogInfo("input script frame {}: mouse motion ({:.2f} {:.2f}) for {} drawn frames", frame, dx, dy, samples);
    }
  } else if (name == "slightstick") {
    // The walk stick held by the script, past every input, until "off".
    if (player != nullptr) {
      // Only the word "off" without numbers releases the stick. "slightstick 0 0" keeps it held at
      // rest, which is different from releasing it: the held value still stands in for other
      // input.
      player->walkStickHeld = command.text != "off" || !n.empty();
      player->walkStickValue = {Number(n, 0), Number(n, 1)};
    }
  } else if (name == "pose" || name == "inspect") {
    Camera camera;
    game.ViewCamera(camera, true);
    if (name == "pose") {
      game.LogCapturePose(camera);
    } else {
      game.LogModInspect(camera);
    }
  } else if (name == "ev") {
    (void)SetExposure(game, command.text, n);
  } else if (name == "teleport") {
    if (player == nullptr) return true;
    const glm::vec3 point(Number(n, 0), Number(n, 1), Number(n, 2));
    // The warp is given a body yaw, half a turn from the view, so the view angles are saved first
    // and set again afterwards. The player then looks the same way from the new place.
    const float viewYaw = player->viewYaw, viewPitch = player->viewPitch;
    player->WarpKeepWalkState(point, viewYaw - kPi);
    player->SetView(viewYaw, viewPitch);
    Camera camera;
    // Read after the warp and the restored view, so the log shows the camera at the new place.
    game.CurrentCamera(camera);
    LogInfo("input script frame {}: teleport to ({:.3f} {:.3f} {:.3f}) camera ({:.3f} {:.3f} {:.3f})", frame, point.x,
            point.y, point.z, camera.position.x, camera.position.y, camera.position.z);
  } else if (name == "face") {
    game.LookAt(glm::vec3(Number(n, 0), Number(n, 1), Number(n, 2)));
  } else if (name == "anchor") {
    if (Stage* stage = NearestStartDoorStage(game)) {
      // This frame is the inverse of the stage's placement and so leads from the world into the
      // stage, while the queued "sanchor" stores the placement itself in fileFrame. When no stage
      // is found, the earlier anchor stays.
      anchorFrame = glm::inverse(stage->placement);
      anchorSet = true;
    }
  } else if (name == "camera") {
    if (command.text == "off") {
      game.overrideCameraOn = false;
    } else {
      std::array<float, 9> e{};
      // The first three numbers are the position, so the view's seven values start at index 3.
      // Missing ones become 0.
      for (std::size_t i = 0; i < 7; ++i) e[i] = Number(n, 3 + i);
      FixCamera(game, glm::vec3(Number(n, 0), Number(n, 1), Number(n, 2)), e);
    }
  } else if (name == "step") {
    if (game.steps) game.steps->ChangeGameStep(command.text);
  } else if (name == "shold") {
    const float at = Number(n, 0);
    // Zero, negative numbers and NaN all give 0, which Apply reads as no hold. The upper limit
    // lies just below 2^64 (about 1.845e19), so the cast stays in range for huge arguments.
    holdFrame = at > 0.0f ? static_cast<std::uint64_t>(std::min(at, 1.8e19f)) : 0;
  } else if (name == "voice") {
    HearVoice(game, command.text);
  } else if (name == "handylight") {
    const bool on = Number(n, 0) != 0.0f;
    if (player != nullptr) player->handyLightEnabled = on ? 1 : 0;
    LogInfo("input script frame {}: handy light {}", frame, on ? 1 : 0);
  } else if (name == "shot") {
    // Goes straight to the shot queue. The queued "sshot" runs through TakeShot instead, where a
    // failed wait before it can drop the picture.
    game.shotQueue.push_back(command.text);
  } else if (name == "trace") {
    // Apply counts this down right after its due commands, so "trace 3" logs in this tick and the
    // next two.
    traceFrames = ToCount(Number(n, 0));
  } else if (name == "log") {
    const glm::vec3 feet = Feet(game);
    LogInfo("input script frame {}: step {} floor {} loop {} feet ({:.2f} {:.2f} {:.2f}) yaw {:.2f}", frame,
            ControllerStep(game), FloorName(game), LoopNumber(game), feet.x, feet.y, feet.z,
            player != nullptr ? player->viewYaw : 0.0f);
  } else {
    return false;
  }
  return true;
}

// --- queued commands -------------------------------------------------------------

bool InputScript::QueueStep(const Command& command) {
  // Translates a command into a step: first the common fields, then the kind its name stands for,
  // then the arguments that kind reads in its own way. Several names may lead to one kind and
  // differ only in flags. Returning false leaves the command to the rest of Dispatch, and nothing
  // is queued.
  const std::string& name = command.name;
  Step step;
  step.words = command.words;
  step.numbers = command.numbers;
  step.text = command.text;
  const std::vector<float>& n = command.numbers;
  // The default reading, with the first number as the count, suits kinds such as "swait 30". Kinds
  // whose first number means something else overwrite it below.
  step.count = ToCount(Number(n, 0));
  bool point = false;
  // Kinds named after the command without its leading "s".
  static const char* const kPlain[] = {
      "sstep",     "sfree",      "sfloor",      "sdemo",      "sdframe",    "sbrowsed",    "sfade",
      "sarchive",  "sarchived",  "sarchiveshown", "sgamestep", "sfreeze",   "squit",       "sreset",
      "sstreet",   "ssurvival",  "sact",        "soffer",     "scredits",   "sgameplus",   "sintercom",
      "svoice",    "shandylight", "sev",        "srate",      "sphoto",     "sphotoset",   "sphotogrid",
      "sphototake", "sphotocam", "sphotoview",  "sfreecam",   "sorbit",     "sneural",     "sthird",
      "sviewbody", "sshot",      "sburst",      "strace",     "slog",       "sstate",      "sui",
      "sallocfail", "snerith",   "sanchor",     "saction",    "szoom",      "sstick",      "srstick",
      "slook",     "ssteps",     "swait",       "steleport",  "sface",      "sfeet",       "sbody",
      "smodel",    "snerithdate", "snerithrushes", "snerithadvance", "snerithwait", "snerithchoice",
      "snerithselfie", "snerithline", "snerithexpr", "snerithtwitch", "scamera", "snightwait"};
  if (IsQueuedPadKind(name) || IsQueuedKeyKind(name) || name == "smenu" || name == "spaused" || name == "sfocus") {
    step.kind = name;
  } else if (std::find(std::begin(kPlain), std::end(kPlain), name) != std::end(kPlain)) {
    // Drops the leading "s": "sstep" becomes "step" and "sshot" becomes "shot". RunStep compares
    // against these shortened kinds, so a new queued name needs an entry above and a branch there.
    step.kind = name.substr(1);
  } else if (name == "sface_rel") {
    step.kind = "face";
    step.relative = true;
  } else if (name == "goto" || name == "gfile" || name == "goto_rel" || name == "goto_loop") {
    step.kind = "goto";
    step.relative = name == "goto_rel" || name == "goto_loop";
    // "goto_loop" sets both flags, so its target is relative and the loop frame is set anew first;
    // "goto_rel" uses the anchor as it stands.
    step.reanchorLoop = name == "goto_loop";
    step.fileFrame = name == "gfile" ? 1 : 0;
  } else if (name == "ffile") {
    step.kind = "face";
    step.fileFrame = 1;
  } else if (name == "fent" || name == "fdir") {
    step.kind = name;
  } else if (name == "gnerith") {
    step.kind = "goto_nerith";
  } else if (name == "fnerith") {
    step.kind = "face_nerith";
  } else if (name == "fportrait") {
    step.kind = "face_portrait";
  } else if (name == "sportraitjit") {
    step.kind = "portrait_jitter";
  } else if (name == "scamfile") {
    step.kind = "camera";
    step.fileFrame = 1;
  } else if (name == "sphotofile") {
    step.kind = "photoview";
    step.fileFrame = 1;
  } else if (name == "sat") {
    step.kind = "at";
  } else if (name == "sloop") {
    step.kind = "browse_loop";
    // The common fields above copied the command's last word; a stray word after the number must
    // not stay behind, so the step begins with empty text.
    step.text.clear();
  } else if (name == "snight") {
    step.kind = "browse_night";
    step.text.clear();
  } else if (name == "splaydemo") {
    step.kind = "playdemo";
  } else if (name == "svram") {
    step.kind = "vram";
  } else {
    return false;
  }
  const std::string& kind = step.kind;
  if (kind == "goto" || kind == "face" || kind == "teleport" || kind == "camera" || kind == "photoview") point = true;
  if (point) {
    step.x = Number(n, 0);
    step.y = Number(n, 1);
    step.z = Number(n, 2);
  }
  if (kind == "goto") {
    // The count taken from the first number was really the x coordinate here. "goto 1 0 2 600 0.5"
    // gives the target (1, 0, 2), a count of 600 and 0.5 in extra[0].
    step.count = ToCount(Number(n, 3));
    step.extra[0] = Number(n, 4);
  } else if (kind == "stick" || kind == "rstick" || kind == "look") {
    // The two axis values come first and the duration third: "sstick 0 1 30" pushes the stick
    // forward for 30 calls.
    step.extra[0] = Number(n, 0);
    step.extra[1] = Number(n, 1);
    step.count = ToCount(Number(n, 2));
  } else if (kind == "feet") {
    // Takes a ground position and no height: x, z, then the largest distance at which the
    // correction is still made, 0.3 by default.
    step.x = Number(n, 0);
    step.z = Number(n, 1);
    step.extra[0] = Number(n, 2, 0.3f);
  } else if (kind == "portrait_jitter") {
    // Assigning three values sets the remaining six entries to zero. They are two offset angles in
    // degrees and the jitter around the first; the fourth number is how many calls it lasts.
    step.extra = {Number(n, 0), Number(n, 1), Number(n, 2)};
    step.count = ToCount(Number(n, 3));
  } else if (kind == "camera" || kind == "photoview") {
    for (std::size_t i = 0; i < 7; ++i) step.extra[i] = Number(n, 3 + i);
  } else if (kind == "dframe") {
    // The wanted cutscene frame stays a float in extra[0], while the count becomes the number of
    // calls to wait: "sdframe NAME 120 600" waits for frame 120 for up to 600 calls.
    step.extra[0] = Number(n, 0);
    step.count = ToCount(Number(n, 1));
  } else if (kind == "at") {
    // The common text is the command's last word; this kind wants the first one.
    step.text = Word(command.words, 0);
  } else if (kind == "browsed" || kind == "fade" || kind == "archiveshown") {
    // A give-up count below 0 counts as 0: the wait gives up as soon as it
    // may.
    step.count = n.empty() ? 3600 : std::max(step.count, 0);
  } else if (kind == "archived") {
    // Without a number the wait for this kind is twice as long as for the three above, 7200 calls
    // against 3600. A negative number becomes 0 here too.
    step.count = n.empty() ? 7200 : std::max(step.count, 0);
  } else if (kind == "photo") {
    // A request of 0 means no request to the reader, so a written 0 needs a code of its own:
    // "sphoto" gives 1, "sphoto 0" gives 3 and "sphoto 2" stays 2.
    step.count = n.empty() ? 1 : (step.count == 0 ? 3 : step.count);
  } else if (kind == "neural" || kind == "third" || kind == "freecam") {
    // A bare command counts as 1, while an explicit 0 is kept, so "sthird" switches on and "sthird
    // 0" switches off.
    step.count = n.empty() ? 1 : step.count;
  } else if (kind == "nerithselfie") {
    // Packs four integers and a word into the text, as in "1 2 3 4 take". RunDateStep reads the
    // fields back in this order, so both places must change together.
    step.text = fmt::format("{} {} {} {} {}", ToCount(Number(n, 0)), ToCount(Number(n, 1)), ToCount(Number(n, 2)),
                            ToCount(Number(n, 3)), Word(command.words, 0));
  }
  // The local reference to the step's kind points into the moved-from step after this line and
  // must not be read any more.
  queue.push_back(std::move(step));
  return true;
}

void InputScript::PlayDemo(std::uint64_t frame, Game& game, const Step& step) {
  const std::string& name = Word(step.words, 0);
  if (!game.demos) return;
  // "?name": a report of the models of each running cutscene of that name.
  if (!name.empty() && name.front() == '?') {
    const std::string wanted = name.substr(1);
    // Leads from the world back into the anchored stage's own coordinates, the form a script
    // writes its points in. Before any "sanchor" the frame is the identity, and both positions in
    // the log agree.
    const glm::mat4 toFile = glm::inverse(fileFrame);
    for (const auto& demo : game.demos->demos) {
      if (!demo->started || demo->finished || demo->name != wanted) continue;
      for (const DemoActor& model : demo->actors) {
        const glm::vec3 world(model.world[3]);
        const glm::vec3 file(toFile * glm::vec4(world, 1.0f));
        LogInfo("input script: demo {} model {} drawn {} world ({:.2f} {:.2f} {:.2f}) file ({:.2f} {:.2f} {:.2f})",
                demo->name, model.name, model.drawn ? 1 : 0, world.x, world.y, world.z, file.x, file.y, file.z);
      }
    }
    return;
  }
  // A refused cutscene is only logged. The placement below must come after a successful start, and
  // it happens only when a second word names an entity.
  const bool started = game.demos->Play(name);
  LogInfo("input script frame {}: demo {} {}", frame, name, started ? "started" : "refused");
  const std::string& entity = Word(step.words, 1);
  if (!started || entity.empty() || !game.stages) return;
  // The stage is the one the last successful "sanchor" chose; until then the id is -1 and no
  // entity can be found. The cutscene has already started by then, so it plays on without the
  // placement.
  Stage* stage = fileFrameStage >= 0 ? game.stages->FindStageById(static_cast<std::uint32_t>(fileFrameStage)) : nullptr;
  glm::mat4 at;
  if (stage == nullptr || !StageEntityTransform(*stage, entity, at)) {
    LogWarn("input script: entity {} not found", entity);
    return;
  }
  // The fourth column of the entity's matrix is its world position; the upper 3x3 part gives the
  // rotation.
  const glm::vec3 position(at[3]);
  game.demos->SetTransform(name, glm::quat_cast(glm::mat3(at)), position);
  LogInfo("input script: demo {} placed at {} ({:.2f} {:.2f} {:.2f})", name, entity, position.x, position.y,
          position.z);
}

// --- step kinds ----------------------------------------------------------------------

bool InputScript::RunCheckedWait(Step& step, std::uint64_t frame, Game& game, InputState& input) {
  // Evaluates the condition for the step's kind, then lets the bound decide whether this is a
  // plain wait or a counted check. The result true means the step is finished, which covers a
  // failed check as well.
  const std::string& kind = step.kind;
  bool holds = false;
  if (kind == "step") {
    holds = ControllerStep(game) == step.count;
  } else if (kind == "floor") {
    holds = game.floors != nullptr && game.floors->IsCurrentFloor(step.text);
  } else if (kind == "nightwait") {
    const std::optional<std::int32_t> count =
        game.night != nullptr ? game.night->Count(Word(step.words, 0)) : std::nullopt;
    // A missing night or an unknown fact gives no count and therefore does not hold, so a bounded
    // wait runs into its limit instead of passing.
    holds = count && *count >= step.count;
  } else {
    // The cutscene counts as over whenever it is not playing, so this also holds at once if it has
    // not started yet.
    holds = game.demos == nullptr || !game.demos->IsPlaying(step.text);
  }
  // The bound: the number after the step's own ("sstep N F", "snightwait
  // FACT N F"), the first number of the others ("sfloor NAME F", "sdemo NAME F").
  const float bound = Number(step.numbers, kind == "step" || kind == "nightwait" ? 1 : 0);
  // Written as a negated comparison so that NaN also counts as no bound. In "sstep 15 600" the
  // bound is 600; in "sstep 15" it is 0, and the step waits for as long as the condition fails.
  if (!(bound >= 1.0f)) return holds;
  ++step.calls;
  // The call is counted before the test, so a bound of 600 gives up on the 600th call. If the
  // condition holds on that very call, the check still passes.
  const bool givenUp = !holds && static_cast<float>(step.calls) >= bound;
  if (!holds && !givenUp) return false;
  // The check the wait stands for, counted like an "expect" of it: the
  // step, the floor, or the cutscene played to its end.
  std::vector<std::string> words = {kind};
  std::vector<float> numbers;
  if (kind == "step") {
    numbers.push_back(static_cast<float>(step.count));
  } else if (kind == "nightwait") {
    words = {"survival", Word(step.words, 0)};
    numbers.push_back(static_cast<float>(step.count));
  } else {
    words.push_back(step.text);
    if (kind == "demo") words.emplace_back("finished");
  }
  bool failed = givenUp;
  if (devices_ != nullptr) {
    // The device call returns nothing, so a failure is seen by comparing the counter before and
    // after. Giving up counts as failed by itself, whatever the checker says and even without one.
    const int before = devices_->ExpectationsFailed();
    devices_->RunPadCommand(*this, "pexpect", words, numbers, frame, game, input);
    failed = failed || devices_->ExpectationsFailed() > before;
  } else {
    LogWarn("input script frame {}: s{}: no expectation checker in this run", frame, kind);
  }
  if (!failed) return true;
  // The route's later stages hang on this one: the run ends here, and the
  // failed check gives it its exit code.
  const std::string what = kind == "step"        ? std::to_string(step.count)
                           : kind == "nightwait" ? fmt::format("{} {}", Word(step.words, 0), step.count)
                                                 : step.text;
  LogError("input script frame {}: s{} {} {} after {} frames; the run ends", frame, kind, what,
           givenUp ? "gave up" : "failed", step.calls);
  // Everything behind this step goes; the step itself, which the caller
  // still holds, leaves the queue as finished.
  if (!queue.empty() && &queue.front() == &step) queue.erase(queue.begin() + 1, queue.end());
  // Skips the commands not yet due. With the queue already cut down to this step, nothing is left
  // to run once the caller removes it, and Finished() becomes true.
  nextIndex = commands.size();
  game.stopRequested = true;
  return true;
}

// A chain of tests on the kind, where each branch ends the call. True lets Apply go on to the next
// step within the same tick, unless that one must begin its own call; false keeps the step at the
// front for the next tick. A kind that waits must keep its progress in the step or in the script's
// members, not in locals.
bool InputScript::RunStep(Step& step, std::uint64_t frame, Game& game, InputState& input, bool& endsRun,
                          bool& removed) {
  // A reference, not a copy: when a branch below rewrites step.kind, this name changes with it.
  const std::string& kind = step.kind;
  const std::vector<float>& n = step.numbers;
  PlayerController* player = game.player.get();
  const bool firstRun = !step.started;
  step.started = true;

  if (kind == "goto_nerith") {
    const std::optional<ScriptGameHooks::Nerith> nerith = hooks_->FindNerith();
    if (!nerith) {
      LogWarn("input script: gnerith: Nerith is not there");
      return true;
    }
    // The step becomes an ordinary goto with the position she has now, so later calls walk to that
    // fixed point and do not follow her. The count from the command stays; the tests below already
    // see the new kind.
    step.kind = "goto";
    step.x = nerith->position.x;
    step.y = nerith->position.y;
    step.z = nerith->position.z;
    step.extra[0] = 0.0f;
  }
  if (step.kind == "goto") {
    // DirectGoto takes the step off the queue when the walk ends, so `step` must not be touched
    // after this call. `removed` tells Apply not to pop a second time, which would lose the step
    // behind it.
    const bool walking = DirectGoto(frame, game, input);
    endsRun = walking;
    removed = !walking;
    return !walking;
  }
  if (kind == "wait") {
    // Counts first and tests after: "swait 3" holds for two calls and finishes on the third, where
    // the next step may already run. "swait 0" finishes at once.
    ++step.calls;
    return step.calls >= step.count;
  }
  if (kind == "stick" || kind == "rstick" || kind == "look") {
    // Tests before counting, unlike the wait above: with a count of 30 the input is written on 30
    // calls, and the step finishes on the 31st without writing any.
    if (step.calls >= step.count) return true;
    ++step.calls;
    if (kind == "stick") {
      input.move = {step.extra[0], step.extra[1]};
      input.stick_move = 1;
      endsRun = true;
    } else if (kind == "rstick") {
      input.look = {step.extra[0], step.extra[1]};
      input.pad_active = 1;
    } else {
      // Adds to the mouse motion already there, while the two stick kinds replace their values.
      input.mouse[0] += step.extra[0];
      input.mouse[1] += step.extra[1];
    }
    return false;
  }
  if (kind == "steps") {
    // The starting total is kept as text in the step and read back on each call. With 120
    // footsteps sounded at the start, "ssteps 5" finishes once the total reaches 125.
    if (firstRun) step.text = std::to_string(game.footstepsSounded);
    const std::uint64_t start = std::strtoull(step.text.c_str(), nullptr, 10);
    if (game.footstepsSounded - start >= static_cast<std::uint64_t>(std::max(step.count, 0))) {
      LogInfo("input script: walked {} footsteps", step.count);
      return true;
    }
    // Holds the stick fully forward until enough steps have sounded. There is no time limit, so a
    // player who cannot move keeps the queue waiting here.
    input.move = {0.0f, 1.0f};
    input.stick_move = 1;
    endsRun = true;
    return false;
  }
  if (kind == "action") {
    actionPulse = true;
    return true;
  }
  if (kind == "zoom") {
    zoomHeld = step.count != 0;
    return true;
  }
  if (kind == "teleport") {
    if (player == nullptr) return true;
    glm::vec3 point(step.x, step.y, step.z);
    // With exactly two numbers they are x and z, and the player keeps the present height:
    // "steleport 3 -2" goes to (3, current y, -2). The second number was stored as y when the step
    // was queued, so the raw numbers are read here.
    if (n.size() == 2) point = glm::vec3(n[0], player->body.position.y, n[1]);
    const float viewYaw = player->viewYaw, viewPitch = player->viewPitch;
    player->WarpKeepWalkState(point, viewYaw - kPi);
    player->SetView(viewYaw, viewPitch);
    LogInfo("input script frame {}: teleport to ({:.3f} {:.3f} {:.3f})", frame, point.x, point.y, point.z);
    return true;
  }
  if (kind == "face" || kind == "fent" || kind == "fdir" || kind == "face_nerith") {
    glm::vec3 target;
    if (FaceTarget(game, step, target)) {
      game.LookAt(target);
      if (kind == "fent") {
        // Shows the same point in file coordinates, which can be written back into a script as an
        // "ffile" target.
        const glm::vec3 file = glm::vec3(glm::inverse(fileFrame) * glm::vec4(target, 1.0f));
        LogInfo("input script: facing {} at ({:.2f} {:.2f} {:.2f}), file ({:.2f} {:.2f} {:.2f})", step.text, target.x,
                target.y, target.z, file.x, file.y, file.z);
      }
    }
    return true;
  }
  if (kind == "face_portrait" || kind == "portrait_jitter") {
    glm::vec3 portrait(0.0f);
    const bool found = game.NerithPortraitPosition(portrait, nullptr);
    if (kind == "face_portrait") {
      if (found)
        game.LookAt(portrait);
      else
        LogWarn("input script frame {}: no portrait to face", frame);
    } else if (found && player != nullptr && step.calls < step.count) {
      // Faced, then turned aside by the offsets; the jitter's sign alternates every two calls.
      const glm::vec3 eye = player->eye;
      // The first turn gives the exact angles to the portrait, on which the offsets are then
      // added. Starting from it on each call keeps them from piling up.
      game.LookAt(portrait);
      const float jitter = (step.calls / 2) % 2 == 0 ? step.extra[2] : -step.extra[2];
      const float yaw = player->viewYaw + glm::radians(step.extra[0] + jitter);
      const float pitch = player->viewPitch + glm::radians(step.extra[1]);
      // LookAt wants a point, so the angles become one a unit away from the eye. The signs follow
      // the view convention: yaw 0 with pitch 0 looks along -z.
      game.LookAt(eye + glm::vec3(-std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw)));
    }
    // Compares the old count, then adds one. A jitter of 10 turns the view on 10 calls and
    // finishes on the 11th; a portrait command without a number finishes on its first call.
    return step.calls++ >= step.count;
  }
  if (kind == "anchor") {
    Stage* stage = nullptr;
    if (!step.text.empty()) {
      stage = game.stages ? game.stages->FindStage(step.text) : nullptr;
    } else {
      stage = NearestStartDoorStage(game);
    }
    if (stage == nullptr) {
      LogWarn("input script: no stage to anchor ({})", step.text);
      return true;
    }
    // The frame and the stage id belong together: points are converted with the one, while
    // PlayDemo looks up entities through the other. A failed lookup above leaves both as they
    // were.
    fileFrame = stage->placement;
    fileFrameStage = static_cast<std::int32_t>(stage->id);
    LogInfo("input script: file frame anchored to stage {} ({})", stage->id, stage->label);
    return true;
  }
  if (kind == "feet") {
    const glm::vec3 feet = Feet(game);
    // The first call has nothing to compare with, so feet at rest need five calls: one to record
    // and four that differ by less than 0.0005. Any larger movement starts the count again.
    if (feetWaited > 0 && glm::length(feet - lastFeet) < 0.0005f) {
      ++feetStill;
    } else if (feetWaited > 0) {
      feetStill = 0;
    }
    lastFeet = feet;
    ++feetWaited;
    // Goes on once the feet have settled, or on the 120th call even if they have not; the distance
    // test below then decides whether to correct them.
    if (feetStill < 4 && feetWaited < 120) return false;
    // These counters live in the script, not in the step, so they must be cleared for the next
    // "sfeet".
    feetStill = feetWaited = 0;
    // Measured on the ground plane only; the correction sets x and z and leaves the height alone.
    const float distance = std::hypot(feet.x - step.x, feet.z - step.z);
    if (distance <= step.extra[0] && player != nullptr) {
      player->body.position.x = step.x;
      player->body.position.z = step.z;
      LogInfo("input script: feet moved {:.3f} m to ({:.3f} {:.3f}) at frame {}", distance, step.x, step.z, frame);
    } else {
      LogWarn("input script: feet {:.3f} m from ({:.3f} {:.3f}) at frame {}, not moved", distance, step.x, step.z,
              frame);
    }
    return true;
  }
  if (kind == "camera") {
    if (step.text == "off") {
      game.overrideCameraOn = false;
    } else if (step.text == "tub") {
      glm::vec3 eye, target;
      if (game.GamePlusTubView(eye, target)) {
        game.SetFixedCamera(eye, glm::vec4(target - eye, 80.0f), glm::vec3(0.0f), true);
      } else {
        LogWarn("input script: scamera tub: the bathtub Nerith is not shown");
      }
    } else {
      FixCamera(game, glm::vec3(step.x, step.y, step.z), step.extra);
    }
    return true;
  }
  // Waits on the game.
  if (kind == "step" || kind == "floor" || kind == "demo" || kind == "nightwait")
    return RunCheckedWait(step, frame, game, input);
  if (kind == "free") return game.demos == nullptr || game.demos->DemoHoldingPlayer() == nullptr;
  if (kind == "dframe") {
    const RunningDemo* demo = nullptr;
    if (game.demos) {
      for (const auto& d : game.demos->demos)
        if (d->name == step.text && d->started && !d->finished) demo = d.get();
    }
    // If several running cutscenes share the name, the last in the list is the one tested.
    if (demo != nullptr && demo->frame >= step.extra[0]) return true;
    if (step.count <= 0) return false;
    // The count itself is used up here: starting at 600, the 600th call without success gives up.
    // A count that starts at 0 or below returned above and waits without limit.
    if (--step.count > 0) return false;
    LogWarn("input script: sdframe {} {} gave up at controller step {} floor {}", step.text, step.extra[0],
            ControllerStep(game), FloorName(game));
    // The picture meant for that moment would show something else, so TakeShot is told to skip the
    // next one.
    dropNextShot = true;
    return true;
  }
  if (kind == "smenu") {
    const bool wanted = Number(n, 0) != 0.0f;
    const std::optional<bool> open = hooks_->MenuOpen();
    // No menu counts as a closed one: "smenu 0" finishes at once, while "smenu 1" waits until a
    // menu exists and is open.
    if (!open) return !wanted;
    return *open == wanted;
  }
  if (kind == "spaused") return game.paused == (Number(n, 0) != 0.0f);
  if (kind == "nerith") {
    const std::optional<ScriptGameHooks::Nerith> nerith = hooks_->FindNerith();
    const bool visible = nerith && nerith->visible;
    ++step.calls;
    // Without a positive count this waits until she is visible. With "snerith 300" it finishes on
    // the 300th call at the latest and logs her as not seen, without counting a failure.
    if (!visible && (step.count < 1 || step.calls < step.count)) return false;
    const ScriptGameHooks::Nerith seen = nerith.value_or(ScriptGameHooks::Nerith{});
    LogInfo("input script: Nerith {} (state {}, spawn {}) at ({:.2f} {:.2f} {:.2f})", visible ? "visible" : "not seen",
            seen.state, seen.spawn, seen.position.x, seen.position.y, seen.position.z);
    return true;
  }
  // The helper returns true while the step must wait, the reverse of what this method returns,
  // hence the negation.
  if (kind == "at" || kind == "fade" || kind == "browsed" || kind == "browse_loop" || kind == "browse_night")
    return !WaitLoopStep(game, step);
  if (kind == "archive" || kind == "archived" || kind == "archiveshown") return !WaitArchiveStep(game, step);
  // Game control.
  if (kind == "gamestep") {
    LogInfo("input script frame {}: ChangeGameStep({})", frame, step.text);
    if (game.steps) game.steps->ChangeGameStep(step.text);
    return true;
  }
  if (kind == "freeze") {
    // The same flag that the control hold in Apply sets and clears, so a freeze during a hold acts
    // on one shared state.
    game.paused = step.count != 0;
    LogInfo("input script: game clock {}", game.paused ? "frozen" : "running");
    return true;
  }
  if (kind == "quit") {
    // Only asks for the stop; the steps behind this one can still run in the same call.
    game.stopRequested = true;
    return true;
  }
  if (kind == "credits") {
    game.StartZedaCredits();
    // Asked for as the ending asks for it, so the step's tick runs the page.
    if (game.steps) game.steps->SetStep(33);
    return true;
  }
  if (kind == "reset") {
    LogInfo("input script: reset progress {}", game.ResetProgress() ? "accepted" : "refused (no save store)");
    return true;
  }
  if (kind == "voice") {
    HearVoice(game, step.text);
    return true;
  }
  if (kind == "street") {
    game.StartStreetWalk();
    return true;
  }
  if (kind == "survival") {
    game.StartSurvivalNight();
    return true;
  }
  if (kind == "offer") {
    // As at the end of the credits: the --street-offer answer, else the offer.
    game.OfferStreetWalk();
    return true;
  }
  if (kind == "gameplus") {
    game.CountGamePlusFinish();
    return true;
  }
  if (kind == "playdemo") {
    PlayDemo(frame, game, step);
    return true;
  }
  if (kind == "handylight") {
    const bool on = Number(n, 0) != 0.0f;
    if (player != nullptr) player->handyLightEnabled = on ? 1 : 0;
    LogInfo("input script: handy light {}", on ? 1 : 0);
    return true;
  }
  if (kind == "rate") {
    requests.cutsceneRate = Number(n, 0);
    return true;
  }
  if (kind == "sfocus") {
    focus.on = true;
    focus.focused = Number(n, 0) != 0.0f;
    focus.start = frame;
    // A length beyond any run counts as no end.
    const float length = Number(n, 1);
    // At frame 500, "sfocus 0 120" gives an end of 620. The upper limit also keeps the cast to an
    // integer in range.
    focus.end = length > 0.0f && length < 1e15f ? frame + static_cast<std::uint64_t>(length) : 0;
    return true;
  }
  if (kind == "body") {
    const bool on = step.count != 0;
    const int matches = SwitchBodies(game, step.text, on);
    LogInfo("input script frame {}: body {} {} in {} stage(s)", frame, step.text, on ? "shown" : "hidden", matches);
    return true;
  }
  if (kind == "model") {
    PlaceModel(frame, game, step);
    return true;
  }
  if (kind == "allocfail") {
    // Takes the first word, else the first number turned back into text, else "0", because the
    // hook wants the setting as a string.
    const std::string setting = !step.words.empty() ? step.words[0] : !n.empty() ? fmt::format("{}", n[0]) : "0";
    if (!hooks_->InjectAllocationFailures(setting)) {
      LogWarn("input script frame {}: sallocfail {} not understood", frame, setting);
    }
    return true;
  }
  if (kind == "vram") {
    hooks_->ReportVideoMemory(fmt::format("input script frame {}", frame));
    return true;
  }
  if (kind == "nerithdate") {
    game.RequestNerithDate("the input script");
    return true;
  }
  if (kind == "nerithrushes") {
    game.SetNerithRushes(step.count);
    return true;
  }
  // A prefix test, so it must stay behind the exact tests for "nerith", "nerithdate" and
  // "nerithrushes", which would otherwise be caught here.
  if (kind.rfind("nerith", 0) == 0) return RunDateStep(step, frame, game);
  if (kind == "act") {
    if (game.night && game.night->active) {
      game.night->Act(step.text);
    } else {
      // Nothing acted: the next shot would show the street, not what the
      // act was to set up.
      LogWarn("input script: sact {} with no night running, next shot dropped", step.text);
      dropNextShot = true;
    }
    return true;
  }
  if (kind == "intercom") {
    game.SintercomCommand(step.text);
    return true;
  }
  if (kind == "ev") {
    LogInfo("input script: ev {}", SetExposure(game, step.text, n));
    return true;
  }
  // Photo mode, free camera and views: requests the frame loop reads.
  if (kind == "photo") {
    requests.photo = step.count;
    return true;
  }
  if (kind == "photoset") {
    requests.photoSettings.clear();
    // Seven values always go in; missing ones are 0, except the seventh, which is 1. An eighth is
    // added only when given and not negative, so the reader gets a list of seven or eight.
    for (std::size_t i = 0; i < 7; ++i) requests.photoSettings.push_back(ToCount(Number(n, i, i == 6 ? 1.0f : 0.0f)));
    const float eighth = Number(n, 7, -1.0f);
    if (eighth >= 0.0f) requests.photoSettings.push_back(ToCount(eighth));
    requests.photoSettingsSet = true;
    return true;
  }
  if (kind == "photogrid") {
    requests.photoGrid = step.count;
    return true;
  }
  if (kind == "phototake") {
    requests.photoTake = true;
    return true;
  }
  if (kind == "photocam") {
    for (std::size_t i = 0; i < 6; ++i) requests.photoCamera[i] = Number(n, i);
    requests.photoCameraSet = true;
    return true;
  }
  if (kind == "photoview") {
    requests.photoView = {step.x, step.y, step.z, step.extra[0], step.extra[1], step.extra[2]};
    requests.photoViewSet = true;
    return true;
  }
  if (kind == "freecam") {
    // Both states need a value other than 0, since 0 tells the reader that nothing was asked.
    requests.freeCamera = step.count != 0 ? 1 : 2;
    return true;
  }
  if (kind == "orbit") {
    if (step.text == "off") {
      game.thirdOrbit = {0.0f, 0.0f, 0.0f, 0.6f};
    } else {
      // The orbit keeps its angles in degrees.
      game.thirdOrbit = {Number(n, 0), Number(n, 1), Number(n, 2), Number(n, 3, 0.6f)};
    }
    // The environment is read once, on the first orbit step; later changes to the variable have no
    // effect.
    static const bool orbitTrace = std::getenv("HV_ORBIT_TRACE") != nullptr;
    if (orbitTrace && player != nullptr) {
      Camera drawn;
      game.ViewCamera(drawn, true);
      glm::mat4 body;
      PlayerBodyMatrix(*player, body);
      const std::array<float, 4>& o = game.thirdOrbit;
      LogInfo("input script: orbit {:.0f} {:.0f} {:.2f} {:.2f}: view yaw {:.1f}, drawn camera yaw {:.1f}, body yaw "
              "{:.1f}, the pose's front as a yaw {:.1f}",
              o[0], o[1], o[2], o[3], player->viewYaw * kDegrees, drawn.yaw * kDegrees, player->bodyYaw * kDegrees,
              YawOf(glm::vec3(body[2])) * kDegrees);
    }
    return true;
  }
  if (kind == "neural") {
    // Shifted by one so that mode 0 can be told from no request: modes 0 to 3 become 1 to 4, and 7
    // is first limited to 3.
    requests.neural = std::clamp(step.count, 0, 3) + 1;
    return true;
  }
  if (kind == "third") {
    requests.thirdPerson = step.count != 0;
    return true;
  }
  if (kind == "viewbody") {
    requests.viewBody = step.count != 0;
    return true;
  }
  // Pictures and diagnostics.
  if (kind == "shot") {
    TakeShot(game, step.text);
    return true;
  }
  if (kind == "burst") {
    // Apply queues one picture at the start of each call, so the first comes in the next tick:
    // "sburst 3 walk" yields walk-00.png, walk-01.png and walk-02.png over three calls.
    burstLeft = step.count;
    burstIndex = 0;
    burstBase = step.text;
    return true;
  }
  if (kind == "trace") {
    // The queue runs after the trace line of the tick, so the first line appears in the next call,
    // one later than with the immediate "trace".
    traceFrames = step.count;
    return true;
  }
  if (kind == "log") {
    const glm::vec3 feet = Feet(game);
    LogInfo("input script seq frame {}: step {} floor {} loop {} feet ({:.2f} {:.2f} {:.2f}) footsteps {} (sounded {})",
            frame, ControllerStep(game), FloorName(game), LoopNumber(game), feet.x, feet.y, feet.z,
            player != nullptr ? player->footsteps : 0, game.footstepsSounded);
    Camera camera;
    game.CurrentCamera(camera);
    const glm::vec3 f = camera.Forward(), u = camera.Up();
    LogInfo("input script camera: pos ({:.4f} {:.4f} {:.4f}) fwd ({:.4f} {:.4f} {:.4f}) up ({:.4f} {:.4f} {:.4f}) "
            "vfov {:.3f}",
            camera.position.x, camera.position.y, camera.position.z, f.x, f.y, f.z, u.x, u.y, u.z,
            camera.fieldOfView * kDegrees);
    return true;
  }
  if (kind == "ui") {
    const std::string& op = Word(step.words, 0);
    std::string argument;
    if (op == "pcfocus") {
      // This operation takes all remaining words joined by single blanks, so "sui pcfocus a b"
      // passes "a b"; the others get only the second word.
      for (std::size_t i = 1; i < step.words.size(); ++i) argument += (i > 1 ? " " : "") + step.words[i];
    } else {
      argument = Word(step.words, 1);
    }
    if (!hooks_->RunUiScriptOp(op, argument, n)) LogWarn("input script: sui {} is not a UI op", op);
    return true;
  }
  // The device side's kinds.
  if (IsQueuedPadKind(kind)) {
    // Swaps the leading "s" for "p", so "sbutton" reaches the device side as "pbutton" and both
    // forms share one implementation there.
    const std::string padName = "p" + kind.substr(1);
    if (devices_ != nullptr) {
      devices_->RunPadCommand(*this, padName, step.words, n, frame, game, input);
    } else if (padName == "pexpect") {
      LogWarn("input script frame {}: sexpect: no expectation checker in this run", frame);
    } else if (padName != "psound") {
      LogWarn("input script frame {}: {} needs virtual pads (--virtual-pads)", frame, padName);
    }
    return true;
  }
  if (IsQueuedKeyKind(kind)) {
    const std::string keyName = kind.substr(1);
    if (devices_ != nullptr) {
      devices_->RunKeyMouseCommand(*this, keyName, step.words, n, frame);
    } else {
      LogWarn("input script frame {}: {} '{}': no input device (--virtual-pads)", frame, keyName, Word(step.words, 0));
    }
    return true;
  }
  if (kind == "state") {
    if (devices_ != nullptr) {
      devices_->CompareSessionState(*this, game, step.text, frame);
    } else {
      LogWarn("input script frame {}: sstate: no session-state checker in this run", frame);
    }
    return true;
  }
  // Kinds whose part of the game is not in this build finish without effect.
  LogWarn("input script frame {}: {} has nothing to act on in this build", frame, kind);
  // Finishing is what keeps the script going: an unhandled kind that returned false would block
  // every step behind it.
  return true;
}

// --- the ghost date's steps -------------------------------------------------------

bool InputScript::RunDateStep(Step& step, std::uint64_t frame, Game& game) {
  const std::string& kind = step.kind;
  NerithDate* date = game.date.get();
  constexpr float kGiveUp = 3600.0f;
  // Advancing cannot move past an open menu: only a choice does; nor does
  // it run the script before the intro is over or during the ending.
  const auto advance = [date] {
    if (date != nullptr && date->phase == NerithDatePhase::Running && !date->CanChoose()) date->Advance();
  };
  if (kind == "nerithadvance") {
    advance();
    return true;
  }
  if (kind == "nerithwait") {
    // Finishes only once the date object is gone. Until then each call moves the dialogue on,
    // except while a menu is open or the date is outside its running phase.
    if (date == nullptr) return true;
    advance();
    return false;
  }
  if (kind == "nerithchoice") {
    if (date != nullptr && date->CanChoose()) {
      // Options count from 1; 0 and below are none (and -2^31 must not wrap).
      if (!date->Choose(step.count > 0 ? step.count - 1 : -1))
        LogWarn("input script frame {}: nerithchoice {} is not an option", frame, step.count);
      // The step is done even if the option was refused, so a wrong number costs a warning and
      // does not block the queue.
      return true;
    }
    advance();
    // Each call without an open menu counts, also when there is no date at all, so the step ends
    // after 3600 calls at the latest unless a menu opens.
    step.attempts += 1.0f;
    if (step.attempts < kGiveUp) return false;
    LogWarn("input script frame {}: nerithchoice {} gave up, no choice up", frame, step.count);
    return true;
  }
  if (kind == "nerithselfie") {
    if (date != nullptr && date->SelfiePanelUp()) {
      // The step's text read back: four integers and a word of at most seven characters.
      std::istringstream in(step.text);
      std::array<int, 4> v{};
      std::string word;
      in >> v[0] >> v[1] >> v[2] >> v[3] >> word;
      // Keeps at most seven characters; an empty word is fine, since a substring from position 0
      // is valid there. Any word other than "take" passes false on.
      word = word.substr(0, 7);
      date->SetSelfie(v[0], v[1], v[2], v[3], word == "take");
      LogInfo("input script frame {}: nerithselfie {}", frame, step.text);
      return true;
    }
    advance();
    step.attempts += 1.0f;
    if (step.attempts < kGiveUp) return false;
    LogWarn("input script frame {}: nerithselfie gave up, no selfie panel up", frame);
    return true;
  }
  if (kind == "nerithline") {
    if (date == nullptr) {
      LogWarn("input script frame {}: nerithline {} without a date", frame, step.text);
      return true;
    }
    // Tested before skipping, so a line already showing finishes the step at once. There is no
    // limit on calls: a key that does not come up holds the queue until the date ends, and then
    // the branch above reports it.
    if (date->lineKey == step.text) {
      LogInfo("input script frame {}: nerithline {} reached", frame, step.text);
      return true;
    }
    // The date skips through its lines until this one starts.
    date->SkipToLine(step.text);
    return false;
  }
  if (kind == "nerithexpr" || kind == "nerithtwitch") {
    if (date == nullptr) return true;
    if (kind == "nerithexpr") {
      date->ApplyCue({DateCommandKind::Expression, step.text});
    } else if (step.text == "violent") {
      date->SetTwitch(1.1f, 2.0f);
    } else {
      date->SetTwitch(0.4f, 0.6f);
    }
    LogInfo("input script frame {}: {} {}", frame, kind, step.text);
    return true;
  }
  LogWarn("input script frame {}: {} has nothing to act on in this build", frame, kind);
  return true;
}

}  // namespace hv::game
