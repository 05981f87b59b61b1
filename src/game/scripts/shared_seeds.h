// The shared seeded random source behind the UI graph store's seeds.
#pragma once

#include "game/scripts/random_seed.h"
#include "ui/graphs/ui_graph_services.h"

namespace hv::game {

class SharedSeeds final : public ui::UiGraphSeeds {
 public:
  std::uint64_t NextSeed() override { return game::NextSeed(); }
};

}  // namespace hv::game
