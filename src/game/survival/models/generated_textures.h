// The textures survival mode paints on the CPU for its models built in code:
// one-texel specular ("srm") and solid textures, a tileable normal map of
// small bumps, three blood pools, a house facade, the muzzle flash seen from
// the front and the side, a blood mist, a flare glow and two soft contact
// shadows.
//
// Every texture lives in the texture manager under a fixed name. Each maker
// first looks its name up and returns the texture found (any index but 0 and
// 0xFFFFFFFF) without painting; otherwise it paints, appends the bytes of
// every level to the generated pixel store and creates the texture (8-bit
// RGBA, linear, except the facade's sRGB; one layer). A texture that cannot
// be created gives 0, and the manager's own lines report why; nothing is
// retried.
//
// Threads: main thread. The pixel store's creation is safe on first use from
// any thread, but appending to it is not locked: textures must not be made
// from two threads at once.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/types.h"
#include "render/textures/texture_manager.h"

namespace hv::game::survival_materials {

// What the survival materials ask of the texture manager. The manager itself
// is reached through ManagerTextureTable; tests hand in their own.
class TextureTable {
 public:
  virtual ~TextureTable() = default;
  // The texture held under `name`; 0 when none.
  virtual std::uint32_t Find(std::string_view name) = 0;
  // Creates a one-layer texture from the levels (largest first). The level
  // bytes stay alive and unmoved until the process exits.
  virtual std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) = 0;
  // Appends a material record; its index, or 0 when the table is full.
  virtual std::uint32_t AddMaterial(const MaterialRecord& record) = 0;
};

class ManagerTextureTable final : public TextureTable {
 public:
  explicit ManagerTextureTable(TextureManager& textures) : textures_(textures) {}
  std::uint32_t Find(std::string_view name) override { return textures_.Find(name); }
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    return textures_.Create(name, format, levels, 1, false);
  }
  std::uint32_t AddMaterial(const MaterialRecord& record) override { return textures_.AddMaterial(record); }

 private:
  TextureManager& textures_;
};

// The bytes of every generated level, in the order they were made. Created
// on first use, freed at exit; nothing is ever removed, and a deque never
// moves the arrays it holds, so the pointers handed to the manager stay good.
std::deque<std::vector<std::uint8_t>>& GeneratedPixels();

inline constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;  // what some finders answer for "none"

// The 1 x 1 texture "survival_srm_" + name of the bytes (int)(a x 255),
// (int)(b x 255), (int)(c x 255), 255 (truncated).
std::uint32_t MakeSrmTexture(TextureTable& textures, std::string_view name, float a, float b, float c);
// A 1 x 1 texture named `name` of the bytes (r, g, b, 255).
std::uint32_t MakeSolidTexture(TextureTable& textures, std::string_view name, int r, int g, int b);
// Creates `name` from `width` x `height` float RGBA texels (rows top first)
// with its whole chain down to 1 x 1: each level halves the one above
// (integer halves, at least 1) by the mean of 2 x 2 texels, a side of 1
// repeating its only row or column. Bytes are (int)(clamp(v, 0, 1) x 255 +
// 0.5). The float pixels are freed before the texture is created. A name
// that Find knows returns that texture and paints nothing; a side below 1 or
// a pixel count other than width x height x 4 gives 0 and creates nothing.
std::uint32_t UploadMipChain(TextureTable& textures, std::string_view name, int width, int height,
                             std::vector<float> pixels);

// "survival_stipple": 64 x 64, one level; a tileable normal map of 140 round
// bumps, the row-direction component in the second byte and the
// column-direction one in the fourth (128 in the first and third).
std::uint32_t MakeStippleTexture(TextureTable& textures);
// "survival_blood_pool_{variant}" (variants 0 to 2): 512 x 512, a dark red
// pool with a ragged rim and splashes; alpha 0 within 6 texels of every
// border.
std::uint32_t MakeBloodPoolTexture(TextureTable& textures, int variant);
// "survival_facade": 512 x 512 sRGB covering 6 x 6 m of clapboard with two
// windows to every 3 x 3 m, its chain averaged in linear values.
std::uint32_t MakeFacadeTexture(TextureTable& textures);
// "survival_flash_front" (view 0, 128 x 128, a star) and
// "survival_flash_side" (any other view, 128 x 64, a flame from the left).
std::uint32_t MakeFlashTexture(TextureTable& textures, int view);
// "survival_blood_mist": 128 x 64, a cloud of seven blobs with a streak.
std::uint32_t MakeBloodMistTexture(TextureTable& textures);
// "survival_flare_glow": 128 x 128, a round glow in all four channels.
std::uint32_t MakeFlareGlowTexture(TextureTable& textures);
// "survival_contact": 64 x 64, black, a round shadow in alpha.
std::uint32_t MakeContactTexture(TextureTable& textures);
// "survival_car_contact": 64 x 64, white, a square that fades over the outer
// 15 % of its half size in alpha.
std::uint32_t MakeCarContactTexture(TextureTable& textures);

// The same through the texture manager.
std::uint32_t MakeSrmTexture(TextureManager& textures, std::string_view name, float a, float b, float c);
std::uint32_t MakeSolidTexture(TextureManager& textures, std::string_view name, int r, int g, int b);
std::uint32_t UploadMipChain(TextureManager& textures, std::string_view name, int width, int height,
                             std::vector<float> pixels);
std::uint32_t MakeStippleTexture(TextureManager& textures);
std::uint32_t MakeBloodPoolTexture(TextureManager& textures, int variant);
std::uint32_t MakeFacadeTexture(TextureManager& textures);
std::uint32_t MakeFlashTexture(TextureManager& textures, int view);
std::uint32_t MakeBloodMistTexture(TextureManager& textures);
std::uint32_t MakeFlareGlowTexture(TextureManager& textures);
std::uint32_t MakeContactTexture(TextureManager& textures);
std::uint32_t MakeCarContactTexture(TextureManager& textures);

}  // namespace hv::game::survival_materials
