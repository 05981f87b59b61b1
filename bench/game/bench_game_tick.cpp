// The game's whole tick, Game::Update, on the synthetic game's first hallway
// stage once the start flow has reached play (step 15): the stage with its
// entities, lights, trap and scripts, the resident package's game script, the
// player standing at the stage's start; and the same with that stage grown by
// 40 small traps, each with its box, condition, light and locator (360 more
// entities with their transforms). The budget of a tick is 0.3 ms; the
// counter "budget_share" is the time of one tick as a share of it (at most 1).
// Every timed tick is checked: the game stays in play on the same stage and
// counts the tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/scratch_folder.h"
#include "core/log.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"
#include "vfs/vfs.h"

namespace {

constexpr double kTickBudgetSeconds = 0.3e-3;
constexpr float kTick = 1.0f / 60.0f;
constexpr int kPlayStep = 15;

struct Session {
  hv::bench::ScratchFolder dir{"hv-bench-game-tick"};
  hv::Vfs vfs;
  std::unique_ptr<hv::game::Game> game;
  std::string error;

  explicit Session(std::uint32_t crowdTraps) {
    hv::SetLogSilenced(true);  // the session's start lines
    hv::test::SyntheticGame synthetic = hv::test::DefaultSyntheticGame();
    if (crowdTraps > 0) {
      // The first hallway stage as the synthetic game writes it, with the crowd.
      const std::string path = hv::test::kHallwayStageA;
      hv::test::StagePackages grown = hv::test::HallwayStage(
          path, hv::test::kHallwayStageB, hv::test::HallwayScripts(path), {hv::test::SyntheticDemoData()}, crowdTraps);
      int replaced = 0;
      for (hv::test::SyntheticGame::File& file : synthetic.archiveFiles) {
        if (file.path == path) file.data = std::move(grown.package), ++replaced;
        else if (file.path == path + "d") file.data = std::move(grown.dataPackage), ++replaced;
      }
      if (replaced != 2) {
        error = "the synthetic game has no first hallway stage";
        return;
      }
    }
    if (!hv::test::WriteSyntheticGame(synthetic, dir.path(), &error)) return;
    if (!vfs.MountGame(dir.path())) {
      error = "the synthetic game folder does not mount";
      return;
    }
    game = std::make_unique<hv::game::Game>(vfs, nullptr);
    if (!game->Init({})) {
      error = "the session does not start";
      return;
    }
    // The start flow as a player passes it: the preface and the title are
    // let through as soon as they ask.
    for (int tick = 0; tick < 600 && game->steps->currentStep != kPlayStep; ++tick) {
      game->Update(kTick, {});
      const int step = game->steps->currentStep;
      if (step == 9 && game->steps->requestedStep == 9) game->steps->ChangeGameStep("EndPreface");
      if (step == 13 && game->steps->requestedStep == 13) game->steps->ChangeGameStep("StartGame");
    }
    if (game->steps->currentStep != kPlayStep) {
      error = "the start flow did not reach play";
      return;
    }
    // A second of play before the timing: the stage's first-tick work is done.
    for (int tick = 0; tick < 60; ++tick) game->Update(kTick, {});
    if (!game->stages->FindStage("current")) error = "no stage is loaded";
  }
};

void BM_GameTickSyntheticHallway(benchmark::State& state) {
  Session s(static_cast<std::uint32_t>(state.range(0)));
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  hv::game::Game& game = *s.game;
  const hv::InputState still{};
  std::uint64_t expected = game.tickCount;
  for (auto _ : state) {
    game.Update(kTick, still);
    if (game.tickCount != ++expected) {
      state.SkipWithError("a tick was not counted");
      return;
    }
  }
  if (game.steps->currentStep != kPlayStep || !game.stages->FindStage("current")) {
    state.SkipWithError("the game left play or its stage during the run");
    return;
  }
  // The stage holds what was written: its doorway trap and the crowd.
  std::size_t entities = 0, traps = 0;
  for (const auto& content : game.stages->FindStage("current")->contents) {
    if (content->dataSet) entities += content->dataSet->entities.size();
    traps += content->traps.size();
  }
  if (traps != 1 + static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the stage does not hold every trap written");
    return;
  }
  state.counters["stage_entities"] = static_cast<double>(entities);
  state.counters["budget_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTickBudgetSeconds,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GameTickSyntheticHallway)->Arg(0)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
