// A started session with an input script on it, ticked call by call as the
// frame loop ticks it; the script's clock is the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "game/session/game_steps.h"
#include "game/session/session_fixture.h"
#include "input/script/input_script.h"
#include "support/common/log_capture.h"

namespace hv::test {

class ScriptTest : public SessionTest {
 public:
  void SetUp() override {
    Mount();
    game = Started();
    game->steps->currentStep = 15;
    script.SetClock([this] { return seconds; });
    log.emplace();  // the script's lines only, not the session's start
  }
  // One call at `frame` with a fresh input record; the record is kept.
  InputState& Call(std::uint64_t frame) {
    input = InputState{};
    script.Apply(frame, *game, input);
    return input;
  }
  // Calls at frames first..last, one each.
  void Calls(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t f = first; f <= last; ++f) Call(f);
  }

  std::optional<LogCapture> log;
  std::unique_ptr<game::Game> game;
  game::InputScript script;
  InputState input;
  double seconds = 0.0;
};

}  // namespace hv::test
