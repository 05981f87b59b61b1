/*
 * Builds a small bank set in memory and starts an engine on it, with one posted event per game
 * object. Both scenes share the same bank; the scene only decides which events are posted and
 * whether objects get positions. The media must be in the set before the engine takes ownership of
 * it.
 */
#include "support/audio/mix_scene.h"

#include <cmath>
#include <vector>

#include "support/audio/bank_set_builder.h"
#include "support/audio/test_media.h"

namespace hv::test::audio {
namespace {

constexpr std::uint16_t kPlay = 0x0403;
constexpr std::uint32_t kLowPassParameter = 0x77;

// Without this property a voice would end with its media instead of sounding for as long as the
// scene is used.
void Loop(hv::audio::NodeBaseParams& node) { node.props.push_back({7, 0.0f}); }

}  // namespace

std::unique_ptr<hv::audio::SoundEngine> StartMixScene(MixScene scene, std::uint32_t voices) {
  BankSetBuilder b;
  b.Bus(hv::audio::kMasterBusId);
  b.Bus(0x300, hv::audio::kMasterBusId, true);
  b.Bus(0x301, hv::audio::kMasterBusId, true);
  auto& attenuation = b.Attenuation(0x400);
  // Entries 0 and 1 index the two curves below; 0xFF lies outside them. The second curve falls
  // from 60 to 10 and so does not reach 0.
  attenuation.curveIndices = {0, 0xFF, 0xFF, 0xFF, 1};
  attenuation.curves = {{0, {{0.0f, 0.0f}, {100.0f, -24.0f}}}, {0, {{0.0f, 60.0f}, {50.0f, 10.0f}}}};
  // The ids run in parallel: for i = 1, event 0x101 starts action 2, which plays sound 0x11 on
  // media 2.
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto& node = b.Sound(0x10 + i, 0, 1 + i).node;
    Loop(node);
    node.props.push_back({2, 300.0f});
    node.positioning.overrideParent = true;
    node.positioning.has3D = true;
    node.positioning.spatialized = true;
    node.positioning.positioningType = 1;
    node.positioning.attenuationId = 0x400;
    node.aux.overrideUserSends = true;
    node.aux.hasUserSends = true;
    node.aux.userAuxBusIds = {0x300, 0x301, 0, 0};
    hv::audio::RtpcBinding lowPass;
    lowPass.gameParameterId = kLowPassParameter;
    lowPass.parameterId = 3;
    lowPass.points = {{0.0f, 0.0f}, {100.0f, 60.0f}};
    node.rtpcs = {lowPass};
    b.Event(0x100 + i, {0x1 + i});
    b.Action(0x1 + i, kPlay, 0x10 + i);
  }
  Loop(b.Sound(0x20, 0, 2).node);
  b.Event(0x102, {0x3});
  b.Action(0x3, kPlay, 0x20);
  auto set = b.Build();
  set->media[1] = SineMedia({.frames = 48000});
  set->media[2] = SineMedia({.frames = 48000, .channels = 2, .mediaId = 2});
  auto engine = std::make_unique<hv::audio::SoundEngine>(std::move(set));
  for (std::uint32_t v = 0; v < voices; ++v) {
    const std::uint64_t object = v + 1;
    if (scene == MixScene::Busy) {
      const float angle = 6.2831853f * static_cast<float>(v) / static_cast<float>(voices);
      // Sixteen distances from 2 to 47, inside the 50 where the second curve ends; v = 17 gives 2
      // + 1 * 3 = 5.
      const float distance = 2.0f + static_cast<float>(v % 16) * 3.0f;
      engine->QueueSetPosition(object, {std::sin(angle) * distance, 0.5f, std::cos(angle) * distance},
                               {0.0f, 0.0f, 1.0f});
      engine->PostEvent(0x100 + v % 2, object, nullptr);
    } else {
      engine->PostEvent(0x102, object, nullptr);
    }
  }
  MoveLowPass(*engine, 0);
  std::vector<float> out(512);
  engine->Render(out.data(), 256, 2);
  return engine;
}

// The value cycles through 0 to 99, within the binding's range of 0 to 100. Neighbouring steps
// differ, and step 100 sets 0 again.
void MoveLowPass(hv::audio::SoundEngine& engine, std::uint64_t step) {
  engine.QueueSetGameParameter(kLowPassParameter, static_cast<float>(step % 100), 0, false);
}

}  // namespace hv::test::audio
