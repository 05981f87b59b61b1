// TrapSystem::Update over one stage of N traps that all hold the player, each
// with one callback set (so every update walks every trap, looks up its two
// records and queues an inside event). The ratio t(4N)/t(N) shows whether an
// update grows with the trap count alone; once the records and event lists are
// warm an update allocates nothing, which every timed run checks.
#include <benchmark/benchmark.h>

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "game/session/game.h"
#include "support/alloc/alloc_counter.h"
#include "vfs/vfs.h"

namespace {

struct TrapHall {
  explicit TrapHall(int traps) : game(vfs, nullptr) {
    auto set = std::make_shared<hv::zelk2::DataSetFile>();
    set->entities.resize(static_cast<std::size_t>(traps) * 2);
    auto content = std::make_unique<hv::game::StageContent>();
    content->dataSet = set;
    for (int i = 0; i < traps; ++i) {
      hv::game::StageContent::Trap trap;
      trap.entity = &set->entities[static_cast<std::size_t>(i) * 2];
      trap.boxes.push_back(glm::scale(glm::mat4(1.0f), glm::vec3(4.0f + 0.001f * static_cast<float>(i))));
      hv::game::StageContent::TrapCondition condition;
      condition.entity = &set->entities[static_cast<std::size_t>(i) * 2 + 1];
      trap.conditions.push_back(condition);
      content->traps.push_back(std::move(trap));
    }
    auto stage = std::make_unique<hv::game::Stage>();
    stage->id = 7;
    stage->label = "current";
    stage->contents.push_back(std::move(content));
    game.stages->stages["current"] = std::move(stage);
    game.player->body.position = glm::vec3(0.0f);
  }
  bool AllInside() const {
    for (const auto& [key, record] : game.traps->setRecords)
      if (record.state != 4) return false;
    return true;
  }
  hv::Vfs vfs;
  hv::game::Game game;
};

void BM_TrapUpdate(benchmark::State& state) {
  TrapHall hall(static_cast<int>(state.range(0)));
  hall.game.traps->Update(1.0f / 30.0f);  // warms the records and the event lists
  hall.game.traps->Update(1.0f / 30.0f);
  hv::test::StartCountingAllocations();
  std::uint64_t runs = hall.game.traps->runs;
  for (auto _ : state) {
    hall.game.traps->Update(1.0f / 30.0f);
    if (hall.game.traps->runs != ++runs) state.SkipWithError("the update did not run");
  }
  const long allocations = hv::test::StopCountingAllocations();
  if (allocations != 0) state.SkipWithError("a warm update allocated");
  if (!hall.AllInside() || hall.game.traps->setRecords.size() != static_cast<std::size_t>(state.range(0)))
    state.SkipWithError("not every trap held the player");
}
BENCHMARK(BM_TrapUpdate)->Arg(250)->Arg(1000);

}  // namespace
