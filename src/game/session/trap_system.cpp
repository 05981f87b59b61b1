/*
 * Update turns the trap boxes of the active stages into events and runs them in two passes. The
 * first pass tests boxes against the player's body centre and callback sets against their switches
 * and checks, moves each set's record between idle, entered and inside, and queues the matching
 * event. The second pass hands the queued events to ExecAll, whose execs play demos and sounds,
 * call scripts and set puzzle conditions. An exec may unload a stage, so an event's pointers are
 * used only after its stage id still finds the same stage. A result of 1 marks the set as fired,
 * which keeps a once-only set from going live again.
 */
#include "game/session/trap_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/session/floor_progress.h"

namespace hv::game {
namespace {

constexpr float kDegree = 0.017453292f;
// Both door limits are half-widths in radians, compared with the absolute wrapped angle, so 15
// degrees here accepts a 30 degree wide arc.
constexpr float kDoorFacing = 0.2617994f;  // 15 degrees
constexpr float kDoorStick = 0.7853982f;   // 45 degrees
constexpr float kDoorHoldSeconds = 0.15f;

constexpr std::uint32_t kZoomBit = 0x1, kActionBit = 0x20, kSecondActionBit = 0x800;

// Heading of the matrix's +z axis on the ground plane: 0 along world +z, pi/2 along +x. A vertical
// or zero axis has no heading and gives 0.
float HeadingOf(const glm::mat4& world) {
  const float x = world[2][0];
  const float z = world[2][2];
  return std::abs(x) + std::abs(z) < 1e-6f ? 0.0f : std::atan2(x, z);
}

const char* InsideWord(bool inside) { return inside ? "enter" : "leave"; }

}  // namespace

// FNV-1a over the pointer's bytes, lowest first, then mixed with the stage id. bits starts at
// zero, so a pointer shorter than eight bytes leaves no undefined bits in the hash.
std::size_t TrapSystem::KeyHash::operator()(const Key& key) const {
  std::uint64_t bits = 0;
  static_assert(sizeof(key.entity) <= sizeof(bits));
  std::memcpy(&bits, &key.entity, sizeof(key.entity));
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (int i = 0; i < 8; ++i) {
    hash ^= (bits >> (8 * i)) & 0xffu;
    hash *= 0x100000001b3ull;
  }
  return static_cast<std::size_t>(hash ^ (static_cast<std::uint64_t>(key.stageId) * 2u));
}

// Events are queued first and run later, so that no exec changes stages or content while the first
// pass walks them. A stage that is not active is left out: its sets get no out event and keep
// their state until it is active again or forgotten.
void TrapSystem::Update(float seconds) {
  ++runs;
  lastSeconds = seconds;
  StageManager& stages = *game_->stages;

  // Walked directly (not through ForEachStage) so that a warm update allocates nothing.
  activeIds_.clear();
  if (stages.residentStage != nullptr && stages.residentStage->active) activeIds_.push_back(stages.residentStage->id);
  for (const auto& [label, stage] : stages.stages)
    if (stage->active) activeIds_.push_back(stage->id);

  out_.clear();
  enter_.clear();
  inside_.clear();
  for (const std::uint32_t id : activeIds_) {
    Stage* stage = stages.FindStageById(id);
    if (stage == nullptr) continue;
    for (const auto& content : stage->contents) {
      // Set() dereferences the data set without a test, so content without one must not reach the
      // checks and execs.
      if (content->dataSet == nullptr) continue;
      for (const StageContent::Trap& trap : content->traps) {
        // A disabled trap counts as not inside, so switching it off around the player sends its
        // live sets an out event.
        const bool inside = stage->EntitySwitches(trap.entity).enable && PlayerInBox(*stage, trap);
        TrapRecord& record = trapRecords[{id, trap.entity}];
        if (trace && inside != record.inside) LogInfo("trap: {} {}", InsideWord(inside), trap.name);
        record.inside = inside;
        if (trace && trap.name.size() > 5 && trap.name.find("Mirror") != std::string::npos) {
          glm::vec3 point = game_->player->body.position;
          point.y += game_->player->body.centreHeight;
          TraceMirror(trap, inside, point);
        }

        for (const TrapCallbackSet& set : trap.conditions) {
          SetRecord& setRecord = setRecords[{id, set.entity}];
          // The context points into the stage's own content and is usable only while that stage
          // stays loaded. The flag is filled in below, once the step is known.
          TrapEvent event{id, {stage, content.get(), &trap, &set, 0, seconds}};
          // ConditionsHold comes last because checks can write element records. While the player
          // is outside, or the set is spent or disabled, those records stay as they were.
          const bool live = inside && !(set.isOnce && setRecord.fired) && stage->EntitySwitches(set.entity).enable &&
                            ConditionsHold(event.context);
          if (live) {
            // The first live update gives 1 and the following ones 4. A player inside for three
            // updates who then steps out yields the flags 1, 4, 4, 2.
            setRecord.state = setRecord.state == 1 || setRecord.state == 4 ? 4 : 1;
            event.context.flag = setRecord.state;
            (setRecord.state == 1 ? enter_ : inside_).push_back(event);
          } else if (setRecord.state == 1 || setRecord.state == 4) {
            // Losing any part of live ends the set, not just leaving the box. A once-only set
            // whose enter exec returned 1 gets its out event on the next update, then nothing
            // while fired stays set.
            event.context.flag = 2;
            setRecord.state = 0;
            out_.push_back(event);
          }
        }
      }
    }
  }

  // Out events run first so that a set being left cannot undo one being entered. If both drive the
  // same mirror viewport bit, it is cleared and then set, and ends the update set.
  for (const std::vector<TrapEvent>* list : {&out_, &enter_, &inside_}) {
    for (const TrapEvent& event : *list) {
      const TrapContext& context = event.context;
      // An earlier event of this pass may have unloaded the stage; the context's pointers would
      // then dangle, so the event is dropped.
      if (stages.FindStageById(event.stageId) != context.stage) continue;
      const std::uint32_t setKeyId = event.stageId;
      // Copied before ExecAll, because the set it is read from may be gone afterwards.
      const void* setEntity = context.set->entity;
      if (trace && context.flag != 4) LogInfo("trap: {} {}", context.set->name, TrapFlagName(context.flag));
      const int result = ExecAll(context);
      // Without the second lookup, a stage forgotten during the exec would get a new record here,
      // already marked as fired.
      if (result == 1 && stages.FindStageById(setKeyId) == context.stage) setRecords[{setKeyId, setEntity}].fired = true;
    }
  }
}

void TrapSystem::TraceMirror(const StageContent::Trap& trap, bool inside, const glm::vec3& point) {
  // The distance is taken from the last logged point, not from the previous update's, so a slow
  // drift is still logged once it adds up to more than 0.05.
  if (mirrorLogged_ && inside == mirrorInside_ && glm::length(point - mirrorPoint_) <= 0.05f) return;
  mirrorLogged_ = true;
  mirrorInside_ = inside;
  mirrorPoint_ = point;
  const glm::vec3 feet = game_->player->body.position;
  LogInfo("trap: {} inside {} point ({:.3f} {:.3f} {:.3f}) feet ({:.3f} {:.3f} {:.3f}) bits {:#x}", trap.name, inside,
          point.x, point.y, point.z, feet.x, feet.y, feet.z, game_->mirrorViewportBits);
}

void TrapSystem::ForgetStage(Stage& stage) {
  // Dropping the set records also clears their fired marks, so once-only sets can run again when
  // the stage returns.
  const auto drop = [id = stage.id](auto& map) { std::erase_if(map, [id](const auto& entry) { return entry.first.stageId == id; }); };
  drop(trapRecords);
  drop(setRecords);
  drop(elementRecords);
}

void TrapSystem::LogTrapBoxes(Stage& stage) {
  for (const auto& content : stage.contents) {
    for (const StageContent::Trap& trap : content->traps) {
      for (const glm::mat4& box : trap.boxes) {
        // A box is a unit cube under its matrix, so the column lengths of w are its full side
        // lengths in the world.
        const glm::mat4 w = stage.placement * box;
        LogInfo("trap box: {} {} at ({:.2f} {:.2f} {:.2f}) size ({:.2f} {:.2f} {:.2f}) {}", stage.label, trap.name,
                w[3].x, w[3].y, w[3].z, glm::length(glm::vec3(w[0])), glm::length(glm::vec3(w[1])),
                glm::length(glm::vec3(w[2])), trap.enable ? "" : "(disabled)");
      }
    }
  }
}

bool TrapSystem::PlayerInBox(const Stage& stage, const StageContent::Trap& trap) const {
  glm::vec3 point = game_->player->body.position;
  point.y += game_->player->body.centreHeight;
  for (const glm::mat4& box : trap.boxes) {
    // In the box's own space the test is against a cube from -0.5 to 0.5, faces included. For an
    // unrotated box 4 wide centred at x = 10, a point at x = 11.5 becomes 0.375 and is inside;
    // 12.1 becomes 0.525 and is outside.
    const glm::vec3 local = glm::vec3(glm::inverse(stage.placement * box) * glm::vec4(point, 1.0f));
    if (std::abs(local.x) <= 0.5f && std::abs(local.y) <= 0.5f && std::abs(local.z) <= 0.5f) return true;
  }
  return false;
}

// Stops at the first check that fails, so later checks do not update their records in that update.
// An empty list holds.
bool TrapSystem::ConditionsHold(const TrapContext& context) {
  for (const StageContent::EntityRef& element : context.set->checkCallbackData) {
    if (element.entity == nullptr) continue;
    if (!CheckCondition(context, element)) return false;
  }
  return true;
}

bool TrapSystem::CheckCondition(const TrapContext& context, const StageContent::EntityRef& element) {
  const zelk2::DataSetFile& set = Set(context);
  const zelk2::Entity& e = *element.entity;
  const PlayerController& player = *game_->player;
  const std::string_view cls = element.className;
  if (cls == "QorvTrapCheckIsPlayerCallbackDataElement") return true;

  if (cls == "QorvTrapCheckPlayerInputDirectionCallbackDataElement") {
    // Angles are measured from the trap's heading unless a target link replaces it.
    float c = TrapHeading(context);
    if (const zelk2::Entity* target = set.GetEntityRef(e, "targetLink", 0))
      c = HeadingOf(context.stage->placement * set.WorldTransform(*target));
    const float limit = set.GetFloat(e, "degreeLimit", 0, 45.0f) * kDegree;
    bool result = true;
    if (set.GetBool(e, "isCheckPlayerDir", 0, false)) result = limit >= std::abs(WrapAngle(player.viewYaw - c));
    if (!set.GetBool(e, "isCheckButton", 0, true)) return result;
    const std::string input = set.GetString(e, "input", 0);
    // An input name other than the two below leaves test true, so only the view direction decides.
    bool test = true;
    if (input == "LStick") {
      test = (player.padLocks.Mask('B') & 1) == 0 && player.stickMagnitude > 0.0f &&
             limit >= std::abs(WrapAngle(player.moveDirection - c));
    } else if (input == "Zoom") {
      test = (player.heldButtons & ~static_cast<std::uint32_t>(player.padLocks.Mask('A')) & kZoomBit) != 0;
    }
    return result && test;
  }

  if (cls == "QorvTrapCheckIsInViewCallbackDataElement") {
    const zelk2::Entity* locator = set.GetEntityRef(e, "checkLocator", 0);
    const float size = set.GetFloat(e, "checkAreaSize", 0, 0.4f);
    const std::string button = set.GetString(e, "button", 0);
    bool xmark = false;
    // The button rule depends on the set's execs: if one of them reports "XMark", "Action" is met
    // by either action button, matching what ExecNazo accepts for that name.
    for (const StageContent::EntityRef& exec : context.set->execCallbackData) {
      if (exec.entity != nullptr && exec.className == "QorvTrapExecNazoCallbackDataElement" &&
          set.GetString(*exec.entity, "checkName", 0) == "XMark") {
        xmark = true;
        break;
      }
    }
    const bool pressed = xmark && button == "Action" ? AnyActionButton() : ButtonDown(button);
    const bool visible = LocatorInView(context, locator, size);
    if (!set.GetBool(e, "isOutOfViewAfter", 0, false)) return visible && pressed;
    ElementRecord& record = ElementOf(context, e);
    // Seeing the target with the button held only arms the record. The first later evaluation
    // without both returns true and disarms it, so the check holds for a single update; releasing
    // the button counts as well as looking away.
    if (visible && pressed) {
      record.seen = 1;
      return false;
    }
    const bool seen = record.seen != 0;
    record.seen = 0;
    return seen;
  }

  LogDebug("trap: unknown check {}", element.className);
  return true;
}

// Buttons locked on the pad read as released. A name other than these two counts as held, which
// leaves a view check to decide by visibility alone.
bool TrapSystem::ButtonDown(std::string_view button) const {
  const PlayerController& player = *game_->player;
  const std::uint32_t word = player.heldButtons & ~static_cast<std::uint32_t>(player.padLocks.Mask('A'));
  if (button == "Zoom") return (word & kZoomBit) != 0;
  if (button == "Action") return (word & kActionBit) != 0;
  return true;
}

bool TrapSystem::AnyActionButton() const {
  const PlayerController& player = *game_->player;
  const std::uint32_t word = player.heldButtons & ~static_cast<std::uint32_t>(player.padLocks.Mask('A'));
  return (word & (kActionBit | kSecondActionBit)) != 0;
}

bool TrapSystem::LocatorInView(const TrapContext& context, const zelk2::Entity* locator, float size,
                               glm::vec3* position) const {
  if (locator == nullptr) return false;
  const glm::vec3 at = glm::vec3((context.stage->placement * Set(context).WorldTransform(*locator))[3]);
  // Written before the view test, so the caller has the position even when the locator is out of
  // view. Without a locator it is left untouched.
  if (position != nullptr) *position = at;
  return game_->IsInView(at, size);
}

float TrapSystem::TrapHeading(const TrapContext& context) const {
  return HeadingOf(context.stage->placement * Set(context).WorldTransform(*context.trap->entity));
}

TrapSystem::ElementRecord& TrapSystem::ElementOf(const TrapContext& context, const zelk2::Entity& element) {
  // The first access creates an idle record. View checks, door execs and puzzle execs share this
  // map, each under its own element's entity.
  return elementRecords[{context.stage->id, &element}];
}

// Runs the set's execs in order and returns the largest value, at least 0, so one exec returning 1
// is enough to mark the set as fired when no other returns more.
int TrapSystem::ExecAll(const TrapContext& context) {
  // The stage id is read before any exec: an exec may unload the stage, and
  // with it the set this walk reads.
  const std::uint32_t stageId = context.stage->id;
  Stage* const stage = context.stage;
  int result = 0;
  for (std::size_t i = 0;; ++i) {
    // Has to precede the size test and the element access, since both read the set through the
    // stage's content.
    if (game_->stages->FindStageById(stageId) != stage) break;
    if (i >= context.set->execCallbackData.size()) break;
    const StageContent::EntityRef& element = context.set->execCallbackData[i];
    // An entry without an entity ends the walk, whereas ConditionsHold passes over such an entry.
    if (element.entity == nullptr) break;
    const zelk2::Entity& e = *element.entity;
    const std::string_view cls = element.className;
    int value = 0;
    if (cls == "GeoTrapScriptCallbackDataElement") {
      // Scripts hear of entering and leaving only; inside updates contribute 0.
      if (context.flag != 4) {
        value = game_->scripts->CallTrapExec(Set(context).GetString(e, "scriptFile", 0), *stage,
                                             context.trap->entity, context.set->entity,
                                             static_cast<TrapFlag>(context.flag));
      }
    } else if (cls == "QorvTrapExecDoorCallbackDataElement") {
      value = ExecDoor(context, e);
    } else if (cls == "QorvTrapExecNazoCallbackDataElement") {
      value = ExecNazo(context, e);
    } else if (cls == "QorvTrapExecMirrorSwitchCallbackDataElement") {
      const int bit = Set(context).GetInt(e, "viewportFlag", 0, 1);
      if (context.flag == 2) game_->SetMirrorViewportBit(bit, false);
      if (context.flag == 1) game_->SetMirrorViewportBit(bit, true);
      value = 1;
    } else if (cls == "QorvTrapExecRelativeStageDemoPlayCallbackDataElement") {
      value = ExecDemoPlay(context, e);
    } else if (context.flag == 1) {
      LogWarn("trap: unknown exec {}", element.className);
    }
    result = std::max(result, value);
  }
  return result;
}

int TrapSystem::ExecDemoPlay(const TrapContext& context, const zelk2::Entity& element) {
  if (context.flag != 1) return 0;
  const zelk2::DataSetFile& set = Set(context);
  const std::string demo = set.GetString(element, "demoId", 0);
  FloorProgress& floors = *game_->floors;
  if (set.GetBool(element, "orderFloorDemo", 0, false)) {
    bool onFloor = false;
    const zelk2::Property* names = element.FindStaticProperty("floorNameArray");
    // A missing name array counts as empty, so a floor-bound demo without names does not play.
    const std::size_t count = names != nullptr ? names->Count() : 0;
    for (std::size_t i = 0; i < count && !onFloor; ++i) onFloor = floors.IsCurrentFloor(set.GetString(element, "floorNameArray", i));
    if (!onFloor) {
      if (trace) LogInfo("trap: demo {} not on floor {}", demo, floors.CurrentFloorName());
      return 0;
    }
  }
  DemoPlayer& demos = *game_->demos;
  if (demo == "gc_p00_010") demos.Skip("");
  // Returning 0 leaves a once-only set unspent when the demo is not known.
  if (!demos.Knows(demo)) return 0;

  glm::mat4 m(1.0f);
  if (set.GetBool(element, "orderDemoCenter", 0, false)) {
    // If a centre is ordered but not linked, m stays the identity and the demo keeps world
    // coordinates.
    if (const zelk2::Entity* center = set.GetEntityRef(element, "demoCenterLink", 0))
      m = context.stage->placement * set.WorldTransform(*center);
  } else {
    m = context.stage->placement * set.WorldTransform(*context.trap->entity);
  }
  // Set before Play so that the demo starts in place; a demo already playing is moved too, but not
  // restarted.
  demos.SetTransform(demo, glm::quat_cast(glm::mat3(m)), glm::vec3(m[3]));
  if (!demos.IsPlaying(demo)) {
    const bool nextFloor = set.GetBool(element, "nextFloorDemo", 0, false);
    const bool needSave = set.GetBool(element, "needSave", 0, false);
    const glm::vec3 feet = glm::vec3(glm::inverse(m) * glm::vec4(game_->player->body.position, 1.0f));
    LogInfo("trap: QorvDemoExec {} (next floor {}, save {}) feet in demo space ({:.4f} {:.4f} {:.4f}) stage {} frame {}",
            demo, nextFloor, needSave, feet.x, feet.y, feet.z, context.stage->label, game_->tickCount);
    demos.Play(demo);
    const bool loop = set.GetBool(element, "loopDemo", 0, false);
    if (loop) demos.SetLoop(demo);
    game_->PlayGamePlusPartnerDemo(demo, m, loop);
    // The night pick's start room door leads onto the street instead of on.
    if (nextFloor && !game_->OpenBrowserNightDoor()) {
      // A saving floor demo is where a picked loop's suspended saving resumes,
      // so that this save is written.
      if (needSave) game_->OnBasementProgress();
      floors.GoNextFloor(needSave);
    }
  }
  // Also reached when the demo was already playing, so the set counts as fired either way.
  return 1;
}

// Serves two kinds of element: without isSound it drives the big-zoom hint, with isSound it plays
// a sound once the player has pushed toward the door long enough.
int TrapSystem::ExecDoor(const TrapContext& context, const zelk2::Entity& element) {
  const zelk2::DataSetFile& set = Set(context);
  const PlayerController& player = *game_->player;
  // Becomes true only for a visible StaticModel target; a missing locator or one of another class
  // leaves it false.
  bool a = false;
  if (const zelk2::Entity* target = set.GetEntityRef(element, "checkLocator", 0); target && target->className == "StaticModel")
    a = context.stage->EntitySwitches(target).visible;
  const float c = TrapHeading(context);
  ElementRecord& record = ElementOf(context, element);

  if (!set.GetBool(element, "isSound", 0, false)) {
    if (!set.GetBool(element, "isBigZoom", 0, false)) return 0;
    if (context.flag == 2) {
      bigZoom = false;
      return 1;
    }
    if (context.flag == 4) {
      // Recomputed on every inside update, so turning away or hiding the target ends the hint
      // without leaving the trap. The flag is shared, so the last such exec of an update decides
      // it.
      bigZoom = a && std::abs(WrapAngle(player.Heading() - c)) < kDoorFacing;
      return 1;
    }
    return 0;
  }

  if (context.flag == 1) {
    record.time = 0.0f;
    record.played = false;
    return 0;
  }
  if (context.flag != 4) return 0;
  // Once played, the sound stays silent until the next enter event resets the record.
  if (record.played) return 1;
  const bool toward = (player.padLocks.Mask('B') & 1) == 0 && player.stickMagnitude > 0.2f &&
                      std::abs(WrapAngle(player.moveDirection - c)) < kDoorStick;
  if (!toward) {
    record.time = 0.0f;
    return 0;
  }
  // The push must be unbroken, as any update without it restarts the time. With 0.04 s updates the
  // sum is 0.16 on the fourth, the first above 0.15. It keeps growing while the target is hidden,
  // so the sound can follow as soon as the target shows.
  record.time += context.seconds;
  if (record.time > kDoorHoldSeconds && (a || set.GetBool(element, "isNoTarget", 0, false))) {
    game_->PlaySound(set.GetString(element, "soundId", 0), player.body.position);
    record.played = true;
    return 1;
  }
  return 0;
}

int TrapSystem::ExecNazo(const TrapContext& context, const zelk2::Entity& element) {
  if (context.flag == 1) return 0;
  const zelk2::DataSetFile& set = Set(context);
  const zelk2::Entity* locator = set.GetEntityRef(element, "checkLocator", 0);
  const float size = set.GetFloat(element, "checkAreaSize", 0, 0.4f);
  const std::string checkName = set.GetString(element, "checkName", 0);
  glm::vec3 position(0.0f);

  if (set.GetBool(element, "isOutOfViewAfter", 0, false)) {
    const bool visible = LocatorInView(context, locator, size, &position);
    ElementRecord& record = ElementOf(context, element);
    // lastView serves the log alone and is kept apart from seen, so tracing does not change when
    // the puzzle condition is set.
    if (trace && static_cast<std::uint8_t>(visible) != record.lastView) {
      record.lastView = visible ? 1 : 0;
      const PlayerController& player = *game_->player;
      Camera camera;
      game_->CurrentCamera(camera);
      const glm::vec3 forward = camera.Forward();
      const glm::vec3 playerForward = player.MakeCamera().Forward();
      const glm::vec3 feet = player.body.position;
      LogInfo("trap: {} target {} view (flag {}) feet ({:.2f} {:.2f} {:.2f}) eye ({:.2f} {:.2f} {:.2f}) target "
              "({:.2f} {:.2f} {:.2f}) depth {:.2f} (game camera forward ({:.2f} {:.2f} {:.2f}), player camera "
              "({:.2f} {:.2f} {:.2f}))",
              checkName, visible ? "enters" : "leaves", TrapFlagName(context.flag), feet.x, feet.y, feet.z,
              camera.position.x, camera.position.y, camera.position.z, position.x, position.y, position.z,
              glm::dot(position - camera.position, forward), forward.x, forward.y, forward.z, playerForward.x,
              playerForward.y, playerForward.z);
    }
    // The first sight arms the record and the first loss of view after it falls through to
    // SetCondition. A target that was not seen, or has no locator, reports nothing.
    if (record.seen == 0) {
      if (visible) record.seen = 1;
      return 0;
    }
    if (visible) return 0;
    record.seen = 0;
  } else {
    const bool pressed = checkName == "XMark" ? AnyActionButton() : ButtonDown(set.GetString(element, "button", 0));
    // LocatorInView also fills the position that SetCondition receives, so it must run on this
    // path.
    if (!pressed || !LocatorInView(context, locator, size, &position)) return 0;
  }
  game_->puzzles->SetCondition(checkName, position);
  return 1;
}

}  // namespace hv::game
