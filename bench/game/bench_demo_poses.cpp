// DemoPlayer::UpdatePoses of one skinned actor of 120 bones, each driven by a
// rotation and a translation channel of 60 keys, beside the raw
// DemoCurve::Sample calls of those 240 channels at the same frames (read
// t(poses)/t(samples); at most 1.3). Every timed call checks its result: the
// posed last bone moved, and every raw sample gave a value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_player.h"

namespace {

constexpr std::size_t kBones = 120;
// Keys sit kFrames / kKeys = 5 frames apart in integer division, so kKeys must not exceed kFrames,
// or the spacing becomes 0 and the keys all land on frame 0.
constexpr std::uint32_t kKeys = 60;
constexpr std::uint32_t kFrames = 300;

// A stream of one bone track whose channel i drives bone i.
std::shared_ptr<hv::DemoStream> Stream() {
  auto stream = std::make_shared<hv::DemoStream>();
  hv::DemoTrack track;
  track.kind = hv::kTrackSkel;
  track.name = "actor";
  stream->curves.resize(2 * kBones);
  for (std::size_t i = 0; i < kBones; ++i) {
    hv::DemoTrackGroup group;
    // The same i + 1 is stored as the bone's code in Demo's skeleton; keep the two in step.
    group.groupId = static_cast<std::uint32_t>(i + 1);
    // Bone i owns curves 2i (rotation) and 2i + 1 (translation): bone 3 uses 6 and 7. The curves
    // array is sized for exactly these pairs.
    group.firstRotationSlot = static_cast<std::int32_t>(2 * i);
    group.firstOtherSlot = static_cast<std::int32_t>(2 * i + 1);
    group.slots = {static_cast<std::uint16_t>(2 * i), static_cast<std::uint16_t>(2 * i + 1)};
    track.groups.push_back(group);
    for (int k = 0; k < 2; ++k) {
      hv::DemoCurve& curve = stream->curves[2 * i + static_cast<std::size_t>(k)];
      curve.keyType = k == 0 ? 0 : 3;
      curve.segments = {{0, kFrames, 0, 0, kKeys}};
      for (std::uint32_t j = 0; j < kKeys; ++j) {
        const float a = 0.01f * static_cast<float>(i + j);
        const glm::quat q = glm::angleAxis(a, glm::vec3(0.0f, 1.0f, 0.0f));
        // The last key falls on frame 59 * 5 = 295, while FrameOf goes on to just under 299, so a
        // few sampled frames lie past it.
        curve.keys.push_back({j * (kFrames / kKeys), k == 0 ? glm::vec4(q.x, q.y, q.z, q.w) : glm::vec4(0.0f, a, 0.0f, 0.0f)});
      }
    }
  }
  stream->file.tracks = {track};
  return stream;
}

hv::game::RunningDemo Demo(const std::shared_ptr<hv::DemoStream>& stream) {
  auto skeleton = std::make_shared<hv::anim::Skeleton>();
  for (std::size_t i = 0; i < kBones; ++i) {
    skeleton->names.push_back("b" + std::to_string(i));
    // Bone 0 gets parent -1 and each later bone hangs from the one before, a single chain 120
    // deep.
    skeleton->parents.push_back(static_cast<std::int16_t>(i) - 1);
    skeleton->codes.push_back(static_cast<std::uint32_t>(i + 1));
    skeleton->bindOffsets.push_back(glm::vec3(0.0f, 0.1f, 0.0f));
    skeleton->bindPositions.push_back(glm::vec3(0.0f, 0.1f * static_cast<float>(i), 0.0f));
  }
  hv::game::RunningDemo demo;
  demo.name = "bench";
  demo.started = true;
  demo.stream = stream;
  hv::game::DemoActor actor;
  actor.name = "actor";
  actor.skinned = true;
  actor.skeleton = skeleton;
  actor.boneTrack = 0;
  for (std::size_t i = 0; i < kBones; ++i) actor.boneOfChannel.push_back(static_cast<std::int32_t>(i));
  actor.pose.Reset(kBones);
  demo.actors.push_back(std::move(actor));
  return demo;
}

// The step of 0.999 puts most frames between keys, and the wrap keeps them below 299: n = 300
// gives 299.7, which becomes 0.7. Both benchmarks count n from 1, so they walk the same sequence
// of frames.
double FrameOf(std::int64_t n) { return std::fmod(static_cast<double>(n) * 0.999, kFrames - 1.0); }

void BM_UpdatePoses(benchmark::State& state) {
  const auto stream = Stream();
  hv::game::DemoPlayer player(nullptr);
  hv::game::RunningDemo demo = Demo(stream);
  std::int64_t n = 0;
  for (auto _ : state) {
    demo.frame = FrameOf(++n);
    player.UpdatePoses(demo);
    const hv::game::DemoActor& actor = demo.actors[0];
    // The last bone ends the chain, and the keyed heights along it add up to 0.01 * (0 + ... +
    // 119) = 71.4 at frame 0, well above 1. Written as a negated comparison, the test also rejects
    // NaN.
    if (actor.skinMatrices.size() != kBones || !(actor.boneMatrices[kBones - 1][3].y > 1.0f))
      state.SkipWithError("the actor was not posed");
    benchmark::DoNotOptimize(actor.skinMatrices.data());
  }
}
BENCHMARK(BM_UpdatePoses);

void BM_RawSamples(benchmark::State& state) {
  const auto stream = Stream();
  std::int64_t n = 0;
  for (auto _ : state) {
    const double frame = FrameOf(++n);
    bool all = true;
    glm::vec4 sum(0.0f);
    for (const hv::DemoCurve& curve : stream->curves) {
      glm::vec4 v;
      // Sample stands left of && so that a failed curve does not short-circuit the later calls;
      // each pass makes all 240.
      all = curve.Sample(frame, v) && all;
      sum += v;
    }
    if (!all) state.SkipWithError("a channel did not sample");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RawSamples);

}  // namespace
