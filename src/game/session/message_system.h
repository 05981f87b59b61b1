// Messages to the stages' message scripts: the entities of class
// "QorvDemoScript" and "QorvGameControllerMessageScript" that name a message
// and a Lua script whose OnMessage runs when that message is sent. Controller
// messages come from the game flow and the puzzles, demo messages from demos
// at their event frames. Each message is due 1/30 s of game time after it was
// posted (two ticks at 60 Hz, one at 30) and goes to every live script that
// takes it, in posting order.
//
// A script is live when its stage registered it: its entity was enabled and
// its floor test passed at that moment. The decision is not revisited when
// the floor changes later.
//
// Threads: main thread only; delivery runs Lua on the calling thread.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "game/stages/stage_content.h"

namespace hv::game {

class Game;
class Stage;

class MessageSystem {
 public:
  struct Message {
    bool fromDemo = false;
    std::string demoId;  // empty for a controller message
    std::string name;
    double deliverAt = 0.0;  // game clock, seconds
  };

  explicit MessageSystem(Game* game) : game_(game) {}

  void PostController(std::string_view name);
  void PostDemo(std::string_view demoId, std::string_view name);
  // Delivers the due messages; messages posted meanwhile wait for a later tick.
  // At most 64 rounds per call; what is left stays queued.
  void Pump();

  // Registers the stage's message scripts (contents in order, scripts in order).
  void RegisterStage(Stage& stage);
  // Forgets every script of the stage; called before the stage goes.
  void UnregisterStage(Stage& stage);
  // The script call "SetupMessageBox": registers the stage's first message
  // script of that entity.
  void RegisterByEntity(Stage& stage, const zelk2::Entity* entity);
  // True when the (stage, script) pair was newly registered.
  bool Register(Stage& stage, const StageContent::MessageScript& script);
  bool AppliesOnFloor(const StageContent::MessageScript& script) const;

  std::deque<Message> queue;
  std::set<std::pair<std::uint32_t, const zelk2::Entity*>> registered;

 private:
  double Clock() const;
  void Deliver(const Message& message);

  Game* game_;
};

}  // namespace hv::game
