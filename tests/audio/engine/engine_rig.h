// A sound engine over banks that a test builds in memory, with media of its
// choosing, and the few steps the action, container and music tests share:
// rendering frames, posting one event, and reading what the voices are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "audio/media/media.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/riff_writer.h"
#include "support/audio/test_media.h"

namespace hv::test::audio {

inline constexpr std::uint16_t kPlayAction = 0x0403;

// An action code: the type in the high byte, the scope in the low byte.
constexpr std::uint16_t ActionCode(std::uint8_t type, std::uint8_t scope) {
  return static_cast<std::uint16_t>(type << 8 | scope);
}

// Mono media of `frames` frames of zeros, read through a real reader, so a
// voice plays it to its end.
inline std::shared_ptr<const hv::audio::Media> SilentMedia(std::uint64_t frames) {
  return hv::test::audio::SilentMedia(1, frames);
}

// A mono 16-bit PCM image of `frames` frames, with a media loop [loopStart,
// loopEnd) when loopEnd is above loopStart; it has a reader that seeks.
inline std::shared_ptr<const hv::audio::Media> PcmMedia(std::uint32_t id, std::uint32_t frames,
                                                        std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0) {
  std::vector<hv::test::RiffChunk> chunks = {hv::test::FmtChunk({}),
                                             hv::test::DataChunk(std::vector<std::uint8_t>(frames * 2u, 0))};
  if (loopEnd > loopStart) chunks.push_back(hv::test::SmplChunk(1, loopStart, loopEnd - 1));
  auto image = std::make_shared<std::vector<std::uint8_t>>(hv::test::WriteRiffWave(chunks));
  const std::uint64_t size = image->size();
  return hv::audio::MakeMedia(id, image, 0, size, nullptr);
}

struct EngineRig {
  BankSetBuilder b;
  std::map<std::uint32_t, std::shared_ptr<const hv::audio::Media>> media;
  std::unique_ptr<hv::audio::SoundEngine> engine;

  hv::audio::SoundEngine& Build() {
    auto set = b.Build();
    for (auto& [id, m] : media) set->media[id] = m;
    engine = std::make_unique<hv::audio::SoundEngine>(std::move(set));
    return *engine;
  }
  hv::audio::SoundEngine& E() { return *engine; }

  // An event `eventId` of one action `actionId`.
  hv::audio::ActionObject& EventAction(std::uint32_t eventId, std::uint32_t actionId, std::uint16_t type,
                                       std::uint32_t target) {
    b.Event(eventId, {actionId});
    return b.Action(actionId, type, target);
  }

  // Renders `frames` frames in callbacks of at most one second; 0 frames
  // still applies the queued commands.
  void Frames(std::uint64_t frames) {
    std::vector<float> out(48000 * 2);
    do {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 48000));
      engine->Render(out.data(), n, 2);
      frames -= n;
    } while (frames > 0);
  }
  // Renders up to frame `frame` (nothing when the clock is past it).
  void Until(std::uint64_t frame) {
    const std::uint64_t now = hv::audio::SoundEngineTestAccess::Now(*engine);
    if (frame > now) Frames(frame - now);
  }
  // Posts `eventId` on `gameObject` and applies it, without rendering a frame.
  std::uint32_t Post(std::uint32_t eventId, std::uint64_t gameObject = 0) {
    const std::uint32_t id = engine->PostEvent(eventId, gameObject, nullptr);
    engine->Render(nullptr, 0, 2);
    return id;
  }

  const std::vector<std::unique_ptr<hv::audio::Voice>>& Voices() const {
    return hv::audio::SoundEngineTestAccess::Voices(*engine);
  }
  // Node ids of the voices in start order.
  std::vector<std::uint32_t> VoiceNodes() const {
    std::vector<std::uint32_t> nodes;
    for (const auto& v : Voices()) nodes.push_back(v->node ? v->node->id : 0);
    return nodes;
  }
  std::vector<std::uint64_t> VoiceStarts() const {
    std::vector<std::uint64_t> starts;
    for (const auto& v : Voices()) starts.push_back(v->startFrame);
    return starts;
  }
  // The voices started since the last call, in start order.
  std::vector<hv::audio::Voice*> NewVoices() {
    std::vector<hv::audio::Voice*> fresh;
    for (const auto& v : Voices()) {
      if (v->id <= seen_) continue;
      fresh.push_back(v.get());
    }
    for (const hv::audio::Voice* v : fresh) seen_ = std::max(seen_, v->id);
    return fresh;
  }
  // Renders `frames` frames in steps of `step` and hands each voice that
  // started to `seen` right after its step, while it still plays: a voice
  // that reaches the end of its media is gone by the end of a longer render.
  template <class Seen>
  void FramesSeeing(std::uint64_t frames, std::uint64_t step, Seen&& seen) {
    while (frames > 0) {
      const std::uint64_t n = std::min(frames, step);
      Frames(n);
      frames -= n;
      for (const hv::audio::Voice* v : NewVoices()) seen(*v);
    }
  }
  // The voices that are neither ending nor stopping.
  std::size_t Playing() const {
    return static_cast<std::size_t>(
        std::count_if(Voices().begin(), Voices().end(), [](const auto& v) { return !v->ending && !v->stopping; }));
  }
  // Ends a voice at `frame` as its source running out would; the block loop
  // runs its voice-finished step.
  void EndVoice(hv::audio::Voice& v, std::uint64_t frame) {
    hv::audio::SoundEngineTestAccess::StopVoice(*engine, v, frame, 0.0f);
  }

 private:
  std::uint32_t seen_ = 0;
};

}  // namespace hv::test::audio
