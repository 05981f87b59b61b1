// The record through which the engine hands positioned sounds to a spatial
// output: per buffer, up to maxCount mono objects with a position relative to
// the listener. The output owns it and sets maxCount; the engine's spatial
// render entry sets count to 0 and fills the entries. Entries at or after
// count are left over from earlier buffers and keep their sample storage.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::audio {

struct AudioObjectMix {
  struct Object {
    std::uint32_t id = 0;  // the voice id: the same sound across buffers
    // Relative to the listener: x along its side, y along its top, z along
    // its front.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::vector<float> samples;  // one per frame of the buffer
  };
  std::vector<Object> objects;
  std::uint32_t count = 0;
  std::uint32_t maxCount = 0;
};

}  // namespace hv::audio
