// Demos for the tests of the cutscene player's callers: an index entry
// without a stream, which Play starts after its stream wait, and a running
// record put straight into the player's list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "game/cutscenes/demo_player.h"

namespace hv::test {

// Indexes `name` as a demo of `frames` frames without a stream.
inline void IndexBareDemo(game::DemoPlayer& player, const std::string& name, std::int32_t frames = 600) {
  auto info = std::make_shared<game::DemoInfo>();
  info->demoId = name;
  info->length = frames;
  player.index[name] = std::move(info);
}

// Appends `demo` to the running demos (started unless the record says
// otherwise) and returns it.
inline game::RunningDemo& AddRunningDemo(game::DemoPlayer& player, game::RunningDemo demo) {
  player.demos.push_back(std::make_unique<game::RunningDemo>(std::move(demo)));
  return *player.demos.back();
}

// A started demo of that name, `frames` long, at frame `frame`.
inline game::RunningDemo StartedDemo(const std::string& name, double frame = 0.0, std::uint32_t frames = 600) {
  game::RunningDemo d;
  d.name = name;
  d.frame = frame;
  d.seconds = frame / game::kDemoFrameRate;
  d.frameCount = frames;
  d.started = true;
  d.leadIn = 1.0;  // past its lead-in
  return d;
}

// Runs the player's update until every demo of the list has started (at
// most 20 ticks of 1/60 s).
inline void RunStreamWait(game::DemoPlayer& player) {
  for (int i = 0; i < 20; ++i) {
    bool waiting = false;
    for (const auto& d : player.demos) waiting = waiting || !d->started;
    if (!waiting) return;
    player.Update(1.0f / 60.0f);
  }
}

}  // namespace hv::test
