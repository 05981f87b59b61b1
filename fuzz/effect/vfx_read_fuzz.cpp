// Fuzz target: the vfx effect node file reader, its accessors and the sound
// event lookup.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/effect/vfx_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  hv::vfx::VfxFile file;
  std::string error;
  if (hv::vfx::ReadVfxFile(bytes, file, &error)) {
    float sink = 0;
    for (const hv::vfx::VfxNode& node : file.nodes) {
      for (const hv::vfx::VfxParam& p : node.params) {
        sink += node.GetFloat(p.key, 0.0f, 1);
        sink += static_cast<float>(node.GetUint(p.key, 0));
        sink += node.GetVector(p.key, glm::vec4(0.0f)).y;
        sink += static_cast<float>(node.GetString(p.key).size() + node.GetCode(p.key));
      }
      for (std::uint8_t port = 0; port < 8; ++port) {
        if (const hv::vfx::VfxNode* in = file.FindInput(node.index, port)) sink += static_cast<float>(in->index);
      }
    }
    volatile float keep = sink;
    (void)keep;
  }
  hv::vfx::SoundCall call;
  hv::vfx::ReadSoundEvents(bytes, call);
  return 0;
}
