// Sessions whose script host records the game flow's calls: every gameState
// function called and every OnMessage delivered, with reactions a test sets
// per gameState name (the console game's scripts answer the flow this way).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace hv::test {

class RecordingScriptHost : public game::ScriptHost {
 public:
  bool CallGameState(std::string_view name) override {
    gameStates.emplace_back(name);
    if (const auto it = reactions.find(std::string(name)); it != reactions.end()) it->second();
    return true;
  }
  int CallOnMessage(const std::string& scriptFile, const game::Stage& stage, const zelk2::Entity*,
                    std::string_view demoId, std::string_view message) override {
    onMessages.push_back(scriptFile + " " + std::string(demoId) + " " + std::string(message));
    if (onMessage) onMessage(stage, message);
    return 1;
  }

  std::vector<std::string> gameStates;
  std::vector<std::string> onMessages;  // "script demoId message"
  std::map<std::string, std::function<void()>> reactions;
  std::function<void(const game::Stage&, std::string_view)> onMessage;
};

class FlowTest : public SessionTest {
 protected:
  void SetUp() override {
    Mount();
    session = Started();
    auto host = std::make_unique<RecordingScriptHost>();
    scripts = host.get();
    session->scripts = std::move(host);
  }
  void Tick(int count = 1, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < count; ++i) session->Update(dt, {});
  }
  // Ticks until the flow runs `step` (at most `limit` ticks) and returns the
  // distinct steps it ran on the way, `step` last.
  std::vector<int> RunUntil(int step, float dt = 1.0f / 30.0f, int limit = 200) {
    std::vector<int> seen;
    for (int i = 0; i < limit; ++i) {
      Tick(1, dt);
      const int now = session->steps->currentStep;
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      if (now == step) break;
    }
    return seen;
  }
  // The flow at `step`, as if it had run there.
  void PutAt(int step) { session->steps->currentStep = session->steps->requestedStep = step; }
  // Stores a stage under `label`, active or not.
  game::Stage& StoreStage(const std::string& label, bool active = true) {
    game::Stage stage;
    stage.active = active;
    return Store(*session->stages, std::move(stage), label);
  }

  std::unique_ptr<game::Game> session;
  RecordingScriptHost* scripts = nullptr;
};

}  // namespace hv::test
