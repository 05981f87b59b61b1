/*
 * Queues named messages with a due time and hands each one to the Lua scripts registered for it.
 * The Post calls append to the queue and also tell the Lua mods at once; Pump takes out what is
 * due and Deliver looks up the receivers in the stages. Registration and delivery share the set of
 * stage and entity pairs, so a script hears nothing until its stage or a script call has
 * registered it. The set holds plain entity pointers, which is why a stage has to be unregistered
 * before it goes.
 */
#include "game/session/message_system.h"

#include <vector>

#include "core/log.h"
#include "game/session/game.h"
#include "mods/lua/mod_lua.h"

namespace hv::game {

namespace {

constexpr double kDeliveryDelay = 1.0 / 30.0;
// Summed tick lengths can land a hair short of the due time; without the slack such a message
// would wait one more tick.
constexpr double kDueSlack = 0.0001;
constexpr int kMaxRounds = 64;
constexpr std::string_view kDemoScriptClass = "QorvDemoScript";

}  // namespace

double MessageSystem::Clock() const { return game_->totalTime; }

void MessageSystem::PostController(std::string_view name) {
  queue.push_back({false, {}, std::string(name), Clock() + kDeliveryDelay});
  LogInfo("message: controller {}", name);
  if (game_->modLua) game_->modLua->Message(name, "controller");
}

void MessageSystem::PostDemo(std::string_view demoId, std::string_view name) {
  queue.push_back({true, std::string(demoId), std::string(name), Clock() + kDeliveryDelay});
  LogInfo("message: demo {} {}", demoId, name);
  if (game_->modLua) game_->modLua->Message(name, demoId);
}

void MessageSystem::Pump() {
  const auto due = [this](const Message& m) { return m.deliverAt <= Clock() + kDueSlack; };
  for (int rounds = 0; rounds < kMaxRounds; ++rounds) {
    // Looking at the front is enough: the delay is the same for both kinds, so posting order is
    // also due order while the clock runs forward.
    if (queue.empty() || !due(queue.front())) return;
    // The batch leaves the queue before any script runs, so a script can post without disturbing
    // this loop.
    std::vector<Message> batch;
    while (!queue.empty() && due(queue.front())) {
      batch.push_back(std::move(queue.front()));
      queue.pop_front();
    }
    for (const Message& m : batch) Deliver(m);
  }
  if (!queue.empty() && due(queue.front())) {
    LogWarn("message: {} messages left after {} rounds", queue.size(), kMaxRounds);
  }
}

void MessageSystem::Deliver(const Message& message) {
  struct Target {
    std::uint32_t stageId;
    const StageContent::MessageScript* script;
  };
  // Receivers are collected first and called afterwards, so no Lua runs while the stages are being
  // walked.
  std::vector<Target> targets;
  game_->stages->ForEachStage(
      [&](Stage& stage) {
        for (const auto& content : stage.contents) {
          for (const StageContent::MessageScript& script : content->messageScripts) {
            if (script.messageName != message.name) continue;
            const bool demoScript = script.className == kDemoScriptClass;
            // A demo message needs a demo script with the same demo id; a controller message takes
            // any script that is not a demo script.
            if (message.fromDemo ? !demoScript || script.demoId != message.demoId : demoScript) continue;
            if (!registered.contains({stage.id, script.entity})) continue;
            targets.push_back({stage.id, &script});
          }
        }
      },
      true);

  const std::string_view sender = message.fromDemo ? std::string_view(message.demoId) : "controller";
  for (const Target& t : targets) {
    // An earlier OnMessage may have unloaded the stage, and its scripts with it.
    Stage* stage = game_->stages->FindStageById(t.stageId);
    if (stage == nullptr) continue;
    LogInfo("message: {} {} -> {} ({})", sender, message.name, t.script->name, t.script->scriptFile);
    game_->scripts->CallOnMessage(t.script->scriptFile, *stage, t.script->entity, message.demoId, message.name);
  }
}

void MessageSystem::RegisterStage(Stage& stage) {
  int count = 0;
  for (const auto& content : stage.contents)
    for (const StageContent::MessageScript& script : content->messageScripts)
      if (Register(stage, script)) ++count;
  LogInfo("message: {} scripts of stage {} ({}) registered on floor {}", count, stage.id, stage.label,
          game_->floors->CurrentFloorName());
}

void MessageSystem::UnregisterStage(Stage& stage) {
  std::erase_if(registered, [&](const auto& pair) { return pair.first == stage.id; });
}

void MessageSystem::RegisterByEntity(Stage& stage, const zelk2::Entity* entity) {
  for (const auto& content : stage.contents) {
    for (const StageContent::MessageScript& script : content->messageScripts) {
      if (script.entity != entity) continue;
      if (Register(stage, script)) LogInfo("message: {} registered by SetupMessageBox", script.name);
      // Only the first match counts, even when Register refuses it.
      return;
    }
  }
}

bool MessageSystem::Register(Stage& stage, const StageContent::MessageScript& script) {
  const std::pair<std::uint32_t, const zelk2::Entity*> key{stage.id, script.entity};
  if (registered.contains(key)) return false;
  // A refusal is not remembered, so a later call can still register the script.
  if (!stage.EntitySwitches(script.entity).enable || !AppliesOnFloor(script)) return false;
  registered.insert(key);
  return true;
}

bool MessageSystem::AppliesOnFloor(const StageContent::MessageScript& script) const {
  if (!script.orderFloor) return true;
  // An ordered script without floor names would match no floor in the loop below; this demo's
  // script is let through on every floor.
  if (script.floorNames.empty() && script.className == kDemoScriptClass && script.demoId == "gc_p00_010") return true;
  for (const std::string& floor : script.floorNames)
    if (game_->floors->IsCurrentFloor(floor)) return true;
  return false;
}

}  // namespace hv::game
