// Fuzz target: the input as the label's .ftex under the prompt textures: the
// label is prepared, painted for every prompt on the main thread and handed
// to a texture manager stand-in that checks each level it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formats/texture/ftex.h"
#include "game/prompt_textures/prompt_textures.h"

namespace {

class FuzzHost final : public hv::game::PromptTextureHost {
 public:
  FuzzHost(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::uint32_t Find(std::string_view) override { return 7; }
  std::uint32_t Create(std::string_view, hv::gpu::Format, std::span<const hv::TextureLevel> levels) override {
    // Every level must point at its whole extent's bytes.
    for (const hv::TextureLevel& level : levels) {
      if (level.width == 0 || level.height == 0 || (level.size != 0 && level.data == nullptr)) std::abort();
      const auto* bytes = static_cast<const volatile std::uint8_t*>(level.data);
      if (level.size != 0) (void)(bytes[0] + bytes[level.size - 1]);
    }
    return ++next_;
  }
  void Remap(std::uint32_t, std::uint32_t) override {}
  bool ReadFtex(std::string_view path, hv::FtexTexture& out) override {
    class Source final : public hv::TextureSource {
     public:
      explicit Source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
      std::optional<std::vector<std::uint8_t>> Read(std::uint64_t) const override { return bytes_; }

     private:
      const std::vector<std::uint8_t>& bytes_;
    };
    return hv::LoadFtexTexture(Source(bytes_), nullptr, path, out);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t next_ = 100;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::PromptTextures prompts;
  prompts.Init(std::make_unique<FuzzHost>(data, size), false);
  for (const hv::PromptFamily& style : {hv::PromptFamily{2, {'A', 'B', 'X', 'Y'}}, hv::PromptFamily{3, {}},
                                        hv::PromptFamily{0, {}}, hv::PromptFamily{1, {}}}) {
    prompts.Update(style);
  }
  return 0;
}
