// Fuzz target: the vfx effect node file reader, its accessors, the sound
// event lookup and the length-prefixed name scan of unreadable files.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/effect/sound_name_scan.h"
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
  for (const std::string_view name :
       {hv::vfx::FindLengthPrefixedName(bytes, "Play_"), hv::vfx::FindLengthPrefixedName(bytes, {"Stop_", "Set_"})}) {
    // A found name lies wholly inside the input.
    if (!name.empty() && (name.data() < reinterpret_cast<const char*>(data) ||
                          name.data() + name.size() > reinterpret_cast<const char*>(data) + size))
      __builtin_trap();
  }
  return 0;
}
