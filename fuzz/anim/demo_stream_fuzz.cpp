// Fuzz target: DEMO stream files: chunks, packets, tracks, curves, ordered
// events and the extracted audio, sampled at a few awkward times; the
// chunked sound stream reader on its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "formats/demo/demo_stream.h"
#include "formats/demo/sound_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const hv::audio::SoundStream sound = hv::audio::ReadSoundStream(bytes);
  if (!sound.ok && !sound.media.empty()) __builtin_trap();
  hv::DemoStream stream;
  std::string error;
  if (!stream.Load(std::move(bytes), &error)) return 0;
  const double times[] = {-1.0, 0.0, 7.5, 1e12, std::nan(""), std::numeric_limits<double>::infinity()};
  float sink = 0;
  glm::vec4 v(0.0f);
  glm::vec3 t(0.0f);
  for (std::size_t s = 0; s < stream.curves.size(); ++s)
    for (double time : times)
      if (stream.SampleCurve(static_cast<std::int32_t>(s), time, v)) sink += v.x + v.w;
  for (std::size_t k = 0; k < stream.file.tracks.size(); ++k) {
    for (double time : times)
      if (stream.SampleTrackPose(static_cast<std::int32_t>(k), time, v, t)) sink += t.y;
    sink += stream.IsTrackActive(static_cast<std::int32_t>(k), 5) ? 1.0f : 0.0f;
  }
  for (const hv::DemoEvent* e : stream.orderedEvents) sink += static_cast<float>(e->type & 7);
  sink += static_cast<float>(stream.audio.size());
  volatile float keep = sink;
  (void)keep;
  return 0;
}
