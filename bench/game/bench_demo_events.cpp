// DemoPlayer::ProcessEvents over a stream of 100 event nodes and over one of
// 10,000, with the same five nodes due in every call: the dispatch finds them
// through the demo's cursor, so the two cost the same (read t(10000)/t(100);
// at most 1.2). Every timed call checks that exactly the five due nodes, in
// order, reached the dispatcher.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_player.h"

namespace {

constexpr std::uint64_t kCursor = 50;
constexpr int kDue = 5;

// Counts the dispatched nodes and checks their order.
class CountingPlayer : public hv::game::DemoPlayer {
 public:
  CountingPlayer() : DemoPlayer(nullptr) {}
  void RunEvent(hv::game::RunningDemo&, const hv::DemoEvent& node) override {
    const std::int32_t frame = hv::game::EventStartFrame(node);
    if (frame != expected) inOrder = false;
    ++expected;
    ++count;
  }
  std::int32_t expected = 0;
  int count = 0;
  bool inOrder = true;
};

void BM_ProcessEvents(benchmark::State& state) {
  const auto nodes = static_cast<std::size_t>(state.range(0));
  // One functor node a frame, alternating kinds so that the ordering has
  // priorities to weigh.
  std::vector<hv::DemoEvent> events(nodes);
  auto stream = std::make_shared<hv::DemoStream>();
  stream->frameLimit = static_cast<std::uint32_t>(nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    hv::DemoEvent& e = events[i];
    const auto frame = static_cast<std::int32_t>(i);
    e.sections = {{frame, frame + 1, false, false}};
    e.type = hv::kEventExecCommand;
    e.functor = true;
    e.functorCode = i % 2 == 0 ? 0x111111111111ull : 0xba70c25c5ca2ull;
    stream->orderedEvents.push_back(&e);
  }
  CountingPlayer player;
  hv::game::RunningDemo demo;
  demo.name = "bench";
  demo.started = true;
  demo.stream = stream;
  demo.frameCount = stream->frameLimit;
  for (auto _ : state) {
    demo.nextEvent = kCursor;
    demo.frame = static_cast<double>(kCursor + kDue - 1);
    player.count = 0;
    player.expected = static_cast<std::int32_t>(kCursor);
    player.ProcessEvents(demo);
    if (player.count != kDue || !player.inOrder || demo.nextEvent != kCursor + kDue)
      state.SkipWithError("the due nodes were not dispatched exactly once, in order");
  }
  state.SetItemsProcessed(state.iterations() * kDue);
}
BENCHMARK(BM_ProcessEvents)->Arg(100)->Arg(10000);

}  // namespace
